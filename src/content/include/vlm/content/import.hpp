#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <vlm/content/edition.hpp>
#include <vlm/content/import_report.hpp>

namespace vlm::content {

/// What the caller of an import or a probe asks for.
struct ImportOptions {
    /// CD images, floppy images, folders of floppy images and other folders, in the order given.
    std::vector<std::filesystem::path> sources;
    std::filesystem::path target; ///< the data folder
    bool convert_audio = true;
    bool force = false;        ///< copy and convert again what is present and verified
    unsigned flac_level = 8;   ///< 0..8
    ProgressReceiver progress; ///< may throw ImportCancelled to stop the run
    EventReceiver events;
    /// The bytes of each piece copied into the data folder, so that a long file shows progress too.
    /// Called from the copying threads, several at once.
    std::function<void(std::uint64_t bytes)> copied_bytes;

    /// Index of the first source that holds floppy images, or -1.
    int first_floppy_source() const;
    /// Whether source `i` belongs to the floppy set opened at `first` rather than standing alone.
    bool joins_floppy_set(int first, int i) const;
};

/// Imports every edition that the sources hold into the target. Problems end up in the result;
/// only ImportCancelled from a receiver passes through, after the run has cleaned up.
ImportResult import_sources(const ImportOptions& options, const EditionDb& editions);

/// One source of a probe.
struct ProbedSource {
    std::string source;
    std::string type;
    std::uint64_t disks = 0;
    std::string error;
    std::string edition;
    std::string name;
    std::string language;
    std::string medium;
    std::string exe_sha256;
    bool exe_match = false;
    bool installed_layout = false;
    bool exe_only = false;
    bool audio = false;
    std::uint64_t ok = 0;
    std::uint64_t missing = 0;
    std::uint64_t different = 0;
    bool usable = false;
};

/// One edition that at least one probed source holds.
struct ProbedEdition {
    std::string id;
    std::string name;
    std::string language;
    std::string medium;
    std::vector<std::uint64_t> sources;
    bool complete = false;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t maps = 0;
    std::uint64_t audio_tracks = 0;
    bool audio_unavailable = false;
    std::vector<std::string> missing; ///< the first ten
    std::uint64_t missing_count = 0;
};

/// What a probe found; it never reports `failed`.
struct ProbeResult {
    ImportStatus status = ImportStatus::ok;
    std::string message;
    std::vector<ProbedSource> sources;
    std::vector<ProbedEdition> editions;
    double seconds = 0;
};

/// Identifies the sources and says which editions can be imported from them, writing nothing.
ProbeResult probe_sources(const ImportOptions& options, const EditionDb& editions);

/// The probe report as one JSON document, without a final line end.
std::string probe_result_to_json(const ProbeResult& result, bool pretty);

} // namespace vlm::content
