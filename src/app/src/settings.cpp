/*
 * Turns the player's settings into JSON text and back, and guards the file they live in. Loading
 * goes from a size-limited read through settings_from_text to read_members, whose helpers take one
 * group of members each; a missing or odd member mostly falls back to a default instead of failing
 * the load. The order of those helpers matters, because the fixes profile works on rules already
 * read and the old boerse_refresh switch works on the profile. Saving builds the whole text first,
 * then makes sure a file that holds no usable settings is kept as a backup before it is replaced.
 * The last functions switch a Settings object to Classic and bring the stored values back.
 */
#include <vlm/app/settings.hpp>

#include <algorithm>
#include <array>
#include <ctime>
#include <exception>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/file_access.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/json.hpp>

namespace vlm::app {

namespace fs = std::filesystem;
using formats::Json;

// These names are what the file stores under "music_source", and parse_music_source reads them
// back through this same function. Changing one makes the value in existing files unknown.
std::string_view audio::music_source_name(MusicSource source) {
    switch (source) {
    case MusicSource::cd:
        return "cd";
    case MusicSource::adlib:
        return "adlib";
    case MusicSource::mod:
        return "mod";
    // Leaves the switch for the shared return below, which also gives a value outside the
    // enumerators a valid name.
    case MusicSource::automatic:
        break;
    }
    return "auto";
}

// Inverts music_source_name by trying each source, so the names stand in one place. The match is
// exact: "cd" is found, "CD" gives none.
std::optional<audio::MusicSource> parse_music_source(std::string_view text) {
    using audio::MusicSource;
    // A source missing from this list could be written to the file but not read back.
    for (const MusicSource source : {MusicSource::automatic, MusicSource::cd, MusicSource::adlib, MusicSource::mod})
        if (audio::music_source_name(source) == text) return source;
    return std::nullopt;
}

// Anything but monthly and quarterly is written as "off". read_members compares against the same
// three words, so both places change together.
std::string_view autosave_mode_key(AutosaveMode mode) {
    if (mode == AutosaveMode::monthly) return "monthly";
    return mode == AutosaveMode::quarterly ? "quarterly" : "off";
}

// The words must match those read_fixes_profile accepts; a value that is neither all nor none is
// written as "custom".
std::string_view fixes_profile_key(FixesProfile profile) {
    if (profile == FixesProfile::all) return "all";
    return profile == FixesProfile::none ? "none" : "custom";
}

namespace {

// read_boerse_refresh dereferences the lookup of this key without a check, so the option table
// must contain it.
constexpr std::string_view boerse_fix = "fix.ui.boerse_refresh";
/// More fix switches than this stored as on, without a profile, were written when "all" was a
/// switch of its own.
constexpr int migrated_fix_count = 29;

// The six rule extras in the order the file holds them.
struct RuleExtra {
    std::string_view key;
    // A pointer to the member lets one table drive reading, writing, clearing and restoring. A new
    // extra needs a row here and a larger array size, and those loops then cover it.
    bool ModernOptions::*field;
};
// clang-format off
constexpr std::array<RuleExtra, 6> rule_extras = {{
    {"auto_connect",      &ModernOptions::auto_connect},
    {"station_rails",     &ModernOptions::station_rails},
    {"project_map",       &ModernOptions::project_map},
    {"build_over",        &ModernOptions::build_over},
    {"sp_build_over",     &ModernOptions::sp_build_over},
    {"reserve_buildings", &ModernOptions::reserve_buildings},
}};
// clang-format on

bool read_bool_member(const Json& object, std::string_view key, bool fallback) {
    // A member of another kind counts as missing: "messages": 1 gives the fallback, not true.
    const Json* member = object.find(key);
    return member && member->is_bool() ? member->flag() : fallback;
}

// The value already in the field is the fallback, so a missing member keeps the default the
// Settings object was built with.
void read_bool(const Json& object, std::string_view key, bool& field) {
    field = read_bool_member(object, key, field);
}

/// An integer member: a number that is no whole 64-bit integer counts as the field's default.
void read_int(const Json& object, std::string_view key, int& field, int fallback, int min, int max) {
    const Json* member = object.find(key);
    // A missing member, or one that is no number, leaves the field as it is; `fallback` is used
    // only for a number that does not fit.
    if (!member || !member->is_number()) return;
    // The clamp works on 64 bits before the cast, so a huge number cannot wrap. With the zoom
    // range 0 to 16, 5000000000 becomes 16 and -4 becomes 0.
    field = static_cast<int>(std::clamp<std::int64_t>(member->as_int(fallback), min, max));
}

// The pointer leads into the parsed JSON and is valid only while that object lives; null stands
// for both missing and not a text.
const std::string* read_text(const Json& object, std::string_view key) {
    const Json* member = object.find(key);
    return member && member->is_string() ? &member->text() : nullptr;
}

// As with read_text, the result points into the parent object, and null covers a missing member
// and one of another kind.
const Json* read_object(const Json& object, std::string_view key) {
    const Json* member = object.find(key);
    return member && member->is_object() ? member : nullptr;
}

ModChoices read_mod_choices(const Json& object) {
    ModChoices choices;
    // Without an array here `enabled` stays unset, which is not the same as an empty list: unset
    // means no choice is stored, empty means no mod is chosen. mod_choices_to_json keeps the two
    // apart.
    if (const Json* enabled = object.find("enabled"); enabled && enabled->is_array()) {
        std::vector<std::string> ids;
        for (const Json& element : enabled->items()) {
            // The first mention of an id wins and the order of the file is kept: ["a", "b", "a"]
            // gives a, b, and the second "a" is logged as ignored.
            if (element.is_string() && std::find(ids.begin(), ids.end(), element.text()) == ids.end())
                ids.push_back(element.text());
            else
                VLM_LOG("app", warn, "settings: mods.enabled entry {} ignored", log::printable(element.dump(), 1024));
        }
        choices.enabled = std::move(ids);
    }
    if (const Json* defaults = read_object(object, "defaults")) {
        for (std::size_t i = 0; i < defaults->items().size(); ++i) {
            // The items and keys of an object run in parallel, so the same index gives a value and
            // its name.
            const Json& values = defaults->items()[i];
            if (!values.is_object() || values.items().empty()) continue;
            const std::string& mod_id = defaults->keys()[i];
            for (std::size_t k = 0; k < values.items().size(); ++k) {
                const Json& value = values.items()[k];
                const std::string& key = values.keys()[k];
                // This creates the mod's entry even if the value turns out to be unusable; the
                // check after the loop takes an empty one out again.
                auto& stored = choices.defaults[mod_id];
                // The JSON kind decides which alternative of the variant is stored, and
                // mod_choices_to_json later picks the JSON kind from that alternative. A number
                // that is no whole 64-bit integer is stored as 0.
                if (value.is_bool())
                    stored[key] = value.flag();
                else if (value.is_number())
                    stored[key] = value.as_int(0);
                else if (value.is_string())
                    stored[key] = value.text();
                else
                    VLM_LOG("app", warn, "settings: mods.defaults.{}.{} = {} ignored", log::printable(mod_id, 64),
                            log::printable(key, 64), log::printable(value.dump(), 1024));
            }
            // Happens when every value of the mod was ignored, for example {"m": {"x": null}}.
            // Without it an empty entry would be written back at the next save.
            if (choices.defaults[mod_id].empty()) choices.defaults.erase(mod_id);
        }
    }
    return choices;
}

// Writes the form read_mod_choices reads, so a load after a save gives the same choices.
Json mod_choices_to_json(const ModChoices& choices) {
    Json object = Json::object();
    // Left out when no choice is stored; writing an empty array instead would come back as "no
    // mods enabled".
    if (choices.enabled) {
        Json ids = Json::array();
        for (const auto& id : *choices.enabled)
            ids.push_back(Json::from_string(id));
        object.set("enabled", std::move(ids));
    }
    Json defaults = Json::object();
    for (const auto& [mod_id, values] : choices.defaults) {
        Json settings = Json::object();
        for (const auto& [key, value] : values) {
            // Tests two of the three alternatives by pointer; std::get would throw if the variant
            // ever held a type other than text at that point, so a new alternative needs its own
            // branch here.
            if (const bool* flag = std::get_if<bool>(&value))
                settings.set(key, Json::from_bool(*flag));
            else if (const std::int64_t* number = std::get_if<std::int64_t>(&value))
                settings.set(key, Json::from_int(*number));
            else
                settings.set(key, Json::from_string(std::get<std::string>(value)));
        }
        defaults.set(mod_id, std::move(settings));
    }
    object.set("defaults", std::move(defaults));
    return object;
}

void read_extras(const Json& extras, ModernOptions& modern) {
    // Remembered now but acted on near the end, because the members read in between would
    // overwrite what it turns on.
    const bool classic_canvas = read_bool_member(extras, "classic_canvas", false);
    read_bool(extras, "smooth_scrolling", modern.smooth_scrolling);
    read_bool(extras, "edge_scrolling", modern.edge_scrolling);
    // A text under "wheel" wins over the older "mouse_wheel" switch. Any text but "scroll" means
    // zooming, and an old "mouse_wheel" of false leaves the default alone.
    if (const std::string* wheel = read_text(extras, "wheel"))
        modern.wheel_scrolls = *wheel == "scroll";
    else if (read_bool_member(extras, "mouse_wheel", false))
        modern.wheel_scrolls = true;
    read_bool(extras, "drag_scrolling", modern.drag_scrolling);
    read_bool(extras, "ghost_preview", modern.ghost_preview);
    // Members that are no longer settings are only reported. settings_text does not write them, so
    // the next save drops them.
    if (extras.find("title_edge_fill"))
        VLM_LOG("app", info,
                "settings: \"title_edge_fill\" is no longer a setting (the title edge fill is always on outside "
                "Classic); ignored");
    read_bool(extras, "one_click_messages", modern.one_click_messages);
    if (extras.find("full_system_button"))
        VLM_LOG("app", info,
                "settings: \"full_system_button\" is no longer a setting (full edge areas are always on outside "
                "Classic); ignored");
    read_bool(extras, "right_click_closes_menu", modern.right_click_closes_menu);
    read_bool(extras, "better_menus", modern.better_menus);
    read_bool(extras, "auto_pause_messages", modern.auto_pause_messages);
    read_bool(extras, "colour_blind", modern.colour_blind);
    read_bool(extras, "larger_text", modern.larger_text);
    read_bool(extras, "better_pictures", modern.better_pictures);
    if (const std::string* format = read_text(extras, "picture_format")) {
        if (const auto parsed = content::parse_image_format(*format))
            modern.picture_format = *parsed;
        else
            VLM_LOG("app", warn, "settings: picture_format '{}' is not bmp, png or jpg; using bmp",
                    log::printable(*format, 64));
    }
    // Brings the switch and the format into agreement, so it has to follow both reads. With
    // better_pictures off and "png" stored, picture_mode gives 0, and setting mode 0 puts the
    // format back to bmp.
    modern.set_picture_mode(modern.picture_mode());
    // Overrides the four values just read, since a file with this flag may hold them as switched
    // off.
    if (classic_canvas) {
        modern.one_click_messages = modern.right_click_closes_menu = modern.ghost_preview = modern.better_menus = true;
        VLM_LOG("app", info,
                "settings: the Classic choice stored by an older version is dropped (Classic is chosen per launch "
                "now); the remake presets are back");
    }
    // A stored 7 becomes 3 and a 0 becomes 1; a fraction such as 2.5 gives the default 3.
    read_int(extras, "magnify", modern.magnify, 3, 1, 3);
}

void read_rule_extras(const Json& root, ModernOptions& modern) {
    // A "rule_extras" object, even an empty one, settles the matter and the old place is not
    // looked at. settings_text writes it at every save, so the move from "extras" happens once.
    const Json* source = read_object(root, "rule_extras");
    if (!source) {
        const Json* extras = read_object(root, "extras");
        // With none of the six keys in the old place either, the function returns and the defaults
        // stay. Going on would turn each extra off.
        if (!extras || std::none_of(rule_extras.begin(), rule_extras.end(),
                                    [&](const RuleExtra& extra) { return extras->find(extra.key) != nullptr; }))
            return;
        VLM_LOG("app", info, "settings: the rule extras moved from \"extras\" to \"rule_extras\" (SPIELREGELN page)");
        source = extras;
    }
    // Once a source is chosen, an extra missing from it is off, whatever its default. This differs
    // from read_bool, which would keep the default.
    for (const RuleExtra& extra : rule_extras)
        modern.*extra.field = read_bool_member(*source, extra.key, false);
}

void read_rules(const Json& rules, Settings& settings) {
    if (rules.find("tweak.cash_floor") || rules.find("tweak.cash_floor.amount"))
        VLM_LOG("app", info,
                "settings: the retired rule tweak.cash_floor (Mindestkasse) is dropped; see "
                "tweak.start_capital");
    // Walks the known options and not the members of the file, so an unknown key is passed over
    // without a message, and an option the file does not name keeps its default.
    for (const sim::OptionInfo& row : sim::option_infos()) {
        const Json* member = rules.find(row.key);
        if (!member) continue;
        if (row.is_switch()) {
            // A switch is on only for a real true; 1 or "true" turns it off.
            sim::set_option(settings.rules, row.key, member->is_bool() && member->flag());
            continue;
        }
        // A number that is no whole 64-bit integer, and any other kind, counts as the lower bound.
        const std::int64_t value = member->is_number() ? member->as_int(row.min) : row.min;
        // The setter may still turn the number down, and then its reason is logged and loading
        // goes on with the next option.
        if (std::string error; !sim::set_option_number(settings.rules, row.key, value, &error))
            VLM_LOG("app", warn, "settings: option {}: {}", row.key, error);
    }
}

/// "fixes_profile" sits beside "rules" in the file and is read only when "rules" is an object.
void read_fixes_profile(const Json& root, const Json& rules, Settings& settings) {
    // Counts the fix switches the file names and how many of them are on. The second count reads
    // settings.rules, so read_rules must have run before.
    int present_fixes = 0;
    int fixes_on = 0;
    for (const sim::OptionInfo& row : sim::option_infos()) {
        if (!row.is_switch() || row.group != sim::OptionGroup::fix || !rules.find(row.key)) continue;
        ++present_fixes;
        if (sim::option_switch(settings.rules, row)) ++fixes_on;
    }
    // A "fixes_profile" that is no text counts as missing and leaves the way open for the
    // migration below. An unknown text is warned about and leaves the field untouched.
    if (const std::string* profile = read_text(root, "fixes_profile")) {
        if (*profile == "all")
            settings.fixes_profile = FixesProfile::all;
        else if (*profile == "none")
            settings.fixes_profile = FixesProfile::none;
        else if (*profile == "custom")
            settings.fixes_profile = FixesProfile::custom;
        else
            VLM_LOG("app", warn, "settings: unknown fixes_profile '{}'; using custom", log::printable(*profile, 64));
    } else if (present_fixes > migrated_fix_count && fixes_on == present_fixes) {
        // Needs at least 30 fix keys in the file, each of them on. With 29 keys, or 30 of which
        // one is off, the profile stays as it was and the switches keep their own values.
        settings.fixes_profile = FixesProfile::all;
        VLM_LOG("app", info, "settings: {} fixes all on and no fixes_profile; migrated to fixes_profile all",
                present_fixes);
    }
    // The profile has the last word over single switches: under "none" a fix stored as true is
    // turned off again here. Under custom nothing changes and the count is 0.
    std::vector<std::string> changed;
    if (const std::size_t count = apply_fixes_profile(settings.rules, settings.fixes_profile, &changed); count > 0)
        VLM_LOG("app", info, "settings: fixes_profile {} changed {} fix(es): {}",
                fixes_profile_key(settings.fixes_profile), count, fmt::join(changed, ", "));
}

void read_boerse_refresh(const Json& root, Settings& settings) {
    // Takes over a switch that used to sit in "extras". It must run after the rules and the
    // profile are read: before them, its value could be overwritten and the profile would not be
    // known yet.
    const Json* extras = read_object(root, "extras");
    const Json* stored = extras ? extras->find("boerse_refresh") : nullptr;
    if (!stored) return;
    // A member that is there but is no boolean counts as on.
    const bool value = stored->is_bool() ? stored->flag() : true;
    // Under "all" or "none" the profile decides about this fix, so the old value is applied only
    // for custom.
    if (settings.fixes_profile == FixesProfile::custom) sim::set_option(settings.rules, boerse_fix, value);
    // Read back for the message, as the result can differ from the stored value: with the profile
    // "none", a stored true is logged as on moved to off.
    const bool now = sim::option_switch(settings.rules, *sim::find_option(boerse_fix));
    VLM_LOG("app", info, "settings: extras.boerse_refresh ({}) moved to the fix fix.ui.boerse_refresh ({})",
            value ? "on" : "off", now ? "on" : "off");
}

void read_members(const Json& root, Settings& settings, const fs::path& path) {
    // A missing member keeps the default, while one that is no text clears the language.
    // settings_text writes none when it is cleared.
    if (const Json* language = root.find("language"))
        settings.language = language->is_string() ? language_from_code(language->text()) : std::nullopt;
    read_bool(root, "messages", settings.messages);
    read_bool(root, "hour12", settings.hour12);
    read_bool(root, "day_night", settings.day_night);
    read_bool(root, "quick_menu", settings.quick_menu);
    read_bool(root, "fullscreen", settings.fullscreen);
    if (const std::string* format = read_text(root, "display_format")) {
        if (const auto parsed = parse_display_format(*format))
            settings.display_format = *parsed;
        else
            VLM_LOG("app", warn, "settings: unknown \"display_format\" '{}'; AUTO is used",
                    log::printable(*format, 64));
    }
    if (const std::string* resolution = read_text(root, "resolution")) {
        settings.resolution = parse_resolution(*resolution);
        // The empty size stands for AUTO, both when asked for and when the text is unusable, so
        // the text itself tells whether a warning is due.
        if (settings.resolution == render::Size{} && *resolution != "auto")
            VLM_LOG("app", warn, "settings: \"resolution\" '{}' is no size of 640x480 or more; AUTO is used",
                    log::printable(*resolution, 64));
    }
    read_int(root, "zoom", settings.zoom, 0, 0, 16);
    if (const Json* editor = read_object(root, "editor")) {
        read_int(*editor, "ui_scale", settings.ui_scale, 0, 0, 250);
        // 0 is a value of its own and stays; 1 to 74 are lifted to 75. A stored 40 gives 75, 300
        // gives 250 and -5 gives 0.
        if (settings.ui_scale > 0 && settings.ui_scale < 75) settings.ui_scale = 75;
        if (const std::string* drive = read_text(*editor, "dosbox_drive_c")) settings.dosbox_drive_c = *drive;
        read_bool(*editor, "expert", settings.expert);
    }
    read_int(root, "speed", settings.speed, 80, 0, 80);
    read_int(root, "music_volume", settings.music_volume, 100, 0, 100);
    read_int(root, "effects_volume", settings.effects_volume, 100, 0, 100);
    read_bool(root, "news_videos", settings.news_videos);
    read_bool(root, "mux_videos", settings.mux_videos);
    read_bool(root, "mouse_confine", settings.mouse_confine);
    if (const std::string* pack = read_text(root, "language_pack")) settings.language_pack = *pack;
    if (const std::string* autosave = read_text(root, "autosave")) {
        if (*autosave == "monthly")
            settings.autosave = AutosaveMode::monthly;
        else if (*autosave == "quarterly")
            settings.autosave = AutosaveMode::quarterly;
        else if (*autosave == "off")
            settings.autosave = AutosaveMode::off;
        else
            VLM_LOG("app", warn, "settings: autosave '{}' is not off, monthly or quarterly; using off",
                    log::printable(*autosave, 64));
    }
    read_bool(root, "record_replays", settings.record_replays);
    if (const std::string* source = read_text(root, "music_source")) {
        // An unknown name is only warned about and the field keeps its default, so one typing
        // error does not cost the other settings.
        if (const auto parsed = parse_music_source(*source))
            settings.music_source = *parsed;
        else
            VLM_LOG("app", warn, "settings: music_source '{}' is not auto, cd, adlib or mod; using auto",
                    log::printable(*source, 64));
    }
    if (const Json* extras = read_object(root, "extras")) read_extras(*extras, settings.modern);
    // Called with the root even when "extras" is missing, since it first looks for "rule_extras"
    // there.
    read_rule_extras(root, settings.modern);
    if (const Json* rules = read_object(root, "rules")) {
        // These two calls and read_boerse_refresh below depend on their order: single rules, then
        // the profile over them, then the old switch where the profile allows it.
        read_rules(*rules, settings);
        read_fixes_profile(root, *rules, settings);
    }
    read_boerse_refresh(root, settings);
    if (const Json* mods = read_object(root, "mods")) settings.mods = read_mod_choices(*mods);
    if (const Json* keys = read_object(root, "keys")) {
        // One bad entry is skipped with a warning and the other keys are still taken.
        for (std::size_t i = 0; i < keys->items().size(); ++i) {
            if (keys->items()[i].is_string())
                settings.keys[keys->keys()[i]] = keys->items()[i].text();
            else
                VLM_LOG("app", warn, "settings: keys.{} ignored (not a text)", log::printable(keys->keys()[i], 64));
        }
    }
    VLM_LOG("app", info, "settings read from {}", log::path_text(path));
}

std::string local_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the caller's struct and not a shared one, so another thread asking for the local time
    // cannot change it meanwhile.
    localtime_r(&now, &local);
    std::array<char, 32> text{};
    // The stamp is 15 characters long, 8 for the day, a hyphen and 6 for the time, so it fits the
    // buffer. The returned size leaves out the closing zero.
    const std::size_t size = std::strftime(text.data(), text.size(), "%Y%m%d-%H%M%S", &local);
    return std::string(text.data(), size);
}

/// Why a settings file that could not be read was not read, or none when there is no file: a
/// folder, pipe or device there is named as such and never waited on.
std::optional<std::string> unreadable_reason(const fs::path& path, const std::error_code& error) {
    // Any other error speaks for itself. "No such file" is looked at more closely, because
    // something that is no regular file may still be at the path.
    if (error != std::errc::no_such_file_or_directory) return error.message();
    std::error_code status_error;
    // Follows links, so a link that leads nowhere counts as no file, as does a status that cannot
    // be read.
    if (!fs::exists(fs::status(path, status_error))) return std::nullopt;
    return formats::open_failure_text(path, 0);
}

/// Whether the text is what the settings are read from: one JSON object.
bool holds_json_object(std::string_view text) {
    // Uses the same test as settings_from_text, a parse and then a check for an object, so a file
    // that loads is not treated as a bad one at the next save. A valid "[1, 2]" gives false.
    try {
        return Json::parse(text).is_object();
    } catch (const std::exception&) {
        return false;
    }
}

/// The first free name for a backup of the file beside it: "<name>.bak-<stamp>", or with "-2",
/// "-3", ... when that name is taken.
fs::path free_backup_name(const fs::path& path, std::string_view stamp) {
    const std::string used_stamp = stamp.empty() ? local_stamp() : std::string(stamp);
    const std::string base = path.filename().string() + ".bak-" + used_stamp;
    fs::path backup = path.parent_path() / base;
    std::error_code error;
    // Looks at the name itself and not at what a link leads to, so a dangling link also counts as
    // taken. The name is only free at this moment, so whoever uses it must create the file in a
    // way that refuses an existing one.
    for (int number = 2; fs::exists(fs::symlink_status(backup, error)); ++number)
        backup = path.parent_path() / fmt::format("{}-{}", base, number);
    return backup;
}

/// Copies the whole file (through a link, the file it leads to) beside it under a free backup
/// name, never into something placed under the copy's name; the copy's path, with `error` set when
/// no whole copy is there.
fs::path back_up_settings(const fs::path& path, std::string_view stamp, std::error_code& error) {
    // The name is returned on failure too, so that the caller can put it into its message; `error`
    // alone tells whether the copy exists.
    const fs::path backup = free_backup_name(path, stamp);
    // A caller may pass in an error left from an earlier step, such as the failed hard link in
    // settings_write_refusal. It would otherwise end the copy.
    error.clear();
    os::File from = os::open_regular_for_reading(path, error, os::FinalLink::followed);
    if (!from.is_open()) return backup;
    // From here on the file under this name is one this call created, which is why removing it
    // after a failure cannot hit a file of someone else.
    os::File to = os::create_new(backup, os::Access::everyone_reads, error);
    if (!to.is_open()) return backup;
    std::vector<std::uint8_t> piece(1 << 16);
    for (;;) {
        // Copies up to 64 KiB at a time, and 0 bytes without an error is the end of the file.
        const std::size_t got = from.read(piece, error);
        if (error || got == 0) break;
        if ((error = to.write(std::span(piece).first(got)))) break;
    }
    // The data is to reach the disk before the copy counts as whole, since the callers go on to
    // replace or remove the original.
    if (!error) error = to.sync();
    // The file is closed in every case, but a failure to close is kept only when no earlier error
    // would be hidden by it.
    if (const std::error_code closed = to.close(); !error) error = closed;
    // A part of a copy is no backup.
    if (error) os::remove_file(backup);
    return backup;
}

/// Reads into `out` until it is full or the file ends; the byte count, 0 with `error` on a failure.
std::size_t read_piece(os::File& file, std::span<std::uint8_t> out, std::error_code& error) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const std::size_t got = file.read(out.subspan(filled), error);
        if (error) return 0;
        // One read may return less than asked for, so only 0 bytes mean the end. Filling each
        // piece keeps both files of same_bytes at the same offset, even when their reads are cut
        // differently.
        if (got == 0) break;
        filled += got;
    }
    return filled;
}

