/*
 * Translates numeric panel codes into events, and a game's standing into one numeric result code.
 * decode_event_code settles which panel a code belongs to and leaves the rest to the main or
 * second decoder; an unknown code gives an empty result. For the result code, online_result_code
 * gathers the figures, codes_values reduces each to a small value, adds a check digit and packs
 * them into a decimal number, and codes_result_code scales and offsets it.
 */
#include <vlm/app/panel_events.hpp>

#include <algorithm>
#include <bit>
#include <climits>

#include <vlm/app/session.hpp>
#include <vlm/app/window_context.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/simulation.hpp>

namespace vlm::app {

namespace {

using Kind = PanelEventKind;
namespace code = panel_code;

PanelEvent event(Kind kind, std::int32_t window, std::int32_t arg) {
    return PanelEvent{kind, window, arg};
}

// Stages, buttons and arrows pass their own code on as arg, which tells the receiver which one was
// hit; steps carry a direction instead.
std::optional<PanelEvent> decode_main(std::uint16_t c) {
    if (c >= code::stage_smaller && c <= code::stage_larger) return event(Kind::satellite_stage, 0, c);
    if (c >= code::display_mode && c <= code::fast_forward) return event(Kind::panel_button, 0, c);
    if (c == code::satellite_map) return event(Kind::satellite_map, 0, 0);
    if (c == code::satellite_bar) return event(Kind::satellite_bar, 0, 0);
    if (c >= code::arrow_first && c <= code::arrow_last) return event(Kind::scroll_arrow, 0, c);
    if (c == code::scroll_plus) return event(Kind::scroll_step, 0, +1);
    if (c == code::scroll_minus) return event(Kind::scroll_step, 0, -1);
    return std::nullopt;
}

// The second panel shifts the stage and button codes; its map, bar, arrows and steps have codes
// of their own.
std::optional<PanelEvent> decode_second(std::uint16_t c) {
    // Shifted codes have the offset taken off again, so stage and button args match those of the
    // first panel.
    constexpr int off = code::second_panel_offset;
    if (c >= code::stage_smaller + off && c <= code::stage_larger + off)
        return event(Kind::satellite_stage, 1, c - off);
    // The two split codes are tested before the button range, so they would win if they lay inside
    // it.
    if (c == code::second_view + off) return event(Kind::split_step, 1, -1);
    if (c == code::overlay_or_close + off) return event(Kind::split_step, 1, +1);
    if (c >= code::display_mode + off && c <= code::fast_forward + off) return event(Kind::panel_button, 1, c - off);
    if (c == 210) return event(Kind::satellite_map, 1, 0);
    if (c == 229) return event(Kind::satellite_bar, 1, 0);
    // Subtracting 162 maps 211 to 219 onto 49 to 57.
    if (c >= 211 && c <= 219) return event(Kind::scroll_arrow, 1, c - 162);
    if (c == 232) return event(Kind::scroll_step, 1, +1);
    if (c == 233) return event(Kind::scroll_step, 1, -1);
    return std::nullopt;
}

// Resolution drops as years pass: exact up to 20, then tens rounded up (21 to 30 give 21, 31 gives
// 22), then steps of 50 from 711. A finished game gives 0 whatever the year.
std::uint32_t year_value(bool game_over, std::uint32_t year) {
    if (game_over) return 0;
    if (year <= 20) return year;
    if (year <= 710) return 20 + (year - 20 + 9) / 10;
    if (year <= 960) return 91 + (year - 711) / 50;
    return 255;
}

// 1 to 3 give 1, 4 to 7 give 2, and so on up to 28 to 31 giving 8; 9 stands for 32 or more.
std::uint32_t takeover_value(std::uint32_t takeovers) {
    if (takeovers < 4) return takeovers == 0 ? 0 : 1;
    if (takeovers >= 32) return 9;
    return takeovers / 4 + 1;
}

std::uint32_t money_value(std::uint32_t net_value, std::uint8_t currency) {
    const auto& thresholds = sim::currency_info(currency).code_thresholds;
    const std::uint64_t limit = thresholds[0];
    const std::uint64_t step = thresholds[1];
    const std::uint64_t net = net_value;
    if (net < limit) return 1;
    if (net <= 90 * step) {
        // Rounds up to whole steps. The minimum of 2 keeps 1 reserved for values below the limit.
        const std::uint64_t k = (net + step - 1) / step;
        return static_cast<std::uint32_t>(k < 2 ? 2 : k);
    }
    constexpr std::uint64_t base = 1'350'000'000;
    constexpr std::uint64_t stride = 70'000'000;
    // Finds the first band whose upper end reaches the value: 1,500,000,000 lies above
    // 1,490,000,000 but within 1,560,000,000, so it gives 93. Beyond the ninth band the result is
    // 255.
    for (std::uint32_t j = 1; j <= 9; ++j)
        if (base + j * stride >= net) return 90 + j;
    return 255;
}

// A weighted sum: a changed digit of any one value, or two values swapped, changes the check.
std::uint32_t check_digit(std::uint32_t session, std::uint32_t year, std::uint32_t takeovers, std::uint32_t money) {
    return (session + 3 * year + 7 * takeovers + 9 * money) % 10;
}

} // namespace

std::optional<PanelEvent> decode_event_code(std::uint16_t code, bool second_view, bool third_view) {
    // Once a code falls in this range the branch returns, even empty-handed, so the second panel's
    // decoder never sees it. The comparison also keeps the subtraction below from wrapping.
    if (third_view && code >= code::third_panel_offset) {
        if (code == code::second_view + code::third_panel_offset) return event(Kind::split_step, 2, -1);
        if (code == code::overlay_or_close + code::third_panel_offset) return event(Kind::split_step, 2, +1);
        auto decoded = decode_main(static_cast<std::uint16_t>(code - code::third_panel_offset));
        if (decoded) decoded->window = 2;
        return decoded;
    }
    // The first panel has precedence: the second decoder only gets codes that decode_main did not
    // recognise.
    if (auto main = decode_main(code)) return main;
    if (second_view) return decode_second(code);
    return std::nullopt;
}

std::uint32_t codes_id(std::uint32_t number) {
    // The mask makes a negative difference wrap within 16 bits: halves 1 and 3 give 65534.
    const std::uint32_t v = ((number >> 16) - (number & 0xFFFFu)) & 0xFFFFu;
    return v % 99'999u;
}

CodesValues codes_values(std::uint8_t session_word, bool game_over, std::uint32_t year, std::uint32_t takeovers,
                         std::uint32_t net_value, std::uint8_t currency) {
    CodesValues v;
    v.session = session_word % 10u;
    v.year = year_value(game_over, year);
    v.takeovers = takeover_value(takeovers);
    v.money = money_value(net_value, currency);
    // 255 does not fit two digits, so it enters the check and the packed number as 0, while
    // v.money keeps 255.
    const std::uint32_t money = v.money == 255 ? 0 : v.money;
    v.check = check_digit(v.session, v.year, v.takeovers, money);
    // Session 7, year 22, takeovers 2 and money 45 give check 492 % 10 = 2 and pack to 5272422.
    // The two money digits are split apart, the units leading.
    v.plain = v.year % 10 + 10 * v.takeovers + 100 * (money / 10) + 1'000 * (v.year / 10) + 10'000 * v.session +
              100'000 * v.check + 1'000'000 * (money % 10);
    return v;
}

std::uint32_t codes_result_code(std::uint8_t session_word, bool game_over, std::uint32_t year, std::uint32_t takeovers,
                                std::uint32_t net_value, std::uint8_t currency) {
    const CodesValues v = codes_values(session_word, game_over, year, takeovers, net_value, currency);
    return v.plain * codes_multiplier + codes_addend;
}

std::uint32_t code_equity(std::int64_t assets, std::int32_t liabilities) {
    // Only assets are clamped; the subtraction runs in 64 bits, and its largest result still fits
    // 32 unsigned bits. Debts above assets give 0.
    const std::int64_t limited = std::clamp<std::int64_t>(assets, INT32_MIN, INT32_MAX);
    return static_cast<std::uint32_t>(std::max<std::int64_t>(limited - liabilities, 0));
}

std::uint32_t online_result_code(WindowContext& ctx) {
    GameSession* game = ctx.session();
    const sim::Simulation* s = ctx.simulation();
    // With no game running a fixed set of figures is encoded, so the caller still gets a code.
    if (game == nullptr || s == nullptr) return codes_result_code(0, false, 1, 0, 0, 0);
    const sim::GameState& state = s->state;
    std::uint32_t majorities = 0;
    // Counts the set bits of both flag words, leaving out bit 0 of the first. Without a city the
    // count stays 0.
    if (const sim::city::City* city = ctx.city())
        majorities = static_cast<std::uint32_t>(
            std::popcount(static_cast<std::uint16_t>(city->state.majority_flags[0] & 0xFFFE)) +
            std::popcount(city->state.majority_flags[1]));
    // The columns run backwards and wrap after month 3: month 4 gives 11, month 5 gives 10, month
    // 3 gives 0.
    const auto column = static_cast<std::size_t>(11 - (state.month + 8) % 12);
    const std::uint32_t equity = code_equity(state.aktiva[column], state.liabilities[column]);
    const auto currency = static_cast<std::uint8_t>(sim::currency_info(s->rules.params.economy_currency).currency);
    return codes_result_code(static_cast<std::uint8_t>(game->codes_word()), state.year_overflow || state.takeover,
                             state.year, majorities, equity, currency);
}

} // namespace vlm::app
