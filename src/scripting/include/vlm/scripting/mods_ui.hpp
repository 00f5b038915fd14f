#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/scripting/api_bind.hpp>
#include <vlm/scripting/lua_hooks.hpp>
#include <vlm/scripting/world_view.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/game_state.hpp>

namespace vlm::scripting {

/// The screen and window events that user-interface mods can follow.
enum class UiEvent : std::uint8_t { screen_opened = 0, window_opened = 1, message_shown = 2 };

/// "ui.screen_opened", "ui.window_opened", "ui.message_shown".
std::string_view ui_hook_name(UiEvent event);

struct DialogField {
    std::string id;
    std::string label;
    std::int64_t value = 0;
    std::int64_t min = 0;
    std::int64_t max = 0;
    bool operator==(const DialogField&) const = default;
};

struct DialogButton {
    std::string id;
    std::string label;
    bool operator==(const DialogButton&) const = default;
};

/// A dialog a mod asks the game to show; its texts are resolved already.
struct DialogRequest {
    std::int32_t id = 0;
    std::string mod_id;
    std::string title;
    std::string text;
    std::vector<DialogField> fields;
    std::vector<DialogButton> buttons;
};

/// An entry of a mod's page in the Extras menu.
struct ExtrasEntry {
    std::int32_t id = 0;
    std::string mod_id;
    std::string text;
    bool operator==(const ExtrasEntry&) const = default;
};

/// The mods' scripts beside the user interface: they follow screens and windows, show messages and
/// simple dialogs, add Extras entries and issue player commands like a click. Nothing is shown
/// here: the game takes the queues after each call.
class ModsUi {
public:
    using IssueCommand = std::function<void(std::string_view mod_id, const sim::cmd::Command& command)>;

    explicit ModsUi(IssueCommand issue = {}, Limits limits = {}, ApiLevel api = {});
    ~ModsUi();
    ModsUi(const ModsUi&) = delete;
    ModsUi& operator=(const ModsUi&) = delete;

    CallResult add_mod(ModInfo info, std::string_view main_script);
    /// The game state and world the read functions see until the next call.
    void set_state(const sim::GameState& state, const WorldView& view);
    void notify(UiEvent event, std::string_view name, std::int64_t id);
    bool activate_extras(std::int32_t entry);
    bool close_dialog(std::int32_t dialog, std::string_view button,
                      std::span<const std::pair<std::string, std::int64_t>> values);

    std::vector<ModText> take_messages();
    std::vector<DialogRequest> take_dialogs();
    const std::vector<ExtrasEntry>& extras_entries() const { return extras_; }
    Sandbox* find_sandbox(std::string_view mod_id) const;
    std::vector<ScriptFailure> take_failures();
    std::vector<std::string> bound_names(std::string_view mod_id) const;

    struct Mod;
    struct OpenDialog {
        Mod* mod = nullptr;
        int on_close = detail::no_reference;
        std::int32_t chain = 0;
        std::vector<DialogField> fields;
        std::vector<DialogButton> buttons;
    };
    struct ExtrasHandler {
        Mod* mod = nullptr;
        int function = detail::no_reference;
    };

private:
    friend struct UiBinding;
    Mod* find_mod(std::string_view mod_id) const;
    std::pair<std::string, std::string> describe(std::string arguments) const;

    IssueCommand issue_;
    Limits limits_;
    ApiLevel api_;
    sim::GameState state_;
    bool has_state_ = false;
    WorldView view_;
    std::vector<std::unique_ptr<Mod>> mods_;
    std::vector<ModText> messages_;
    std::vector<ExtrasEntry> extras_;
    std::map<std::int32_t, ExtrasHandler> extras_handlers_;
    std::vector<DialogRequest> dialogs_;
    std::map<std::int32_t, std::unique_ptr<OpenDialog>> open_dialogs_;
    std::int32_t next_id_ = 1;
    std::uint64_t commands_this_call_ = 0;
    std::int32_t dialog_chain_ = -1;
};

} // namespace vlm::scripting
