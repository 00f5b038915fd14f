#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include <vlm/editor/document.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/ghost.hpp>

namespace vlm::editor_ui {

/// The placement ghost: what the current tool's command would change, drawn tinted over the map
/// picture before the user commits it. The shell erases it before it touches the picture and paints
/// it again afterwards, so the picture itself never keeps ghost pixels. Main thread only.
class EditorGhost {
public:
    /// The tints are made from the palette when one is given; else fixed colours stand in.
    explicit EditorGhost(const formats::Palette* palette);

    /// Plans the ghost of one command: a dry run on a copy of the document, the map drawn before and
    /// after it inside the changed columns. Does nothing while `key` stays the same, so the dry run
    /// runs once per command, document state and view; a failure is logged and leaves no picture.
    void plan(const std::string& key, const editor::Document& document, const editor::Command& command, bool removal,
              const render::MapViewport& viewport, const render::Rect& clip, const render::GhostPainter& draw);
    /// Forgets the key and drops the picture; pixels already painted stay until `erase`.
    void clear();
    /// Puts back every pixel `paint` overwrote, newest first; the area it touched, if any.
    std::optional<render::Rect> erase(render::Framebuffer8& picture);
    /// Draws the planned picture into the map picture, inside the clip, unless it is already drawn;
    /// the area it may have touched, if any.
    std::optional<render::Rect> paint(render::Framebuffer8& picture);
    /// Forgets the painted pixels without putting them back (the picture is drawn anew anyway).
    void forget_painted();

    bool visible() const { return picture_.area.width > 0 && picture_.area.height > 0; }
    bool pending() const { return !drawn_.empty(); }
    const std::string& key() const { return key_; }
    /// 0 for a placement, 2 for a removal.
    std::uint8_t kind() const { return kind_; }
    const render::GhostShape& picture() const { return picture_; }
    /// How many dry runs `plan` made.
    std::uint64_t dry_runs() const { return dry_runs_; }

private:
    std::optional<render::GhostShade> shade_;
    std::string key_;
    render::GhostShape picture_;
    std::uint8_t kind_ = 0;
    render::Rect clip_;
    render::PixelLog drawn_;
    render::Rect drawn_area_;
    std::uint64_t dry_runs_ = 0;
};

} // namespace vlm::editor_ui
