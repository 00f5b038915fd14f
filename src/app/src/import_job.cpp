/*
 * Runs a game import on its own thread and turns the outcome into text for the player. The
 * constructor starts the worker at once; the importer reports through a callback that stores the
 * progress under a mutex and also serves as the point where a cancel takes effect. The worker
 * writes the result without that mutex and sets finished_ last, so the result may be read only
 * once finished() is true. describe_import() then builds title, lines and details from the result
 * alone, without touching the job.
 */
#include <vlm/app/import_job.hpp>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include <vlm/content/content_error.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {

// Returns one of the two views it was given, so the texts behind them must outlive the result;
// string literals do.
std::string_view tr(Language language, std::string_view german, std::string_view english) {
    return language == Language::de ? german : english;
}

// Changes just the ASCII letters and ignores the locale, which is enough to compare hexadecimal
// digests.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// Falls back to the id when the edition is unknown or has no name, so a line for the player is not
// left without a label.
std::string edition_label(const content::EditionDb& editions, std::string_view id) {
    const auto* edition = editions.find(id);
    return edition && !edition->name.empty() ? edition->name : std::string(id);
}

// True when the edition's program file equals one of the builds in both size and digest. Digests
// are compared in lower case, so "A1B2" matches "a1b2". An id the database lacks gives false.
bool has_known_exe(const content::EditionDb& editions, std::string_view id, std::span<const formats::ExeBuild> builds) {
    const auto* edition = editions.find(id);
    if (!edition) return false;
    const std::string digest = lower(edition->exe_sha256);
    // A build without a recorded digest matches no file, also not an edition whose digest is unknown.
    return std::any_of(builds.begin(), builds.end(), [&](const formats::ExeBuild& build) {
        return !build.digest.empty() && build.file_size == edition->exe_size && lower(build.digest) == digest;
    });
}

// Lists the editions of full status in database order, as "name (id), name (id)". The result is
// empty when there are none; describe_import() puts a text of its own in that place.
std::string supported_edition_names(const content::EditionDb& editions) {
    std::string out;
    for (const auto& edition : editions.all()) {
        if (edition.status != content::EditionStatus::full) continue;
        if (!out.empty()) out += ", ";
        out += fmt::format("{} ({})", edition.name, edition.id);
    }
    return out;
}

} // namespace

// The callback and the thread both hold this, so the object must stay at its address while the job
// runs.
ImportJob::ImportJob(content::ImportOptions options, content::EditionDb editions)
    : options_(std::move(options)), editions_(std::move(editions)) {
    options_.progress = [this](std::string_view stage, std::string_view item, std::uint64_t done, std::uint64_t total) {
        // Throwing from the callback is how a cancel reaches the importer: it unwinds
        // import_sources() up to run(). Between two progress reports a cancel has no effect yet.
        if (cancel_.load()) throw content::ImportCancelled();
        // The worker writes here while another thread may be copying in progress(); without the
        // lock that copy could mix strings and counters of two reports.
        const std::lock_guard lock(mutex_);
        progress_ = {std::string(stage), std::string(item), done, total};
    };
    // Must stay last in the constructor: run() may start at once and reads options_ with the
    // callback already in place.
    thread_ = std::thread([this] { run(); });
}

// Cancels and then waits, so destruction can block until the importer reports progress again or
// ends. The join is required: the thread uses the members, and destroying a joinable std::thread
// terminates the program.
ImportJob::~ImportJob() {
    cancel_.store(true);
    if (thread_.joinable()) thread_.join();
}

// Returns a copy made under the lock, so the caller can keep using it while the worker goes on.
ImportProgress ImportJob::progress() const {
    const std::lock_guard lock(mutex_);
    return progress_;
}

// Sets the flag and returns without waiting; the caller learns of the end through finished(). An
// import past its last progress report can still end as ok.
void ImportJob::cancel() {
    cancel_.exchange(true);
}

bool ImportJob::cancel_requested() const {
    return cancel_.load();
}

bool ImportJob::finished() const {
    return finished_.load();
}

