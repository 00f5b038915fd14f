// The "keys" object comes from a settings file the player may edit by hand: any names and chord
// texts must be taken or skipped without harm, and every override taken must write a chord text
// that parses back to the same chord.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <vlm/app/keymap.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One entry a line, "name=text"; a line that starts with a byte below 0x20 names the action of
    // that number instead, so that the fuzzer reaches the rebindable actions quickly.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> keys;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string name(line.substr(0, equals));
        if (!name.empty() && static_cast<unsigned char>(name[0]) < 0x20) {
            const auto action = static_cast<vlm::app::KeyAction>(
                (static_cast<unsigned char>(name[0]) * 7 + name.size()) % vlm::app::key_action_count);
            name = std::string(vlm::app::key_action_name(action));
        }
        keys[name] = std::string(line.substr(equals + 1));
    }
    vlm::app::set_key_overrides(keys);
    for (std::size_t i = 0; i < vlm::app::key_action_count; ++i) {
        const auto action = static_cast<vlm::app::KeyAction>(i);
        if (!vlm::app::has_key_override(action)) continue;
        if (!vlm::app::is_rebindable(action)) std::abort();
        const vlm::app::KeyChord chord = vlm::app::key_chord(action)[0];
        const auto again = vlm::app::parse_chord(vlm::app::chord_text(chord));
        if (!again || *again != chord) std::abort();
        (void)vlm::app::key_chord_name(action, vlm::app::Language::de);
    }
    vlm::app::set_key_overrides({});
    return 0;
}
