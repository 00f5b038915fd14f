// A map handed to the editor may hold any bytes in any of its files. The document opens it and runs
// the command mix of `map edit` scripts on it: none throws, a refused command leaves every file as
// it was (but for the recount of stale use counters that the first command makes), and undoing
// everything gives back the parts it opened with, byte for byte.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <vlm/editor/document.hpp>

#include "editor_commands.hpp"
#include "fuzz_support.hpp"
#include "map_files.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vlm::fuzz::Reader in{data, size};
    vlm::save::SaveSet set = vlm::fuzz::hostile_map(in);
    std::unique_ptr<vlm::editor::Document> doc;
    try {
        doc = vlm::editor::Document::open_set(std::move(set), vlm::editor::Tables{}, "fuzz", vlm::save::Json());
    } catch (const vlm::editor::EditorError&) {
        return 0;
    }
    const vlm::editor::Parts opened = doc->parts();
    vlm::fuzz::run_commands(*doc, in, true);
    while (doc->undo()) {
    }
    check(doc->parts() == opened);
    return 0;
}