/// Whether the two files hold the same bytes: their sizes first, then their bytes piece by piece,
/// so that a large file is never held whole. False when either cannot be read.
bool same_bytes(const fs::path& one, const fs::path& other) {
    std::error_code error;
    os::File a = os::open_regular_for_reading(one, error, os::FinalLink::followed);
    if (!a.is_open()) return false;
    os::File b = os::open_regular_for_reading(other, error);
    if (!b.is_open()) return false;
    const std::uint64_t size = a.size(error);
    // Unequal sizes settle the question without reading any contents.
    if (error || b.size(error) != size || error) return false;
    std::vector<std::uint8_t> piece_a(1 << 16);
    std::vector<std::uint8_t> piece_b(1 << 16);
    for (;;) {
        const std::size_t got_a = read_piece(a, piece_a, error);
        if (error) return false;
        const std::size_t got_b = read_piece(b, piece_b, error);
        // The counts can still differ when a file grows or shrinks during the comparison.
        if (error || got_a != got_b) return false;
        // Both files ended together with no difference found; two empty files are equal as well.
        if (got_a == 0) return true;
        if (!std::equal(piece_a.begin(), piece_a.begin() + static_cast<std::ptrdiff_t>(got_a), piece_b.begin()))
            return false;
    }
}

/// A backup beside the file that holds the same bytes, or empty. Every backup of the same size is
/// compared, whatever its name or date: one dated ahead is as good a copy as the latest one.
fs::path backup_with_same_bytes(const fs::path& path) {
    std::error_code error;
    const std::uint64_t size = fs::file_size(path, error);
    if (error) return {};
    const std::string prefix = path.filename().string() + ".bak-";
    const fs::path folder = os::folder_of(path);
    // An error while listing the folder ends the search with no backup found, and the caller then
    // makes a new one, at worst one too many.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from the loop's own error, so that one unreadable entry is skipped and does
        // not end the search.
        std::error_code entry_error;
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !it->is_regular_file(entry_error) || entry_error) continue;
        // The cheap size check spares reading backups that cannot match.
        if (it->file_size(entry_error) != size || entry_error) continue;
        if (same_bytes(path, it->path())) return it->path();
    }
    return {};
}

