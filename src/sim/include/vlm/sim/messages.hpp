#pragma once
#include <cstdint>

/// The original's message ids that command runs answer with: a speaker and a dialog of the game's
/// message tables, shown by the front end from the player's own game data.
namespace vlm::sim::msg {

// Speakers. The banker speaks his loan messages in the voice that fits the digits of the sum.
inline constexpr std::uint32_t no_speaker = 0;
inline constexpr std::uint32_t banker = 28;          ///< and sums of up to 4 digits
inline constexpr std::uint32_t banker_5_digits = 29; ///< sums of 5 to 7 digits
inline constexpr std::uint32_t banker_8_digits = 30; ///< sums of 8 digits or more

// The banker's dialogs. A free day's refusal is the dialog of its day type.
inline constexpr std::uint32_t bank_after_hours = 7;
inline constexpr std::uint32_t bank_before_hours = 8;
inline constexpr std::uint32_t loan_over_limit = 88;
inline constexpr std::uint32_t loan_amount_zero = 89;
inline constexpr std::uint32_t loan_too_rich = 90;   ///< also the floppy editions' answer to a full loan book
inline constexpr std::uint32_t bank_declines = 1028; ///< a closed bank; a full loan book elsewhere

} // namespace vlm::sim::msg
