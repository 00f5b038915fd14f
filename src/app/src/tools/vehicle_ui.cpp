/*
 * Draws the train and bus lists and the value fields of a single vehicle, and loads the texts and
 * colours they need from the program file's image. Three numberings run through the code: a slot
 * in the network's vehicles, a cell index in a list, and a click code that starts at 306. Small
 * functions convert between them, and drawing and hit testing share the same layout, so a cell on
 * screen and its code name the same slot. Game data is only read here; output goes to the
 * desktop's canvas and framebuffer.
 */
#include <vlm/app/tools/vehicle_ui.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vlm/app/own_texts.hpp>
#include <vlm/app/vehicle_texts.hpp>
#include <vlm/app/window_context.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app {

namespace {

// One run of consecutive text ids that is read from one place in the data group. The runs join
// without gaps, so ids 0 to 132 are covered; the fixed ids used further down, such as 106, 114,
// 117 and 126, are starts of these runs and must move with them.
struct TextGroup {
    std::size_t first;
    std::size_t count;
    std::uint16_t table;
};

// clang-format off
constexpr std::array<TextGroup, 7> text_groups = {{
    {0,   53, 0x0A3C},
    {53,  53, 0x07C0},
    {106, 8,  0x034E},
    {114, 3,  0x038C},
    {117, 7,  0x0BD4},
    {124, 2,  0x0DB2},
    {126, 7,  0x0BB8},
}};
// clang-format on
constexpr std::uint32_t colour_table = 0x0042;

} // namespace

// Falls back to the reference layout when the image matches no entry in builds, so the read still
// goes ahead with default positions.
VehicleTexts load_vehicle_texts(std::span<const std::uint8_t> image, std::span<const formats::ExeBuild> builds) {
    const formats::ExeLayout* found = formats::find_exe_build(image, builds);
    const formats::ExeDgroup dgroup(image, found != nullptr ? *found : formats::reference_layout());
    VehicleTexts table;
    for (const TextGroup& g : text_groups)
        read_vehicle_texts(dgroup, g.table, std::span<std::string>(table.texts).subspan(g.first, g.count), g.count);
    // The result is an offset into the whole image, not into the data group, which is why it is
    // added to image.begin() below.
    const std::uint64_t at = dgroup.bytes(colour_table, table.colours.size());
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), table.colours.size(), table.colours.begin());
    return table;
}

} // namespace vlm::app

namespace vlm::app::tools {

namespace {

// Code of cell 0. vehicle_list_layout and vehicle_list_row both derive from it, so codes and cells
// stay in step.
constexpr std::uint16_t first_list_code = 306;
// This value and used_ink, 11 and 187, are the two that set_pressed swaps for 203 and 191.
// Changing either here without changing it there would stop the selected cell from being
// highlighted.
constexpr std::uint8_t cell_colour = 11;
constexpr std::uint8_t used_ink = 187;
constexpr std::uint8_t free_ink = 15;
constexpr std::uint8_t dash_ink = 13;
constexpr std::uint8_t title_fill = 191;
// The vehicle text table's titles of the train and bus lists.
constexpr std::size_t trains_title = 126;
constexpr std::size_t buses_title = 127;

} // namespace

// Copies the area row by row. Pixels of the area that lie outside the framebuffer keep the value
// 0, so the index of a pixel depends only on its place in the area. A negative width or height
// counts as 0 and gives an empty buffer instead of wrapping to a huge size.
KeptPixels KeptPixels::of(const render::Framebuffer8& fb, render::Rect area) {
    KeptPixels kept{area, std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(area.width, 0)) *
                                                    static_cast<std::size_t>(std::max(area.height, 0)))};
    for (std::int32_t y = 0; y < area.height; ++y)
        for (std::int32_t x = 0; x < area.width; ++x)
            if (fb.contains({area.x + x, area.y + y}))
                kept.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(area.width) +
                            static_cast<std::size_t>(x)] = fb.at({area.x + x, area.y + y});
    return kept;
}

