// A map may hold any bytes in its files. The validator reads every table of it and reports what it
// finds: it never throws, and every finding names a rule of its table.
#include <cstddef>
#include <cstdint>
#include <span>

#include <vlm/editor/document.hpp>
#include <vlm/editor/validate.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::span<const std::uint8_t> input(data, size);
    vlm::save::SaveSet set(vlm::save::SetKind::map);
    vlm::editor::blank_files(set);
    set.file(vlm::save::SaveFile::av) = vlm::editor::blank_av(1, "FUZZ");
    // After the first byte, groups of four: a file, a 16-bit offset into it and the byte put there,
    // so that a short input reaches every table of a large map.
    for (std::size_t at = 1; at + 4 <= size; at += 4) {
        auto& file = set.file(static_cast<vlm::save::SaveFile>(input[at] % vlm::save::map_file_count));
        const std::size_t offset = (std::size_t{input[at + 1]} | std::size_t{input[at + 2]} << 8) * 7;
        if (!file.empty()) file[offset % file.size()] = input[at + 3];
    }
    std::unique_ptr<vlm::editor::Document> doc;
    try {
        doc = vlm::editor::Document::open_set(set, vlm::editor::Tables{}, "fuzz", vlm::save::Json());
    } catch (const vlm::editor::EditorError&) {
        return 0;
    }
    vlm::editor::ValidateOptions options;
    options.with_tables = (input[0] & 1) != 0;
    const auto findings = vlm::editor::validate(*doc, options);
    for (const vlm::editor::Finding& f : findings) {
        const vlm::editor::Rule* rule = vlm::editor::find_rule(f.rule);
        check(rule != nullptr && rule->id.data() == f.rule.data());
        check((f.x >= 0 && f.x < 128 && f.y >= 0 && f.y < 128) || (f.x == -1 && f.y == -1));
    }
    return 0;
}
