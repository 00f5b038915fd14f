// The other language's texts are merged from window descriptions and message tables of two
// imported editions the player supplied: any bytes must give a record that keeps exactly the
// data's windows, or the readers' FormatError. The input is cut at 0x1E bytes into the data's
// windows, the edition's windows, the data's and the edition's message table.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vlm/app/original_texts.hpp>
#include <vlm/formats/message_table.hpp>
#include <vlm/formats/r9fmt.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

namespace {

std::vector<std::span<const std::uint8_t>> pieces(std::span<const std::uint8_t> bytes) {
    std::vector<std::span<const std::uint8_t>> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size() && out.size() < 3; ++i)
        if (i == bytes.size() || bytes[i] == 0x1e) {
            out.push_back(bytes.subspan(start, i - start));
            start = i + 1;
        }
    if (start <= bytes.size()) out.push_back(bytes.subspan(std::min(start, bytes.size())));
    while (out.size() < 4)
        out.emplace_back();
    return out;
}

std::optional<vlm::formats::R9Fmt> windows(std::span<const std::uint8_t> bytes) {
    try {
        return vlm::formats::read_r9fmt(vlm::fuzz::MemorySource(bytes, "R9.FMT"));
    } catch (const vlm::formats::FormatError&) {
        return std::nullopt;
    }
}

std::optional<vlm::formats::MessageTable> messages(std::span<const std::uint8_t> bytes, std::uint64_t size) {
    try {
        return vlm::formats::read_message_table(vlm::fuzz::MemorySource(bytes, "DIALH.TXT"), size);
    } catch (const vlm::formats::FormatError&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = pieces({data, size});
    const auto own = windows(parts[0]);
    if (!own) return 0;
    const auto other = windows(parts[1]).value_or(vlm::formats::R9Fmt{});
    const auto own_messages = messages(parts[2], 82).value_or(vlm::formats::MessageTable{82, {}});
    const std::uint64_t other_size = size % 2 == 0 ? 82 : 36;
    const auto texts =
        vlm::app::texts_from_edition(vlm::app::Language::en, "fuzz", *own, other, own_messages,
                                     messages(parts[3], other_size), own_messages, messages(parts[3], 36));
    if (texts.windows.windows.size() != own->windows.size() || texts.translated.size() != own->windows.size())
        __builtin_trap();
    const auto labels = vlm::app::own_english_labels(*own);
    if (labels.windows.windows.size() != own->windows.size() || labels.translated.size() != own->windows.size())
        __builtin_trap();
    return 0;
}