// Restores only the overlap of part and the kept area; without overlap the loops do not run. Both
// rectangles are in framebuffer coordinates, so the area's origin is subtracted to find the index
// in pixels.
void KeptPixels::put_back(render::Framebuffer8& fb, render::Rect part) const {
    const std::int32_t x0 = std::max(part.x, area.x), y0 = std::max(part.y, area.y);
    const std::int32_t x1 = std::min(part.x + part.width, area.x + area.width);
    const std::int32_t y1 = std::min(part.y + part.height, area.y + area.height);
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x)
            fb.set({x, y}, pixels[static_cast<std::size_t>(y - area.y) * static_cast<std::size_t>(area.width) +
                                  static_cast<std::size_t>(x - area.x)]);
}

// Works by recolouring what is already drawn: pressing turns 11 into 203 and 187 into 191,
// releasing does the reverse, and other colours stay. Pressing twice has no further effect. The
// cell must therefore be drawn first and pressed afterwards.
void set_pressed(render::Framebuffer8& framebuffer, render::Rect rect, bool pressed) {
    const render::Rect inside = render::clip_rect(rect, framebuffer.size());
    const std::uint8_t from_frame = pressed ? 11 : 203;
    const std::uint8_t to_frame = pressed ? 203 : 11;
    const std::uint8_t from_ink = pressed ? 187 : 191;
    const std::uint8_t to_ink = pressed ? 191 : 187;
    // The rectangle was clipped to the framebuffer, so at and set stay in range even for a cell
    // partly off screen.
    for (std::int32_t y = inside.y; y < inside.y + inside.height; ++y)
        for (std::int32_t x = inside.x; x < inside.x + inside.width; ++x) {
            const std::uint8_t c = framebuffer.at({x, y});
            if (c == from_frame)
                framebuffer.set({x, y}, to_frame);
            else if (c == from_ink)
                framebuffer.set({x, y}, to_ink);
        }
}

// Hands out one object for the whole program, created on the first call. A change made through the
// reference is seen by later callers.
VehicleChoices& vehicle_choices() {
    static VehicleChoices choices;
    return choices;
}

ScheduleChoices& schedule_choices() {
    static ScheduleChoices choices;
    return choices;
}

// Without a network the smaller count, 20, applies.
int bus_slots(const sim::transport::Network* network) {
    return network != nullptr && network->rules.tweak_more_buses ? 30 : 20;
}

// Returns a pointer into the network's own vehicles, so it must not be kept beyond changes to that
// container. Null stands for both no network and a slot past the end.
const sim::transport::Vehicle* vehicle_slot(WindowContext& ctx, std::size_t slot) {
    const sim::transport::Network* network = ctx.network();
    if (network == nullptr || slot >= network->vehicles.size()) return nullptr;
    return &network->vehicles[slot];
}

// Maps the first trade value to ids 114 to 116. Values above 2 share the last text: 5 gives 116.
std::size_t vehicle_state_text(const sim::transport::Vehicle& vehicle) {
    return 114 + std::min<std::size_t>(vehicle.trade[0], 2);
}

// Lists slots in ascending order, which makes the searches below return the lowest match. Trains
// hold 0 to 29, buses 30 to 49, and with the larger bus count also 52 to 61. Slots 50 and 51
// belong to neither list.
std::vector<int> vehicle_candidates(const sim::transport::Network& network, bool bus) {
    std::vector<int> slots;
    if (!bus) {
        for (int s = 0; s < 30; ++s)
            slots.push_back(s);
        return slots;
    }
    for (int s = 30; s < 50; ++s)
        slots.push_back(s);
    if (bus_slots(&network) > 20)
        for (int s = 52; s < 62; ++s)
            slots.push_back(s);
    return slots;
}

// A slot is free when its model is 0. The candidates are used as indexes directly, so the
// network's vehicles must reach up to the highest one.
std::optional<int> first_free_slot(const sim::transport::Network& network, bool bus) {
    for (const int s : vehicle_candidates(network, bus))
        if (network.vehicles[static_cast<std::size_t>(s)].model == 0) return s;
    return std::nullopt;
}

