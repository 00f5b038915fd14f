/*
 * Provides the building tool window, the price display that tool windows inherit, and the factory
 * that picks a window for an event. Buttons and the variant key change one shared set of choices,
 * kept per building kind, and then redraw the state and the preview. A pointer cell is snapped to
 * an anchor and combined with those choices into a command; hovering tries that command to show
 * highlight, price and ghost, and pressing builds it. show_price draws nothing until price_box_y
 * is set, so locate_price_box or the window itself has to set it first.
 */
#include <algorithm>
#include <array>

#include <vlm/app/tools/build_tool.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/city/building_catalogue.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>
#include <vlm/ui/tile_pictures.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::app::tools {

namespace {

namespace cmd = sim::cmd;
namespace city = sim::city;

constexpr int first_building_kind = 10;
constexpr int last_building_kind = 19;
constexpr int office_kind = 18;
constexpr int land_kind = 19;
constexpr int demolish_kind = 27;
// The office uses 1002 to 1006 for variants, 1007 to 1011 for storeys and 1012 to 1014 for groups.
// Other kinds may have nine variants, 1002 to 1010, which overlaps the storeys codes, so on_button
// has to test the kind as well as the code.
constexpr std::uint16_t first_variant_button = 1002;
constexpr std::uint16_t first_storeys_button = 1007;
constexpr std::uint16_t first_group_button = 1012;
constexpr int office_variants = 5;
constexpr int office_groups = 3;
constexpr std::uint8_t price_background = 191;
constexpr std::uint32_t price_style = 0x01000101;
constexpr int price_places = 11;
constexpr std::int32_t glyph_rows = 14;

// clang-format off
// kind -> variants
constexpr std::array<std::pair<int, int>, 11> variant_table{{
    {10, 2}, {11, 4}, {12, 9}, {13, 6}, {14, 5}, {15, 8}, {16, 3}, {17, 9}, {18, 5}, {22, 0}, {23, 0},
}};
// clang-format on

struct Choices {
    // One entry per kind from 10 to 19, indexed by kind minus 10.
    std::array<int, last_building_kind - first_building_kind + 1> variants{};
    int group = 0;
    // Indexed by group * 5 + variant. Zero means not yet chosen; office_storeys fills the entry on
    // first use.
    std::array<int, office_groups * office_variants> storeys{};
};
// The tools' choices live for the whole run, on the main thread only; a game brings its own.
Choices& choices() {
    static Choices kept;
    return kept;
}

// Office slot byte tables of the city: the default storeys words and the maximum storeys bytes.
constexpr std::uint32_t office_storeys_words = 4066;
constexpr std::uint32_t office_max_bytes = 528;

// The office pictures in the program file's data: the built-in pictures' cell bytes, the five
// slots' rectangles (x, y, width, height) and each picture's shift across and down.
constexpr std::uint32_t office_cell_bytes = 533;
// Each slot takes four words, 8 bytes. Five slots fill 40 bytes (0x28), so the shift table starts
// right behind them at 0x3EA0.
constexpr std::int32_t office_slot_words = 0x3E78;
constexpr std::int32_t office_shift_words = 0x3EA0;
constexpr int first_office_picture = 60;
constexpr int first_office_picture_code = 572;
// One cache key per office picture.
constexpr std::array<char, office_groups * office_variants> office_picture_keys{};

// Each variant takes 9 bytes and each group 45: group 1, variant 2 reads byte 45 + 18 + 528 = 591.
// Without a city it returns 0, which on_button must not divide by.
int office_max_storeys(WindowContext& ctx, int variant) {
    const city::City* c = ctx.city();
    if (c == nullptr) return 0;
    return c->tables.u8(static_cast<std::uint32_t>(office_group() * 45 + 9 * variant) + office_max_bytes);
}

// Places, replaces, reserves and removes the player's buildings with one click each.
class BuildingToolWindow final : public BuildToolWindow {
public:
    explicit BuildingToolWindow(const WindowEntry& row) : BuildToolWindow(row) {}

protected:
    bool follows_menu() const override { return true; }
    bool highlights_removal() const override { return true; }

