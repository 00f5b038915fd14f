// Command journals are replayed from files that players keep and share. A journal that is read
// must come back unchanged from the document the writer makes of it, and describe every command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/save/journal.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vlm::fuzz::refused_or_read([&] {
        const std::vector<vlm::sim::cmd::Issued> commands = vlm::save::commands_from_text(text);
        for (std::size_t i = 1; i < commands.size(); ++i)
            check(commands[i - 1].tick <= commands[i].tick);
        for (const auto& issued : commands)
            check(!vlm::sim::cmd::describe(issued.command).empty());
        const vlm::save::Json document = vlm::save::commands_to_json(commands);
        check(vlm::save::commands_from_json(document) == commands);
        check(vlm::save::commands_from_text(document.dump(true)) == commands);
    });
    return 0;
}
