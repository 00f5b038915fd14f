/*
 * Draws the shell's modal dialogs for discarding changes, leaving, opening and saving as, together
 * with the label and path helpers they use. Each dialog is raised by state kept in the shell
 * (discard_asked_, quit_state_, open_requested_, save_as_requested_), which its function turns
 * into an ImGui popup and then draws for as long as the popup is open. The discard, open and
 * save-as dialogs note the clicked button in locals and act on it after EndPopup. In quit_state_,
 * 0 means no exit is under way, 1 asks about unsaved changes, and 2 means the document no longer
 * holds up the exit.
 */
#include <vlm/editor_ui/file_dialogs.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/autosave.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/save/av.hpp>

#include "dialog_parts.hpp"

namespace vlm::editor_ui {

namespace {

// The id is compared exactly with a known map's edition; de and en are the texts shown for it.
struct EditionRow {
    std::string_view id, de, en;
};
// clang-format off
constexpr std::array<EditionRow, 7> edition_rows = {{
    {"de-cd",           "Deutsche CD",           "German CD"},
    {"fr-cd",           "Französische CD",       "French CD"},
    {"en-floppy-a",     "Diskette (EN)",         "Floppy (EN)"},
    {"en-floppy-v1122", "Diskette (EN, v1.122)", "Floppy (EN, v1.122)"},
    {"de-floppy-v106",  "Diskette (DE, v1.06)",  "Floppy (DE, v1.06)"},
    {"us-cd-mav",       "US-CD (erste Ausgabe)", "US CD (first release)"},
    {"us-mav-netplay",  "US-CD (Netzwerk)",      "US CD (network edition)"},
}};
// clang-format on

} // namespace

// Returns the longest prefix of at most `bytes` bytes that does not split a character of valid
// UTF-8. The view points into `text`, so it lives no longer than that. Example: "für" is the four
// bytes 66 C3 BC 72; with a limit of 2, text[2] is the continuation byte BC, so the end moves back
// to 1 and "f" remains.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text;
    std::size_t end = bytes;
    // Back over continuation bytes to the lead byte of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Shortens the text to fit and always terminates it, except that a size of 0 writes nothing,
// because size - 1 would wrap around. The text must not overlap the buffer, as memcpy requires.
void copy_text(char* buffer, std::size_t size, std::string_view text) {
    if (size == 0) return;
    const std::string_view fit = utf8_prefix(text, size - 1);
    std::memcpy(buffer, fit.data(), fit.size());
    buffer[fit.size()] = '\0';
}

// An id without a row comes back unchanged, so a new edition still gets a label and an empty one
// stays empty, which known_map_label tests for.
std::string edition_label(std::string_view edition, Lang lang) {
    for (const auto& row : edition_rows)
        if (row.id == edition) return std::string(lang == Lang::de ? row.de : row.en);
    return std::string(edition);
}

std::string known_map_label(const KnownMap& map, Lang lang) {
    const std::string edition = edition_label(map.edition, lang);
    return edition.empty() ? map.name : fmt::format("{} - {}", map.name, edition);
}

// Groups the maps by edition, with editions in order of first appearance and maps in their given
// order within each: a1, b1, a2 becomes a1, a2, b1. The pointers refer to the caller's elements
// and are valid only while those stay in place.
std::vector<const KnownMap*> grouped_known_maps(std::span<const KnownMap> maps) {
    std::vector<std::string_view> editions;
    for (const auto& map : maps)
        if (std::find(editions.begin(), editions.end(), map.edition) == editions.end()) editions.push_back(map.edition);
    std::vector<const KnownMap*> out;
    out.reserve(maps.size());
    for (const auto edition : editions)
        for (const auto& map : maps)
            if (map.edition == edition) out.push_back(&map);
    return out;
}

// Searches in the order the open dialog lists the maps, so the first one listed wins when two
// share a label. Labels are built in the current language; one made in the other language may not
// match.
const KnownMap* EditorShell::known_map_labelled(std::string_view label) const {
    for (const KnownMap* map : grouped_known_maps(resources_.known_maps))
        if (known_map_label(*map, lang_) == label) return map;
    return nullptr;
}

// True when the target folder holds an AV.DAT and is not the document's own folder. The status is
// taken without following links, so a link named AV.DAT counts even if it points nowhere.
bool save_as_needs_confirmation(const std::filesystem::path& target, const std::filesystem::path& document_folder) {
    std::error_code ec;
    const auto av = std::filesystem::symlink_status(target / "AV.DAT", ec);
    if (ec || av.type() == std::filesystem::file_type::not_found) return false;
    if (document_folder.empty()) return true;
    ec.clear();
    // The folders are compared on disk, so two spellings of one folder count as equal. If the
    // comparison fails, the answer is true and the user is asked.
    return !(std::filesystem::equivalent(target, document_folder, ec) && !ec);
}

std::filesystem::path EditorShell::editor_base() const {
    if (!config_.user_folder.empty()) return config_.user_folder;
    std::error_code ec;
    auto here = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : here;
}

void EditorShell::request_quit() {
    if (document_ && editor::is_dirty(*document_)) {
        quit_state_ = 1;
        return;
    }
    quit_state_ = 2;
    if (!config_.main_menu) exit_to(false);
}

// Answers only the question of state 1 and is ignored otherwise. Saving first must both succeed
// and leave the document unmodified before the exit goes on.
void EditorShell::exit_answer(bool save_first) {
    if (quit_state_ != 1) return;
    if (save_first && (!save() || (document_ && editor::is_dirty(*document_)))) {
        // A map without folder has raised Save as; the editor stays.
        quit_state_ = 0;
        return;
    }
    quit_state_ = 2;
    if (!config_.main_menu) exit_to(false);
}

// The discard dialog comes before the open dialog, so an open request it sets is picked up in the
// same pass.
void EditorShell::ui_dialogs() {
    ui_discard_dialog();
    ui_exit_dialog();
    ui_open_dialog();
    ui_save_as_dialog();
    ui_export();
}

void EditorShell::ui_discard_dialog() {
    if (discard_asked_) ImGui::OpenPopup("###discard");
    if (!detail::begin_popup(shell_text(71, lang_), "###discard")) return;
    detail::dialog_text(shell_text(72, lang_));
    // A copy, because closing resets pending_action_ before the action is run.
    const Action pending = discard_asked_ ? pending_action_ : Action::none;
    // If the question was withdrawn elsewhere, the popup closes itself.
    bool close = !discard_asked_;
    Action run = Action::none;
    if (ImGui::Button(shell_text(7, lang_))) {
        close = true;
        // A save that needs Save as only raises that dialog; the pending action is dropped.
        if (save() && document_ && !editor::is_dirty(*document_)) run = pending;
    }
    ImGui::SameLine();
    if (ImGui::Button(shell_text(73, lang_))) {
        close = true;
        run = pending;
    }
    ImGui::SameLine();
    if (ImGui::Button(shell_text(85, lang_))) close = true;
    if (close) {
        discard_asked_ = false;
        pending_action_ = Action::none;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (run == Action::new_blank) new_blank(1);
    if (run == Action::open) open_requested_ = true;
}

// The popup is requested again while quit_state_ is not 0, so its content can change from state 1
// to state 2 without being raised anew. A failed save sets the state to 0 inside exit_answer, and
// the check at the end then closes the popup in the same pass.
void EditorShell::ui_exit_dialog() {
    if (quit_state_ != 0) ImGui::OpenPopup("###exit");
    if (!detail::begin_popup(shell_text(74, lang_), "###exit")) return;
    if (quit_state_ == 1) {
        detail::dialog_text(shell_text(75, lang_));
        if (ImGui::Button(shell_text(7, lang_))) exit_answer(true);
        ImGui::SameLine();
        if (ImGui::Button(shell_text(76, lang_))) exit_answer(false);
    } else if (quit_state_ == 2) {
        if (ImGui::Button(shell_text(77, lang_))) exit_to(true);
        ImGui::SameLine();
        if (ImGui::Button(shell_text(9, lang_))) exit_to(false);
    }
    ImGui::SameLine();
    if (ImGui::Button(shell_text(85, lang_)) || quit_state_ == 0) {
        quit_state_ = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void EditorShell::ui_open_dialog() {
    if (open_requested_) {
        open_requested_ = false;
        ImGui::OpenPopup("###open");
    }
    if (!detail::begin_popup(shell_text(78, lang_), "###open")) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::SetNextItemWidth(detail::dialog_item_width());
    ImGui::InputText(shell_text(79, lang_), open_input_, sizeof open_input_);
    std::optional<std::filesystem::path> chosen;
    const KnownMap* chosen_known = nullptr;
    const std::filesystem::path maps_folder =
        config_.user_folder.empty() ? std::filesystem::path() : editor::editor_folders(config_.user_folder).maps;
    std::error_code ec;
    if (!resources_.known_maps.empty() || !config_.user_folder.empty()) {
        detail::disabled_text(shell_text(80, lang_));
        const float row = ImGui::GetFrameHeightWithSpacing();
        // Height left for the list once the other rows, padding and spacing are taken off, held
        // between 1 and 14 rows. With a work height of 720, a frame height of 19, a row of 23,
        // window padding 8, frame padding 3 and item spacing 4, room is 684 - 141 = 543, so the
        // limit of 14 * 23 = 322 applies.
        const float room = 0.95f * vp->WorkSize.y - ImGui::GetFrameHeight() - 2 * style.WindowPadding.y - 4 * row -
                           2 * style.FramePadding.y - 2 * style.ItemSpacing.y;
        ImGui::BeginChild("###knownlist", ImVec2(0, std::clamp(room, row, 14 * row)), true);
        const auto known = grouped_known_maps(resources_.known_maps);
        for (std::size_t i = 0; i < known.size(); ++i) {
            // The index after ### forms the widget's id, so maps with equal labels stay separate
            // entries.
            const std::string label = fmt::format("{}###known{}", known_map_label(*known[i], lang_), i);
            if (ImGui::Selectable(label.c_str())) chosen_known = known[i];
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", log::to_utf8(known[i]->folder).c_str());
        }
        if (!maps_folder.empty() && std::filesystem::is_directory(maps_folder, ec)) {
            // With an error code, a folder that can't be opened gives an empty range instead of an
            // exception.
            for (const auto& entry : std::filesystem::directory_iterator(maps_folder, ec)) {
                std::error_code dir_ec;
                if (!entry.is_directory(dir_ec)) continue;
                if (ImGui::Selectable(log::to_utf8(entry.path()).c_str())) chosen = entry.path();
            }
        }
        ImGui::EndChild();
    }
    // The field holds UTF-8; going through char8_t makes the path read it as such on platforms
    // whose narrow encoding differs.
    if (ImGui::Button(shell_text(84, lang_)) && open_input_[0] != '\0')
        chosen = std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(open_input_)));
    ImGui::SameLine();
    const bool cancel = ImGui::Button(shell_text(85, lang_));
    // A map held in memory has no folder to type in again.
    if (chosen_known && !chosen_known->files) chosen = chosen_known->folder;
    // The field may cut a long path, but open below still receives the full one.
    if (chosen) copy_text(open_input_, sizeof open_input_, log::to_utf8(*chosen));
    if (chosen || chosen_known || cancel) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // The known map goes first, since for one without files `chosen` is set too, merely to fill
    // the field.
    if (chosen_known)
        open_known(*chosen_known);
    else if (chosen)
        open(*chosen);
}

void EditorShell::ui_save_as_dialog() {
    if (save_as_requested_) {
        save_as_requested_ = false;
        // Consent to overwrite given in an earlier dialog must not carry over to this one.
        save_as_overwrite_ = false;
        copy_text(save_name_input_, sizeof save_name_input_,
                  document_ ? formats::game_text_to_utf8(document_->raw_name()) : std::string());
        ImGui::OpenPopup("###saveas");
    }
    if (!detail::begin_popup(shell_text(81, lang_), "###saveas")) return;
    ImGui::InputText(shell_text(82, lang_), save_name_input_, sizeof save_name_input_);
    const std::filesystem::path target = editor::editor_folders(editor_base()).maps / editor::slug_of(save_name_input_);
    ImGui::Text("%s: %s", shell_text(83, lang_), log::to_utf8(target).c_str());
    // Every new map has the same name: another editor map in the proposed folder is replaced only
    // when the user says so.
    const bool confirm = save_as_needs_confirmation(target, folder_);
    if (confirm) ImGui::Checkbox(shell_text(101, lang_), &save_as_overwrite_);
    const bool blocked = confirm && !save_as_overwrite_;
    // A disabled button never reports a click, so `ok` implies that overwriting was confirmed
    // where needed.
    ImGui::BeginDisabled(blocked);
    const bool ok = ImGui::Button(shell_text(84, lang_));
    ImGui::EndDisabled();
    ImGui::SameLine();
    const bool cancel = ImGui::Button(shell_text(85, lang_));
    if (ok || cancel) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    if (ok) save_as(target);
}

} // namespace vlm::editor_ui
