// Every editor command that works on the map on a map that earlier commands of the same input
// shaped: none throws, a refused one leaves every file of the document as it was, and undoing
// everything gives back the blank map.
#include <cstddef>
#include <cstdint>

#include <vlm/editor/document.hpp>

#include "editor_commands.hpp"
#include "fuzz_support.hpp"

using vlm::fuzz::check;
namespace editor = vlm::editor;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto blank = editor::Document::create_blank({}, 3, "FUZZ");
    const auto doc = editor::Document::create_blank({}, 3, "FUZZ");
    vlm::fuzz::Reader in{data, size};
    vlm::fuzz::run_commands(*doc, in);
    while (doc->undo()) {
    }
    check(doc->hash() == blank->hash());
    return 0;
}
