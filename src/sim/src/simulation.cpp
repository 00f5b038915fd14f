#include <vlm/sim/simulation.hpp>

#include <algorithm>
#include <limits>

namespace vlm::sim {

std::int64_t GameState::saturated_cash(std::int64_t delta) const {
    // Cash and delta may both be near the 64-bit ends; an overflowing sum saturates first.
    std::int64_t sum = 0;
    if (__builtin_add_overflow(cash, delta, &sum))
        sum = delta < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return std::min(std::max(sum, cash_floor), cash_ceiling);
}

} // namespace vlm::sim
