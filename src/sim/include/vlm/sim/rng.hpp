#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

namespace vlm::sim {

/// The time term mixed into every draw: the caller's game clock, the real-time clock (runs do not
/// repeat) or a nominal timer derived from the ticks run.
enum class RngClock : std::uint8_t { game = 0, real_time = 1, nominal = 2 };

/// One `random_range` call as the draw log keeps it.
struct Draw {
    std::int16_t lo = 0;
    std::int16_t hi = 0;
    std::int16_t result = 0;
    bool operator==(const Draw&) const = default;
};

/// The simulation's random source: a linear congruential generator whose 15-bit output is mixed
/// with a counter and a time term and folded into the asked range. A plain value; the simulation
/// holds it and advances its counters.
class Rng {
public:
    Rng(std::uint32_t seed, RngClock clock);

    /// The next 15-bit output, 0..32767.
    std::int32_t next();
    std::uint16_t term(std::uint16_t caller_value) const;
    /// A value in lo..hi - 1 (lo when the range is empty); `caller_value` is the game clock term.
    std::int16_t random_range(std::int16_t lo, std::int16_t hi, std::uint16_t caller_value) noexcept;

    std::uint32_t state = 1;
    std::int16_t actions = 0; ///< counts fast-forward ticks; wraps at 16 bits
    std::uint64_t ticks = 0;  ///< simulation ticks run with this generator
    RngClock clock = RngClock::game;
    std::chrono::steady_clock::time_point start;
    std::vector<Draw>* draws = nullptr; ///< optional log of every draw; not owned
};

/// The nominal BIOS timer after this many ticks: ticks x 7 / 720, low 16 bits.
std::uint16_t nominal_term(std::uint64_t ticks);
/// The BIOS timer (18.2065 ticks per second) after this many nanoseconds, low 16 bits.
std::uint16_t real_time_term(std::int64_t elapsed_ns);

} // namespace vlm::sim
