// The game information window: a small menu of three pages (the overview of the map at two
// scales, the line map and a vehicle's diagram), each of which can be written to a BMP file. The
// Modern presentation adds four buttons that open the message log and the insight lists.
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/audio/audio_sink.hpp>
#include <vlm/app/bmp_export.hpp>
#include <vlm/app/choice_highlight.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/render/satellite.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include <vlm/app/game_info_diagram.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vlm::app {

namespace {

// The values are offsets: menu button 1000 + p opens page p, which is drawn from window 6 + p.
// Reordering them would open the wrong page.
enum class Page : std::uint8_t { overview = 0, lines = 1, diagram = 2 };

// Index into the windows of R9.FMT; `build_modern_menu` checks that the list reaches this far
// before reading it.
constexpr std::uint32_t menu_window = 5;
/// Page p is drawn from window first_page_window + p.
constexpr std::uint32_t first_page_window = 6;
// Follows the three pages' windows 6 to 8, so the constructor also uses it as the upper bound for
// a start page.
constexpr std::uint32_t name_bar_window = 9;
// Distance from the page's origin down to the name bar. The bar lies below the page's 288 rows but
// inside the 352 rows a BMP export writes.
constexpr std::int32_t name_bar_offset = 316;
// The shape `widen_menu` insists on, and the size used to place the menu when it was not widened.
constexpr render::Size menu_size{144, 96};
constexpr render::Size page_size{576, 288};
/// The System menu's INFORMATION row, whose place the menu takes.
constexpr int menu_item = 164;
constexpr int info_song = 7;
/// The part of the page a BMP export writes.
constexpr render::Size export_size{560, 352};

namespace code {
constexpr std::uint16_t escape = 27;
// Codes 1000 to 1002 open pages while the menu is up; once a page is shown they are that page's
// own buttons.
constexpr std::uint16_t first_button = 1000;
constexpr std::uint16_t first_tool = 1003;
constexpr std::uint16_t last_tool = 1006;
constexpr std::uint16_t scroll_left = 214;
constexpr std::uint16_t scroll_right = 216;
constexpr std::uint16_t scroll_bar = 2033;
} // namespace code

namespace colour {
// These are palette indices, not RGB values.
constexpr std::uint8_t grid = 11;
constexpr std::uint8_t backdrop = 15;
constexpr std::uint8_t knob_edge = 144;
constexpr std::uint8_t text = 187;
constexpr std::uint8_t knob = 191;
} // namespace colour

/// The overview's scroll position: 183 shows the map from its left edge, 440 from column 60.
constexpr std::int32_t slider_min = 183;
constexpr std::int32_t slider_max = 440;
constexpr std::int32_t last_step = 59;

/// The slider's step 0..59, as the arrow keys count it.
std::int32_t slider_step(std::int32_t slider) {
    // 431 hundredths of a slider unit make one step, so 183 gives 0 and 440 gives 25700 / 431 =
    // 59. The clamp covers positions outside the slider's range.
    return std::clamp((slider - slider_min) * 100 / 431, 0, last_step);
}

// The inverse of `slider_step`. Adding 99 rounds up, so the result maps back to the same step:
// step 1 gives 530 / 100 + 183 = 188, and 500 / 431 is 1 again. Rounding down would give 187,
// which counts as step 0, and the right arrow key would never leave the left edge.
std::int32_t slider_of_step(std::int32_t step) {
    return (step * 431 + 99) / 100 + slider_min;
}

/// How the overview samples the map at one scale; see `draw_overview`.
struct OverviewScale {
    std::int32_t rows;        ///< cell rows of the map shown
    std::int32_t strip_cells; ///< cells per strip
    std::int32_t zoom;
    std::int32_t source_x; ///< left edge of the drawing in the off-screen picture
    std::int32_t view_height;
    std::int32_t strip_width; ///< page pixels a strip gives
    std::int32_t block_rows;  ///< page rows a block gives
    std::int32_t left;
    std::int32_t top;
    render::Rect clip; ///< relative to the page
    std::int32_t first_row;
};

// clang-format off
//                                     rows strip zoom src  view  width block left top  clip                    first
constexpr OverviewScale close_scale  {66,  20,   1,   0,   176,  160,  44,   16,  48,  {16, 50, 528, 236},     60};
constexpr OverviewScale whole_scale  {126, 16,   2,   32,  88,   64,   22,   32,  108, {32, 108, 496, 116},    120};
// clang-format on

/// The off-screen picture the overview's strips are drawn into, and the row they start at.
constexpr render::Size overview_picture{640, 656};
// 480 rows plus the larger view height of 176 end exactly at the picture's 656 rows.
constexpr std::int32_t overview_source_y = 480;

/// to[k] = from[4 k] for k below `count`: the overview keeps every fourth pixel of a drawing.
void every_fourth(const std::uint8_t* from, std::uint8_t* to, std::int32_t count) {
    std::int32_t k = 0;
#if defined(__SSE2__)
    // Sixteen at a time: the low byte of each 32-bit lane, narrowed twice.
    const __m128i low = _mm_set1_epi32(0xFF);
    // The mask leaves values of 0 to 255, which the two saturating packs below pass unchanged;
    // without it the neighbouring pixels in a lane would push the result to a limit.
    const auto lanes = [&](std::int32_t at) {
        return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 4 * at)), low);
    };
    // A full round reads 64 source bytes, up to `from[4 * count - 1]`, three more than the plain
    // loop needs. The caller must therefore supply 4 * count readable bytes.
    for (; k + 16 <= count; k += 16) {
        const __m128i first = _mm_packs_epi32(lanes(k), lanes(k + 4));
        const __m128i second = _mm_packs_epi32(lanes(k + 8), lanes(k + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_packus_epi16(first, second));
    }
#endif
    // Takes the remaining pixels, fewer than sixteen after the SSE2 loop, or the whole run without
    // SSE2.
    for (; k < count; ++k)
        to[k] = from[4 * k];
}

