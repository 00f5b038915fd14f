#include <vlm/editor/autosave.hpp>

#include <span>
#include <system_error>

#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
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

void Autosaver::new_document(std::string stamp) {
    stamp_ = std::move(stamp);
    slug_.clear();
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

std::filesystem::path Autosaver::target_for(const Document& document) {
    const std::string slug = slug_of(document.raw_name());
    if (slug == slug_ && !target_.empty()) return target_;
    const std::string base = stamp_.empty() ? slug : slug + "-" + stamp_;
    std::filesystem::path candidate = folder_ / base;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(candidate, ec); ++n)
        candidate = folder_ / (base + "-" + std::to_string(n));
    slug_ = slug;
    target_ = candidate;
    return target_;
}

bool Autosaver::save_now(Document& document) {
    if (document.hash() == last_hash_) return true;
    const std::filesystem::path target = target_for(document);
    VLM_LOG_SCOPE("Autosaver::save_now", "folder={} hash={}", log::to_utf8(target), document.hash());
    // A copy: the document stays dirty, with its saved state, history and journal as they were.
    const save::IoReport report = document.write_copy(target);
    if (!report.problems.empty()) {
        VLM_LOG("editor.io", warn, "autosave to {} failed: {}", log::to_utf8(target), report.summary());
        return false;
    }
    const std::string journal = document.journal().to_text();
    const auto journal_file = target / "JOURNAL.JSONL";
    if (os::write_file_replacing(journal_file,
                                 std::span(reinterpret_cast<const std::uint8_t*>(journal.data()), journal.size()))) {
        VLM_LOG("editor.io", warn, "autosave: cannot write {}", log::to_utf8(journal_file));
        return false;
    }
    last_hash_ = document.hash();
    VLM_LOG("editor.io", info, "autosaved '{}' to {}", document.raw_name(), log::to_utf8(target));
    return true;
}

} // namespace vlm::editor
