#include "sound_fixtures.hpp"

#include <algorithm>

namespace vlm::test::sound {

void put16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void append16(Bytes& b, std::uint16_t v) {
    b.resize(b.size() + 2);
    put16(b, b.size() - 2, v);
}
void append32(Bytes& b, std::uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}

Bytes adlm_file(const AdlmSpec& spec) {
    Bytes b(62, 0);
    std::copy_n("ADLM", 4, b.begin());
    put16(b, 52, 62);
    b[60] = spec.rhythm_bits;
    b[61] = spec.melodic ? 1 : 0;
    for (const auto& instrument : spec.instruments)
        b.insert(b.end(), instrument.begin(), instrument.end());
    for (const auto& [index, events] : spec.tracks) {
        put32(b, 8 + 4 * static_cast<std::size_t>(index), static_cast<std::uint32_t>(b.size()));
        b.insert(b.end(), events.begin(), events.end());
    }
    return b;
}

} // namespace vlm::test::sound