// Reads a fixed field that need not end in a zero: without one all 20 characters count. Trailing
// spaces go before the cut to `max`, so padding does not use up the allowed length.
std::string trimmed_field(const std::array<char, 20>& field, std::size_t max) {
    std::string text(field.data(), std::find(field.begin(), field.end(), '\0'));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.size() > max) text.resize(max);
    return text;
}

/// Window description 5 with the four labels added as buttons below its three, all buttons as wide
/// as the widest label needs; none when the description has another shape than 144 x 96 with
/// three buttons.
std::optional<formats::FmtWindow> widen_menu(const formats::FmtWindow& menu, const std::vector<std::string>& labels) {
    if (menu.width != menu_size.width || menu.height != menu_size.height) return std::nullopt;
    // The pointers lead into `menu`, not into the copy `wide`, so they stay valid while
    // `wide.records` grows at the end.
    std::vector<const formats::FmtRecord*> buttons;
    for (const formats::FmtRecord& record : menu.records)
        if (record.code == 'B' && record.numbers.size() >= 4) buttons.push_back(&record);
    if (buttons.size() != 3) return std::nullopt;
    const std::int32_t b = buttons[0]->numbers[2];
    // The distance from the first button's top to the second's; the added buttons continue below
    // the third at the same distance.
    const std::int32_t pitch = buttons[1]->numbers[1] - buttons[0]->numbers[1];
    const std::int32_t h = buttons[0]->numbers[3];
    // Starts at the present width, so the buttons can grow but never shrink. A label takes 8
    // pixels a character plus 8: 15 characters need 128.
    std::int32_t w = b;
    for (const std::string& label : labels)
        w = std::max(w, static_cast<std::int32_t>(8 * label.size() + 8));
    formats::FmtWindow wide = menu;
    wide.width += w - b;
    wide.height += pitch * static_cast<std::int32_t>(labels.size());
    for (formats::FmtRecord& record : wide.records) {
        // Boxes as wide as the first button grow with it and keep their left edge. Records that
        // are no box move right by half the growth, which keeps them centred, and boxes of another
        // width stay as they are.
        const bool box = record.code == 'B' || record.code == 'D';
        if (box && record.numbers.size() >= 4 && record.numbers[2] == b)
            record.numbers[2] = w;
        else if (w != b && !box && record.numbers.size() >= 2)
            record.numbers[0] += (w - b) / 2;
    }
    const formats::FmtRecord& last = *buttons[2];
    for (std::size_t m = 0; m < labels.size(); ++m)
        wide.records.push_back(fmt_record(
            'B', {last.numbers[0], last.numbers[1] + pitch * static_cast<std::int32_t>(m + 1), w, h}, labels[m]));
    return wide;
}

