/*
 * Brings game files from the given sources into a target data folder, one edition after another,
 * and ends with a JSON summary of that folder. Three check stages run first and in order:
 * arguments and lock, opening and identifying, then choosing a source for every file. Each relies
 * on what the one before left in the members, and the plans point into the opened sources. A stage
 * that returns false has already recorded its reason through fail(). Cancelling leaves as an
 * exception, while other standard exceptions become a failed result.
 */
#include <vlm/content/cd_audio.hpp>
#include <vlm/content/content_error.hpp>
#include <vlm/content/edition_copy.hpp>
#include <vlm/content/import.hpp>
#include <vlm/content/import_index.hpp>
#include <vlm/content/import_lock.hpp>
#include <vlm/content/import_record.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/work_pool.hpp>

#include "import_sources.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <fmt/format.h>

namespace vlm::content {

namespace fs = std::filesystem;

namespace {

using detail::Opened;
using detail::seconds_since;

/// One edition to import: its sources and, per needed file, the source that provides it.
struct EditionPlan {
    // Borrowed pointers: the edition belongs to the database and the sources to Importer::opened_,
    // so a plan must not outlive either.
    const Edition* edition = nullptr;
    std::vector<const Opened*> sources;
    std::vector<std::pair<const ManifestFile*, const Opened*>> files;
};

// Good for a single run, because run() moves the result out at its end. The options and the
// database are held by reference and must outlive the object.
class Importer {
public:
    Importer(const ImportOptions& options, const EditionDb& db) : options_(options), db_(db), events_(options.events) {}

    ImportResult run();

private:
    bool check_arguments();
    bool open_and_identify();
    bool plan();
    void import_edition(const EditionPlan& plan);
    void import_audio(const EditionPlan& plan, const fs::path& folder, ImportRecord& record, EditionReport& report);
    void fail(ImportStatus status, std::string message);
    void warn(std::string message);
    void withdraw_unless_written();

