#pragma once
// Seeded random play of the map screen through the window's input road, with the screen compared
// against a whole redraw of it at moments drawn from the seed. The test cases and the longer
// benchmark-style run share it; nothing here depends on the wall clock, so a seed replays the same
// play.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/right_panel.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/world/map_data.hpp>

#include "picture_file.hpp"
#include "play_window.hpp"

namespace vlm::test {

/// One screen a player plays on.
struct PlayConfig {
    const char* name;
    render::Size window;
    int zoom;
    bool classic;
    app::Language language;
    /// The game is loaded from a slot it was saved into; else a new game a few days old.
    bool loaded;
    /// A difference still open on this screen: the test case waits, and says why.
    const char* open_difference = nullptr;

    app::Settings settings() const {
        app::Settings s;
        s.messages = false;
        s.zoom = zoom;
        s.language = language;
        if (classic) s.modern.set_classic();
        return s;
    }
};

// clang-format off
/// The screens played: three windows, a full-HD window and a large one at zoom 2 over the
/// canvases they show, and Classic; each in German and English, new and loaded.
inline const PlayConfig play_configs[] = {
    {"W640x480_de_new",         {640, 480},   0, false, app::Language::de, false},
    {"W640x480_en_loaded",      {640, 480},   0, false, app::Language::en, true},
    {"W640x480_de_loaded",      {640, 480},   0, false, app::Language::de, true},
    {"W640x480_en_new",         {640, 480},   0, false, app::Language::en, false},
    {"W1024x768_de_new",        {1024, 768},  0, false, app::Language::de, false},
    {"W1024x768_en_loaded",     {1024, 768},  0, false, app::Language::en, true},
    {"W1024x768_de_loaded",     {1024, 768},  0, false, app::Language::de, true},
    {"W1024x768_en_new",        {1024, 768},  0, false, app::Language::en, false},
    {"W1920x1080_de_new",       {1920, 1080}, 0, false, app::Language::de, false},
    {"W1920x1080_en_loaded",    {1920, 1080}, 0, false, app::Language::en, true},
    {"W1920x1080_de_loaded",    {1920, 1080}, 0, false, app::Language::de, true},
    {"W1920x1080_en_new",       {1920, 1080}, 0, false, app::Language::en, false},
    {"W2560x1920Zoom2_de_new",  {2560, 1920}, 2, false, app::Language::de, false},
    {"W2560x1920Zoom2_en_loaded", {2560, 1920}, 2, false, app::Language::en, true},
    {"W2560x1920Zoom2_de_loaded", {2560, 1920}, 2, false, app::Language::de, true},
    {"W2560x1920Zoom2_en_new",  {2560, 1920}, 2, false, app::Language::en, false},
    {"Classic_de_new",          {640, 480},   0, true,  app::Language::de, false},
    {"Classic_en_loaded",       {640, 480},   0, true,  app::Language::en, true},
    {"Classic_de_loaded",       {640, 480},   0, true,  app::Language::de, true},
    {"Classic_en_new",          {640, 480},   0, true,  app::Language::en, false},
};
// clang-format on

/// Gives a generated game folder's tool windows sizes that hold every place their tools draw at,
/// as the game's own do, where the generated ones are 100 x 40.
inline void size_tool_windows(const std::filesystem::path& files) {
    // The generated windows are 100 pixels wide and 40 or 44 high; the tools draw their price field
    // up to 104 pixels right of the window's corner and down to the row their tool gives it (the
    // rail's at the screen's row 362, the station's at 274), the office's storeys, the land figures,
    // the vehicle lists and the timetable further down and right.
    // clang-format off
    const std::map<int, render::Size> sizes = {
        {30, {100, 364}}, {35, {100, 364}}, {50, {100, 220}}, {51, {100, 220}}, {54, {100, 172}},
        {31, {112, 400}}, {32, {528, 344}}, {33, {112, 280}}, {34, {576, 344}}, {36, {112, 400}},
        {37, {224, 344}}, {38, {112, 280}}, {39, {576, 344}}, {40, {112, 44}},  {41, {112, 44}},
        {42, {112, 44}},  {43, {112, 44}},  {44, {112, 44}},  {45, {112, 44}},  {46, {112, 44}},
        {47, {112, 44}},  {48, {112, 328}}, {49, {112, 112}}, {52, {112, 44}},  {53, {112, 44}},
    };
    // clang-format on
    const std::filesystem::path path = files / "R9.FMT";
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    for (const auto& [number, size] : sizes) {
        const std::string head = fmt::format("\n@{:03},", number);
        const std::size_t at = text.find(head);
        if (at == std::string::npos) throw std::runtime_error(fmt::format("no window {} in {}", number, path.string()));
        const std::size_t end = text.find('\r', at + 1);
        text.replace(at, end - at, fmt::format("{}{:03},{:03},", head, size.width, size.height));
    }
    std::ofstream(path, std::ios::binary) << text;
}

/// Gives a generated game folder's files the left column's pictures of the open submenus and of
/// the project tab, which it lacks: without them an open submenu leaves the column as it was. The
/// column's pictures take the sizes the game's own have: 216 rows from the top bar and from the
/// lower tabs down, the closed ones 32 pixels wide. A smaller picture leaves the column's rest to
/// whatever was drawn there, which a whole redraw clears.
inline void add_left_column_pictures(const std::filesystem::path& files) {
    for (const auto& [name, width] : {std::pair{"MENUSAT1.256", 48},
                                      {"MENUSAT2.256", 96},
                                      {"MENUSAT3.256", 160},
                                      {"MENUSATA.256", 48},
                                      {"MENUSATB.256", 96},
                                      {"MENUSATC.256", 160}})
        write_raw_256(files / name, static_cast<std::uint16_t>(width), 216, [name](std::uint32_t x, std::uint32_t y) {
            return static_cast<std::uint8_t>((3 * x + y + 11 * static_cast<std::uint32_t>(name[7])) % 90 + 30);
        });
    for (const auto& [name, width] : {std::pair{"MENUC1A.256", 32},
                                      {"MENUC3A.256", 32},
                                      {"MENUC4A.256", 32},
                                      {"MENUC1B.256", 160},
                                      {"MENUC3B.256", 160},
                                      {"MENUC4B.256", 160}})
        write_raw_256(files / name, static_cast<std::uint16_t>(width), 216, [name](std::uint32_t x, std::uint32_t y) {
            return static_cast<std::uint8_t>((x + 2 * y + 7 * static_cast<std::uint32_t>(name[5] + name[6])) % 90 + 30);
        });
}

/// One step of the play: script lines a player's input maps to, or the comparison with a whole
/// redraw (no lines).
struct PlayStep {
    std::string lines;
    bool compare() const { return lines.empty(); }
};

/// A step the session takes itself rather than the game script: the program's window resized.
inline std::string resize_step(render::Size window) {
    return fmt::format(R"({{"do":"resize","width":{},"height":{}}})", window.width, window.height) + "\n";
}
inline std::optional<render::Size> resized(const std::string& lines) {
    render::Size size;
    if (std::sscanf(lines.c_str(), R"({"do":"resize","width":%d,"height":%d})", &size.width, &size.height) != 2)
        return std::nullopt;
    return size;
}

/// The steps as a reader follows them: one line each, the comparisons marked.
inline std::string listing(const std::vector<PlayStep>& steps) {
    std::string out;
    for (const PlayStep& step : steps)
        out += step.compare() ? std::string("-- compare with a whole redraw\n") : step.lines;
    return out;
}

/// Makes a fresh game application with a user folder of its own.
using AppMaker = std::function<std::unique_ptr<app::GameApp>(const app::Settings&)>;

/// What a difference between the screen and its whole redraw looks like, outside the rectangles
/// left out.
inline std::string picture_difference(const render::Framebuffer8& before, const render::Framebuffer8& after,
                                      const std::vector<render::Rect>& left_out) {
    const render::Size size = after.size();
    std::int64_t count = 0;
    std::int32_t x0 = size.width, y0 = size.height, x1 = -1, y1 = -1;
    std::string first;
    for (std::int32_t y = 0; y < size.height; ++y)
        for (std::int32_t x = 0; x < size.width; ++x) {
            const std::uint8_t a = before.at({x, y}), b = after.at({x, y});
            if (a == b) continue;
            if (std::any_of(left_out.begin(), left_out.end(), [&](const render::Rect& r) {
                    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                }))
                continue;
            if (count++ == 0) first = fmt::format("first at ({}, {}): shown {}, redrawn {}", x, y, a, b);
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (count == 0) return {};
    return fmt::format("{} pixel(s) differ within ({}, {})..({}, {}); {}", count, x0, y0, x1, y1, first);
}

/// A fingerprint of the map's cells as the satellite pictures show them.
inline std::uint64_t map_fingerprint(const world::MapData& map) {
    std::uint64_t hash = 1469598103934665603ull;
    const auto add = [&](const auto& bytes) {
        for (const auto byte : bytes)
            hash = (hash ^ static_cast<std::uint64_t>(byte)) * 1099511628211ull;
        hash = (hash ^ bytes.size()) * 1099511628211ull;
    };
    add(map.files.mb), add(map.files.mr), add(map.files.mh), add(map.files.ma), add(map.files.type_layer),
        add(map.files.piece_layer);
    return hash;
}

/// The satellite map pictures of the shown views.
inline std::vector<render::Rect> satellite_pictures(const app::GameApp& game) {
    std::vector<render::Rect> out;
    for (int view = 0; view < 3; ++view) {
        const app::SatelliteOverlay& sat = game.satellites[static_cast<std::size_t>(view)];
        if (!game.view_shown(view) || !sat.shown) continue;
        const render::SatelliteGeometry& g = sat.geometry;
        out.push_back({g.left, g.top, g.right - g.left + 1, g.bottom - g.top + 1});
    }
    return out;
}

/// The picked vehicle's value columns of the shown views' vehicle panels (stage 3 only).
inline std::vector<render::Rect> vehicle_values(const app::GameApp& game) {
    std::vector<render::Rect> out;
    for (int view = 0; view < 3; ++view) {
        if (!game.view_shown(view)) continue;
        const app::RightPanelLayout layout = game.panel_layout(view);
        if (layout.stage == 3) out.push_back({layout.satellite_x + 7, 288, 104, 134});
    }
    return out;
}

/// Where the sales bar's running figures stand, while it is open.
inline std::vector<render::Rect> sales_figures(const app::GameApp& game) {
    for (const app::OpenWindow& open : game.window_manager->stack())
        if (open.entry != nullptr && open.entry->name == "sales_bar") return open.window->covered_rects();
    return {};
}

/// The generated program's satellite table gives the bar's thumb an offset and a width of whatever
/// bytes lie there, so that the thumb reaches far beyond its panel into the view beside it, where
/// the map drawn after the panel covers it and a whole redraw, which draws the panels last, does
/// not. The game's own thumbs lie within their bars: so do these, a few pixels wide.
inline void fit_satellite_thumbs(app::GameApp& game) {
    if (!game.satellite_table) return;
    constexpr std::size_t first_offset = 262, first_width = 265;
    for (std::size_t stage = 0; stage < 3; ++stage) {
        std::uint8_t& offset = (*game.satellite_table)[first_offset + stage];
        std::uint8_t& width = (*game.satellite_table)[first_width + stage];
        offset = std::min<std::uint8_t>(offset, 2);
        width = std::min<std::uint8_t>(width, 6);
    }
}

/// A game played step by step on one screen.
class RandomPlaySession {
public:
    RandomPlaySession(const AppMaker& make, const PlayConfig& config) : config_(config) {
        game = make(config.settings());
        fit_satellite_thumbs(*game);
        window.emplace(*game, config.window);
    }

    /// The map screen of a new game a few days old, or of that game saved into a slot and loaded
    /// again; the error, empty when it stands.
    std::string start() {
        if (!game->new_game(0)) return "the new game did not start";
        window->frames(3);
        settle_modals();
        run(R"({"do":"speed","value":80})"
            "\n"
            R"({"do":"wait_days","n":3})"
            "\n");
        settle_modals();
        if (config_.loaded) {
            if (!game->save_slot(1, "random play")) return "the game was not saved";
            run(R"({"do":"wait_days","n":1})"
                "\n");
            std::string why;
            if (!game->load_slot(1, &why)) return "the slot did not load: " + why;
            window->frames(3);
            settle_modals();
        }
        run(R"({"do":"speed","value":0})"
            "\n");
        window->frames(2);
        if (game->screen_kind != 1) return "the map screen is not up";
        session_ = game->session.get();
        return {};
    }

    /// The map screen of the game this session started is still up.
    bool on_map_screen() const {
        return game->screen_kind == 1 && game->session.get() == session_ && !game->quit_requested &&
               !game->leave_to_title;
    }

    /// Plays a step; for a comparison, the difference found (empty when the screen is as a whole
    /// redraw draws it, or when a window holds the screen and nothing is compared).
    std::string play(const PlayStep& step) {
        if (const std::optional<render::Size> size = resized(step.lines)) {
            // Each resize is followed by one back to the window the play started in.
            window->resize(window->window_size() == config_.window ? *size : config_.window);
            window->frames(2);
            return {};
        }
        if (!step.compare()) {
            run(step.lines);
            return {};
        }
        run(R"({"do":"speed","value":0})"
            "\n"
            R"({"do":"frames","n":2})"
            "\n");
        if (!on_map_screen() || game->modal_open()) return {};
        ++compared;
        // The map screen shows the game's pointer whenever nothing took it off on purpose: fast
        // forward and a picture show do, and give it back when they end. Every rebuild of the
        // screen (a new canvas, HD art on or off, mods changed) must leave it as it was.
        if (game->screen_desktop && !game->screen_desktop->cursor.visible && !game->fast_forward &&
            game->messages.show.state == ui::PictureShow::State::closed)
            return "the pointer is not shown on the map screen\n";
        const render::Framebuffer8 shown = game->framebuffer;
        // A satellite map's picture is drawn with its panel and shows the map as it stood then:
        // where the city grew or something was built since, it may differ until the panel is drawn
        // again, and is left out of the comparison.
        std::vector<render::Rect> left_out;
        const std::uint64_t map = map_fingerprint(game->session->current_map());
        const bool map_changed = map != std::exchange(map_seen_, map);
        if (map_changed) left_out = satellite_pictures(*game);
        // The vehicle panel draws the picked vehicle's values with the panel: while the game's
        // clock runs they stay as they were drawn.
        const std::uint64_t ticks = game->session->simulation().tick_count;
        const bool clock_ran = ticks != std::exchange(ticks_seen_, ticks);
        // So do the sales bar's running figures, drawn as the day turns.
        if (clock_ran)
            for (const auto& rects : {vehicle_values(*game), sales_figures(*game)})
                left_out.insert(left_out.end(), rects.begin(), rects.end());
        // The marker that follows the pointer over a satellite is not part of the screen drawn
        // whole: the redraw covers it and it comes back as the pointer moves.
        for (const app::SatelliteOverlay& sat : game->satellites)
            if (sat.shown && sat.marker_shown)
                left_out.push_back({sat.marker.left, sat.marker.top, sat.marker.right - sat.marker.left + 1,
                                    sat.marker.bottom - sat.marker.top + 1});
        // Nor is the pressed look that follows the pointer over a button: the redraw takes it off,
        // and the next move of the pointer puts it back.
        if (game->screen_desktop && game->screen_desktop->press.shown)
            left_out.push_back(game->screen_desktop->press.area);
        // Besides the pixels, the whole redraw lays the screen out again, hides the level window
        // that Alt peeks, opens the vehicle panel when it is closed and takes the map's pending
        // redraws as done.
        game->draw_full_map_screen();
        if (map_changed) {
            const std::vector<render::Rect> redrawn = satellite_pictures(*game);
            left_out.insert(left_out.end(), redrawn.begin(), redrawn.end());
        }
        if (clock_ran)
            for (const auto& rects : {vehicle_values(*game), sales_figures(*game)})
                left_out.insert(left_out.end(), rects.begin(), rects.end());
        return picture_difference(shown, game->framebuffer, left_out);
    }

    std::unique_ptr<app::GameApp> game;
    std::optional<ScriptWindow> window;
    int compared = 0;

private:
    void run(const std::string& lines) { window->run(lines); }
    void settle_modals() {
        for (int i = 0; i < 10 && game->modal_open(); ++i)
            run(R"({"do":"key","name":"escape"})"
                "\n"
                R"({"do":"frames","n":2})"
                "\n");
    }

    PlayConfig config_;
    const void* session_ = nullptr;
    /// The map at the last comparison, when the screen was drawn whole.
    std::optional<std::uint64_t> map_seen_;
    /// The game's tick count at the last comparison.
    std::optional<std::uint64_t> ticks_seen_;
};

/// Draws a player's input from the seed, as the screen stands when it is drawn.
class RandomPlayer {
public:
    explicit RandomPlayer(std::uint64_t seed) : rng_(seed) {}

    /// A whole number in 0..n-1.
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(rng_() % n); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    /// How many actions until the next comparison: 1 to 20.
    int run_length() { return 1 + static_cast<int>(below(20)); }

    /// The next action, a few script lines.
    std::string action(const app::GameApp& game, render::Size canvas) {
        // A player closes a window that holds the screen sooner or later.
        if (game.modal_open() && chance(20)) return key_step(chance(80) ? "escape" : "enter", "");
        const std::uint32_t roll = below(100);
        if (roll < 14) return move_to(point(game, canvas));
        if (roll < 34) return click(game, canvas);
        if (roll < 44) return drag(game, canvas);
        if (roll < 54) return wheel(game, canvas);
        if (roll < 78) return key();
        if (roll < 84) return frames(1 + static_cast<int>(below(30)));
        // Time stands still while a window holds the screen: a wait for a day would only run out.
        if (roll < 87 && !game.modal_open())
            return R"({"do":"speed","value":80})"
                   "\n"
                   R"({"do":"wait_days","n":1})"
                   "\n"
                   R"({"do":"speed","value":0})"
                   "\n";
        if (roll < 93) return panel_button(game, canvas);
        if (roll < 95) return key_step("s", R"(,"mods":["alt"])");
        // The player drags the program's window to another size and back: the screen is built again.
        if (roll < 96) return resize_step(chance(50) ? render::Size{800, 600} : render::Size{1280, 960});
        return click_step(point(game, canvas), "right", "");
    }

private:
    static std::string frames(int n) { return fmt::format(R"({{"do":"frames","n":{}}})", n) + "\n"; }
    static std::string move_to(render::Point at) {
        return fmt::format(R"({{"do":"move","x":{},"y":{}}})", at.x, at.y) + "\n";
    }
    static std::string click_step(render::Point at, const char* button, const std::string& more) {
        return fmt::format(R"({{"do":"click","x":{},"y":{},"button":"{}"{}}})", at.x, at.y, button, more) + "\n";
    }

    std::string mods() {
        static const char* const lists[] = {R"(,"mods":["alt"])", R"(,"mods":["shift"])", R"(,"mods":["ctrl"])"};
        if (!chance(30)) return {};
        return lists[below(3)];
    }

    render::Point inside(render::Rect r, render::Size canvas) {
        r = intersect(r, {0, 0, canvas.width, canvas.height});
        if (r.width <= 0 || r.height <= 0)
            return {static_cast<std::int32_t>(below(static_cast<std::uint32_t>(canvas.width))),
                    static_cast<std::int32_t>(below(static_cast<std::uint32_t>(canvas.height)))};
        return {r.x + static_cast<std::int32_t>(below(static_cast<std::uint32_t>(r.width))),
                r.y + static_cast<std::int32_t>(below(static_cast<std::uint32_t>(r.height)))};
    }
    static render::Rect intersect(render::Rect a, render::Rect b) {
        const std::int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
        const std::int32_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
        return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }

    /// The places a player's pointer goes: the map, the panels, the satellites, the bottom bar,
    /// the open windows, anywhere on the canvas.
    std::vector<render::Rect> places(const app::GameApp& game, render::Size canvas) const {
        std::vector<render::Rect> out{
            game.main_view(), game.extension().bottom_bar, {0, 0, canvas.width, canvas.height}};
        for (int view = 0; view < 3; ++view) {
            if (!game.view_shown(view)) continue;
            out.push_back(game.panel_column_rect(view));
            const app::SatelliteOverlay& sat = game.satellites[static_cast<std::size_t>(view)];
            if (!sat.shown) continue;
            const render::SatelliteGeometry& g = sat.geometry;
            out.push_back({g.left, g.top, g.right - g.left + 1, g.bottom - g.top + 1});
            out.push_back({g.left, g.bar_top, g.right - g.left + 1, g.bar_bottom - g.bar_top + 1});
        }
        for (const render::Rect& r : game.window_manager->covered_rects())
            out.push_back(r);
        return out;
    }
    render::Point point(const app::GameApp& game, render::Size canvas) {
        const std::vector<render::Rect> all = places(game, canvas);
        // The map half of the time: most of the play happens there.
        if (chance(40)) return inside(game.main_view(), canvas);
        return inside(all[below(static_cast<std::uint32_t>(all.size()))], canvas);
    }

    std::string click(const app::GameApp& game, render::Size canvas) {
        const render::Point at = point(game, canvas);
        return move_to(at) + click_step(at, "left", mods());
    }
    std::string drag(const app::GameApp& game, render::Size canvas) {
        const render::Point from = point(game, canvas);
        const render::Point to = chance(50) ? point(game, canvas)
                                            : render::Point{from.x + static_cast<std::int32_t>(below(121)) - 60,
                                                            from.y + static_cast<std::int32_t>(below(121)) - 60};
        const char* button = chance(80) ? "left" : "middle";
        return fmt::format(R"({{"do":"drag","x":{},"y":{},"to_x":{},"to_y":{},"button":"{}","steps":{}{}}})", from.x,
                           from.y, std::clamp(to.x, 0, canvas.width - 1), std::clamp(to.y, 0, canvas.height - 1),
                           button, 1 + below(6), mods()) +
               "\n";
    }
    std::string wheel(const app::GameApp& game, render::Size canvas) {
        const render::Point at = point(game, canvas);
        const int dy = static_cast<int>(below(7)) - 3;
        return move_to(at) +
               fmt::format(R"({{"do":"wheel","x":{},"y":{},"dy":{}{}}})", at.x, at.y, dy == 0 ? 1 : dy, mods()) + "\n";
    }
    std::string key() {
        // The keys the game binds: the view keys, the level keys, Escape, Space, the function keys
        // and the letters that open windows, with the menus behind Alt.
        static const char* const keys[] = {
            "left",   "right", "up",    "down",   "home",   "end", "pageup", "pagedown", "1",    "2",  "3",
            "4",      "5",     "6",     "7",      "8",      "9",   "e",      "q",        "o",    "r",  "s",
            "escape", "space", "enter", "insert", "delete", "f1",  "f2",     "f3",       "f4",   "f5", "f6",
            "f7",     "f8",    "f9",    "f10",    "f11",    "f12", "a",      "b",        "c",    "d",  "f",
            "g",      "h",     "i",     "j",      "k",      "l",   "m",      "n",        "p",    "t",  "u",
            "v",      "w",     "x",     "y",      "z",      "0",   "tab",    "plus",     "minus"};
        const char* name = keys[below(static_cast<std::uint32_t>(std::size(keys)))];
        std::string more;
        // Alt with a digit or S opens the menus; Ctrl + S folds the satellite away.
        if (chance(25)) more = mods();
        return key_step(name, more);
    }
    static std::string key_step(const char* name, const std::string& more) {
        return fmt::format(R"({{"do":"key","name":"{}"{}}})", name, more) + "\n";
    }
    /// A button of a panel or of an open window: the stage buttons, the views and the menus.
    std::string panel_button(const app::GameApp& game, render::Size canvas) {
        std::vector<render::Point> found;
        std::vector<std::uint32_t> ids;
        // The topmost window that holds the screen takes the clicks while it is open.
        app::HitListRefs lists;
        render::Point origin{};
        if (const app::GameWindow* top = game.window_manager->top_modal()) {
            for (const auto& hits : top->hit_lists())
                lists.push_back(&hits);
            origin = top->origin;
        } else {
            lists = game.hit_list();
        }
        for (int tries = 0; tries < 400; ++tries) {
            const render::Point at{static_cast<std::int32_t>(below(static_cast<std::uint32_t>(canvas.width))),
                                   static_cast<std::int32_t>(below(static_cast<std::uint32_t>(canvas.height)))};
            const ui::Hit hit = ui::find_hit(lists, at, origin);
            if (!hit.found || std::find(ids.begin(), ids.end(), hit.id) != ids.end()) continue;
            ids.push_back(hit.id);
            found.push_back({hit.x + hit.width / 2, hit.y + hit.height / 2});
        }
        if (found.empty()) return click(game, canvas);
        const render::Point at = found[below(static_cast<std::uint32_t>(found.size()))];
        return move_to(at) + click_step(at, "left", "");
    }

    std::mt19937_64 rng_;
};

/// A difference met: the steps of its play up to it (from the start of its game) and what differs.
struct PlayFailure {
    std::vector<PlayStep> steps;
    std::string difference;
};

/// Replays the steps on a fresh game; the difference at the first comparison that fails, if any,
/// with the steps cut there.
inline std::optional<PlayFailure> replay(const AppMaker& make, const PlayConfig& config,
                                         const std::vector<PlayStep>& steps) {
    RandomPlaySession session(make, config);
    if (std::string error = session.start(); !error.empty()) return PlayFailure{{}, error};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!session.on_map_screen()) return std::nullopt;
        if (std::string difference = session.play(steps[i]); !difference.empty())
            return PlayFailure{{steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(i) + 1}, difference};
    }
    return std::nullopt;
}