// Either the menu or one page is up, and `page_shown_` says which; it decides how an event code is
// read. Pages are opened by `open_page` and refreshed by `redraw_page`, and both end in
// `draw_page_content`.
class GameInfoWindow final : public GameWindow {
public:
    // An entry whose layout window is 6, 7 or 8 skips the menu and opens that page directly, so 7
    // starts on the line map. Any other value leaves `start_page_` empty.
    explicit GameInfoWindow(const WindowEntry& entry) : entry_(&entry) {
        if (entry.layout_window >= static_cast<std::int32_t>(first_page_window) &&
            entry.layout_window < static_cast<std::int32_t>(name_bar_window))
            start_page_ = static_cast<Page>(entry.layout_window - static_cast<std::int32_t>(first_page_window));
    }

    Step open(WindowContext& ctx) override {
        // Set before anything else because `build_modern_menu` gives up without the services, and
        // the positions below depend on them too.
        services_ = ctx.system_services();
        if (audio::AudioService* sound = ctx.audio()) {
            sound->play_song(info_song);
            song_playing_ = true;
        }
        try {
            // Has to precede the placement: whether the menu was widened decides the size handed
            // to `menu_anchor`.
            build_modern_menu(ctx);
            const render::Size size =
                modern_menu_ ? render::Size{modern_menu_->width, modern_menu_->height} : menu_size;
            menu_at_ = services_ ? services_->menu_anchor(menu_item, size) : render::Point{240, 112};
            if (modern_menu_) {
                const ui::Desktop* desktop = ctx.desktop();
                const render::Size canvas = desktop ? desktop->canvas.framebuffer().size() : render::Size{640, 480};
                // Half of the added width goes to the left, so the wider menu stays centred on the
                // place of the narrow one. The inner `max` keeps the upper limit from falling
                // below 0 when the menu is wider than the canvas, since `std::clamp` needs its
                // limits in order.
                menu_at_.x = std::clamp(menu_at_.x - (size.width - menu_size.width) / 2, 0,
                                        std::max(0, canvas.width - size.width));
                menu_at_.y = std::clamp(menu_at_.y, 0, std::max(0, canvas.height - size.height));
            }
            page_at_ = services_ ? services_->menu_anchor(0, page_size) : render::Point{32, 96};
            if (services_) services_->cover_title();
            if (start_page_)
                open_page(ctx, *start_page_);
            else
                draw_menu(ctx);
        } catch (const std::exception& error) {
            VLM_LOG("app", error, "window '{}' (R9.FMT {}) cannot be drawn: {}", entry_->name, menu_window,
                    log::printable(error.what(), 4096));
            // The song was started before the drawing failed, so the music is handed back here;
            // `stop_song` does nothing if it is called again later.
            stop_song(ctx);
            return Step::close;
        }
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t event) override {
        try {
            // Tested first because the codes overlap: 1000 opens the overview from the menu, but
            // on the overview it selects the whole map.
            if (page_shown_) {
                page_event(ctx, event);
                return Step::keep;
            }
            if (event >= code::first_button && event < code::first_tool) {
                open_page(ctx, static_cast<Page>(event - code::first_button));
                return Step::keep;
            }
            // Codes 1003 to 1006 become tools 0 to 3. They count only while the widened menu
            // exists, and the window closes after passing the request on.
            if (event >= code::first_tool && event <= code::last_tool && modern_menu_ && services_) {
                services_->request_info_tool(event - code::first_tool);
                return Step::close;
            }
        } catch (const std::exception& error) {
            VLM_LOG("app", error, "Spielinfo event {:#x} failed: {}", event, log::printable(error.what(), 4096));
            return Step::close;
        }
        return Step::keep;
    }

