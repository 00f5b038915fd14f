/*
 * Runs the ui side of mods: each mod gets its own Lua state, and its functions queue work here
 * instead of showing anything themselves. Messages and dialog requests wait in shared queues until
 * the caller takes them; player commands go straight to the issue callback. The caller drives the
 * other direction through notify, activate_extras and close_dialog, which enter Lua under the
 * mod's sandbox. Extras entries and open dialogs keep a raw pointer to their mod plus a registry
 * reference to a Lua function, so they must not outlive that mod. The count of commands restarts
 * before each entry into Lua.
 */
#include <vlm/scripting/mods_ui.hpp>

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>
#include <lvlm.h>

#include <vlm/core/log.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include "sandbox_impl.hpp"

namespace vlm::scripting {

// The per-mod state that the bound Lua functions get back from their lua_State. The owner pointer
// leads from there to the shared queues, so the ModsUi must stay at the same address while its
// mods live.
struct ModsUi::Mod : detail::ModState {
    ModsUi* owner = nullptr;
};

namespace {

// Counts the messages of all mods together, because they share one queue; taking the messages
// frees the room again.
constexpr std::size_t max_waiting = 32;
constexpr int max_message_values = 9;
// Applied in two ways: a longer string in a dialog table is refused, while a longer string value
// of vlm.ui.message is cut to this length.
constexpr std::size_t text_bytes = 4096;
constexpr std::size_t id_bytes = 32;
// Extras entries and open dialogs are limited per mod, so one mod cannot use up the share of
// another.
constexpr std::size_t max_entries = 16;
constexpr std::size_t max_open_dialogs = 4;
// Highest chain number a dialog may have. The first dialog has number 0, one opened from its
// on_close has 1, and so on; number 17 is refused.
constexpr std::int32_t max_chain = 16;
constexpr std::size_t max_fields = 8;
constexpr std::size_t max_buttons = 4;
// Bounds the integers of dialog fields on both sides of zero, and is also the default for a
// field's max.
constexpr std::int64_t dialog_limit = 999'999'999;
constexpr std::uint64_t max_commands = 64;
// The first 16 fields of a command table cost nothing extra and each later one is charged 256
// instructions: a table with 20 fields adds 4 * 256 = 1024.
constexpr std::size_t free_command_fields = 16;
constexpr std::uint64_t command_field_charge = 256;
constexpr std::size_t name_bytes = 128;
constexpr std::size_t button_bytes = 64;

constexpr std::string_view dialog_label = "vlm.ui.dialog";

// The downcast holds because add_mod creates a ModsUi::Mod for each Lua state that these functions
// are bound to.
ModsUi::Mod& ui_mod_of(lua_State* lua) {
    return static_cast<ModsUi::Mod&>(detail::state_of(lua));
}

/// A string field of a dialog table at `index`; nil gives "" when optional.
std::string string_field(lua_State* lua, int index, const char* field, std::size_t limit, bool required) {
    lua_getfield(lua, index, field);
    if (lua_isnil(lua, -1) && !required) {
        lua_pop(lua, 1);
        return {};
    }
    // Tests the exact type, because lua_tolstring would also accept a number: `title = 5` is an
    // error, not the text "5".
    if (lua_type(lua, -1) != LUA_TSTRING)
        throw std::invalid_argument(fmt::format("{}: '{}' must be a string", dialog_label, field));
    std::size_t length = 0;
    const char* text = lua_tolstring(lua, -1, &length);
    std::string out(text, length);
    lua_pop(lua, 1);
    if (out.size() > limit)
        throw std::invalid_argument(
            fmt::format("{}: '{}' has {} bytes, at most {}", dialog_label, field, out.size(), limit));
    return out;
}

// A nil field gives the fallback. A given value is checked against -999,999,999..999,999,999, with
// the field's name in the error.
std::int64_t integer_field(lua_State* lua, int index, const char* field, std::int64_t fallback) {
    lua_getfield(lua, index, field);
    std::int64_t value = fallback;
    if (!lua_isnil(lua, -1))
        value =
            detail::integer_in_range(lua, -1, -dialog_limit, dialog_limit, fmt::format("{}: {}", dialog_label, field));
    lua_pop(lua, 1);
    return value;
}

} // namespace

/// The Lua functions of this context; a friend, so that they reach the runtime's queues.
struct UiBinding {
    static ModsUi& ui(lua_State* lua) { return *ui_mod_of(lua).owner; }

