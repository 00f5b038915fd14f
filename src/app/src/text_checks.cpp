/*
 * Decides whether replacement texts from mods fit the places where they are shown. check_mod_texts
 * hands two callbacks to the loaders, one for remake texts and one for message files, and each
 * callback returns nullopt to accept a text or a reason to refuse it. Remake texts go through
 * check_own_text, which compares placeholders, box size and length with the built-in German and
 * English wording. Message-file texts are tested against the box alone. The two arrays at the top
 * choose which of the size rules apply to an id.
 */
#include <vlm/app/text_checks.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include <vlm/formats/game_text.hpp>
#include <vlm/mods/mod_texts.hpp>
#include <vlm/ui/message_box.hpp>

namespace vlm::app {

namespace {

// Appears in the refusal wording only; the test itself is ui::fits_own_message, so the two must
// agree.
constexpr std::size_t own_box_lines = 3;

// clang-format off
constexpr std::array<Text, 18> box_texts = {
    Text::not_implemented, Text::bank_closed, Text::no_loan_slot, Text::game_won, Text::game_lost,
    Text::game_lost_bankrupt, Text::game_lost_year, Text::load_failed, Text::save_failed, Text::slot_empty,
    Text::classic_save_refused, Text::mods_later, Text::ghost_refused, Text::monorail_start, Text::bridge_start,
    Text::monorail_start_any, Text::no_quicksave, Text::goods_no_room,
};
// These must pass both the box test and the length limit, while ids in the array above skip the
// length limit.
constexpr std::array<Text, 7> box_and_length_texts = {
    Text::game_lost_takeover, Text::mods_changed, Text::mod_suspended, Text::mod_cannot_start,
    Text::mod_not_loaded, Text::picture_saved, Text::picture_failed,
};
// clang-format on

std::string does_not_fit(std::string_view utf8, std::size_t lines) {
    return fmt::format("\"{}\" does not fit the message box (at most {} lines of {} characters)", utf8, lines,
                       ui::message_line_length);
}

} // namespace

// Ids found in neither array count as plain and get the length limit without a box test.
TextBoxKind text_box_kind(Text id) {
    if (std::find(box_texts.begin(), box_texts.end(), id) != box_texts.end()) return TextBoxKind::box;
    if (std::find(box_and_length_texts.begin(), box_and_length_texts.end(), id) != box_and_length_texts.end())
        return TextBoxKind::box_and_length;
    return TextBoxKind::plain;
}

bool is_box_text(Text id) {
    return text_box_kind(id) != TextBoxKind::plain;
}

// Collects the digits 1 to 9 that directly follow a percent sign: "%2 of %1, %2" gives 1 and 2. In
// "%12" the 2 is ordinary text, and "%0" is no placeholder.
std::set<char> placeholders_of(std::string_view text) {
    std::set<char> digits;
    // Comparing i + 1 with the size keeps an empty text from wrapping below zero and ignores a
    // percent sign at the very end.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
            digits.insert(text[i + 1]);
            ++i;
        }
    }
    return digits;
}

// A digit used in just one of the two languages is still allowed.
std::set<char> builtin_placeholders(Text id) {
    std::set<char> digits = placeholders_of(default_text(id, Language::de));
    digits.merge(placeholders_of(default_text(id, Language::en)));
    return digits;
}

// The set is ordered, so "%2 of %1" gives "12".
std::string placeholder_digits(std::string_view text) {
    const std::set<char> digits = placeholders_of(text);
    return std::string(digits.begin(), digits.end());
}

// Expects game_text already in the game character set. Leaving out a placeholder is accepted;
// using one the built-in text lacks is refused, for example %3 where %1 and %2 exist.
std::optional<std::string> check_own_text(Text id, std::string_view game_text) {
    const std::string german = to_game_charset(default_text(id, Language::de));
    const std::string english = to_game_charset(default_text(id, Language::en));
    const std::set<char> allowed = builtin_placeholders(id);
    for (const char digit : placeholders_of(game_text)) {
        if (allowed.contains(digit)) continue;
        std::string has = "it has none";
        if (!allowed.empty()) {
            has = "it has";
            for (const char d : allowed)
                has += fmt::format(" %{}", d);
        }
        return fmt::format("placeholder %{} is not filled in for this text ({})", digit, has);
    }
    // The longer language sets the limit: 10 bytes in German and 14 in English allow 14.
    const std::size_t limit = std::max(german.size(), english.size());
    if (text_box_kind(id) != TextBoxKind::plain && !ui::fits_own_message(game_text))
        return does_not_fit(formats::game_text_to_utf8(game_text), own_box_lines);
    // Has to come after the box test, because it ends the checks for texts whose length is free.
    if (text_box_kind(id) == TextBoxKind::box) return std::nullopt;
    if (game_text.size() > limit)
        return fmt::format("\"{}\" has {} characters, the built-in text at most {}",
                           formats::game_text_to_utf8(game_text), game_text.size(), limit);
    return std::nullopt;
}

std::size_t check_mod_texts(mods::ModTexts& texts) {
    // Lengths count bytes of the game character set as the texts are shown: ß takes two.
    const std::size_t own = texts.load_remake([](std::string_view key, const mods::ModText& text) {
        if (const auto id = text_from_key(key)) return check_own_text(*id, to_game_charset(text.text));
        return std::optional<std::string>("no such text id (velmora-cli language template lists them)");
    });
    const std::size_t messages = texts.load_messages([](std::string_view key, const mods::ModText& text) {
        // Name lists are never shown in a message box.
        if (key.starts_with("PNAME.TXT/")) return std::optional<std::string>();
        if (ui::fits_message_box(to_game_charset(text.text))) return std::optional<std::string>();
        return std::optional<std::string>(does_not_fit(text.text, ui::message_box_lines));
    });
    return own + messages;
}

} // namespace vlm::app