    // Each wheel step becomes one up or down event of the diagram, up for positive steps. The
    // other pages and the menu ignore the wheel.
    Step on_wheel(WindowContext& ctx, int steps, render::Point) override {
        if (!page_shown_ || page_ != Page::diagram) return Step::keep;
        for (int i = 0, n = std::abs(steps); i < n; ++i)
            if (on_event(ctx, steps > 0 ? diagram_code::up : diagram_code::down) == Step::close) return Step::close;
        return Step::keep;
    }

    // Only a page is redrawn here; with the menu up nothing is done.
    Step on_resume(WindowContext& ctx) override {
        if (page_shown_) redraw_page(ctx);
        return Step::keep;
    }

    void close(WindowContext& ctx) override {
        stop_song(ctx);
        begin_frame(ctx);
    }

    // On a page Escape arrives as code 27 and leads back to the menu; the menu itself does not
    // claim the key.
    bool takes_escape() const override { return page_shown_; }
    /// Right Shift and Left or Right step the overview's slider.
    bool takes_scroll_codes() const override { return page_shown_ && page_ == Page::overview; }

private:
    // The flag limits this to one call of `resume_music` for a song started in `open`, however
    // often the window is told to stop.
    void stop_song(WindowContext& ctx) {
        if (!song_playing_) return;
        if (audio::AudioService* sound = ctx.audio()) sound->resume_music();
        song_playing_ = false;
    }

    // Null without a desktop or without loaded window descriptions; callers have to check.
    static const formats::R9Fmt* descriptions(WindowContext& ctx) {
        const ui::Desktop* desktop = ctx.desktop();
        return desktop ? desktop->resources.windows : nullptr;
    }

    void build_modern_menu(WindowContext& ctx) {
        modern_menu_.reset();
        const formats::R9Fmt* fmt = descriptions(ctx);
        if (!ctx.modern_presentation() || services_ == nullptr || fmt == nullptr || fmt->windows.size() <= menu_window)
            return;
        const Language language = ctx.language();
        // The order matters: the labels stand for the tool numbers 0 to 3 that `on_event` derives
        // from the codes.
        const std::vector<std::string> labels = {
            to_game_charset(language == Language::en ? "MESSAGE LOG" : "NACHRICHTEN-LOG"),
            builtin_text(Text::vehicle_list, language),
            builtin_text(Text::station_list, language),
            builtin_text(Text::history_graph, language),
        };
        modern_menu_ = widen_menu(fmt->window(menu_window), labels);
        if (!modern_menu_)
            VLM_LOG("app", warn, "INFORMATION: window 5 of R9.FMT has another shape; the original three buttons stay");
    }

    void draw_menu(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        origin = menu_at_;
        if (modern_menu_)
            draw_fmt(ctx, *modern_menu_, menu_at_, 0);
        else
            draw_fmt(ctx, menu_window, menu_at_, 0);
        page_shown_ = false;
    }

    // `scale_`, `slider_` and `lines_` are left alone, so a page opened again from the menu shows
    // the choice made before.
    void back_to_menu(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        begin_frame(ctx);
        page_shown_ = false;
        draw_menu(ctx);
    }