    static int message(lua_State* lua) {
        ModsUi::Mod& mod = ui_mod_of(lua);
        ModsUi& runtime = *mod.owner;
        // Checked before the arguments are read, so a full queue gives this error whatever the
        // script passed.
        if (runtime.messages_.size() >= max_waiting)
            throw std::runtime_error(
                fmt::format("vlm.ui.message: {} messages already wait for the player", runtime.messages_.size()));
        const std::string key(detail::string_argument(lua, 1, "vlm.ui.message", "the key"));
        // The values are the arguments after the key. Without the max, a call with no arguments
        // would count -1 values.
        const int values = std::max(lua_gettop(lua) - 1, 0);
        if (values > max_message_values)
            throw std::invalid_argument(fmt::format("vlm.ui.message: at most 9 values, got {}", values));
        std::vector<std::string> texts;
        for (int i = 2; i <= values + 1; ++i) {
            switch (lua_type(lua, i)) {
            case LUA_TBOOLEAN:
                texts.emplace_back(lua_toboolean(lua, i) ? "true" : "false");
                break;
            case LUA_TNUMBER:
                texts.push_back(std::to_string(
                    detail::integer_in_range(lua, i, std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max(), "vlm.ui.message")));
                break;
            case LUA_TSTRING: {
                std::size_t length = 0;
                const char* text = lua_tolstring(lua, i, &length);
                std::string value(text, std::min(length, text_bytes));
                // Control characters, line breaks and tabs included, become '?', so a value cannot
                // change the layout of the text it is put into. The cast to unsigned keeps bytes
                // from 128 up, as in UTF-8 letters, from comparing as negative and being replaced.
                std::replace_if(
                    value.begin(), value.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) == 127; },
                    '?');
                texts.push_back(std::move(value));
                break;
            }
            default:
                throw std::invalid_argument(fmt::format(
                    "vlm.ui.message: values must be integers, strings or booleans, got {}", luaL_typename(lua, i)));
            }
        }
        std::string text = detail::resolve_text(mod, key, texts);
        runtime.messages_.push_back(ModText{mod.info.id, key, std::move(text)});
        return 0;
    }

    // Registers the entry in two places under one id: extras_ holds what is listed,
    // extras_handlers_ holds the function that activate_extras calls. Both must be kept in step,
    // as add_mod does when it removes the entries of a mod that failed to load.
    static int extras_entry(lua_State* lua) {
        ModsUi::Mod& mod = ui_mod_of(lua);
        ModsUi& runtime = *mod.owner;
        if (lua_type(lua, 2) != LUA_TFUNCTION)
            throw std::invalid_argument("vlm.ui.extras_entry: the second argument must be a function");
        const auto own = std::count_if(runtime.extras_.begin(), runtime.extras_.end(),
                                       [&](const ExtrasEntry& e) { return e.mod_id == mod.info.id; });
        if (static_cast<std::size_t>(own) >= max_entries)
            throw std::runtime_error(fmt::format("vlm.ui.extras_entry: at most {} entries per mod", max_entries));
        const std::string key(detail::string_argument(lua, 1, "vlm.ui.extras_entry", "the key"));
        std::string text = detail::resolve_text(mod, key, {});
        // luaL_ref pops the value it stores, so a copy is pushed first. The reference is taken
        // only after the checks, so a refused call leaves nothing in the registry.
        lua_pushvalue(lua, 2);
        const int function = luaL_ref(lua, LUA_REGISTRYINDEX);
        const std::int32_t id = runtime.next_id_++;
        runtime.extras_.push_back(ExtrasEntry{id, mod.info.id, std::move(text)});
        runtime.extras_handlers_[id] = ModsUi::ExtrasHandler{&mod, function};
        lua_pushinteger(lua, id);
        return 1;
    }

    // Reads and checks the whole table before it changes the runtime, so a refused dialog leaves
    // neither an open entry nor a request. It then returns at once with the id; the player's
    // answer comes later through close_dialog.
    static int dialog(lua_State* lua) {
        ModsUi::Mod& mod = ui_mod_of(lua);
        ModsUi& runtime = *mod.owner;
        luaL_checktype(lua, 1, LUA_TTABLE);
        // Counts dialogs until close_dialog removes them, not just those still waiting in
        // dialogs_. Entries whose mod was cleared match no mod.
        const auto open = std::count_if(runtime.open_dialogs_.begin(), runtime.open_dialogs_.end(),
                                        [&](const auto& entry) { return entry.second->mod == &mod; });
        if (static_cast<std::size_t>(open) >= max_open_dialogs)
            throw std::runtime_error(fmt::format("vlm.ui.dialog: {} dialogs of this mod are already open", open));
        // dialog_chain_ is the number of the dialog whose on_close is running and is put back to
        // -1 afterwards, so a dialog opened from elsewhere then starts at 0. This stops a mod from
        // trapping the player in dialogs that reopen themselves.
        const std::int32_t chain = runtime.dialog_chain_ + 1;
        if (chain > max_chain)
            throw std::runtime_error(
                fmt::format("{}: {} dialogs in a row from on_close; the player can disable this mod in the mod manager",
                            dialog_label, chain));
        DialogRequest request;
        request.mod_id = mod.info.id;
        request.title = detail::resolve_text(mod, string_field(lua, 1, "title", text_bytes, true), {});
        if (const std::string text = string_field(lua, 1, "text", text_bytes, false); !text.empty())
            request.text = detail::resolve_text(mod, text, {});
        // Anything but a table, nil included, gives a dialog without fields. The pushed value is
        // popped after the block in either case.
        if (lua_getfield(lua, 1, "fields") == LUA_TTABLE) {
            // The raw length and raw reads ignore metamethods, so the count that was checked
            // against the limit is also the count that is read.
            const auto count = static_cast<std::size_t>(lua_rawlen(lua, -1));
            if (count > max_fields)
                throw std::invalid_argument(fmt::format("{}: at most {} fields", dialog_label, max_fields));
            for (std::size_t i = 1; i <= count; ++i) {
                lua_rawgeti(lua, -1, static_cast<lua_Integer>(i));
                luaL_checktype(lua, -1, LUA_TTABLE);
                const int row = lua_gettop(lua);
                DialogField field;
                field.id = string_field(lua, row, "id", id_bytes, true);
                field.label = detail::resolve_text(mod, string_field(lua, row, "label", text_bytes, true), {});
                field.min = integer_field(lua, row, "min", 0);
                field.max = integer_field(lua, row, "max", dialog_limit);
                // Must come before the clamp below, as std::clamp is undefined when min is above
                // max. A field that gives only `max = -5` ends here, because its min defaults to
                // 0.
                if (field.max < field.min)
                    throw std::invalid_argument(fmt::format("{}: field '{}' has min > max", dialog_label, field.id));
                // A missing value starts at min, and one outside the field's range is moved into
                // it: with min 10 and max 50, a value of 80 becomes 50.
                field.value = std::clamp(integer_field(lua, row, "value", field.min), field.min, field.max);
                request.fields.push_back(std::move(field));
                lua_pop(lua, 1);
            }
        }
        lua_pop(lua, 1);
        if (lua_getfield(lua, 1, "buttons") == LUA_TTABLE) {
            const auto count = static_cast<std::size_t>(lua_rawlen(lua, -1));
            if (count > max_buttons)
                throw std::invalid_argument(fmt::format("{}: at most {} buttons", dialog_label, max_buttons));
            for (std::size_t i = 1; i <= count; ++i) {
                lua_rawgeti(lua, -1, static_cast<lua_Integer>(i));
                luaL_checktype(lua, -1, LUA_TTABLE);
                const int row = lua_gettop(lua);
                DialogButton button;
                button.id = string_field(lua, row, "id", id_bytes, true);
                button.label = detail::resolve_text(mod, string_field(lua, row, "label", text_bytes, true), {});
                request.buttons.push_back(std::move(button));
                lua_pop(lua, 1);
            }
        }
        lua_pop(lua, 1);
        // A dialog needs at least one button, since close_dialog accepts only the id of an
        // existing one. This label is literal text and does not go through resolve_text.
        if (request.buttons.empty()) request.buttons.push_back(DialogButton{"ok", "OK"});
        int on_close = detail::no_reference;
        // Read last, so that no later check can fail and leave the reference behind. luaL_ref pops
        // the function itself; only the nil case needs its own pop.
        lua_getfield(lua, 1, "on_close");
        if (lua_type(lua, -1) == LUA_TFUNCTION)
            on_close = luaL_ref(lua, LUA_REGISTRYINDEX);
        else if (!lua_isnil(lua, -1))
            throw std::invalid_argument(fmt::format("{}: on_close must be a function", dialog_label));
        else
            lua_pop(lua, 1);
        // Dialogs and Extras entries draw from the same counter, so an id stands for one or the
        // other, never both.
        request.id = runtime.next_id_++;
        auto state = std::make_unique<ModsUi::OpenDialog>();
        state->mod = &mod;
        state->on_close = on_close;
        state->chain = chain;
        // The open dialog keeps its own copies, because the request leaves with take_dialogs while
        // close_dialog still needs the ranges and the button ids.
        state->fields = request.fields;
        state->buttons = request.buttons;
        runtime.open_dialogs_[request.id] = std::move(state);
        lua_pushinteger(lua, request.id);
        runtime.dialogs_.push_back(std::move(request));
        return 1;
    }

    // One function serves all player commands; the name comes from the text that bind attached to
    // it.
    static int command(lua_State* lua) {
        ModsUi::Mod& mod = ui_mod_of(lua);
        ModsUi& runtime = *mod.owner;
        const std::string name(detail::bound_text(lua));
        if (runtime.commands_this_call_ >= max_commands)
            throw std::runtime_error(
                fmt::format("vlm.commands.{}: at most {} player commands per call", name, max_commands));
        // Counted before the fields are checked, so a command that fails with an error also uses
        // up one of the 64.
        ++runtime.commands_this_call_;
        // Without an argument the command is built with no fields given, which leaves them at
        // their defaults.
        sim::cmd::Fields fields{name, {}};
        if (lua_type(lua, 1) == LUA_TTABLE) {
            lua_pushnil(lua);
            while (lua_next(lua, 1) != 0) {
                // Each field is copied, checked and sorted outside the count of instructions: a
                // table of many fields, passed 64 times in a call, would hold the game for
                // seconds. Fields beyond the few that a command has are charged what they cost.
                if (fields.fields.size() >= free_command_fields) charge_instructions(lua, command_field_charge);
                // Besides refusing array entries, this protects the loop: lua_tolstring turns a
                // number key into a string in place, which would confuse the next lua_next.
                if (lua_type(lua, -2) != LUA_TSTRING)
                    throw std::invalid_argument(fmt::format("vlm.commands.{}: field names must be strings", name));
                std::size_t length = 0;
                const char* key = lua_tolstring(lua, -2, &length);
                std::string field(key, length);
                const std::int64_t value = detail::integer_in_range(lua, -1, std::numeric_limits<std::int32_t>::min(),
                                                                    std::numeric_limits<std::int32_t>::max(),
                                                                    fmt::format("vlm.commands.{}: {}", name, field));
                fields.fields.push_back(sim::cmd::Field{std::move(field), value});
                lua_pop(lua, 1);
            }
        } else if (!lua_isnoneornil(lua, 1)) {
            throw std::invalid_argument(fmt::format("vlm.commands.{}: the argument must be a table", name));
        }
        // lua_next visits keys in no fixed order. Sorting by name makes the same table give the
        // same field order each time.
        std::sort(fields.fields.begin(), fields.fields.end(),
                  [](const sim::cmd::Field& a, const sim::cmd::Field& b) { return a.name < b.name; });
        std::string error;
        const auto built = sim::cmd::from_fields(fields, error);
        if (!built) throw std::invalid_argument(fmt::format("vlm.commands.{}: {}", name, error));
        VLM_LOG("mods", debug, "mod '{}' issues command {}", mod.info.id, sim::cmd::describe(*built));
        // With an empty callback the command is still checked and logged, but goes nowhere.
        if (runtime.issue_) runtime.issue_(mod.info.id, *built);
        return 0;
    }

    // Handed to detail::bind_mod by add_mod to fill the `ui` and `commands` tables. A new player
    // command in the sim's list appears here without a change to this code.
    static void bind(const detail::ApiTable& vlm) {
        const detail::ApiTable ui = vlm.table("ui");
        ui.set_function("message", message);
        ui.set_function("extras_entry", extras_entry);
        ui.set_function("dialog", dialog);
        const detail::ApiTable commands = vlm.table("commands");
        for (const std::string_view name : sim::cmd::player_commands())
            commands.set_function(std::string(name).c_str(), command, name);
    }
};

