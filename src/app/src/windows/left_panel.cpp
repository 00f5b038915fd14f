/*
 * Runs the strip at the left edge of the map screen, with tabs that close it or turn its page and
 * cells that open tools. Its placement is worked out first, then the hit areas, then the picture,
 * because each step uses the one before; opening, turning a page and rebuilding the screen all
 * follow that order. It paints straight onto the canvas and so keeps its covered rectangle itself.
 * Closing leaves the closed picture in place of the open one.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include <vlm/app/game_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/map_frame.hpp>
#include <vlm/ui/screen_layout.hpp>

namespace vlm::app::factory {

namespace {

constexpr std::uint16_t trains_tab = 128;
constexpr std::uint16_t build_tab = 130;
constexpr std::uint16_t project_tab = 131;
constexpr std::uint16_t first_tool = 256;
// The cell tables below cover 256 to 283 without gaps or overlaps. A new cell needs a code in this
// range, or on_event will not take it for a tool.
constexpr std::uint16_t last_tool = 283;
constexpr std::uint16_t tab_flags = 11;
constexpr std::int32_t cell_x = 21;
constexpr std::int32_t cell_width = 101;
constexpr std::int32_t cell_height = 18;
constexpr std::int32_t demolish_row_y = 439;

struct CellColumn {
    std::uint16_t first_code;
    std::int32_t rows;
    std::int32_t gap;
    std::int32_t y;
};

// clang-format off
constexpr CellColumn train_cells   = {256, 10, 1, 26};
// With 18 pixels a cell and a gap of 1, ten rows from 249 end just before 439, where the demolish
// row follows as if it were the eleventh.
constexpr CellColumn build_cells   = {266, 10, 1, 249};
constexpr CellColumn demolish_cell = {283, 1,  0, demolish_row_y};
// Two blocks, because the second does not continue the spacing of the first: five rows of 18 + 3
// pixels from 249 would put the next at 354, but it starts at 376.
constexpr std::array<CellColumn, 2> project_cells = {{
    {276, 5, 3, 249},
    {281, 2, 3, 376},
}};
// clang-format on

struct Pictures {
    std::string_view open;
    std::string_view closed;
};
constexpr Pictures train_pictures{"MENUC1B.256", "MENUC1A.256"};
constexpr Pictures build_pictures{"MENUC3B.256", "MENUC3A.256"};
constexpr Pictures project_pictures{"MENUC4B.256", "MENUC4A.256"};

// The grid carries its first code in kind, as the distance from grid_id_base. Rows take
// consecutive codes, so the third build cell stands for 268.
ui::HitEntry cell_grid(const CellColumn& cells) {
    ui::HitEntry grid;
    grid.kind = cells.first_code - ui::grid_id_base;
    grid.flags = ui::swap_flags;
    grid.columns = 1;
    grid.rows = cells.rows;
    grid.cell_width = cell_width;
    grid.cell_height = cell_height;
    grid.gap_y = cells.gap;
    grid.grid_x = cell_x;
    grid.grid_y = cells.y;
    return grid;
}

// The strip at the left edge of the map screen: the trains submenu, or the build and project
// submenus as one window with two pages.
class LeftPanelWindow final : public GameWindow {
public:
    // Whether this is the trains strip is settled here for good; only page_ changes later. For the
    // trains strip page_ holds the build tab but is not consulted.
    explicit LeftPanelWindow(const WindowEntry& entry)
        : entry_(entry), trains_(entry.event == trains_tab),
          page_(entry.event == project_tab ? project_tab : build_tab) {}

    Step open(WindowContext& ctx) override {
        VLM_LOG_SCOPE("LeftPanelWindow::open");
        // Read once per opening and before add_cells, which needs it to decide on the extra cell;
        // redraw keeps the value.
        demolish_row_ = ctx.menu_demolish_row();
        relayout(ctx);
        add_cells(ctx);
        draw_open(ctx);
        VLM_LOG("app", debug, "left panel '{}' open", entry_.name);
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        // Tool codes come first, as both kinds of strip have cells. The strip stays open whether
        // or not the tool's window opens.
        if (code >= first_tool && code <= last_tool) {
            const WindowEntry* tool = find_window_entry_by_event(static_cast<std::uint8_t>(WindowKind::tool), code);
            if (tool == nullptr) {
                VLM_LOG("app", warn, "left panel '{}': tool event {:#x} is not registered", entry_.name, code);
                return Step::keep;
            }
            VLM_LOG("app", debug, "left panel '{}': cell -> tool event {:#x} ({})", entry_.name, code, tool->name);
            ctx.open_window(tool->name);
            return Step::keep;
        }
        if (trains_) return code == trains_tab ? Step::close : Step::keep;
        if (code != build_tab && code != project_tab) return Step::keep;
        // The tab of the page on show closes the strip, the other one turns the page. page_ must
        // change before the calls that follow, since they choose cells and picture by it.
        if (code == page_) return Step::close;
        page_ = code;
        relayout(ctx);
        add_cells(ctx);
        draw_open(ctx);
        ctx.is_map_screen();
        return Step::keep;
    }

    // Only the picture was painted over; placement and hit areas still hold.
    void on_map_redrawn(WindowContext& ctx) override { draw_open(ctx); }

    /// The screen was built again: the strip reaches over the map views drawn since.
    void redraw(WindowContext& ctx) override {
        relayout(ctx);
        add_cells(ctx);
        draw_open(ctx);
    }

    void close(WindowContext& ctx) override {
        // The placement is worked out again so that the closed picture lands where the strip
        // belongs on the present canvas.
        relayout(ctx);
        draw_picture(ctx, pictures().closed);
        GameWindow::close(ctx);
    }

    bool is_modal() const override { return false; }
    bool affects_view_bounds() const override { return true; }
    // The base class would answer with an empty list, as nothing here goes through draw_fmt.
    std::vector<render::Rect> covered_rects() const override { return {panel_rect_}; }

private:
    const Pictures& pictures() const {
        if (trains_) return train_pictures;
        return page_ == project_tab ? project_pictures : build_pictures;
    }

    // The extra height of the lower placement on a canvas taller than the original screen.
    std::int32_t extra_height() const { return layout_.quick_column_lower.band_height; }

    void relayout(WindowContext& ctx) {
        const ui::Desktop* desktop = ctx.desktop();
        const render::Size size = desktop != nullptr ? desktop->canvas.framebuffer().size() : render::Size{640, 480};
        layout_ = ui::layout_extension(size, ctx.panel_stage());
    }

    void add_cells(WindowContext& ctx) {
        // Drops the earlier lists first; otherwise the cells of the other page would still answer.
        begin_frame(ctx);
        const std::int32_t x0 = ctx.full_edge_areas() ? 0 : 2;
        const auto tab = [&](std::uint16_t code, std::int32_t y0, std::int32_t y1) {
            return ui::HitEntry::area(ui::HitKind::rect, code, x0, y0, 15, y1, tab_flags);
        };
        std::vector<ui::HitEntry> hits;
        if (trains_) {
            hits.push_back(tab(trains_tab, 16, 230));
            hits.push_back(cell_grid(train_cells));
        } else {
            hits.push_back(tab(build_tab, 232, 335));
            // The lower tab grows with the strip: with 120 extra pixels it ends at 567 instead of
            // 447.
            hits.push_back(tab(project_tab, 337, 447 + extra_height()));
            if (page_ == build_tab) {
                hits.push_back(cell_grid(build_cells));
                if (shows_demolish_row()) hits.push_back(cell_grid(demolish_cell));
            } else {
                for (const CellColumn& cells : project_cells)
                    hits.push_back(cell_grid(cells));
            }
        }
        // The empty entry closes the list and has to stay last.
        hits.push_back(ui::HitEntry{});
        add_hits(std::move(hits));
    }

    // The row needs more than 14 extra pixels: 14 hides it, 15 shows it. Cells and drawing both
    // ask here, so the row is never clickable without being meant to be drawn.
    bool shows_demolish_row() const { return demolish_row_ && extra_height() > 14; }

    void draw_open(WindowContext& ctx) {
        // The picture goes first, since the demolish row is painted over it. If the picture is
        // missing, the covered rectangle becomes empty.
        panel_rect_ = draw_picture(ctx, pictures().open);
        if (trains_ || page_ != build_tab || !shows_demolish_row()) return;
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || desktop->resources.pictures == nullptr) return;
        const formats::IndexedImage* building = desktop->resources.pictures->picture(build_pictures.open);
        if (building == nullptr) return;
        const ui::CursorGuard guard(*desktop, ui::CursorGuard::PressLook::keep);
        const ui::PressGuard press(*desktop);
        // The program's own word, not a language pack's: the row is 82 pixels wide, and a longer word
        // would run out of it. The row's small font holds just that word's letters, in its own UTF-8
        // spelling and mixed case, so the word goes to it unchanged.
        ui::draw_demolish_row(desktop->canvas, *building, default_text(Text::demolish_row, ctx.language()));
    }

    // Draws a picture at the panel's placement and answers the rectangle it covers.
    render::Rect draw_picture(WindowContext& ctx, std::string_view name) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return {};
        const formats::IndexedImage* picture =
            desktop->resources.pictures != nullptr ? desktop->resources.pictures->picture(name) : nullptr;
        if (picture == nullptr) {
            VLM_LOG("app", error, "left panel: picture {} is not available", name);
            return {};
        }
        const ui::PictureLayout place =
            trains_ ? ui::PictureLayout{layout_.quick_column.x, layout_.quick_column.y} : layout_.quick_column_lower;
        const ui::CursorGuard guard(*desktop, ui::CursorGuard::PressLook::keep);
        const ui::PressGuard press(*desktop);
        desktop->canvas.draw_picture_in(*picture, place);
        // The rectangle includes the added band, and a negative band counts as 0. A picture 250
        // high with a band of 120 covers 370 rows.
        return {place.x, place.y, static_cast<std::int32_t>(picture->width) + std::max(place.band_width, 0),
                static_cast<std::int32_t>(picture->height) + std::max(place.band_height, 0)};
    }

    const WindowEntry& entry_;
    bool trains_;
    std::uint16_t page_;
    bool demolish_row_ = false;
    // Holds no usable placement until relayout has run, so relayout must come before add_cells and
    // any drawing.
    ui::Extension layout_;
    render::Rect panel_rect_;
};

} // namespace

std::unique_ptr<GameWindow> left_panel(const WindowEntry& entry) {
    return std::make_unique<LeftPanelWindow>(entry);
}

} // namespace vlm::app::factory
