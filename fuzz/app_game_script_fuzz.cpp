// Game scripts come from the command line and may be anyone's: any text either parses into steps
// or is refused with a message naming the script and the line, and every step runs against an
// application without a game with a message or none, never an exception or a crash. A refused
// step queues nothing.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <vlm/app/game_app.hpp>
#include <vlm/app/game_script.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

namespace {

/// Takes every event and writes no picture; its canvas changes size with the input.
struct RecordingHost final : vlm::app::GameScriptHost {
    void handle(const vlm::platform::Event&) override { ++events; }
    Display display() override { return shown; }
    std::string shot(const std::filesystem::path&, bool) override { return {}; }

    Display shown;
    std::size_t events = 0;
};

// The steps of one input that run: enough for every kind of step, few enough to stay fast.
constexpr std::size_t max_steps = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto script = vlm::app::parse_game_script(text, "f.jsonl", error);
    if (!script) {
        check(error.starts_with("f.jsonl:"));
        return 0;
    }
    vlm::app::GameApp game(nullptr, nullptr, size % 2 == 1, {640, 480});
    RecordingHost host;
    host.shown.presentation.canvas = {640, 480};
    const std::int32_t scale = 1 + static_cast<std::int32_t>(size % 3);
    host.shown.presentation.dest = {static_cast<std::int32_t>(size % 11), 0, 640 * scale, 480 * scale};
    host.shown.focus_view = size % 5 == 4;
    vlm::app::GameScriptRunner runner(*script, game, host);
    std::size_t ran = 0;
    for (const vlm::app::GameScriptStep& step : script->steps) {
        if (++ran > max_steps) break;
        const std::size_t queued = runner.pending().size();
        const std::string refusal = runner.run_step(step);
        if (!refusal.empty()) check(runner.pending().size() == queued);
    }
    // The same steps through the runner's frames, as the program's loop serves them.
    vlm::app::GameScriptRunner frames(std::move(*script), game, host);
    for (int frame = 0; frame < 200 && frames.pump() == vlm::app::GameScriptRunner::State::running; ++frame)
        frames.end_frame();
    if (frames.state() == vlm::app::GameScriptRunner::State::failed) check(frames.failure().starts_with("f.jsonl:"));
    return 0;
}
