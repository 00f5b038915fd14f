/*
 * Keeps the state behind the mod manager window: which mods are enabled and in what order, their
 * settings, and the text for the selected row. The user's decisions live in choices; toggle and
 * move write a new enabled list there and call rebuild, which resolves it again and recreates the
 * rows. Pointers into rows therefore end at a rebuild, while the package pointers inside the rows
 * refer to the catalog reached through mods. Settings take a shorter path: step_setting edits
 * choices.defaults and leaves the rows alone. A refused action leaves choices untouched and
 * usually explains itself through message.
 */
#include <vlm/app/mods_page.hpp>

#include <algorithm>
#include <array>
#include <limits>

#include <vlm/app/own_texts.hpp>
#include <vlm/app/rule_legend.hpp>
#include <vlm/core/log.hpp>
#include <vlm/mods/json.hpp>
#include <vlm/mods/versions.hpp>
#include <vlm/scripting/mod_info.hpp>

namespace vlm::app {
namespace {

// Short tag and full line for one row state in both languages. Entries are looked up by the
// numeric value of RowStatus, so their order has to follow that enum, and a new status needs its
// entry at the matching position.
struct StatusText {
    std::string_view tag_de, tag_en, line_de, line_en;
};

// clang-format off
constexpr std::array<StatusText, 5> status_texts = {{
    {"AN",        "ON",        "Status: an",                 "Status: on"},
    {"AUS",       "OFF",       "Status: aus",                "Status: off"},
    {"FEHLER",    "ERROR",     "Status: Fehler",             "Status: error"},
    {"INKOMPAT.", "INCOMPAT.", "Status: nicht kompatibel",   "Status: incompatible"},
    {"ABH.FEHLT", "MISSING",   "Status: Abhängigkeit fehlt", "Status: missing dependency"},
}};

// Maps one reason for leaving a mod out to the coarser row status and to the words that tell it
// apart. Three different mismatches, for instance, share the status incompatible.
struct ReasonText {
    RowStatus status;
    std::string_view german, english;
};

// Indexed by the numeric value of mods::ExclusionReason, so the order must match that enum; an
// entry inserted in the middle shifts the texts after it. Reason 7, for example, gives
// missing_dependency with "dependency has the wrong version".
constexpr std::array<ReasonText, 11> reason_texts = {{
    {RowStatus::off,                "ausgeschaltet",                   "disabled"},
    {RowStatus::error,              "nicht installiert",               "not installed"},
    {RowStatus::incompatible,       "andere Spielversion",             "other game version"},
    {RowStatus::incompatible,       "andere Mod-API",                  "other mod API"},
    {RowStatus::incompatible,       "andere Edition",                  "other edition"},
    {RowStatus::missing_dependency, "Abhängigkeit fehlt",              "missing dependency"},
    {RowStatus::missing_dependency, "Abhängigkeit ausgeschaltet",      "dependency disabled"},
    {RowStatus::missing_dependency, "Abhängigkeit in falscher Version", "dependency has the wrong version"},
    {RowStatus::missing_dependency, "Abhängigkeit nicht ladbar",       "dependency cannot load"},
    {RowStatus::error,              "Konflikt",                        "conflict"},
    {RowStatus::error,              "Ladereihenfolge im Kreis",        "load order cycle"},
}};
// clang-format on

constexpr std::size_t shown_rule_keys = 8;
// Limit for the validation list in details_lines: with 15 errors the first 12 are printed and a
// last line says (+3).
constexpr std::size_t shown_errors = 12;

std::string file_name(const mods::Package& package) {
    return package.path.filename().string();
}

// The separator is added only once out holds text, so the result does not start with one. An empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& parts, std::string_view separator = ", ") {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Checks that a stored value holds the variant alternative its setting type calls for. The two can
// disagree, for instance when a mod update turns an integer setting into a choice while the old
// number is still stored.
bool same_kind(const mods::ModSetting& setting, const SettingValue& value) {
    switch (setting.type) {
    case mods::SettingType::boolean:
        return std::holds_alternative<bool>(value);
    case mods::SettingType::integer:
        return std::holds_alternative<std::int64_t>(value);
    case mods::SettingType::choice:
        return std::holds_alternative<std::string>(value);
    }
    return false;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // An overflow needs two operands of the same sign, so the sign of b alone tells which end was
    // passed: the largest value plus 1 stays the largest value.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

} // namespace

std::string_view status_tag(RowStatus status, Language language) {
    const auto index = static_cast<std::size_t>(status);
    // A status outside the table gives an empty tag instead of reading past its end.
    if (index >= status_texts.size()) return {};
    return language == Language::de ? status_texts[index].tag_de : status_texts[index].tag_en;
}

// For display only, since the result no longer matches the source text: an id such as my_mod is
// shown as my-mod. Lookups and log lines have to use the unconverted string.
std::string window_text(std::string_view utf8) {
    std::string text = to_game_charset(utf8);
    std::replace(text.begin(), text.end(), '_', '-');
    return text;
}

ModsPage::ModsPage(std::shared_ptr<const GameMods> mods_, ModChoices choices_, Language language_, bool running_game_)
    : mods(std::move(mods_)), choices(std::move(choices_)), language(language_), running_game(running_game_) {
    // With no mods object or no loaded catalog, packages stays empty. Ids listed in
    // choices.enabled still get rows from rebuild, so they can be seen and switched off even then.
    if (mods && mods->loaded()) packages = mods->loaded()->catalog.usable();
    rebuild();
    if (!rows.empty()) select(0);
}

// Returns one of the two views it was given without copying, so the result lives only as long as
// the argument behind it. The callers here pass literals or entries of the constant tables.
std::string_view ModsPage::pick(std::string_view german, std::string_view english) const {
    return language == Language::de ? german : english;
}

// Looks among the usable packages only, and the first match wins. A null result therefore also
// covers a mod that is on disk but was rejected, which toggle relies on.
const mods::Package* ModsPage::find_package(std::string_view id) const {
    for (const mods::Package* package : packages)
        if (package->manifest && package->manifest->id == id) return package;
    return nullptr;
}

// Without a stored choice, each usable package with a manifest counts as enabled, in catalog
// order. The first successful toggle or move turns this implied list into an explicit one:
// switching B off among A, B and C stores A, C. From then on a newly added mod starts out
// disabled.
std::vector<std::string> ModsPage::enabled_order() const {
    if (choices.enabled) return *choices.enabled;
    std::vector<std::string> order;
    for (const mods::Package* package : packages)
        if (package->manifest) order.push_back(package->manifest->id);
    return order;
}

// Builds the row for an id that may have no package behind it. Such a row keeps the id as its name
// and leaves version and file empty, so an enabled mod that was removed from the folder still
// appears.
ModRow ModsPage::make_row(const std::string& id, bool enabled) const {
    ModRow row;
    row.id = id;
    row.enabled = enabled;
    row.name = id;
    if (const mods::Package* package = find_package(id)) {
        const mods::ModManifest& manifest = *package->manifest;
        row.package = package;
        // The id set above stays as the name when the manifest has no text for this language.
        const std::string_view name = mods::ModManifest::text_for(manifest.name, language_code(language));
        if (!name.empty()) row.name = std::string(name);
        row.version = manifest.version.to_string();
        row.file = file_name(*package);
        row.changes_game = manifest.changes_game();
    }
    // Starts as on and is lowered only if the resolver left the id out, so resolution must be up
    // to date before rows are made.
    row.status = RowStatus::on;
    if (const mods::Exclusion* exclusion = resolution.find_excluded(id)) {
        const auto reason = static_cast<std::size_t>(exclusion->reason);
        // A reason beyond the table has no text and falls back to the status error.
        const ReasonText* text = reason < reason_texts.size() ? &reason_texts[reason] : nullptr;
        row.status = text ? text->status : RowStatus::error;
        // A mod the user switched off is no problem to report, so it gets the status off without a
        // problem text. Other reasons join their words and the detail from the resolver.
        if (exclusion->reason != mods::ExclusionReason::disabled)
            row.problem = std::string(text ? pick(text->german, text->english) : "") + ": " + exclusion->detail;
    }
    return row;
}

// Recreates the rows in three groups: enabled ids in load order, usable packages that are not
// enabled, then rejected or shadowed catalog entries. Must run after each change to
// choices.enabled, because both the resolution and the row order come from it.
void ModsPage::rebuild() {
    const ModRow* before = selected_row();
    // Copies the id rather than keeping the pointer, because rows.clear() below destroys the row
    // it points to.
    const std::optional<std::string> remembered = before ? std::optional(before->id) : std::nullopt;
    mods::ResolveRequest request;
    request.game = mods::program_version();
    request.enabled = choices.enabled;
    resolution = mods::resolve(packages, request);
    rows.clear();
    const std::vector<std::string> order = enabled_order();
    for (const std::string& id : order)
        rows.push_back(make_row(id, true));
    // These packages are missing from the enabled list, so their rows follow the ordered ones and
    // are marked disabled.
    for (const mods::Package* package : packages)
        if (std::find(order.begin(), order.end(), package->manifest->id) == order.end())
            rows.push_back(make_row(package->manifest->id, false));
    if (mods && mods->loaded()) {
        for (const mods::CatalogEntry& entry : mods->loaded()->catalog.entries) {
            // Entries in state ok are skipped here so that a working mod is not listed a second
            // time as an error.
            if (entry.state == mods::PackageState::ok) continue;
            const mods::Package& package = entry.package;
            ModRow row;
            row.file = file_name(package);
            // A package whose manifest could not be read has no id, so its file name stands in for
            // it. The row then still has something to be selected, logged and remembered by.
            row.id = package.manifest ? package.manifest->id : row.file;
            row.name = row.id;
            if (package.manifest) {
                const std::string_view name =
                    mods::ModManifest::text_for(package.manifest->name, language_code(language));
                if (!name.empty()) row.name = std::string(name);
                row.version = package.manifest->version.to_string();
                row.changes_game = package.manifest->changes_game();
            } else {
                row.name = row.file;
            }
            row.status = RowStatus::error;
            // The catalog's own note takes priority, then the first validation error. With
            // neither, the problem stays empty and details_lines prints the bare status.
            row.problem = !entry.note.empty()       ? entry.note
                          : !package.errors.empty() ? package.errors.front().to_string()
                                                    : std::string();
            // Points into the catalog entry, not at a copy. toggle compares this pointer with the
            // usable package to tell a rejected copy from the real one with the same id.
            row.package = &package;
            rows.push_back(std::move(row));
        }
    }
    // Keeps the index inside a list that may have become shorter; an empty list gives -1, which
    // selected_row reads as no selection.
    selected = std::min<std::int32_t>(selected, static_cast<std::int32_t>(rows.size()) - 1);
    // The selection follows the mod rather than the position, so a mod moved from row 2 to row 1
    // stays selected. Where ids repeat, the first row wins, which is the usable package ahead of
    // its rejected copies.
    if (remembered)
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == *remembered) {
                selected = static_cast<std::int32_t>(i);
                break;
            }
}

// Returns null for an empty list or an index out of range. The pointer goes into rows and dangles
// after the next rebuild.
const ModRow* ModsPage::selected_row() const {
    if (selected < 0 || static_cast<std::size_t>(selected) >= rows.size()) return nullptr;
    return &rows[static_cast<std::size_t>(selected)];
}

// Clamps to the nearest existing row, and to -1 when there is none; std::clamp must not be called
// with an upper bound below the lower one, hence the check for an empty list.
void ModsPage::select(std::int32_t index) {
    selected = rows.empty() ? -1 : std::clamp<std::int32_t>(index, 0, static_cast<std::int32_t>(rows.size()) - 1);
}

void ModsPage::select_by(std::int32_t delta) {
    // Added in 64 bits because a large delta could overflow 32. With row 2 selected and the
    // largest delta, the sum is cut back to the 32-bit maximum and select then lands on the last
    // row.
    const std::int64_t target = std::int64_t{selected} + delta;
    select(static_cast<std::int32_t>(std::clamp<std::int64_t>(target, -1, std::numeric_limits<std::int32_t>::max())));
}

// Switches the selected mod on or off and returns true only if something changed. A newly enabled
// mod goes to the end of the load order, so switching a mod off and on again loses its former
// place.
bool ModsPage::toggle() {
    const ModRow* row = selected_row();
    if (!row) return false;
    if (is_locked(*row)) {
        message = pick("Laufendes Spiel: dieser Mod ändert das Spiel selbst und gilt erst im nächsten neuen Spiel.",
                       "Running game: this mod changes the game itself and applies to the next new game only.");
        VLM_LOG("mods", info, "manager: '{}' is fixed for the running game", log::printable(row->id));
        return false;
    }
    // Copied before the list changes, since rebuild at the end destroys the row and the log and
    // the flags still need these values.
    const std::string id = row->id;
    const bool was_enabled = row->enabled;
    const bool changes_game = row->changes_game;
    std::vector<std::string> order = enabled_order();
    // Switching off needs no package, so an id whose mod is no longer installed can still be
    // removed from the list.
    if (was_enabled) {
        std::erase(order, id);
    } else {
        // A shadowed or rejected copy shares its id with the usable package: only that one's own
        // row enables the id, or the id would be listed twice.
        const mods::Package* package = find_package(id);
        if (!package || row->package != package) {
            message = pick("Dieses Paket hat Fehler und kann nicht eingeschaltet werden.",
                           "This package has errors and cannot be enabled.");
            VLM_LOG("mods", info, "manager: '{}' cannot be enabled: {}", log::printable(id),
                    log::printable(row->problem));
            return false;
        }
        order.push_back(id);
        if (!package->manifest->contents.maps.empty()) maps_pending = true;
    }
    // Has to be stored before rebuild, which reads choices.enabled to resolve the mods and to
    // order the rows.
    choices.enabled = std::move(order);
    // Set when switching off as well as on, because removing a game-changing mod alters the game
    // just as adding one does.
    if (changes_game) game_changes_pending = true;
    message.clear();
    VLM_LOG("mods", info, "manager: '{}' {}", log::printable(id), was_enabled ? "disabled" : "enabled");
    rebuild();
    return true;
}

// Swaps the selected mod with the one delta places away instead of shifting those in between. With
// order A, B, C and C selected, a delta of -2 gives C, B, A.
bool ModsPage::move(std::int32_t delta) {
    const ModRow* row = selected_row();
    if (!row) return false;
    std::vector<std::string> order = enabled_order();
    const auto found = std::find(order.begin(), order.end(), row->id);
    // Both tests are needed: a rejected copy can share its id with an enabled mod, so the id is
    // found in the order although this row is not the enabled one.
    if (!row->enabled || found == order.end()) {
        message = pick("Nur eingeschaltete Mods haben eine Reihenfolge.", "Only enabled mods have an order.");
        return false;
    }
    const std::int64_t position = found - order.begin();
    const std::int64_t target = position + delta;
    // The list does not wrap. Moving the third of three mods down gives target 3, which is refused
    // without a message because being at the end needs no explanation.
    if (target < 0 || target >= static_cast<std::int64_t>(order.size())) {
        message.clear();
        return false;
    }
    const std::string id = row->id;
    const bool changes_game = row->changes_game;
    if (running_game) {
        const mods::Package* other = find_package(order[static_cast<std::size_t>(target)]);
        const bool other_changes = other && other->manifest->changes_game();
        // A swap changes the place of two mods, so during a running game it is refused if either
        // of them changes the game, even when the selected one is purely cosmetic.
        if (changes_game || other_changes) {
            message = pick("Laufendes Spiel: die Reihenfolge spielverändernder Mods gilt erst im nächsten neuen Spiel.",
                           "Running game: the order of game-changing mods applies to the next new game only.");
            return false;
        }
    }
    if (delta != 0) std::swap(order[static_cast<std::size_t>(position)], order[static_cast<std::size_t>(target)]);
    choices.enabled = std::move(order);
    if (changes_game) game_changes_pending = true;
    message.clear();
    // The position is logged counting from one, so index 0 appears as position 1.
    VLM_LOG("mods", info, "manager: '{}' moved {} to position {}", log::printable(id), delta < 0 ? "up" : "down",
            target + 1);
    rebuild();
    return true;
}

bool ModsPage::has_settings() const {
    const ModRow* row = selected_row();
    return row && row->package && row->package->manifest && !row->package->manifest->settings.empty();
}

bool ModsPage::has_extras() const {
    return !extras_of_selected().empty();
}

// Filters by mod id and returns copies in their existing order. The result is empty when no row is
// selected.
std::vector<scripting::ExtrasEntry> ModsPage::extras_of_selected() const {
    std::vector<scripting::ExtrasEntry> out;
    const ModRow* row = selected_row();
    if (!row) return out;
    for (const scripting::ExtrasEntry& entry : extras)
        if (entry.mod_id == row->id) out.push_back(entry);
    return out;
}

// Returns the user's value if there is one of the right kind, otherwise the default from the
// manifest. The check on the kind matters to step_setting, which reads the result with std::get
// and would throw on a different alternative.
SettingValue ModsPage::setting_value(const std::string& mod_id, const mods::ModSetting& setting) const {
    const auto mod = choices.defaults.find(mod_id);
    if (mod != choices.defaults.end()) {
        const auto stored = mod->second.find(setting.id);
        if (stored != mod->second.end() && same_kind(setting, stored->second)) return stored->second;
    }
    return scripting::setting_default(setting);
}

// Reads the variant through get_if, so a value of another kind does not throw: it shows as off, 0
// or an empty text, depending on the setting type.
std::string ModsPage::value_text(const mods::ModSetting& setting, const SettingValue& value) const {
    switch (setting.type) {
    case mods::SettingType::boolean:
        return std::string(std::get_if<bool>(&value) && *std::get_if<bool>(&value) ? pick("AN", "ON")
                                                                                   : pick("AUS", "OFF"));
    case mods::SettingType::integer: {
        const auto* number = std::get_if<std::int64_t>(&value);
        return number ? std::to_string(*number) : "0";
    }
    case mods::SettingType::choice: {
        const auto* text = std::get_if<std::string>(&value);
        return text ? *text : "";
    }
    }
    return {};
}

// The rows keep the order of the manifest's settings, and the index passed to step_setting counts
// in that same order. A setting without a translated name shows its id.
std::vector<SettingRow> ModsPage::setting_rows() const {
    std::vector<SettingRow> out;
    if (!has_settings()) return out;
    const ModRow& row = *selected_row();
    for (const mods::ModSetting& setting : row.package->manifest->settings) {
        const std::string_view name = mods::ModManifest::text_for(setting.name, language_code(language));
        out.push_back({setting.id, name.empty() ? setting.id : std::string(name),
                       value_text(setting, setting_value(row.id, setting))});
    }
    return out;
}

// Changes one setting of the selected mod by delta. It does not call rebuild, because settings
// take no part in resolving, so the row reference stays valid to the end.
bool ModsPage::step_setting(std::uint64_t index, std::int32_t delta) {
    if (!has_settings()) return false;
    const ModRow& row = *selected_row();
    if (is_locked(row)) {
        message = pick("Laufendes Spiel: Einstellungen dieses Mods gelten erst im nächsten neuen Spiel.",
                       "Running game: this mod's settings apply to the next new game only.");
        return false;
    }
    const auto& settings = row.package->manifest->settings;
    if (index >= settings.size()) return false;
    const mods::ModSetting& setting = settings[static_cast<std::size_t>(index)];
    const SettingValue current = setting_value(row.id, setting);
    SettingValue next;
    switch (setting.type) {
    case mods::SettingType::boolean:
        // A switch has two states, so delta is ignored and any step flips it.
        next = !std::get<bool>(current);
        break;
    case mods::SettingType::integer: {
        // Mods and the settings file may give any 64-bit value: the step saturates.
        std::int64_t v = saturating_add(std::get<std::int64_t>(current), delta);
        // With both limits set, a step past one end lands exactly on the other and the excess is
        // dropped: in a range of 0 to 10, 9 plus 5 gives 0, not 3.
        if (setting.min && setting.max) {
            if (v > *setting.max)
                v = *setting.min;
            else if (v < *setting.min)
                v = *setting.max;
        }
        // With a single limit there is no other end to wrap to, so the value stops there: with
        // only a minimum of 0, a step down from 0 stays at 0.
        if (setting.min && v < *setting.min) v = *setting.min;
        if (setting.max && v > *setting.max) v = *setting.max;
        next = v;
        break;
    }
    case mods::SettingType::choice: {
        if (setting.choices.empty()) return false;
        const auto& list = setting.choices;
        const auto found = std::find(list.begin(), list.end(), std::get<std::string>(current));
        // A stored text that is no longer among the choices counts as the first entry, so a step
        // of +1 goes to the second.
        const std::int64_t p = found == list.end() ? 0 : found - list.begin();
        const auto n = static_cast<std::int64_t>(list.size());
        // The remainder of a negative number is negative in C++, so n is added before the second
        // remainder. From the first of three choices, a step of -1 gives (-1 + 3) % 3 = 2, the
        // last one.
        next = list[static_cast<std::size_t>(((p + delta) % n + n) % n)];
        break;
    }
    }
    // Only values that differ from the default are stored. Stepping back to the default erases the
    // entry, and the mod's map too once it is empty, so untouched mods leave nothing in choices.
    if (next == scripting::setting_default(setting)) {
        const auto mod = choices.defaults.find(row.id);
        if (mod != choices.defaults.end()) {
            mod->second.erase(setting.id);
            if (mod->second.empty()) choices.defaults.erase(mod);
        }
    } else {
        choices.defaults[row.id][setting.id] = next;
    }
    if (row.changes_game) game_changes_pending = true;
    message.clear();
    VLM_LOG("mods", info, "manager: '{}' setting '{}' = {}", log::printable(row.id), log::printable(setting.id),
            log::printable(value_text(setting, next)));
    return true;
}

// Lists the rule keys a package sets, reading its files only on the first call for that package. A
// file that cannot be used adds an entry starting with "!" in place of its keys, and details_lines
// turns these into warnings. The returned reference points into the cache.
const std::vector<std::string>& ModsPage::rule_keys(const mods::Package& package) {
    // Packages without a fingerprint fall back to their path, so two of them never share a list.
    const std::string key = package.hash.empty() ? "path:" + log::to_utf8(package.path) : package.hash;
    const auto cached = rule_key_cache.find(key);
    if (cached != rule_key_cache.end()) return cached->second;
    std::vector<std::string> keys;
    if (package.manifest) {
        const mods::PackageLimits limits;
        for (const std::string& name : package.manifest->contents.rules) {
            std::vector<std::uint8_t> bytes;
            if (const auto error = mods::read_package_file(package, name, bytes, limits)) {
                keys.push_back("!" + name + ": " + *error);
                // One bad rule file does not hide the keys of the others; the loop goes on with
                // the next file.
                continue;
            }
            const mods::json::ParseResult parsed =
                mods::json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (!parsed.value) {
                keys.push_back("!" + name + ": " + parsed.error);
                continue;
            }
            const mods::json::Value* set = parsed.value->find("set");
            if (!set || set->kind != mods::json::Kind::object) {
                keys.push_back("!" + name + ": no \"set\" object");
                continue;
            }
            for (const auto& member : set->members)
                keys.push_back(member.first);
        }
    }
    // Failures are cached along with the keys, so a broken file is not read again for each redraw
    // as long as the cache key stays the same.
    return rule_key_cache.emplace(key, std::move(keys)).first->second;
}

// Builds the text as whole logical lines in UTF-8 and wraps them at the very end. It is not const
// because rule_keys may fill its cache on the way.
std::vector<std::string> ModsPage::details_lines(std::size_t width) {
    std::vector<std::string> logical;
    const ModRow* row = selected_row();
    if (!row) {
        logical.emplace_back(pick("Keine Mods installiert. Mods kommen in den Mods-Ordner (Knopf unten).",
                                  "No mods installed. Put mods into the mods folder (button below)."));
        // An empty list has two causes that look alike, so a second line is added when the folder
        // itself could not be loaded.
        if (!mods || !mods->loaded())
            logical.emplace_back(pick("Der Mods-Ordner konnte nicht gelesen werden, siehe Logdatei.",
                                      "The mods folder could not be read, see the log file."));
    } else {
        // Null for a mod that is not installed or has an unreadable manifest. The parts that need
        // a manifest are then skipped, while name, status, file and validation errors are still
        // shown.
        const mods::ModManifest* manifest = row->package && row->package->manifest ? &*row->package->manifest : nullptr;
        logical.push_back(row->version.empty() ? row->name : row->name + " " + row->version);
        if (manifest) {
            logical.push_back(std::string(pick("Autor: ", "Author: ")) +
                              (manifest->authors.empty() ? "?" : joined(manifest->authors)));
            logical.push_back(std::string(pick("Lizenz: ", "Licence: ")) + manifest->license);
        }
        const StatusText& status = status_texts[static_cast<std::size_t>(row->status)];
        std::string status_line(pick(status.line_de, status.line_en));
        if (!row->problem.empty()) status_line += " - " + row->problem;
        logical.push_back(std::move(status_line));
        if (const auto entries = extras_of_selected(); !entries.empty())
            logical.push_back("Extras: " + std::to_string(entries.size()) +
                              std::string(pick(" Einträge (Knopf EXTRAS)", " entries (button EXTRAS)")));
        if (!row->file.empty()) logical.push_back(std::string(pick("Datei: ", "File: ")) + row->file);
        if (manifest) {
            const mods::ModContents& contents = manifest->contents;
            const std::string_view description =
                mods::ModManifest::text_for(manifest->description, language_code(language));
            if (!description.empty()) {
                logical.emplace_back();
                logical.emplace_back(description);
            }
            logical.emplace_back();
            std::vector<std::string> changes;
            // Problems with rules come up while the changes are being gathered but belong below
            // them, so they are collected here and printed later.
            std::vector<std::string> warnings;
            std::vector<std::string> own_keys;
            if (!contents.rules.empty()) {
                for (const std::string& key : rule_keys(*row->package)) {
                    if (key.starts_with("!"))
                        warnings.push_back(key.substr(1));
                    else
                        own_keys.push_back(key);
                }
                // Shows at most shown_rule_keys keys and counts the rest: 11 keys give the first 8
                // followed by (+3). own_keys stays complete for the overlap check below.
                std::vector<std::string> first(
                    own_keys.begin(),
                    own_keys.begin() + static_cast<std::ptrdiff_t>(std::min(own_keys.size(), shown_rule_keys)));
                std::string line = std::string(pick("- Regeln: ", "- Rules: ")) + joined(first);
                if (own_keys.size() > shown_rule_keys)
                    line += " (+" + std::to_string(own_keys.size() - shown_rule_keys) + ")";
                changes.push_back(std::move(line));
            }
            if (!contents.assets.empty()) {
                // The slash keeps folders with a common beginning apart: a folder named art must
                // not count files from artwork/.
                const std::string prefix = contents.assets + "/";
                const auto files =
                    std::count_if(row->package->files.begin(), row->package->files.end(),
                                  [&](const mods::PackageFile& file) { return file.name.starts_with(prefix); });
                changes.push_back(std::string(pick("- Bilder und Klänge: ", "- Assets: ")) + contents.assets + " (" +
                                  std::to_string(files) + " " + std::string(pick("Dateien", "files")) + ")");
            }
            if (!contents.maps.empty())
                changes.push_back(std::string(pick("- Karten: ", "- Maps: ")) + joined(contents.maps));
            if (contents.scripts) {
                std::vector<std::string> scripts;
                if (!contents.scripts->sim.empty())
                    scripts.push_back(std::string(pick("Simulation (", "simulation (")) + contents.scripts->sim + ")");
                if (!contents.scripts->ui.empty()) scripts.push_back("UI (" + contents.scripts->ui + ")");
                changes.push_back(std::string(pick("- Skripte: ", "- Scripts: ")) + joined(scripts));
            }
            if (!contents.texts.empty())
                changes.push_back(std::string(pick("- Texte: ", "- Texts: ")) + contents.texts);
            logical.emplace_back(pick("Ändert:", "Changes:"));
            if (changes.empty()) logical.emplace_back(pick("- nichts (nur Angaben)", "- nothing (metadata only)"));
            for (std::string& line : changes)
                logical.push_back(std::move(line));
            // Warns about each rule key that another active mod sets too. A disabled mod is not
            // checked, since its rules do not apply, and rows sharing this id are skipped so that
            // a rejected copy is not reported against the same mod.
            if (row->enabled && !contents.rules.empty()) {
                const std::string self = row->id;
                for (const std::string& key : own_keys)
                    for (const ModRow& other : rows) {
                        if (other.id == self || other.status != RowStatus::on || !other.package ||
                            !other.package->manifest || other.package->manifest->contents.rules.empty())
                            continue;
                        const auto& theirs = rule_keys(*other.package);
                        if (std::find(theirs.begin(), theirs.end(), key) != theirs.end())
                            warnings.push_back(std::string(pick("Regel ", "Rule ")) + key +
                                               std::string(pick(" setzt auch ", " is also set by ")) + other.id);
                    }
            }
            if (!manifest->dependencies.empty()) {
                std::vector<std::string> needs;
                for (const auto& dependency : manifest->dependencies)
                    needs.push_back(dependency.id + " " + dependency.range.text +
                                    (dependency.optional ? " (optional)" : ""));
                logical.push_back(std::string(pick("Braucht: ", "Needs: ")) + joined(needs));
            }
            if (!manifest->conflicts.empty()) {
                std::vector<std::string> conflicts;
                for (const auto& conflict : manifest->conflicts)
                    conflicts.push_back(conflict.id + " " + conflict.range.text);
                logical.push_back(std::string(pick("Konflikt mit: ", "Conflicts with: ")) + joined(conflicts));
            }
            for (const std::string& warning : warnings)
                logical.push_back("! " + warning);
            logical.emplace_back();
            logical.emplace_back(row->changes_game
                                     ? pick("Ändert das Spiel selbst: Änderungen gelten erst im nächsten neuen Spiel.",
                                            "Changes the game itself: changes apply to the next new game only.")
                                     : pick("Nur Aussehen und Klang: Änderungen gelten sofort.",
                                            "Cosmetic only: changes apply at once."));
        }
        // Stands outside the manifest block because a package without a readable manifest is where
        // these errors matter most.
        if (row->package && !row->package->errors.empty()) {
            const auto& errors = row->package->errors;
            logical.emplace_back();
            logical.emplace_back(pick("Prüfung:", "Validation:"));
            for (std::size_t i = 0; i < std::min(errors.size(), shown_errors); ++i)
                logical.push_back("- " + errors[i].to_string());
            if (errors.size() > shown_errors)
                logical.push_back("(+" + std::to_string(errors.size() - shown_errors) + ")");
        }
    }
    // Conversion comes before splitting, so the width is measured on the text as it will be drawn,
    // after umlauts have been converted. An empty logical line serves as a gap between sections.
    std::vector<std::string> out;
    for (const std::string& line : logical)
        for (std::string& piece : split_lines(window_text(line), width))
            out.push_back(std::move(piece));
    return out;
}

} // namespace vlm::app
