#pragma once
#include <cstdint>
#include <optional>

namespace vlm::app {

class WindowContext;

/// What kind of right-panel area an event code hit; the numbers are what the panel handler logs.
enum class PanelEventKind : std::uint8_t {
    satellite_stage = 0, ///< arg: the main panel's code of the stage button, 147..149
    panel_button = 1,    ///< arg: the main panel's code of the button, 150..156
    split_step = 2,      ///< arg: -1 or +1
    satellite_map = 3,   ///< arg: 0
    satellite_bar = 4,   ///< arg: 0
    scroll_arrow = 5,    ///< arg: the main panel's code of the arrow, 49..57
    scroll_step = 6,     ///< arg: +1 or -1
};

/// A right-panel event code decoded: the area's kind, the view whose panel it is (0, 1 or 2) and
/// the kind's argument.
struct PanelEvent {
    PanelEventKind kind = PanelEventKind::satellite_stage;
    std::int32_t window = 0;
    std::int32_t arg = 0;

    bool operator==(const PanelEvent&) const = default;
};

/// The panel codes of the main view; the second view adds `second_panel_offset` to the stage and
/// button codes, the third adds `third_panel_offset` to every code.
namespace panel_code {
inline constexpr std::uint16_t stage_smaller = 147;
inline constexpr std::uint16_t stage_toggle = 148;
inline constexpr std::uint16_t stage_larger = 149;
inline constexpr std::uint16_t display_mode = 150;
inline constexpr std::uint16_t view_rotate = 151;
inline constexpr std::uint16_t view_level = 152;
inline constexpr std::uint16_t online_codes = 153;
inline constexpr std::uint16_t second_view = 154;
inline constexpr std::uint16_t overlay_or_close = 155;
inline constexpr std::uint16_t fast_forward = 156;
inline constexpr std::uint16_t satellite_map = 157;
inline constexpr std::uint16_t satellite_bar = 158;
inline constexpr std::uint16_t arrow_first = 49; ///< the character '1'
inline constexpr std::uint16_t arrow_last = 57;  ///< the character '9'
inline constexpr std::uint16_t scroll_plus = 230;
inline constexpr std::uint16_t scroll_minus = 231;
inline constexpr std::uint16_t picture = 66; ///< the same in every panel, and no panel event
/// The overlay button pressed by a code: the next overlay in the view under the pointer.
inline constexpr std::uint16_t overlay_cycle = 502;
inline constexpr std::uint16_t second_panel_offset = 53;
inline constexpr std::uint16_t third_panel_offset = 1792;
} // namespace panel_code

/// The panel event of `code`, or nothing when the code is no panel code of an open view.
/// `second_view` and `third_view` say whether views 1 and 2 are open.
std::optional<PanelEvent> decode_event_code(std::uint16_t code, bool second_view, bool third_view);
/// The fast-forward button of any view's panel (156 and its twins).
inline bool is_fast_forward(const PanelEvent& event) {
    return event.kind == PanelEventKind::panel_button && event.arg == panel_code::fast_forward;
}

/// The five-digit I.D. the codes window shows for a machine number.
std::uint32_t codes_id(std::uint32_t number);

/// The eight-digit result code that packs a game's standing with a check digit. `session_word` is
/// the low byte of the session's codes word; `currency` is the currency index 0..3.
std::uint32_t codes_result_code(std::uint8_t session_word, bool game_over, std::uint32_t year, std::uint32_t takeovers,
                                std::uint32_t net_value, std::uint8_t currency);

/// The pieces of a result code before they are packed, for the tests and for whoever reads a code.
struct CodesValues {
    std::uint32_t session = 0;
    std::uint32_t year = 0;
    std::uint32_t takeovers = 0;
    std::uint32_t money = 0;
    std::uint32_t check = 0;
    std::uint32_t plain = 0;
};
CodesValues codes_values(std::uint8_t session_word, bool game_over, std::uint32_t year, std::uint32_t takeovers,
                         std::uint32_t net_value, std::uint8_t currency);

/// The equity a result code counts: the assets limited to 32 bits less the liabilities, formed in
/// 64 bits so that no sum wraps before the floor at 0.
std::uint32_t code_equity(std::int64_t assets, std::int32_t liabilities);
/// The codes window's result code for the running game; the code of a game at its start without one.
std::uint32_t online_result_code(WindowContext& ctx);

/// The fixed affine map from the plain number to the shown code.
inline constexpr std::uint32_t codes_multiplier = 7;
inline constexpr std::uint32_t codes_addend = 10'000'019;

} // namespace vlm::app
