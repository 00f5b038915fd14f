#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include <vlm/render/geometry.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::ui {

/// Which key was pressed, as the game's key table knows it. Up..PageDown are laid out like a
/// numeric keypad (Home up-left, Page Up up-right, End down-left, Page Down down-right).
enum class KeyKind : std::uint8_t {
    character = 0,
    enter = 1,
    escape = 2,
    backspace = 3,
    insert = 4,
    del = 5,
    up = 6,
    down = 7,
    left = 8,
    right = 9,
    home = 10,
    end = 11,
    page_up = 12,
    page_down = 13,
    f1 = 14,
    f11 = 15,
    function = 16, ///< F2..F10 and F12, the number in `character`
    other = 17,
};

/// One key press: the lower-case character (32..126) for characters, the function key's number
/// for `function`, and the modifiers held.
struct KeyInput {
    KeyKind kind = KeyKind::other;
    std::uint8_t character = 0;
    bool shift = false;
    bool right_shift = false;
    bool ctrl = false;
    bool alt = false;

    bool operator==(const KeyInput&) const = default;
};

/// The event words that mean something of their own.
namespace event {
inline constexpr std::uint16_t none = 0;
inline constexpr std::uint16_t backspace = 8;
inline constexpr std::uint16_t cancel = 27;
inline constexpr std::uint16_t shift_r = 82;
inline constexpr std::uint16_t close_system_menu = 136;
inline constexpr std::uint16_t save_hotkey = 148;
inline constexpr std::uint16_t miss = 0xFFFF;
} // namespace event

struct PollArgs {
    /// The window origin of window-relative entries and grids.
    render::Point offset;
    /// The previous result's `press_mode`.
    bool press_mode = false;
    /// The right button is an ordinary button and never cancels.
    bool right_button_clicks = false;
    /// Alt and Ctrl combinations stay keys instead of hotkey words.
    bool no_hotkeys = false;
    /// A click on nothing yields `event::miss`.
    bool report_misses = false;
    std::span<const std::vector<HitEntry>* const> hit_lists;
};

struct PollResult {
    std::uint16_t event = event::none;
    std::uint16_t scroll_code = 0;
    bool scrolled = false;
    Hit hit;
    /// The hit is a hold element; hand it back in the next `PollArgs`.
    bool press_mode = false;
    /// The polled key was Enter.
    bool enter = false;
};

/// Keys, buttons and the pointer turned into the game's event words, one word per poll.
class InputRouter {
public:
    /// Keys beyond this wait nowhere: a queue nobody polls, or a script pushing keys, would grow
    /// without end.
    static constexpr std::size_t max_queued_keys = 4096;

    std::deque<KeyInput> keys;
    render::Point pointer{420, 300};
    /// The pointer's reach on the original 640 x 480 screen, inclusive.
    static constexpr std::int32_t screen_min = 1;
    static constexpr std::int32_t screen_max_x = 638;
    static constexpr std::int32_t screen_max_y = 462;

    std::int32_t min_x = screen_min;
    std::int32_t min_y = screen_min;
    std::int32_t max_x = screen_max_x;
    std::int32_t max_y = screen_max_y;
    std::int32_t left_presses = 0;
    std::int32_t right_presses = 0;
    bool left_down = false;
    bool right_down = false;
    bool key_seen = false;

    /// Queued unless the queue is full; the first key dropped after the queue was last below
    /// full is logged.
    void push_key(const KeyInput& key);
    std::optional<KeyInput> next_key();
    void set_button(bool right, bool down);
    void move_to(render::Point point);
    render::Point clamp_pointer(render::Point point) const;
    /// The bounds for a canvas of `size`, the pointer clamped into them: the whole canvas when it
    /// is wider or taller than the original 640 x 480 screen, else that screen's 1..638 x 1..462.
    void fit_canvas(render::Size size);
    bool take_key_seen();
    /// At most one key per call.
    PollResult poll(const PollArgs& args);

private:
    void nudge(KeyKind kind);
    bool dropping_ = false;
};

} // namespace vlm::ui
