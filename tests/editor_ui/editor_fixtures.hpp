#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vlm/formats/palette.hpp>
#include <vlm/render/geometry.hpp>

#include "test_support.hpp"

namespace vlm::editor_ui::test {

/// A game folder for the editor (the patterned map graphics and a PLT1.COL whose bank 3 has
/// black at index 0) and a flat map folder that the editor did not write: plain sprites at
/// level 3 on every cell, a band of cells one sprite higher.
struct EditorGame {
    vlm::test::TempDir dir;
    std::filesystem::path game = dir / "game";
    std::filesystem::path map = dir / "FLATLAND";
    formats::Palette palette;

    EditorGame();
    /// The reference model's 8-bit picture of the map at this view, `size` pixels.
    std::vector<std::uint8_t> reference(const render::Rect& screen, render::Size size) const;
};

/// An RGBA PNG as our writer makes it (stored deflate blocks, filter 0 on every row).
struct Picture {
    render::Size size;
    std::vector<std::uint8_t> rgba;
    std::array<std::uint8_t, 4> at(std::int32_t x, std::int32_t y) const;
};
Picture read_png(const std::filesystem::path& file);

/// Runs editor_run with these arguments; the exit code and what it printed.
vlm::test::ToolResult editor_run(const std::vector<std::string>& args);

/// The whole text of a file.
std::string file_text(const std::filesystem::path& file);

} // namespace vlm::editor_ui::test
