#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/scripting/mods_ui.hpp>

namespace vlm::app {

/// One open mod dialog, shared by the game application and the window's callbacks.
struct ModDialogState {
    std::int32_t dialog = 0;
    std::string mod;
    std::string title; ///< UTF-8
    std::string text;  ///< UTF-8; may be empty
    std::vector<scripting::DialogField> fields;
    std::vector<scripting::DialogButton> buttons;
    std::int32_t focus = 0; ///< fields first, then the buttons
    std::int32_t first_line = 0;
    std::string digits; ///< typed into the focused field, not yet taken over; at most 9
    /// The chosen button's id, none until one is chosen (an id may be empty).
    std::optional<std::string> answer;

    static ModDialogState from_request(const scripting::DialogRequest& request);
};

/// The dialog's window; `focus` is first brought into range.
ModalWindow build_mod_dialog_window(const std::shared_ptr<ModDialogState>& state, Language language,
                                    render::Point origin);
render::Size mod_dialog_size(const ModDialogState& state);
/// The answer of a dialog closed without a choice: "cancel" when a button has that id, else the
/// last button's id, else "ok".
std::string dialog_default_answer(const ModDialogState& state);

} // namespace vlm::app
