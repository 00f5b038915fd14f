/*
 * Writes the legend of the rule page: the text for the described row, or general hints when no row
 * qualifies. Texts are put in the game's capitals and wrapped to legend_width. legend_room() runs
 * the same describe_rule() over a whole option group in both languages and returns the largest
 * line count, so a caller can reserve the height and hand it to rule_legend() as room. Whatever
 * exceeds the room is cut there.
 */
#include <vlm/app/rule_legend.hpp>

#include <algorithm>
#include <array>

#include <vlm/core/log.hpp>

namespace vlm::app {
namespace {

std::string upper_text(Text id, Language language) {
    return to_upper_game(builtin_text(id, language));
}

std::string new_game_note(Language language) {
    return upper_text(Text::rule_new_game_only, language) + ": " + upper_text(Text::rules_badge_note, language);
}

// Blank lines come from paragraph breaks; skip_empty drops them to save height, which
// describe_rule() does for descriptions.
void append_wrapped(std::vector<std::string>& out, std::string_view text, bool skip_empty) {
    for (std::string& line : split_lines(text, legend_width))
        if (!skip_empty || !line.empty()) out.push_back(std::move(line));
}

// The locks a running game can give, each of which the legend must have room for.
constexpr std::array<Text, 8> room_locks = {
    Text::rule_lock_new_game, Text::rule_lock_random, Text::rule_lock_saved,   Text::rule_lock_project,
    Text::rule_lock_prices,   Text::rule_lock_money,  Text::rule_lock_classic, Text::rule_lock_over_limit,
};

} // namespace

// Fills lines greedily, counting bytes. At width 10, "aa bbbb cccc" becomes "aa bbbb" and "cccc",
// since 7 + 1 + 4 is over 10. Each newline starts a paragraph with a blank line ahead of it, and
// empty text yields one empty line.
std::vector<std::string> split_lines(std::string_view text, std::size_t width) {
    std::vector<std::string> out;
    bool first = true;
    for (;;) {
        const std::size_t end = text.find('\n');
        const std::string_view paragraph = text.substr(0, end);
        if (!first) out.emplace_back();
        first = false;
        std::string line;
        std::size_t start = 0;
        for (;;) {
            const std::size_t space = paragraph.find(' ', start);
            const std::string_view word =
                paragraph.substr(start, space == std::string_view::npos ? space : space - start);
            // A word longer than the width is not split and stands on an overlong line of its own.
            // The exchange leaves line empty for the next word.
            if (!line.empty() && line.size() + 1 + word.size() > width) out.push_back(std::exchange(line, {}));
            // Two spaces in a row yield an empty word, so both are kept inside a line, while
            // leading spaces vanish because line is still empty.
            if (!line.empty()) line += ' ';
            line += word;
            if (space == std::string_view::npos) break;
            start = space + 1;
        }
        out.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

bool new_game_only(std::string_view key) {
    const sim::OptionInfo* option = sim::find_option(key);
    // A number option has a parent switch and takes its lock class from it; a key outside the
    // option table is looked up as it is.
    const std::string_view class_key = option && !option->parent.empty() ? option->parent : key;
    return sim::option_lock_kind(class_key) == sim::OptionLock::new_game_only;
}

std::vector<std::string> lock_lines(Text lock, Language language) {
    return split_lines(to_upper_game(builtin_text(Text::rule_locked, language) + " " + builtin_text(lock, language)),
                       legend_width);
}

// Gives the label first, then the lock reason if there is one, then the description. legend_room()
// measures this output, so a line added here is reserved for as well.
std::vector<std::string> describe_rule(std::string_view key, std::string_view label, Language language,
                                       std::optional<Text> lock) {
    std::vector<std::string> out;
    std::string first = to_upper_game(label);
    if (new_game_only(key)) first += " - " + upper_text(Text::rule_new_game_only, language);
    append_wrapped(out, first, false);
    if (lock)
        for (std::string& line : lock_lines(*lock, language))
            out.push_back(std::move(line));
    append_wrapped(out, to_upper_game(rule_description(key, language)), true);
    return out;
}

// Takes the maximum over both languages, so the legend keeps its height when the language changes.
std::size_t legend_room(bool tweaks, bool in_game) {
    std::size_t room = 0;
    const auto take = [&](std::size_t lines) { room = std::max(room, lines); };
    const sim::OptionGroup group = tweaks ? sim::OptionGroup::tweak : sim::OptionGroup::fix;
    for (const Language language : {Language::de, Language::en}) {
        for (const sim::OptionInfo& option : sim::option_infos()) {
            if (option.group != group) continue;
            const std::string label = rule_label(option.key, language);
            // A number option may be described while the page also shows its message about a
            // clamped value, hence the extra line.
            const std::size_t clamp_line = option.is_switch() ? 0 : 1;
            // Before a game starts the page reports no locks; in a running game the longest lock
            // text decides, so each one is tried.
            if (!in_game)
                take(describe_rule(option.key, label, language, std::nullopt).size() + clamp_line);
            else
                for (const Text lock : room_locks)
                    take(describe_rule(option.key, label, language, lock).size() + clamp_line);
        }
        // The preset and the extras are no table options and are measured apart, without a lock,
        // as rule_legend() gives a lock only to rows with an option.
        if (tweaks) {
            take(
                describe_rule("preset.endless", rule_label("preset.endless", language), language, std::nullopt).size());
            for (std::string_view key : rule_extra_keys())
                take(describe_rule(key, rule_label(key, language), language, std::nullopt).size());
        }
        // The hints of a page without a described row, each line wrapped as the legend wraps it.
        const auto wrapped = [](const std::string& text) { return split_lines(text, legend_width).size(); };
        const std::size_t hint = std::max(wrapped(upper_text(Text::rules_hint_running, language)),
                                          wrapped(upper_text(Text::rules_hint_new, language)));
        const std::size_t profile = std::max({wrapped(upper_text(Text::fixes_profile_all, language)),
                                              wrapped(upper_text(Text::fixes_profile_none, language)),
                                              wrapped(upper_text(Text::fixes_profile_custom, language))});
        // These parts appear together and are added up, whereas of the hints and of the profile
        // texts one shows at a time, so their maximum is enough.
        take(hint + profile + wrapped(upper_text(Text::rules_legend_usage, language)) +
             wrapped(new_game_note(language)) + wrapped(upper_text(Text::rules_hint_keys, language)));
    }
    return room;
}

std::vector<std::string> rule_legend(const RulePage& page, std::span<const RuleRow> rows, int described,
                                     std::size_t room) {
    const Language language = page.language();
    std::vector<std::string> out;
    if (!page.message.empty()) append_wrapped(out, to_upper_game(page.message), false);
    // The bounds are tested before the index is used. A negative or too large index, a heading or
    // a row without a key leads to the hints.
    const bool valid = described >= 0 && static_cast<std::size_t>(described) < rows.size() &&
                       rows[described].kind != RuleRowKind::heading && !rows[described].key.empty();
    if (valid) {
        const RuleRow& row = rows[described];
        std::optional<Text> lock;
        if (row.locked && row.option) lock = page.lock_text(*row.option);
        for (std::string& line : describe_rule(row.key, row.label, language, lock))
            out.push_back(std::move(line));
    } else {
        append_wrapped(out, upper_text(page.in_game() ? Text::rules_hint_running : Text::rules_hint_new, language),
                       false);
        if (page.mode() == RuleMode::fixes && !page.in_game()) {
            // Without a profile pointer the page counts as custom.
            const FixesProfile profile = page.profile ? *page.profile : FixesProfile::custom;
            append_wrapped(out,
                           upper_text(profile == FixesProfile::all    ? Text::fixes_profile_all
                                      : profile == FixesProfile::none ? Text::fixes_profile_none
                                                                      : Text::fixes_profile_custom,
                                      language),
                           false);
        }
        append_wrapped(out, upper_text(Text::rules_legend_usage, language), false);
        if (std::any_of(rows.begin(), rows.end(), [](const RuleRow& row) { return new_game_only(row.key); }))
            append_wrapped(out, new_game_note(language), false);
        append_wrapped(out, upper_text(Text::rules_hint_keys, language), false);
    }
    if (out.size() > room) {
        VLM_LOG("app", warn, "rule page: the legend has {} lines, room for {}", out.size(), room);
        out.resize(room);
        // Three characters are given up for the dots, so the last line stays within the width: a
        // width of 40 would keep 37. With a room of 0 there is no last line to mark.
        if (!out.empty()) out.back() = out.back().substr(0, legend_width - 3) + "...";
    }
    return out;
}

} // namespace vlm::app
