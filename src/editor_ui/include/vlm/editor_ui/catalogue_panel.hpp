#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::editor_ui {

class ThumbnailCache;
struct KnownMap;

/// One line of the catalogue window's usage: a bar of `used` of `capacity` (in the warning colour
/// with `warning`), or with no capacity a plain text line that says it all.
struct CatalogueUsageLine {
    std::string label;
    std::size_t used = 0;
    std::size_t capacity = 0;
    bool warning = false;
    bool operator==(const CatalogueUsageLine&) const = default;
};
/// The cell stacks (a bar of 512, or a count once the catalogue is unlimited) and the track stacks
/// (a bar of 1024); each bar warns when one row is left.
std::vector<CatalogueUsageLine> catalogue_usage_lines(std::size_t stacks, std::size_t tracks, bool unlimited,
                                                      Lang lang);
/// "01F  DC 12     L3 00  L0 36 [scatter]###row31": the row in hex, its use count, its stack and
/// the drawing rules its sprites follow, each once.
std::string catalogue_row_label(const editor::CatalogueEntry& entry);

/// What the ground and buildings tools put on the map, and the stacks of the map's catalogue to
/// choose from. It never changes the document: the shell's painting reads its choices.
struct CataloguePanel {
    CataloguePanel();

    /// The raw stack the ground tool paints in raw-stack mode; its stage is the growth stage set
    /// with it (-1 keeps the cell's).
    editor::CatalogueItem stack_item;
    /// The building the buildings tool places; its storeys are the panel's storeys setting.
    editor::CatalogueItem building_item;
    std::uint8_t source = 0; ///< 0 this map, 1 another known map, 2 a custom stack
    std::int32_t source_index = -1;
    std::vector<editor::CatalogueEntry> source_rows;
    std::string source_error;
    std::int32_t row = -1; ///< the catalogue row of the stack last taken from a list
    std::int32_t building_group = -1;
    std::int32_t building_index = -1;
    bool unlimited_wanted = false;
    bool unlimited_request = false;
    std::uint8_t ground = 0; ///< the surface painted: open land, field, forest or own land
    std::int32_t stage = 3;  ///< the forest stage painted with forest
    bool raw_stack = false;  ///< paint `stack_item` instead of `ground` (in expert mode only)

    /// Takes the choice at the index of the group; false, changing nothing, when there is none.
    bool pick_building(const std::vector<ChoiceGroup>& groups, int group, int index);
    /// Takes the ground kind (or with `stage` the forest stage) at the index of its list.
    bool pick_ground(int index, bool stage, Lang lang);
    /// Reads another map's catalogue as the stack source; false, with the error kept, when it
    /// cannot be read.
    bool load_source(const std::filesystem::path& folder);
    /// The same of a known map, from its files held in memory when it has them.
    bool load_source(const KnownMap& map);
    void use_stack(const editor::Stack& stack, int row);
    /// Makes the cell's stack the custom stack; nothing for a cell off the map.
    void take_stack(const editor::Document& document, int x, int y);
    void set_ground(int kind, int stage);
    /// Stores a typed level byte of the custom stack, held within 0..255.
    void set_level_byte(int level, int value);
    /// "Find cells using entry" is offered for a row of this map taken from the list.
    bool offers_find_cells() const;
    /// The cells whose catalogue row is the taken row, row by row; none unless it is offered.
    std::vector<render::Point> find_cells(const editor::Document& document) const;

    /// The catalogue window's body: the unlimited switch, the usage and the stack browser; the cells
    /// to mark when the user asked to find them this frame.
    std::optional<std::vector<render::Point>> ui_unlimited(const editor::Document& document,
                                                           const std::vector<KnownMap>& known_maps, Lang lang);
    /// The stack source (this map, another known map or a custom stack) and its stacks.
    void ui_stacks(const editor::Document& document, const std::vector<KnownMap>& known_maps, Lang lang,
                   std::optional<std::vector<render::Point>>& found);

    /// The building choices, drawn in the tools window while the buildings tool is active.
    void ui_buildings(const editor::Document& document, Lang lang, editor::Strictness strictness,
                      ThumbnailCache* thumbnails, bool expert);
    /// The ground kinds and forest stages, drawn in the tools window while the ground tool is active.
    void ui_ground(const editor::Document& document, Lang lang, ThumbnailCache* thumbnails, bool expert);
};

} // namespace vlm::editor_ui
