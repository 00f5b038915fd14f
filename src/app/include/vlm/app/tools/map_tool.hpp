#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vlm/app/game_window.hpp>
#include <vlm/app/tools/tool_grid.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/render/ghost.hpp>
#include <vlm/sim/commands/demolish.hpp>

namespace vlm::app::tools {

/// A dry run's change as a ghost: the pictures, how to draw the changed pixels, and where.
struct GhostPlan {
    render::Rect rect;
    render::Framebuffer8 before;
    render::Framebuffer8 after;
    sim::cmd::Result result;
    /// 2 × style for an accepted command, 2 × style + 1 for a refused one; 4 reserved land, 5 the
    /// removal highlight.
    std::uint8_t kind = 0;
    std::vector<render::Point> marks;
    std::vector<render::Point> second_marks;
    render::Rect area;
    render::Rect keep_free;
};

/// The ghost of a command before it is issued; none with ghost previews off or without a preview.
std::optional<GhostPlan> plan_ghost(WindowContext& ctx, const sim::cmd::Command& command, std::uint8_t style,
                                    const std::vector<render::Point>& pixels, render::Rect area);

/// The picture of a building placement, reservation or build-over drawn as a sketch into copies
/// of the city and the network; none for other commands, a refused sketch or one that changes no
/// pixel of `area`.
std::optional<MapPreview> building_sketch_preview(WindowContext& ctx, const sim::cmd::Command* command,
                                                  render::Rect area);

/// One ghost on the screen: drawn straight into the framebuffer through a log of the pixels it
/// overwrote, and taken away by putting them back.
class GhostLayer {
public:
    std::optional<GhostPlan> plan;
    /// Draws the plan when it is not on the screen yet.
    void draw(WindowContext& ctx);
    /// Puts the overwritten pixels back, except where a window now covers them; the plan stays.
    void erase(WindowContext& ctx);
    bool drawn() const { return !log_.empty(); }
    /// The colour arithmetic over the screen's palette, kept while the palette stays the same;
    /// null without a palette (fixed colours and dither patterns then stand in).
    render::GhostShade* shade(WindowContext& ctx);

private:
    render::PixelLog log_;
    std::optional<render::GhostShade> shade_;
    formats::Palette shade_palette_;
};

/// The base of the tools that act on map cells: a small window of buttons, press areas over the
/// map that give the code 160, a build or remove mode per tool kind, and one road for every
/// command it issues.
class MapToolWindow : public GameWindow {
public:
    explicit MapToolWindow(const WindowEntry& row);

    Step open(WindowContext& ctx) override;
    Step on_event(WindowContext& ctx, std::uint16_t code) override;
    std::optional<int> wheel_view_level(WindowContext& ctx, int delta) override;
    std::optional<int> wheel_build_height(WindowContext& ctx, int delta) override;
    void on_poll(WindowContext& ctx) override;
    void close(WindowContext& ctx) override;
    bool press_mode() const override { return false; }
    bool menu_click_closes() const override { return window_x > 0; }
    bool passes_panel_events() const override { return true; }
    bool run_panel_event(WindowContext& ctx, std::uint16_t code) override;
    void on_pick_view_changed(WindowContext& ctx) override;
    bool follows_pick_view() const override { return true; }

