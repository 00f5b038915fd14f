/*
 * Turns the outcome of an import or a probe into JSON, either as one report document or as a
 * stream of small event objects, and maps each status to a name and an exit code. The report
 * functions build the whole document in one JsonWriter and return its text. The events all go
 * through emit, which writes the time and the type, lets the calling method add its members and
 * hands the finished text to the receiver. Small helpers write the members that the probe's report
 * and its events share, so both keep the same keys in the same order.
 */
#include <vlm/content/import.hpp>
#include <vlm/content/import_report.hpp>
#include <vlm/content/json_writer.hpp>

#include <chrono>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace vlm::content {

// The names appear as the "status" member of reports and events, so changing one changes the
// output for its readers. The switch has no default, which lets a compiler warn about a new
// enumerator that has no case.
std::string_view import_status_name(ImportStatus status) {
    switch (status) {
    case ImportStatus::ok:
        return "ok";
    case ImportStatus::invalid_arguments:
        return "invalid-arguments";
    case ImportStatus::source_problem:
        return "source-problem";
    case ImportStatus::failed:
        return "failed";
    case ImportStatus::cancelled:
        return "cancelled";
    }
    // Reached only by a value that matches none of the cases, such as a number cast to the enum.
    return "?";
}

// Bad arguments (2) and source problems (3) have codes of their own. The default gives 1 to
// everything else, so failed and cancelled share it and can only be told apart by the status name.
int import_exit_code(ImportStatus status) {
    switch (status) {
    case ImportStatus::ok:
        return 0;
    case ImportStatus::invalid_arguments:
        return 2;
    case ImportStatus::source_problem:
        return 3;
    default:
        return 1;
    }
}

std::string now_utc_text() {
    // Cut down to whole seconds, because the text has no place for a fraction.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    // gmtime_r fills the local utc and not the static buffer that gmtime shares between its
    // callers, so calls from several threads do not overwrite each other's result.
    gmtime_r(&seconds, &utc);
    return fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", utc);
}

