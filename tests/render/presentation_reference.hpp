#pragma once
// The pieces of a presented frame that the render tests and the window's tests compare with the
// independent Python model beside this file (presentation_reference.py).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vlm/render/edge_fill.hpp>
#include <vlm/render/hd_presentation.hpp>

#include "fixtures.hpp"
#include "test_support.hpp"

namespace vlm::test {

/// Every index in use and no two neighbours alike, so a shifted or mirrored pixel shows.
inline vlm::render::Framebuffer8 patterned_canvas(vlm::render::Size size) {
    vlm::render::Framebuffer8 canvas(size);
    for (std::int32_t y = 0; y < size.height; ++y)
        for (std::int32_t x = 0; x < size.width; ++x)
            canvas.set({x, y}, static_cast<std::uint8_t>(x * 3 + y * 7 + (x * y) / 16));
    return canvas;
}

/// A pointer shaped like the game's: a triangle of opaque cells, the rest transparent.
struct PointerTables {
    std::vector<std::uint8_t> mask = std::vector<std::uint8_t>(vlm::render::pointer_cells, 1);
    std::vector<std::uint8_t> colours = std::vector<std::uint8_t>(vlm::render::pointer_cells, 0);
};

inline PointerTables triangle_pointer() {
    PointerTables tables;
    for (std::size_t row = 0; row < 16; ++row)
        for (std::size_t column = 0; column <= row; ++column) {
            tables.mask[row * 16 + column] = 0;
            tables.colours[row * 16 + column] = static_cast<std::uint8_t>(column == row ? 255 : 40 + row * 16 + column);
        }
    return tables;
}

inline std::string bytes_of(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

/// What the model is asked to show.
struct Scene {
    vlm::render::Size window;
    vlm::render::DisplaySettings settings;
    vlm::render::EdgeBand band;
    vlm::render::Point pointer;
};

/// The model's frame for the canvas in the scene, from the script at `script`.
inline std::string reference_frame(const std::string& script, const vlm::render::Framebuffer8& canvas,
                                   const vlm::formats::Palette& palette, const Scene& scene,
                                   const PointerTables& pointer) {
    TempDir dir;
    write_file(dir / "canvas", bytes_of(canvas.pixels()));
    write_file(dir / "palette", bytes_of(palette.bytes));
    write_file(dir / "mask", bytes_of(pointer.mask));
    write_file(dir / "colours", bytes_of(pointer.colours));
    const auto number = [](std::int32_t n) { return std::to_string(n); };
    run_tool_ok({"python3",
                 script,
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
                 std::string(vlm::render::scale_mode_name(scene.settings.mode)),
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
    return read_file(dir / "frame");
}

/// The first differing pixel, for a readable failure; "none" when the frames are equal.
inline std::string first_difference(const std::string& ours, const std::string& reference, std::int32_t width) {
    if (ours.size() != reference.size())
        return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(reference.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != reference[i])
            return "pixel (" + std::to_string(i / 4 % static_cast<std::size_t>(width)) + ", " +
                   std::to_string(i / 4 / static_cast<std::size_t>(width)) + ")";
    return "none";
}

} // namespace vlm::test
