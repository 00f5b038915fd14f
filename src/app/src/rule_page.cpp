/*
 * Keeps the state of the rule page, which shows either the fixes or the gameplay tweaks, and
 * carries out what the player does there. rows() builds the list anew from the current options,
 * and activate() takes one of those rows back to flip a switch, preset or extra, or to open a
 * number for typing. key() collects the digits and finish_edit() writes them, limited to the
 * option's range. The page works on the caller's options, extras and profile through pointers, so
 * these must outlive it. The free functions supply labels, descriptions and lock texts.
 */
#include <vlm/app/rule_page.hpp>

#include <algorithm>
#include <array>

#include <vlm/core/log.hpp>

#include "rule_texts.hpp"

namespace vlm::app {
namespace {

// clang-format off
constexpr std::array<RuleGroup, 8> groups = {{
    {"economy",      "Wirtschaft",      "Economy"},
    {"land",         "Grundstückswert", "Land value"},
    {"transport",    "Verkehr",         "Transport"},
    {"construction", "Bau",             "Construction"},
    {"city",         "Stadtwachstum",   "City growth"},
    {"market",       "Börse",           "Stock market"},
    {"news",         "Nachrichten",     "News"},
    {"ui",           "Bedienung",       "Interface"},
}};

// Unused places in keys are empty views, and rows() stops at the first of them. A section of more
// than seven keys needs a larger array.
struct TweakSection {
    std::string_view german;
    std::string_view english;
    std::array<std::string_view, 7> keys;
};

// Decides the order on the tweaks page. Keys may belong to the preset, to an extra or to a switch
// of the option table; rows() tests them in that order.
constexpr std::array<TweakSection, 6> sections = {{
    {"Wirtschaft",  "Economy",   {"tweak.bank_always_open", "tweak.cash_64bit", "tweak.full_share_volume", "tweak.land_content_surcharge", "tweak.green_without_material"}},
    {"Strecken",    "Routes",    {"extra.auto_connect", "extra.station_rails", "tweak.larger_country_station", "tweak.player_portals", "tweak.flexible_tunnels", "tweak.monorail_any_platform"}},
    {"Gebäude",     "Buildings", {"tweak.demolish_town", "extra.build_over", "extra.sp_build_over", "extra.project_map", "tweak.unlimited_catalogue", "tweak.free_building_placement", "extra.reserve_buildings"}},
    {"Spielende",   "Game end",  {"preset.endless", "tweak.no_win", "tweak.no_year_limit"}},
    {"Spielablauf", "Game",      {"tweak.freight_stop_control", "tweak.real_time_rng", "tweak.more_ports", "tweak.more_airports", "tweak.more_buses"}},
    {"Mogeln",      "Cheats",    {"tweak.monthly_payment", "tweak.start_capital", "tweak.higher_loan_limit", "tweak.no_tax", "tweak.no_bankruptcy", "tweak.no_takeover"}},
}};

// Ties a key to a member of ModernOptions, so extra_flag() and set_all() can loop over the extras
// without a branch for each.
struct ExtraField {
    std::string_view key;
    bool ModernOptions::*field;
};

// A new extra needs an entry here to be switchable, one in extra_keys to be measured for the
// legend, and one in sections to appear on the page.
constexpr std::array<ExtraField, 6> extra_fields = {{
    {"extra.auto_connect",      &ModernOptions::auto_connect},
    {"extra.station_rails",     &ModernOptions::station_rails},
    {"extra.project_map",       &ModernOptions::project_map},
    {"extra.build_over",        &ModernOptions::build_over},
    {"extra.sp_build_over",     &ModernOptions::sp_build_over},
    {"extra.reserve_buildings", &ModernOptions::reserve_buildings},
}};

// The order the tweaks page places the extras in.
constexpr std::array<std::string_view, 6> extra_keys = {
    "extra.auto_connect", "extra.station_rails", "extra.build_over",
    "extra.sp_build_over", "extra.project_map", "extra.reserve_buildings",
};
// clang-format on

constexpr std::string_view preset_key = "preset.endless";

std::string_view pick(Language language, std::string_view german, std::string_view english) {
    return language == Language::de ? german : english;
}

std::string on_off(bool on, Language language) {
    return builtin_text(on ? Text::on : Text::off, language);
}

sim::OptionGroup page_group(RuleMode mode) {
    return mode == RuleMode::fixes ? sim::OptionGroup::fix : sim::OptionGroup::tweak;
}

// The change paragraph of a switch, in English, from the option table's own description.
std::string english_change(const sim::OptionInfo& option) {
    constexpr std::string_view modern = "Modern only: ";
    std::string_view text = option.description;
    if (option.group == sim::OptionGroup::fix) return "FIX: " + std::string(text);
    // Moves the remark into the heading: "Modern only: X" becomes "TWEAK (Modern only): X". Fixes
    // have returned by now and keep their text whole.
    if (text.starts_with(modern)) return "TWEAK (Modern only): " + std::string(text.substr(modern.size()));
    return "TWEAK: " + std::string(text);
}

} // namespace

std::span<const RuleGroup> rule_groups() {
    return groups;
}

std::span<const std::string_view> rule_extra_keys() {
    return extra_keys;
}

// An unknown key gives an empty string, which option_label() uses as the sign to show the key
// itself.
std::string rule_label(std::string_view key, Language language) {
    const RuleText* row = find_rule_text(key);
    return row ? to_game_charset(pick(language, row->german_label, row->english_label)) : std::string();
}

std::string rule_description(std::string_view key, Language language) {
    const RuleText* row = find_rule_text(key);
    if (!row) return {};
    if (language == Language::de) return to_game_charset(row->german_description);
    std::string text(row->english_description);
    const sim::OptionInfo* option = sim::find_option(key);
    // The newline starts a new paragraph when split_lines() wraps the text. Number options get no
    // such paragraph, and German texts have returned above.
    if (option && option->is_switch()) text += "\n" + english_change(*option);
    return to_game_charset(text);
}

std::string option_label(const sim::OptionInfo& option, Language language) {
    std::string label = rule_label(option.key, language);
    return label.empty() ? to_game_charset(option.key) : label;
}

// Takes the part between "fix." and the next dot: "fix.market.x" gives "market". Without a second
// dot the whole rest is returned, and a key with another prefix gives an empty view. The view
// points into key and lives no longer than its text.
std::string_view fix_group_of(std::string_view key) {
    constexpr std::string_view prefix = "fix.";
    if (!key.starts_with(prefix)) return {};
    const std::string_view rest = key.substr(prefix.size());
    return rest.substr(0, rest.find('.'));
}

// The key's ending decides the unit: money for ".amount", per cent for other numbers. range_text()
// and finish_edit() must agree on it.
bool is_amount(const sim::OptionInfo& option) {
    return option.key.ends_with(".amount");
}

// Returns the address of the flag itself, so a row can both read and flip it. Null extras or an
// unknown key give null.
bool* extra_flag(ModernOptions* extras, std::string_view key) {
    if (!extras) return nullptr;
    for (const ExtraField& extra : extra_fields)
        if (extra.key == key) return &(extras->*extra.field);
    return nullptr;
}

std::vector<std::string_view> rule_label_keys() {
    return rule_text_keys();
}

// Gives a text only for the three classes whose lock holds in any running game; for the others it
// returns nothing, and the option stays open unless lock_test says otherwise.
std::optional<Text> static_lock_text(sim::OptionLock reason) {
    // The other classes depend on the game's state, which only the simulation can tell.
    if (reason == sim::OptionLock::new_game_only || reason == sim::OptionLock::random_source ||
        reason == sim::OptionLock::price_base)
        return lock_reason_text(reason);
    return std::nullopt;
}

std::optional<Text> lock_reason_text(sim::OptionLock reason) {
    switch (reason) {
    case sim::OptionLock::new_game_only:
        return Text::rule_lock_new_game;
    case sim::OptionLock::random_source:
        return Text::rule_lock_random;
    case sim::OptionLock::price_base:
        return Text::rule_lock_prices;
    case sim::OptionLock::catalogue_extended:
        return Text::rule_lock_saved;
    case sim::OptionLock::project_planned:
        return Text::rule_lock_project;
    case sim::OptionLock::money_over_cap:
        return Text::rule_lock_money;
    case sim::OptionLock::free_placed:
        return Text::rule_lock_free_placed;
    case sim::OptionLock::over_limit:
        return Text::rule_lock_over_limit;
    default:
        return std::nullopt;
    }
}

// Extras are dropped on the fixes page, so set_all() there cannot change them.
RulePage::RulePage(sim::RuleOptions& rules_, Language language, bool in_game, RuleMode mode, FixesProfile* profile_,
                   ModernOptions* extras_)
    : rules(&rules_), profile(profile_), extras(mode == RuleMode::tweaks ? extras_ : nullptr), language_(language),
      in_game_(in_game), mode_(mode) {}

// Nothing is locked before a game. In a game lock_test, if set, has the last word, and the fixed
// classes apply only without it.
std::optional<Text> RulePage::lock_text(const sim::OptionInfo& option) const {
    if (!in_game_) return std::nullopt;
    if (lock_test) return lock_test(option);
    // A number follows the class of its switch.
    return static_lock_text(sim::option_lock_kind(option.parent.empty() ? option.key : option.parent));
}

// Preset and extra are tested before the option, as such rows carry no option. Number rows and
// headings count as off.
bool RulePage::is_on(const RuleRow& row) const {
    if (row.preset) return rules->endless_game();
    if (row.extra) return *row.extra;
    if (row.option && row.option->is_switch()) return sim::option_switch(*rules, *row.option);
    return false;
}

std::string RulePage::range_text(const sim::OptionInfo& option, std::int64_t value) const {
    if (is_amount(option)) return format_dm(dm_amount(value), language_);
    return std::to_string(value) + " %";
}

std::string RulePage::number_text(const sim::OptionInfo& option) const {
    return range_text(option, sim::option_number(*rules, option));
}

// Builds the row for a switch or a number. The row points to the option and copies nothing of its
// state except the text and the lock, so it shows the moment it was built.
RuleRow RulePage::option_row(const sim::OptionInfo& option, RuleRowKind kind, std::uint32_t level) const {
    RuleRow row;
    row.kind = kind;
    row.label = option_label(option, language_);
    if (kind == RuleRowKind::toggle)
        row.value = on_off(sim::option_switch(*rules, option), language_);
    else
        row.value = editing == &option ? typed + "_" : number_text(option);
    row.level = level;
    row.locked = locked(option);
    row.enabled = !row.locked;
    row.key = option.key;
    row.option = &option;
    return row;
}

// A switch's numbers are listed one level deeper and only while it is on, so turning it on can
// make the list longer.
void RulePage::add_switch(std::vector<RuleRow>& out, const sim::OptionInfo& option) const {
    out.push_back(option_row(option, RuleRowKind::toggle, 1));
    if (!sim::option_switch(*rules, option)) return;
    for (const sim::OptionInfo& number : sim::option_infos())
        if (!number.is_switch() && number.parent == option.key)
            out.push_back(option_row(number, RuleRowKind::number, 2));
}

std::vector<RuleRow> RulePage::rows() const {
    std::vector<RuleRow> out;
    const auto heading = [&](std::string_view german, std::string_view english) {
        RuleRow row;
        row.label = to_game_charset(pick(language_, german, english));
        out.push_back(std::move(row));
    };
    if (mode_ == RuleMode::fixes) {
        for (const RuleGroup& group : groups) {
            heading(group.german, group.english);
            for (const sim::OptionInfo& option : sim::option_infos())
                if (option.group == sim::OptionGroup::fix && option.is_switch() &&
                    fix_group_of(option.key) == group.key)
                    out.push_back(option_row(option, RuleRowKind::toggle, 1));
        }
        return out;
    }
    std::vector<std::string_view> placed;
    for (const TweakSection& section : sections) {
        heading(section.german, section.english);
        for (std::string_view key : section.keys) {
            if (key.empty()) break;
            // Remembered so that the loop at the end can tell which tweaks have no section.
            placed.push_back(key);
            if (key == preset_key) {
                RuleRow row;
                row.kind = RuleRowKind::toggle;
                row.label = rule_label(key, language_);
                row.value = on_off(rules->endless_game(), language_);
                row.level = 1;
                // The preset is closed in a running game, while the extras below stay open.
                row.enabled = !in_game_;
                row.key = preset_key;
                row.preset = true;
                out.push_back(std::move(row));
            } else if (bool* flag = extra_flag(extras, key)) {
                RuleRow row;
                row.kind = RuleRowKind::toggle;
                row.label = rule_label(key, language_);
                row.value = on_off(*flag, language_);
                row.level = 1;
                row.enabled = true;
                row.key = key;
                row.extra = flag;
                out.push_back(std::move(row));
            } else if (const sim::OptionInfo* option = sim::find_option(key); option && option->is_switch()) {
                add_switch(out, *option);
            }
        }
    }
    // Tweaks that no section names follow under the last heading, so a new switch shows up even
    // before it gets a place.
    for (const sim::OptionInfo& option : sim::option_infos())
        if (option.group == sim::OptionGroup::tweak && option.is_switch() &&
            std::find(placed.begin(), placed.end(), option.key) == placed.end())
            add_switch(out, option);
    return out;
}

void RulePage::activate(const RuleRow& row) {
    // Digits typed for another number are written before this click takes effect, and after this
    // no edit is open.
    finish_edit();
    if (row.preset) {
        if (in_game_) return;
        const bool endless = rules->endless_game();
        rules->set_endless_game(!endless);
        VLM_LOG("app", info, "rule preset Endlosspiel: the four game-end tweaks {}", endless ? "off" : "on");
        return;
    }
    if (row.extra) {
        if (!extras) return;
        *row.extra = !*row.extra;
        VLM_LOG("app", info, "remake extra {} {}", row.key, *row.extra ? "on" : "off");
        return;
    }
    // The lock is asked for again, since the row may date from before a change in the game.
    if (!row.option || locked(*row.option)) return;
    if (row.option->is_switch()) {
        sim::set_option(*rules, row.option->key, !sim::option_switch(*rules, *row.option));
        // A fix flipped by hand no longer matches "all" or "none".
        if (profile && row.option->group == sim::OptionGroup::fix) *profile = FixesProfile::custom;
        return;
    }
    // The edit starts with no digits, and finishing it that way keeps the old value.
    editing = row.option;
    typed.clear();
    message.clear();
}

// Sets every switch of the page's group. Numbers keep their values when switching on and return to
// their defaults when switching off. No lock is tested here, so callers must refuse a running game
// first, as all_fixes_on() and all_off() do.
void RulePage::set_all(bool on) {
    const sim::RuleOptions defaults;
    for (const sim::OptionInfo& option : sim::option_infos()) {
        if (option.group != page_group(mode_)) continue;
        if (option.is_switch())
            sim::set_option(*rules, option.key, on);
        else if (!on)
            sim::set_option_number(*rules, option.key, sim::option_number(defaults, option));
    }
    if (extras)
        for (const ExtraField& extra : extra_fields)
            extras->*extra.field = on;
}

void RulePage::all_on() {
    // The fixes page has its own version because the profile must follow.
    if (mode_ == RuleMode::fixes) return all_fixes_on();
    finish_edit();
    if (in_game_) return;
    set_all(true);
    VLM_LOG("app", info, "gameplay tweaks: all on");
}

void RulePage::all_fixes_on() {
    finish_edit();
    // The mode is tested here too, since a direct call on the tweaks page would otherwise set the
    // tweaks.
    if (in_game_ || mode_ != RuleMode::fixes) return;
    set_all(true);
    if (profile) *profile = FixesProfile::all;
}

void RulePage::all_off() {
    finish_edit();
    if (in_game_) return;
    set_all(false);
    if (mode_ == RuleMode::fixes && profile) *profile = FixesProfile::none;
}

// Returns whether the character was used up, so the caller can treat others itself. Backspace (8)
// counts as used even with no digits left.
bool RulePage::key(char16_t c) {
    // The lock can change while an edit is open, so it is tested for each character.
    if (!editing || locked(*editing)) return false;
    if (c == 8) {
        if (!typed.empty()) typed.pop_back();
        return true;
    }
    // The limit of 11 digits is what lets finish_edit() add them up without an overflow check.
    if (c >= u'0' && c <= u'9' && typed.size() < 11) {
        typed.push_back(static_cast<char>(c));
        return true;
    }
    return false;
}

// Ends the edit and writes the number. The edit state is cleared before the first return, so an
// empty or locked edit closes too and leaves the value as it was.
void RulePage::finish_edit() {
    const sim::OptionInfo* option = editing;
    const std::string digits = std::move(typed);
    editing = nullptr;
    // A string that was moved from has no defined content, so it is emptied explicitly.
    typed.clear();
    if (!option || digits.empty() || locked(*option)) return;
    // At most 11 digits, so the value fits in 64 bits.
    std::int64_t value = 0;
    for (char digit : digits)
        value = value * 10 + (digit - '0');
    // Amounts are typed at ten times the stored unit, so 5000 is stored as 500 and a last digit
    // other than 0 is dropped. This comes before the clamp because min and max are in the stored
    // unit.
    if (is_amount(*option)) value /= 10;
    const std::int64_t kept = std::clamp<std::int64_t>(value, option->min, option->max);
    // With a range of 0 to 200, a typed 250 is kept as 200 and the message names both bounds. The
    // legend shows that message above the row's text.
    if (kept != value) {
        const std::array<std::string, 2> bounds = {range_text(*option, option->min), range_text(*option, option->max)};
        message = fill_placeholders(builtin_text(Text::rule_clamped, language_), bounds);
        VLM_LOG("app", info, "option {}: typed {} kept within {}..{}", option->key, digits, option->min, option->max);
    }
    std::string error;
    if (sim::set_option_number(*rules, option->key, kept, &error))
        VLM_LOG("app", info, "option {} = {}", option->key, kept);
    else
        VLM_LOG("app", warn, "option {}: {}", option->key, error);
}

// Drops the digits without writing them, so the option keeps its value.
void RulePage::cancel_edit() {
    editing = nullptr;
    typed.clear();
}

} // namespace vlm::app