// These strings are what scripts pass to vlm.on and what notify looks handlers up by, so they must
// equal the hook names in the API registry. A value outside the enum gives "?".
std::string_view ui_hook_name(UiEvent event) {
    switch (event) {
    case UiEvent::screen_opened:
        return "ui.screen_opened";
    case UiEvent::window_opened:
        return "ui.window_opened";
    case UiEvent::message_shown:
        return "ui.message_shown";
    }
    return "?";
}

ModsUi::ModsUi(IssueCommand issue, Limits limits, ApiLevel api)
    : issue_(std::move(issue)), limits_(limits), api_(api) {}

// Defined here because the mods are held by unique_ptr, whose deletion needs the complete
// ModsUi::Mod.
ModsUi::~ModsUi() = default;

// Binds the API, runs the main script and keeps the mod only if both succeed. While the main
// script runs the mod is not yet in mods_, so find_mod does not see it and notify does not reach
// it.
CallResult ModsUi::add_mod(ModInfo info, std::string_view main_script) {
    VLM_LOG_SCOPE("ModsUi::add_mod", "mod={} version={} main={}", info.id, info.version, main_script);
    if (find_mod(info.id) != nullptr)
        return CallResult{CallStatus::error, fmt::format("mod '{}' is already loaded", info.id), {}, 0};
    auto mod = std::make_unique<Mod>();
    mod->info = std::move(info);
    mod->context = ScriptContext::ui;
    mod->api = api_;
    mod->world = &view_;
    // Null until the first set_state, which then fills in the pointer for the mods already loaded.
    mod->game_state = has_state_ ? &state_ : nullptr;
    mod->owner = this;
    if (CallResult bound = detail::bind_mod(*mod, limits_, UiBinding::bind); bound.status != CallStatus::ok)
        return bound;
    // The main script counts as one call, so it may issue up to 64 commands.
    commands_this_call_ = 0;
    CallResult result = detail::run_main(*mod, main_script);
    if (result.status != CallStatus::ok) {
        // Its Extras entries go with the Lua state their functions live in; their ids stay used. The
        // messages, dialogs and commands it produced before it failed stay.
        std::erase_if(extras_, [&](const ExtrasEntry& entry) { return entry.mod_id == mod->info.id; });
        std::erase_if(extras_handlers_, [&](const auto& handler) { return handler.second.mod == mod.get(); });
        // The mod is destroyed on return, so its dialogs must not keep pointing to it. With a null
        // mod, close_dialog still closes them but calls nothing.
        for (auto& [id, dialog] : open_dialogs_)
            if (dialog->mod == mod.get()) dialog->mod = nullptr;
        return result;
    }
    VLM_LOG("mods", info, "mod '{}' {} loaded (ui, load order {})", mod->info.id, mod->info.version, mods_.size() + 1);
    mods_.push_back(std::move(mod));
    return result;
}

