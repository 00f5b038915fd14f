// A map folder that may hold any bytes in any of its files, read from the front of the input: a
// count of patches, then each patch as a file byte, a 16-bit offset and a length byte with that many
// bytes. The count and the file are taken modulo the number of patches and files; a file byte of 128
// or more repeats the patch's bytes over the whole file, so that a short input can fill a file as
// well as change one byte deep inside it. What the patches leave alone is a blank map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <vlm/editor/document.hpp>
#include <vlm/save/save_set.hpp>

#include "fuzz_support.hpp"

namespace vlm::fuzz {

inline constexpr unsigned max_map_patches = 16;

inline save::SaveSet hostile_map(Reader& in) {
    save::SaveSet set(save::SetKind::map);
    editor::blank_files(set);
    set.file(save::SaveFile::av) = editor::blank_av(1, "FUZZ");
    for (unsigned n = in.byte() % max_map_patches; n > 0 && in.more(); --n) {
        const std::uint8_t which = in.byte();
        std::vector<std::uint8_t>& file = set.file(static_cast<save::SaveFile>(which % save::map_file_count));
        const std::size_t offset = in.word() % file.size();
        std::vector<std::uint8_t> bytes(in.byte());
        for (auto& b : bytes)
            b = in.byte();
        if (bytes.empty()) continue;
        if (which >= 128) {
            Repeat repeat(bytes);
            file = repeat.take(file.size());
        } else {
            for (std::size_t i = 0; i < bytes.size() && offset + i < file.size(); ++i)
                file[offset + i] = bytes[i];
        }
    }
    return set;
}

} // namespace vlm::fuzz