// Looks for a slot that has a model but whose lowest flag bit is still clear; free slots are
// passed over.
std::optional<int> first_unplaced_slot(const sim::transport::Network& network, bool bus) {
    for (const int s : vehicle_candidates(network, bus)) {
        const auto& v = network.vehicles[static_cast<std::size_t>(s)];
        if (v.model != 0 && (v.flags & 1) == 0) return s;
    }
    return std::nullopt;
}

namespace {

// Rounds up, so a partly filled last row counts, then limits the result to the rows of the layout.
// With 30 entries and 7 columns, (30 + 6) / 7 gives 5 rows. A column count below 1 is raised to 1
// to avoid dividing by zero.
std::int32_t list_rows(const VehicleListLayout& layout) {
    const std::int32_t columns = std::max(layout.columns, 1);
    return std::min((layout.count() + columns - 1) / columns, layout.rows);
}

} // namespace

// Centres one digit and sets two digits separately to control their spacing. Only the first two
// digits are drawn, so the number should be in 0 to 99.
void draw_cell_number(ui::Canvas& canvas, const formats::BitmapFont& font, int number, std::int32_t x, std::int32_t y,
                      std::uint8_t ink) {
    const std::string digits = std::to_string(number);
    if (digits.size() == 1) {
        canvas.draw_text8(font, digits, x + 6, y, ink, false);
        return;
    }
    // The second digit moves one pixel right for 11 and from 20 on; 10 and 12 to 19 are set closer
    // together.
    const std::int32_t ones = number == 11 || number >= 20 ? 10 : 9;
    canvas.draw_text8(font, digits.substr(0, 1), x + 1, y, ink, false);
    canvas.draw_text8(font, digits.substr(1, 1), x + ones, y, ink, false);
}

// Fills the bottom three pixel rows of a 15 pixel high cell. Model 0, a free slot, and models
// above 52 draw nothing, which also keeps the colour lookup within the known models.
void draw_model_stripe(ui::Canvas& canvas, const VehicleTexts& texts, int model, std::int32_t x, std::int32_t y) {
    if (model < 1 || model > 52) return;
    canvas.fill_rect(x, y + 12, x + 18, y + 14, texts.colours[static_cast<std::size_t>(model)]);
}

// Describes the clickable grid. A 19 by 15 cell plus a gap of 1 gives steps of 20 and 16, and the
// grid starts 22 below the top; vehicle_list_cell uses the same figures and has to change together
// with these.
ui::HitEntry vehicle_list_layout(const VehicleListLayout& layout) {
    ui::HitEntry grid;
    grid.kind = first_list_code - ui::grid_id_base;
    grid.flags = ui::swap_flags;
    grid.columns = layout.columns;
    grid.rows = list_rows(layout);
    grid.cell_width = 19;
    grid.cell_height = 15;
    grid.gap_x = 1;
    grid.gap_y = 1;
    grid.grid_x = layout.x;
    grid.grid_y = layout.y + 22;
    return grid;
}

// Turns a click code into a slot. In the bus list, code 306 is slot 30, 325 is slot 49, and 326
// jumps to 52. Codes below the list, on dash cells or beyond the visible rows give no slot.
std::optional<int> vehicle_list_row(const VehicleListLayout& layout, std::uint16_t code) {
    if (code < first_list_code) return std::nullopt;
    const int d = code - first_list_code;
    if (d >= layout.count() || d >= list_rows(layout) * layout.columns) return std::nullopt;
    if (!layout.buses) return d;
    return d < 20 ? d + 30 : d + 32;
}

// Reverse of vehicle_list_row: bus slot 52 gives index 20. It returns -1 for a slot of the other
// kind, for 50 and 51, and for a bus beyond the list's count, so slot 52 has no cell in a list of
// 20.
int vehicle_list_index(const VehicleListLayout& layout, int slot) {
    if (slot < 0) return -1;
    if (!layout.buses) return slot < 30 ? slot : -1;
    int i = -1;
    if (slot >= 30 && slot < 50)
        i = slot - 30;
    else if (slot >= 52 && slot < 62)
        i = slot - 32;
    return i < layout.count() ? i : -1;
}

