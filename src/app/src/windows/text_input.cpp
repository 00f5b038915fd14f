/*
 * Lets the user edit one line of text, by typing or by clicking characters in a grid. A caller
 * first stores a request; the factory then moves it into a new window, so one request feeds one
 * window. Keys, grid cells and clicks in the field arrive as event codes that change the text or
 * the cursor, after which the window picture is drawn again with grid, field and caret on top.
 * Accepting hands the text to the request's callback and closes the window. The waiting request is
 * shared state, checked for its owner thread at each use.
 */
#include <vlm/app/text_input.hpp>

#include <algorithm>
#include <optional>

#include <vlm/app/game_window.hpp>
#include <vlm/app/thread_owner.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::uint32_t edit_window = 19;
constexpr std::uint16_t accept_code = 1000;
constexpr std::uint16_t delete_left_code = 1001;
constexpr std::uint16_t delete_right_code = 1002;
constexpr std::uint16_t field_code = 1003;
constexpr std::uint16_t grid_first_code = 256;
// Columns times rows must equal the size of text_input_chars, 13 * 5 = 65. Cell i sends code 256 +
// i, so the grid uses 256 to 320.
constexpr std::int32_t grid_columns = 13;
constexpr std::int32_t grid_rows = 5;
constexpr std::int32_t cell_width = 13;
constexpr std::int32_t cell_height = 18;
constexpr render::Point grid_at{10, 40};
constexpr render::Rect field{62, 10, 168, 20};
constexpr std::int32_t text_x = 66;
// The caret position and the click in the field both count 8 pixels per character, so the font
// used for the text has to keep that width.
constexpr std::int32_t char_width = 8;
constexpr std::uint8_t cell_colour = 11;
constexpr std::uint8_t ink = 187;
constexpr std::uint8_t field_colour = 191;
// The grid and the field may reach beyond window 19's size (its description comes from the game data),
// so what lies under them is saved apart and put back after the window's own background.
constexpr std::int32_t contents_right = field.x + field.width - 1;
// The last row starts at 40 + 4 * 18 = 112 and its fill ends at 128, which is 40 + 90 - 2. The
// right edge comes from the field (229), because the grid already ends at 177.
constexpr std::int32_t contents_bottom = grid_at.y + (grid_rows * cell_height) - 2;
constexpr render::Rect contents_box{grid_at.x, field.y, contents_right - grid_at.x + 1, contents_bottom - field.y + 1};
constexpr std::int32_t contents_background_id = 2019;

// Only the main thread asks for text; the slot has no lock.
std::optional<TextInputRequest>& pending_request() {
    static std::optional<TextInputRequest> pending;
    return pending;
}
// Built at compile time, so it is ready before any start-up code could call the functions that
// check it.
constinit ThreadOwner pending_owner("the pending text input");

// Keeps cursor_ between 0 and text_.size(), both included; it is the index where the next
// character goes in, so the end of the text is a valid place.
class TextInputWindow final : public GameWindow {
public:
    explicit TextInputWindow(TextInputRequest request) : request_(std::move(request)) {
        // The limit is lowered first, because both the cut below and insert() rely on it.
        request_.max_length = std::min(request_.max_length, text_input_limit);
        text_ = request_.text;
        if (text_.size() > request_.max_length) text_.resize(request_.max_length);
        cursor_ = text_.size();
    }

    Step open(WindowContext& ctx) override {
        VLM_LOG_SCOPE("TextInputWindow::open");
        origin = request_.position;
        if (ui::Desktop* desktop = ctx.desktop()) {
            const ui::CursorGuard hidden(*desktop);
            // Saved before draw_fmt() paints over these pixels; close() puts them back only if
            // this reported success.
            contents_saved_ =
                desktop->backgrounds.save(desktop->canvas, contents_background_id, origin.x + contents_box.x,
                                          origin.y + contents_box.y, contents_box.width, contents_box.height);
        }
        draw_fmt(ctx, edit_window, origin, 0);
        ui::HitEntry grid;
        grid.kind = grid_first_code - ui::grid_id_base;
        grid.flags = ui::swap_flags;
        grid.columns = grid_columns;
        grid.rows = grid_rows;
        grid.cell_width = cell_width;
        grid.cell_height = cell_height;
        grid.grid_x = grid_at.x;
        grid.grid_y = grid_at.y;
        add_hits({grid,
                  ui::HitEntry::area(ui::HitKind::window_rect, field_code, field.x, field.y, field.x + field.width - 1,
                                     field.y + field.height - 1, 0),
                  ui::HitEntry{}});
        draw_contents(ctx);
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        if (code == ui::event::backspace || code == delete_left_code) {
            // At cursor 0 nothing stands to the left, and the test also keeps the unsigned cursor
            // from wrapping round.
            if (cursor_ > 0) text_.erase(--cursor_, 1);
        } else if (code == delete_right_code) {
            if (cursor_ < text_.size()) text_.erase(cursor_, 1);
        } else if (code >= 32 && code <= 96) {
            insert(static_cast<std::uint8_t>(code));
        } else if (code >= 97 && code <= 122) {
            // Small letters become capitals: 97 - 32 = 65, 'A'. The table's bytes 102 to 104 can
            // therefore be entered only through the grid.
            insert(static_cast<std::uint8_t>(code - 32));
        } else if (code >= grid_first_code && code < grid_first_code + text_input_chars.size()) {
            insert(text_input_chars[code - grid_first_code]);
        } else if (code == field_code) {
            const ui::Desktop* desktop = ctx.desktop();
            const std::int64_t px = desktop != nullptr ? desktop->input.pointer.x : origin.x;
            // Text starts 4 pixels inside the field, so dividing from the field's edge picks the
            // nearest gap between characters: offsets 62 to 69 give 0, 70 to 77 give 1. Clicks
            // past the text are clamped to its end.
            const std::int64_t column = (px - origin.x - field.x) / char_width;
            cursor_ = static_cast<std::size_t>(std::clamp<std::int64_t>(column, 0, std::int64_t(text_.size())));
        } else if (code == accept_code) {
            VLM_LOG("app", info, "text input accepted: '{}'", log::printable(text_));
            // The callback runs while the window is still open, and it is optional.
            if (request_.on_accept) request_.on_accept(text_);
            return Step::close;
        } else {
            // Unknown codes leave before the redraw, since nothing has changed.
            return Step::keep;
        }
        redraw_after_edit(ctx);
        return Step::keep;
    }

