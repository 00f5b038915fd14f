/*
 * Edits a map's binary files as in-memory strings: `change` loads a file, lets a callback patch
 * it, for instance with the helpers below, and writes the result back.
 */
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vlm::cli::test {

/// A map's files as bytes, changed in place and written back.
struct MapFiles {
    std::filesystem::path folder;

    std::string bytes(const std::string& name) const { return vlm::test::read_file(folder / name); }
    void change(const std::string& name, const std::function<void(std::string&)>& edit) const {
        std::string b = bytes(name);
        edit(b);
        vlm::test::write_file(folder / name, b);
    }
};

// Low byte first: 0x1234 is stored as 0x34, 0x12. `at + 1` must lie inside `b`, which is not
// grown.
inline void put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

inline std::uint16_t get16(const std::string& b, std::size_t at) {
    // Without the casts to unsigned, a byte of 0x80 or more could sign-extend and spoil the other
    // half.
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

/// One vehicle slot of AT.DAT: flags, model, its cars' cells and the car count.
inline void put_vehicle(std::string& at, std::size_t slot, std::uint8_t flags, std::uint8_t model,
                        std::vector<std::array<std::uint8_t, 3>> cars, std::uint8_t count) {
    const std::size_t o = slot * 64;
    at[o] = static_cast<char>(flags);
    at[o + 1] = static_cast<char>(model);
    // Seven cars fill offsets 2 to 22, right up to the count at 23.
    for (std::size_t j = 0; j < cars.size(); ++j)
        for (std::size_t k = 0; k < 3; ++k)
            at[o + 2 + 3 * j + k] = static_cast<char>(cars[j][k]);
    at[o + 23] = static_cast<char>(count);
}

} // namespace vlm::cli::test
