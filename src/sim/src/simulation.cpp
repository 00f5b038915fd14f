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

std::int64_t GameState::cash_plus(std::int64_t delta, bool force_saturation) const {
    if (force_saturation || saturating) return saturated_cash(delta);
    const auto sum = static_cast<std::uint32_t>(cash) + static_cast<std::uint32_t>(delta);
    return static_cast<std::int32_t>(sum);
}

std::int32_t GameState::money_plus(std::int32_t field, std::int64_t delta) const {
    // A delta near the 64-bit ends cannot overflow once clamped to a range the sum can reach.
    const std::int64_t sum = field + std::clamp<std::int64_t>(delta, -(std::int64_t{1} << 40), std::int64_t{1} << 40);
    if (!saturating)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(field) + static_cast<std::uint32_t>(delta));
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace vlm::sim
