#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/edition.hpp>
#include <vlm/content/source.hpp>

namespace vlm::formats {
class DiscImage;
struct Track;
} // namespace vlm::formats

namespace vlm::content {

enum class FileStatus : std::uint8_t { ok = 0, missing = 1, different = 2 };

/// "ok", "missing", "different", or "?" for any other value.
std::string_view status_name(FileStatus status);
/// The same texts, for the results of the audio-track checks.
inline std::string_view audio_status_name(FileStatus status) {
    return status_name(status);
}

/// The result for one file of the edition's manifest.
struct FileCheck {
    const ManifestFile* file = nullptr;
    FileStatus status = FileStatus::missing;
    const SourceFile* found = nullptr; ///< what lies at the mapped path; null when nothing does
    std::string sha256;                ///< only for a file of the right size but another digest
};

/// The result for one CD-audio track that the edition lists.
struct TrackCheck {
    const ManifestAudio* expected = nullptr;
    FileStatus status = FileStatus::missing;
    std::uint32_t sectors = 0; ///< the length found on the disc; 0 when missing
};

/// Progress of a long read: what ("hash" or "audio"), the item, bytes done and the total.
using ProgressFn =
    std::function<void(std::string_view what, std::string_view name, std::uint64_t done, std::uint64_t total)>;

/// Which known edition a source holds, where and how completely. Points into the source and the
/// edition database, which must outlive it unchanged.
struct Identification {
    const Source* source = nullptr;
    const Edition* edition = nullptr;
    bool exe_match = false;        ///< found by the program file's digest, not guessed from names
    bool installed_layout = false; ///< the files lie at their manifest paths without the install prefix
    std::string root;              ///< the source folder holding the edition, ending in "/", or empty
    std::string exe;               ///< the program file taken, also when its digest is unknown
    std::string exe_sha256;
    std::vector<FileCheck> files;  ///< one per manifest file, in manifest order
    std::vector<TrackCheck> audio; ///< one per manifest track; empty unless the audio check ran
    std::vector<std::string> unknown;

    /// Files with that status; `needed_only` leaves the files of kind extra out.
    std::size_t count(FileStatus status, bool needed_only) const;
    /// A full edition with every needed file ok; audio and unknown files do not matter.
    bool complete() const;
    /// Where the manifest file is looked up in the source; empty when the layout cannot hold it.
    std::string source_path(std::string_view manifest_path) const;
};

struct IdentifyOptions {
    bool check_audio = true;
    ProgressFn progress;
};

/// Never modifies the source; read errors pass through.
Identification identify(const Source& source, const EditionDb& editions, const IdentifyOptions& options);

/// The report a person reads; each list names at most `max_listed` entries.
std::string identification_report(const Identification& identification, std::size_t max_listed);

namespace detail {

/// Sectors per read of CD audio: just over one MiB of PCM.
inline constexpr std::uint32_t audio_run_sectors = 446;

/// Streams every PCM frame of an audio track to the sink, one run at a time.
void read_audio_pcm(const formats::DiscImage& disc, const formats::Track& track, const ByteSink& sink,
                    const ProgressFn& progress);
std::string audio_pcm_sha256(const formats::DiscImage& disc, const formats::Track& track, const ProgressFn& progress);

} // namespace detail

} // namespace vlm::content
