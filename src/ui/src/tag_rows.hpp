#pragma once
#include <cstdint>
#include <cstring>
#include <span>

namespace vlm::ui::detail {

// Rows of owner tags are compared and filled a screen width at a time for every picture drawn;
// eight bytes at once keeps that well below the cost of copying the pixels.

inline std::uint64_t repeated(std::uint16_t tag) {
    return std::uint64_t{tag} * 0x0001'0001'0001'0001ull;
}

inline bool all_equal(std::span<const std::uint16_t> tags, std::uint16_t tag) {
    const std::uint64_t word = repeated(tag);
    std::size_t i = 0;
    for (; i + 4 <= tags.size(); i += 4) {
        std::uint64_t four;
        std::memcpy(&four, tags.data() + i, sizeof four);
        if (four != word) return false;
    }
    for (; i < tags.size(); ++i)
        if (tags[i] != tag) return false;
    return true;
}

inline void fill(std::span<std::uint16_t> tags, std::uint16_t tag) {
    const std::uint64_t word = repeated(tag);
    std::size_t i = 0;
    for (; i + 4 <= tags.size(); i += 4)
        std::memcpy(tags.data() + i, &word, sizeof word);
    for (; i < tags.size(); ++i)
        tags[i] = tag;
}

} // namespace vlm::ui::detail
