/*
 * Maps the two languages to their codes and back; reading is case-sensitive, so "DE" gives no
 * language.
 */
#include <vlm/app/language.hpp>

namespace vlm::app {

std::string_view language_code(Language language) {
    return language == Language::de ? "de" : "en";
}

std::optional<Language> language_from_code(std::string_view code) {
    if (code == "de") return Language::de;
    if (code == "en") return Language::en;
    return std::nullopt;
}

} // namespace vlm::app