    std::uint16_t return_code() const override { return accept_code; }
    bool edits_text() const override { return true; }

    void close(WindowContext& ctx) override {
        // The base class goes first; restoring the contents earlier would let the window's own
        // background cover part of them.
        GameWindow::close(ctx);
        ui::Desktop* desktop = ctx.desktop();
        if (!contents_saved_ || desktop == nullptr) return;
        const ui::CursorGuard hidden(*desktop);
        desktop->backgrounds.restore(desktop->canvas, contents_background_id, origin.x + contents_box.x,
                                     origin.y + contents_box.y);
        contents_saved_ = false;
    }

private:
    void insert(std::uint8_t byte) {
        // Refuses the grid's empty cells, typed characters outside the table, such as '[', and
        // anything beyond the limit.
        if (!text_input_allows(byte) || text_.size() >= request_.max_length) return;
        text_.insert(text_.begin() + static_cast<std::ptrdiff_t>(cursor_), static_cast<char>(byte));
        ++cursor_;
    }

    void redraw_after_edit(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        const ui::CursorGuard guard(*desktop);
        if (desktop->resources.windows != nullptr) {
            try {
                // The picture must come before the contents, which it would otherwise cover. If
                // drawing throws, the error is logged and the contents are still drawn, so the
                // edit stays visible.
                desktop->renderer.draw(desktop->canvas, edit_window, origin.x, origin.y, window_options(ctx, *desktop));
            } catch (const std::exception& e) {
                VLM_LOG("app", error, "text input: window {} cannot be drawn: {}", edit_window,
                        log::printable(e.what(), 4096));
            }
        }
        draw_contents(ctx);
    }

    void draw_contents(WindowContext& ctx) const {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || desktop->resources.fonts.large16 == nullptr) return;
        const formats::BitmapFont& font = *desktop->resources.fonts.large16;
        ui::Canvas& canvas = desktop->canvas;
        const std::int32_t x = origin.x;
        const std::int32_t y = origin.y;
        for (std::size_t i = 0; i < text_input_chars.size(); ++i) {
            const auto c = static_cast<std::int32_t>(i) % grid_columns;
            const auto r = static_cast<std::int32_t>(i) / grid_columns;
            const std::int32_t cx = x + grid_at.x + cell_width * c;
            const std::int32_t cy = y + grid_at.y + cell_height * r;
            // The far corner is included, so a cell fills 12 by 17 pixels and leaves a one-pixel
            // gap. Index 14, 'O', is column 1, row 1, at offset 23, 58.
            canvas.fill_rect(cx, cy, cx + cell_width - 2, cy + cell_height - 2, cell_colour);
            const std::uint8_t byte = text_input_chars[i];
            if (byte != 0 && byte != ' ') {
                const char one = static_cast<char>(byte);
                canvas.draw_text(font, std::string_view(&one, 1), cx + 2, cy + 1, ink, false);
            }
        }
        canvas.fill_rect(x + field.x, y + field.y, x + field.x + field.width - 1, y + field.y + field.height - 1,
                         field_colour);
        canvas.frame(x + field.x, y + field.y, x + field.x + field.width - 1, y + field.y + field.height - 1,
                     cell_colour);
        canvas.draw_text(font, text_, x + text_x, y + 12, ink, false);
        const std::int32_t caret_x = x + text_x + char_width * static_cast<std::int32_t>(cursor_);
        canvas.line(caret_x, y + 13, caret_x, y + 26, ink);
    }

    TextInputRequest request_;
    std::string text_;
    std::size_t cursor_ = 0;
    bool contents_saved_ = false;
};

} // namespace

// clang-format off
const std::array<std::uint8_t, 65> text_input_chars = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
    'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z',
    ' ', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '!', '"',
    '#', '$', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.', '/',
    ':', ';', '<', '=', '>', '?', '@', 102, 103, 104, 0,   0,   0,
};
// clang-format on

bool text_input_allows(std::uint8_t byte) {
    // Zero needs its own test because the table holds zeros as filler for its last three cells.
    return byte != 0 && std::ranges::find(text_input_chars, byte) != text_input_chars.end();
}

void request_text_input(TextInputRequest request) {
    pending_owner.check();
    // A request still waiting is replaced, and its callback is not called.
    pending_request() = std::move(request);
}

bool text_input_pending() {
    pending_owner.check();
    return pending_request().has_value();
}

namespace factory {

std::unique_ptr<GameWindow> text_input(const WindowEntry& entry) {
    pending_owner.check();
    auto& pending = pending_request();
    if (!pending) {
        VLM_LOG("app", warn, "window '{}' opened without a request_text_input(); nothing to edit", entry.name);
        return silent_window(entry);
    }
    auto window = std::make_unique<TextInputWindow>(std::move(*pending));
    // Moving from the value leaves the optional filled, so without this reset text_input_pending()
    // would stay true and a second window would open on a moved-from request.
    pending.reset();
    return window;
}

} // namespace factory

} // namespace vlm::app
