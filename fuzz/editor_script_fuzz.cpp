// Editor scripts are text files that people write and trade. Each line of the input that reads as
// a command runs on a blank map (on zero tables, as without a program file): a refusal is a result,
// never an exception; the document's hash is that of its parts; undoing every step gives the
// opened map back byte for byte, and the journal replays on a fresh map to the same hash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/editor/document.hpp>
#include <vlm/formats/format_error.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

namespace {

std::unique_ptr<vlm::editor::Document> blank() {
    return vlm::editor::Document::create_blank(vlm::editor::Tables{}, 1, "FUZZ");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto doc = blank();
    const vlm::editor::Parts opened = doc->parts();
    // A few lines are enough to reach every command and its neighbours; many would only be slow.
    constexpr int most_lines = 16;
    int lines = 0;
    for (std::size_t from = 0; from <= text.size() && lines < most_lines;) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string_view line = text.substr(from, end - from);
        from = end + 1;
        vlm::save::Json value;
        try {
            value = vlm::save::Json::parse(line);
        } catch (const vlm::formats::FormatError&) {
            continue;
        }
        std::string error;
        const auto command = vlm::editor::command_from_json(value, error);
        if (!command) {
            check(!error.empty());
            continue;
        }
        ++lines;
        if (value.find("begin")) doc->begin("fuzz");
        const vlm::editor::Result result = doc->execute(*command);
        check(result.ok() == result.message.empty());
        if (value.find("commit")) doc->commit();
        if (value.find("undo")) doc->undo();
    }
    while (doc->in_transaction())
        doc->commit();
    check(doc->hash() == vlm::editor::parts_hash(doc->parts()));

    const auto again = blank();
    const vlm::editor::Journal journal = vlm::editor::parse_journal(doc->journal().to_text());
    check(vlm::editor::replay(*again, journal.entries, nullptr));
    check(again->hash() == doc->hash());

    while (doc->undo()) {
    }
    check(doc->parts() == opened);
    return 0;
}
