#include <array>
#include <string>
#include <utility>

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
constexpr int ui_scale_steps[] = {75, 100, 125, 150, 175, 200, 250};

std::string menu_title(std::uint16_t text, const char* id, Lang lang) {
    return std::string(shell_text(text, lang)) + id;
}

} // namespace

void EditorShell::ui_menu_bar() {
    if (!ImGui::BeginMainMenuBar()) return;
    ui_file_menu();
    if (ImGui::BeginMenu(menu_title(2, "###edit", lang_).c_str())) {
        const bool free = document_ && !document_->in_transaction() && !stroke_open_;
        const auto& history = document_ ? &document_->history() : nullptr;
        const std::string undo_key = app::key_chord_name(app::KeyAction::editor_undo, language());
        const std::string redo_key = app::key_chord_name(app::KeyAction::editor_redo, language());
        if (ImGui::MenuItem(shell_text(10, lang_), undo_key.c_str(), false, free && history->cursor() > 0)) undo();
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
    const auto key = [this](app::KeyAction action) { return app::key_chord_name(action, language()); };
    const bool doc = document_ != nullptr;
    if (ImGui::MenuItem(shell_text(4, lang_), key(app::KeyAction::editor_new).c_str())) run_action(Action::new_blank);
    if (ImGui::MenuItem(shell_text(5, lang_), nullptr, false, doc)) {
        replace_document(editor::Document::create_cleared_copy(*document_), {}, false);
        set_status(86, formats::game_text_to_utf8(document_->raw_name()));
    }
    if (ImGui::MenuItem(shell_text(6, lang_), key(app::KeyAction::editor_open).c_str())) run_action(Action::open);
    ImGui::Separator();
    if (ImGui::MenuItem(shell_text(7, lang_), key(app::KeyAction::editor_save).c_str(), false, doc)) save();
    if (ImGui::MenuItem(shell_text(8, lang_), key(app::KeyAction::editor_save_as).c_str(), false, doc))
        save_as_requested_ = true;
    if (ImGui::BeginMenu(menu_title(95, "###export", lang_).c_str(), doc)) {
        if (ImGui::MenuItem(shell_text(96, lang_))) export_request_ = 1;
        if (ImGui::MenuItem(shell_text(97, lang_))) export_request_ = 2;
        const bool blank = document_->provenance() == editor::Provenance::blank;
        if (ImGui::MenuItem(shell_text(98, lang_), nullptr, false, blank)) export_request_ = 3;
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
    int level = view_.level();
    if (ImGui::SliderInt(shell_text(15, lang_), &level, 0, 15, "%d")) view_.set_level(level);
    ImGui::Separator();
    OverlayOptions& o = overlay_options_;
    if (ImGui::MenuItem(shell_text(16, lang_), key(app::KeyAction::editor_overlays).c_str(), o.enabled))
        run_action(Action::overlays);
    if (ImGui::MenuItem(shell_text(17, lang_), key(app::KeyAction::editor_grid).c_str(), o.grid, o.enabled))
        run_action(Action::cell_grid);
    for (const auto& [id, flag] : {std::pair{18, &o.hover}, std::pair{19, &o.brush}, std::pair{20, &o.marks}})
        if (ImGui::MenuItem(shell_text(static_cast<std::uint16_t>(id), lang_), nullptr, *flag, o.enabled))
            *flag = !*flag;
    ImGui::Separator();
    if (ImGui::MenuItem(shell_text(113, lang_), key(app::KeyAction::editor_expert).c_str(), expert_))
        set_expert(!expert_);
    ImGui::Separator();
    if (ImGui::MenuItem(shell_text(21, lang_))) dock_rebuild_ = true;
    if (ImGui::BeginMenu(menu_title(23, "###uiscale", lang_).c_str())) {
        if (ImGui::MenuItem(shell_text(24, lang_), "Ctrl+0", ui_scale_ == 0)) set_ui_scale(0);
        for (const int percent : ui_scale_steps)
            if (ImGui::MenuItem(fmt::format("{} %", percent).c_str(), nullptr, ui_scale_ == percent))
                set_ui_scale(percent);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(menu_title(22, "###language", lang_).c_str())) {
        if (ImGui::MenuItem("Deutsch", nullptr, lang_ == Lang::de)) lang_ = Lang::de;
        if (ImGui::MenuItem("English", nullptr, lang_ == Lang::en)) lang_ = Lang::en;
        ImGui::EndMenu();
    }
    ImGui::EndMenu();
}

void EditorShell::ui_state_markers() {
    ImGui::Separator();
    if (document_) {
        ImGui::TextUnformatted(formats::game_text_to_utf8(document_->raw_name()).c_str());
        if (editor::is_dirty(*document_)) {
            ImGui::SameLine();
            detail::coloured_text(unsaved_colour, fmt::format("* {}", shell_text(70, lang_)));
        }
        if (read_only_) {
            ImGui::SameLine();
            detail::coloured_text(read_only_colour, fmt::format("[{}]", shell_text(67, lang_)));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", shell_text(68, lang_));
        } else if (document_->provenance() != editor::Provenance::blank) {
            ImGui::SameLine();
            detail::disabled_text(fmt::format("[{}]", shell_text(69, lang_)));
        }
        ImGui::SameLine();
    }
    if (resources_.preview_graphics) {
        detail::disabled_text(fmt::format("[{}]", shell_text(94, lang_)));
        ImGui::SameLine();
    }
    if (expert_) {
        detail::coloured_text(expert_colour, fmt::format("[{}]", shell_text(114, lang_)));
        ImGui::SameLine();
    }
    if (hover_valid_) {
        ImGui::Text("(%d, %d)", hover_.x, hover_.y);
        ImGui::SameLine();
    }
    if (expert_) {
        const std::string level = working_level_ ? std::to_string(*working_level_) : shell_text(45, lang_);
        detail::disabled_text(fmt::format("{} {}  D={}  zoom {}{}", shell_text(44, lang_), level, view_.level(),
                                          view_.zoom(), view_.rotated() ? "  180°" : ""));
        ImGui::SameLine();
    } else if (uses_working_level() && working_level_) {
        detail::disabled_text(fmt::format("{} {}", shell_text(44, lang_), *working_level_));
        ImGui::SameLine();
    }
    if (status_.empty()) return;
    const float room = ImGui::GetWindowWidth() - ImGui::GetCursorPosX() - ImGui::GetStyle().ItemSpacing.x;
    const std::string shown = fit_status(
        status_, room, [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; });
    ImGui::TextUnformatted(shown.c_str());
    if (shown != status_ && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", status_.c_str());
}

} // namespace vlm::editor_ui
