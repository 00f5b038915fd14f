// Editor journals are kept beside autosaves and may be edited by hand. Any text is read or refused
// with FormatError; a journal that is read writes a text that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/editor/history.hpp>
#include <vlm/formats/format_error.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vlm::editor::Journal journal;
    try {
        journal = vlm::editor::parse_journal(text);
    } catch (const vlm::formats::FormatError&) {
        return 0;
    }
    const std::string written = journal.to_text();
    const vlm::editor::Journal again = vlm::editor::parse_journal(written);
    check(again.base == journal.base && again.entries.size() == journal.entries.size());
    check(again.to_text() == written);
    return 0;
}
