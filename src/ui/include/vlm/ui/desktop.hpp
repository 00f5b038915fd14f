#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/message_table.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/background_stack.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/fmt_renderer.hpp>
#include <vlm/ui/game_cursor.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/input_router.hpp>

namespace vlm::ui {

class TilePictures;
struct ScrollGeometry;

/// Named pictures and raw data files of the game's data.
class PictureSource {
public:
    virtual ~PictureSource() = default;
    /// Owned by the source and valid while it lives; null when not available.
    virtual const formats::IndexedImage* picture(std::string_view name) = 0;
    /// The whole file; empty when it is not in the data folder.
    virtual std::vector<std::uint8_t> data_file(std::string_view name) = 0;
};

/// What a desktop draws with; nothing of it is owned, and all of it must outlive the desktop.
struct DesktopResources {
    const formats::R9Fmt* windows = nullptr;
    FmtFonts fonts;
    const formats::MessageTable* dialogs = nullptr;
    const formats::MessageTable* names = nullptr;
    PictureSource* pictures = nullptr;
    TilePictures* tiles = nullptr;
};

/// The original-style screen as one object: the framebuffer seen through a canvas, the game
/// pointer, the pressed-button mark, the saved backgrounds and the input router. Everything drawn
/// through it takes the pointer and the pressed look off first, so neither is ever saved into a
/// background or painted over. Neither copied nor moved while in use.
class Desktop {
public:
    Desktop(render::Framebuffer8& framebuffer, const DesktopResources& resources, const CursorImage& cursor_image);
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    FmtDrawOptions default_options;
    Canvas canvas;
    GameCursor cursor;
    PressMark press;
    BackgroundStack backgrounds;
    InputRouter input;
    DesktopResources resources;
    FmtRenderer renderer;
    /// Where an original-size screen lies on a larger canvas; set by the application.
    std::optional<render::Rect> game_area;

    /// Saves the background under the window's number, then draws it; drawn even without a free
    /// slot.
    DrawnWindow open_window(const formats::FmtWindow& window, std::int32_t x, std::int32_t y,
                            const FmtDrawOptions& options);
    DrawnWindow open_window(const formats::FmtWindow& window, std::int32_t x, std::int32_t y);
    /// Throws the window table's error for a number it lacks, before anything is saved or drawn.
    DrawnWindow open_window(std::uint32_t number, std::int32_t x, std::int32_t y, const FmtDrawOptions& options);
    DrawnWindow open_window(std::uint32_t number, std::int32_t x, std::int32_t y);
    void close_window(std::int32_t id, std::int32_t x, std::int32_t y);
    /// Saves the background under `id` first when id >= 0.
    void draw_image(const formats::IndexedImage& picture, std::int32_t x, std::int32_t y, std::int32_t id);
    /// False (with an error log) when the picture source has no such picture.
    bool draw_picture(std::string_view name, std::int32_t x, std::int32_t y, std::int32_t id);
    /// One input step, with the pointer moved and the pressed look following the hit.
    PollResult poll(const PollArgs& args);
    /// A null table keeps everything as it is.
    void set_texts(const formats::R9Fmt* windows, const formats::MessageTable* dialogs,
                   const formats::MessageTable* names);
    render::Rect game_rect() const;
    /// Arrow boxes, dotted track and thumb of a scroll column at `origin`.
    void draw_scroll_column(render::Point origin, const ScrollGeometry& geometry, std::size_t first,
                            std::size_t visible, std::size_t total, bool pressed);
};

/// Shows the desktop's pointer again at the end of a drawing step that hid it, also when the step
/// throws.
class CursorGuard {
public:
    /// Whether the step takes the pressed look off too, or leaves it to a PressGuard.
    enum class PressLook : std::uint8_t { take_off, keep };

    /// Hides the pointer (and the pressed look); the pointer returns at the end of the scope if it
    /// was visible.
    explicit CursorGuard(Desktop& desktop, PressLook press = PressLook::take_off);
    ~CursorGuard();
    CursorGuard(const CursorGuard&) = delete;
    CursorGuard& operator=(const CursorGuard&) = delete;

private:
    Desktop* desktop_;
    bool was_visible_;
};

/// Takes the pressed look off for a drawing step and puts it back at the end; declared after the
/// step's CursorGuard, so the look returns before the pointer does.
class PressGuard {
public:
    explicit PressGuard(Desktop& desktop) : desktop_(&desktop), was_shown_(desktop.press.take(desktop.canvas)) {}
    ~PressGuard() { desktop_->press.show(desktop_->canvas, was_shown_); }
    PressGuard(const PressGuard&) = delete;
    PressGuard& operator=(const PressGuard&) = delete;

private:
    Desktop* desktop_;
    bool was_shown_;
};

} // namespace vlm::ui
