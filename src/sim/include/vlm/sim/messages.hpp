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

// Vehicle and station actions. The speakers are the people of the vehicle and construction windows.
inline constexpr std::uint32_t vehicle_dealer = 25; ///< a slot that already holds a vehicle
inline constexpr std::uint32_t track_master = 22;   ///< vehicles already on the map, layouts that fail
inline constexpr std::uint32_t site_foreman = 35;   ///< nothing to remove, a full cell catalogue

inline constexpr std::uint32_t no_money = 12;
inline constexpr std::uint32_t train_on_slope_or_switch = 55;
inline constexpr std::uint32_t bus_on_slope_or_switch = 56;
inline constexpr std::uint32_t wrong_piece = 57; ///< also a layout that failed
inline constexpr std::uint32_t place_taken = 60; ///< a slot or a cell that is occupied
inline constexpr std::uint32_t slot_empty = 61;
inline constexpr std::uint32_t already_on_map = 62;
inline constexpr std::uint32_t no_track = 63;
inline constexpr std::uint32_t train_in_bus_tool = 66;
inline constexpr std::uint32_t bus_in_train_tool = 67;
inline constexpr std::uint32_t no_train_here = 70;
inline constexpr std::uint32_t no_bus_here = 71;
inline constexpr std::uint32_t project_train = 84;
inline constexpr std::uint32_t catalogue_full = 209;

} // namespace vlm::sim::msg
