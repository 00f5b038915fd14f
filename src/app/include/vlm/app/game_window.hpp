#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vlm/app/window_context.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/fmt_renderer.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::app {

/// What a window answers to `open`, `on_event`, `on_resume` and `on_wheel`.
enum class Step : std::uint8_t { keep = 0, close = 1 };

/// The base of every original-style window of a running game: panels, banners and map tools too.
/// It draws itself from window descriptions, keeps the hit lists of what it drew so that input
/// becomes event codes, and changes the game only through the context of each call.
class GameWindow {
public:
    struct DrawnRecord {
        std::uint32_t id = 0;
        std::int32_t x = 0;
        std::int32_t y = 0;
        render::Rect rect;
    };

    GameWindow() = default;
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    virtual ~GameWindow() = default;
    virtual Step open(WindowContext& ctx) = 0;
    virtual Step on_event(WindowContext& ctx, std::uint16_t code);
    virtual Step on_wheel(WindowContext& ctx, int steps, render::Point at);
    virtual std::optional<int> wheel_view_level(WindowContext& ctx, int delta);
    virtual std::optional<int> wheel_build_height(WindowContext& ctx, int delta);
    virtual bool wheel_as_event(WindowContext& ctx, int dir);
    virtual bool wheel_step(WindowContext& ctx, int dir);
    virtual void on_day(WindowContext& ctx);
    virtual void on_hour(WindowContext& ctx);
    virtual void on_map_redrawn(WindowContext& ctx);
    virtual void on_map_rect_redrawn(WindowContext& ctx, render::Rect rect);
    virtual bool on_reopen(WindowContext& ctx);
    virtual Step on_resume(WindowContext& ctx);
    virtual void redraw(WindowContext& ctx);
    virtual void on_poll(WindowContext& ctx);
    virtual void close(WindowContext& ctx);
    virtual bool is_modal() const { return true; }
    virtual bool closes_on_any_event() const { return false; }
    virtual bool takes_escape() const { return false; }
    /// The window wants the scroll codes of Right Shift and a direction key (210 plus the keypad
    /// digit of the direction) as its events; other windows never see them.
    virtual bool takes_scroll_codes() const { return false; }
    /// A text is being typed into the window: the letters are its text, not shortcuts.
    virtual bool edits_text() const { return false; }
    virtual std::uint16_t return_code() const { return 0; }
    virtual bool press_mode() const { return true; }
    virtual bool menu_click_closes() const { return false; }
    virtual bool passes_panel_events() const { return false; }
    virtual bool in_panel() const { return false; }
    virtual bool run_panel_event(WindowContext& ctx, std::uint16_t code);
    virtual bool affects_view_bounds() const { return false; }
    virtual int bottom_inset() const { return 0; }
    virtual void on_views_changed(WindowContext& ctx);
    virtual void on_panel_drawn(WindowContext& ctx, int view);
    virtual void on_pick_view_changed(WindowContext& ctx);
    virtual bool follows_pick_view() const { return false; }
    virtual std::vector<render::Rect> covered_rects() const;

    /// Draws a window description with its top-left corner at `at`; its hit areas give the codes
    /// 1000 + first_code upwards, relative to `origin`.
    ui::DrawnWindow draw_fmt(WindowContext& ctx, const formats::FmtWindow& description, render::Point at,
                             int first_code);
    /// The same for a window of the loaded description file, by its number.
    ui::DrawnWindow draw_fmt(WindowContext& ctx, std::uint32_t window_id, render::Point at, int first_code);
    /// Takes everything drawn off the screen again, last first, and forgets the hit lists.
    void begin_frame(WindowContext& ctx);
    /// One more hit list; it must end with an empty entry.
    void add_hits(std::vector<ui::HitEntry> hits);

    const std::vector<DrawnRecord>& drawn() const { return drawn_; }
    const std::vector<std::vector<ui::HitEntry>>& hit_lists() const { return hit_lists_; }
    render::Point origin;
    /// The codes of one wheel step up and down; empty when the window takes no wheel.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> wheel_codes;

private:
    ui::DrawnWindow remember(ui::DrawnWindow window, render::Point at);
    std::vector<DrawnRecord> drawn_;
    std::vector<std::vector<ui::HitEntry>> hit_lists_;
};

/// A banner: one original window drawn at a place and closed by the next event of any kind, a
/// click anywhere on the screen included.
class BannerWindow : public GameWindow {
public:
    bool closes_on_any_event() const override { return true; }

protected:
    /// Draws window `number` at `at` with one hit area over the whole canvas.
    Step show(WindowContext& ctx, std::uint32_t number, render::Point at);
};

/// The desktop's window drawing options with the corner style of the main panel's stage: at stage 1
/// a window's top-right corner has no dot. Every drawing of a window of the running game, a redraw
/// over itself included, takes its options here.
ui::FmtDrawOptions window_options(const ui::Desktop& desktop, int panel_stage);
/// The same at the panel stage of the call's context.
ui::FmtDrawOptions window_options(WindowContext& ctx, const ui::Desktop& desktop);

/// A hit entry of one box that gives `code`, its corners inclusive.
ui::HitEntry hit_box(std::uint32_t code, render::Rect box);

/// One record of a window description built at run time, its class taken from its code.
formats::FmtRecord fmt_record(char code, std::vector<std::int32_t> numbers, std::string text = {});

} // namespace vlm::app