    /// Issues a command: logs it, shows the original's message of a refusal, and after success
    /// takes the ghost away and redraws the map under the press areas.
    sim::cmd::Result build(WindowContext& ctx, const sim::cmd::Command& command);
    bool build_window(WindowContext& ctx);
    /// Draws the tool window again after a panel event took or changed the screen.
    void redo_window(WindowContext& ctx);
    bool step_level(WindowContext& ctx, int step);
    bool set_view_level(WindowContext& ctx, int level);
    std::optional<ScreenCell> screen_cell(WindowContext& ctx, render::Point p);
    std::optional<ScreenCell> pick_screen_cell(WindowContext& ctx, render::MapViewport view, render::Point p);
    std::vector<render::Rect> press_areas(WindowContext& ctx);
    render::Rect tool_area(WindowContext& ctx);
    /// The area with its left edge moved past the tool window in Classic.
    render::Rect beside_window(WindowContext& ctx, render::Rect area) const;
    std::vector<render::Rect> covering_rects(WindowContext& ctx);
    bool removes(WindowContext& ctx) const;
    /// Shows the removal highlight when Ctrl is held over the tool's own object, else hands the
    /// cell to `hover`.
    void update_cursor(WindowContext& ctx, std::optional<ScreenCell> cell);
    /// In remove mode outside Classic, the plan that takes away the tool's own object under the
    /// cell whatever variant is chosen; none when nothing of this tool stands there.
    std::optional<sim::cmd::DemolishPlan> category_removal(WindowContext& ctx, ScreenCell cell);
    /// Ctrl + right click over the highlighted own object removes it; false when the right click
    /// is left to close the tool.
    bool right_click_removal(WindowContext& ctx);
    /// Ctrl held on a tool that offers removal, with modern highlights and no press under way.
    bool removal_highlight_active(WindowContext& ctx) const;
    bool on_free_map(WindowContext& ctx, render::Point p);
    const std::optional<sim::cmd::DemolishPlan>& removal() const { return removal_; }
    void mark_buttons(WindowContext& ctx, std::uint16_t selected, std::size_t first, std::size_t last);

    void show_ghost(WindowContext& ctx, const sim::cmd::Command& command, std::uint8_t style,
                    const std::vector<ScreenCell>& cells);
    /// The amount in the tool window's price field, or a dash without one; nothing without a
    /// price field or the game font.
    virtual void show_price(WindowContext& ctx, std::optional<std::int64_t> amount);
    void clear_ghost(WindowContext& ctx);
    /// `clear_ghost`, and the reserved land taken off the map and forgotten.
    void clear_previews(WindowContext& ctx);
    /// Outlines the cells over the map (and drops the ghost); nothing to do when there was no
    /// highlight, there are no cells and no ghost.
    void set_highlight(WindowContext& ctx, const std::vector<ScreenCell>& cells);
    /// The pixels marked by XOR on top of everything else.
    void set_marks(WindowContext& ctx, std::vector<render::Point> pixels);
    /// Draws the reserved building land under the ghost, or takes it away when none is left.
    void show_reservations(WindowContext& ctx);
    /// Takes the highlight off when it is on, else puts it on.
    void toggle_highlight(WindowContext& ctx);
    /// XORs every mark pixel with 0x0F: a second call restores them.
    void toggle_marks(WindowContext& ctx);
    const std::vector<render::Point>& highlight() const { return highlight_; }
    const std::vector<render::Point>& marks() const { return marks_; }
    /// The screen pixels of the cells (every pixel of their tiles when `filled`, else their
    /// outline) inside the area, `tool_area` without one; without an area the pixels under the
    /// interface are dropped.
    std::vector<render::Point> cell_outline(WindowContext& ctx, const std::vector<ScreenCell>& cells, bool filled,
                                            std::optional<render::Rect> area);

    /// Two lines beside the straight line through the cells' centres on the level's plane, half
    /// as far apart again per unit of width (one centre line for a line across the screen);
    /// empty without a map view.
    std::vector<render::Point> segment_outline(WindowContext& ctx, ScreenCell a, ScreenCell b, int level, int width);
    /// The outline of the diamond whose corner cells are given; empty without a map view or for a
    /// corner off the map.
    std::vector<render::Point> quad_outline(WindowContext& ctx, const std::array<ScreenCell, 4>& corners);

