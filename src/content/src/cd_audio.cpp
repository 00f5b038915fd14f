#include <vlm/content/cd_audio.hpp>
#include <vlm/content/content_error.hpp>
#include <vlm/content/flac.hpp>
#include <vlm/content/identify.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/formats/disc_image.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace vlm::content {

namespace fs = std::filesystem;

namespace {

/// The PCM bytes of a track, in 64 bits; a track longer than a CD is a broken image and refused
/// before anything is read or written for it.
std::uint64_t track_pcm_bytes(const formats::DiscImage& disc, const formats::Track& track) {
    if (track.length > cd_track_sector_limit)
        throw ContentError(fmt::format("{}: track {} has {} sectors, more than a CD holds ({})", disc.name(),
                                       track.number, track.length, cd_track_sector_limit));
    return std::uint64_t{track.length} * cd_sector_bytes;
}

/// What reading a written FLAC file back found: its size, its digest and the digest of its audio.
struct ReadBack {
    std::uint64_t flac_bytes = 0;
    std::string flac_sha256;
    std::string pcm_sha256;
};

/// Decodes the file from the disk in blocks of 1 MiB, digesting its bytes and its audio in the same
/// pass, so that the digest kept in the record is of exactly the bytes that decoded correctly.
ReadBack read_back(const fs::path& path) {
    std::error_code error;
    os::File file = os::open_for_reading(path, error);
    if (!file.is_open()) throw verification_failed(path, "cannot open it: " + error.message());

    core::Sha256 file_digest;
    core::Sha256 pcm_digest;
    std::vector<std::uint8_t> block(1 << 20);
    ReadBack found;
    std::size_t held = 0; // bytes of `block` not yet handed to the decoder
    std::size_t offset = 0;
    bool at_end = false;
    auto read = [&](std::span<std::uint8_t> out) -> std::size_t {
        if (held == 0 && !at_end) {
            const std::size_t got = file.read(block, error);
            if (error) throw verification_failed(path, "cannot read it: " + error.message());
            held = got;
            offset = 0;
            at_end = got == 0;
            file_digest.update(std::span<const std::uint8_t>(block.data(), held));
            found.flac_bytes += held;
        }
        const std::size_t count = std::min(out.size(), held);
        std::memcpy(out.data(), block.data() + offset, count);
        offset += count;
        held -= count;
        return count;
    };
    decode_flac_stream(
        read, [&](std::span<const std::uint8_t> pcm) { pcm_digest.update(pcm); }, no_frame_limit);
    // Whatever the decoder left unread still belongs to the file's digest.
    std::vector<std::uint8_t> rest(4096);
    while (read(rest) != 0) {
    }
    found.flac_sha256 = core::to_hex(file_digest.finish());
    found.pcm_sha256 = core::to_hex(pcm_digest.finish());
    return found;
}

void warn(const CdAudioRun& run, std::string message) {
    if (run.warn)
        run.warn(std::move(message));
    else
        VLM_LOG("content", warn, "{}", message);
}

bool matches_reference(const Edition& edition, const formats::Track& track, const std::string& pcm_sha256) {
    const auto reference = std::find_if(edition.audio.begin(), edition.audio.end(),
                                        [&](const ManifestAudio& audio) { return audio.track == track.number; });
    return reference != edition.audio.end() && reference->sectors == track.length &&
           reference->pcm_sha256 == pcm_sha256;
}

} // namespace

fs::path audio_track_path(const fs::path& edition_folder, std::int32_t track) {
    return edition_folder / "audio" / fmt::format("track{:02}.flac", track);
}

