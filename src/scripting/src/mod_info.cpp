#include <vlm/scripting/mod_info.hpp>

#include <algorithm>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/sim/commands/text_form.hpp>

namespace vlm::scripting {

std::string check_setting(const mods::ModSetting& setting, const SettingValue& value) {
    switch (setting.type) {
    case mods::SettingType::boolean:
        return std::holds_alternative<bool>(value) ? std::string() : "not a boolean";
    case mods::SettingType::integer: {
        const auto* number = std::get_if<std::int64_t>(&value);
        if (!number) return "not an integer";
        const std::int64_t min = setting.min.value_or(std::numeric_limits<std::int64_t>::min());
        const std::int64_t max = setting.max.value_or(std::numeric_limits<std::int64_t>::max());
        if (*number < min || *number > max) return fmt::format("{} outside [{}, {}]", *number, min, max);
        return {};
    }
    case mods::SettingType::choice: {
        const auto* text = std::get_if<std::string>(&value);
        if (!text) return "not a string";
        if (std::find(setting.choices.begin(), setting.choices.end(), *text) == setting.choices.end())
            return fmt::format("'{}' is not a choice", *text);
        return {};
    }
    }
    return "unknown type";
}

SettingValue setting_default(const mods::ModSetting& setting) {
    switch (setting.type) {
    case mods::SettingType::boolean:
        return setting.default_bool;
    case mods::SettingType::integer:
        return setting.default_int;
    case mods::SettingType::choice:
        return setting.default_choice;
    }
    return false;
}

ModInfo make_mod_info(const mods::ModManifest& manifest, TextLookup script_lookup, TextLookup text_lookup,
                      const SettingValues& player_settings) {
    ModInfo info;
    info.id = manifest.id;
    info.version = manifest.version.to_string();
    info.api_version = manifest.api;
    info.script_lookup = std::move(script_lookup);
    info.text_lookup = std::move(text_lookup);
    for (const auto& setting : manifest.settings) {
        SettingValue value = setting_default(setting);
        for (const auto& [id, given] : player_settings) {
            if (id != setting.id) continue;
            const std::string error = check_setting(setting, given);
            if (error.empty())
                value = given;
            else
                VLM_LOG("mods", warn, "mod '{}' setting '{}': {}; the default is used", info.id, setting.id,
                        log::printable(error, 1024));
        }
        info.settings.emplace_back(setting.id, std::move(value));
    }
    return info;
}

namespace {

using K = ApiEntryKind;
using C = Contexts;

constexpr ApiEntry function(std::string_view name, Contexts contexts, std::string_view usage,
                            std::string_view description) {
    return {name, K::function, contexts, usage, description, 0};
}
constexpr ApiEntry value(std::string_view name, Contexts contexts, std::string_view usage,
                         std::string_view description) {
    return {name, K::value, contexts, usage, description, 0};
}
constexpr ApiEntry hook(std::string_view name, Contexts contexts, std::string_view usage,
                        std::string_view description) {
    return {name, K::hook, contexts, usage, description, 0};
}

// clang-format off
//       kind      name                           contexts  usage, description
constexpr ApiEntry registry[] = {
    value(   "vlm.API_MAJOR",                C::both,  "vlm.API_MAJOR -> integer", "Major version of the Lua API (1)."),
    value(   "vlm.API_REVISION",             C::both,  "vlm.API_REVISION -> integer", "Revision of the Lua API this Velmora provides; grows with every addition."),
    function("vlm.on",                       C::both,  "vlm.on(hook, fn)", "Registers an event handler `fn(ev)` (sim hooks, `game.*`, mod events `<mod_id>.<name>`; ui: `ui.*`). Only while the main script runs."),
    function("vlm.filter",                   C::sim,   "vlm.filter(hook, fn)", "Registers a filter `fn(value, ctx) -> value` for a filter hook. Only while the main script runs. Filters are pure: no effects, no random draws, no storage writes."),
    value(   "vlm.mod.id",                   C::both,  "vlm.mod.id -> string", "The mod's id from mod.json."),
    value(   "vlm.mod.version",              C::both,  "vlm.mod.version -> string", "The mod's version from mod.json."),
    value(   "vlm.mod.settings",             C::both,  "vlm.mod.settings -> table", "The mod's settings by id (boolean, integer or the choice's string), with the player's values."),
    function("vlm.text",                     C::both,  "vlm.text(key, ...) -> string", "The mod's own text `key` (texts/<lang>.json, member \"mod\") in the menu language, English as fallback; `%1`..`%9` are replaced by the arguments. A missing key gives `[key]` and one warning."),
    function("vlm.log.trace",                C::both,  "vlm.log.trace(...)", "Writes the arguments to the game log (TRACE), tagged with the mod id."),
    function("vlm.log.debug",                C::both,  "vlm.log.debug(...)", "Same at DEBUG."),
    function("vlm.log.info",                 C::both,  "vlm.log.info(...)", "Same at INFO (like `print`)."),
    function("vlm.log.warn",                 C::both,  "vlm.log.warn(...)", "Same at WARN."),
    function("vlm.log.error",                C::both,  "vlm.log.error(...)", "Same at ERROR (does not count as a script error)."),
    function("vlm.date",                     C::both,  "vlm.date() -> {year, month, day, hour, weekday, season, day_type}", "The game date; weekday 0 = Monday, season 0..3, day_type 0 working day, 1 Sunday, 2 holiday, 4 New Year, 6 Saturday."),
    function("vlm.cash",                     C::both,  "vlm.cash() -> integer", "Cash in units of 10 DM."),
    function("vlm.loans",                    C::both,  "vlm.loans() -> {{slot, amount, rate, due_year, due_month, due_day}, ...}", "The taken loans (slot 0..4)."),
    function("vlm.accounts",                 C::both,  "vlm.accounts(period, category [, age]) -> {income, expense}", "Income and expense of `\"trains\"`, `\"buses\"` or `\"subsidiaries\"` for the `\"day\"`, `\"month\"` or `\"year\"` (fiscal year); age 0 = running period, 1..11 = previous ones."),
    function("vlm.rules.get",                C::both,  "vlm.rules.get(key) -> integer", "The effective value of a rule key (rules.md), mod patches included. Error for an unknown key."),
    function("vlm.options.get",              C::both,  "vlm.options.get(id) -> boolean or integer", "A rule option of the running game (`fix.*`, `tweak.*`): switches as booleans, parameters as integers."),
    function("vlm.stations",                 C::both,  "vlm.stations() -> {{index, x, y, level, size, growth, passengers, revenue, freight}, ...}", "The train stations in use (index 0..59); empty without a transport model."),
    function("vlm.bus_stops",                C::both,  "vlm.bus_stops() -> {{index, x, y, level, size, growth, ...}, ...}", "The bus stops in use (index 0..39), same fields as stations."),
    function("vlm.vehicles",                 C::both,  "vlm.vehicles() -> {{slot, model, cars, on_map, x, y, load, station}, ...}", "The bought vehicles (slots 0..29 trains, 30..49 and 52..61 buses); x, y = head car."),
    function("vlm.cell",                     C::both,  "vlm.cell(x, y) -> {ground_level, height, landclass, track}", "One map cell (0..127); error without a map."),
    function("vlm.stocks",                   C::both,  "vlm.stocks() -> {{company, price, last_price, held}, ...}", "The stock market: price now and last Saturday, shares held."),
    function("vlm.economy.status",           C::both,  "vlm.economy.status() -> {index, phase, bank_rate, bank_closed, surcharge}", "The economy index and phase and the bank's state."),
    function("vlm.subsidiaries",             C::both,  "vlm.subsidiaries() -> {{category, index, x, y, counter, last}, ...}", "The subsidiaries; empty without a city model."),
    value(   "vlm.storage",                  C::sim,   "vlm.storage -> table", "The mod's saved data, kept with the game: booleans, integers, strings and tables only (scripting.md)."),
    function("vlm.random",                   C::sim,   "vlm.random(lo, hi) -> integer / vlm.random(n) -> integer", "Uniform integer in [lo, hi] (or 1..n) from the mod's own generator, saved with the game. Event handlers and game.init only."),
    function("vlm.economy.book",             C::sim,   "vlm.economy.book(category, kind, amount)", "Books `amount` (0..999,999,999) as `\"income\"` or `\"expense\"` of a category, through the game's booking rules."),
    function("vlm.economy.set_index",        C::sim,   "vlm.economy.set_index(value)", "Sets the economy index, clamped to the game's range."),
    function("vlm.bank.set_closed",          C::sim,   "vlm.bank.set_closed(closed)", "Opens or closes the bank (the news-event flag)."),
    function("vlm.messages.show",            C::sim,   "vlm.messages.show(key, ...)", "Shows the mod's text `key` in a message box after the tick; up to 4 integers for `%1`..`%4`."),
    function("vlm.news.fire",                C::sim,   "vlm.news.fire(id)", "Fires news `id` (1..149) through the game's news handler, including its variant draw."),
    function("vlm.city.add_growth_budget",   C::sim,   "vlm.city.add_growth_budget(site, amount)", "Adds -30,000..30,000 to the growth budget of growth site 0..99 (stations 0..59, bus stops 60..99)."),
    function("vlm.events.emit",              C::sim,   "vlm.events.emit(name, ...)", "Publishes the mod event `<mod_id>.<name>` with up to 4 integers (`ev.data`), dispatched in the same flush."),
    function("vlm.ui.message",               C::ui,    "vlm.ui.message(key, ...)", "Shows the mod's text `key` (arguments for `%1`..`%9`) in a message box."),
    function("vlm.ui.extras_entry",          C::ui,    "vlm.ui.extras_entry(key, fn) -> id", "Adds an entry with the text `key` to the mod's page in the Extras menu (System > Mods, EXTRAS, in a running game); `fn()` runs when it is chosen."),
    function("vlm.ui.dialog",                C::ui,    "vlm.ui.dialog{title, text, fields = {{id, label, value, min, max}, ...}, buttons = {{id, label}, ...}, on_close} -> id", "Opens a simple dialog in the game's style (labels are text keys, at most 8 number fields and 4 buttons); `on_close(button, values)` gets the button id and the field values by id (Esc: the button `cancel`, else the last one; no buttons: one `ok`)."),
    function("vlm.commands.<name>",          C::ui,    "vlm.commands.<name>{field = value, ...}", "Issues a player command, exactly like a click (see *Player commands*); it runs at the start of the next tick and is recorded for replays."),
    hook(    "game.init",                    C::sim,   "fn(ctx)", "New game, after set-up and before the first tick (also when the mod is new to a loaded save): fill `vlm.storage`. Random draws allowed, no effects."),
    hook(    "game.migrate",                 C::sim,   "fn(ctx, from_version, storage) -> storage", "Loading a save written by another version of the mod: return the converted storage table."),
    hook(    "game.load",                    C::sim,   "fn(ctx)", "After a save is loaded and `vlm.storage` restored: rebuild caches. Must not change storage (undone)."),
    hook(    "game.save",                    C::sim,   "fn(ctx)", "Before the game is saved: last chance to update `vlm.storage`."),
    hook(    "ui.screen_opened",             C::ui,    "fn(ev)", "A screen opened: `ev.name`."),
    hook(    "ui.window_opened",             C::ui,    "fn(ev)", "A window opened: `ev.name`, `ev.id`."),
    hook(    "ui.message_shown",             C::ui,    "fn(ev)", "A message box was shown: `ev.name` (file), `ev.id` (text id)."),
};
// clang-format on

constexpr std::string_view markdown_head =
    "# Lua API reference\n\n<!-- Generated by `velmora-cli mod api --markdown` from the API registry and the hook "
    "catalogue: do not edit. -->\n\nLua API **{0}.{1}** (`vlm.API_MAJOR` = {0}, `vlm.API_REVISION` = {1}). A mod "
    "declares the API it was written for in `mod.json` (`\"api\": \"{0}.{1}\"`); Velmora loads it when the major "
    "version matches and the revision is not newer than its own. The sandbox rules (libraries, limits, determinism) "
    "are in [scripting.md](scripting.md); a complete example is "
    "[example-monthly-subsidy.md](example-monthly-subsidy.md).\n\nContexts: **sim** runs inside the game's tick "
    "(deterministic, changes the game only through effects); **ui** runs between ticks for messages and windows and "
    "changes the game only through player commands. Ids (slots, stations, companies) are the game's own numbers from "
    "0; lists are Lua arrays from 1.\n\n## Functions and values\n\n| Name | Context | Since | Usage | What it does "
    "|\n|---|---|---|---|---|\n";

constexpr std::string_view markdown_commands =
    "\n## Player commands (ui context)\n\n`vlm.commands.<name>{field = value, ...}` issues the same command a click "
    "does (fields are integers; missing fields keep the default shown). An unknown command or field is an error; "
    "whether the command succeeds is decided when it runs, with the game's own messages.\n\n| Command | Fields "
    "(default) |\n|---|---|\n";

constexpr std::string_view markdown_hooks =
    "\n## Hooks\n\nHook names are stable; a hook whose meaning changes gets a new name. Filters get the game's value "
    "(or the previous mod's result) and return the value to use; a result outside the range is refused and the "
    "game's value stays. Event handlers run at the end of the tick, before the game-end check, each as one "
    "transaction of effects.\n\n### Filters (sim, `vlm.filter(hook, function(value, ctx) ... end)`)\n\n| Hook | "
    "`ctx` fields | Result |\n|---|---|---|\n";

constexpr std::string_view markdown_events =
    "\n### Events (sim, `vlm.on(hook, function(ev) ... end)`)\n\n`ev.hook` is the hook name. Mod events "
    "(`<mod_id>.<name>`, see `vlm.events.emit`) carry `ev.data` (4 integers).\n\n| Hook | `ev` fields |\n|---|---|\n";

constexpr std::string_view markdown_lifecycle =
    "\n### Lifecycle and ui hooks (`vlm.on`)\n\n`ctx` is `{version = <the mod's version>}`.\n\n| Hook | Context | "
    "Handler | When |\n|---|---|---|---|\n";

constexpr std::string_view markdown_no_deprecations =
    "None in this API version. A deprecated name keeps working for mods that declare an older revision; each mod "
    "gets one warning per name and session.\n";

/// The hooks of the catalogue that a script can name: every one but the carrier of mod events.
template <typename Visit>
void for_each_named_hook(sim::HookKind kind, const Visit& visit) {
    for (const auto& hook : sim::hook_catalogue())
        if (hook.kind == kind && hook.id != sim::HookId::mod_event) visit(hook);
}

std::string fields_text(std::string_view command) {
    std::string error;
    const auto built = sim::cmd::from_fields(sim::cmd::Fields{std::string(command), {}}, error);
    if (!built) return "-";
    std::string text;
    for (const auto& field : sim::cmd::fields_of(*built).fields)
        fmt::format_to(std::back_inserter(text), "{}`{}` ({})", text.empty() ? "" : ", ", field.name, field.value);
    return text.empty() ? "-" : text;
}

} // namespace

std::span<const Deprecation> api_deprecations() {
    return {};
}

std::span<const ApiEntry> api_registry() {
    return registry;
}

const ApiEntry* find_api_entry(std::string_view name) {
    const auto found =
        std::find_if(std::begin(registry), std::end(registry), [&](const ApiEntry& row) { return row.name == name; });
    return found == std::end(registry) ? nullptr : &*found;
}

std::string_view contexts_text(Contexts contexts) {
    switch (contexts) {
    case Contexts::both:
        return "sim, ui";
    case Contexts::sim:
        return "sim";
    case Contexts::ui:
        break;
    }
    return "ui";
}

std::string hook_fields_text(const sim::HookInfo& hook) {
    std::string text;
    for (const auto name : hook.args)
        if (!name.empty()) fmt::format_to(std::back_inserter(text), "{}`{}`", text.empty() ? "" : ", ", name);
    return text.empty() ? "-" : text;
}

std::string write_api_markdown() {
    std::string out = fmt::format(fmt::runtime(markdown_head), api_major, api_revision);
    auto add = [&out](std::string_view format, const auto&... args) {
        fmt::format_to(std::back_inserter(out), fmt::runtime(format), args...);
    };
    for (const auto& row : registry)
        if (row.kind != ApiEntryKind::hook)
            add("| `{}` | {} | {}.{} | `{}` | {} |\n", row.name, contexts_text(row.contexts), api_major, row.since,
                row.usage, row.description);
    out += markdown_commands;
    for (const auto command : sim::cmd::player_commands())
        add("| `{}` | {} |\n", command, fields_text(command));
    out += markdown_hooks;
    for_each_named_hook(sim::HookKind::filter, [&](const sim::HookInfo& hook) {
        const std::string result = hook.id == sim::HookId::economy_bank_open
                                       ? std::string("boolean")
                                       : fmt::format("integer {}..{}", hook.min, hook.max);
        add("| `{}` | {} | {} |\n", hook.name, hook_fields_text(hook), result);
    });
    out += markdown_events;
    for_each_named_hook(sim::HookKind::event,
                        [&](const sim::HookInfo& hook) { add("| `{}` | {} |\n", hook.name, hook_fields_text(hook)); });
    out += markdown_lifecycle;
    for (const auto& row : registry)
        if (row.kind == ApiEntryKind::hook)
            add("| `{}` | {} | `{}` | {} |\n", row.name, contexts_text(row.contexts), row.usage, row.description);
    out += "\n## Deprecated names\n\n";
    if (api_deprecations().empty()) {
        out += markdown_no_deprecations;
        return out;
    }
    out += "| Name | Use instead | Deprecated in |\n|---|---|---|\n";
    for (const auto& entry : api_deprecations())
        add("| `{}` | `{}` | {}.{} |\n", entry.name, entry.replacement, api_major, entry.since);
    return out;
}

std::string write_api_listing() {
    std::string out = fmt::format("# Lua API {}.{}\n", api_major, api_revision);
    for (const auto& row : registry)
        fmt::format_to(std::back_inserter(out), "{:<28} {:<8} {}\n", row.name, contexts_text(row.contexts), row.usage);
    for (const auto& hook : sim::hook_catalogue())
        if (hook.id != sim::HookId::mod_event)
            fmt::format_to(std::back_inserter(out), "{:<28} {:<8} {} ({})\n", hook.name, "sim",
                           hook.kind == sim::HookKind::event ? "event" : "filter", hook_fields_text(hook));
    return out;
}

} // namespace vlm::scripting