    bool cycle_variant(WindowContext& ctx, int step) override {
        const int n = variant_count(kind_);
        if (n <= 1) return false;
        int& variant = building_variant(kind_);
        // Adding n first keeps a step of -1 from going negative: with 4 variants, variant 0
        // becomes (4 + 0 - 1) % 4 = 3. The reference writes straight into the shared choices.
        variant = (n + variant + step) % n;
        VLM_LOG("app", debug, "building tool {}: variant {} by key", kind_, variant);
        show_state(ctx);
        hover(ctx, cursor_);
        return true;
    }

    // A newly drawn window has no row pictures yet, so this makes the next show_state draw them
    // again.
    void on_window_drawn(WindowContext&) override { drawn_group_ = -1; }

    void show_state(WindowContext& ctx) override {
        locate_price_box(ctx);
        mark_buttons(ctx, removing() ? 1001 : 1000, 0, 1);
        const int n = variant_count(kind_);
        if (kind_ == office_kind) {
            // The pictures depend on the group alone, so changes of variant or storeys leave them
            // as they are.
            if (office_group() != drawn_group_) {
                draw_row_pictures(ctx);
                drawn_group_ = office_group();
            }
            mark_buttons(ctx, static_cast<std::uint16_t>(first_group_button + office_group()), 12, 14);
            mark_buttons(ctx, static_cast<std::uint16_t>(first_variant_button + variant()), 2, 6);
            draw_office_figures(ctx);
        } else if (n > 0) {
            // Variant buttons start at index 2, after the two mode buttons, so 4 variants span 2
            // to 5.
            mark_buttons(ctx, static_cast<std::uint16_t>(first_variant_button + variant()), 2,
                         static_cast<std::size_t>(n + 1));
        }
        show_price(ctx, std::nullopt);
    }

    void on_button(WindowContext& ctx, std::uint16_t code) override {
        const int n = variant_count(kind_);
        const int c = static_cast<int>(code);
        if (kind_ != office_kind && c >= first_variant_button && c < first_variant_button + n) {
            building_variant(kind_) = c - first_variant_button;
        } else if (kind_ == office_kind && c >= first_group_button && c < first_group_button + office_groups) {
            office_group() = c - first_group_button;
        } else if (kind_ == office_kind && c >= first_variant_button && c < first_storeys_button) {
            building_variant(kind_) = c - first_variant_button;
        } else if (kind_ == office_kind && c >= first_storeys_button && c < first_group_button) {
            // A storeys button also selects its office, so the figure that changes belongs to the
            // chosen variant.
            const int v = c - first_storeys_button;
            building_variant(kind_) = v;
            // Steps up by one and wraps to 1 after the maximum: with a maximum of 5, 3 becomes 4
            // and 5 becomes 1. A maximum of 0 leaves the storeys alone, since the remainder would
            // divide by zero.
            if (const int m = office_max_storeys(ctx, v); ctx.city() != nullptr && m != 0)
                storeys_slot(office_group() * office_variants + v) = office_storeys(ctx, v) % m + 1;
        } else {
            VLM_LOG("app", trace, "tool {}: button {:#x} ignored", kind_, code);
            return;
        }
        VLM_LOG("app", debug, "building tool {}: variant {} group {}", kind_, variant(), office_group());
        show_state(ctx);
        hover(ctx, cursor_);
    }

    void on_mode_changed(WindowContext& ctx) override { hover(ctx, cursor_); }

    void on_press(WindowContext& ctx, ScreenCell cell) override {
        // In remove mode outside Classic a press takes the tool's own building under the pointer
        // away, whatever variant is chosen.
        const auto own = category_removal(ctx, cell);
        build(ctx, own ? *own->command : building_command(ctx, snap_cell(ctx, cell)));
        // The build may have changed what stands under the pointer, so the preview is worked out
        // again.
        hover(ctx, cursor_);
    }