/// Readies the place of the settings file for a write: nothing to do where no file is or the file
/// holds settings; a file there that holds none (a typing error, a byte-order mark, more than the
/// limit) is kept first, so that the player's keys, mods and rules survive: not again when one of its
/// backups holds the same bytes, else moved aside (`how`, for a regular file in its folder)
/// or copied. The reason nothing may be written, or none: a folder, pipe or device there is never
/// written into (a pipe would hold the writer until someone reads it), nor a file whose backup
/// failed.
std::optional<std::string> settings_write_refusal(const fs::path& path, BadSettingsFile how) {
    std::error_code error;
    // The kind of file is judged where the links end, since that is the place a write through them
    // would reach.
    const fs::path target = follow_links(path, error);
    if (error) return std::nullopt; // the write itself reports the loop of links
    const fs::file_status status = fs::symlink_status(target, error);
    if (error || !fs::exists(status)) return std::nullopt;
    if (!fs::is_regular_file(status)) return formats::open_failure_text(target, 0);
    // The same reader and limit as in load_settings, so that both agree on which files count as
    // settings.
    const save::BoundedRead read = read_player_file(path, max_settings_file_bytes);
    if (!read.error && !read.over_limit &&
        holds_json_object(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size())))
        return std::nullopt;
    // A file over the limit may hold good settings: the warning says why it was not read.
    const std::string why =
        read.over_limit ? fmt::format("has {} bytes, more than the limit of {}", read.size, max_settings_file_bytes)
                        : std::string("held no settings (not one JSON object)");
    // A write that keeps failing must not make one more whole copy of a large file at every try.
    if (const fs::path kept = backup_with_same_bytes(path); !kept.empty()) {
        VLM_LOG("app", warn, "settings file {} {}; its backup {} is there already", log::path_text(path), why,
                log::path_text(kept));
        return std::nullopt;
    }
    // A link is not moved: it fails this test and goes on to the copy below, so the link stays in
    // place.
    if (how == BadSettingsFile::move_aside && fs::is_regular_file(fs::symlink_status(path, error))) {
        // A second name in the folder, then the first one gone: never over a file placed under the
        // backup's name, which a rename would replace.
        const fs::path backup = free_backup_name(path, {});
        // Fails when the name has been taken since it was picked, and also where the file system
        // knows no hard links. The copy below then takes over.
        fs::create_hard_link(path, backup, error);
        // remove gives false without an error when the file is already gone; that is made into an
        // error, so the move is not reported as done.
        if (!error && !fs::remove(path, error) && !error)
            error = std::make_error_code(std::errc::no_such_file_or_directory);
        if (error) {
            std::error_code ignored;
            // Takes the new name back only while both names lead to the same file. If the first
            // name is gone, the second may be the last one left, and if it belongs to another file
            // it is not ours to remove.
            if (fs::equivalent(path, backup, ignored)) fs::remove(backup, ignored);
        } else {
            // Both name changes are in the folder, so it is synced before the move is reported.
            os::sync_folder(os::folder_of(path));
            VLM_LOG("app", warn, "settings file {} {}; it is moved aside as {}", log::path_text(path), why,
                    log::path_text(backup));
            return std::nullopt;
        }
    }
    // Reached when a copy was asked for, for a link, and when moving aside did not work. A failure
    // here becomes the refusal, so the bad file is not overwritten without a backup.
    const fs::path backup = back_up_settings(path, {}, error);
    if (error)
        return fmt::format("{} and cannot be backed up to {}: {}",
                           read.over_limit ? "it is larger than the limit" : "it holds no settings",
                           log::path_text(backup), error.message());
    VLM_LOG("app", warn, "settings file {} {}; it is kept as {}", log::path_text(path), why, log::path_text(backup));
    return std::nullopt;
}

} // namespace

