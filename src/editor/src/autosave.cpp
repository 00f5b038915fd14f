#include <vlm/editor/autosave.hpp>

#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/export_target.hpp>
#include <vlm/save/av.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/save/sidecar.hpp>

namespace vlm::editor {

namespace fs = std::filesystem;

namespace {

/// The map name in the AV.DAT of an autosave folder; none when the folder holds no AV.DAT that can
/// be read as a regular file. Only the bytes up to the name are read.
std::optional<std::string> autosaved_name(const fs::path& folder) {
    const os::OpenedFile opened = os::open_regular_beneath(folder, "AV.DAT");
    if (!opened.file.is_open()) return std::nullopt;
    save::AvImage image;
    const std::size_t wanted = save::av_offset::name + save::av_offset::name_size;
    std::size_t got = 0;
    while (got < wanted) {
        const auto n = opened.file.read(std::span(image.raw.data() + got, wanted - got));
        if (!n || *n == 0) return std::nullopt;
        got += *n;
    }
    return save::av_name(image);
}

/// The first name of the folder's files that an autosave would have to write into rather than
/// replace: a pipe, device, socket or folder there. A pipe would keep the editor waiting for its
/// reader. A link is no such file: the set's files replace a link, never follow it.
std::optional<fs::path> special_file_in(const fs::path& folder) {
    std::vector<std::string_view> names = {Autosaver::journal_file_name, save::sidecar_file_name, save::map_marker,
                                           save::save_marker};
    for (const save::SaveFileInfo& row : save::save_file_table)
        names.push_back(row.name);
    for (const std::string_view name : names) {
        fs::path path = folder / fs::u8path(name);
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(path, ec).type();
        if (!ec && type != fs::file_type::not_found && type != fs::file_type::regular && type != fs::file_type::symlink)
            return path;
    }
    return std::nullopt;
}

} // namespace

EditorFolders editor_folders(const std::filesystem::path& base) {
    return {base / "editor" / "maps", base / "editor" / "autosave"};
}

bool is_dirty(const Document& document) {
    return document.hash() != document.saved_hash() || document.info_dirty();
}

Autosaver::Autosaver(std::filesystem::path folder, std::int64_t interval_seconds)
    : folder_(std::move(folder)), interval_(interval_seconds) {}

void Autosaver::new_document() {
    target_.clear();
    last_hash_.clear();
}

bool Autosaver::tick(Document& document, std::int64_t now) {
    if (!started_) {
        started_ = true;
        last_ = now;
        return false;
    }
    if (now - last_ < interval_ * 1'000'000'000) return false;
    if (!is_dirty(document)) return false;
    if (document.hash() == last_hash_ || document.in_transaction()) return false;
    last_ = now;
    return save_now(document);
}

std::filesystem::path autosave_path(const Autosaver& saver, const Document& document) {
    // The folder is named after the map's name as the user reads it, as an export's folder is.
    // Many names share a slug: a folder that holds the autosave of another map (an AV.DAT of
    // another name) is left to it, and the map takes the first numbered folder that holds no other
    // map's. A link is taken as it stands, so that the autosave refuses it rather than passing it by.
    const std::string slug = package_slug(document);
    const std::string name = document.raw_name();
    for (unsigned n = 1;; ++n) {
        fs::path candidate = saver.folder() / (n == 1 ? slug : fmt::format("{}-{}", slug, n));
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(candidate, ec);
        if (ec || !fs::exists(status) || fs::is_symlink(status)) return candidate;
        if (const auto held = autosaved_name(candidate); !held || *held == name) return candidate;
    }
}

bool Autosaver::save_now(Document& document) {
    if (document.hash() == last_hash_) return true;
    const std::filesystem::path target = autosave_path(*this, document);
    VLM_LOG_SCOPE("Autosaver::save_now", "folder={} hash={}", log::path_text(target), document.hash());
    // The autosave goes into the editor's own folder only: never where a link there leads, never
    // into a pipe that would keep the editor waiting.
    if (const auto refusal = check_export_target(target, true)) {
        VLM_LOG("editor.io", warn, "autosave to {} refused: {}", log::path_text(target), *refusal);
        return false;
    }
    if (const auto special = special_file_in(target)) {
        VLM_LOG("editor.io", warn, "autosave to {} refused: {} is not a regular file", log::path_text(target),
                log::path_text(*special));
        return false;
    }
    // A copy: the document stays dirty, with its saved state, history and journal as they were. The
    // journal goes into the same folder write, so the folder is replaced whole, map and journal together.
    const std::string journal = document.journal().to_text();
    const CopyFile files[] = {{journal_file_name, journal}};
    const save::IoReport report = document.write_copy(target, files);
    if (!report.problems.empty()) {
        const auto journal_file = target / journal_file_name;
        if (report.problems.back().file == log::to_utf8(journal_file))
            VLM_LOG("editor.io", warn, "autosave: cannot write {}", log::path_text(journal_file));
        else
            VLM_LOG("editor.io", warn, "autosave to {} failed: {}", log::path_text(target), report.summary());
        return false;
    }
    target_ = target;
    last_hash_ = document.hash();
    VLM_LOG("editor.io", info, "autosaved '{}' to {}", log::printable(document.map_name()), log::path_text(target));
    return true;
}

} // namespace vlm::editor
