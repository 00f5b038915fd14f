#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlm::app {

/// The code point that starts at `position`, which moves past what it took; U+FFFD for a bad or cut
/// sequence.
std::uint32_t decode_utf8(std::string_view text, std::size_t& position);

/// Text a player wrote in UTF-8 to the game font's character set: ASCII upper-cased, umlauts on their
/// codes, ß as "SS", typographic quotes straightened, accented Latin letters as their base letters,
/// anything else '?' (counted in `*missing` when given).
std::string to_game_font(std::string_view text, std::size_t* missing = nullptr);

} // namespace vlm::app