namespace {

// Writes one complete array value, so it must follow a key or stand inside an open array. An empty
// list still gives an empty array, never a key without a value.
void string_array(JsonWriter& json, const std::vector<std::string>& texts) {
    json.begin_array();
    for (const std::string& text : texts)
        json.value(text);
    json.end_array();
}

// Opens a report object with the members that the import and the probe report begin with.
void report_head(JsonWriter& json, ImportStatus status, std::string_view message, double seconds) {
    // The object is left open on return: the caller adds its own members and must close it with
    // end_object.
    json.begin_object();
    json.key("status").value(import_status_name(status));
    json.key("message").value(message);
    json.key("seconds").value(seconds);
}

// The members that the probe report and the probe events share, in their common order.
void probed_source_findings(JsonWriter& json, const ProbedSource& source) {
    // The caller has already written which source this is, under keys that differ between report
    // and event. A member added here shows up in both.
    json.key("error").value(source.error);
    json.key("edition").value(source.edition);
    json.key("name").value(source.name);
    json.key("language").value(source.language);
    json.key("medium").value(source.medium);
    json.key("exe_sha256").value(source.exe_sha256);
    json.key("exe_match").value(source.exe_match);
    json.key("installed_layout").value(source.installed_layout);
    json.key("exe_only").value(source.exe_only);
    json.key("ok").value(source.ok);
    json.key("missing").value(source.missing);
    json.key("different").value(source.different);
    json.key("audio").value(source.audio);
    json.key("usable").value(source.usable);
}

void probed_edition_names(JsonWriter& json, const ProbedEdition& edition) {
    json.key("name").value(edition.name);
    json.key("language").value(edition.language);
    json.key("medium").value(edition.medium);
}

// The missing files are left to the callers, because the report writes them as an array and the
// event as a count and one string.
void probed_edition_findings(JsonWriter& json, const ProbedEdition& edition) {
    json.key("complete").value(edition.complete);
    json.key("files").value(edition.files);
    json.key("bytes").value(edition.bytes);
    json.key("maps").value(edition.maps);
    json.key("audio_tracks").value(edition.audio_tracks);
    json.key("audio_unavailable").value(edition.audio_unavailable);
}

// Packs a list into one string for the events, whose members are all plain values without arrays.
// With the default separator "a" and "b" give "a,b"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& texts, std::string_view separator = ",") {
    std::string out;
    for (const std::string& text : texts) {
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

} // namespace

// An empty duplicate_of marks a map that repeats no other. The flag chooses how that is written:
// null when it is set, an empty string when it is not. A real duplicate is written the same way in
// both cases.
void write_map_report(JsonWriter& json, const MapReport& map, bool null_when_original) {
    json.begin_object();
    json.key("edition").value(map.edition);
    json.key("folder").value(map.folder);
    json.key("name").value(map.name);
    json.key("duplicate_of");
    if (map.duplicate_of.empty() && null_when_original)
        json.null();
    else
        json.value(map.duplicate_of);
    json.end_object();
}

// Every begin_object and begin_array needs its matching end in reverse order, and each key exactly
// one value after it. The nesting here is sources, then editions with their audio tracks, then the
// lists that concern the whole run.
std::string import_result_to_json(const ImportResult& result, bool pretty) {
    JsonWriter json(pretty);
    report_head(json, result.status, result.message, result.seconds);
    json.key("sources").begin_array();
    for (const SourceReport& source : result.sources) {
        json.begin_object();
        json.key("source").value(source.source);
        json.key("type").value(source.type);
        json.key("edition").value(source.edition);
        json.key("exe_match").value(source.exe_match);
        json.key("installed_layout").value(source.installed_layout);
        json.key("ok").value(source.ok);
        json.key("missing").value(source.missing);
        json.key("different").value(source.different);
        json.key("report").value(source.report);
        json.end_object();
    }
    json.end_array();
    json.key("editions").begin_array();
    for (const EditionReport& edition : result.editions) {
        json.begin_object();
        json.key("id").value(edition.id);
        json.key("name").value(edition.name);
        // The key is written on its own because string_array then supplies its value.
        json.key("sources");
        string_array(json, edition.sources);
        json.key("files_total").value(edition.files_total);
        json.key("files_copied").value(edition.files_copied);
        json.key("files_skipped").value(edition.files_skipped);
        json.key("bytes_total").value(edition.bytes_total);
        json.key("bytes_copied").value(edition.bytes_copied);
        json.key("seconds").value(edition.seconds);
        json.key("audio").begin_array();
        for (const AudioReport& track : edition.audio) {
            json.begin_object();
            json.key("track").value(track.track);
            json.key("sectors").value(track.sectors);
            json.key("pcm_bytes").value(track.pcm_bytes);
            json.key("flac_bytes").value(track.flac_bytes);
            json.key("skipped").value(track.skipped);
            json.key("reference").value(track.reference);
            json.end_object();
        }
        json.end_array();
        json.end_object();
    }
    json.end_array();
    json.key("available");
    string_array(json, result.available);
    json.key("primary").value(result.primary);
    json.key("music").value(result.music);
    json.key("maps").begin_array();
    // All maps are listed, duplicates included, and the false makes an original carry an empty
    // duplicate_of. The "result" event gives only a count of the originals instead.
    for (const MapReport& map : result.maps)
        write_map_report(json, map, false);
    json.end_array();
    json.key("warnings");
    string_array(json, result.warnings);
    json.end_object();
    // A member of a local object is not moved by a plain return, so the move is what avoids
    // copying the whole text.
    return std::move(json.text);
}

std::string probe_result_to_json(const ProbeResult& result, bool pretty) {
    JsonWriter json(pretty);
    report_head(json, result.status, result.message, result.seconds);
    json.key("sources").begin_array();
    for (const ProbedSource& source : result.sources) {
        json.begin_object();
        json.key("source").value(source.source);
        json.key("type").value(source.type);
        probed_source_findings(json, source);
        json.end_object();
    }
    json.end_array();
    json.key("editions").begin_array();
    for (const ProbedEdition& edition : result.editions) {
        json.begin_object();
        json.key("id").value(edition.id);
        probed_edition_names(json, edition);
        json.key("sources").begin_array();
        // Here an edition's sources are numbers, while the import report lists them as strings.
        for (const std::uint64_t index : edition.sources)
            json.value(index);
        json.end_array();
        probed_edition_findings(json, edition);
        // The count and the list are separate members, and the count comes from its own field, not
        // from the length of the list.
        json.key("missing_count").value(edition.missing_count);
        json.key("missing");
        string_array(json, edition.missing);
        json.end_object();
    }
    json.end_array();
    json.end_object();
    return std::move(json.text);
}

// Common path of all events. The callable runs before emit returns, so the lambdas below can
// capture their arguments by reference. It must write complete key and value pairs into the object
// that is already open, and should not use "time" or "type" again.
template <typename Members>
void ImportEvents::emit(std::string_view type, Members&& members) const {
    // Without a receiver nothing is built and the callable does not run, so an event then costs
    // only this test.
    if (!receiver_) return;
    JsonWriter json;
    json.begin_object();
    json.key("time").value(now_utc_text());
    json.key("type").value(type);
    members(json);
    json.end_object();
    // Called directly on the thread that raised the event, so a slow receiver holds up the work
    // and an exception from it reaches the code that sent the event.
    receiver_(json.text);
}

// Shorter than the entry in the report: type, installed_layout and the report member are left out.
void ImportEvents::source(const SourceReport& source) const {
    emit("source", [&](JsonWriter& json) {
        json.key("source").value(source.source);
        json.key("edition").value(source.edition);
        json.key("exe_match").value(source.exe_match);
        json.key("ok").value(source.ok);
        json.key("missing").value(source.missing);
        json.key("different").value(source.different);
    });
}

void ImportEvents::edition_start(std::string_view edition, std::uint64_t files) const {
    emit("edition_start", [&](JsonWriter& json) {
        json.key("edition").value(edition);
        json.key("files").value(files);
    });
}

void ImportEvents::file(std::string_view edition, std::string_view path, std::uint64_t size, bool copied) const {
    emit("file", [&](JsonWriter& json) {
        json.key("edition").value(edition);
        json.key("path").value(path);
        json.key("size").value(size);
        // A file that was not copied is still announced, as "verified", so the receiver hears of
        // both kinds.
        json.key("action").value(copied ? "copied" : "verified");
    });
}

void ImportEvents::audio(std::string_view edition, const AudioReport& track) const {
    emit("audio", [&](JsonWriter& json) {
        json.key("edition").value(edition);
        json.key("track").value(track.track);
        json.key("pcm_bytes").value(track.pcm_bytes);
        json.key("flac_bytes").value(track.flac_bytes);
        json.key("reference").value(track.reference);
    });
}

void ImportEvents::warning(std::string_view message) const {
    emit("warning", [&](JsonWriter& json) { json.key("message").value(message); });
}

void ImportEvents::edition_done(const EditionReport& edition) const {
    emit("edition_done", [&](JsonWriter& json) {
        json.key("edition").value(edition.id);
        json.key("files_copied").value(edition.files_copied);
        json.key("files_skipped").value(edition.files_skipped);
        json.key("seconds").value(edition.seconds);
    });
}

// The closing summary of an import. Lists are reduced to strings and counts here; the full detail
// is in import_result_to_json.
void ImportEvents::result(const ImportResult& result) const {
    emit("result", [&](JsonWriter& json) {
        // Counts only the maps that duplicate no other: with three maps of which one has
        // duplicate_of set, the event says 2.
        std::uint64_t maps = 0;
        for (const MapReport& map : result.maps)
            maps += map.duplicate_of.empty() ? 1 : 0;
        json.key("status").value(import_status_name(result.status));
        json.key("message").value(result.message);
        json.key("available").value(joined(result.available));
        json.key("primary").value(result.primary);
        json.key("music").value(result.music);
        json.key("maps").value(maps);
        json.key("seconds").value(result.seconds);
    });
}

void ImportEvents::probe_start(std::uint64_t index, std::string_view source) const {
    emit("probe_start", [&](JsonWriter& json) {
        json.key("index").value(index);
        json.key("source").value(source);
    });
}

void ImportEvents::probe_source(std::uint64_t index, const ProbedSource& source) const {
    emit("probe_source", [&](JsonWriter& json) {
        json.key("index").value(index);
        json.key("source").value(source.source);
        // Named "source_type" because emit has already written "type" for the kind of event, and a
        // second one would clash in the same object.
        json.key("source_type").value(source.type);
        json.key("disks").value(source.disks);
        probed_source_findings(json, source);
    });
}

// The id goes under "edition" here, but under "id" in the probe report.
void ImportEvents::probe_edition(const ProbedEdition& edition) const {
    emit("probe_edition", [&](JsonWriter& json) {
        json.key("edition").value(edition.id);
        probed_edition_names(json, edition);
        probed_edition_findings(json, edition);
        // In this event "missing" is the number and "missing_files" the names; in the probe report
        // "missing" is the array of names and "missing_count" the number.
        json.key("missing").value(edition.missing_count);
        json.key("missing_files").value(joined(edition.missing, ", "));
    });
}

// Uses the same event type as the end of an import, but with only three members, so a reader must
// not expect "available" or "maps" in every "result".
void ImportEvents::probe_result(ImportStatus status, std::string_view message, double seconds) const {
    emit("result", [&](JsonWriter& json) {
        json.key("status").value(import_status_name(status));
        json.key("message").value(message);
        json.key("seconds").value(seconds);
    });
}

} // namespace vlm::content
