// REPLAY.JSON lies in the player's replays folder and can come from anyone: any text is refused
// with a ReplayError or gives a replay that plays within its tick limit, and what is written back
// reads the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/app/replay.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vlm::app::ReplayFile replay;
    try {
        replay = vlm::app::replay_from_json_text(text, "fuzz");
    } catch (const vlm::app::ReplayError&) {
        return 0;
    }
    check(replay.ticks <= vlm::app::replay_max_ticks);
    const vlm::app::ReplayFile back = vlm::app::replay_from_json_text(vlm::app::replay_json_text(replay), "fuzz");
    check(back.journal == replay.journal && back.ticks == replay.ticks && back.end == replay.end &&
          back.checkpoints == replay.checkpoints && back.final_hash == replay.final_hash &&
          back.modern == replay.modern && back.start.scenario == replay.start.scenario &&
          back.start.new_game_setup == replay.start.new_game_setup && back.release == replay.release);
    return 0;
}