/// Takes out the steps the difference does not need, in ever smaller chunks, until no step can go
/// or the time is up; the failure as it stands then.
inline PlayFailure shorten(const AppMaker& make, const PlayConfig& config, PlayFailure failure,
                           std::chrono::steady_clock::duration budget) {
    const auto until = std::chrono::steady_clock::now() + budget;
    std::size_t chunk = std::max<std::size_t>(1, failure.steps.size() / 2);
    for (;;) {
        bool shortened = false;
        // The last step is the comparison that failed and stays.
        for (std::size_t from = 0; from + 1 < failure.steps.size();) {
            if (std::chrono::steady_clock::now() > until) return failure;
            std::vector<PlayStep> fewer = failure.steps;
            const std::size_t n = std::min(chunk, fewer.size() - 1 - from);
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(from),
                        fewer.begin() + static_cast<std::ptrdiff_t>(from + n));
            if (std::optional<PlayFailure> still = replay(make, config, fewer); still && !still->steps.empty()) {
                failure = std::move(*still);
                shortened = true;
            } else {
                from += n;
            }
        }
        if (chunk == 1 && !shortened) return failure;
        if (!shortened) chunk = std::max<std::size_t>(1, chunk / 2);
    }
}

/// Plays `actions` actions of the seed, comparing after runs of 1 to 20 of them; a game that
/// leaves the map screen ends its sequence and the next one starts a new game. The first
/// difference, with the steps of its game up to it.
inline std::optional<PlayFailure> random_play(const AppMaker& make, const PlayConfig& config, std::uint64_t seed,
                                              int actions, int* compared = nullptr) {
    RandomPlayer player(seed);
    int played = 0;
    while (played < actions) {
        RandomPlaySession session(make, config);
        if (std::string error = session.start(); !error.empty()) return PlayFailure{{}, error};
        std::vector<PlayStep> steps;
        int until_compare = player.run_length();
        while (played < actions && session.on_map_screen()) {
            if (until_compare-- == 0) {
                steps.push_back({});
                if (std::string difference = session.play(steps.back()); !difference.empty())
                    return PlayFailure{std::move(steps), difference};
                until_compare = player.run_length();
                continue;
            }
            steps.push_back({player.action(*session.game, session.window->canvas())});
            session.play(steps.back());
            ++played;
        }
        if (compared) *compared += session.compared;
    }
    return std::nullopt;
}

} // namespace vlm::test