    // Sets `page_` and `page_shown_` before drawing, because `draw_page_content` picks its window
    // and content by `page_`. Without a desktop it returns early and the state stays unchanged.
    void open_page(WindowContext& ctx, Page page) {
        VLM_LOG_SCOPE("GameInfoWindow::open_page", "page={} scale={} lines={} vehicle={}", static_cast<int>(page),
                      scale_, lines_, diagram_.vehicle);
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        begin_frame(ctx);
        page_ = page;
        page_shown_ = true;
        origin = page_at_;
        draw_fmt(ctx, first_page_window + static_cast<std::uint32_t>(page), page_at_, 0);
        if (page == Page::diagram) {
            diagram_.open(ctx);
            add_hits(diagram_.vehicle_hits(ctx));
        } else {
            draw_fmt(ctx, name_bar_window, {page_at_.x, page_at_.y + name_bar_offset}, 0);
            // The rectangle is the inside of the slider's track, the same rows 297 to 306 that
            // `draw_knob` fills.
            if (page == Page::overview)
                add_hits({ui::HitEntry::area(ui::HitKind::window_rect, code::scroll_bar, 9, 297, 550, 306, 0),
                          ui::HitEntry{}});
        }
        draw_page_content(ctx);
    }

    // For changes within an open page. It neither begins a frame nor adds hit entries, so those
    // added by `open_page` are not added twice.
    void redraw_page(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        desktop->renderer.draw(desktop->canvas, first_page_window + static_cast<std::uint32_t>(page_), page_at_.x,
                               page_at_.y, window_options(ctx, *desktop));
        draw_page_content(ctx);
    }

    void page_event(WindowContext& ctx, std::uint16_t event) {
        if (event == code::escape) {
            back_to_menu(ctx);
            return;
        }
        switch (page_) {
        case Page::overview: {
            if (event == code::first_button + 2) {
                export_bmp(ctx);
                return;
            }
            // The old values are kept so that the page is drawn again only if the event changed
            // something; pressing the active scale's button costs nothing.
            const std::int32_t scale = scale_, slider = slider_;
            if (event == code::first_button) {
                scale_ = 8;
            } else if (event == code::first_button + 1) {
                scale_ = 4;
            } else if (event == code::scroll_bar && scale_ == 4) {
                // Puts the middle of the knob under the cursor: the knob begins at slider - 174,
                // which is cursor - 142, and reaches 283 pixels further. The bar reacts only at
                // the close scale, as the other one shows the whole width.
                if (const ui::Desktop* desktop = ctx.desktop()) slider_ = desktop->cursor.position.x - page_at_.x + 32;
            } else if (event == code::scroll_left || event == code::scroll_right) {
                // Goes through the step number, so a position set by mouse snaps to the grid of
                // steps: 300 is step 27, and the right arrow leads to step 28 at 304.
                const std::int32_t step =
                    std::clamp(slider_step(slider_) + (event == code::scroll_left ? -1 : 1), 0, last_step);
                slider_ = slider_of_step(step);
            }
            // A click near the ends of the track gives a position outside the range; page column 9
            // would give 41 and becomes 183.
            slider_ = std::clamp(slider_, slider_min, slider_max);
            if (scale != scale_ || slider != slider_) redraw_page(ctx);
            return;
        }
        case Page::lines: {
            if (event == code::first_button + 2) {
                export_bmp(ctx);
                return;
            }
            const bool lines = lines_;
            if (event == code::first_button) lines_ = false;
            if (event == code::first_button + 1) lines_ = true;
            if (lines != lines_) redraw_page(ctx);
            return;
        }
        case Page::diagram:
            // The diagram's export is its first button, 1000, while the other two pages export
            // with their third, 1002.
            if (event == diagram_code::export_page) {
                export_bmp(ctx);
                return;
            }
            if (diagram_.on_event(ctx, event)) redraw_page(ctx);
            return;
        }
    }

    void export_bmp(WindowContext& ctx) {
        formats::Palette palette;
        if (const std::uint8_t* screen = ctx.current_palette()) {
            // The source must hold `Palette::byte_count` bytes, as that many are copied
            // unconditionally.
            std::copy(screen, screen + formats::Palette::byte_count, palette.bytes.begin());
        } else {
            palette = formats::grey_palette();
            VLM_LOG("app", warn, "BMP export: no screen palette, the file gets a grey ramp");
        }
        ui::Desktop* desktop = ctx.desktop();
        const render::Rect area{page_at_.x, page_at_.y, export_size.width, export_size.height};
        BmpExportRequest request;
        request.name = "R9";
        request.position = {page_at_.x + 408, page_at_.y - 80};
        request.has_position = true;
        // The callback outlives this call, so the area, folder and palette are captured by value.
        // The desktop is captured as a bare pointer and has to live until the file is written. The
        // pixels are read from the framebuffer when the callback runs, not now.
        request.write = [desktop, area, folder = ctx.export_folder(), palette](const std::string& name) {
            if (desktop == nullptr) return false;
            const ui::CursorGuard hidden(*desktop);
            return write_bmp(folder / (bmp_file_stem(name) + ".BMP"), desktop->canvas.framebuffer(), area, palette);
        };
        request_bmp_export(std::move(request));
        ctx.open_window("bmp_export");
    }

