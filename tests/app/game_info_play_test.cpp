// The game information window's pages as a player meets them over a new game: the overview's
// slider under Right Shift and the arrow keys, the name bar under the pages in both languages and
// the state of the diagram's vehicle, on the original screen and a larger one.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/sim/transport/network.hpp>

#include "pointer_play.hpp"

namespace vlm {
namespace {

using test::key_tap;
using test::window_name;

const render::Size sizes[] = {{640, 480}, {1280, 960}};

constexpr std::uint8_t knob_edge = 144;

class GameInfoPlay : public test::PointerPlayFixture {
protected:
    /// The name bar under the pages with its two boxes, the city's and the company's, where the
    /// built-in English labels find records to fill.
    static void SetUpTestSuite() {
        set_up_folder([](const std::filesystem::path& files) {
            const std::filesystem::path path = files / "R9.FMT";
            std::ifstream in(path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            in.close();
            const std::size_t at = text.find("@009,");
            ASSERT_NE(at, std::string::npos);
            const std::size_t end = text.find('@', at + 1);
            text.replace(at, end == std::string::npos ? std::string::npos : end - at,
                         "@009,576,036,\r\nD,008,008,280,020,,\r\n0,000,000,,\r\nD,296,008,272,020,,\r\n");
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        });
    }
    void open(const std::string& name) {
        play(fmt::format(R"({{"do":"open_window","name":"{}"}})", name) + "\n");
        ASSERT_TRUE(game->window_manager->is_open(name));
    }
    render::Point page() const { return game->window_manager->top_modal()->origin; }
    /// Every pixel of a rectangle of the canvas, relative to the page, row by row.
    std::vector<std::uint8_t> pixels(render::Rect r) const {
        const render::Framebuffer8& fb = game->screen_desktop->canvas.framebuffer();
        std::vector<std::uint8_t> out;
        for (std::int32_t y = r.y; y < r.y + r.height; ++y)
            for (std::int32_t x = r.x; x < r.x + r.width; ++x)
                out.push_back(fb.at({page().x + x, page().y + y}));
        return out;
    }
    /// The first and the last column of the slider's knob frame on the bar's middle row.
    std::pair<std::int32_t, std::int32_t> knob() const {
        const std::vector<std::uint8_t> row = pixels({0, 301, 576, 1});
        std::int32_t first = -1, last = -1;
        for (std::int32_t x = 0; x < 576; ++x)
            if (row[static_cast<std::size_t>(x)] == knob_edge) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    void click_button(std::uint32_t id) {
        const auto at = test::spot_where(canvas(), [&](render::Point p) {
            const ui::Hit hit = test::modal_hit_at(*game, p);
            return hit.found && hit.id == id;
        });
        ASSERT_TRUE(at.has_value()) << id;
        play(test::click_at(*at));
    }
};

/// How many pixels two pictures of the same rectangle differ in.
std::ptrdiff_t differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::ptrdiff_t n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i];
    return n + static_cast<std::ptrdiff_t>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
}

std::string taps(const std::string& key, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += key_tap(key);
    return out;
}

TEST_F(GameInfoPlay, RightShiftAndTheArrowsStepTheOverviewsSlider) {
    const std::string held = key_tap("rshift", R"(,"action":"down")");
    const std::string let_go = key_tap("rshift", R"(,"action":"up")");
    // clang-format off
    struct Case { const char* what; std::uint32_t scale_button; std::string keys; std::int32_t left, right; };
    const std::vector<Case> cases = {
        {"sixty steps right stop at the last",   1001, taps("right", 60),                        264, 547},
        {"and sixty-one left come back",         1001, taps("right", 60) + taps("left", 61),     9,   292},
        {"one step right",                       1001, taps("right", 1),                         14,  297},
        {"arrows without Right Shift",           1001, "",                                       9,   292},
        {"at the whole map the knob stays full", 1000, taps("right", 5),                         9,   550},
    };
    // clang-format on
    for (const render::Size size : sizes) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_NO_FATAL_FAILURE(open("info_overview"));
            ASSERT_NO_FATAL_FAILURE(click_button(c.scale_button));
            if (c.keys.empty())
                play(taps("right", 3));
            else
                play(held + c.keys + let_go);
            EXPECT_EQ(knob(), std::make_pair(c.left, c.right));
            EXPECT_TRUE(game->window_manager->is_open("info_overview"));
            play(key_tap("escape") + key_tap("escape"));
            ASSERT_FALSE(game->modal_open());
        }
    }
}

TEST_F(GameInfoPlay, InEnglishTheNameBarShowsTheNamesAsInGerman) {
    // The name bar's two boxes, relative to the page.
    const render::Rect fields[] = {{8, 324, 280, 20}, {296, 324, 272, 20}};
    for (const render::Size size : sizes) {
        SCOPED_TRACE(window_name(size));
        std::vector<std::vector<std::uint8_t>> shown[2];
        for (const app::Language language : {app::Language::de, app::Language::en}) {
            app::Settings settings = first_start();
            settings.language = language;
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            ASSERT_NO_FATAL_FAILURE(open("info_lines"));
            for (const render::Rect field : fields)
                shown[language == app::Language::en].push_back(pixels(field));
        }
        // The German city box holds the city's name in other colours than the box's.
        const std::vector<std::uint8_t>& city = shown[0][0];
        EXPECT_NE(std::count(city.begin(), city.end(), city.front()), static_cast<std::ptrdiff_t>(city.size()));
        EXPECT_EQ(differing(shown[1][0], shown[0][0]), 0) << "the city box";
        EXPECT_EQ(differing(shown[1][1], shown[0][1]), 0) << "the company box";
    }
}

TEST_F(GameInfoPlay, TheDiagramsStateFollowsTheVehiclesFirstTradeByte) {
    // The six state cells above the table.
    const render::Rect cells{392, 16, 48, 14};
    // clang-format off
    struct Case { std::uint8_t state, trade; int text; };
    const Case cases[] = {{2, 0, 0}, {2, 1, 1}, {1, 2, 2}, {0, 1, 1}};
    // clang-format on
    for (const render::Size size : sizes) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        game->set_speed(0);
        sim::transport::Vehicle& vehicle = game->window_context()->network()->vehicles[0];
        ASSERT_NE(vehicle.model, 0);
        const auto shown = [&](std::uint8_t state, std::uint8_t trade) {
            vehicle.state = state;
            vehicle.trade[0] = trade;
            open("info_diagram");
            const std::vector<std::uint8_t> out = pixels(cells);
            play(key_tap("escape") + key_tap("escape"));
            EXPECT_FALSE(game->modal_open());
            return out;
        };
        // Where both bytes agree, the three texts 114, 115 and 116 as the page shows them.
        const std::vector<std::uint8_t> texts[] = {shown(0, 0), shown(1, 1), shown(2, 2)};
        ASSERT_GT(differing(texts[0], texts[1]), 0);
        ASSERT_GT(differing(texts[1], texts[2]), 0);
        ASSERT_GT(differing(texts[0], texts[2]), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(fmt::format("state {} trade {}", c.state, c.trade));
            EXPECT_EQ(differing(shown(c.state, c.trade), texts[c.text]), 0) << "text " << 114 + c.text;
        }
    }
}

} // namespace
} // namespace vlm
