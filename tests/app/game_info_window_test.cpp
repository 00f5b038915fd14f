// The game information window: its menu in both presentations, the overview's scales, scroll bar
// and sampling of the map, the line map over a running game, and the export of a page.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_info_diagram.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"
#include "window_fixtures.hpp"

using namespace vlm;

namespace {

/// The information's windows as the game's window file has them in shape: the menu (5) with its
/// three buttons 28 pixels apart, the three pages (6..8) with three buttons each, the name bar (9)
/// and the export dialog (29) whose second button writes.
formats::R9Fmt info_windows(std::int32_t menu_width = 144, int menu_buttons = 3) {
    formats::R9Fmt fmt = test::title_windows();
    while (fmt.windows.size() < 30)
        fmt.windows.push_back(test::fmt_window(static_cast<std::int32_t>(fmt.windows.size()), 40, 30));
    std::vector<formats::FmtRecord> menu{test::fmt_record('1', {8, 4}, "INFO")};
    for (int i = 0; i < menu_buttons; ++i)
        menu.push_back(test::fmt_record('B', {12, 20 + 28 * i, 120, 20}, "P"));
    fmt.windows[5] = test::fmt_window(5, menu_width, 96, menu);
    const auto three_buttons = [](std::int32_t number, std::int32_t height) {
        return test::fmt_window(number, 576, height,
                                {test::fmt_record('B', {8, 10, 60, 20}, "A"),
                                 test::fmt_record('B', {72, 10, 60, 20}, "B"),
                                 test::fmt_record('B', {480, 10, 88, 20}, "C")});
    };
    fmt.windows[6] = three_buttons(6, 312);
    fmt.windows[7] = three_buttons(7, 312);
    fmt.windows[8] = three_buttons(8, 344);
    fmt.windows[9] = test::fmt_window(9, 576, 36);
    fmt.windows[29] =
        test::fmt_window(29, 153, 80,
                         {test::fmt_record('B', {4, 4, 12, 12}, "N"), test::fmt_record('B', {20, 4, 12, 12}, "W"),
                          test::fmt_record('B', {36, 4, 12, 12}, "X")});
    return fmt;
}

struct InfoServices final : app::SystemServices {
    app::Settings values;
    std::vector<int> tools;
    app::Settings& settings() override { return values; }
    void request_info_tool(int tool) override { tools.push_back(tool); }
};

/// A window context whose map painter fills each drawing with a pattern of the viewport's number,
/// recording the viewports it was given.
class InfoContext : public test::RecordingContext {
public:
    InfoServices info_services;
    bool painter = true;
    std::vector<render::MapViewport> drawn;
    /// The first viewport of each drawing.
    std::vector<render::MapViewport> drawings;
    std::optional<formats::Palette> palette;
    std::filesystem::path folder;
    std::optional<sim::transport::Network> transport;
    /// A viewport of each drawing that the painter leaves as it finds it, as off the map.
    std::optional<std::size_t> left_empty;

    InfoContext() {
        bench.windows = info_windows();
        bench.desktop.set_texts(&bench.windows, nullptr, nullptr);
        bench.desktop.renderer.fmt = &bench.windows;
    }

    app::SystemServices* system_services() override { return &info_services; }
    sim::transport::Network* network() override { return transport ? &*transport : nullptr; }
    bool modern_presentation() override { return modern; }
    const std::uint8_t* current_palette() override { return palette ? palette->bytes.data() : nullptr; }
    std::filesystem::path export_folder() override { return folder; }
    bool draw_map_view(render::Framebuffer8& target, std::span<const render::MapViewport> viewports,
                       const std::function<void(std::size_t)>& each) override {
        if (!painter) return false;
        if (!viewports.empty()) drawings.push_back(viewports.front());
        for (std::size_t i = 0; i < viewports.size(); ++i) {
            drawn.push_back(viewports[i]);
            if (left_empty == i) {
                each(i);
                continue;
            }
            const render::Rect r = viewports[i].screen;
            for (std::int32_t y = r.y; y < r.y + r.height; ++y)
                for (std::int32_t x = r.x; x < r.x + r.width; ++x)
                    target.set({x, y}, pattern(i, x, y));
            each(i);
        }
        return true;
    }

