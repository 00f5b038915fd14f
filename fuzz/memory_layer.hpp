// A content layer held in memory, for the fuzz programs that mount fuzzed files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/memory_layer.hpp"

namespace vlm::fuzz {

/// The tests' layer in memory: it tells each file's size before a read.
using MemoryLayer = test::MemoryLayer;

/// The input cut into `count` pieces at the bytes 0xFF 0x00 (the rest of the input in the last).
inline std::vector<std::vector<std::uint8_t>> split_input(const std::uint8_t* data, std::size_t size,
                                                          std::size_t count) {
    std::vector<std::vector<std::uint8_t>> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (parts.size() < count && i + 1 < size && data[i] == 0xFF && data[i + 1] == 0x00) {
            parts.emplace_back();
            ++i;
            continue;
        }
        parts.back().push_back(data[i]);
    }
    parts.resize(count);
    return parts;
}

} // namespace vlm::fuzz
