#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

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
/// (JOURNAL.JSONL) into the folder named after the map (`autosave_path`), replacing that folder
/// whole, so each map name has one autosave folder holding its last autosaved state.
class Autosaver {
public:
    static constexpr std::string_view journal_file_name = "JOURNAL.JSONL";

    Autosaver(std::filesystem::path folder, std::int64_t interval_seconds);

    /// A new document: nothing of it is autosaved yet.
    void new_document();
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
    std::filesystem::path folder_;
    std::int64_t interval_ = 180;
    std::int64_t last_ = 0;
    bool started_ = false;
    std::string last_hash_;
    std::filesystem::path target_;
};

/// The map's autosave folder: the autosaver's folder joined with the slug of the map's name in UTF-8
/// (`package_slug`).
std::filesystem::path autosave_path(const Autosaver& saver, const Document& document);

/// A document whose files or map information differ from those last opened or saved.
bool is_dirty(const Document& document);

} // namespace vlm::editor