// Index 8 in a list of 7 columns is column 1 of row 1, so its corner is at x + 20, y + 38.
render::Rect vehicle_list_cell(const VehicleListLayout& layout, int index) {
    const std::int32_t columns = std::max(layout.columns, 1);
    return {layout.x + 20 * (index % columns), layout.y + 22 + 16 * (index / columns), 19, 15};
}

void draw_vehicle_list(WindowContext& ctx, const VehicleListLayout& layout, int selected_slot) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return;
    // Held until the function returns, so it also covers the direct framebuffer access by
    // set_pressed at the end.
    const ui::CursorGuard guard(*desktop);
    ui::Canvas& canvas = desktop->canvas;
    const std::int32_t x = layout.x;
    const std::int32_t y = layout.y;
    const std::int32_t width = 20 * layout.columns;
    canvas.fill_rect(x + 1, y + 1, x + width - 3, y + 18, title_fill);
    canvas.frame(x, y, x + width - 2, y + 19, cell_colour);
    const ui::FmtFonts& fonts = desktop->resources.fonts;
    const VehicleTexts& texts = ctx.vehicle_texts();
    if (fonts.large16 != nullptr && texts.loaded()) {
        // The program file's own title, at its own place.
        canvas.draw_text8(*fonts.large16, texts.texts[layout.buses ? buses_title : trains_title],
                          x + 10 * layout.columns - 42, y + 4, used_ink, false);
    } else if (fonts.large16 != nullptr) {
        const std::string title = layout.buses ? text_for(ctx, "BUSSE", "BUSES") : text_for(ctx, "ZÜGE", "TRAINS");
        // Counts one byte per character at 8 pixels each, so it has to be taken after text_for has
        // converted the title to the game's charset. TRAINS over 7 columns starts at x + (138 -
        // 48) / 2 - 1, which is x + 44.
        const auto length = static_cast<std::int32_t>(title.size());
        canvas.draw_text8(*fonts.large16, title, x + (width - 2 - 8 * length) / 2 - 1, y + 4, used_ink, false);
    }
    const sim::transport::Network* network = ctx.network();
    for (std::int32_t i = 0; i < list_rows(layout) * layout.columns; ++i) {
        const render::Rect cell = vehicle_list_cell(layout, i);
        canvas.fill_rect(cell.x, cell.y, cell.x + cell.width - 1, cell.y + cell.height - 1, cell_colour);
        // Cells that fill up the last row beyond the list's count get a dash and no slot lookup.
        if (i >= layout.count()) {
            if (fonts.large8 != nullptr) canvas.draw_text8(*fonts.large8, "-", cell.x + 6, cell.y + 3, dash_ink, false);
            continue;
        }
        const auto slot = vehicle_list_row(layout, static_cast<std::uint16_t>(first_list_code + i));
        const int model = network != nullptr && slot ? network->vehicles[static_cast<std::size_t>(*slot)].model : 0;
        if (fonts.large8 != nullptr)
            draw_cell_number(canvas, *fonts.large8, i + 1, cell.x, cell.y + 3, model != 0 ? used_ink : free_ink);
        // As in the panel's grid, the stripe under the number tells the model.
        if (texts.loaded()) draw_model_stripe(canvas, texts, model, cell.x, cell.y);
    }
    // Comes last because pressing recolours finished pixels. A slot without a visible cell
    // highlights nothing.
    const int selected = vehicle_list_index(layout, selected_slot);
    if (selected >= 0 && selected < list_rows(layout) * layout.columns)
        set_pressed(canvas.framebuffer(), vehicle_list_cell(layout, selected), true);
}

namespace {

// The model's group: the value at the record's load byte counts twice for models 33..42, ten times
// for the others.
int load_scale(int model) {
    return model >= 33 && model <= 42 ? 2 : 10;
}

// An id past the end yields the last text instead of reading out of range.
const std::string& text_at(const VehicleTexts& texts, std::size_t id) {
    return texts.texts[std::min(id, texts.texts.size() - 1)];
}

} // namespace

