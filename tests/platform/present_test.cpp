#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui.h>

#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/render/edge_fill.hpp>
#include <vlm/render/hd_presentation.hpp>

#include "log_capture.hpp"
#include "presentation_reference.hpp"
#include "sdl_environment.hpp"

namespace {

using namespace vlm::platform;
using namespace vlm::render;
using vlm::formats::IndexedImage;
using vlm::formats::Palette;

using vlm::test::bytes_of;

class PresentTest : public ::testing::Test {
protected:
    /// The next presented frame's bytes.
    std::string present_and_capture(const Rgba32Image& canvas, const Presentation& presentation,
                                    const std::vector<Rect>* parts = nullptr) {
        std::string frame;
        int calls = 0;
        window.capture_next_frame([&](const Rgba32Image& picture) {
            ++calls;
            EXPECT_EQ(picture.size, window.pixel_size());
            frame = bytes_of(picture.pixels);
        });
        window.present(canvas, presentation, parts);
        EXPECT_EQ(calls, 1);
        return frame;
    }

    /// The RGBA bytes of one pixel of a captured frame.
    std::string pixel(const std::string& frame, Point point) const {
        return frame.substr((static_cast<std::size_t>(point.y) * static_cast<std::size_t>(window_size.width) +
                             static_cast<std::size_t>(point.x)) *
                                4,
                            4);
    }

    vlm::test::LogCapture log{"platform=debug"};
    vlm::test::ScopedEnvironment drivers = vlm::test::headless_drivers();
    Platform platform{InitOptions{"velmora", false}};
    Size window_size{900, 560};
    Window window{WindowOptions{"Velmora", window_size, false, false, false, true, {}}};
};

TEST_F(PresentTest, ShowsTheCanvasWithEdgeFillAndPointerAsTheReference) {
    DisplaySettings fixed;
    fixed.mode = ScaleMode::fixed;
    fixed.base = {160, 120};
    const auto presentation = layout_presentation(window.pixel_size(), fixed);
    ASSERT_EQ(presentation.scale, 4);
    const auto palette = vlm::render::test::distinct_palette();
    const auto tables = vlm::test::triangle_pointer();
    const Point pointer{40, 30};
    const vlm::test::Scene scene{window_size, fixed, standard_edge_band, pointer};

    auto canvas = vlm::test::patterned_canvas({160, 120});
    Rgba32Image canvas_rgba;
    canvas.to_rgba(palette, canvas_rgba);
    EdgeFill fill;
    auto update_backdrop = [&] {
        const IndexedImage picture{160, 120, {canvas.pixels().begin(), canvas.pixels().end()}};
        window.set_backdrop(fill.update(picture, palette, window_size, presentation, standard_edge_band),
                            fill.generation());
    };
    const auto pointer_picture = scaled_pointer_image(tables.mask, tables.colours, palette, presentation.scale);
    window.set_pointer(&pointer_picture, 1, pointer_window_position(presentation, pointer));
    update_backdrop();

    // The first present with a parts list uploads the whole canvas and starts tracking it.
    const std::vector<Rect> none;
    const auto first = present_and_capture(canvas_rgba, presentation, &none);
    EXPECT_EQ(vlm::test::first_difference(
                  first, vlm::test::reference_frame(VLM_PRESENTATION_REFERENCE, canvas, palette, scene, tables),
                  window_size.width),
              "none");

    // A change, uploaded through its parts only.
    const std::vector<Rect> parts = {{-4, 10, 30, 20}, {150, 100, 20, 30}};
    for (const auto& part : parts)
        canvas.fill(part, 200);
    canvas.update_rgba(palette, parts, canvas_rgba);
    update_backdrop();
    const auto second = present_and_capture(canvas_rgba, presentation, &parts);
    EXPECT_EQ(vlm::test::first_difference(
                  second, vlm::test::reference_frame(VLM_PRESENTATION_REFERENCE, canvas, palette, scene, tables),
                  window_size.width),
              "none");
    EXPECT_NE(second, first);
}

TEST_F(PresentTest, UploadsOnlyThePartsOfATrackedCanvas) {
    const Presentation presentation{{100, 100}, {0, 0, 100, 100}, 1, false};
    Rgba32Image canvas{{100, 100}, std::vector<std::uint8_t>(100 * 100 * 4, 10)};
    const std::vector<Rect> none;
    window.present(canvas, presentation, &none);
    // Pixel (50, 50) changes without being listed; (5, 5) is listed through a part that
    // reaches out of the canvas.
    canvas.pixels[(50 * 100 + 50) * 4] = 99;
    canvas.pixels[(5 * 100 + 5) * 4] = 77;
    const std::vector<Rect> parts = {{-10, -10, 20, 20}, {500, 500, 5, 5}};
    const auto partial = present_and_capture(canvas, presentation, &parts);
    EXPECT_EQ(pixel(partial, {5, 5})[0], 77);
    EXPECT_EQ(pixel(partial, {50, 50})[0], 10);
    // Without parts the whole canvas goes up and the tracking ends.
    const auto whole = present_and_capture(canvas, presentation);
    EXPECT_EQ(pixel(whole, {50, 50})[0], 99);
    canvas.pixels[(60 * 100 + 60) * 4] = 55;
    const auto untracked = present_and_capture(canvas, presentation, &parts);
    EXPECT_EQ(pixel(untracked, {60, 60})[0], 55);
    // Outside dest: black, as no backdrop is set.
    EXPECT_EQ(pixel(untracked, {500, 300}), std::string("\0\0\0\xff", 4));
}

TEST_F(PresentTest, UploadsBackdropAndPointerOnlyForANewGeneration) {
    const Presentation presentation{{100, 100}, {100, 100, 100, 100}, 1, false};
    const Rgba32Image canvas{{100, 100}, std::vector<std::uint8_t>(100 * 100 * 4, 10)};
    Rgba32Image backdrop{window_size, std::vector<std::uint8_t>(std::size_t{900} * 560 * 4, 40)};
    Rgba32Image pointer{{2, 2}, std::vector<std::uint8_t>(16, 255)};
    window.set_backdrop(&backdrop, 7);
    window.set_pointer(&pointer, 5, {0, 0});
    const auto first = present_and_capture(canvas, presentation);
    EXPECT_EQ(pixel(first, {10, 10})[0], 40);
    EXPECT_EQ(pixel(first, {1, 1})[0], static_cast<char>(255));
    EXPECT_EQ(pixel(first, {150, 150})[0], 10);

    std::fill(backdrop.pixels.begin(), backdrop.pixels.end(), 41);
    std::fill(pointer.pixels.begin(), pointer.pixels.end(), 128);
    for (std::size_t i = 3; i < pointer.pixels.size(); i += 4)
        pointer.pixels[i] = 255;
    window.set_backdrop(&backdrop, 7);
    window.set_pointer(&pointer, 5, {0, 0});
    const auto same = present_and_capture(canvas, presentation);
    EXPECT_EQ(pixel(same, {10, 10})[0], 40);
    EXPECT_EQ(pixel(same, {1, 1})[0], static_cast<char>(255));

    window.set_backdrop(&backdrop, 8);
    window.set_pointer(&pointer, 6, {0, 0});
    const auto changed = present_and_capture(canvas, presentation);
    EXPECT_EQ(pixel(changed, {10, 10})[0], 41);
    EXPECT_EQ(pixel(changed, {1, 1})[0], static_cast<char>(128));

    // A backdrop of another size than the output: black around the canvas.
    const Rgba32Image small{{640, 480}, std::vector<std::uint8_t>(std::size_t{640} * 480 * 4, 50)};
    window.set_backdrop(&small, 9);
    window.set_pointer(nullptr, 0, {});
    const auto black = present_and_capture(canvas, presentation);
    EXPECT_EQ(pixel(black, {10, 10}), std::string("\0\0\0\xff", 4));
    EXPECT_EQ(pixel(black, {1, 1}), std::string("\0\0\0\xff", 4));
    window.set_backdrop(nullptr, 0);
    EXPECT_EQ(log.lines_with("backdrop texture released").size(), 1u);
}

TEST_F(PresentTest, RefusesACanvasOneByteShort) {
    const Rgba32Image canvas{{640, 480}, std::vector<std::uint8_t>(640 * 480 * 4 - 1, 0)};
    bool called = false;
    window.capture_next_frame([&](const Rgba32Image&) { called = true; });
    try {
        window.present(canvas, Presentation{{640, 480}, {0, 0, 640, 480}, 1, false});
        ADD_FAILURE() << "presented";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "canvas byte count does not match its size");
        EXPECT_EQ(e.call, "present");
    }
    EXPECT_FALSE(called);
    EXPECT_EQ(log.lines_with("canvas 640x480 has 1228799 bytes, expected 1228800").size(), 1u);
}