// Leaves the options for scrolling, the wheel and the magnifier as they are. `classic` itself is
// not written by settings_text.
void ModernOptions::set_classic() {
    classic = true;
    ghost_preview = one_click_messages = right_click_closes_menu = better_menus = auto_pause_messages = colour_blind =
        larger_text = better_pictures = false;
    picture_format = content::ImageFormat::bmp;
}

// Copies the same fields set_classic changes. A field added to one belongs in the other, or a
// Classic value would remain after restore_classic_fields.
void ModernOptions::copy_classic_fields(const ModernOptions& other) {
    classic = other.classic;
    ghost_preview = other.ghost_preview;
    one_click_messages = other.one_click_messages;
    right_click_closes_menu = other.right_click_closes_menu;
    better_menus = other.better_menus;
    auto_pause_messages = other.auto_pause_messages;
    colour_blind = other.colour_blind;
    larger_text = other.larger_text;
    picture_format = other.picture_format;
    better_pictures = other.better_pictures;
}

// Folds the switch and the format into one number: 0 for off, 1 for bmp, 2 for png, 3 for jpg.
// While the switch is off the format does not show.
std::uint8_t ModernOptions::picture_mode() const {
    if (!better_pictures) return 0;
    if (picture_format == content::ImageFormat::png) return 2;
    return picture_format == content::ImageFormat::jpg ? 3 : 1;
}

