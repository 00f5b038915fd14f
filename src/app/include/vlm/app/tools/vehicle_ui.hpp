#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::sim::transport {
class Network;
struct Vehicle;
struct RecordTable;
} // namespace vlm::sim::transport

namespace vlm::ui {
class Canvas;
}
namespace vlm::formats {
class BitmapFont;
}

namespace vlm::app {

class WindowContext;

/// The vehicle texts of the original program file: model names (0..52), their second texts
/// (53..105), state and trade texts (106..116), value labels (117..125), titles and model class
/// labels (126..132), and the colour of each model's stripe.
struct VehicleTexts {
    static constexpr std::size_t count = 133;
    std::array<std::string, count> texts;
    std::array<std::uint8_t, 53> colours{};
    /// Read from a program file, not the empty table of a run without one.
    bool loaded() const { return !texts[117].empty(); }
};

/// Reads the table from the program file's image, of its build in `builds`; throws FormatError for
/// a build without one of its tables or a text without its end.
VehicleTexts load_vehicle_texts(std::span<const std::uint8_t> image, std::span<const formats::ExeBuild> builds);

} // namespace vlm::app

namespace vlm::app::tools {

/// The pressed look of an original button or cell inside `rect` (clipped to the framebuffer):
/// pressed swaps colours 11 -> 203 and 187 -> 191, not pressed swaps them back; other colours stay.
void set_pressed(render::Framebuffer8& framebuffer, render::Rect rect, bool pressed);

/// The pixels of a rectangle of the screen, kept to put parts of them back later.
struct KeptPixels {
    render::Rect area;
    std::vector<std::uint8_t> pixels;

    static KeptPixels of(const render::Framebuffer8& fb, render::Rect area);
    /// Writes back the kept pixels inside `part`; the rest of the screen stays as it is.
    void put_back(render::Framebuffer8& fb, render::Rect part) const;
};

/// The choices of the purchase window and the placement tool, kept for the whole run; index 0
/// trains, 1 buses.
struct VehicleChoices {
    std::array<std::int32_t, 2> place_slot{0, 30};
    std::array<std::int32_t, 2> buy_slot{0, 30};
    std::array<std::int32_t, 2> model{1, 43};
    std::int32_t cars = 2;
    std::array<bool, 2> sell{};
    std::array<bool, 62> reverse_mark{};
};
VehicleChoices& vehicle_choices();

/// The choices of the schedule windows, kept for the whole run.
struct ScheduleChoices {
    std::int32_t train = 0;
    std::int32_t bus = 30;
    std::int32_t first_row = 0;
    std::int32_t row = 0;
    std::int32_t hours_edit = 1;
    std::int32_t hours_row = 0;
    /// Up to four rows to insert with the next stop edit, one per byte; 255 is free.
    std::array<std::uint8_t, 4> extend{255, 255, 255, 255};
    /// The vehicle slot the hours and months windows act on.
    std::int32_t target = -1;
    bool redraw = false;
};
ScheduleChoices& schedule_choices();

/// Bus numbers: 30 with the more-buses rule, else 20 (20 without a network).
int bus_slots(const sim::transport::Network* network);
/// The vehicle of slot 0..61; null without a network or for a larger slot.
const sim::transport::Vehicle* vehicle_slot(WindowContext& ctx, std::size_t slot);
/// The vehicle texts' entry of the vehicle's state: 114, 115 or 116 for its first trade byte 0, 1
/// or anything else.
std::size_t vehicle_state_text(const sim::transport::Vehicle& vehicle);
/// The slots of one kind in list order: 0..29, or 30..49 then 52..61 with more buses.
std::vector<int> vehicle_candidates(const sim::transport::Network& network, bool bus);
/// The first slot of that kind without a vehicle.
std::optional<int> first_free_slot(const sim::transport::Network& network, bool bus);
/// The first slot of that kind with a vehicle that is not on the map.
std::optional<int> first_unplaced_slot(const sim::transport::Network& network, bool bus);

/// The numbered cells of the purchase, placement and schedule windows.
struct VehicleListLayout {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t columns = 5;
    std::int32_t rows = 6;
    bool buses = false;
    std::int32_t bus_count = 20;
    std::int32_t count() const { return buses ? bus_count : 30; }
};
/// Its hit grid (codes from 306 in cell order), relative to the window's origin.
ui::HitEntry vehicle_list_layout(const VehicleListLayout& layout);
/// The slot of a cell's code; empty for another code.
std::optional<int> vehicle_list_row(const VehicleListLayout& layout, std::uint16_t code);
/// The cell of a slot, or -1.
int vehicle_list_index(const VehicleListLayout& layout, int slot);
render::Rect vehicle_list_cell(const VehicleListLayout& layout, int index);
/// The title box and the number cells, the selected slot's cell pressed.
void draw_vehicle_list(WindowContext& ctx, const VehicleListLayout& layout, int selected_slot);

/// A cell's number in the digit font at the cell's left edge and text row: one digit at +6; two
/// with the tens at +1 and the ones at +10 for 11 and from 20 on, else at +9.
void draw_cell_number(ui::Canvas& canvas, const formats::BitmapFont& font, int number, std::int32_t x, std::int32_t y,
                      std::uint8_t ink);
/// The stripe in the model's colour along the bottom three lines of a 19 x 15 cell at (x, y), for
/// models 1..52; nothing for another model.
void draw_model_stripe(ui::Canvas& canvas, const VehicleTexts& texts, int model, std::int32_t x, std::int32_t y);
/// One of the two value columns of a vehicle (set 0: model, trade and state; set 1: load, the
/// day's costs and income), in the game font; nothing while the vehicle texts are not loaded.
void draw_vehicle_values(WindowContext& ctx, const sim::transport::Vehicle* vehicle, int set, std::int32_t x,
                         std::int32_t y, std::uint8_t colour, bool labels);
/// Set 0 at (x, y) and, when y2 >= 0, set 1 at (x, y2), in colour 15 with labels.
void draw_vehicle_value_sets(WindowContext& ctx, const sim::transport::Vehicle* vehicle, std::int32_t x, std::int32_t y,
                             std::int32_t y2);
/// The separator lines of a vehicle info box, from the "P" records of a window description.
void draw_info_frames(WindowContext& ctx, std::uint32_t window_id, render::Point at);
/// The model class label box of a vehicle.
void draw_model_class(WindowContext& ctx, const sim::transport::Vehicle* vehicle, render::Point at);
/// The German or the English text in the game's character set, by the context's language.
std::string text_for(WindowContext& ctx, std::string_view german, std::string_view english);
/// The same by the language in which the context shows window text `text`.
std::string text_for(WindowContext& ctx, std::uint64_t text, std::string_view german, std::string_view english);
/// The text in bytes 16..31 of a record, up to its first zero byte, trailing blanks removed.
std::string record_name(const sim::transport::RecordTable& table, std::size_t record);

} // namespace vlm::app::tools
