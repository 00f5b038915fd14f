#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <vlm/app/tools/map_tool.hpp>

namespace vlm::sim::city {
class City;
}

namespace vlm::app::tools {

/// The base of the tools whose price stands in the empty 'D' box of their window description:
/// the building tools, the land tool and the demolition tool.
class BuildToolWindow : public MapToolWindow {
public:
    explicit BuildToolWindow(const WindowEntry& row);

    /// Finds the price row in the window description while it is not known.
    void locate_price_box(WindowContext& ctx);
    /// The amount in the price field, or a dash at its right end without one.
    void show_price(WindowContext& ctx, std::optional<std::int64_t> amount);

protected:
    bool removing() const { return mode_byte(kind_) == 1 || ctrl_mode_; }

    std::uint32_t price_window = 0;
    std::int32_t price_box_y = -1;
    std::int32_t price_offset_y = 3;
    std::int32_t price_x = 111;
    std::int32_t price_y = 0;
    std::int32_t price_dy = 3;
};

/// The eleven choices a game keeps for the building tools: the variants of tool kinds 10..19,
/// then the office group.
using BuildingChoices = std::array<int, 11>;
void set_building_choices(const BuildingChoices& choices);
BuildingChoices building_choices();
/// The variants of a building tool kind; 0 for a kind without any.
int variant_count(int kind);
/// The chosen variant of a kind (kinds outside 10..19 share the nearest slot).
int& building_variant(int kind);
/// The office group 0..2.
int& office_group();
/// The storeys chosen for office slot i = group x 5 + variant (clamped to 0..14); 0 not yet taken.
int& storeys_slot(int i);
/// The storeys of office variant v of the current group; taken from the city tables the first time.
int office_storeys(WindowContext& ctx, int variant);
/// The cells a building of a kind, variant and group covers from its anchor.
std::vector<ScreenCell> footprint_cells(const sim::city::City* city, int kind, int variant, int group,
                                        ScreenCell anchor);

/// Land areas: every cell on the border of the rectangle of (u, v) the two corners span.
std::vector<ScreenCell> area_outline_cells(ScreenCell a, ScreenCell b);
/// The four corners: a, b, then those of (u of a, v of b) and (u of b, v of a).
std::array<ScreenCell, 4> area_corners(ScreenCell a, ScreenCell b);

} // namespace vlm::app::tools

namespace vlm::app::factory {
/// The building, land and demolition tools.
std::unique_ptr<GameWindow> building_tool(const WindowEntry& row);
} // namespace vlm::app::factory