    void draw_page_content(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        ui::Canvas& canvas = desktop->canvas;
        const std::int32_t x = page_at_.x, y = page_at_.y;
        const auto window = first_page_window + static_cast<std::uint32_t>(page_);
        // The window number is checked against the list before use; without a description the
        // highlight is left out and the rest of the page is still drawn.
        if (const formats::R9Fmt* fmt = descriptions(ctx); fmt && window < fmt->windows.size()) {
            const auto& records = fmt->window(window).records;
            if (page_ == Page::overview)
                choice_highlight(canvas, desktop->resources.fonts, records, page_at_, scale_ == 8 ? 0 : 1);
            if (page_ == Page::lines)
                choice_highlight(canvas, desktop->resources.fonts, records, page_at_, lines_ ? 1 : 0);
        }
        // The diagram draws its own content; the grid, slider track and name bar below belong to
        // the two map pages.
        if (page_ == Page::diagram) {
            diagram_.draw(ctx, page_at_);
            return;
        }
        // Backdrop and grid come first, so they remain visible wherever the map does not cover
        // them, or everywhere if no map is drawn.
        canvas.fill_rect(x + 8, y + 40, x + 551, y + 295, colour::backdrop);
        for (std::int32_t gx = x + 8; gx <= x + 548; gx += 4)
            canvas.line(gx, y + 40, gx, y + 295, colour::grid);
        for (std::int32_t gy = y + 40; gy <= y + 292; gy += 4)
            canvas.line(x + 8, gy, x + 551, gy, colour::grid);
        canvas.frame(x + 8, y + 40, x + 551, y + 296, colour::grid);
        canvas.frame(x + 8, y + 296, x + 551, y + 307, colour::grid);
        const GameSession* session = ctx.session();
        if (page_ == Page::lines)
            draw_lines(ctx, session);
        else
            draw_overview(ctx);
        draw_name_bar(ctx, session);
    }

    void draw_knob(ui::Canvas& canvas, std::int32_t left, std::int32_t right) const {
        canvas.fill_rect(page_at_.x + left, page_at_.y + 297, page_at_.x + right, page_at_.y + 306, colour::knob);
        canvas.frame(page_at_.x + left, page_at_.y + 297, page_at_.x + right, page_at_.y + 306, colour::knob_edge);
    }