// Set 0 shows model, state text and status; any other set shows the load and the two tallies. A
// null vehicle is allowed and shows placeholders. Nothing is cleared first, so the caller has to
// provide a fresh background when values change.
void draw_vehicle_values(WindowContext& ctx, const sim::transport::Vehicle* vehicle, int set, std::int32_t x,
                         std::int32_t y, std::uint8_t colour, bool labels) {
    const VehicleTexts& texts = ctx.vehicle_texts();
    if (!texts.loaded()) {
        VLM_LOG("app", debug, "vehicle info: the executable's texts are not loaded; nothing drawn");
        return;
    }
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr || desktop->resources.fonts.large16 == nullptr) return;
    const formats::BitmapFont& font = *desktop->resources.fonts.large16;
    ui::Canvas& canvas = desktop->canvas;
    const auto text = [&](std::string_view t, std::int32_t tx, std::int32_t ty) {
        canvas.draw_text8(font, t, tx, ty, colour, false);
    };
    // Six characters wide like the padded fields: starting at x + 49, its dash lands at x + 89,
    // the column of their last digit.
    constexpr std::string_view missing = "     -";
    // Right-aligned in a six-character field whose last character starts at x + 89.
    const auto field = [&](const std::string& t, std::int32_t ty) {
        // Text longer than six characters is not cut; it grows to the left, so seven characters
        // start at x + 41.
        const std::string padded = t.size() < 6 ? std::string(6 - t.size(), ' ') + t : t;
        text(padded, x + 89 - 8 * (static_cast<std::int32_t>(padded.size()) - 1), ty);
    };
    if (set == 0) {
        if (labels) {
            text(text_at(texts, 117), x, y);
            text(text_at(texts, 118), x, y + 19);
            text(text_at(texts, 119), x, y + 38);
        }
        // Text 0 stands in for no vehicle, and models above 52 are capped so they cannot run into
        // the next text group.
        const std::size_t model = vehicle == nullptr ? 0 : std::min<std::size_t>(vehicle->model, 52);
        text(text_at(texts, model), x + 41, y);
        if (vehicle == nullptr)
            text(missing, x + 49, y + 19);
        else
            text(text_at(texts, vehicle_state_text(*vehicle)), x + 49, y + 19);
        text(text_at(texts, vehicle == nullptr ? 106 : 106 + std::min<std::size_t>(vehicle->state, 7)), x + 41, y + 38);
        return;
    }
    // The same range as in load_scale, so the label and the factor of the load change together.
    const bool goods = vehicle != nullptr && vehicle->model >= 33 && vehicle->model <= 42;
    if (labels) {
        text(text_at(texts, goods ? 121 : 120), x, y);
        text(text_at(texts, 122), x, y + 38);
        text(text_at(texts, 123), x, y + 57);
    }
    if (vehicle == nullptr) {
        // The same three rows as the values below. The first and last values sit one row beneath
        // their labels, the middle one beside its label.
        for (const std::int32_t dy : {19, 38, 76})
            text(missing, x + 49, y + dy);
        return;
    }
    const ui::NumberStyle amounts = ui::NumberStyle::from_word(0x10101);
    // Load 12 shows as 120 for model 5 but as 24 for model 35. Widening to 64 bits comes before
    // the multiplication.
    field(std::to_string(std::int64_t{vehicle->load} * load_scale(vehicle->model)), y + 19);
    // The cast reads the low 16 bits as a signed number, so 0xFFFF is shown as -1.
    field(ui::format_number(static_cast<std::int16_t>(vehicle->tally_b), 6, amounts), y + 38);
    field(ui::format_number(static_cast<std::int16_t>(vehicle->tally_a), 6, amounts), y + 76);
}

// A negative y2 leaves out the second set.
void draw_vehicle_value_sets(WindowContext& ctx, const sim::transport::Vehicle* vehicle, std::int32_t x, std::int32_t y,
                             std::int32_t y2) {
    draw_vehicle_values(ctx, vehicle, 0, x, y, 15, true);
    if (y2 >= 0) draw_vehicle_values(ctx, vehicle, 1, x, y2, 15, true);
}