TEST_F(PresentTest, EmptyCanvasClearsAndStillDrawsPointerAndGui) {
    Rgba32Image pointer{{4, 4}, std::vector<std::uint8_t>(64, 200)};
    for (std::size_t i = 3; i < pointer.pixels.size(); i += 4)
        pointer.pixels[i] = 255;
    window.set_pointer(&pointer, 1, {10, 10});
    // The GUI shows a new window from its second frame on.
    for (int frame = 0; frame < 2; ++frame) {
        window.begin_ui_frame();
        ImGui::SetNextWindowPos({300, 200});
        ImGui::SetNextWindowSize({200, 100});
        ImGui::Begin("diagnostics");
        ImGui::Text("frame");
        ImGui::End();
        if (frame == 0) window.present(Rgba32Image{}, Presentation{});
    }
    const auto frame = present_and_capture(Rgba32Image{}, Presentation{});
    EXPECT_EQ(pixel(frame, {0, 0}), std::string("\0\0\0\xff", 4));
    EXPECT_EQ(pixel(frame, {11, 11})[0], static_cast<char>(200));
    EXPECT_NE(pixel(frame, {305, 205}), std::string("\0\0\0\xff", 4));
    // The hook was used up; a present without a new one calls nothing, and without a GUI frame
    // draws no GUI.
    window.present(Rgba32Image{}, Presentation{});
    const auto plain = present_and_capture(Rgba32Image{}, Presentation{});
    EXPECT_EQ(pixel(plain, {305, 205}), std::string("\0\0\0\xff", 4));
}

} // namespace
