#include <vlm/editor/autosave.hpp>

#include <vlm/core/log.hpp>
#include <vlm/editor/export.hpp>

namespace vlm::editor {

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
    return saver.folder() / slug_of(document.raw_name());
}

bool Autosaver::save_now(Document& document) {
    if (document.hash() == last_hash_) return true;
    const std::filesystem::path target = autosave_path(*this, document);
    VLM_LOG_SCOPE("Autosaver::save_now", "folder={} hash={}", log::to_utf8(target), document.hash());
    // A copy: the document stays dirty, with its saved state, history and journal as they were. The
    // journal goes into the same folder write, so the folder is replaced whole, map and journal together.
    const std::string journal = document.journal().to_text();
    const CopyFile files[] = {{journal_file_name, journal}};
    const save::IoReport report = document.write_copy(target, files);
    if (!report.problems.empty()) {
        const auto journal_file = target / journal_file_name;
        if (report.problems.back().file == log::to_utf8(journal_file))
            VLM_LOG("editor.io", warn, "autosave: cannot write {}", log::to_utf8(journal_file));
        else
            VLM_LOG("editor.io", warn, "autosave to {} failed: {}", log::to_utf8(target), report.summary());
        return false;
    }
    target_ = target;
    last_hash_ = document.hash();
    VLM_LOG("editor.io", info, "autosaved '{}' to {}", document.raw_name(), log::to_utf8(target));
    return true;
}

} // namespace vlm::editor
