#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <memory>

#include <imgui.h>

#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/map_graphics.hpp>
#include <vlm/render/map_tables.hpp>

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

/// A shell without a window on a blank map, with the tables of the twin program file.
struct TwinShell {
    render::MapGraphics graphics;
    EditorResources resources;
    std::unique_ptr<EditorShell> shell;
    TwinShell();
    const sim::transport::MapLayers& layers() const { return shell->document()->network().layers; }
    editor::CellInfo info(int x, int y) const { return editor::cell_info(layers(), x, y); }
    std::uint8_t ma(int x, int y) const { return layers().ma[sim::transport::MapLayers::cell_index(x, y)]; }
    /// The document's undo position.
    std::size_t steps() const { return shell->document()->history().cursor(); }
};

/// An RGBA PNG as our writer makes it (stored deflate blocks, filter 0 on every row).
struct Picture {
    render::Size size;
    std::vector<std::uint8_t> rgba;
    std::array<std::uint8_t, 4> at(std::int32_t x, std::int32_t y) const;
};
Picture read_png(const std::filesystem::path& file);

/// A choice with commands that the generated game's tables leave without a picture, and why:
/// `refused` ones the game refuses on the blank map, the others change no pixel of it.
struct NoPicture {
    const char* what;
    bool refused;
    std::function<bool(const std::string& list, const Choice&, const render::MapTableBlock&)> matches;
};
/// The row of the list ("ground", "piece", or any other list's name) and choice; null when the
/// choice has its picture.
const NoPicture* no_picture(const std::string& list, const Choice& choice, const render::MapTableBlock& tables);

/// Two choices of one list whose commands give the same picture by the map's own drawing, and why.
/// `program_file` is false on the zero tables of an editor started without one.
struct SamePicture {
    const char* list; ///< the list it holds for, or null for any
    const char* what;
    std::function<bool(const Choice&, const Choice&, const render::MapTableBlock&, bool program_file)> matches;
};
/// The row that gives the two choices of a list the same picture; null when they must differ.
const SamePicture* same_picture(const std::string& list, const Choice& a, const Choice& b,
                                const render::MapTableBlock& tables, bool program_file);

/// Runs editor_run with these arguments; the exit code and what it printed.
vlm::test::ToolResult editor_run(const std::vector<std::string>& args);

/// The whole text of a file.
std::string file_text(const std::filesystem::path& file);

/// Dear ImGui without a window: frames for panels that only need a context.
struct HeadlessGui {
    HeadlessGui() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 960);
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessGui() { ImGui::DestroyContext(); }
    template <class Draw>
    void frame(Draw draw) {
        ImGui::NewFrame();
        ImGui::Begin("panel");
        draw();
        ImGui::End();
        ImGui::Render();
    }
};

} // namespace vlm::editor_ui::test