// The inverse of picture_mode for 0 to 3. A higher number turns better pictures on and leaves the
// format as it was.
void ModernOptions::set_picture_mode(std::uint8_t choice) {
    better_pictures = choice != 0;
    if (choice <= 1)
        picture_format = content::ImageFormat::bmp;
    else if (choice == 2)
        picture_format = content::ImageFormat::png;
    else if (choice == 3)
        picture_format = content::ImageFormat::jpg;
}

// Sets the switches of the fix group to the profile and gives the number that changed; numbers and
// other groups are left alone. The keys are appended to `changed`, which may be null and is not
// cleared first.
std::size_t apply_fixes_profile(sim::RuleOptions& rules, FixesProfile profile, std::vector<std::string>* changed) {
    if (profile == FixesProfile::custom) return 0;
    const bool on = profile == FixesProfile::all;
    std::size_t count = 0;
    for (const sim::OptionInfo& row : sim::option_infos()) {
        // A fix already in the wanted state is skipped, so the count and the list name real
        // changes only: with 3 of 30 fixes off, "all" gives 3.
        if (!row.is_switch() || row.group != sim::OptionGroup::fix || sim::option_switch(rules, row) == on) continue;
        sim::set_option(rules, row.key, on);
        ++count;
        if (changed) changed->emplace_back(row.key);
    }
    return count;
}