    void draw_overview(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        ui::Canvas& canvas = desktop->canvas;
        const std::int32_t x = page_at_.x, y = page_at_.y;
        if (scale_ == 8) {
            draw_knob(canvas, 9, 550);
        } else {
            // The knob covers only part of the track at this scale, so the track is emptied first;
            // otherwise a knob at an earlier position could remain visible.
            canvas.fill_rect(x + 9, y + 297, x + 550, y + 306, colour::backdrop);
            // Slider 183 puts the knob at 9 to 292, and 440 puts it at 266 to 549, just inside the
            // track.
            const std::int32_t d = std::clamp(slider_ - 174, 9, 267);
            draw_knob(canvas, d, d + 283);
        }
        // Without a game the map painter draws nothing and says so.
        const OverviewScale& s = scale_ == 8 ? whole_scale : close_scale;
        const std::int32_t start = scale_ == 8 ? 0 : slider_step(slider_);
        std::vector<render::MapViewport> viewports;
        // Strips across the map, the last one as wide as the cells left; each in six blocks down.
        for (std::int32_t g = 0;; ++g) {
            // Six blocks per strip, strip by strip: the drawing callback recovers both from the
            // index as i / 6 and i % 6, so the order here and the 6 there must agree.
            for (std::int32_t t = 0; t < 6; ++t) {
                render::MapViewport v;
                // `* ` binds tighter than `|`, so the strip's first cell is made odd before the
                // scroll step is added: 1, 21, 41 and 61 at the close scale without scrolling.
                v.cell_x = (s.strip_cells * g | 1) + start;
                // Blocks follow each other at 22 cell rows. The close scale runs from -59 to 51,
                // the whole map from -119 to -9.
                v.cell_y = 22 * t - s.first_row + 1;
                v.origin = {32, 16};
                // The last strip is narrower: at the close scale 66 - 60 = 6 cells remain, 192
                // pixels instead of 640.
                v.screen = {s.source_x, overview_source_y,
                            std::min(s.rows - s.strip_cells * g, s.strip_cells) * 32 / s.zoom, s.view_height};
                v.level = render::top_level;
                v.zoom = s.zoom;
                v.exact_clip = ctx.modern_presentation();
                viewports.push_back(v);
            }
            if (s.strip_cells * (g + 1) >= s.rows) break;
        }
        if (picture_.size() != overview_picture) picture_ = render::Framebuffer8(overview_picture);
        // The blocks share one picture, and a place the painter leaves empty (off the map) must not
        // show the block drawn before. Only the pixels that reach the page are read, so only those
        // are cleared, before each block: clearing the whole view costs more than drawing it.
        const auto source = [&](std::int32_t c) {
            return picture_.row(overview_source_y + 4 * c)
                .subspan(static_cast<std::size_t>(s.source_x), static_cast<std::size_t>(4 * s.strip_width));
        };
        const auto clear_samples = [&] {
            for (std::int32_t c = 0; c < s.block_rows; ++c)
                std::ranges::fill(source(c), std::uint8_t{0});
        };
        // The callback clears only after copying a block, so the first block needs this clearing
        // of its own.
        clear_samples();
        const render::Rect clip{x + s.clip.x, y + s.clip.y, s.clip.width, s.clip.height};
        render::Framebuffer8& page = canvas.framebuffer();
        // The page's clip is also cut to the framebuffer, which keeps the row and column writes
        // below inside its memory.
        const render::Rect on_page = render::clip_rect(clip, page.size());
        ctx.draw_map_view(picture_, viewports, [&](std::size_t i) {
            const auto g = static_cast<std::int32_t>(i / 6), t = static_cast<std::int32_t>(i % 6);
            // Every fourth pixel of every fourth row of the drawing, inside the clip.
            const std::int32_t left = x + s.strip_width * g + s.left;
            // `from` and `to` are columns within the strip. At the close scale the fourth strip
            // begins at page column 496 and the clip ends at 544, so 48 of its 160 columns are
            // copied, just the width of its 6 cells.
            const std::int32_t from = std::max(0, on_page.x - left);
            const std::int32_t to = std::min(s.strip_width, on_page.x + on_page.width - left);
            for (std::int32_t c = 0; c < s.block_rows && from < to; ++c) {
                const std::int32_t py = y + s.block_rows * t + s.top + c;
                // Rows outside the clip are skipped one by one: the close scale's first block
                // starts at page row 48 and the clip at 50, so its first two rows are dropped.
                if (py < on_page.y || py >= on_page.y + on_page.height) continue;
                every_fourth(source(c).data() + 4 * from, page.row(py).data() + left + from, to - from);
            }
            clear_samples();
        });
    }

