#pragma once
#include <cstdint>
#include <string>

#include <vlm/app/language.hpp>

namespace vlm::app {

/// The bank page's buttons: the term of 1, 2 or 3 years, the digit cursor, the digit under it,
/// taking the loan and closing.
namespace bank_code {
inline constexpr std::int32_t one_year = 1000;
inline constexpr std::int32_t three_years = 1002;
inline constexpr std::int32_t cursor_left = 1003;
inline constexpr std::int32_t cursor_right = 1004;
inline constexpr std::int32_t digit_up = 1005;
inline constexpr std::int32_t digit_down = 1006;
inline constexpr std::int32_t take_loan = 1007;
inline constexpr std::int32_t close = 1008;
} // namespace bank_code

/// The digit the cursor stands on at its right end: the units.
inline constexpr std::int32_t bank_last_digit = 8;

/// Who tells the player the bank refused a loan: the banker (28) for a sum of the entered amount
/// and the running loans of fewer than five digits, 29 for five to seven, 30 for more. The sum and
/// its magnitude are taken in 64 bits, so that no two amounts near the 32-bit limits overflow.
std::int32_t loan_refusal_speaker(std::int32_t amount, std::int32_t loans_total);

/// The entered amount with the digit at `cursor` (0 the leftmost of nine, 8 the units) turned one
/// up or down; 9 and 0 wrap round without a carry into the next digit.
std::int32_t turn_bank_digit(std::int32_t amount, std::int32_t cursor, bool up);

/// The entered amount as the page shows it: nine digits, the 0 of the tens and " DM".
std::string bank_amount_text(std::int32_t amount);
/// The term: "1 JAHR" / "1 YEAR", else the years and "JAHRE" / "YEARS".
std::string bank_term_text(std::int32_t years, Language language);

} // namespace vlm::app