// Does not fail: a missing, unreadable or too large file gives the defaults with `found` false. No
// file at all is logged as information, the other two as warnings.
Settings load_settings(const fs::path& path, bool& found) {
    found = false;
    const save::BoundedRead read = read_player_file(path, max_settings_file_bytes);
    if (read.error) {
        if (const std::optional<std::string> why = unreadable_reason(path, read.error))
            VLM_LOG("app", warn, "settings file {} cannot be read: {}; using defaults", log::path_text(path), *why);
        else
            VLM_LOG("app", info, "no settings file at {}; using defaults", log::path_text(path));
        return {};
    }
    if (read.over_limit) {
        VLM_LOG("app", warn, "settings file {}: {} bytes, more than the limit of {}; using defaults",
                log::path_text(path), read.size, max_settings_file_bytes);
        return {};
    }
    // The view points into the bytes just read, which live until this call returns.
    return settings_from_text(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()),
                              path, found);
}

// `path` is used for messages only; nothing is read from it here.
Settings settings_from_text(std::string_view text, const fs::path& path, bool& found) {
    found = false;
    Settings settings;
    try {
        const Json root = Json::parse(text);
        if (!root.is_object()) {
            VLM_LOG("app", warn, "settings file {} is not a JSON object; using defaults", log::path_text(path));
            return settings;
        }
        // Means that the text was a JSON object, not that each member in it was usable.
        found = true;
        read_members(root, settings, path);
    } catch (const std::exception& error) {
        VLM_LOG("app", warn, "settings file {} is malformed ({}); using defaults", log::path_text(path),
                log::printable(error.what(), 4096));
        // Members read before the throw are dropped, so the result is a full set of defaults and
        // not a mix.
        settings = Settings();
    }
    return settings;
}