    void hover(WindowContext& ctx, std::optional<ScreenCell> cell) override {
        if (!cell) {
            clear_ghost(ctx);
            show_price(ctx, std::nullopt);
            return;
        }
        const ScreenCell anchor = snap_cell(ctx, *cell);
        auto cells = footprint_cells(ctx.city(), kind_, variant(), group(), anchor);
        cmd::Command command = building_command(ctx, anchor);
        // Uses the raw pointer cell, not the snapped anchor, since the building to remove need not
        // match the chosen variant's footprint. Cells and command are replaced together so that
        // highlight, price and ghost show the same removal.
        if (const auto own = category_removal(ctx, *cell)) {
            cells = plan_cells(*own);
            command = *own->command;
        }
        set_highlight(ctx, cells);
        const cmd::Result result = ctx.try_command(command);
        // These four codes come with an amount worth showing, even where the build is refused;
        // other results show the dash.
        const bool priced = result.code == cmd::Code::ok || result.code == cmd::Code::cannot_afford ||
                            result.code == cmd::Code::catalogue_full || result.code == cmd::Code::no_materials;
        show_price(ctx, priced ? std::optional<std::int64_t>(result.amount) : std::nullopt);
        show_ghost(ctx, command, removing() ? 1 : 0, cells);
    }

private:
    // Kinds 22 and 23 have no variants. Without this test, building_variant would clamp them to
    // the slot of kind 19 and return that tool's choice.
    int variant() const { return variant_count(kind_) >= 1 ? building_variant(kind_) : 0; }
    int group() const { return kind_ == office_kind ? office_group() : 0; }

    // The order of the tests sets the priority: remove mode wins over the reserve key, and that
    // wins over build-over. Storeys are passed as 0 for kinds other than the office, and a removal
    // carries none.
    cmd::Command building_command(WindowContext& ctx, ScreenCell anchor) const {
        const int level = current_level(ctx);
        if (removing()) return cmd::BuildingRemove{kind_, variant(), group(), anchor.x, anchor.y, level};
        const int storeys = kind_ == office_kind ? office_storeys(ctx, variant()) : 0;
        if (ctx.reserve_held())
            return cmd::BuildingReserve{kind_, variant(), group(), storeys, anchor.x, anchor.y, level};
        if (ctx.build_over_held())
            return cmd::BuildingReplace{kind_, variant(), group(), storeys, anchor.x, anchor.y, level};
        return cmd::BuildingPlace{kind_, variant(), group(), storeys, anchor.x, anchor.y, level};
    }

    // Without a city there is nothing to snap to and the cell comes back unchanged.
    ScreenCell snap_cell(WindowContext& ctx, ScreenCell cell) const {
        const city::City* c = ctx.city();
        if (c == nullptr) return cell;
        const city::ViewPosition at =
            city::snap_position(*c, kind_, variant(), removing(), cell.x, cell.y, current_level(ctx));
        return {at.x, at.ys};
    }

    // The five offices of the group as small pictures of map sprites in their slots.
    void draw_row_pictures(WindowContext& ctx) const {
        ui::Desktop* desktop = ctx.desktop();
        const world::GameTables* data = ctx.program_data();
        if (desktop == nullptr || desktop->resources.tiles == nullptr || data == nullptr ||
            data->tool_windows.empty()) {
            VLM_LOG("app", debug, "office tool: no sprites or tables; row pictures not drawn");
            return;
        }
        const std::span<const world::DgroupWindow> windows = data->tool_windows;
        const auto word = [&](std::int32_t ds) -> std::int32_t {
            // Table words are read as signed 16-bit values, so 0xFFFE becomes -2. A word that
            // can't be found counts as 0.
            return static_cast<std::int16_t>(world::dgroup_word(windows, ds).value_or(0));
        };
        const auto byte_at = [&](std::uint64_t i) -> std::uint8_t {
            return world::dgroup_byte(windows, static_cast<std::uint32_t>(office_cell_bytes + i)).value_or(0);
        };
        const ui::CursorGuard hidden(*desktop);
        for (int e = 0; e < office_variants; ++e) {
            // Runs from 0 to 14 over all groups: group 2, slot 3 gives 13, so picture 73, code 585
            // and shift words at 0x3EA0 + 52. The slot rectangles depend on e alone, as the groups
            // share the same five places.
            const int f = e + office_variants * office_group();
            const auto cells = ui::builtin_picture_cells(first_office_picture + f, byte_at);
            const std::int32_t slot = office_slot_words + 8 * e;
            const render::Rect box{window_x + word(slot) + 16, word(slot + 2) + 16, word(slot + 4), word(slot + 6)};
            const std::int32_t shift = office_shift_words + 4 * f;
            // Passes the address of the array element, which differs for each picture.
            desktop->resources.tiles->draw(desktop->canvas, &office_picture_keys[static_cast<std::size_t>(f)],
                                           first_office_picture_code + f, word(shift), word(shift + 2), cells, box);
        }
    }

