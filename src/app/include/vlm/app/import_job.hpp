#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/content/import.hpp>
#include <vlm/formats/exe_dgroup.hpp>

namespace vlm::app {

/// What the importer last reported.
struct ImportProgress {
    std::string stage;
    std::string item;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

/// One import of the player's own copy on a worker thread, with progress and cancel. Made running;
/// the destructor cancels and waits for the worker.
class ImportJob {
public:
    ImportJob(content::ImportOptions options, content::EditionDb editions);
    ~ImportJob();
    ImportJob(const ImportJob&) = delete;
    ImportJob& operator=(const ImportJob&) = delete;

    ImportProgress progress() const;
    void cancel();
    bool cancel_requested() const;
    bool finished() const;
    /// Only after `finished` was seen true.
    const content::ImportResult& result() const { return result_; }

private:
    void run();

    content::ImportOptions options_;
    content::EditionDb editions_;
    mutable std::mutex mutex_;
    ImportProgress progress_;
    content::ImportResult result_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

/// What the import screen's result page shows.
struct ImportSummary {
    bool ok = false;
    std::string title;
    std::vector<std::string> lines;
    std::vector<std::string> details;
};

/// The result in the player's words; `cancelled` turns any status but ok into the cancelled summary.
/// `builds` are the program-file builds Velmora can play with.
ImportSummary describe_import(const content::ImportResult& result, const content::EditionDb& editions, bool cancelled,
                              Language language, std::span<const formats::ExeBuild> builds);

/// The heading for an importer stage.
std::string_view import_stage_text(std::string_view stage, Language language);

/// Whether the folder holds an import: "import.json" a regular file, "editions" a folder.
bool has_imported_game(const std::filesystem::path& folder);

} // namespace vlm::app
