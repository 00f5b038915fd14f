#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <vlm/app/game_window.hpp>
#include <vlm/app/window_registry.hpp>

namespace vlm::app {

/// One window on the manager's stack.
struct OpenWindow {
    const WindowEntry* entry = nullptr;
    std::unique_ptr<GameWindow> window;
    /// The left button was held when the window opened and has not been released or pressed since.
    bool opening_click = false;
    /// A right-panel event already ran for the press still held.
    bool panel_click = false;
};

/// Whether a hit list produces the code: boxes hold their id, grids their run of cell codes.
bool holds_event(const std::vector<ui::HitEntry>& hits, std::uint16_t code);

/// The stack of open original-style game windows, bottom first. It opens registry rows, feeds the
/// top modal window its input, routes codes to the panels and banners, closes windows and passes
/// the game's notifications on. Every window call runs with the game pointer hidden.
class WindowManager {
public:
    bool open(WindowContext& ctx, const WindowEntry& entry);
    void update(WindowContext& ctx);
    void close_at(WindowContext& ctx, std::uint64_t index);
    bool close_one(WindowContext& ctx, std::string_view name);
    bool close_named(WindowContext& ctx, std::string_view name);
    void close_all(WindowContext& ctx);
    void close_top(WindowContext& ctx);
    bool is_open(std::string_view name) const;
    bool has_modal() const;
    std::vector<std::string_view> open_names() const;
    bool route_event(WindowContext& ctx, std::uint16_t code);
    /// Whether `route_event` would hand the code to an open window.
    bool routes(std::uint16_t code) const;
    bool route_panel_event(WindowContext& ctx, std::uint16_t code);
    bool panel_holds(std::uint16_t code) const;
    bool wheel(WindowContext& ctx, int amount, render::Point at);
    std::optional<int> step_view_level(WindowContext& ctx, int delta);
    std::optional<int> step_build_height(WindowContext& ctx, int delta);
    void hit_lists(HitListRefs& out) const;
    void submenu_hit_lists(HitListRefs& out) const;
    /// The events of the open submenu windows, bottom first.
    std::vector<std::uint16_t> open_submenu_events() const;
    void panel_hit_lists(HitListRefs& out) const;
    void notify_new_day(WindowContext& ctx);
    void notify_new_hour(WindowContext& ctx);
    void notify_views_changed(WindowContext& ctx);
    void notify_pick_view_changed(WindowContext& ctx);
    void notify_layout(WindowContext& ctx);
    void notify_view_changed(WindowContext& ctx, int view);
    void redraw_after_map(WindowContext& ctx);
    void redraw_area(WindowContext& ctx, render::Rect rect);
    int covered_bottom() const;
    std::vector<render::Rect> covered_rects() const;

    const std::vector<OpenWindow>& stack() const { return stack_; }
    /// The topmost window that is modal, or null.
    GameWindow* top_modal() const;

private:
    std::optional<std::size_t> index_of(const GameWindow* window) const;
    std::optional<std::size_t> top_modal_index() const;
    template <typename F>
    void each_window(WindowContext& ctx, bool non_modal_only, F&& call);

    std::vector<OpenWindow> stack_;
};

} // namespace vlm::app
