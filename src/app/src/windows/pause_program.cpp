/*
 * Lets the player set a date and switch a pause for it on or off, and supplies the banner window
 * as well. The settings live in the session options of the system services, and each event writes
 * to them directly, so there is no separate step that confirms or saves them. open must have found
 * those options and a running game before on_event or draw_state may run, since both dereference
 * options_ unchecked. After each handled event the window is drawn afresh and draw_state adds the
 * switch highlight, the date and the field marks on top.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>

#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::uint32_t pause_window_number = 11;
constexpr std::uint32_t banner_window = 15;
constexpr render::Size pause_size{200, 120};
constexpr render::Size banner_size{448, 40};
constexpr std::uint16_t pause_item = 166;
constexpr std::uint8_t field_background = 12;
constexpr std::uint8_t date_colour = 144;
constexpr std::uint8_t mark_colour = 183;

constexpr std::array<const char*, 12> german_months = {"JAN", "FEB", "MAR", "APR", "MAI", "JUN",
                                                       "JUL", "AUG", "SEP", "OKT", "NOV", "DEZ"};
constexpr std::array<const char*, 12> english_months = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The values index the column tables in draw_state, so they must keep matching the order day,
// month, year there.
enum Field : std::uint8_t { day_field = 0, month_field = 1, year_field = 2 };

// Arms a pause for a date of the running game. The date is shown day first in German, year first
// in English; the two move buttons walk the fields in the order shown.
class PauseWindow final : public GameWindow {
public:
    Step open(WindowContext& ctx) override {
        services_ = ctx.system_services();
        // The date reads as the window's own texts do, which may stay German when English is chosen.
        english_ = ctx.text_language(pause_window_number) == Language::en;
        // Either way this is the rightmost field on screen, because the two languages show the
        // date in opposite orders.
        field_ = english_ ? day_field : year_field;
        options_ = services_ ? &services_->session_options() : nullptr;
        const sim::Simulation* game = ctx.simulation();
        if (options_ == nullptr || game == nullptr) {
            VLM_LOG("app", warn, "pause program: needs a running game");
            return Step::close;
        }
        // Until something has been set, the date follows the game's current day at each opening.
        // Moving between fields does not set pause_set; switching or stepping does, and the stored
        // date is then kept.
        if (!options_->pause_set) {
            options_->pause_year = game->state.year;
            options_->pause_month = game->state.month;
            options_->pause_day = game->state.day;
        }
        position_ = services_->menu_anchor(pause_item, pause_size);
        services_->cover_title();
        origin = position_;
        draw_fmt(ctx, pause_window_number, position_, 0);
        draw_state(ctx);
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (code < 1000 || code > 1005) return Step::keep;
        SessionOptions& o = *options_;
        // Fields in the order shown, left to right.
        const std::array<Field, 3> shown =
            english_ ? std::array{year_field, month_field, day_field} : std::array{day_field, month_field, year_field};
        // field_ holds one of the three values, so the search succeeds and at is 0 to 2.
        const auto at = static_cast<int>(std::ranges::find(shown, static_cast<Field>(field_)) - shown.begin());
        switch (code) {
        case 1000:
        case 1001:
            o.pause_armed = code == 1001;
            o.pause_set = true;
            break;
        case 1002:
            // Moving stops at the ends instead of wrapping. In English, day is at 2, so this goes
            // to month at 1, then to year at 0, and stays there.
            field_ = shown[static_cast<std::size_t>(std::max(at - 1, 0))];
            break;
        case 1003:
            field_ = shown[static_cast<std::size_t>(std::min(at + 1, 2))];
            break;
        default:
            step_field(o, code == 1004 ? 1 : -1);
            break;
        }
        VLM_LOG("app", debug, "pause program: {} {:03}-{:02}-{:02}", o.pause_armed ? "on" : "off", o.pause_year,
                o.pause_month, o.pause_day);
        // The old field marks lie above and below the rectangle that draw_state refills, so the
        // whole window is redrawn first; otherwise they would remain after a move.
        if (ui::Desktop* desktop = ctx.desktop()) {
            ui::CursorGuard hide(*desktop);
            desktop->renderer.draw(desktop->canvas, pause_window_number, position_.x, position_.y,
                                   window_options(ctx, *desktop));
        }
        draw_state(ctx);
        return Step::keep;
    }

private:
    void step_field(SessionOptions& o, int by) {
        if (field_ == day_field) {
            const int n = sim::days_in_month(o.pause_year, o.pause_month);
            // Wraps within the month and leaves the month alone: with n = 31, day 31 plus 1 gives
            // 62 % 31 + 1 = 1, and day 1 minus 1 gives 30 % 31 + 1 = 31.
            o.pause_day = ((o.pause_day - 1 + n + by) % n + n) % n + 1;
        } else if (field_ == month_field) {
            // Wraps without changing the year: 12 plus 1 gives 24 % 12 + 1 = 1, and 1 minus 1
            // gives 11 % 12 + 1 = 12.
            o.pause_month = (o.pause_month - 1 + 12 + by) % 12 + 1;
        } else {
            // Stops at both limits, which keeps the year within the three digits that the column
            // tables count on.
            o.pause_year = std::clamp(o.pause_year + by, 1, 999);
        }
        // A new month or year can be too short for the day: the 31st becomes the 30th in a 30-day
        // month, and stepping back does not restore it.
        o.pause_day = std::clamp(o.pause_day, 1, sim::days_in_month(o.pause_year, o.pause_month));
        o.pause_set = true;
    }

    void draw_state(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        ui::CursorGuard hide(*desktop);
        const SessionOptions& o = *options_;
        const formats::R9Fmt* windows = desktop->resources.windows;
        // The size test keeps the lookup of window 11 in range. Rows 0 and 1 are off and on,
        // matching codes 1000 and 1001.
        if (windows != nullptr && windows->windows.size() > pause_window_number)
            choice_highlight(desktop->canvas, desktop->resources.fonts, windows->window(pause_window_number).records,
                             position_, o.pause_armed ? 1 : 0);
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        if (font == nullptr) return;
        // The clamp keeps the table index within 0 to 11 even if the stored month is out of range.
        const auto month = static_cast<std::size_t>(std::clamp(o.pause_month, 1, 12) - 1);
        const std::string text = english_
                                     ? fmt::format("Y {:03} {} {:02}", o.pause_year, english_months[month], o.pause_day)
                                     : fmt::format("{:02} {} J {:03}", o.pause_day, german_months[month], o.pause_year);
        const std::int32_t x = position_.x;
        const std::int32_t y = position_.y;
        desktop->canvas.fill_rect(x + 24, y + 92, x + 119, y + 105, field_background);
        desktop->canvas.draw_text(*font, text.substr(0, 31), x + 24, y + 92, date_colour, false);
        // Character position of each field's last character, indexed by Field. In "05 MAI J 012"
        // the day ends at 1, the month at 5 and the year at 11; "Y 012 MAY 05" gives 11, 8 and 4.
        static constexpr std::array<std::int32_t, 3> german_columns = {1, 5, 11};
        static constexpr std::array<std::int32_t, 3> english_columns = {11, 8, 4};
        const std::int32_t c = (english_ ? english_columns : german_columns)[field_];
        // Marks the chosen field above and below its last character, counting 8 pixels per
        // character: the German month at 5 starts at x + 64.
        desktop->canvas.fill_rect(x + 24 + 8 * c, y + 90, x + 30 + 8 * c, y + 91, mark_colour);
        desktop->canvas.fill_rect(x + 24 + 8 * c, y + 106, x + 30 + 8 * c, y + 106, mark_colour);
    }

    SystemServices* services_ = nullptr;
    SessionOptions* options_ = nullptr;
    render::Point position_;
    std::uint8_t field_ = year_field;
    bool english_ = false;
};

// Shown when the programmed pause is reached; the first event of any kind closes it.
class PauseBanner final : public BannerWindow {
public:
    Step open(WindowContext& ctx) override {
        SystemServices* services = ctx.system_services();
        return show(ctx, banner_window, services ? services->menu_anchor(0, banner_size) : render::Point{96, 220});
    }
};

} // namespace

// Only an entry with layout window 11 gets the settings window; any other value gets the banner.
std::unique_ptr<GameWindow> factory::pause_window(const WindowEntry& entry) {
    if (entry.layout_window == static_cast<std::int32_t>(pause_window_number)) return std::make_unique<PauseWindow>();
    return std::make_unique<PauseBanner>();
}

} // namespace vlm::app