    const ImportOptions& options_;
    const EditionDb& db_;
    ImportEvents events_;
    ImportResult result_;
    std::optional<ImportLock> lock_;
    // Held by pointer so that growing the vector does not move an Opened: the plans keep its
    // address, and plan() finds it again by the address of its identification.
    std::vector<std::unique_ptr<Opened>> opened_;
    std::vector<EditionPlan> plans_;
    // Ids of CD editions that had no CD image among their sources; import_audio() fills it and the
    // summary step words one warning from it.
    std::vector<std::string> without_cd_;
    bool written_ = false; ///< whether anything was written into the data folder
};

// The first problem wins. With two unreadable sources the status and message tell of the first,
// while both still get their own entry in the result's sources.
void Importer::fail(ImportStatus status, std::string message) {
    if (result_.status != ImportStatus::ok) return;
    result_.status = status;
    result_.message = std::move(message);
}

// A run that ends before writing anything leaves the data folder as it found it.
void Importer::withdraw_unless_written() {
    // The lock is empty when the arguments were refused before it was taken, or when taking it
    // threw; then there is nothing to undo here.
    if (lock_ && !written_) lock_->withdraw();
}

// The log and the event read the text before it is moved into the result, so the move has to stay
// last.
void Importer::warn(std::string message) {
    VLM_LOG("content", warn, "{}", message);
    events_.warning(message);
    result_.warnings.push_back(std::move(message));
}

ImportResult Importer::run() {
    VLM_LOG_SCOPE("Import", "sources={} target={}", options_.sources.size(), log::path_text(options_.target));
    const auto start = std::chrono::steady_clock::now();
    try {
        // The order matters: && stops at the first stage that fails, so no edition is written
        // unless every source was identified and every plan is complete.
        if (check_arguments() && open_and_identify() && plan()) {
            for (const EditionPlan& plan : plans_)
                import_edition(plan);
            // Comes after all editions, since it reads their records back from disk. If it throws,
            // the run counts as failed, but the imported files stay because written_ is set by
            // then.
            write_import_json(options_.target, db_, without_cd_, result_,
                              [this](std::string w) { warn(std::move(w)); });
        }
    } catch (const ImportCancelled&) {
        // Passed on to the caller after the clean-up, so a cancelled run sends no result event.
        VLM_LOG("content", info, "import cancelled");
        withdraw_unless_written();
        throw;
    } catch (const std::exception& problem) {
        // Also the status line's text: a filesystem error's holds its paths raw.
        std::string why = log::printable(problem.what(), 4096);
        VLM_LOG("content", error, "import failed: {}", why);
        fail(ImportStatus::failed, std::move(why));
    }
    if (result_.status != ImportStatus::ok) withdraw_unless_written();
    result_.seconds = seconds_since(start);
    if (result_.status == ImportStatus::ok)
        result_.message =
            fmt::format("imported {} edition(s) into {}", result_.editions.size(), log::path_text(options_.target));
    VLM_LOG("content", info, "import {}: {} ({:.1f} s)", import_status_name(result_.status), result_.message,
            result_.seconds);
    events_.result(result_);
    return std::move(result_);
}

// Taking the lock comes last because its constructor creates the target folder; arguments refused
// earlier leave nothing on disk. A busy lock throws, which run() turns into a failed status.
bool Importer::check_arguments() {
    if (options_.sources.empty()) {
        fail(ImportStatus::invalid_arguments, "no source given");
        return false;
    }
    // An empty path names nothing; made absolute it would be the current folder.
    if (const auto empty = std::ranges::find(options_.sources, fs::path()); empty != options_.sources.end()) {
        // Counted from 1 for the reader: an empty path at index 1 of three is "source 2 of 3".
        fail(ImportStatus::invalid_arguments,
             fmt::format("source {} of {} is empty (''): give a CD image, a floppy image, a drive or a folder",
                         empty - options_.sources.begin() + 1, options_.sources.size()));
        return false;
    }
    if (options_.target.empty()) {
        fail(ImportStatus::invalid_arguments, "no target folder given");
        return false;
    }
    // The imported files lie a few folders below the target (an edition's files and their part
    // files): a path that the system would refuse part way is refused before anything is made.
    if (const std::error_code too_long = os::path_room(options_.target, 2 * os::path_room_margin)) {
        fail(ImportStatus::failed,
             fmt::format("cannot create folder '{}': {}", log::path_text(options_.target), too_long.message()));
        return false;
    }
    // The weak form accepts a target that does not exist yet. Resolving links and ".." on both
    // sides is what makes the purely textual comparison below meaningful.
    const fs::path target = fs::weakly_canonical(fs::absolute(options_.target));
    for (const fs::path& source : options_.sources) {
        const fs::path folder = fs::weakly_canonical(fs::absolute(source));
        std::error_code error;
        // An image file cannot contain the target. A path that does not exist is also passed over
        // here and left for the opening stage to report.
        if (!fs::is_directory(folder, error)) continue;
        const fs::path relative = target.lexically_relative(folder);
        // For source /g/cd, target /g/cd/out gives "out" and the folder itself gives ".", both
        // refused; /g/out gives "../out" and passes. An empty result means the paths have no
        // common root, such as two drives.
        if (!relative.empty() && *relative.begin() != "..") {
            fail(ImportStatus::invalid_arguments, fmt::format("target '{}' lies inside source '{}'",
                                                              log::path_text(options_.target), log::path_text(source)));
            return false;
        }
    }
    // Held for the rest of the run, so that a second import of the same folder is refused at once.
    lock_.emplace(options_.target);
    return true;
}

// Goes on after a bad source, so that one run reports on all of them, and returns false at the end
// if one failed.
bool Importer::open_and_identify() {
    const int first = options_.first_floppy_source();
    bool failed = false;
    for (int i = 0; i < static_cast<int>(options_.sources.size()); ++i) {
        // Images of one floppy set are opened together through the index `first`, so the others
        // get no report of their own.
        if (options_.joins_floppy_set(first, i)) continue;
        const std::string path = log::to_utf8(options_.sources[static_cast<std::size_t>(i)]);
        // The source as the log, the status line and the source's report show it.
        const std::string shown = log::printable(path, 1024);
        SourceReport report;
        report.source = path;
        auto opened = std::make_unique<Opened>();
        try {
            detail::open_and_identify(options_, db_, first, i, *opened);
        } catch (const ImportCancelled&) {
            throw;
        } catch (const std::exception& problem) {
            // A filesystem error's text holds the path again.
            const std::string why = log::printable(problem.what(), 4096);
            VLM_LOG("content", error, "source {}: {}", shown, why);
            report.report = why;
            result_.sources.push_back(std::move(report));
            fail(ImportStatus::source_problem, fmt::format("cannot read source '{}': {}", shown, why));
            failed = true;
            continue;
        }
        report.type = opened->source->type();
        const Identification& id = opened->identification;
        // Without a known edition there is no manifest to count against, so the counts keep their
        // defaults and the source is refused below.
        if (id.edition) {
            report.edition = id.edition->id;
            report.exe_match = id.exe_match;
            report.installed_layout = id.installed_layout;
            report.ok = id.count(FileStatus::ok, false);
            report.missing = id.count(FileStatus::missing, false);
            report.different = id.count(FileStatus::different, false);
        }
        report.report = identification_report(id, 20);
        events_.source(report);
        if (!id.edition) {
            fail(ImportStatus::source_problem, fmt::format("source '{}' is not a known edition", shown));
            failed = true;
        } else if (id.edition->status == EditionStatus::exe_only) {
            fail(ImportStatus::source_problem, detail::exe_only_message(shown, id.edition->id));
            failed = true;
        }
        result_.sources.push_back(std::move(report));
        opened_.push_back(std::move(opened));
    }
    return !failed;
}

// Sources of the same edition are pooled: two that each hold half of its files make one complete
// plan. Plans follow the order of the database, not that of the sources.
bool Importer::plan() {
    for (const Edition& edition : db_.all()) {
        EditionPlan plan{&edition, {}, {}};
        for (const auto& opened : opened_)
            if (opened->identification.edition && opened->identification.edition->id == edition.id)
                plan.sources.push_back(opened.get());
        if (!plan.sources.empty()) plans_.push_back(std::move(plan));
    }
    bool complete = true;
    for (EditionPlan& plan : plans_) {
        std::vector<const Identification*> ids;
        for (const Opened* opened : plan.sources)
            ids.push_back(&opened->identification);
        std::vector<std::string> missing;
        for (const detail::Provided& item : detail::choose_providers(*plan.edition, ids)) {
            if (!item.provider) {
                missing.push_back(item.file->path);
                continue;
            }
            // Leads from the chosen identification back to the Opened that owns it. Addresses are
            // compared, so ids must point at the originals and not at copies.
            const Opened* provider = nullptr;
            for (const Opened* opened : plan.sources)
                if (&opened->identification == item.provider) provider = opened;
            plan.files.emplace_back(item.file, provider);
        }
        // One incomplete edition stops the whole run before anything is copied, even if the other
        // plans are complete.
        if (!missing.empty()) {
            fail(ImportStatus::source_problem,
                 detail::incomplete_message(plan.edition->id, missing.size(), detail::join_names(missing)));
            complete = false;
        }
    }
    return complete;
}

// The record is written as complete only after the files and the audio went through without an
// exception; the summary skips records that are not complete.
void Importer::import_edition(const EditionPlan& plan) {
    const Edition& edition = *plan.edition;
    VLM_LOG_SCOPE("ImportEdition", "edition={} files={}", edition.id, plan.files.size());
    const auto start = std::chrono::steady_clock::now();
    EditionReport report;
    report.id = edition.id;
    report.name = edition.name;
    for (const Opened* opened : plan.sources)
        report.sources.push_back(opened->source->name());

    const fs::path folder = options_.target / "editions" / path_from_utf8(edition.id);
    // Set before the first change to the folder, so that from here on a failure or a cancel no
    // longer withdraws the lock file and the folders.
    written_ = true;
    // The import lock makes this the only run in the data folder: a part file of another process
    // belongs to a run that died (a power cut, a kill) and would stay for good.
    if (const std::size_t stale = remove_stale_part_files(folder))
        VLM_LOG("content", info, "{}: removed {} part file(s) left by an earlier run that ended", edition.id, stale);
    // Starts from the earlier record, so what this run does not replace in it is carried over.
    ImportRecord record = read_record(folder / "imported.tsv");
    record.edition = edition.id;
    record.complete = false;
    write_whole_file(folder / "manifest.tsv", write_edition_manifest(edition));
    events_.edition_start(edition.id, plan.files.size());

    report.files_total = plan.files.size();
    // Summed up front because both the thread count and the progress calls need the total.
    for (const auto& [file, provider] : plan.files)
        report.bytes_total += file->size;
    // Files are copied a few at a time when there is more than a chunk for each thread; progress
    // and events still come in the plan's order.
    std::uint64_t done = 0;
    core::for_each_in_order<bool>(
        plan.files.size(), core::work_threads(report.bytes_total, source_chunk_size),
        [&](std::size_t i) {
            const ManifestFile& file = *plan.files[i].first;
            // Reports the bytes of the files before this one: for files of 100 and 50 bytes it
            // gives 0, then 100, and the closing call after the loop gives 150 of 150. Skipped
            // files count too.
            if (options_.progress) options_.progress("copy", file.path, done, report.bytes_total);
            done += file.size;
        },
        [&](std::size_t i, const std::stop_token& stop) {
            // Several of these may run at once, so this step leaves the report's counters to the
            // ordered step below.
            const auto& [file, provider] = plan.files[i];
            return copy_edition_file(provider->identification, *file, folder / "files", options_.force, stop,
                                     options_.copied_bytes);
        },
        [&](std::size_t i, core::Outcome<bool>& outcome) {
            const ManifestFile& file = *plan.files[i].first;
            const bool copied = outcome.get();
            if (copied) {
                ++report.files_copied;
                report.bytes_copied += file.size;
            } else {
                // False from the copy is no error: the file was already there and verified.
                ++report.files_skipped;
            }
            events_.file(edition.id, file.path, file.size, copied);
        });
    if (options_.progress) options_.progress("copy", "", report.bytes_total, report.bytes_total);

    // Filled in before the audio step, which is handed the same record.
    record.files = report.files_total;
    record.bytes = report.bytes_total;
    if (edition.medium == "cd" && options_.convert_audio) import_audio(plan, folder, record, report);
    record.complete = true;
    record.imported = now_utc_text();
    write_import_record(folder / "imported.tsv", record);

    report.seconds = seconds_since(start);
    VLM_LOG("content", info, "{}: {} files ({} copied, {} already verified), {} audio tracks, {:.1f} s", edition.id,
            report.files_total, report.files_copied, report.files_skipped, report.audio.size(), report.seconds);
    events_.edition_done(report);
    result_.editions.push_back(std::move(report));
}

// A CD edition without a CD image is still imported in full; it is noted for the later warning and
// gets no music from this run.
void Importer::import_audio(const EditionPlan& plan, const fs::path& folder, ImportRecord& record,
                            EditionReport& report) {
    std::vector<const Identification*> ids;
    for (const Opened* opened : plan.sources)
        ids.push_back(&opened->identification);
    const Identification* cd = detail::pick_cd_source(ids);
    if (!cd) {
        without_cd_.push_back(plan.edition->id);
        VLM_LOG("content", debug, "{}: no CD image among its sources, no CD music from it", plan.edition->id);
        return;
    }
    CdAudioRun run;
    run.edition = plan.edition;
    run.force = options_.force;
    run.flac_level = options_.flac_level;
    run.progress = options_.progress;
    run.events = &events_;
    run.warn = [this](std::string message) { warn(std::move(message)); };
    import_disc_audio(run, *cd->source->disc(), folder, record, report);
}

} // namespace

ImportResult import_sources(const ImportOptions& options, const EditionDb& editions) {
    Importer importer(options, editions);
    return importer.run();
}

} // namespace vlm::content
