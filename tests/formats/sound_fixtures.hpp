#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <vlm/formats/format_error.hpp>

namespace vlm::test::sound {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::size_t at, std::uint16_t v);
void put32(Bytes& b, std::size_t at, std::uint32_t v);
void append16(Bytes& b, std::uint16_t v);
void append32(Bytes& b, std::uint32_t v);

/// The message of the FormatError that `f` throws, or "(no error)".
template <typename F>
std::string format_error_of(F&& f) {
    try {
        f();
    } catch (const vlm::formats::FormatError& e) {
        return e.what();
    }
    return "(no error)";
}

/// An ADLM song: a 62-byte header, the instrument table right after it, then the tracks in order.
struct AdlmSpec {
    std::vector<std::array<std::uint8_t, 13>> instruments;
    std::vector<std::pair<int, Bytes>> tracks; ///< track index and its event bytes
    std::uint8_t rhythm_bits = 0;
    bool melodic = true;
};
Bytes adlm_file(const AdlmSpec& spec);

} // namespace vlm::test::sound
