/*
 * Puts windows, pictures and the scroll column on one canvas while keeping the software cursor and
 * the press mark out of the way. Drawing runs under a CursorGuard, which takes the cursor off the
 * framebuffer and puts it back at scope end, so backgrounds are saved without cursor pixels.
 * Opening a window saves the area beneath it under the window's id, and closing restores it by
 * that id. poll turns the input router's result into a new cursor position and press mark.
 */
#include <vlm/ui/desktop.hpp>

#include <vlm/core/log.hpp>
#include <vlm/ui/colours.hpp>
#include <vlm/ui/list_window.hpp>

namespace vlm::ui {

namespace {

constexpr render::Point start_pointer{420, 300};

} // namespace

// The initialiser records visibility before the body hides the cursor, so a nested guard finds it
// already hidden and leaves the showing to the outermost one. A mark removed through take_off is
// not put back by the destructor.
CursorGuard::CursorGuard(Desktop& desktop, PressLook press) : desktop_(&desktop), was_visible_(desktop.cursor.visible) {
    desktop.cursor.hide(desktop.canvas.framebuffer());
    if (press == PressLook::take_off) desktop.press.hide(desktop.canvas);
}

CursorGuard::~CursorGuard() {
    if (was_visible_) desktop_->cursor.show(desktop_->canvas.framebuffer());
}

Desktop::Desktop(render::Framebuffer8& framebuffer, const DesktopResources& desktop_resources,
                 const CursorImage& cursor_image)
    : canvas(framebuffer), cursor(cursor_image),
      resources(desktop_resources), renderer{desktop_resources.windows, desktop_resources.fonts,
                                             desktop_resources.tiles} {
    canvas.reset_clip();
    input.pointer = start_pointer;
    cursor.move_to(framebuffer, input.pointer);
}

DrawnWindow Desktop::open_window(const formats::FmtWindow& window, std::int32_t x, std::int32_t y,
                                 const FmtDrawOptions& options) {
    VLM_LOG_SCOPE("Desktop::open_window", "built window id={} {}x{} at={},{}", window.number, window.width,
                  window.height, x, y);
    CursorGuard guard(*this);
    // The guard must already be in force here, or the cursor's pixels would be saved and reappear
    // when the window closes.
    backgrounds.save(canvas, window.number, x, y, window.width, window.height);
    formats::R9Fmt single;
    single.windows.push_back(window);
    // The one-window table is drawn as entry 0, so the renderer's special cases by id (clip, plain
    // corners) do not apply to a built window, whatever its number. The real number goes into the
    // result afterwards.
    const FmtRenderer one{&single, resources.fonts, resources.tiles};
    DrawnWindow drawn = one.draw(canvas, 0, x, y, options);
    drawn.id = static_cast<std::uint32_t>(window.number);
    return drawn;
}

DrawnWindow Desktop::open_window(const formats::FmtWindow& window, std::int32_t x, std::int32_t y) {
    return open_window(window, x, y, default_options);
}

DrawnWindow Desktop::open_window(std::uint32_t number, std::int32_t x, std::int32_t y, const FmtDrawOptions& options) {
    VLM_LOG_SCOPE("Desktop::open_window", "id={} at={},{}", number, x, y);
    CursorGuard guard(*this);
    // Thrown before any background is saved; the guard's destructor brings the cursor back as the
    // exception leaves.
    if (!resources.windows) throw formats::FormatError("no window table: window " + std::to_string(number));
    const formats::FmtWindow& window = resources.windows->window(number);
    backgrounds.save(canvas, static_cast<std::int32_t>(number), x, y, window.width, window.height);
    return renderer.draw(canvas, number, x, y, options);
}

DrawnWindow Desktop::open_window(std::uint32_t number, std::int32_t x, std::int32_t y) {
    return open_window(number, x, y, default_options);
}

void Desktop::close_window(std::int32_t id, std::int32_t x, std::int32_t y) {
    CursorGuard guard(*this);
    backgrounds.restore(canvas, id, x, y);
}

void Desktop::draw_image(const formats::IndexedImage& picture, std::int32_t x, std::int32_t y, std::int32_t id) {
    CursorGuard guard(*this);
    // A negative id draws without saving, which leaves close_window nothing from this call to
    // restore.
    if (id >= 0)
        backgrounds.save(canvas, id, x, y, static_cast<std::int32_t>(picture.width),
                         static_cast<std::int32_t>(picture.height));
    canvas.draw_picture(picture, x, y);
}

bool Desktop::draw_picture(std::string_view name, std::int32_t x, std::int32_t y, std::int32_t id) {
    const formats::IndexedImage* picture = resources.pictures ? resources.pictures->picture(name) : nullptr;
    if (!picture) {
        VLM_LOG("ui", error, "picture {} is not available (draw at {},{})", name, x, y);
        return false;
    }
    draw_image(*picture, x, y, id);
    return true;
}

PollResult Desktop::poll(const PollArgs& args) {
    const PollResult result = input.poll(args);
    render::Framebuffer8& fb = canvas.framebuffer();
    const bool was_visible = cursor.visible;
    // The cursor comes off before the press mark changes and goes back last. Otherwise the pixels
    // saved beneath it would be stale and would wipe out part of the mark later.
    cursor.hide(fb);
    cursor.move_to(fb, input.pointer);
    press.update(canvas, result.hit, was_visible);
    // A plain button firing in normal mode, or a hold button firing in press mode, loses its mark
    // at once. The first click on a hold button, with press_mode still false, keeps it.
    if (result.event != event::none && result.hit.found && ((result.hit.flags & hold_flag) != 0) == args.press_mode)
        press.hide(canvas);
    if (was_visible) cursor.show(fb);
    return result;
}

void Desktop::set_texts(const formats::R9Fmt* windows, const formats::MessageTable* dialogs,
                        const formats::MessageTable* names) {
    if (!windows) {
        VLM_LOG("ui", error, "Desktop::set_texts without R9.FMT; the texts stay as they are");
        return;
    }
    resources.windows = windows;
    resources.dialogs = dialogs;
    resources.names = names;
    // The renderer has its own pointer to the window table, so changing resources alone would
    // leave it drawing the old texts.
    renderer = FmtRenderer{windows, resources.fonts, resources.tiles};
}

render::Rect Desktop::game_rect() const {
    if (game_area) return *game_area;
    return {0, 0, canvas.framebuffer().width(), canvas.framebuffer().height()};
}

void Desktop::draw_scroll_column(render::Point origin, const ScrollGeometry& geometry, std::size_t first,
                                 std::size_t visible, std::size_t total, bool pressed) {
    CursorGuard guard(*this);
    const auto moved = [&](const render::Rect& r) {
        return render::Rect{r.x + origin.x, r.y + origin.y, r.width, r.height};
    };
    const render::Rect up = moved(geometry.up), down = moved(geometry.down);
    for (const auto& box : {up, down})
        canvas.fill_rect(box.x, box.y, box.x + box.width - 1, box.y + box.height - 1, colour::button);
    if (const formats::BitmapFont* font = resources.fonts.large16) {
        canvas.draw_text8(*font, "vw", up.x - 1, up.y + 2, colour::frame, false);
        canvas.draw_text8(*font, "xy", down.x - 1, down.y + 3, colour::frame, false);
    }
    const render::Rect track = moved(geometry.track);
    // The pattern repeats every 4 by 4 pixels from the track's own corner: column 0 and row 3 take
    // the button colour, the other nine pixels the fill colour.
    for (std::int32_t i = 0; i < track.height; ++i)
        for (std::int32_t j = 0; j < track.width; ++j)
            canvas.put_pixel(track.x + j, track.y + i, j % 4 == 0 || i % 4 == 3 ? colour::button : colour::fill);
    draw_thumb(canvas, track, first, visible, total, pressed);
}

} // namespace vlm::ui