AudioReport import_track(const CdAudioRun& run, const formats::DiscImage& disc, const formats::Track& track,
                         const fs::path& edition_folder, ImportRecord& record, std::uint64_t done_before,
                         std::uint64_t total) {
    const Edition& edition = *run.edition;
    VLM_LOG_SCOPE("ImportTrack", "edition={} track={} sectors={}", edition.id, track.number, track.length);
    const fs::path output = audio_track_path(edition_folder, track.number);

    AudioReport report;
    report.track = track.number;
    report.sectors = track.length;
    report.pcm_bytes = track_pcm_bytes(disc, track);

    if (!run.force) {
        const auto entry = record.audio.find(track.number);
        if (entry != record.audio.end() && entry->second.sectors == track.length &&
            digest_if_size(output, entry->second.flac_bytes) == entry->second.flac_sha256) {
            report.skipped = true;
            report.flac_bytes = entry->second.flac_bytes;
            report.reference = entry->second.reference;
            VLM_LOG("content", debug, "track {}: already converted and verified", track.number);
            return report;
        }
    }

    // The track flows from the disc through the digest and the encoder straight into the part file,
    // one run of sectors at a time: a whole track is never held in memory.
    PartFile part(output);
    FlacEncoder encoder(
        [&part](std::uint64_t position, std::span<const std::uint8_t> bytes) { part.write_at(position, bytes); },
        run.flac_level, report.pcm_bytes / cd_audio_frame_bytes);
    core::Sha256 pcm_digest;
    ProgressFn progress;
    if (run.progress)
        progress = [&](std::string_view stage, std::string_view item, std::uint64_t done, std::uint64_t) {
            run.progress(stage, item, done_before + done, total);
        };
    detail::read_audio_pcm(
        disc, track,
        [&](std::span<const std::uint8_t> pcm) {
            pcm_digest.update(pcm);
            encoder.add(pcm);
        },
        progress);
    encoder.finish();
    const std::string pcm_sha256 = core::to_hex(pcm_digest.finish());

    std::string flac_sha256;
    part.commit([&](const fs::path& written) {
        const ReadBack found = read_back(written);
        if (found.flac_bytes != encoder.size())
            throw verification_failed(written, fmt::format("{} bytes (expected {})", found.flac_bytes, encoder.size()));
        if (found.pcm_sha256 != pcm_sha256)
            throw ContentError(fmt::format("track {}: FLAC round trip changed the audio (PCM sha256 {}, decoded {})",
                                           track.number, pcm_sha256, found.pcm_sha256));
        flac_sha256 = found.flac_sha256;
    });
    report.flac_bytes = encoder.size();

    report.reference = matches_reference(edition, track, pcm_sha256);
    if (!report.reference)
        warn(run, fmt::format("{} track {}: audio differs from the reference rip ({} sectors, sha256 {}); imported "
                              "anyway (rips of the same CD can differ in gaps and offsets)",
                              edition.id, track.number, track.length, pcm_sha256));

    record.audio[track.number] = {track.number,      track.length, pcm_sha256,
                                  report.flac_bytes, flac_sha256,  report.reference};
    VLM_LOG("content", info, "{} track {}: {} PCM bytes -> {} FLAC bytes ({:.1f} %), verified", edition.id,
            track.number, report.pcm_bytes, report.flac_bytes,
            report.pcm_bytes == 0
                ? 0.0
                : 100.0 * static_cast<double>(report.flac_bytes) / static_cast<double>(report.pcm_bytes));
    if (run.events) run.events->audio(edition.id, report);
    return report;
}

void import_disc_audio(const CdAudioRun& run, const formats::DiscImage& disc, const fs::path& edition_folder,
                       ImportRecord& record, EditionReport& report) {
    // Every track's length is checked before the first one is converted.
    std::uint64_t total = 0;
    for (const formats::Track& track : disc.tracks())
        if (track.mode == formats::TrackMode::audio) total += track_pcm_bytes(disc, track);

    std::uint64_t done = 0;
    for (const formats::Track& track : disc.tracks()) {
        if (track.mode != formats::TrackMode::audio) continue;
        report.audio.push_back(import_track(run, disc, track, edition_folder, record, done, total));
        done += report.audio.back().pcm_bytes;
        write_import_record(edition_folder / "imported.tsv", record);
    }
    if (run.progress) run.progress("audio", "", total, total);
}

} // namespace vlm::content
