// The music decode task meets mods' music files and the data's CD tracks of any bytes: it must
// end with samples or an error text, never with an exception or a crash. The first byte picks the
// kind: a mod's WAV, Ogg Vorbis or FLAC file, or a CD track on disk.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <vlm/app/audio/sound_board.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

namespace {

/// One file per run for the CD tracks, removed at the end.
struct TrackFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("app_music_decode_fuzz." + std::to_string(::getpid()) + ".flac");
    ~TrackFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::filesystem::path& track_file() {
    static const TrackFile file;
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t kind = data[0] % 4;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    vlm::app::audio::MusicJob job;
    job.track = 1;
    if (kind < 3) {
        // The worker reads the mod's file itself; here the read hands over the input's bytes.
        vlm::app::audio::ModMusicFile file;
        file.bytes.assign(bytes.begin(), bytes.end());
        file.kind = static_cast<vlm::content::SoundKind>(kind);
        file.source = {"fuzz", "Fuzz", "music/TRACK02.x", 1};
        vlm::app::audio::ModMusic music;
        music.source = file.source;
        music.read = [file = std::move(file)] {
            vlm::app::audio::ModMusicRead read;
            read.file = file;
            return read;
        };
        job.mod_file = std::move(music);
    } else {
        std::ofstream(track_file(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        job.cd_path = track_file();
    }
    const vlm::app::audio::Decoded result = vlm::app::audio::decode_music(job);
    // An error leaves no samples; what comes is stereo.
    if (!result.error.empty() && !result.samples.empty()) __builtin_trap();
    if (result.samples.size() % 2 != 0) __builtin_trap();
    return 0;
}
