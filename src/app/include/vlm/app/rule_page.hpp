#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::app {

/// The two rule pages: behaviour corrections and gameplay variants.
enum class RuleMode : std::uint8_t { fixes = 0, tweaks = 1 };

enum class RuleRowKind : std::uint8_t { toggle = 0, number = 1, heading = 2 };

/// One row of a rule page as the window shows it.
struct RuleRow {
    RuleRowKind kind = RuleRowKind::heading;
    std::string label; ///< game charset; a heading's group or section name
    std::string value; ///< game charset: ON/OFF, the number, or the typed digits and "_"
    std::uint32_t level = 0;
    bool enabled = false;
    bool locked = false;
    std::string_view key; ///< static storage; empty for headings
    const sim::OptionInfo* option = nullptr;
    bool* extra = nullptr;
    bool preset = false;
};

/// One fix group: its key between "fix." and the fix's own name, and its names.
struct RuleGroup {
    std::string_view key;
    std::string_view german;
    std::string_view english;
};

/// The rule options of one page over a working copy its owner hands it: rows with headings, the
/// number being typed, and what a click on a row does to the options, the fixes profile and the
/// rule extras of the settings.
class RulePage {
public:
    using LockTest = std::function<std::optional<Text>(const sim::OptionInfo&)>;

    RulePage(sim::RuleOptions& rules, Language language, bool in_game, RuleMode mode, FixesProfile* profile,
             ModernOptions* extras);

    std::vector<RuleRow> rows() const;
    void activate(const RuleRow& row);
    void all_on();
    void all_off();
    void all_fixes_on();
    void set_all(bool on);
    /// One typed character for the open edit; true when the page took it.
    bool key(char16_t c);
    void finish_edit();
    void cancel_edit();

    std::optional<Text> lock_text(const sim::OptionInfo& option) const;
    bool locked(const sim::OptionInfo& option) const { return lock_text(option).has_value(); }
    bool is_on(const RuleRow& row) const;
    std::string number_text(const sim::OptionInfo& option) const;

    Language language() const { return language_; }
    bool in_game() const { return in_game_; }
    RuleMode mode() const { return mode_; }

    sim::RuleOptions* rules;
    FixesProfile* profile;
    ModernOptions* extras; ///< the settings holding the six rule extras; null outside the tweaks page
    LockTest lock_test;
    const sim::OptionInfo* editing = nullptr;
    std::string typed;
    std::string message; ///< game charset: the last clamp message

private:
    void add_switch(std::vector<RuleRow>& out, const sim::OptionInfo& option) const;
    RuleRow option_row(const sim::OptionInfo& option, RuleRowKind kind, std::uint32_t level) const;
    std::string range_text(const sim::OptionInfo& option, std::int64_t value) const;

    Language language_;
    bool in_game_;
    RuleMode mode_;
};

std::span<const RuleGroup> rule_groups();
/// The label of an option key, "preset.endless" or an "extra." key in the game charset; empty when absent.
std::string rule_label(std::string_view key, Language language);
/// The description's paragraphs, separated by "\n", in the game charset; empty when absent.
std::string rule_description(std::string_view key, Language language);
/// `rule_label`, falling back to the key itself.
std::string option_label(const sim::OptionInfo& option, Language language);
/// The text between "fix." and the next '.'; empty for other keys.
std::string_view fix_group_of(std::string_view key);
/// Numbers whose key ends with ".amount" hold units of 10 DM.
bool is_amount(const sim::OptionInfo& option);
/// The byte of an "extra." key, or null for any other key or a null record.
bool* extra_flag(ModernOptions* extras, std::string_view key);
/// The keys of the label table: every option, "preset.endless" and the six extras.
std::vector<std::string_view> rule_label_keys();
/// The six "extra." keys in the order the tweaks page places them.
std::span<const std::string_view> rule_extra_keys();

/// Only the three unconditional lock classes have a text without asking the game.
std::optional<Text> static_lock_text(sim::OptionLock reason);
std::optional<Text> lock_reason_text(sim::OptionLock reason);

} // namespace vlm::app
