#pragma once

namespace vlm::sim {

/// Days of a month of the game calendar: every fourth year is a leap year, centuries included;
/// a month outside 1..12 counts 31 days.
int days_in_month(int year, int month);

} // namespace vlm::sim