    // Each office of the group: its storeys and its maximum, times four, as two-digit figures.
    void draw_office_figures(WindowContext& ctx) const {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || desktop->resources.fonts.large16 == nullptr) return;
        const formats::BitmapFont& font = *desktop->resources.fonts.large16;
        const ui::CursorGuard hidden(*desktop);
        // Draws from the last digit leftwards, so 12 puts the 2 at x offset 104 and the 1 at 96. A
        // missing tens digit becomes a space, which also covers the one drawn before.
        const auto figure = [&](int value, std::int32_t y) {
            const std::string text = ui::format_number(value, 2, ui::NumberStyle{});
            for (int i = 0; i < 2; ++i) {
                const auto at = static_cast<std::ptrdiff_t>(text.size()) - 1 - i;
                const auto code =
                    at >= 0 ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(at)]) : std::uint8_t{' '};
                desktop->canvas.draw_glyph(font, code, window_x + 104 - 8 * i, y, 11, glyph_rows, 187);
            }
            desktop->canvas.draw_glyph(font, 96, window_x + 112, y, 11, glyph_rows, 187);
        };
        for (int i = 0; i < office_variants; ++i) {
            // Rows lie 47 pixels apart, with the chosen storeys 18 pixels above the maximum: for
            // office 2 they stand at 213 and 231.
            figure(4 * office_storeys(ctx, i), 119 + 47 * i);
            figure(4 * office_max_storeys(ctx, i), 137 + 47 * i);
        }
    }

    // Group whose pictures are now in the window, or -1 when they must be drawn.
    int drawn_group_ = -1;
};

} // namespace

BuildToolWindow::BuildToolWindow(const WindowEntry& row)
    : MapToolWindow(row), price_window(static_cast<std::uint32_t>(row.layout_window)) {}

// Takes the first 'D' record that has no text and at least two numbers; the second number is the
// row. A record with {6, 33, 99, 20} gives 33. Once found, the row is kept and later calls return
// at once. After a failure it stays negative, so the next call searches again.
void BuildToolWindow::locate_price_box(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    if (price_box_y >= 0 || desktop == nullptr || desktop->resources.windows == nullptr) return;
    try {
        const formats::FmtWindow& window = desktop->resources.windows->window(price_window);
        for (const formats::FmtRecord& record : window.records)
            if (record.code == 'D' && record.text.empty() && record.numbers.size() >= 2) {
                price_box_y = record.numbers[1];
                price_y = price_box_y;
                return;
            }
        VLM_LOG("app", warn, "tool {}: window {} has no price box", kind_, price_window);
    } catch (const std::exception& error) {
        VLM_LOG("app", error, "tool {}: window {} has no readable records ({})", kind_, price_window,
                log::printable(error.what(), 4096));
    }
}

// An empty amount means no price and draws a dash, while 0 is a real price and is drawn as a
// number.
void BuildToolWindow::show_price(WindowContext& ctx, std::optional<std::int64_t> amount) {
    ui::Desktop* desktop = ctx.desktop();
    if (desktop == nullptr || desktop->resources.fonts.large16 == nullptr || price_box_y < 0) return;
    const formats::BitmapFont& font = *desktop->resources.fonts.large16;
    const ui::CursorGuard hidden(*desktop);
    if (amount) {
        ui::draw_number(desktop->canvas, font, *amount, window_x + price_x, price_y + price_dy + 16, price_places,
                        ui::NumberStyle::from_word(price_style), glyph_rows);
        return;
    }
    // No price: a dash at the right end of the field.
    for (int i = 0; i < price_places; ++i)
        desktop->canvas.draw_glyph(font, i == 0 ? '-' : ' ', window_x + 111 - 8 * i, price_box_y + price_offset_y + 16,
                                   price_background, glyph_rows, 0);
}

// Entries 0 to 9 are the variants of kinds 10 to 19 and entry 10 is the office group;
// building_choices writes the same layout. Storeys are not part of it.
void set_building_choices(const BuildingChoices& c) {
    std::copy_n(c.begin(), choices().variants.size(), choices().variants.begin());
    choices().group = c[10];
    VLM_LOG("app", debug, "building tools start on variants {} {} {} {} {} {} {} {} {} {}, office group {}", c[0], c[1],
            c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10]);
}

