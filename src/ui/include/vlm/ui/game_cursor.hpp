#pragma once
#include <array>
#include <cstdint>
#include <span>

#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::ui {

/// The game's 16 x 16 mouse pointer as the program file stores it, row by row from the top-left.
/// A value-initialised image is a filled square in palette index 0.
struct CursorImage {
    static constexpr std::int32_t side = 16;
    static constexpr std::size_t cells = 256;
    static constexpr std::uint8_t opaque = 0x00;
    static constexpr std::uint8_t transparent = 0xFF;

    std::array<std::uint8_t, cells> mask{};    ///< `opaque` or `transparent`
    std::array<std::uint8_t, cells> colours{}; ///< used under opaque cells only

    bool operator==(const CursorImage&) const = default;
};

/// The pointer painted straight into the framebuffer, with the pixels it covers kept so that it
/// can be taken off without redrawing the screen. Whoever draws where the pointer may be hides it
/// first and shows it again afterwards, or the next `hide` would put stale pixels back.
class GameCursor {
public:
    explicit GameCursor(const CursorImage& image);

    std::array<std::uint8_t, CursorImage::cells> mask{};
    std::array<std::uint8_t, CursorImage::cells> colours{};
    /// The hot spot, which is the image's pixel (1, 1).
    render::Point position;
    bool visible = false;
    /// What lay under each cell when last drawn; 0 for cells outside the framebuffer.
    std::array<std::uint8_t, CursorImage::cells> saved{};

    void show(render::Framebuffer8& fb);
    void hide(render::Framebuffer8& fb);
    void move_to(render::Framebuffer8& fb, render::Point point);

    /// The two pixel passes of show, hide and move_to.
    void draw(render::Framebuffer8& fb);
    void restore(render::Framebuffer8& fb);
};

/// The pointer image of the build in `builds` the bytes are, or of the German CD build when none is
/// known. Throws FormatError for a file too short or a mask byte that is neither opaque nor
/// transparent.
CursorImage read_cursor_image(std::span<const std::uint8_t> program, std::span<const formats::ExeBuild> builds);

} // namespace vlm::ui