    int kind() const { return kind_; }
    const GhostLayer& ghost() const { return ghost_; }
    const GhostLayer& reserved() const { return reserved_; }

protected:
    virtual ui::DrawnWindow draw_window(WindowContext& ctx);
    virtual bool follows_menu() const { return false; }
    /// The size of the tool window as `draw_window` draws it.
    virtual render::Size window_size(WindowContext& ctx);
    virtual bool cycle_variant(WindowContext&, int) { return false; }
    virtual std::optional<int> build_level_wheel(WindowContext&, int) { return std::nullopt; }
    virtual void on_level_changed(WindowContext&) {}
    virtual void on_window_drawn(WindowContext&) {}
    /// What the tool draws of its own outside its window's frame and takes the clicks on, which the
    /// press areas over the map leave free.
    virtual std::vector<render::Rect> drawn_beside_frame() const { return {}; }
    virtual void show_state(WindowContext& ctx) = 0;
    virtual void on_button(WindowContext& ctx, std::uint16_t code) = 0;
    virtual void on_mode_changed(WindowContext&) {}
    virtual void on_press(WindowContext& ctx, ScreenCell cell) = 0;
    virtual void on_release(WindowContext&, std::optional<ScreenCell>) {}
    virtual void hover(WindowContext& ctx, std::optional<ScreenCell> cell) = 0;
    virtual bool is_dragging() const { return false; }
    /// The tool highlights its own objects for removal while Ctrl is held.
    virtual bool highlights_removal() const { return false; }
    virtual bool ctrl_removes() const { return highlights_removal(); }
    virtual bool shows_removal_highlight() const { return true; }
    virtual void on_plain_ctrl(WindowContext&, bool, std::optional<ScreenCell>) {}
    /// What a removal at the cell would take (scope whole objects: only what the player's tools
    /// build; everything: whatever stands there); an empty plan without a game.
    sim::cmd::DemolishPlan removal_plan(WindowContext& ctx, ScreenCell cell, sim::cmd::DemolishScope scope) const;
    /// The amount in a price field of `places` places ending at `x` in the tool window, or the
    /// field blanked with a dash in its last place.
    void draw_price(WindowContext& ctx, std::optional<std::int64_t> amount, std::int32_t x, int places) const;
    /// Sets `press_lock_` while the left button is down or a left press waits: until the button is
    /// released no poll under that press reaches the map.
    void lock_press(WindowContext& ctx);

