// Editor commands come from scripts and journals that people write and trade. Any JSON value is
// read into a command or refused with a message, never with an exception; a command that is read
// writes a JSON object that reads back as the same command, with the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/editor/command.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vlm::save::Json value;
    try {
        value = vlm::save::Json::parse(text);
    } catch (const vlm::formats::FormatError&) {
        return 0;
    }
    std::string error;
    const auto command = vlm::editor::command_from_json(value, error);
    check(command.has_value() == error.empty() || command.has_value());
    if (!command) {
        check(!error.empty());
        return 0;
    }
    const vlm::save::Json written = vlm::editor::command_to_json(*command);
    std::string again_error;
    const auto again = vlm::editor::command_from_json(written, again_error);
    check(again.has_value() && *again == *command);
    check(vlm::editor::describe_command(*again) == vlm::editor::describe_command(*command));
    check(vlm::save::Json::parse(vlm::editor::describe_command(*command)) == written);
    return 0;
}
