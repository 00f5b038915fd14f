#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <vlm/content/edition.hpp>
#include <vlm/content/import_record.hpp>
#include <vlm/content/import_report.hpp>

namespace vlm::formats {
class DiscImage;
struct Track;
} // namespace vlm::formats

namespace vlm::content {

/// Bytes of CD audio in one sector.
inline constexpr std::uint64_t cd_sector_bytes = 2352;
/// The longest track a CD can hold (80 minutes); a longer one is refused as a broken image.
inline constexpr std::uint32_t cd_track_sector_limit = 360'000;
/// The bytes of that longest track as plain samples: the most any one sound file is read to.
inline constexpr std::uint64_t cd_track_byte_limit = cd_sector_bytes * cd_track_sector_limit;

/// What converting an edition's CD music takes from the import run.
struct CdAudioRun {
    const Edition* edition = nullptr; ///< id for messages and the reference tracks
    bool force = false;               ///< convert again what is present and verified
    unsigned flac_level = 8;
    /// Receives "audio" progress; an exception from it (a cancel) passes through unchanged.
    ProgressReceiver progress;
    const ImportEvents* events = nullptr; ///< gets one "audio" event per converted track; may be null
    /// The run's warning (log line, event, result); when empty the warning is only logged.
    std::function<void(std::string message)> warn;
};

/// Where the FLAC file of a track lies: edition folder / "audio" / "track{:02}.flac".
std::filesystem::path audio_track_path(const std::filesystem::path& edition_folder, std::int32_t track);

/// Converts every audio track of the disc in track order, data tracks passed over: appends each
/// track's report to `report.audio` and rewrites "imported.tsv" of the edition folder from
/// `record` after each track, skipped ones included, so an interrupted import keeps what it did.
/// Ends with the progress call ("audio", "", total, total). Throws ContentError or the disc
/// image's FormatError; nothing is retried.
void import_disc_audio(const CdAudioRun& run, const formats::DiscImage& disc,
                       const std::filesystem::path& edition_folder, ImportRecord& record, EditionReport& report);

/// Converts one audio track into a verified FLAC file, or skips it when the record's entry and the
/// file still agree. The track is streamed from the disc through the encoder into a part file,
/// never held whole; the part file is decoded again and must give the same PCM before it takes the
/// final name. Stores the track's entry in `record` (which the caller writes). `done_before` and
/// `total` are PCM bytes of the edition's audio, only for progress.
AudioReport import_track(const CdAudioRun& run, const formats::DiscImage& disc, const formats::Track& track,
                         const std::filesystem::path& edition_folder, ImportRecord& record, std::uint64_t done_before,
                         std::uint64_t total);

} // namespace vlm::content
