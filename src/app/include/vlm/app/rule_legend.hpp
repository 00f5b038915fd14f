#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/rule_page.hpp>

namespace vlm::app {

/// The width of the rules window's legend in characters: the small game font ("ASC08S.M08")
/// advances 6 pixels a character, so a full line keeps within the 392 pixels between the
/// window's rules (x 8 to 399).
inline constexpr std::size_t legend_width = 64;

/// Word-wraps a text at single spaces into lines of at most `width` characters (bytes); a word
/// longer than the width stands alone. Every "\n" starts a new paragraph after an empty line.
std::vector<std::string> split_lines(std::string_view text, std::size_t width);

/// The key (a number: its switch) acts only when a new game starts.
bool new_game_only(std::string_view key);
/// Why a rule is locked, upper-cased and wrapped to the legend.
std::vector<std::string> lock_lines(Text lock, Language language);
/// The label line, the lock lines and the description of one rule.
std::vector<std::string> describe_rule(std::string_view key, std::string_view label, Language language,
                                       std::optional<Text> lock);
/// The most lines a legend of such a page can need.
std::size_t legend_room(bool tweaks, bool in_game);

/// The legend under a page's list: the message, then the described row or the page's hints,
/// cut to `room` lines. `described` is the row shown (-1 for none).
std::vector<std::string> rule_legend(const RulePage& page, std::span<const RuleRow> rows, int described,
                                     std::size_t room);

} // namespace vlm::app
