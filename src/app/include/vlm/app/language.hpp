#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace vlm::app {

/// The language of the program's own texts and of an edition's texts.
enum class Language : std::uint8_t { de = 0, en = 1 };

/// "de" for German, "en" for every other value.
std::string_view language_code(Language language);
/// Exactly "de" or "en".
std::optional<Language> language_from_code(std::string_view code);

} // namespace vlm::app