// Copies the state and view into members whose addresses the mods hold, so scripts read the new
// values without being bound again.
void ModsUi::set_state(const sim::GameState& state, const WorldView& view) {
    state_ = state;
    has_state_ = true;
    view_ = view;
    for (const auto& mod : mods_)
        mod->game_state = &state_;
}

// Gives the arguments and game time that accompany a sandbox call. The time is empty before the
// first set_state; otherwise it looks like "005-03-09 14:00 tick 2" for year 5, month 3, day 9,
// hour 14, sub-tick 2.
std::pair<std::string, std::string> ModsUi::describe(std::string arguments) const {
    std::string time;
    if (has_state_)
        time = fmt::format("{:03}-{:02}-{:02} {:02}:00 tick {}", state_.year, state_.month, state_.day, state_.hour,
                           state_.sub_tick);
    return {std::move(arguments), std::move(time)};
}

void ModsUi::notify(UiEvent event, std::string_view name, std::int64_t id) {
    const std::string_view hook = ui_hook_name(event);
    for (const auto& mod : mods_) {
        if (!mod->has_named_handler(hook)) continue;
        // Restarts for each mod but not for each handler: all handlers that one mod has for this
        // event share the 64 commands.
        commands_this_call_ = 0;
        const auto describe_call = [&] {
            return describe(fmt::format("name={} id={}", log::printable(name, name_bytes), id));
        };
        // One protected call covers all handlers of the mod. An error in one skips that mod's
        // remaining handlers, while the loop over the mods goes on.
        mod->sandbox->protect(
            hook,
            [&](lua_State* lua) {
                if (!detail::handler_list(lua, mod->on_handlers, hook)) return;
                const int list = lua_gettop(lua);
                const auto count = static_cast<lua_Integer>(lua_rawlen(lua, list));
                for (lua_Integer i = 1; i <= count; ++i) {
                    lua_rawgeti(lua, list, i);
                    // Each handler gets a fresh table, so what one writes into its event is not
                    // seen by the next.
                    lua_createtable(lua, 0, 3);
                    lua_pushlstring(lua, hook.data(), hook.size());
                    lua_setfield(lua, -2, "hook");
                    lua_pushlstring(lua, name.data(), name.size());
                    lua_setfield(lua, -2, "name");
                    lua_pushinteger(lua, id);
                    lua_setfield(lua, -2, "id");
                    lua_call(lua, 1, 0);
                }
            },
            describe_call);
    }
}

