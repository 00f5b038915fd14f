// The frames the game program presents in its window and its window shots of them: the version
// mark on the title screen but not over its videos, the original pointer given to the window only
// outside Classic runs, and the flattened HD picture in the window shot as the window shows it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/png.hpp>
#include <vlm/render/edge_fill.hpp>
#include <vlm/render/hd_presentation.hpp>

#include "log_capture.hpp"
#include "mods_fixture.hpp"
#include "pointer_play.hpp"
#include "program_frames.hpp"

using namespace vlm;
using namespace vlm::test;

namespace {

using WindowFrames = ProgramFrames;

/// Where the version mark lies: the bottom right of the window.
render::Rect mark_area(render::Size window) {
    return {window.width - 320, window.height - 60, 320, 60};
}

render::Rect whole(render::Size window) {
    return {0, 0, window.width, window.height};
}

/// The last frame's picture presented once more, without a GUI frame: the canvas, or the part of
/// it shown alone, as the game's frame cuts it out (for frames without HD layers).
void present_without_gui(app::program::Game& game, platform::Window& window, ProgramFrames::Shown& shown) {
    render::Rgba32Image picture = shown.canvas;
    render::Presentation how = shown.presentation;
    if (const std::optional<render::FocusView> view = game.app().hd_view()) {
        const render::HdPresentation hd = render::layout_hd_presentation(window.pixel_size(), *view);
        render::resample_to_scale(shown.canvas, 1, view->area, hd.scale, picture);
        how = hd.hd;
    }
    window.capture_next_frame([&](const render::Rgba32Image& frame) { shown.without_gui = frame; });
    window.present(picture, how);
}

} // namespace

// The mark is drawn on the title screen while no video plays: over a video the presented frame is
// the video's picture as the window shows it without a GUI; on the title screen after the video it
// differs from that in the mark's corner alone.
TEST_F(WindowFrames, TheVersionMarkStaysOffTheTitlesVideos) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(window_name(size));
        const Shown playing = run_program(size, {}, true, present_without_gui);
        ASSERT_TRUE(playing.video) << "three frames into the video";
        EXPECT_EQ(differing(playing.presented, playing.without_gui, mark_area(size)), 0u) << "no mark over the video";
        EXPECT_EQ(differing(playing.presented, playing.without_gui, whole(size)), 0u);

        // A second and a half at 60 frames a second outlasts the video's half second.
        const Shown after = run_program(
            size,
            [](app::program::Options& options, app::Settings&) {
                options.fps = 60;
                options.frames = 90;
            },
            true, present_without_gui);
        ASSERT_FALSE(after.video);
        const std::size_t marked = differing(after.presented, after.without_gui, mark_area(size));
        EXPECT_GT(marked, 50u) << "the mark on the title screen";
        EXPECT_EQ(differing(after.presented, after.without_gui, whole(size)), marked) << "nothing else in the GUI";
        EXPECT_EQ(differing(after.window, after.without_gui, whole(size)), 0u) << "the window shot holds no GUI";
    }
}

// On the title screen the pointer at canvas (0, 5) does not fit the canvas whole: a normal run hands
// it to the window, which draws it over the presented canvas; a Classic run keeps it in the canvas,
// so the window draws exactly the canvas there.
TEST_F(WindowFrames, OnlyANormalRunGivesTheWindowThePointer) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        render::Rgba32Image normal_canvas;
        for (const bool classic : {false, true}) {
            SCOPED_TRACE(window_name(size) + (classic ? ", Classic" : ", normal"));
            const std::filesystem::path script = user_ / "pointer.jsonl";
            write_file(script, "{\"do\": \"frames\", \"n\": 2}\n"
                               "{\"do\": \"move\", \"x\": 0, \"y\": 5}\n"
                               "{\"do\": \"frames\", \"n\": 2}\n");
            const Shown shown = run_program(size, [&](app::program::Options& options, app::Settings& settings) {
                options.frames = 0;
                options.game_script = script;
                options.classic = classic;
                if (classic) app::apply_classic(settings);
            });
            ASSERT_EQ(shown.presentation.canvas, (render::Size{640, 480}));
            const std::int32_t scale = shown.presentation.scale;
            const render::Rect& dest = shown.presentation.dest;
            // The pointer's 16 x 16 square from one canvas pixel up and left of the pointer.
            const render::Rect square{dest.x - scale, dest.y + 4 * scale, 16 * scale, 16 * scale};
            const std::size_t pointer = differing(shown.presented, shown.window, square);
            if (classic) {
                EXPECT_EQ(pointer, 0u) << "the window draws no pointer of its own";
                EXPECT_GT(differing(shown.canvas, normal_canvas, {0, 4, 15, 16}), 20u)
                    << "the canvas holds the pointer that the normal run handed to the window";
            } else {
                EXPECT_GT(pointer, 20u) << "the window draws the pointer over the canvas";
                normal_canvas = shown.canvas;
            }
            EXPECT_EQ(differing(shown.presented, shown.window, whole(size)),
                      pointer + differing(shown.presented, shown.window, mark_area(size)))
                << "the pointer and the mark are all that the window shot leaves out";
        }
    }
}

