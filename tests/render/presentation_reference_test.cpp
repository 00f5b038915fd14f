#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/render/edge_fill.hpp>
#include <vlm/render/hd_presentation.hpp>

#include "presentation_reference.hpp"

using namespace vlm::render;
using vlm::formats::IndexedImage;
using vlm::formats::Palette;
using namespace vlm::test;
using vlm::render::test::distinct_palette;

namespace {

/// The frame as the window shows it: edge fill, canvas in its destination, pointer over both.
Rgba32Image compose(EdgeFill& fill, const Framebuffer8& canvas, const Rgba32Image& canvas_rgba, const Palette& palette,
                    const Scene& scene, const PointerTables& pointer) {
    const auto presentation = layout_presentation(scene.window, scene.settings);
    const IndexedImage picture{static_cast<std::uint32_t>(canvas.width()),
                               static_cast<std::uint32_t>(canvas.height()),
                               {canvas.pixels().begin(), canvas.pixels().end()}};
    const auto* backdrop = fill.update(picture, palette, scene.window, presentation, scene.band);
    Rgba32Image frame;
    compose_window(backdrop, canvas_rgba, scene.window, presentation, frame);
    const auto pointer_picture = scaled_pointer_image(pointer.mask, pointer.colours, palette, presentation.scale);
    draw_over(frame, pointer_picture, pointer_window_position(presentation, scene.pointer));
    return frame;
}

} // namespace

TEST(PresentedFrame, EqualsThePythonReferenceByteForByte) {
    DisplaySettings fixed;
    fixed.mode = ScaleMode::fixed;
    fixed.base = {160, 120};
    // clang-format off
    //          window      settings band                 pointer (canvas)
    const Scene scenes[] = {
        {{900, 560}, fixed, standard_edge_band, {40, 30}},  // scale 4, margins within the band: plain mirror
        {{900, 560}, fixed, {16, 8},            {150, 110}},// margins wider than the band: compressed; pointer clipped
        {{701, 391}, fixed, {5, 3},             {0, 0}},    // scale 3, odd margins, pointer over the corner
    };
    // clang-format on
    const auto palette = distinct_palette();
    const auto pointer = triangle_pointer();
    for (const auto& scene : scenes) {
        SCOPED_TRACE(scene.band.columns);
        auto canvas = patterned_canvas({160, 120});
        Rgba32Image canvas_rgba;
        canvas.to_rgba(palette, canvas_rgba);
        EdgeFill fill;
        const auto first = compose(fill, canvas, canvas_rgba, palette, scene, pointer);
        const auto reference =
            reference_frame(VLM_RENDER_TEST_DIR "/presentation_reference.py", canvas, palette, scene, pointer);
        EXPECT_EQ(first_difference(bytes_of(first.pixels), reference, scene.window.width), "none");

        // The same canvas object again after a change, converted through its parts list only.
        const Rect parts[] = {{-4, 10, 30, 20}, {150, 100, 20, 30}};
        for (const auto& part : parts)
            canvas.fill(part, 200);
        canvas.update_rgba(palette, parts, canvas_rgba);
        const auto second = compose(fill, canvas, canvas_rgba, palette, scene, pointer);
        EXPECT_EQ(fill.generation(), 2u);
        EXPECT_EQ(first_difference(bytes_of(second.pixels),
                                   reference_frame(VLM_RENDER_TEST_DIR "/presentation_reference.py", canvas, palette,
                                                   scene, pointer),
                                   scene.window.width),
                  "none");
        EXPECT_NE(second.pixels, first.pixels);
    }
}