bool ModsUi::activate_extras(std::int32_t entry) {
    const auto found = extras_handlers_.find(entry);
    if (found == extras_handlers_.end()) {
        VLM_LOG("mods", warn, "ModsUi::activate_extras: no entry {}", entry);
        return false;
    }
    // A copy, because the function may call vlm.ui.extras_entry and so change the map while it
    // runs.
    const ExtrasHandler handler = found->second;
    commands_this_call_ = 0;
    const auto describe_call = [&] { return describe(fmt::format("entry={}", entry)); };
    handler.mod->sandbox->protect(
        "extras_entry",
        [&](lua_State* lua) {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, handler.function);
            lua_call(lua, 0, 0);
        },
        describe_call);
    return true;
}

// Returns false, and leaves the dialog open, for an unknown button; an unknown dialog id also
// gives false. True means that the dialog was closed, even if there was no on_close or the handler
// failed.
bool ModsUi::close_dialog(std::int32_t dialog, std::string_view button,
                          std::span<const std::pair<std::string, std::int64_t>> values) {
    const auto found = open_dialogs_.find(dialog);
    if (found == open_dialogs_.end()) {
        VLM_LOG("mods", warn, "ModsUi::close_dialog: no open dialog {}", dialog);
        return false;
    }
    OpenDialog& open = *found->second;
    const std::string mod_id = open.mod != nullptr ? open.mod->info.id : std::string("?");
    if (std::none_of(open.buttons.begin(), open.buttons.end(), [&](const DialogButton& b) { return b.id == button; })) {
        VLM_LOG("mods", warn, "ModsUi::close_dialog: dialog {} of mod '{}' has no button '{}'", dialog, mod_id,
                log::printable(button, button_bytes));
        return false;
    }
    // Values are clamped again to the field's range: 250 for a field with max 100 arrives as 100.
    // Names that match no field are ignored, and a field without a given value keeps the one it
    // was opened with.
    for (const auto& [name, value] : values)
        for (auto& field : open.fields)
            if (field.id == name) field.value = std::clamp(value, field.min, field.max);
    // Taken out of the map before Lua runs, so the closed dialog no longer counts against the
    // limit when on_close opens another, and a second close of the same id finds nothing.
    const std::unique_ptr<OpenDialog> closed = std::move(found->second);
    open_dialogs_.erase(found);
    if (closed->mod == nullptr || closed->on_close == detail::no_reference) return true;
    commands_this_call_ = 0;
    // Lets a dialog opened during on_close take the next number: closing number 3 makes the new
    // one number 4.
    dialog_chain_ = closed->chain;
    const auto describe_call = [&] {
        return describe(fmt::format("dialog={} button={}", dialog, log::printable(button, button_bytes)));
    };
    closed->mod->sandbox->protect(
        "dialog.on_close",
        [&](lua_State* lua) {
            lua_rawgeti(lua, LUA_REGISTRYINDEX, closed->on_close);
            // The function is already on the stack, so its reference can go before the call and is
            // released even if the handler fails.
            luaL_unref(lua, LUA_REGISTRYINDEX, closed->on_close);
            lua_pushlstring(lua, button.data(), button.size());
            lua_createtable(lua, 0, static_cast<int>(closed->fields.size()));
            for (const auto& field : closed->fields) {
                lua_pushinteger(lua, field.value);
                lua_setfield(lua, -2, field.id.c_str());
            }
            lua_call(lua, 2, 0);
        },
        describe_call);
    // Without this, a dialog opened later from an event or an Extras entry would continue the old
    // chain and could be refused.
    dialog_chain_ = -1;
    return true;
}