// The counterpart of read_members: the names and the nesting must match on both sides, or a value
// is written but never read back.
std::string settings_text(const Settings& s) {
    Json root = Json::object();
    if (s.language) root.set("language", Json::from_string(std::string(language_code(*s.language))));
    root.set("messages", Json::from_bool(s.messages));
    root.set("hour12", Json::from_bool(s.hour12));
    root.set("day_night", Json::from_bool(s.day_night));
    root.set("quick_menu", Json::from_bool(s.quick_menu));
    root.set("speed", Json::from_int(s.speed));
    root.set("music_volume", Json::from_int(s.music_volume));
    root.set("effects_volume", Json::from_int(s.effects_volume));
    root.set("news_videos", Json::from_bool(s.news_videos));
    root.set("mux_videos", Json::from_bool(s.mux_videos));
    root.set("mouse_confine", Json::from_bool(s.mouse_confine));
    root.set("autosave", Json::from_string(std::string(autosave_mode_key(s.autosave))));
    root.set("language_pack", Json::from_string(s.language_pack));
    root.set("record_replays", Json::from_bool(s.record_replays));
    root.set("music_source", Json::from_string(std::string(audio::music_source_name(s.music_source))));
    root.set("fullscreen", Json::from_bool(s.fullscreen));
    root.set("display_format", Json::from_string(std::string(display_format_key(s.display_format))));
    root.set("resolution", Json::from_string(resolution_key(s.resolution)));
    root.set("zoom", Json::from_int(s.zoom));
    Json editor = Json::object();
    editor.set("ui_scale", Json::from_int(s.ui_scale));
    editor.set("dosbox_drive_c", Json::from_string(s.dosbox_drive_c));
    editor.set("expert", Json::from_bool(s.expert));
    root.set("editor", std::move(editor));
    // `classic` is left out on purpose of the stored form, as it is chosen for each launch.
    const ModernOptions& m = s.modern;
    Json extras = Json::object();
    extras.set("smooth_scrolling", Json::from_bool(m.smooth_scrolling));
    extras.set("edge_scrolling", Json::from_bool(m.edge_scrolling));
    extras.set("wheel", Json::from_string(m.wheel_scrolls ? "scroll" : "zoom"));
    extras.set("drag_scrolling", Json::from_bool(m.drag_scrolling));
    extras.set("ghost_preview", Json::from_bool(m.ghost_preview));
    extras.set("one_click_messages", Json::from_bool(m.one_click_messages));
    extras.set("right_click_closes_menu", Json::from_bool(m.right_click_closes_menu));
    extras.set("better_menus", Json::from_bool(m.better_menus));
    extras.set("auto_pause_messages", Json::from_bool(m.auto_pause_messages));
    extras.set("colour_blind", Json::from_bool(m.colour_blind));
    extras.set("larger_text", Json::from_bool(m.larger_text));
    extras.set("better_pictures", Json::from_bool(m.better_pictures));
    extras.set("picture_format", Json::from_string(std::string(content::image_format_name(m.picture_format))));
    extras.set("magnify", Json::from_int(m.magnify));
    root.set("extras", std::move(extras));
    Json rule_extras_object = Json::object();
    for (const RuleExtra& extra : rule_extras)
        rule_extras_object.set(std::string(extra.key), Json::from_bool(m.*extra.field));
    root.set("rule_extras", std::move(rule_extras_object));
    Json rules = Json::object();
    // Switches are written only when on. A number is written only while its parent switch is on,
    // so a number under a switched-off parent is not kept across a save and load.
    for (const sim::OptionInfo& row : sim::option_infos()) {
        if (row.is_switch()) {
            if (sim::option_switch(s.rules, row)) rules.set(std::string(row.key), Json::from_bool(true));
        } else if (const sim::OptionInfo* parent = sim::find_option(row.parent);
                   parent && sim::option_switch(s.rules, *parent)) {
            rules.set(std::string(row.key), Json::from_int(sim::option_number(s.rules, row)));
        }
    }
    root.set("rules", std::move(rules));
    // Stored beside the rules and applied over them when loading, so under "all" or "none" the
    // single fix switches above do not decide.
    root.set("fixes_profile", Json::from_string(std::string(fixes_profile_key(s.fixes_profile))));
    root.set("mods", mod_choices_to_json(s.mods));
    if (!s.keys.empty()) {
        Json keys = Json::object();
        for (const auto& [action, key] : s.keys)
            keys.set(action, Json::from_string(key));
        root.set("keys", std::move(keys));
    }
    return root.dump(true);
}

