/*
 * Turns a message request into wrapped lines, a portrait and a voice clip, then shows them in a
 * box that waits to be dismissed. `resolve_message` does the lookups without touching the screen;
 * `open` draws its result and starts the voice. After that `update` is called repeatedly until it
 * returns true, having closed the box itself. The voice hooks are kept by pointer, so they must
 * outlive the open box.
 */
#include <vlm/ui/message_box.hpp>

#include <array>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/ui/colours.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::ui {

namespace {

constexpr std::string_view closing_marks = "!),.:;?";
/// Own texts share the box with the portrait: fewer lines, never the 33rd character.
constexpr std::size_t own_message_lines = 3;
constexpr std::int32_t own_message_pixels = 256;
/// Dialog numbers of own texts pick voice clips from here on.
constexpr std::int32_t own_voice_base = 990;
/// The box's click area, from the screen's top-left corner.
constexpr std::int32_t click_width = 640;
constexpr std::int32_t click_height = 400;
constexpr std::int32_t box_from_right = 416;
constexpr std::int32_t box_from_top = 336;

// One portrait replacement, made when the flag that `flag` points to is set in the caller's
// `PortraitRemap`.
struct Swap {
    bool PortraitRemap::*flag;
    std::int32_t from;
    std::int32_t to;
};
// clang-format off
//                                flag                     from  to
constexpr std::array<Swap, 4> swaps{{
    {&PortraitRemap::swap_17, 17, 31},
    {&PortraitRemap::swap_19, 19, 20},
    {&PortraitRemap::swap_28, 28, 18},
    {&PortraitRemap::swap_30, 30, 12},
}};
// clang-format on

} // namespace

// Squeezes runs of spaces to one, then cuts the text into lines of up to 32 characters, or 33 when
// the last is a closing mark. Text beyond `max_lines` is dropped without notice, which is why the
// fit checks below ask for more lines than they accept.
std::vector<std::string> wrap_message(std::string_view text, std::size_t max_lines) {
    std::string s;
    s.reserve(text.size());
    for (const char c : text)
        if (c != ' ' || s.empty() || s.back() != ' ') s.push_back(c);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    const std::size_t length = s.size();
    while (pos < length && lines.size() < max_lines) {
        // Skips the space at which the previous line was broken.
        if (s[pos] == ' ') ++pos;
        // A space at the very end would otherwise make an empty last line.
        if (pos == length) break;
        const std::size_t rest = length - pos;
        std::size_t n = message_line_length;
        if (rest <= message_line_length) {
            n = rest;
        } else {
            // Looks backwards for the longest line that ends before a space or at the end of the
            // text. With 32 letters and a full stop, k = 33 reaches the end on a mark, so the stop
            // stays on the line. A word with no break in reach leaves n at 32 and is cut, so the
            // loop always advances.
            for (std::size_t k = message_line_length + 1; k >= 1; --k) {
                const bool at_break = pos + k == length || s[pos + k] == ' ';
                const bool mark_ok =
                    k <= message_line_length || closing_marks.find(s[pos + k - 1]) != std::string::npos;
                if (at_break && mark_ok) {
                    n = k;
                    break;
                }
            }
        }
        lines.push_back(s.substr(pos, n));
        pos += n;
    }
    return lines;
}

bool fits_message_box(std::string_view text) {
    // Wrapping to just `message_box_lines` could never report too many, so the limit is doubled to
    // let surplus lines show up.
    return wrap_message(text, 2 * message_box_lines).size() <= message_box_lines;
}

bool fits_own_message(std::string_view text) {
    // Own texts keep to 256 pixels a line (32 characters of 8): the 33-character line the wrap
    // allows before a closing mark does not fit here.
    const auto lines = wrap_message(text, 2 * message_box_lines);
    if (lines.size() > own_message_lines) return false;
    for (const auto& line : lines)
        if (line.size() > message_line_length) return false;
    return true;
}

