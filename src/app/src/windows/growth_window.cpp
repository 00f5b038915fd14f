/*
 * Shows a city's growth figures, population history and a four-pointed diagram, and lets the
 * player rename the city and the company in place. Opening draws the description first and the
 * live content over it, and later events repaint only the two name boxes. Typed text stays in the
 * window until it is accepted, when it goes to the simulation as a command; the boxes then read
 * the name back from the game state. The drawing code relies on a running simulation, which both
 * open and on_event check beforehand.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include <vlm/app/game_window.hpp>
#include <vlm/app/month_chart.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>

namespace vlm::app {

namespace {

namespace cmd = sim::cmd;

constexpr std::uint32_t growth_description = 80;
// Limits typing only. A stored name may fill all 20 bytes, and such a name takes no further
// letters until it is cut below 16.
constexpr std::size_t longest_name = 16;
constexpr std::uint8_t name_box = 11;
constexpr std::uint8_t name_ink = 187;
constexpr std::uint8_t tick_colour = 203;
constexpr std::uint8_t diamond_colour = 204;

enum class Editing : std::uint8_t { none = 0, city = 1, company = 2 };

// Reads up to the first zero byte, or all 20 bytes if there is none, then drops the blanks at the
// end. A name made of blanks alone comes out empty.
std::string stored_name(const std::array<char, 20>& bytes) {
    std::string name(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\0'));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// The city's growth as the window shows it: a type, ten figures and the four diamond values.
struct GrowthRecord {
    int type = 4;
    // The order is fixed by draw_content, which picks by position: 0 is the population in
    // hundreds, 1 to 4 fill the left column, 5 to 9 the right one.
    std::array<std::int64_t, 10> figures{};
    std::array<std::int32_t, 4> diamond{};
    int size_class = 0;
};

// Without a city the defaults stand, so the window still draws, with zeros, the last type and the
// first size.
GrowthRecord growth_record(WindowContext& ctx) {
    GrowthRecord r;
    const sim::city::City* city = ctx.city();
    if (city == nullptr) return r;
    const sim::city::CityState& s = city->state;
    // The clamp keeps the type a valid index into the five type labels, which draw_content uses
    // without another check.
    r.type = std::clamp<int>(s.dominant_category, 0, 4);
    r.figures = {s.population,          s.stations_in_use,     s.trains_in_use, s.bus_stops_in_use,
                 s.buses_in_use,        s.airport_count,       s.port_count,    s.marked_buses_in_use,
                 s.class57_track_count, s.elevated_track_count};
    // Copies as many values as the source holds, so the source must not have more than the four
    // that fit in diamond.
    std::copy(s.percentages.begin(), s.percentages.end(), r.diamond.begin());
    if (const sim::transport::Network* network = ctx.network()) r.size_class = network->city_inputs.size_class;
    return r;
}

// Shows the city's growth figures and history; renames the city and the company.
class GrowthWindow final : public GameWindow {
public:
    explicit GrowthWindow(const WindowEntry& entry) : entry_(entry) {}

    Step open(WindowContext& ctx) override {
        const sim::Simulation* s = ctx.simulation();
        if (ctx.session() == nullptr || s == nullptr) {
            VLM_LOG("app", warn, "window '{}': no game running, nothing to show", entry_.name);
            return Step::close;
        }
        VLM_LOG_SCOPE("GrowthWindow::open", "city_name='{}' company_name='{}' population={}",
                      log::printable(stored_name(s->state.city_name)),
                      log::printable(stored_name(s->state.company_name)), s->state.population[0]);
        const render::Point classic = ctx.classic_origin();
        place_ = {classic.x + 32, classic.y + 272};
        // The hit areas are measured from a point 80 pixels above the drawing position. It must be
        // set before draw_fmt, which passes it on with the options.
        origin = {classic.x + 32, classic.y + 192};
        try {
            // First code 0 makes the description's hit codes start at 1000, which is why on_event
            // looks for 1000 and 1001.
            draw_fmt(ctx, growth_description, place_, 0);
            draw_content(ctx);
        } catch (const std::exception& error) {
            // A description or content that throws ends in a closed window and a log line, not in
            // an exception for the caller.
            VLM_LOG("app", error, "window '{}' (R9.FMT {}) cannot be drawn: {}", entry_.name, growth_description,
                    log::printable(error.what(), 4096));
            return Step::close;
        }
        return Step::keep;
    }

    // During an edit Escape is wanted here, where code 27 drops the typed text and the stored name
    // shows again.
    bool takes_escape() const override { return editing_ != Editing::none; }
    bool edits_text() const override { return editing_ != Editing::none; }
    bool affects_view_bounds() const override { return true; }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (ctx.simulation() == nullptr) return Step::keep;
        if (code == 1000 || code == 1001) {
            const Editing target = code == 1000 ? Editing::city : Editing::company;
            // A second click on the same name finishes the edit. A click on the other name first
            // accepts the open edit and only then loads the new text; the other way round, the
            // typed name would be overwritten.
            if (editing_ == target) {
                accept(ctx);
            } else {
                accept(ctx);
                editing_ = target;
                const sim::GameState& state = ctx.simulation()->state;
                text_ = stored_name(target == Editing::city ? state.city_name : state.company_name);
            }
        } else if (editing_ == Editing::none) {
            return Step::keep;
        } else if (code == 27) {
            editing_ = Editing::none;
        } else if (code == 8) {
            if (!text_.empty()) text_.pop_back();
        } else if (code >= 32 && code <= 122) {
            // Returns without a repaint, since the text has not changed.
            if (text_.size() >= longest_name) return Step::keep;
            // Small letters become capitals by the character code, not by the locale (which may
            // leave "i" small).
            text_ += static_cast<char>(code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code);
        } else {
            return Step::keep;
        }
        draw_names(ctx);
        return Step::keep;
    }

private:
    // Ends the edit in every case. An empty text sends no command and so keeps the old name. A
    // refusal is only logged, and the next draw_names shows the name still stored.
    void accept(WindowContext& ctx) {
        const Editing was = editing_;
        editing_ = Editing::none;
        if (was == Editing::none || text_.empty()) return;
        const cmd::SetName c = cmd::make_set_name(was == Editing::company ? 1 : 0, text_);
        const cmd::Result result = ctx.issue(c);
        if (result.code != cmd::Code::ok)
            VLM_LOG("app", warn, "set_name '{}' refused: {}", log::printable(text_), cmd::code_name(result.code));
    }

    void draw_names(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        const sim::GameState& state = ctx.simulation()->state;
        const auto field = [&](Editing which, const std::array<char, 20>& stored, std::int32_t fx, std::int32_t fy,
                               std::int32_t units) {
            const std::int32_t x = place_.x + fx;
            const std::int32_t y = place_.y + fy;
            // The box is wiped first, or a shorter name would leave letters of the longer one
            // behind. With 9 units it covers 144 by 16 pixels, corners included.
            desktop->canvas.fill_rect(x, y, x + 16 * units - 1, y + 15, name_box);
            if (desktop->resources.fonts.large16 == nullptr) return;
            // Only the field being edited shows the typed text, with an underscore as the caret;
            // the other shows the stored name.
            const std::string shown = editing_ == which ? text_ + "_" : stored_name(stored);
            desktop->canvas.draw_text(*desktop->resources.fonts.large16, shown, x, y + 2, name_ink, false);
        };
        field(Editing::city, state.city_name, 78, 11, 9);
        field(Editing::company, state.company_name, 246, 30, 8);
    }

    void draw_content(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        ui::Canvas& canvas = desktop->canvas;
        const sim::GameState& state = ctx.simulation()->state;
        const auto [x, y] = place_;
        std::array<std::int32_t, 18> history{};
        // The history has room for 18 values and the copy does not check, so the state's
        // population array must not be longer.
        std::copy(state.population.begin(), state.population.end(), history.begin());
        chart::draw_grid(canvas, x + 158, y + 55, 10);
        chart::draw_chart(canvas, desktop->resources.fonts.small8, x + 158, y + 55, 10, history);
        const GrowthRecord record = growth_record(ctx);
        draw_diamond(canvas, {x + 434, y + 83}, record.diamond);
        draw_names(ctx);
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        // The chart, the diamond and the name boxes are drawn by now, so a missing font costs only
        // the labels and numbers.
        if (font == nullptr) {
            VLM_LOG("app", error, "growth window: ASC16L missing, texts and numbers not drawn");
            return;
        }
        // The labels belong to the window and read in the language it is drawn in.
        const bool de = ctx.text_language(growth_description) == Language::de;
        // Within each table the labels are padded on the left to one length, 6 characters for
        // sizes and 11 for types, so that they end in the same column. A changed label has to keep
        // that length.
        static constexpr std::array<std::string_view, 5> sizes_de{"  LAND", " STADT", " KLEIN", "MITTEL", " GROSS"};
        static constexpr std::array<std::string_view, 5> sizes_en{" RURAL", "  TOWN", " SMALL", "MEDIUM", " LARGE"};
        static constexpr std::array<std::string_view, 5> types_de{"  WOHNSTADT", "  TOURISMUS", "  GESCHfFTE",
                                                                  "  INDUSTRIE", "LANDWIRTSCH"};
        static constexpr std::array<std::string_view, 5> types_en{"RESIDENTIAL", "    TOURISM", "   COMMERCE",
                                                                  "   INDUSTRY", "    FARMING"};
        // The size class comes unclamped from the network, so it is limited here before it picks a
        // label.
        const auto size = static_cast<std::size_t>(std::clamp(record.size_class, 0, 4));
        const auto type = static_cast<std::size_t>(record.type);
        canvas.draw_text(*font, de ? sizes_de[size] : sizes_en[size], x + 88, y + 35, name_ink, false);
        canvas.draw_text(*font, de ? types_de[type] : types_en[type], x + 48, y + 54, name_ink, false);
        const auto number = [&](std::int64_t value, std::int32_t at_x, std::int32_t at_y, int width) {
            ui::draw_number(canvas, *font, value, at_x, at_y, width, ui::NumberStyle{}, 14);
        };
        const auto& g = record.figures;
        // The population figure counts hundreds; the product stays in 64 bits.
        number(g[0] * 100, x + 128, y + 73, 8);
        // Rows are 19 pixels apart: y + 92, 111, 130 and 149.
        for (std::size_t j = 0; j < 4; ++j)
            number(g[1 + j], x + 128, y + 92 + 19 * static_cast<std::int32_t>(j), 5);
        number(g[5], x + 376, y + 54, 5);
        number(g[6], x + 376, y + 73, 5);
        // The game state's own figure among the city's: the weighted length of the track.
        number(state.track_length, x + 376, y + 92, 5);
        for (std::size_t j = 0; j < 3; ++j)
            number(g[7 + j], x + 376, y + 111 + 19 * static_cast<std::int32_t>(j), 5);
    }

    static void draw_diamond(ui::Canvas& canvas, render::Point c, const std::array<std::int32_t, 4>& d) {
        // Ticks stand every 4 pixels on both axes, with longer ones at the centre and at 20. By
        // the scale used below, one tick is worth 10 and the long one marks 50.
        for (std::int32_t off = 0; off <= 36; off += 4) {
            const std::int32_t half = off == 0 || off == 20 ? 2 : 1;
            for (const std::int32_t s : {off, -off}) {
                canvas.line(c.x + s, c.y - half, c.x + s, c.y + half, tick_colour);
                canvas.line(c.x - half, c.y + s, c.x + half, c.y + s, tick_colour);
            }
        }
        // Values are scaled by 2/5 in whole numbers: 100 reaches 40 pixels and 33 reaches 13. The
        // corners run up, right, down, left and take values 0, 3, 2, 1, so that each line joins
        // neighbours and the outline does not cross itself.
        const std::array<render::Point, 4> p{
            render::Point{c.x, c.y - 2 * d[0] / 5}, render::Point{c.x + 2 * d[3] / 5, c.y},
            render::Point{c.x, c.y + 2 * d[2] / 5}, render::Point{c.x - 2 * d[1] / 5, c.y}};
        for (std::size_t i = 0; i < p.size(); ++i) {
            // The remainder brings the last corner back to the first and closes the outline.
            const render::Point& to = p[(i + 1) % p.size()];
            canvas.line(p[i].x, p[i].y, to.x, to.y, diamond_colour);
        }
    }

    // Held by reference, so the entry has to outlive the window.
    const WindowEntry& entry_;
    render::Point place_;
    Editing editing_ = Editing::none;
    std::string text_;
};

} // namespace

namespace factory {

std::unique_ptr<GameWindow> growth_window(const WindowEntry& entry) {
    return std::make_unique<GrowthWindow>(entry);
}

} // namespace factory

} // namespace vlm::app
