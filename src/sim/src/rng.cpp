#include <vlm/sim/rng.hpp>

#include <vlm/core/log.hpp>

namespace vlm::sim {

Rng::Rng(std::uint32_t seed, RngClock clock_kind)
    : state(seed), clock(clock_kind), start(std::chrono::steady_clock::now()) {}

std::int32_t Rng::next() {
    state = state * 214013u + 2531011u; // unsigned: modulo 2^32
    return static_cast<std::int32_t>((state >> 16) & 0x7FFFu);
}

std::uint16_t nominal_term(std::uint64_t ticks) {
    return static_cast<std::uint16_t>(ticks * 7u / 720u); // the product wraps at 2^64
}

std::uint16_t real_time_term(std::int64_t elapsed_ns) {
    // micros x 182065 / 10^10 without the 64-bit overflow of the plain product after a year and a half:
    // quotient and remainder truncate toward zero together, so the split gives the same result.
    constexpr std::int64_t per = 10'000'000'000;
    const std::int64_t micros = elapsed_ns / 1000;
    const std::int64_t bios = micros / per * 182065 + micros % per * 182065 / per;
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(bios));
}

std::uint16_t Rng::term(std::uint16_t caller_value) const {
    switch (clock) {
    case RngClock::game:
        return caller_value;
    case RngClock::nominal:
        return nominal_term(ticks);
    default:
        break;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    return real_time_term(elapsed.count());
}

std::int16_t Rng::random_range(std::int16_t lo, std::int16_t hi, std::uint16_t caller_value) noexcept {
    const std::int32_t r = next();
    const std::uint16_t t = term(caller_value);
    // The sum wraps at 16 bits like the original's; its magnitude is taken in 32 bits, so that a sum of
    // -32768 gives 32768 and the result stays inside the range.
    const auto v = static_cast<std::int16_t>(actions % 100 + r % 100 + t);
    const std::int32_t m = v < 0 ? -static_cast<std::int32_t>(v) : v;
    std::int16_t result = lo;
    if (hi > lo) {
        const auto d = static_cast<std::int16_t>(hi - lo);
        if (d == -1)
            VLM_LOG("sim", warn, "Rng::random_range: degenerate range lo={} hi={} (diff {}), returning lo", lo, hi, d);
        else
            result = static_cast<std::int16_t>(lo + m % d);
    }
    VLM_LOG("sim", trace, "random_range({}, {}) r={} counter={} term={} v={} -> {}", lo, hi, r, actions, t, m, result);
    if (draws) {
        try {
            draws->push_back({lo, hi, result});
        } catch (...) {
            // The draw log is a diagnostic: running out of memory for it must not stop the simulation.
        }
    }
    return result;
}

} // namespace vlm::sim