// Takes the frame positions from the window's P records, relative to the given point, and draws
// lines only. An unknown window id is logged and draws nothing.
void draw_info_frames(WindowContext& ctx, std::uint32_t window_id, render::Point at) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr || desktop->resources.windows == nullptr) return;
    const formats::FmtWindow* description = nullptr;
    for (const auto& w : desktop->resources.windows->windows)
        if (static_cast<std::uint32_t>(w.number) == window_id) description = &w;
    if (description == nullptr) {
        VLM_LOG("app", warn, "vehicle window {}: P records not read ({})", window_id, "no such window");
        return;
    }
    ui::Canvas& canvas = desktop->canvas;
    for (const auto& r : description->records) {
        // The first two numbers are the position and the third selects the line pattern, so
        // shorter records are skipped. Patterns other than 6 and 7 draw nothing.
        if (r.code != 'P' || r.numbers.size() < 3) continue;
        const std::int32_t X = at.x + r.numbers[0];
        const std::int32_t Y = at.y + r.numbers[1];
        if (r.numbers[2] == 6) {
            for (const std::int32_t dy : {19, 38, 57})
                canvas.line(X + 1, Y + dy, X + 97, Y + dy, cell_colour);
        } else if (r.numbers[2] == 7) {
            // clang-format off
            const std::int32_t lines[7][4] = {
                {1, 19, 46, 19}, {46, 19, 46, 38}, {46, 38, 97, 38}, {1, 57, 97, 57},
                {1, 76, 46, 76}, {46, 76, 46, 95}, {46, 95, 97, 95},
            };
            // clang-format on
            for (const auto& l : lines)
                canvas.line(X + l[0], Y + l[1], X + l[2], Y + l[3], cell_colour);
        }
    }
}

// Clears the field before checking for texts, so an earlier class name disappears even when no new
// one can be drawn.
void draw_model_class(WindowContext& ctx, const sim::transport::Vehicle* vehicle, render::Point at) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr) return;
    desktop->canvas.fill_rect(at.x, at.y + 2, at.x + 80, at.y + 17, title_fill);
    const VehicleTexts& texts = ctx.vehicle_texts();
    if (!texts.loaded() || desktop->resources.fonts.large16 == nullptr) return;
    const int m = vehicle == nullptr ? 0 : vehicle->model;
    // The ids do not follow the order of the model ranges: 31 and 32 take 131, between 128 and
    // 129. No vehicle, model 0 and models above 52 all end at 132.
    const std::size_t id = m >= 1 && m <= 30    ? 128
                           : m == 31 || m == 32 ? 131
                           : m >= 33 && m <= 42 ? 129
                           : m >= 43 && m <= 52 ? 130
                                                : 132;
    desktop->canvas.draw_text8(*desktop->resources.fonts.large16, text_at(texts, id), at.x, at.y + 4, cell_colour,
                               false);
}

namespace {

std::string text_in(Language language, std::string_view german, std::string_view english) {
    return to_game_charset(language == Language::de ? german : english);
}

} // namespace

// Picks by the context's general language; the overload below asks for the language of one
// particular text instead. Both return the game's charset, ready for draw_text8.
std::string text_for(WindowContext& ctx, std::string_view german, std::string_view english) {
    return text_in(ctx.language(), german, english);
}

std::string text_for(WindowContext& ctx, std::uint64_t text, std::string_view german, std::string_view english) {
    return text_in(ctx.text_language(text), german, english);
}

// Reads the name from bytes 16 to 31 of the record, at most 16 characters, ending early at a zero
// byte or at the record's width. A width of 24 leaves 8 characters, and 16 or less gives an empty
// name. Trailing spaces are removed, inner ones stay.
std::string record_name(const sim::transport::RecordTable& table, std::size_t record) {
    std::string name;
    const std::uint64_t end = std::min<std::uint64_t>(32, table.width);
    for (std::uint64_t c = 16; c < end; ++c) {
        const std::uint8_t b = table.byte(record, c);
        if (b == 0) break;
        name.push_back(static_cast<char>(b));
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

} // namespace vlm::app::tools
