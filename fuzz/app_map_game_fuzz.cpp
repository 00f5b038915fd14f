// A map whose files may hold any bytes starts a game as the game program starts one: over the zero
// tables (zeros in every range of the program file's data segment, since the fuzz build has no
// game data), the scenario, the presentation and a number of ticks up to one game day picked by the
// input. A map the game cannot start is refused with SessionError; one it starts runs without
// crashing and answers an outcome for every tick.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <vlm/app/session.hpp>
#include <vlm/sim/clock.hpp>

#include "fuzz_support.hpp"
#include "map_files.hpp"
#include "zero_tables.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

namespace {

constexpr std::uint64_t ticks_per_day = std::uint64_t{vlm::sim::clock::ticks_per_hour} * 24;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vlm::fuzz::Reader in{data, size};
    const std::uint8_t choice = in.byte();
    const std::uint32_t scenario = 1 + choice % 10;
    vlm::sim::RuleOptions options;
    options.modern = choice >= 128;
    const std::uint64_t ticks = in.word() % (ticks_per_day + 1);
    vlm::save::SaveSet set = vlm::fuzz::hostile_map(in);
    std::unique_ptr<vlm::app::GameSession> game;
    try {
        game = vlm::app::GameSession::new_game(std::move(set), "fuzz", scenario, &vlm::fuzz::zero_tables(), options, {},
                                               nullptr, nullptr, false);
    } catch (const vlm::app::SessionError&) {
        return 0;
    }
    (void)game->take_events();
    for (std::uint64_t t = 0; t < ticks; ++t) {
        const vlm::sim::Outcome outcome = game->step();
        (void)game->take_events();
        if (outcome != vlm::sim::Outcome::running) break;
    }
    check(game->ticks() <= ticks);
    return 0;
}
