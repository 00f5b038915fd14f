#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <vlm/app/own_texts.hpp>

namespace vlm::mods {
struct ModTexts;
}

namespace vlm::app {

/// Where an own text is shown: in a message box (whose size limits it), in a message box and also
/// within the built-in wording's length, or in the built-in wording's place only.
enum class TextBoxKind : std::uint8_t { plain = 0, box = 1, box_and_length = 2 };

TextBoxKind text_box_kind(Text id);
bool is_box_text(Text id);
/// The digits of the placeholders "%1" .. "%9" in the text.
std::set<char> placeholders_of(std::string_view text);
/// The placeholders that either built-in wording of the id has: the ones a replacement may use.
std::set<char> builtin_placeholders(Text id);
/// The same digits in ascending order, such as "12".
std::string placeholder_digits(std::string_view text);

/// What is wrong with a replacement of an own text (given in the game character set), or nothing.
std::optional<std::string> check_own_text(Text id, std::string_view game_text);
/// Drops every mod replacement of an own text or an original message that does not fit its
/// place, each with its reason recorded by the mod texts; the number dropped.
std::size_t check_mod_texts(mods::ModTexts& texts);

} // namespace vlm::app