    int kind_ = 0;
    std::uint32_t window_ = 0;
    render::Rect window_rect_;
    std::int32_t window_x = 0;
    /// The price field: its box's top (−1: none), the field's left and its offset down the box.
    std::int32_t price_y = -1;
    std::int32_t price_x = 108;
    std::int32_t price_dy = 2;
    std::optional<ScreenCell> cursor_;
    bool modifier_ = false;
    bool ctrl_mode_ = false;
    bool plain_ctrl_ = false;
    bool dirty_ = false;
    std::optional<sim::cmd::DemolishPlan> removal_;
    /// Set only around the removal ghost: an accepted removal is then drawn as the highlight.
    bool removal_style_ = false;
    bool pressed_ = false;
    bool button_lock_ = false;
    /// Presses are ignored while this is set: the press under way answered a question or took a
    /// panel word, and must not come back as a press on the map.
    bool press_lock_ = false;
    bool reopen_ = false;
    GhostLayer ghost_;
    GhostLayer reserved_;
    std::vector<render::Point> highlight_;
    render::PixelLog highlight_log_;
    std::vector<render::Point> marks_;

private:
    // The last picking, reused while the pointer, the drag state and the view stay the same: the
    // poll asks for the cell under the pointer every input pass.
    struct Pick {
        render::Point at;
        bool dragging = false;
        render::MapViewport view;
        std::optional<ScreenCell> cell;
    };
    std::optional<Pick> last_pick_;
    /// Runs a drawing of the ghosts with the pointer hidden and the highlight and marks taken
    /// off, and puts them back on top.
    void under_highlight(WindowContext& ctx, const std::function<void()>& draw);
    /// The pixels that no interface rectangle covers.
    std::vector<render::Point> without_covered(WindowContext& ctx, std::vector<render::Point> pixels);
};

/// The screen pixels of map cells in the main view inside `area`: every pixel of their tiles
/// when `filled`, else the outline of the set, each pixel once (an edge two cells share is left
/// out); a scale × scale square per pixel on a view scaled up for display. With `flat` set
/// the cells lie flat at its level instead of on their ground.
std::vector<render::Point> cell_pixels(WindowContext& ctx, const std::vector<render::Point>& cells, bool filled,
                                       render::Rect area, render::FlatLevel flat = {});
/// A removal plan's cells on the tools' rows: a cell on level L lies 2 × L rows further down in the
/// map's rows.
std::vector<ScreenCell> plan_cells(const sim::cmd::DemolishPlan& plan);
/// The point 16 pixels left of the cell's top corner in the main view; none without a map view.
std::optional<render::Point> cell_anchor(WindowContext& ctx, ScreenCell cell);
/// The map cell (its map row) under a screen point of the main view, picked in `mode`; none
/// without a map view or off it.
std::optional<render::Point> map_cell_at(WindowContext& ctx, render::Point p, render::FlatLevel mode);
/// A canvas point as a point of the `map_view` viewport's picture: a magnified main view is drawn
/// at its reduced size, so the point is divided back by the view's scale, rounded down (a point
/// left of or above the view stays outside the picture). The tools, `map_cell_at`, the station
/// window and the catchment overlay all pick through it.
render::Point map_view_point(WindowContext& ctx, const render::MapViewport& view, render::Point p);
/// Where a tool window of that size opens: (16, 16), or with `better_menus` 4 pixels right of
/// the open submenu when enough map stays free beside it.
render::Point window_origin(WindowContext& ctx, render::Size size);
/// The size of a window of the desktop's window descriptions; (0, 0) without them or for a
/// window that cannot be read.
render::Size fmt_window_size(WindowContext& ctx, std::uint32_t window);
/// The level of the main map view, 15 without one.
int current_level(WindowContext& ctx);
/// The main view's rectangle on the canvas; empty without a map view.
render::Rect view_rect(WindowContext& ctx);
/// The track tools' build level as their strip shows it: "L-3" .. "L08".
std::string build_level_label(int level);
/// The cells a bus stop (one) or a railway station of a type (five, down-left or down-right by
/// how the type turns it) covers from `cell`.
std::vector<ScreenCell> station_footprint(bool bus_stop, int type, ScreenCell cell);
/// A map cell found for a press: where on the map and at which level.
struct MapClick {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 0;
    bool operator==(const MapClick&) const = default;
};
/// The highest cell (levels 11 down to 0) under a screen cell that holds track or is the ground.
std::optional<MapClick> map_click(const sim::transport::Network& network, ScreenCell cell);
/// What buying a model (or selling the vehicle of a slot) books, as the commands book it.
std::int32_t trade_price(const sim::transport::Network& network, bool bus, bool sell, int slot, int model, int cars);
/// Draws the model pictures ("P" records 10..13) of a purchase window's description.
void draw_model_pictures(WindowContext& ctx, std::uint32_t window, render::Point origin);
/// The registry's stub window for a row a tool factory does not serve.
std::unique_ptr<GameWindow> fallback_window(const WindowEntry& row);

} // namespace vlm::app::tools

namespace vlm::app::factory {
/// The rail, road, tunnel, bridge and monorail tools.
std::unique_ptr<GameWindow> track_tool(const WindowEntry& row);
/// The railway station and bus stop tools.
std::unique_ptr<GameWindow> station_tool(const WindowEntry& row);
/// The train and bus purchase windows and placement tools.
std::unique_ptr<GameWindow> vehicle_tool(const WindowEntry& row);
/// The train and bus timetable windows and their hours and months windows.
std::unique_ptr<GameWindow> schedule_window(const WindowEntry& row);
} // namespace vlm::app::factory