    void draw_lines(WindowContext& ctx, const GameSession* session) {
        ui::Desktop* desktop = ctx.desktop();
        draw_knob(desktop->canvas, 9, 550);
        const auto* table = ctx.satellite_table();
        // Without a game or a colour table the empty grid stays, and the caller still goes on to
        // the name bar.
        if (session == nullptr || table == nullptr) return;
        render::Framebuffer8& page = desktop->canvas.framebuffer();
        const std::int32_t x = page_at_.x, y = page_at_.y;
        try {
            const render::SatelliteMap satellite(*table);
            const world::MapData map = session->current_map();
            std::uint8_t carried = 0;
            std::array<std::uint8_t, 16> pixels{};
            // Rows 0..5 and 127 lie under the map's edge and are never drawn.
            for (std::int32_t r = 6; r <= 126; ++r) {
                // Each group of four cells fills 16 pixels, so a cell is 4 pixels wide and 2 high.
                // Row 6 lands on page rows 48 and 49, row 126 on 288 and 289.
                for (std::int32_t c = 0; c <= 124; c += 4) {
                    std::array<std::uint8_t, 4> k{};
                    for (std::int32_t j = 0; j < 4; ++j)
                        k[static_cast<std::size_t>(j)] = satellite.overview_colour(map, c + j, r, lines_);
                    if (r % 2 == 0) {
                        for (std::size_t n = 0; n < 16; ++n)
                            pixels[n] = k[n / 4];
                    } else {
                        // Odd rows sit two pixels further right, behind the colour the last group ended with.
                        pixels[0] = pixels[1] = carried;
                        for (std::size_t n = 2; n < 16; ++n)
                            pixels[n] = k[(n - 2) / 4];
                        // In an odd row the fourth cell has only pixels 14 and 15 left in its
                        // group; its other two are drawn as the first two pixels of the next
                        // group.
                        carried = k[3];
                    }
                    for (std::int32_t n = 0; n < 16; ++n) {
                        const std::uint8_t value = pixels[static_cast<std::size_t>(n)];
                        page.set({x + 24 + 4 * c + n, y + 36 + 2 * r}, value);
                        page.set({x + 24 + 4 * c + n, y + 37 + 2 * r}, value);
                    }
                }
            }
        } catch (const std::exception& error) {
            // A failure costs only the rest of the map: rows already drawn stay, and the window
            // remains open.
            VLM_LOG("app", warn, "Spielinfo line map not drawn: {}", log::printable(error.what(), 4096));
        }
    }

    void draw_name_bar(WindowContext& ctx, const GameSession* session) {
        ui::Desktop* desktop = ctx.desktop();
        const formats::BitmapFont* font = desktop->resources.fonts.large16;
        if (session == nullptr || font == nullptr) return;
        const sim::GameState& state = session->simulation().state;
        // The names are cut to 18 and 16 characters and drawn inside the bar, 14 rows below its
        // top at 316. They appear only with a game and the large font loaded.
        desktop->canvas.draw_text8(*font, trimmed_field(state.city_name, 18), page_at_.x + 118, page_at_.y + 330,
                                   colour::text, false);
        desktop->canvas.draw_text8(*font, trimmed_field(state.company_name, 16), page_at_.x + 409, page_at_.y + 330,
                                   colour::text, false);
    }

    // Not owned: the registry entry must outlive the window, whose error message reads its name.
    const WindowEntry* entry_;
    std::optional<Page> start_page_;
    // May be null; then the menu and pages use fixed positions and the menu is not widened.
    SystemServices* services_ = nullptr;
    render::Point menu_at_;
    render::Point page_at_;
    bool page_shown_ = false;
    bool song_playing_ = false;
    std::optional<formats::FmtWindow> modern_menu_;
    // Has meaning only while `page_shown_` is set; after a return to the menu it still names the
    // last page.
    Page page_ = Page::overview;
    // Either 8 for the whole map or 4 for the close view; the drawing tests for 8 and treats
    // anything else as close.
    std::int32_t scale_ = 4;
    bool lines_ = false;
    std::int32_t slider_ = slider_min;
    DiagramPage diagram_;
    /// What the overview's strips are drawn into, kept for the page's next drawing.
    render::Framebuffer8 picture_;
};

} // namespace

std::unique_ptr<GameWindow> factory::game_info(const WindowEntry& entry) {
    return std::make_unique<GameInfoWindow>(entry);
}

} // namespace vlm::app
