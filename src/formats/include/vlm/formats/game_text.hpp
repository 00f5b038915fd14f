#pragma once
#include <string>
#include <string_view>

namespace vlm::formats {

/// Texts of the original data are upper-case ASCII (0x20 to 0x5F) plus eight characters in the
/// lower-case range: inverted question and exclamation marks, per mille, the umlaut capitals,
/// sharp s and an up-pointing triangle. Everything else in the system is UTF-8.

/// Unmapped codes become U+FFFD.
std::string game_text_to_utf8(std::string_view game_text);
/// Lower-case letters and umlauts become capitals; characters without a code become "?".
std::string utf8_to_game_text(std::string_view utf8);

} // namespace vlm::formats
