// A map handed to the editor may hold any bytes in its files. The document opens it, runs a command
// chosen by the input and undoes it: the parts are then those it opened with, byte for byte.
#include <cstddef>
#include <cstdint>
#include <span>

#include <vlm/editor/document.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    const std::span<const std::uint8_t> input(data, size);
    vlm::save::SaveSet set(vlm::save::SetKind::map);
    vlm::editor::blank_files(set);
    set.file(vlm::save::SaveFile::av) = vlm::editor::blank_av(1, "FUZZ");
    // The input's bytes after the first eight are laid over the files in table order.
    std::size_t at = 8;
    for (std::size_t f = 0; f < vlm::save::map_file_count && at < size; ++f)
        for (auto& b : set.file(static_cast<vlm::save::SaveFile>(f))) {
            if (at >= size) break;
            b = input[at++];
        }
    std::unique_ptr<vlm::editor::Document> doc;
    try {
        doc = vlm::editor::Document::open_set(set, vlm::editor::Tables{}, "fuzz", vlm::save::Json());
    } catch (const vlm::editor::EditorError&) {
        return 0;
    }
    const vlm::editor::Parts opened = doc->parts();
    const auto arg = [&](std::size_t i) { return static_cast<std::int32_t>(input[i]) - 8; };
    vlm::editor::Command command;
    switch (input[0] % 4) {
    case 0:
        command = vlm::editor::SetHeight{arg(1), arg(2), arg(3)};
        break;
    case 1:
        command = vlm::editor::SetCellSprite{arg(1), arg(2), arg(3) % 20, arg(4)};
        break;
    case 2:
        command = vlm::editor::SetTrackSprite{arg(1), arg(2), arg(3) % 20, arg(4)};
        break;
    default:
        command = vlm::editor::SetStartCamera{arg(1) % 3, arg(2), arg(3), arg(4) % 4, arg(5) % 20};
        break;
    }
    const auto result = doc->execute(command);
    if (!doc->history().steps().empty()) check(doc->undo());
    check(doc->parts() == opened);
    (void)result;
    return 0;
}