    static std::uint8_t pattern(std::size_t viewport, std::int32_t x, std::int32_t y) {
        return static_cast<std::uint8_t>(40 + (viewport * 5 + static_cast<std::size_t>(x / 4 + y / 4)) % 150);
    }

    app::GameWindow& top() { return *manager.top_modal(); }
    /// An event as the window manager hands it over: a closing answer closes the window.
    app::Step send(std::uint16_t code) {
        const app::Step step = top().on_event(*this, code);
        if (step == app::Step::close) manager.close_top(*this);
        return step;
    }
    /// The hit entries of every list the window registered.
    std::vector<ui::HitEntry> hits() {
        std::vector<ui::HitEntry> all;
        for (const auto& list : top().hit_lists())
            for (const ui::HitEntry& hit : list)
                if (hit.kind != 0) all.push_back(hit);
        return all;
    }
    std::optional<ui::HitEntry> hit(std::uint32_t id) {
        for (const ui::HitEntry& h : hits())
            if (h.id == id) return h;
        return std::nullopt;
    }
};

} // namespace

TEST(GameInfoWindow, TheMenuHasThreeButtonsOrSevenInTheModernPresentation) {
    // clang-format off
    struct Case { const char* what; bool modern; std::int32_t width; int buttons; int expected; bool warned; };
    const Case cases[] = {
        {"classic",                 false, 144, 3, 3, false},
        {"modern",                  true,  144, 3, 7, false},
        {"modern, 150 wide",        true,  150, 3, 3, true},
        {"modern, two buttons",     true,  144, 2, 2, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::LogCapture log;
        InfoContext ctx;
        ctx.modern = c.modern;
        ctx.bench.windows.windows[5] = info_windows(c.width, c.buttons).windows[5];
        ASSERT_TRUE(ctx.open("info"));
        int buttons = 0;
        for (std::uint32_t id = 1000; id < 1010; ++id)
            buttons += ctx.hit(id).has_value();
        EXPECT_EQ(buttons, c.expected);
        EXPECT_EQ(log.lines_with("window 5 of R9.FMT has another shape").size(), c.warned ? 1U : 0U);
        if (c.expected == 7) {
            // Every button as wide as NACHRICHTEN-LOG needs (128 of 120), the menu 8 wider and
            // four rows taller, centred on its anchor and kept on the canvas.
            for (std::uint32_t id = 1000; id < 1007; ++id)
                EXPECT_EQ(ctx.hit(id)->x1 - ctx.hit(id)->x0 + 1, 128) << id;
            EXPECT_EQ(ctx.hit(1006)->y0 - ctx.hit(1002)->y0, 4 * 28);
            const render::Point anchor = ctx.info_services.menu_anchor(164, {152, 96 + 4 * 28});
            EXPECT_EQ(ctx.top().origin,
                      (render::Point{std::clamp(anchor.x - 4, 0, 640 - 152), std::clamp(anchor.y, 0, 480 - 208)}));
        }
    }
}

TEST(GameInfoWindow, AnAddedButtonAsksForItsToolAndCloses) {
    for (const bool modern : {false, true}) {
        SCOPED_TRACE(modern);
        InfoContext ctx;
        ctx.modern = modern;
        ASSERT_TRUE(ctx.open("info"));
        EXPECT_EQ(ctx.send(1004), modern ? app::Step::close : app::Step::keep);
        EXPECT_EQ(ctx.info_services.tools.size(), modern ? 1U : 0U);
        if (modern) {
            EXPECT_EQ(ctx.info_services.tools.front(), 1);
        }
        EXPECT_EQ(ctx.manager.is_open("info"), !modern);
    }
}

TEST(GameInfoWindow, EscapeLeadsFromAPageToTheMenuAndFromTheMenuOut) {
    InfoContext ctx;
    ASSERT_TRUE(ctx.open("info"));
    ctx.send(1001);
    EXPECT_TRUE(ctx.top().takes_escape());
    ctx.key(ui::KeyKind::escape);
    ASSERT_TRUE(ctx.manager.is_open("info"));
    EXPECT_FALSE(ctx.top().takes_escape());
    EXPECT_TRUE(ctx.hit(1002).has_value());
    ctx.key(ui::KeyKind::escape);
    EXPECT_FALSE(ctx.manager.is_open("info"));
}

TEST(GameInfoWindow, TheOverviewScrollsInStepsAndOnlyAtTheCloseScale) {
    // The first strip of the close scale starts at column 1 + the slider's step, so the first
    // viewport of the last drawing tells where the slider stands.
    // clang-format off
    struct Case { const char* what; std::vector<std::uint16_t> codes; std::int32_t pointer_x; int drawings; std::int32_t column; };
    const Case cases[] = {
        {"216 sixty times stops at step 59",   std::vector<std::uint16_t>(60, 216), 0,   60, 60},
        {"214 at the left end stays",          {214},                               0,   1,  1},
        {"a click 20 px into the page",        {2033},                              52,  1,  1},
        {"a click mid-bar",                    {2033},                              332, 2,  35},
        {"right, then left again",             {216, 216, 214},                     0,   4,  2},
        {"a click at the whole-map scale",     {1000, 2033},                        332, 2,  1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InfoContext ctx;
        ASSERT_TRUE(ctx.open("info_overview"));
        ctx.bench.desktop.cursor.position = {c.pointer_x, 300};
        for (const std::uint16_t code : c.codes)
            ctx.send(code);
        ASSERT_EQ(ctx.drawings.size(), static_cast<std::size_t>(c.drawings));
        EXPECT_EQ(ctx.drawings.back().cell_x, c.column);
    }
}

TEST(GameInfoWindow, TheOverviewCopiesEveryFourthPixelInsideItsClip) {
    InfoContext ctx;
    ASSERT_TRUE(ctx.open("info_overview"));
    const render::Framebuffer8& fb = ctx.bench.fb;
    const std::int32_t x = 32, y = 96;
    // Four strips of 160 page pixels at the close scale, the last one 6 cells wide.
    ASSERT_EQ(ctx.drawn.size(), 24U);
    EXPECT_EQ(ctx.drawn[18].screen.width, 6 * 32);
    EXPECT_EQ(ctx.drawn[0].screen, (render::Rect{0, 480, 640, 176}));
    // Page pixel (x + 160 g + 16 + i, y + 44 t + 48 + c) is drawing pixel (4 i, 480 + 4 c).
    struct Sample {
        std::size_t g, t;
        std::int32_t i, c;
    };
    for (const Sample s : {Sample{0, 0, 0, 2}, Sample{1, 2, 37, 11}, Sample{3, 4, 47, 43}, Sample{2, 5, 159, 0}}) {
        const std::int32_t px = x + 160 * static_cast<std::int32_t>(s.g) + 16 + s.i;
        const std::int32_t py = y + 44 * static_cast<std::int32_t>(s.t) + 48 + s.c;
        if (py > y + 285) continue;
        EXPECT_EQ(fb.at({px, py}), InfoContext::pattern(6 * s.g + s.t, 4 * s.i, 480 + 4 * s.c))
            << s.g << "," << s.t << "," << s.i << "," << s.c;
    }
    // The last strip reaches past the clip (x + 543): the map field's grid and backdrop stay there.
    for (std::int32_t px = x + 544; px <= x + 550; ++px)
        EXPECT_EQ(fb.at({px, y + 101}), (px - x - 8) % 4 == 0 ? 11 : 15) << px;
    // Rows 48 and 49 lie above the clip (y + 50).
    EXPECT_EQ(fb.at({x + 17, y + 49}), 15);
}

TEST(GameInfoWindow, ABlockThePainterLeavesEmptyShowsNothingOfTheBlockBefore) {
    // The blocks share one picture: where the painter draws nothing the page gets 0 at either
    // scale, neither the block drawn before nor the page's last drawing.
    // clang-format off
    struct Case { const char* what; std::vector<std::uint16_t> codes; std::size_t empty; std::int32_t left, top, width, rows; };
    const Case cases[] = {
        {"close scale, second block",            {},     1,  16,  92,  160, 44},
        {"close scale, empty once redrawn",      {216},  7,  176, 92,  160, 44},
        {"whole map, a block of strip 3",        {1000}, 20, 224, 152, 64,  22},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InfoContext ctx;
        if (c.codes.empty()) ctx.left_empty = c.empty;
        ASSERT_TRUE(ctx.open("info_overview"));
        ctx.left_empty = c.empty;
        for (const std::uint16_t code : c.codes)
            ctx.send(code);
        const render::Framebuffer8& fb = ctx.bench.fb;
        int stale = 0;
        for (std::int32_t r = 0; r < c.rows; ++r)
            for (std::int32_t i = 0; i < c.width; ++i)
                stale += fb.at({32 + c.left + i, 96 + c.top + r}) != 0;
        EXPECT_EQ(stale, 0);
        // The block above it is drawn as usual.
        EXPECT_NE(fb.at({32 + c.left + 1, 96 + c.top - 2}), 0);
    }
}

TEST(GameInfoWindow, APageIsExportedAs560By352WithTheScreenPaletteOrAGreyRamp) {
    for (const bool with_palette : {true, false}) {
        SCOPED_TRACE(with_palette);
        const test::LogCapture log;
        test::TempDir dir;
        InfoContext ctx;
        ctx.folder = dir.path() / "export";
        if (with_palette) {
            formats::Palette p;
            p.set_entry(15, 255, 0, 0);
            ctx.palette = p;
        }
        ASSERT_TRUE(ctx.open("info_lines"));
        ctx.send(1002);
        ASSERT_TRUE(ctx.manager.is_open("bmp_export"));
        // The export dialog stands 408 right of and 80 above the page.
        EXPECT_EQ(ctx.top().origin, (render::Point{32 + 408, 96 - 80}));
        ctx.send(1001);
        const std::filesystem::path file = ctx.folder / "R9.BMP";
        ASSERT_TRUE(std::filesystem::exists(file));
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_EQ(bytes.size(), 198198U);
        EXPECT_EQ(bytes[18] | bytes[19] << 8, 560);
        EXPECT_EQ(bytes[22] | bytes[23] << 8, 352);
        // Entry 15 (blue, green, red): red from the screen palette, grey from the ramp.
        const std::vector<std::uint8_t> entry(bytes.begin() + 54 + 4 * 15, bytes.begin() + 54 + 4 * 15 + 3);
        const std::vector<std::uint8_t> red{2, 2, 254}, grey{14, 14, 14};
        EXPECT_EQ(entry, with_palette ? red : grey);
        EXPECT_EQ(log.lines_with("no screen palette, the file gets a grey ramp").size(), with_palette ? 0U : 1U);
        // The bottom row of the file is the page's row 351, its first pixel (32, 447).
        EXPECT_EQ(bytes[1078], ctx.bench.fb.at({32, 96 + 351}));
    }
}

namespace {

class GameInfoOverGame : public test::GameAppOverGeneratedData {};

} // namespace

TEST_F(GameInfoOverGame, TheLineMapLeavesRowsZeroToFiveAnd127Undrawn) {
    auto game = make_started_app(true);
    ASSERT_TRUE(game->session);
    ASSERT_TRUE(game->open_registered(*app::find_window_entry("info_lines")));
    const render::Framebuffer8& fb = game->screen_desktop->canvas.framebuffer();
    const std::int32_t x = 32, y = 96;
    const auto field = [&](std::int32_t px, std::int32_t py) {
        return (px - x - 8) % 4 == 0 || (py - y - 40) % 4 == 0 ? 11 : 15;
    };
    const auto changed_rows = [&](std::int32_t from, std::int32_t to) {
        int changed = 0;
        for (std::int32_t py = y + from; py <= y + to; ++py)
            for (std::int32_t px = x + 24; px <= x + 535; ++px)
                changed += fb.at({px, py}) != field(px, py);
        return changed;
    };
    // Row r of the map is drawn in page rows 36 + 2r and 37 + 2r.
    EXPECT_EQ(changed_rows(40, 47), 0);
    EXPECT_EQ(changed_rows(290, 295), 0);
    EXPECT_GT(changed_rows(48, 289), 0);
}

TEST_F(GameInfoOverGame, TheOverviewShowsEveryBlockAsThePainterDrawsItOnItsOwn) {
    // Each block drawn alone into a picture of zeros by the game's map painter, every fourth pixel
    // of every fourth row: what the page must show inside its clip, whatever the blocks drawn
    // before it left in the shared picture.
    // clang-format off
    struct Case {
        const char* what; std::vector<std::uint16_t> codes;
        std::int32_t rows, strip, zoom, source_x, view_height, width, block, left, top; render::Rect clip; std::int32_t first_row, start;
    };
    const Case cases[] = {
        {"close scale at the left edge",  {},                                  66,  20, 1, 0,  176, 160, 44, 16, 48,  {16, 50, 528, 236},  60,  0},
        {"close scale at step 30",        std::vector<std::uint16_t>(30, 216), 66,  20, 1, 0,  176, 160, 44, 16, 48,  {16, 50, 528, 236},  60,  30},
        {"the whole map",                 {1000},                              126, 16, 2, 32, 88,  64,  22, 32, 108, {32, 108, 496, 116}, 120, 0},
    };
    // clang-format on
    auto game = make_started_app(true);
    ASSERT_TRUE(game->session);
    app::MapPainter& painter = *data_->painter;
    const world::MapData map = game->session->current_map();
    const bool modern = game->window_context()->modern_presentation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(game->open_registered(*app::find_window_entry("info_overview")));
        for (const std::uint16_t code : c.codes)
            game->window_manager->top_modal()->on_event(*game->window_context(), code);
        const render::Framebuffer8& page = game->screen_desktop->canvas.framebuffer();
        const std::int32_t x = 32, y = 96;
        int compared = 0, wrong = 0;
        for (std::int32_t g = 0; c.strip * g < c.rows; ++g)
            for (std::int32_t t = 0; t < 6; ++t) {
                render::MapViewport v;
                v.cell_x = (c.strip * g | 1) + c.start;
                v.cell_y = 22 * t - c.first_row + 1;
                v.origin = {32, 16};
                v.screen = {c.source_x, 480, std::min(c.rows - c.strip * g, c.strip) * 32 / c.zoom, c.view_height};
                v.zoom = c.zoom;
                v.exact_clip = modern;
                render::Framebuffer8 alone({640, 656});
                painter.draw(alone, map, v);
                for (std::int32_t row = 0; row < c.block; ++row)
                    for (std::int32_t i = 0; i < c.width; ++i) {
                        const render::Point at{x + c.width * g + c.left + i, y + c.block * t + c.top + row};
                        if (at.x < x + c.clip.x || at.x >= x + c.clip.x + c.clip.width || at.y < y + c.clip.y ||
                            at.y >= y + c.clip.y + c.clip.height)
                            continue;
                        ++compared;
                        wrong += page.at(at) != alone.at({c.source_x + 4 * i, 480 + 4 * row});
                    }
            }
        EXPECT_EQ(compared, c.clip.width * c.clip.height);
        EXPECT_EQ(wrong, 0);
        game->window_manager->close_named(*game->window_context(), "info_overview");
    }
}

TEST(GameInfoDiagram, TheModelNameLosesBlanksAndEndsAtAPOrItsEighthPlace) {
    // clang-format off
    struct Case { std::string_view name; std::string shown; };
    const Case cases[] = {
        {"ICE 3",                         "ICE3   "},
        {"DAMPFLOK12AB",                  "DAMPFLOK"},
        {"Tram pX",                       "Tram   "},
        {std::string_view("AB\0CD", 5),   "AB     "},
        {"  A B C D E",                   "ABC    "},
        {"",                              "       "},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(app::diagram_model_name(c.name), c.shown) << c.name;
}

TEST(GameInfoDiagram, TheRoadButtonsFollowTheFurtherRoadVehicles) {
    for (const bool further : {false, true}) {
        SCOPED_TRACE(further);
        InfoContext ctx;
        ctx.transport.emplace();
        if (further) ctx.transport->vehicles[55].model = 44;
        ASSERT_TRUE(ctx.open("info_diagram"));
        for (std::uint32_t id = 306; id < 336; ++id)
            EXPECT_TRUE(ctx.hit(id)) << id;
        for (std::uint32_t id = 336; id < 356; ++id)
            EXPECT_FALSE(ctx.hit(id)) << id;
        for (std::uint32_t id = 356; id < 386; ++id)
            EXPECT_EQ(ctx.hit(id).has_value(), further || id < 376) << id;
        const render::Framebuffer8& fb = ctx.bench.fb;
        const std::int32_t x = 32, y = 96;
        // Road button m stands at (448 + 20 (m mod 5), 194 + 16 (m div 5)); button 20 is slot 52.
        const auto button = [&](int m) { return render::Point{x + 448 + 20 * (m % 5), y + 194 + 16 * (m / 5)}; };
        EXPECT_EQ(fb.at({button(20).x + 8, button(20).y + 6}), further ? 11 : 13);
        EXPECT_EQ(ctx.send(376), app::Step::keep);
        // The chosen vehicle's button takes the pressed look: its grey becomes 203.
        EXPECT_EQ(fb.at({button(20).x + 17, button(20).y + 1}), further ? 203 : 11);
        EXPECT_EQ(fb.at({x + 448 + 17, y + 71}), further ? 11 : 203);
    }
}

TEST(GameInfoDiagram, TheButtonNumbersSitWhereTheNarrowOneLeavesThem) {
    InfoContext ctx;
    ctx.transport.emplace();
    ASSERT_TRUE(ctx.open("info_diagram"));
    const render::Framebuffer8& fb = ctx.bench.fb;
    // clang-format off
    struct Case { int number; std::int32_t tens; std::int32_t units; };
    const Case cases[] = {{7, -1, 6}, {10, 1, 9}, {11, 1, 10}, {19, 1, 9}, {25, 1, 10}, {30, 1, 10}};
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const int m = c.number - 1;
        const std::int32_t left = 32 + 448 + 20 * (m % 5), top = 96 + 70 + 16 * (m / 5) + 3;
        // Slots not in use show their numbers in 15.
        EXPECT_EQ(test::cell_code(fb, left + c.units, top, 15), '0' + c.number % 10);
        if (c.tens >= 0) {
            EXPECT_EQ(test::cell_code(fb, left + c.tens, top, 15), '0' + c.number / 10);
        }
    }
}

TEST(GameInfoDiagram, AnEmptyDiagramShowsFourteenPlaceholdersAndAFullThumb) {
    InfoContext ctx;
    ASSERT_TRUE(ctx.open("info_diagram"));
    const render::Framebuffer8& fb = ctx.bench.fb;
    const std::int32_t x = 32, y = 96;
    // No vehicle model: every row in 11, none highlighted.
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(test::cell_code(fb, x + 204, y + 72 + 19 * i, 11), '-') << i;
        EXPECT_EQ(fb.at({x + 40, y + 70 + 19 * i}), 15) << i;
    }
    // 14 rows or fewer: the thumb runs 3444 / 14 = 246 pixels up from the column's bottom.
    EXPECT_EQ(fb.at({x + 18, y + 315 - 246 + 1}), 191);
    EXPECT_EQ(fb.at({x + 12, y + 315 - 246}), 144);
    // The wheel scrolls nothing here and keeps the page.
    EXPECT_EQ(ctx.top().on_wheel(ctx, 3, {}), app::Step::keep);
}