namespace {

/// A checkerboard of single HD pixels in two colours, one the other's channels turned by one place.
constexpr std::array<std::uint8_t, 3> hd_even{1, 254, 129};
constexpr std::array<std::uint8_t, 3> hd_odd{254, 129, 1};

class HdWindowShot : public ProgramFrames {
protected:
    /// A mod with an HD version at 2x of the panel's quick column picture.
    void write_hd_panel_mod() {
        const formats::IndexedImage* original = data_->art->picture("MENUC1A.256");
        ASSERT_NE(original, nullptr);
        const std::uint32_t width = original->width * 2, height = original->height * 2;
        std::vector<std::uint8_t> pixels;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::array<std::uint8_t, 3>& c = (x + y) % 2 == 0 ? hd_even : hd_odd;
                pixels.insert(pixels.end(), {c[0], c[1], c[2], 255});
            }
        const std::filesystem::path folder = write_mod(user_.path() / "mods", "hdpanel", "1.0.0", "");
        std::filesystem::create_directories(folder / "hd" / "2x" / "pictures");
        formats::write_rgba_png(folder / "hd" / "2x" / "pictures" / "MENUC1A.256.png", width, height, pixels);
    }
};

/// The 2 x 2 squares of window pixels, from the corner of where the canvas lies, whose four pixels
/// are not all alike (a canvas pixel enlarged twice fills one alike), and the colours in them.
std::size_t mixed_squares(const render::Rgba32Image& shot, const render::Rect& dest,
                          std::set<std::array<std::uint8_t, 3>>& colours) {
    std::size_t mixed = 0;
    for (std::int32_t y = dest.y; y + 1 < dest.y + dest.height; y += 2)
        for (std::int32_t x = dest.x; x + 1 < dest.x + dest.width; x += 2) {
            const std::array<std::uint8_t, 3> corner = rgb_at(shot, x, y);
            if (rgb_at(shot, x + 1, y) == corner && rgb_at(shot, x, y + 1) == corner &&
                rgb_at(shot, x + 1, y + 1) == corner)
                continue;
            ++mixed;
            for (const render::Point p :
                 {render::Point{x, y}, render::Point{x + 1, y}, render::Point{x, y + 1}, render::Point{x + 1, y + 1}})
                colours.insert(rgb_at(shot, p.x, p.y));
        }
    return mixed;
}

} // namespace

// Where the frame flattens HD layers, the window is given the flattened picture: the window shot
// holds that picture as the window shows it, the HD picture's own pixels each in its window pixel,
// and equals the presented frame (the map screen has neither the window's pointer nor a GUI).
// Without the mod it is the canvas in its place in the window, as it always was.
TEST_F(HdWindowShot, TheWindowShotHoldsTheFlattenedHdPicture) {
    struct Case {
        render::Size window;
        int zoom; ///< 0: the settings' own
    };
    for (const Case c : {Case{{1280, 960}, 2}, Case{{1920, 1200}, 0}}) {
        for (const bool mod : {true, false}) {
            SCOPED_TRACE(window_name(c.window) + (mod ? ", HD mod" : ", no mod"));
            std::filesystem::remove_all(user_.path() / "mods");
            if (mod) {
                ASSERT_NO_FATAL_FAILURE(write_hd_panel_mod());
            }
            const LogCapture log("app=info,mods=debug");
            testing::internal::CaptureStdout();
            const Shown shown = run_program(c.window, [&](app::program::Options& options, app::Settings& settings) {
                options.new_game = "1";
                options.frames = 4;
                options.bench_frames = 4;
                if (c.zoom > 0) settings.zoom = c.zoom;
            });
            const std::string report = testing::internal::GetCapturedStdout();
            ASSERT_EQ(shown.presentation.scale, 2);
            EXPECT_EQ(log.lines_with("HD art on (presentation scale 2,").size(), mod ? 1u : 0u);
            EXPECT_EQ(log.lines_with("hd/2x/pictures/MENUC1A.256.png replaces MENUC1A.256 at 2x").size(),
                      mod ? 1u : 0u);
            EXPECT_NE(report.find(mod ? "HD layers: map off, pictures on, 3840 canvas pixels from layers"
                                      : "HD layers: map off, pictures off, 0 canvas pixels from layers"),
                      std::string::npos)
                << report;

            EXPECT_EQ(differing(shown.presented, shown.window, whole(c.window)), 0u)
                << "the window shot is the presented frame";
            std::set<std::array<std::uint8_t, 3>> colours;
            const std::size_t mixed = mixed_squares(shown.window, shown.presentation.dest, colours);
            if (mod) {
                // The quick column's 32 x 120 canvas pixels, under the map screen's brightness.
                EXPECT_EQ(mixed, 3840u) << "the HD picture's pixels, each in its own window pixel";
                ASSERT_EQ(colours.size(), 2u);
                const std::array<std::uint8_t, 3> even = *colours.begin(), odd = *colours.rbegin();
                EXPECT_EQ(odd, (std::array<std::uint8_t, 3>{even[1], even[2], even[0]}));
            } else {
                EXPECT_EQ(mixed, 0u);
                render::Rgba32Image scaled;
                render::compose_window(nullptr, shown.canvas, c.window, shown.presentation, scaled);
                EXPECT_EQ(differing(shown.window, scaled, whole(c.window)), 0u) << "the canvas scaled, as always";
            }
        }
    }
}