// Returns false when nothing was written. With `error` given, a refusal goes only into that text;
// a failed write is logged in both cases.
bool save_settings(const fs::path& path, const Settings& settings, std::string* error, BadSettingsFile how) {
    const std::string text = settings_text(settings);
    std::error_code failure;
    // A failure to create the folder is not acted on here, because the write below then fails and
    // reports it.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), failure);
    // Has to come before the write, as this call may move or copy the old file away to keep it.
    if (const std::optional<std::string> refusal = settings_write_refusal(path, how)) {
        const std::string message =
            fmt::format("cannot write the settings file {}: {}", log::path_text(path), *refusal);
        if (error)
            *error = message;
        else
            VLM_LOG("app", warn, "{}", message);
        return false;
    }
    failure = write_player_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (failure) {
        const std::string message = fmt::format("cannot write the settings file {}", log::path_text(path));
        VLM_LOG("app", error, "{} ({})", message, failure.message());
        if (error) *error = message;
        return false;
    }
    VLM_LOG("app", info, "settings written to {}", log::path_text(path));
    return true;
}

// Returns the backup's path only when the old file was both copied and removed; each other way out
// gives an empty path. An empty `stamp` means the current local time.
fs::path backup_and_reset_settings(const fs::path& path, std::string_view stamp) {
    std::error_code error;
    // Follows links, so a link to a settings file is accepted; a folder, pipe or device is
    // reported and left alone.
    if (!fs::is_regular_file(path, error)) {
        if (fs::exists(fs::status(path, error)))
            VLM_LOG("app", warn, "--reset-settings: {} is left as it is: {}", log::path_text(path),
                    formats::open_failure_text(path, 0));
        else
            VLM_LOG("app", info, "--reset-settings: no settings file at {}, the defaults are used",
                    log::path_text(path));
        return {};
    }
    // The copy must be whole before the original goes, so a failure here ends the reset with the
    // old file in place.
    const fs::path backup = back_up_settings(path, stamp, error);
    if (error) {
        VLM_LOG("app", error, "--reset-settings: cannot back up {} to {}: {}; the settings are left as they are",
                log::path_text(path), log::path_text(backup), error.message());
        return {};
    }
    // remove also gives false without an error when the file has vanished meanwhile, hence the
    // message "it is gone". For a link it removes the link and not the file behind it.
    if (!fs::remove(path, error) || error) {
        VLM_LOG("app", error, "--reset-settings: cannot remove {}: {}", log::path_text(path),
                error ? error.message() : std::string("it is gone"));
        return {};
    }
    VLM_LOG("app", info, "--reset-settings: old settings saved to {}, starting with the defaults",
            log::path_text(backup));
    return backup;
}

// Changes the options in memory and writes nothing. Volumes, keys and display settings are not
// touched.
void apply_classic(Settings& settings) {
    settings.modern.set_classic();
    for (const RuleExtra& extra : rule_extras)
        settings.modern.*extra.field = false;
    settings.rules = sim::RuleOptions();
    settings.fixes_profile = FixesProfile::none;
    // An empty list and not an unset one: it states that no mod is enabled, where an unset one
    // would mean no choice was made.
    settings.mods.enabled = std::vector<std::string>();
    settings.mods.defaults.clear();
}

// Puts back each part apply_classic changes and keeps the rest of `target`, such as a volume
// changed since. Whatever apply_classic comes to change must be copied here too, or its Classic
// value would stay.
void restore_classic_fields(Settings& target, const Settings& stored) {
    target.modern.copy_classic_fields(stored.modern);
    for (const RuleExtra& extra : rule_extras)
        target.modern.*extra.field = stored.modern.*extra.field;
    target.rules = stored.rules;
    target.fixes_profile = stored.fixes_profile;
    target.mods = stored.mods;
}

} // namespace vlm::app