// Body of the worker thread. An exception leaving it would terminate the program, so standard
// exceptions become a result with a status and a message.
void ImportJob::run() {
    VLM_LOG_SCOPE("ImportJob", "sources={} target={}", options_.sources.size(), log::path_text(options_.target));
    try {
        result_ = content::import_sources(options_, editions_);
    } catch (const content::ImportCancelled& e) {
        // The importer has cleaned up before it let the cancel pass; it is no failure.
        result_ = content::ImportResult{};
        // Set on a fresh result, so no partial data stands beside the cancelled status. This
        // handler precedes the general one, so a cancel is not reported as failed.
        result_.status = content::ImportStatus::cancelled;
        result_.message = e.what();
    } catch (const std::exception& e) {
        VLM_LOG("app", error, "import job failed: {}", log::printable(e.what(), 4096));
        result_.status = content::ImportStatus::failed;
        result_.message = e.what();
    }
    if (cancel_.load()) VLM_LOG("app", info, "import cancelled by the player");
    // Must come last: the atomic store makes the finished result_ visible to a thread that sees
    // finished() return true.
    finished_.store(true);
}

// The parameter cancelled is the caller's own knowledge and counts only when the import did not
// succeed: with cancelled true and status ok the player still reads that the import is complete.
ImportSummary describe_import(const content::ImportResult& r, const content::EditionDb& db, bool cancelled,
                              Language language, std::span<const formats::ExeBuild> builds) {
    // Copies the chosen text into a string, so it can be appended to and mixed with other strings.
    const auto t = [language](std::string_view german, std::string_view english) {
        return std::string(tr(language, german, english));
    };
    ImportSummary summary;
    // Each source gives one entry, its report or, without one, its own name. The details are
    // collected before the status is looked at, so a cancelled or failed import has them too.
    for (const auto& source : r.sources)
        summary.details.push_back(!source.report.empty() ? source.report : source.source);
    if (!r.message.empty())
        summary.details.push_back(fmt::format("{}: {}", content::import_status_name(r.status), r.message));

    // A run told to stop (a termination request in a --frames run) cancels the importer without the
    // player's Cancel: its result says so all the same.
    if ((cancelled || r.status == content::ImportStatus::cancelled) && r.status != content::ImportStatus::ok) {
        summary.title = t("Import abgebrochen", "Import cancelled");
        summary.lines.push_back(t("Bereits geprüfte Dateien bleiben erhalten; ein neuer Import setzt dort fort.",
                                  "Files that were already verified are kept; the next import continues from there."));
        return summary;
    }
    switch (r.status) {
    case content::ImportStatus::ok: {
        summary.ok = true;
        summary.title = t("Import abgeschlossen", "Import complete");
        for (const auto& edition : r.editions)
            summary.lines.push_back(fmt::format("{}: {} {}, {} {}", edition.name.empty() ? edition.id : edition.name,
                                                edition.files_total, t("Dateien", "files"), edition.audio.size(),
                                                t("Musikstücke (FLAC)", "music tracks (FLAC)")));
        // A map that names another one as its original is left out: five reports with two
        // duplicates count as three maps.
        const auto maps = std::count_if(r.maps.begin(), r.maps.end(),
                                        [](const content::MapReport& map) { return map.duplicate_of.empty(); });
        summary.lines.push_back(fmt::format("{}: {}", t("Karten", "Maps"), maps));
        // Asks about all available editions, not just those of this run, so an earlier import with
        // a known program file suppresses the note. With no available edition the condition holds
        // as well and the note appears.
        if (std::none_of(r.available.begin(), r.available.end(),
                         [&](const std::string& id) { return has_known_exe(db, id, builds); })) {
            summary.lines.push_back(t(
                "Hinweis: Mit dieser Ausgabe allein kann Velmora noch nicht spielen; es braucht zusätzlich die "
                "deutsche "
                "CD, die US-CD oder die englische Diskettenausgabe deiner eigenen Kopie des Originalspiels (ihr "
                "Programm enthält die Tabellen des Spiels). Ihre Karten werden dann ebenfalls angeboten.",
                "Note: Velmora cannot play with this edition alone yet; it also needs the German CD, the US CD or the "
                "English floppy edition of your own copy of the original game (their program file holds the game's "
                "tables). The maps of this edition are then offered too."));
            // Without a recorded build those editions are refused as well: the note must not promise them.
            if (!formats::any_build_recorded(builds))
                summary.lines.back() +=
                    t(" Diese Version von Velmora erfasst die Programmdatei keiner dieser Ausgaben und lehnt daher "
                      "jede Programmdatei ab.",
                      " This version of Velmora records the program file of none of these editions, so it refuses "
                      "every program file.");
        }
        // The prefix of the music value selects the line; a value with neither prefix adds none.
        if (r.music.starts_with("cd-audio:"))
            summary.lines.push_back(t("Musik: CD-Audio", "Music: CD audio"));
        else if (r.music.starts_with("opl:"))
            summary.lines.push_back(
                t("Musik: Synthesizer-Musik der Diskettenversion", "Music: synthesizer music of the floppy edition"));
        for (const auto& warning : r.warnings)
            summary.lines.push_back(fmt::format("{}: {}", t("Hinweis", "Note"), warning));
        break;
    }
    case content::ImportStatus::invalid_arguments:
        summary.title = t("Der Import konnte nicht starten", "The import could not start");
        summary.lines.push_back(r.message);
        break;
    case content::ImportStatus::failed:
        summary.title = t("Der Import ist fehlgeschlagen", "The import failed");
        summary.lines.push_back(r.message);
        summary.lines.push_back(
            t("Bitte freien Speicherplatz und die Lesbarkeit der Quelle prüfen; Einzelheiten "
              "stehen im Log.",
              "Check the free disk space and that the source is readable; the log has the details."));
        break;
    // Takes the statuses not handled above and explains source by source why nothing was imported.
    default: {
        summary.title = t("Diese Quelle kann nicht importiert werden", "This source cannot be imported");
        bool installed_game = false;
        for (const auto& s : r.sources) {
            // May be null even for a recognised id when the database has no entry; the uses below
            // check for that, and the label falls back to the id.
            const auto* edition = s.edition.empty() ? nullptr : db.find(s.edition);
            if (s.edition.empty()) {
                summary.lines.push_back(fmt::format("{}: {}", s.source,
                                                    t("keine unterstützte Ausgabe des Spiels (oder nicht lesbar)",
                                                      "not a supported edition of the game (or not readable)")));
            } else if (edition && edition->status == content::EditionStatus::exe_only) {
                summary.lines.push_back(
                    fmt::format("{}: {} - {}", s.source, edition_label(db, s.edition),
                                t("erkannt, aber ihre Dateiliste ist noch nicht erfasst; Import noch nicht möglich",
                                  "recognised, but its file list is not recorded yet, so it cannot be imported yet")));
            } else {
                summary.lines.push_back(fmt::format("{}: {} ({} {}, {} {})", s.source, edition_label(db, s.edition),
                                                    s.missing, t("fehlen", "missing"), s.different,
                                                    t("abweichend", "different")));
                // Remembered here and reported after the loop, so the advice appears once, however
                // many sources are affected.
                if (s.installed_layout && edition && edition->medium == "cd") installed_game = true;
            }
        }
        if (installed_game)
            summary.lines.push_back(t("Einem installierten Spiel fehlen die Karten, Videos und Musik der CD: bitte die "
                                      "CD oder ihr Abbild als weitere Quelle hinzufügen.",
                                      "An installed game lacks the maps, videos and music of the CD: add the CD or its "
                                      "image as another source."));
        // Without sources the loop above wrote nothing, so the importer's message is the only
        // explanation.
        if (r.sources.empty()) summary.lines.push_back(r.message);
        const std::string supported = supported_edition_names(db);
        summary.lines.push_back(
            fmt::format("{}: {}", t("Unterstützte Ausgaben", "Supported editions"),
                        supported.empty() ? t("keine in dieser Version", "none in this version") : supported));
        break;
    }
    }
    return summary;
}

// Stages other than the ones named here, except the empty one, get the text for identifying the
// source, so a new stage name still shows something.
std::string_view import_stage_text(std::string_view stage, Language language) {
    if (stage.empty()) return tr(language, "Import wird gestartet", "Starting the import");
    if (stage == "copy") return tr(language, "Dateien werden kopiert und geprüft", "Copying and verifying files");
    if (stage == "audio") return tr(language, "CD-Musik wird nach FLAC umgewandelt", "Converting the CD music to FLAC");
    return tr(language, "Quelle wird erkannt und geprüft", "Identifying and checking the source");
}

// Looks just for the file and the folder; neither is opened, so a true result says nothing about
// their contents. The overloads with an error code turn a filesystem error into false instead of
// an exception.
bool has_imported_game(const std::filesystem::path& folder) {
    // An empty path joined with "import.json" would be a relative path and would look in the
    // current directory.
    if (folder.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / "import.json", ec) || ec) return false;
    return std::filesystem::is_directory(folder / "editions", ec) && !ec;
}

} // namespace vlm::app
