/*
 * Tells what an import of the given sources could bring, without using the target folder. Each
 * source is identified, the findings are gathered per edition, the images of a floppy set take
 * over their set's findings, and then the events and the final message go out. The steps share
 * result_.sources and opened_, which run in parallel by index, and later steps write flags back
 * into the source records, so the order is fixed.
 */
#include <vlm/content/import.hpp>
#include <vlm/content/json_writer.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/disc_image.hpp>

#include "import_sources.hpp"

#include <chrono>
#include <memory>
#include <set>

#include <fmt/format.h>

namespace vlm::content {

namespace {

using detail::Opened;

// Good for a single run, because run() moves the result out. The options and the database are held
// by reference and must outlive the object.
class Prober {
public:
    Prober(const ImportOptions& options, const EditionDb& db) : options_(options), db_(db), events_(options.events) {}

    ProbeResult run();

private:
    void identify_one(int i, int first);
    void gather_editions();
    void fill_floppy_set(int first);
    void conclude();

    const ImportOptions& options_;
    const EditionDb& db_;
    ImportEvents events_;
    ProbeResult result_;
    // One entry for each source, at the same index as in result_.sources; null for an unreadable
    // source or one read as part of a floppy set.
    std::vector<std::unique_ptr<Opened>> opened_;
};

ProbeResult Prober::run() {
    VLM_LOG_SCOPE("Probe", "sources={}", options_.sources.size());
    const auto start = std::chrono::steady_clock::now();
    if (options_.sources.empty()) {
        result_.status = ImportStatus::invalid_arguments;
        result_.message = "no source given";
    } else {
        const int first = options_.first_floppy_source();
        for (int i = 0; i < static_cast<int>(options_.sources.size()); ++i)
            identify_one(i, first);
        // Gathering must come before the floppy set is filled: it sets `usable` on the record at
        // `first`, which is then copied to the rest of the set.
        gather_editions();
        fill_floppy_set(first);
        conclude();
    }
    result_.seconds = detail::seconds_since(start);
    VLM_LOG("content", info, "probe {}: {} ({:.1f} s)", import_status_name(result_.status), result_.message,
            result_.seconds);
    events_.probe_result(result_.status, result_.message, result_.seconds);
    return std::move(result_);
}

// Every path that returns adds one entry to both result_.sources and opened_. Skipping either
// would shift the indexes that gather_editions() relies on.
void Prober::identify_one(int i, int first) {
    ProbedSource record;
    record.source = log::to_utf8(options_.sources[static_cast<std::size_t>(i)]);
    events_.probe_start(static_cast<std::uint64_t>(i), record.source);
    if (options_.joins_floppy_set(first, i)) {
        result_.sources.push_back(std::move(record));
        opened_.push_back(nullptr);
        return;
    }
    auto opened = std::make_unique<Opened>();
    try {
        // Counted before opening, so the record still holds the number of disks when the opening
        // fails.
        if (i == first) record.disks = detail::floppy_set_images(options_).size();
        detail::open_and_identify(options_, db_, first, i, *opened);
    } catch (const ImportCancelled&) {
        throw;
    } catch (const std::exception& problem) {
        // The source may have opened and only the identification failed; then its type is still
        // known and worth reporting.
        if (opened->source) record.type = opened->source->type();
        // A bad source does not end the probe or set its status; it stays in the list with its
        // error text.
        record.error = problem.what();
        VLM_LOG("content", warn, "probe: source {}: {}", log::printable(record.source, 1024),
                log::printable(record.error, 4096));
        result_.sources.push_back(std::move(record));
        opened_.push_back(nullptr);
        return;
    }
    record.type = opened->source->type();
    const Identification& id = opened->identification;
    record.exe_sha256 = id.exe_sha256;
    if (id.edition) {
        record.edition = id.edition->id;
        record.name = id.edition->name;
        record.language = id.edition->language;
        record.medium = id.edition->medium;
        record.exe_match = id.exe_match;
        record.installed_layout = id.installed_layout;
        record.exe_only = id.edition->status == EditionStatus::exe_only;
        record.ok = id.count(FileStatus::ok, false);
        record.missing = id.count(FileStatus::missing, false);
        record.different = id.count(FileStatus::different, false);
    }
    VLM_LOG("content", info, "probe: source {} ({}): edition '{}', exe match {}, {} ok, {} missing, {} different",
            log::printable(record.source, 1024), record.type, record.edition, record.exe_match, record.ok,
            record.missing, record.different);
    result_.sources.push_back(std::move(record));
    opened_.push_back(std::move(opened));
}

// Judges the sources of one edition together, as the import does, so two partial ones can add up
// to a complete edition.
void Prober::gather_editions() {
    for (const Edition& edition : db_.all()) {
        if (edition.status == EditionStatus::exe_only) continue;
        ProbedEdition record;
        record.id = edition.id;
        record.name = edition.name;
        record.language = edition.language;
        record.medium = edition.medium;
        std::vector<const Identification*> ids;
        for (std::size_t i = 0; i < opened_.size(); ++i) {
            const Opened* opened = opened_[i].get();
            if (!opened || !opened->identification.edition || opened->identification.edition->id != edition.id)
                continue;
            record.sources.push_back(i);
            ids.push_back(&opened->identification);
        }
        if (ids.empty()) continue;
        std::set<std::string, std::less<>> folders;
        for (const detail::Provided& item : detail::choose_providers(edition, ids)) {
            ++record.files;
            record.bytes += item.file->size;
            // A set, because a map has several files: three files under one folder count as one
            // map.
            if (item.file->kind == FileKind::map) folders.insert(item.file->path.substr(0, item.file->path.find('/')));
            if (item.provider) continue;
            ++record.missing_count;
            // Names stop at ten while the count goes on: with 25 files missing, the count is 25
            // and the list holds the first 10.
            if (record.missing.size() < 10) record.missing.push_back(item.file->path);
        }
        record.maps = folders.size();
        record.complete = record.missing_count == 0;
        if (edition.medium == "cd") {
            if (const Identification* cd = detail::pick_cd_source(ids)) {
                for (const formats::Track& track : cd->source->disc()->tracks())
                    record.audio_tracks += track.mode == formats::TrackMode::audio ? 1 : 0;
                // Finds the record of the picked CD image by address, so the other sources of the
                // edition are not marked as having audio.
                for (std::size_t i : record.sources)
                    if (&opened_[i]->identification == cd) result_.sources[i].audio = record.audio_tracks > 0;
            } else {
                record.audio_unavailable = true;
            }
        }
        // Usable means that the sources together are complete; one that lacks files itself is
        // marked too if the others supply them.
        for (std::size_t i : record.sources)
            result_.sources[i].usable = record.complete;
        result_.editions.push_back(std::move(record));
    }
}

void Prober::fill_floppy_set(int first) {
    for (int i = 0; i < static_cast<int>(result_.sources.size()); ++i) {
        if (!options_.joins_floppy_set(first, i)) continue;
        ProbedSource copy = result_.sources[static_cast<std::size_t>(first)];
        // The source's own name is rescued into the copy before its record is overwritten;
        // otherwise all images of the set would show the first one's name.
        copy.source = std::move(result_.sources[static_cast<std::size_t>(i)].source);
        result_.sources[static_cast<std::size_t>(i)] = std::move(copy);
    }
}

void Prober::conclude() {
    // Sent this late because the audio and usable flags and the floppy set's records are settled
    // only now.
    for (std::size_t i = 0; i < result_.sources.size(); ++i)
        events_.probe_source(i, result_.sources[i]);
    std::uint64_t complete = 0;
    std::string incomplete;
    for (const ProbedEdition& edition : result_.editions) {
        events_.probe_edition(edition);
        if (edition.complete) {
            ++complete;
        } else if (incomplete.empty()) {
            incomplete =
                detail::incomplete_message(edition.id, edition.missing_count, detail::join_names(edition.missing));
        }
    }
    // One complete edition is enough to keep the status ok, even if others are incomplete: with
    // two of three sources usable and one edition complete, the message starts "2 of 3 source(s)
    // usable".
    if (complete > 0) {
        std::uint64_t usable = 0;
        for (const ProbedSource& source : result_.sources)
            usable += source.usable ? 1 : 0;
        result_.message = fmt::format("{} of {} source(s) usable, {} edition(s) can be imported", usable,
                                      result_.sources.size(), complete);
        return;
    }
    result_.status = ImportStatus::source_problem;
    // From here the most helpful reason wins: files missing from a known edition, then a source
    // that matched an exe-only edition, then nothing known at all.
    if (!incomplete.empty()) {
        result_.message = std::move(incomplete);
        return;
    }
    for (const ProbedSource& source : result_.sources)
        if (source.exe_only) {
            result_.message = detail::exe_only_message(source.source, source.edition);
            return;
        }
    result_.message = "no source is a known edition";
}

} // namespace

ProbeResult probe_sources(const ImportOptions& options, const EditionDb& editions) {
    Prober prober(options, editions);
    return prober.run();
}

} // namespace vlm::content
