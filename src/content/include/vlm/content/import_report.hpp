#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::formats {
class JsonWriter;
}

namespace vlm::content {

/// How an import or probe run ended; the name is what reports and events carry. The library
/// itself never ends with `cancelled`: it lets ImportCancelled pass, and the caller that stopped
/// the run reports it so.
enum class ImportStatus : std::uint8_t { ok = 0, invalid_arguments = 1, source_problem = 2, failed = 3, cancelled = 4 };

/// "ok", "invalid-arguments", "source-problem", "failed", "cancelled", or "?" for any other value.
std::string_view import_status_name(ImportStatus status);
/// The exit code of a program that ran the import: 0 ok, 2 invalid arguments, 3 source problem, else 1.
int import_exit_code(ImportStatus status);

/// One source of a run as it was opened and identified.
struct SourceReport {
    std::string source;  ///< as the options list it, UTF-8
    std::string type;    ///< kind name of the opened source; empty when opening failed
    std::string edition; ///< identified edition, empty when none
    bool exe_match = false;
    bool installed_layout = false;
    std::uint64_t ok = 0;
    std::uint64_t missing = 0;
    std::uint64_t different = 0;
    std::string report; ///< the identification's text report, or why opening failed
};

/// One CD track converted or found already converted.
struct AudioReport {
    std::int32_t track = 0;
    std::uint32_t sectors = 0;
    std::uint64_t pcm_bytes = 0;
    std::uint64_t flac_bytes = 0;
    bool skipped = false;
    bool reference = false;
};

/// One edition imported in a run.
struct EditionReport {
    std::string id;
    std::string name;
    std::vector<std::string> sources;
    std::uint64_t files_total = 0;
    std::uint64_t files_copied = 0;
    std::uint64_t files_skipped = 0;
    std::uint64_t bytes_total = 0;
    std::uint64_t bytes_copied = 0;
    std::vector<AudioReport> audio;
    double seconds = 0;
};

/// One map folder of the data folder.
struct MapReport {
    std::string edition;
    std::string folder;
    std::string name;
    std::string duplicate_of; ///< "<edition>/<folder>" of an earlier map with the same content, or empty
    bool operator==(const MapReport&) const = default;
};

/// The outcome of an import run.
struct ImportResult {
    ImportStatus status = ImportStatus::ok;
    std::string message;
    std::vector<SourceReport> sources;
    std::vector<EditionReport> editions;
    std::vector<std::string> available;
    std::string primary;
    std::string music;
    std::vector<MapReport> maps;
    std::vector<std::string> warnings;
    double seconds = 0;
};

struct ProbedSource;
struct ProbedEdition;
/// One map as a JSON object; the data folder's index writes a missing duplicate as null, the
/// report as "".
void write_map_report(formats::JsonWriter& json, const MapReport& map, bool null_when_original);

/// The import report: the whole result as one JSON document, without a final line end.
std::string import_result_to_json(const ImportResult& result, bool pretty);

/// The import library's time stamp: UTC now, whole seconds, "YYYY-MM-DDTHH:MM:SSZ".
std::string now_utc_text();

/// Receives the complete text of one event object, without a line end.
using EventReceiver = std::function<void(const std::string& event)>;
/// Receives progress: `done` and `total` are byte counts of the current stage.
using ProgressReceiver =
    std::function<void(std::string_view stage, std::string_view item, std::uint64_t done, std::uint64_t total)>;

/// Builds each event of an import or probe run as one compact JSON object and hands it to the
/// receiver. With no receiver nothing is built. An exception from the receiver passes through.
class ImportEvents {
public:
    explicit ImportEvents(EventReceiver receiver) : receiver_(std::move(receiver)) {}

    void source(const SourceReport& source) const;
    void edition_start(std::string_view edition, std::uint64_t files) const;
    /// `copied`: copied now rather than found present and verified.
    void file(std::string_view edition, std::string_view path, std::uint64_t size, bool copied) const;
    void audio(std::string_view edition, const AudioReport& track) const;
    void warning(std::string_view message) const;
    void edition_done(const EditionReport& edition) const;
    void result(const ImportResult& result) const;
    void probe_start(std::uint64_t index, std::string_view source) const;
    void probe_source(std::uint64_t index, const ProbedSource& source) const;
    void probe_edition(const ProbedEdition& edition) const;
    void probe_result(ImportStatus status, std::string_view message, double seconds) const;

private:
    template <typename Members>
    void emit(std::string_view type, Members&& members) const;

    EventReceiver receiver_;
};

} // namespace vlm::content