BuildingChoices building_choices() {
    BuildingChoices c{};
    std::copy(choices().variants.begin(), choices().variants.end(), c.begin());
    c[10] = choices().group;
    return c;
}

// Kinds missing from the table give 0, the same as kinds listed without variants.
int variant_count(int kind) {
    for (const auto& [k, n] : variant_table)
        if (k == kind) return n;
    return 0;
}

// Returns a reference into the shared choices, so assigning to it changes the tool's choice. Kind
// 12 uses slot 2; kinds outside 10 to 19 are clamped to the nearest end.
int& building_variant(int kind) {
    const int slot = std::clamp(kind, first_building_kind, last_building_kind) - first_building_kind;
    return choices().variants[static_cast<std::size_t>(slot)];
}

int& office_group() {
    return choices().group;
}

int& storeys_slot(int i) {
    return choices().storeys[static_cast<std::size_t>(std::clamp(i, 0, office_groups * office_variants - 1))];
}

// The first call for a slot takes the default from the city's table, and later calls return the
// stored number. Group 1, variant 2 reads the word at 10 + 4 + 4066 = 4080.
int office_storeys(WindowContext& ctx, int variant) {
    int& slot = storeys_slot(office_group() * office_variants + variant);
    if (slot != 0) return slot;
    const city::City* c = ctx.city();
    const int stored =
        c != nullptr
            ? c->tables.u16(static_cast<std::uint32_t>(office_group() * 10 + 2 * variant) + office_storeys_words)
            : 0;
    // Zero marks an unset slot, so a missing default is stored as 1.
    slot = stored != 0 ? stored : 1;
    return slot;
}

// Lists the map cells a building covers, for highlight and ghost. Rectangles are walked from the
// anchor, g steps in direction 5 and then i steps in direction 3, so a size of 3 by 2 gives six
// cells. Without a city, or for kinds not listed, the anchor stands alone.
std::vector<ScreenCell> footprint_cells(const city::City* c, int kind, int variant, int group, ScreenCell anchor) {
    if (c == nullptr) return {anchor};
    const city::Building building = city::building_of(*c, kind, variant, group);
    const auto rectangle = [&](int rows, int per_row) {
        std::vector<ScreenCell> cells;
        for (int g = 0; g < rows; ++g)
            for (int i = 0; i < per_row; ++i)
                cells.push_back(step_cell(step_cell(anchor, 5, g), 3, i));
        return cells;
    };
    switch (building.kind) {
    case city::BuildingKind::block:
    case city::BuildingKind::pieced_block: {
        // Blocks with an id below 168 cover one cell; just the higher ids have their size looked
        // up.
        if (building.id < 168) return {anchor};
        const city::BlockSize size = city::building_size(*c, building.id);
        return rectangle(size.w, size.h);
    }
    case city::BuildingKind::slope: {
        std::vector<ScreenCell> cells{anchor};
        const std::array<int, 3> turns = building.id != 0 ? std::array<int, 3>{5, 3, 1} : std::array<int, 3>{3, 5, 7};
        for (const int d : turns)
            cells.push_back(step_cell(cells.back(), d, 1));
        return cells;
    }
    case city::BuildingKind::small_pier:
        return rectangle(2, 2);
    case city::BuildingKind::marina:
        return rectangle(4, 4);
    case city::BuildingKind::port:
        return rectangle(3, 3);
    default:
        return {anchor};
    }
}

std::unique_ptr<GameWindow> make_land_tool(const WindowEntry& row);
// Defined beside its window class, which is local to that source file, so the factory needs this
// declaration.
std::unique_ptr<GameWindow> make_demolish_tool(const WindowEntry& row);

} // namespace vlm::app::tools

namespace vlm::app::factory {

// The kind is the event's distance from tool_event_base. Land (19) and demolish (27) have windows
// of their own, and kinds matched by no test get the fallback window.
std::unique_ptr<GameWindow> building_tool(const WindowEntry& row) {
    const int kind = static_cast<int>(row.event) - tool_event_base;
    if ((kind >= 10 && kind <= 18) || kind == 22 || kind == 23) return std::make_unique<tools::BuildingToolWindow>(row);
    if (kind == tools::land_kind) return tools::make_land_tool(row);
    if (kind == tools::demolish_kind) return tools::make_demolish_tool(row);
    return tools::fallback_window(row);
}

} // namespace vlm::app::factory
