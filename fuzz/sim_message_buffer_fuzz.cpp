// Message texts reach the original message buffer from the game's own texts and, in a game the
// player set up, from names and labels of any length and bytes. The input's first byte switches
// `fix.ui.message_overflow` (bit 0), the next two give the footprint height word, the rest is the
// text. A long text may change only the height word and the first subsidiary x entries, byte for
// byte as the text (and its terminating zero) run past the 60 bytes of the buffer, never more than
// 514 bytes; a text that fits, or any text with the fix, changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/sim/city/subsidiaries.hpp>

#include "fuzz_support.hpp"

namespace {

using vlm::fuzz::check;

constexpr std::size_t buffer_size = 60;
constexpr std::size_t most_stored = 514;

/// The byte the overflow writes at position i past the buffer: the text's, then its zero.
std::uint8_t overflow_byte(std::string_view text, std::size_t i) {
    const std::size_t at = buffer_size + i;
    return static_cast<std::uint8_t>(at < text.size() ? text[at] : '\0');
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    vlm::sim::RuleOptions options;
    options.fix_ui_message_overflow = (data[0] & 1) != 0;
    vlm::sim::city::City city;
    city.state.footprint_height = static_cast<std::int16_t>(data[1] | data[2] << 8);
    auto& x = city.state.subsidiaries.x;
    for (std::size_t k = 0; k < x.size(); ++k)
        x[k] = static_cast<std::uint8_t>(k * 37 + data[1]);
    const auto before = city.state;
    const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

    const std::uint64_t stored = vlm::sim::city::write_message_buffer(city, text, options);

    const bool overflows = text.size() >= buffer_size && !options.fix_ui_message_overflow;
    check(stored == (overflows ? std::min(text.size() - buffer_size + 1, most_stored) : 0));
    const auto old_height = static_cast<std::uint16_t>(before.footprint_height);
    const auto height = static_cast<std::uint16_t>(city.state.footprint_height);
    check((height & 0xFF) == (stored >= 1 ? overflow_byte(text, 0) : (old_height & 0xFF)));
    check((height >> 8) == (stored >= 2 ? overflow_byte(text, 1) : (old_height >> 8)));
    for (std::size_t k = 0; k < x.size(); ++k)
        check(x[k] == (k + 2 < stored ? overflow_byte(text, k + 2) : before.subsidiaries.x[k]));
    // Nothing else of the city moves.
    auto rest = city.state;
    rest.footprint_height = before.footprint_height;
    rest.subsidiaries.x = before.subsidiaries.x;
    check(rest == before);
    return 0;
}
