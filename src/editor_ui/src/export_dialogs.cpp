/*
 * Exports the open document as a map folder, a scenario save, a package or a copy in a DOSBox
 * slot, through shell methods and one modal dialog that serves all four. A pending request number
 * makes `prepare_export` fill the fields and open the popup; `ui_export` draws it each frame and
 * starts the chosen export once it is confirmed. Results go through `finish_export`, which turns
 * them into markers, a log line and the status text.
 */
#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/scenario.hpp>
#include <vlm/editor_ui/export_dialogs.hpp>
#include <vlm/editor_ui/file_dialogs.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/save/av.hpp>
#include <vlm/sim/rule_options.hpp>

#include "dialog_parts.hpp"

namespace vlm::editor_ui {

namespace {

std::filesystem::path utf8_path(const char* text) {
    // Going through `char8_t` makes the path read the bytes as UTF-8 on every platform; a plain
    // `char` string would be taken in the local code page on Windows.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text)));
}

// Empty when the info is no object, the key is absent or its value is not a string, so a dialog
// field simply starts blank.
std::string info_text(const save::Json& info, std::string_view key) {
    const save::Json* value = info.is_object() ? info.find(key) : nullptr;
    return value && value->is_string() ? value->text() : std::string();
}

editor::ExportOptions export_options(bool overwrite) {
    editor::ExportOptions options;
    options.overwrite = overwrite;
    return options;
}

} // namespace

// Kind 1 with profile 7 gives `editor/export/MAP07` under `base`; a kind outside 1 to 3 gives an
// empty path.
std::filesystem::path proposed_export_target(const std::filesystem::path& base, int kind, unsigned profile,
                                             std::string_view slug) {
    const auto folder = base / "editor" / "export";
    switch (kind) {
    case 1:
        return folder / fmt::format("MAP{:02}", profile);
    case 2:
        return folder / "SAV01";
    case 3:
        return folder / "packages" / std::string(slug);
    default:
        return {};
    }
}

int proposed_dosbox_slot(unsigned profile) {
    // Keeps the proposal inside the dialog's slider range: 0 becomes 1, and 14 becomes 10.
    return static_cast<int>(std::clamp(profile, 1u, 10u));
}

std::filesystem::path package_target(std::filesystem::path target, bool zip) {
    // Appends instead of replacing an extension, so "mod.v2" becomes "mod.v2.zip". The comparison
    // is case-sensitive: "mod.ZIP" becomes "mod.ZIP.zip".
    if (zip && target.extension().u8string() != u8".zip") target += ".zip";
    return target;
}

void EditorShell::set_dosbox_drive_c(const std::filesystem::path& drive_c) {
    // An unchanged folder returns early, so the callback runs only on a real change, and after the
    // new value is stored.
    if (drive_c == config_.dosbox_drive_c) return;
    config_.dosbox_drive_c = drive_c;
    if (config_.on_dosbox_drive_c) config_.on_dosbox_drive_c(drive_c);
}

bool EditorShell::finish_export(const editor::ExportResult& result) {
    // The findings are replaced on every export, even by an empty list, whereas the markers are
    // touched only when there are findings. A finding with a negative coordinate has no place on
    // the map and gets no marker.
    export_findings_ = result.findings;
    if (!result.findings.empty()) {
        std::vector<Marker> marks;
        for (const auto& f : result.findings)
            if (f.x >= 0 && f.y >= 0) marks.push_back({{f.x, f.y}, fmt::format("[{}] {}", f.rule, f.text)});
        set_markers(std::move(marks));
    }
    std::string text = result.message;
    for (const auto& note : result.notes)
        text += " / " + note;
    VLM_LOG("editor.export", info, "export {}: {}", result.ok ? "done" : "refused", log::printable(text));
    set_status(result.ok ? 108 : 109, text);
    return result.ok;
}

bool EditorShell::export_map(const std::filesystem::path& folder, bool overwrite) {
    if (!document_) return false;
    // A stroke still open is ended before the document is read for the export.
    if (stroke_open_) end_stroke();
    return finish_export(editor::export_map(*document_, folder, export_options(overwrite)));
}

bool EditorShell::export_scenario_save(const std::filesystem::path& folder, bool overwrite) {
    if (!document_) return false;
    if (stroke_open_) end_stroke();
    return finish_export(
        editor::export_scenario_save(*document_, folder, export_options(overwrite), sim::RuleOptions{}));
}

bool EditorShell::export_package(const std::filesystem::path& target, const editor::PackageSettings& settings,
                                 bool overwrite) {
    if (!document_) return false;
    if (stroke_open_) end_stroke();
    return finish_export(editor::export_package(*document_, target, settings, originals(), export_options(overwrite)));
}

// Works in two steps: a map export into a staging folder under the editor's base, then a copy from
// there into the slot. The staging folder is always overwritten; `overwrite` governs only the
// slot.
bool EditorShell::copy_to_dosbox(unsigned slot, bool overwrite) {
    if (!document_) return false;
    if (config_.dosbox_drive_c.empty()) {
        editor::ExportResult refused;
        refused.message = "set the DOSBox drive C folder first";
        return finish_export(refused);
    }
    // Named as the export dialog names the map's package folder: by the name as the game shows it.
    const auto staging = editor_base() / "editor" / "dosbox" / editor::package_slug(*document_);
    // The copy reports in place of the staging export; a refused staging export stops here.
    if (!export_map(staging, true)) return false;
    return finish_export(editor::copy_to_dosbox(staging, config_.dosbox_drive_c, slot, overwrite));
}

// Needs a document and a non-zero request, which `ui_export` checks before the call.
void EditorShell::prepare_export() {
    const std::string slug = editor::package_slug(*document_);
    const unsigned profile = save::av_word(document_->state(), 0);
    // Kind 4 has no target field; its destination comes from the drive folder and the slot.
    if (export_request_ >= 1 && export_request_ <= 3)
        copy_text(export_target_input_, sizeof export_target_input_,
                  log::to_utf8(proposed_export_target(editor_base(), export_request_, profile, slug)));
    switch (export_request_) {
    case 1:
    case 2:
        break;
    case 3:
        copy_text(author_input_, sizeof author_input_, info_text(document_->map_info(), "author"));
        copy_text(license_input_, sizeof license_input_, info_text(document_->map_info(), "license"));
        break;
    default:
        copy_text(drive_c_input_, sizeof drive_c_input_, log::to_utf8(config_.dosbox_drive_c));
        dosbox_slot_ = proposed_dosbox_slot(profile);
        break;
    }
    // Starts unticked at each opening, so consent given for one export does not carry over to the
    // next.
    export_overwrite_ = false;
    ImGui::OpenPopup("###export");
    // The request is cleared so that the popup opens once; the later frames of the dialog go by
    // this copy.
    export_kind_ = export_request_;
    export_request_ = 0;
}

void EditorShell::ui_export() {
    // A request made while no document is open stays pending until there is one.
    if (export_request_ != 0 && document_) prepare_export();
    // The clamp keeps the title index within 96 to 99 even when no export has been requested yet.
    const int kind = std::clamp(export_kind_, 1, 4);
    if (!detail::begin_popup(shell_text(static_cast<std::uint16_t>(95 + kind), lang_), "###export")) return;
    ImGui::PushItemWidth(detail::dialog_item_width());
    if (kind == 4) {
        ImGui::InputText(shell_text(102, lang_), drive_c_input_, sizeof drive_c_input_);
        ImGui::SliderInt(shell_text(103, lang_), &dosbox_slot_, 1, 10, "MAP%02d");
        // Worked out anew each frame from the fields as typed, before anything is stored in the
        // configuration.
        ImGui::Text("-> %s", log::to_utf8(editor::dosbox_slot_folder(utf8_path(drive_c_input_),
                                                                     static_cast<unsigned>(dosbox_slot_)))
                                 .c_str());
    } else {
        ImGui::InputText(shell_text(100, lang_), export_target_input_, sizeof export_target_input_);
    }
    if (kind == 3) {
        ImGui::InputText(shell_text(104, lang_), author_input_, sizeof author_input_);
        ImGui::InputText(shell_text(105, lang_), license_input_, sizeof license_input_);
        // Not refilled by `prepare_export`, unlike the author and licence, so the id typed last
        // stays for the next opening.
        ImGui::InputText(shell_text(106, lang_), mod_id_input_, sizeof mod_id_input_);
        ImGui::Checkbox(shell_text(107, lang_), &export_as_zip_);
    }
    ImGui::PopItemWidth();
    if ((kind == 1 || kind == 4) && document_) {
        const auto start = editor::remake_only_from_json(document_->map_info(), nullptr);
        if (start.start_cash || start.start_date) detail::disabled_text(shell_text(112, lang_));
    }
    ImGui::Checkbox(shell_text(101, lang_), &export_overwrite_);
    const bool ok = ImGui::Button(shell_text(84, lang_));
    ImGui::SameLine();
    const bool cancel = ImGui::Button(shell_text(85, lang_));
    if (ok || cancel) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    // The export runs after `EndPopup`, outside the popup's begin and end pair, and only in the
    // frame in which the button was pressed.
    if (!ok) return;
    std::filesystem::path target = utf8_path(export_target_input_);
    switch (kind) {
    case 1:
        export_map(target, export_overwrite_);
        break;
    case 2:
        export_scenario_save(target, export_overwrite_);
        break;
    case 3: {
        editor::PackageSettings settings;
        settings.id = mod_id_input_;
        settings.version = "1.0.0";
        settings.author = author_input_;
        settings.license = license_input_;
        settings.zip = export_as_zip_;
        export_package(package_target(target, settings.zip), settings, export_overwrite_);
        break;
    }
    default:
        // Must precede the copy, which reads the folder from the configuration and not from the
        // input field. The folder stays set even if the copy is then refused.
        set_dosbox_drive_c(utf8_path(drive_c_input_));
        copy_to_dosbox(static_cast<unsigned>(dosbox_slot_), export_overwrite_);
        break;
    }
}

} // namespace vlm::editor_ui