TEST_F(GameInfoOverGame, ADiagramOfAFreeSlotKeepsTheRowsShownBefore) {
    auto game = make_started_app(true);
    ASSERT_TRUE(game->session);
    app::WindowContext& ctx = *game->window_context();
    app::DiagramPage page;
    page.open(ctx);
    ASSERT_EQ(page.vehicle, 0);
    const std::size_t rows = page.cached(ctx).rows.size();
    ASSERT_GT(rows, 0U);
    ASSERT_EQ(ctx.network()->vehicles[29].model, 0);
    // Choosing the free slot 29 stores it in the game and builds its schedule: error 6, the rows stay.
    EXPECT_TRUE(page.on_event(ctx, 306 + 29));
    EXPECT_EQ(game->session->diagram_vehicle(), 29);
    EXPECT_EQ(page.cached(ctx).error, 6);
    EXPECT_EQ(page.cached(ctx).rows.size(), rows);
    // Fewer than 15 rows do not scroll.
    EXPECT_FALSE(page.on_event(ctx, app::diagram_code::down));
    EXPECT_EQ(page.scroll, 0);
    // The next diagram page opens on the vehicle the game keeps.
    app::DiagramPage next;
    next.open(ctx);
    EXPECT_EQ(next.vehicle, 29);
}