std::vector<ModText> ModsUi::take_messages() {
    std::vector<ModText> out = std::move(messages_);
    messages_.clear();
    return out;
}

// Hands over only the requests to show. The dialogs stay in open_dialogs_, and count against the
// mod's limit, until close_dialog is called with their id.
std::vector<DialogRequest> ModsUi::take_dialogs() {
    std::vector<DialogRequest> out = std::move(dialogs_);
    dialogs_.clear();
    return out;
}

// The sandbox stays owned by the mod; null means that no mod with this id is loaded.
Sandbox* ModsUi::find_sandbox(std::string_view mod_id) const {
    const Mod* mod = find_mod(mod_id);
    return mod != nullptr ? mod->sandbox.get() : nullptr;
}

// Takes at most one failure from each sandbox per call, in load order.
std::vector<ScriptFailure> ModsUi::take_failures() {
    std::vector<ScriptFailure> failures;
    for (const auto& mod : mods_)
        if (auto failure = mod->sandbox->take_failure()) failures.push_back(std::move(*failure));
    return failures;
}

std::vector<std::string> ModsUi::bound_names(std::string_view mod_id) const {
    Mod* mod = find_mod(mod_id);
    return mod != nullptr ? detail::bound_names(*mod) : std::vector<std::string>{};
}

// A linear search by id; add_mod relies on it to keep ids unique, so the first match is the only
// one.
ModsUi::Mod* ModsUi::find_mod(std::string_view mod_id) const {
    for (const auto& mod : mods_)
        if (mod->info.id == mod_id) return mod.get();
    return nullptr;
}

} // namespace vlm::scripting
