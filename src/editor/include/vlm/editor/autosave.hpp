#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include <vlm/editor/document.hpp>

namespace vlm::editor {

/// The editor's folders below the user folder: "editor/maps" and "editor/autosave".
struct EditorFolders {
    std::filesystem::path maps;
    std::filesystem::path autosave;
};
EditorFolders editor_folders(const std::filesystem::path& base);

/// Keeps a recent copy of the map being edited: at a fixed interval, when the document has unsaved
/// changes that are not yet autosaved and no transaction is open, writes it with its journal
/// (JOURNAL.JSONL) into a folder of its own. That folder is "{slug}-{stamp}", the stamp naming when
/// the document was installed ("-2", "-3" ... when taken), chosen at the first autosave under a
/// slug: every new map has the same name, and one run's autosave must not replace another's.
class Autosaver {
public:
    Autosaver(std::filesystem::path folder, std::int64_t interval_seconds);

    /// A new document: its autosaves go to a new folder named with this stamp.
    void new_document(std::string stamp);
    /// Called every frame with a steady clock in nanoseconds; true when it wrote an autosave. The
    /// first call only starts the clock.
    bool tick(Document& document, std::int64_t now);
    /// Writes the autosave now unless this state is already written; false when writing failed.
    bool save_now(Document& document);

    const std::filesystem::path& folder() const { return folder_; }
    /// The folder of the last autosave of the document; empty before one.
    const std::filesystem::path& target() const { return target_; }
    /// The document hash that the last autosave wrote; empty before one.
    const std::string& last_hash() const { return last_hash_; }

private:
    std::filesystem::path target_for(const Document& document);

    std::filesystem::path folder_;
    std::int64_t interval_ = 180;
    std::int64_t last_ = 0;
    bool started_ = false;
    std::string last_hash_;
    std::string stamp_;
    std::string slug_;
    std::filesystem::path target_;
};

/// A document whose files or map information differ from those last opened or saved.
bool is_dirty(const Document& document);

} // namespace vlm::editor