// Returns nothing when messages are off or the request carries none. A speaker below `own_text`
// takes the text from the dialog table; higher values carry their own text, with the real speaker
// number added to one of two bases.
std::optional<ResolvedMessage> resolve_message(const MessageRequest& request, const formats::MessageTable& dialogs,
                                               const formats::MessageTable& names, bool show, PortraitRemap remap) {
    if (!show || request.dialog == MessageRequest::no_message) return std::nullopt;
    ResolvedMessage out;
    std::string text;
    std::int32_t speaker = request.speaker;
    std::int32_t voice = request.dialog;
    if (request.speaker < MessageRequest::own_text) {
        // Going through 32 bits first turns a negative number into a large index, -1 into
        // 4294967295, without sign extension to 64 bits.
        const auto& record = dialogs.record(static_cast<std::uint64_t>(static_cast<std::uint32_t>(request.dialog)));
        text = record.text;
        out.variant = record.second_digit;
    } else {
        text = request.text;
        speaker = request.speaker - MessageRequest::own_text;
        // The variant base is tested second and replaces the speaker worked out from the plain
        // base.
        if (request.speaker >= MessageRequest::own_text_variant) {
            speaker = request.speaker - MessageRequest::own_text_variant;
            out.variant = 1;
        }
        voice = request.dialog + own_voice_base;
        // A text that does not fit is only logged; it is still shown, cut to the box's lines
        // further down.
        if (!fits_own_message(text))
            VLM_LOG("ui", warn, "own message text does not fit the box (max {} lines of {} px): '{}'",
                    own_message_lines, own_message_pixels, log::printable(text, 1024));
    }
    const auto& name = names.record(static_cast<std::uint64_t>(static_cast<std::uint32_t>(speaker)));
    out.title = name.text;
    out.portrait = name.first_digit * 10 + name.second_digit;
    bool remapped = false;
    // No replacement number is also a `from` value in the table, so a portrait is swapped at most
    // once whatever the order of the entries.
    for (const Swap& swap : swaps)
        if (remap.*swap.flag && out.portrait == swap.from) {
            out.portrait = swap.to;
            remapped = true;
        }
    // Portrait 17 with `swap_17` set becomes 31, and with variant 1 the picture is F311.256.
    out.picture_file = fmt::format("F{:02}{}.256", out.portrait, out.variant);
    // The clip name is built from the portrait number, so a swapped portrait gets no clip and the
    // box opens silent. Portrait 5 with voice 12 gives 10512.CD.
    if (!remapped) out.voice_file = fmt::format("1{:02}{}.CD", out.portrait, voice);
    out.lines = wrap_message(text, message_box_lines);
    return out;
}

void MessageBox::open(Desktop& desktop, const ResolvedMessage& message, const VoiceHooks* voice) {
    VLM_LOG_SCOPE("MessageBox::open", "title={} portrait={} lines={}", message.title, message.portrait,
                  message.lines.size());
    const render::Rect area = desktop.game_rect();
    // The box hangs from the right side of the game area: 640 wide from 0 puts its left edge at
    // 224.
    x = area.x + area.width - box_from_right;
    y = area.y + box_from_top;
    {
        CursorGuard guard(desktop);
        desktop.open_window(window_number, x, y);
        // A missing picture or font leaves that part of the box undrawn, but the box still opens
        // and can be dismissed.
        const formats::IndexedImage* portrait =
            desktop.resources.pictures ? desktop.resources.pictures->picture(message.picture_file) : nullptr;
        if (portrait)
            desktop.canvas.draw_picture(*portrait, x + 2, y + 6);
        else
            VLM_LOG("ui", warn, "portrait picture {} is missing", message.picture_file);
        if (const formats::BitmapFont* font = desktop.resources.fonts.large16) {
            desktop.canvas.draw_text8(*font, message.title, x + 104, y + 28, colour::frame, false);
            for (std::size_t i = 0; i < message.lines.size(); ++i)
                desktop.canvas.draw_text8(*font, message.lines[i], x + 104, y + 47 + 19 * static_cast<std::int32_t>(i),
                                          colour::frame, false);
        }
    }
    desktop.cursor.show(desktop.canvas.framebuffer());
    hits.clear();
    // Clicks count over a 640 by 400 area from the game area's corner, not just on the box.
    // Corners are inclusive, hence the -1.
    hits.push_back(HitEntry::area(HitKind::rect, click_id, area.x, area.y, area.x + click_width - 1,
                                  area.y + click_height - 1, 0));
    // The box starts at row 336 and may reach past the first area, so this mode adds the whole
    // window under the same id.
    if (one_click) {
        const formats::FmtWindow& window = desktop.resources.windows->window(window_number);
        hits.push_back(HitEntry::area(HitKind::rect, click_id, x, y, x + window.width - 1, y + window.height - 1, 0));
    }
    hits.push_back(HitEntry{});
    hooks = voice;
    is_open = true;
    if (hooks && hooks->play && !message.voice_file.empty()) hooks->play(message.voice_file);
}

// Returns true once the box is closed, also when it was not open, and false while it has to stay.
bool MessageBox::update(Desktop& desktop) {
    if (!is_open) return true;
    // Read before the poll: a count that falls to zero across it marks a cancel as a right click
    // instead of Esc.
    const std::int32_t right_before = desktop.input.right_presses;
    const std::vector<HitEntry>* lists[] = {&hits};
    PollArgs args;
    args.press_mode = true;
    args.hit_lists = lists;
    const PollResult result = desktop.poll(args);
    if (result.event == event::none) return false;
    if (hooks && hooks->playing && hooks->playing()) {
        // While the voice speaks, plain clicks are ignored unless `one_click` is set. Esc stops
        // the voice and keeps the box, a right click stops it and closes the box, and in
        // `one_click` mode any event does both.
        if (result.event != event::cancel && !one_click) return false;
        if (hooks->stop) hooks->stop();
        const bool right_click = result.event == event::cancel && right_before > 0 && desktop.input.right_presses == 0;
        if (!right_click && !one_click) {
            VLM_LOG("ui", debug, "message voice stopped by Esc; the box waits");
            return false;
        }
    }
    close(desktop);
    return true;
}

void MessageBox::close(Desktop& desktop) {
    // A second close does nothing. The voice is not stopped here; `update` does that before it
    // calls this.
    if (!is_open) return;
    desktop.close_window(static_cast<std::int32_t>(window_number), x, y);
    is_open = false;
}

} // namespace vlm::ui
