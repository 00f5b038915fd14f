#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/render/edge_fill.hpp>
#include <vlm/render/hd_presentation.hpp>

#include "test_support.hpp"

using namespace vlm::render;
using vlm::formats::IndexedImage;
using vlm::formats::Palette;

namespace {

/// Every index in use and no two neighbours alike, so a shifted or mirrored pixel shows.
Framebuffer8 patterned_canvas(Size size) {
    Framebuffer8 canvas(size);
    for (std::int32_t y = 0; y < size.height; ++y)
        for (std::int32_t x = 0; x < size.width; ++x)
            canvas.set({x, y}, static_cast<std::uint8_t>(x * 3 + y * 7 + (x * y) / 16));
    return canvas;
}

Palette distinct_palette() {
    Palette palette;
    for (std::size_t i = 0; i < Palette::entries; ++i)
        palette.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 5),
                          static_cast<std::uint8_t>(255 - i));
    return palette;
}

/// A pointer shaped like the game's: a triangle of opaque cells, the rest transparent.
struct PointerTables {
    std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(pointer_cells, 1);
    std::vector<std::uint8_t> colours = std::vector<std::uint8_t>(pointer_cells, 0);
};

PointerTables triangle_pointer() {
    PointerTables tables;
    for (std::size_t row = 0; row < 16; ++row)
        for (std::size_t column = 0; column <= row; ++column) {
            tables.mask[row * 16 + column] = 0;
            tables.colours[row * 16 + column] = static_cast<std::uint8_t>(column == row ? 255 : 40 + row * 16 + column);
        }
    return tables;
}

std::string bytes_of(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

struct Scene {
    Size window;
    DisplaySettings settings;
    EdgeBand band;
    Point pointer;
};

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

std::string reference_frame(const Framebuffer8& canvas, const Palette& palette, const Scene& scene,
                            const PointerTables& pointer) {
    vlm::test::TempDir dir;
    vlm::test::write_file(dir / "canvas", bytes_of(canvas.pixels()));
    vlm::test::write_file(dir / "palette", bytes_of(palette.bytes));
    vlm::test::write_file(dir / "mask", bytes_of(pointer.mask));
    vlm::test::write_file(dir / "colours", bytes_of(pointer.colours));
    const auto number = [](std::int32_t n) { return std::to_string(n); };
    vlm::test::run_tool_ok({"python3",
                            VLM_RENDER_TEST_DIR "/presentation_reference.py",
                            "--canvas",
                            (dir / "canvas").string(),
                            "--canvas-size",
                            number(canvas.width()),
                            number(canvas.height()),
                            "--palette",
                            (dir / "palette").string(),
                            "--window",
                            number(scene.window.width),
                            number(scene.window.height),
                            "--mode",
                            std::string(scale_mode_name(scene.settings.mode)),
                            "--max-scale",
                            number(scene.settings.max_scale),
                            "--base",
                            number(scene.settings.base.width),
                            number(scene.settings.base.height),
                            "--band",
                            number(scene.band.columns),
                            number(scene.band.rows),
                            "--pointer",
                            number(scene.pointer.x),
                            number(scene.pointer.y),
                            "--mask",
                            (dir / "mask").string(),
                            "--colours",
                            (dir / "colours").string(),
                            "--out",
                            (dir / "frame").string()});
    return vlm::test::read_file(dir / "frame");
}

/// The first differing pixel, for a readable failure.
std::string first_difference(const std::string& ours, const std::string& reference, std::int32_t width) {
    if (ours.size() != reference.size())
        return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(reference.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != reference[i])
            return "pixel (" + std::to_string(i / 4 % static_cast<std::size_t>(width)) + ", " +
                   std::to_string(i / 4 / static_cast<std::size_t>(width)) + ")";
    return "none";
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
        const auto reference = reference_frame(canvas, palette, scene, pointer);
        EXPECT_EQ(first_difference(bytes_of(first.pixels), reference, scene.window.width), "none");

        // The same canvas object again after a change, converted through its parts list only.
        const Rect parts[] = {{-4, 10, 30, 20}, {150, 100, 20, 30}};
        for (const auto& part : parts)
            canvas.fill(part, 200);
        canvas.update_rgba(palette, parts, canvas_rgba);
        const auto second = compose(fill, canvas, canvas_rgba, palette, scene, pointer);
        EXPECT_EQ(fill.generation(), 2u);
        EXPECT_EQ(first_difference(bytes_of(second.pixels), reference_frame(canvas, palette, scene, pointer),
                                   scene.window.width),
                  "none");
        EXPECT_NE(second.pixels, first.pixels);
    }
}
