/*
 * Draws the main menu bar for one frame: the file, edit, view and help menus, then the state
 * markers in the room they leave. Ticks and greyed items are read afresh from the shell's members
 * on each call. A click either acts at once, as with undo or run_action, or leaves a request in a
 * member such as export_request_ or dock_rebuild_. The markers have to come last, because their
 * room is measured from where the menus ended.
 */
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/app/keymap.hpp>
#include <vlm/editor/autosave.hpp>
#include <vlm/editor_ui/file_dialogs.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/formats/game_text.hpp>

#include "dialog_parts.hpp"

namespace vlm::editor_ui {

namespace {

const ImVec4 unsaved_colour{1.0f, 0.8f, 0.3f, 1.0f};
const ImVec4 read_only_colour{1.0f, 0.5f, 0.4f, 1.0f};
const ImVec4 expert_colour{0.55f, 0.8f, 1.0f, 1.0f};
// Percentages offered as fixed scales. 0 must stay out of this list, since ui_view_menu gives it
// an item of its own.
constexpr int ui_scale_steps[] = {75, 100, 125, 150, 175, 200, 250};

// ImGui builds the widget id only from "###" onwards, so a menu keeps its identity, and stays
// open, when a language switch changes the visible title before it.
std::string menu_title(std::uint16_t text, const char* id, Lang lang) {
    return std::string(shell_text(text, lang)) + id;
}

} // namespace

void EditorShell::ui_menu_bar() {
    // ImGui wants the matching End call only when Begin returned true, so a hidden bar returns
    // here without one. The menus below follow the same rule.
    if (!ImGui::BeginMainMenuBar()) return;
    ui_file_menu();
    if (ImGui::BeginMenu(menu_title(2, "###edit", lang_).c_str())) {
        // Undo and redo are locked while a transaction or a stroke is still open. The flag also
        // guards the pointer below: history is null without a document, and && then stops before
        // reading it.
        const bool free = document_ && !document_->in_transaction() && !stroke_open_;
        const auto& history = document_ ? &document_->history() : nullptr;
        const std::string undo_key = app::key_chord_name(app::KeyAction::editor_undo, language());
        const std::string redo_key = app::key_chord_name(app::KeyAction::editor_redo, language());
        if (ImGui::MenuItem(shell_text(10, lang_), undo_key.c_str(), false, free && history->cursor() > 0)) undo();
        // The cursor counts the steps now applied. With 5 steps and the cursor at 3, both items
        // are enabled; at 5 only undo is, at 0 only redo.
        if (ImGui::MenuItem(shell_text(11, lang_), redo_key.c_str(), false,
                            free && history->cursor() < history->steps().size()))
            redo();
        ImGui::EndMenu();
    }
    ui_view_menu();
    if (ImGui::BeginMenu(menu_title(134, "###help", lang_).c_str())) {
        const std::string key = app::key_chord_name(app::KeyAction::editor_help, language());
        if (ImGui::MenuItem(shell_text(135, lang_), key.c_str(), keyhelp_open_)) keyhelp_open_ = !keyhelp_open_;
        ImGui::EndMenu();
    }
    ui_state_markers();
    ImGui::EndMainMenuBar();
}

void EditorShell::ui_file_menu() {
    if (!ImGui::BeginMenu(menu_title(1, "###file", lang_).c_str())) return;
    // The returned string is a temporary, but it lives until the whole MenuItem call is done, so
    // taking c_str() from it inside the call is fine.
    const auto key = [this](app::KeyAction action) { return app::key_chord_name(action, language()); };
    const bool doc = document_ != nullptr;
    if (ImGui::MenuItem(shell_text(4, lang_), key(app::KeyAction::editor_new).c_str())) run_action(Action::new_blank);
    // The item is disabled without a document, which is what allows the dereference in its body.
    // The name for the status is read through document_ again after the replacement, not kept from
    // before.
    if (ImGui::MenuItem(shell_text(5, lang_), nullptr, false, doc)) {
        replace_document(editor::Document::create_cleared_copy(*document_), {}, false);
        set_status(86, formats::game_text_to_utf8(document_->raw_name()));
    }
    if (ImGui::MenuItem(shell_text(6, lang_), key(app::KeyAction::editor_open).c_str())) run_action(Action::open);
    ImGui::Separator();
    if (ImGui::MenuItem(shell_text(7, lang_), key(app::KeyAction::editor_save).c_str(), false, doc)) save();
    if (ImGui::MenuItem(shell_text(8, lang_), key(app::KeyAction::editor_save_as).c_str(), false, doc))
        save_as_requested_ = true;
    // A disabled BeginMenu returns false, so the body, which reads document_, runs only when there
    // is one.
    if (ImGui::BeginMenu(menu_title(95, "###export", lang_).c_str(), doc)) {
        // The four exports are told apart by number, 1 to 4 in menu order. Only the request is
        // stored here; no file is written from inside the menu.
        if (ImGui::MenuItem(shell_text(96, lang_))) export_request_ = 1;
        if (ImGui::MenuItem(shell_text(97, lang_))) export_request_ = 2;
        const bool blank = document_->provenance() == editor::Provenance::blank;
        if (ImGui::MenuItem(shell_text(98, lang_), nullptr, false, blank)) export_request_ = 3;
        // A disabled item does not count as hovered unless the flag asks for it, and the reason
        // for the greyed export is wanted exactly then.
        if (!blank && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", shell_text(111, lang_));
        if (ImGui::MenuItem(shell_text(99, lang_))) export_request_ = 4;
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::MenuItem(shell_text(9, lang_))) request_quit();
    ImGui::EndMenu();
}

void EditorShell::ui_view_menu() {
    if (!ImGui::BeginMenu(menu_title(3, "###view", lang_).c_str())) return;
    const auto key = [this](app::KeyAction action) { return app::key_chord_name(action, language()); };
    if (ImGui::MenuItem(shell_text(12, lang_), key(app::KeyAction::editor_half_size).c_str(), view_.zoom() == 2))
        run_action(Action::half_size);
    if (ImGui::MenuItem(shell_text(13, lang_), key(app::KeyAction::editor_rotated).c_str(), view_.rotated()))
        run_action(Action::view_180);
    if (ImGui::MenuItem(shell_text(14, lang_), key(app::KeyAction::editor_mesh).c_str(), view_state_.code_base != 0))
        run_action(Action::mesh);
    // The slider needs an int to write into, so it works on a copy, and the view hears of it only
    // through set_level when the value changed.
    int level = view_.level();
    if (ImGui::SliderInt(shell_text(15, lang_), &level, 0, 15, "%d")) view_.set_level(level);
    ImGui::Separator();
    OverlayOptions& o = overlay_options_;
    if (ImGui::MenuItem(shell_text(16, lang_), key(app::KeyAction::editor_overlays).c_str(), o.enabled))
        run_action(Action::overlays);
    // Switching the overlays off greys this item and the three below but leaves their flags alone,
    // so the old choice returns with the overlays.
    if (ImGui::MenuItem(shell_text(17, lang_), key(app::KeyAction::editor_grid).c_str(), o.grid, o.enabled))
        run_action(Action::cell_grid);
    // Each pair joins a text number with the option it shows, such as 19 with o.brush. The pointer
    // lets the loop flip the option in place, without going through run_action.
    for (const auto& [id, flag] : {std::pair{18, &o.hover}, std::pair{19, &o.brush}, std::pair{20, &o.marks}})
        if (ImGui::MenuItem(shell_text(static_cast<std::uint16_t>(id), lang_), nullptr, *flag, o.enabled))
            *flag = !*flag;
    ImGui::Separator();
    if (ImGui::MenuItem(shell_text(113, lang_), key(app::KeyAction::editor_expert).c_str(), expert_))
        set_expert(!expert_);
    ImGui::Separator();
    if (ImGui::MenuItem(shell_text(21, lang_))) dock_rebuild_ = true;
    if (ImGui::BeginMenu(menu_title(23, "###uiscale", lang_).c_str())) {
        // 0 selects the entry that is no fixed percentage. It matches none of the steps, so only
        // this item is ticked then.
        if (ImGui::MenuItem(shell_text(24, lang_), "Ctrl+0", ui_scale_ == 0)) set_ui_scale(0);
        for (const int percent : ui_scale_steps)
            if (ImGui::MenuItem(fmt::format("{} %", percent).c_str(), nullptr, ui_scale_ == percent))
                set_ui_scale(percent);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(menu_title(22, "###language", lang_).c_str())) {
        // The new language holds from this statement on, so the help menu and the markers drawn
        // later in the same frame already use it.
        if (ImGui::MenuItem("Deutsch", nullptr, lang_ == Lang::de)) lang_ = Lang::de;
        if (ImGui::MenuItem("English", nullptr, lang_ == Lang::en)) lang_ = Lang::en;
        ImGui::EndMenu();
    }
    ImGui::EndMenu();
}

void EditorShell::ui_state_markers() {
    ImGui::Separator();
    // The markers in their order. The map name, the working-level details and the status are
    // shortened by whole characters where the bar is too narrow, each keeping at least its "..."
    // with the whole text as tooltip, so that a refusal never lands beyond the bar's edge.
    enum class Look : std::uint8_t { plain, coloured, disabled };
    // One marker before layout. The colour counts only for Look::coloured, and the tooltip is a
    // borrowed pointer that has to outlive the drawing loop.
    struct BarItem {
        std::string text;
        Look look = Look::plain;
        ImVec4 colour{};
        bool shortens = false;
        const char* tooltip = nullptr;
    };
    std::vector<BarItem> markers;
    if (document_) {
        markers.push_back({formats::game_text_to_utf8(document_->raw_name()), Look::plain, {}, true});
        if (editor::is_dirty(*document_))
            markers.push_back({fmt::format("* {}", shell_text(70, lang_)), Look::coloured, unsaved_colour});
        // Read-only hides the provenance marker, and a blank document that can be written shows
        // neither.
        if (read_only_)
            markers.push_back({fmt::format("[{}]", shell_text(67, lang_)), Look::coloured, read_only_colour, false,
                               shell_text(68, lang_)});
        else if (document_->provenance() != editor::Provenance::blank)
            markers.push_back({fmt::format("[{}]", shell_text(69, lang_)), Look::disabled});
    }
    if (resources_.preview_graphics) markers.push_back({fmt::format("[{}]", shell_text(94, lang_)), Look::disabled});
    if (expert_) markers.push_back({fmt::format("[{}]", shell_text(114, lang_)), Look::coloured, expert_colour});
    if (hover_valid_) markers.push_back({fmt::format("({}, {})", hover_.x, hover_.y)});
    // Expert mode shows the level in every case, with a substitute text when none is set.
    // Otherwise it appears only if it is in use and has a value.
    if (expert_) {
        const std::string level = working_level_ ? std::to_string(*working_level_) : shell_text(45, lang_);
        markers.push_back({fmt::format("{} {}  D={}  zoom {}{}", shell_text(44, lang_), level, view_.level(),
                                       view_.zoom(), view_.rotated() ? "  180°" : ""),
                           Look::disabled,
                           {},
                           true});
    } else if (uses_working_level() && working_level_) {
        markers.push_back({fmt::format("{} {}", shell_text(44, lang_), *working_level_), Look::disabled, {}, true});
    }
    if (!status_.empty()) markers.push_back({status_, Look::plain, {}, true});

    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float least = detail::text_width("...");
    // What every marker takes at its shortest, spacing included.
    float needed = 0;
    for (const BarItem& m : markers)
        needed += (m.shortens ? least : detail::text_width(m.text)) + spacing;
    // Room still free, from the end of the menus to the bar's right edge.
    float room = ImGui::GetWindowWidth() - ImGui::GetCursorPosX();
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const BarItem& m = markers[i];
        std::string shown = m.text;
        if (m.shortens) {
            // needed still holds this marker's own minimum, so that is taken out to leave what the
            // later ones require. With room 300, needed 124, least 20 and spacing 8, the text may
            // take 300 - 96 - 8 = 196.
            shown = fit_status(m.text, room - (needed - least - spacing) - spacing, detail::text_width);
            needed -= least + spacing;
        } else {
            needed -= detail::text_width(m.text) + spacing;
        }
        // Only the width really drawn is taken off, so what a short name leaves over passes to the
        // markers after it.
        room -= detail::text_width(shown) + spacing;
        if (i > 0) ImGui::SameLine();
        if (m.look == Look::coloured)
            detail::coloured_text(m.colour, shown);
        else if (m.look == Look::disabled)
            detail::disabled_text(shown);
        else
            ImGui::TextUnformatted(shown.c_str());
        if (!ImGui::IsItemHovered()) continue;
        // A fixed tooltip wins over the full text, which is shown only if something was cut.
        // Passing text through "%s" keeps a percent sign in a map name from being read as a
        // format.
        if (m.tooltip)
            ImGui::SetTooltip("%s", m.tooltip);
        else if (shown != m.text)
            ImGui::SetTooltip("%s", m.text.c_str());
    }
}

} // namespace vlm::editor_ui
