// Sounds and songs come from the player's copy and from mods. Every Creative Voice file that is
// read is decoded whole (repeat loops unrolled), every WAV is written back and read again, and
// every song is sequenced tick by tick and a little of it played through the synthesiser.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/adlib.hpp>
#include <vlm/formats/voc.hpp>
#include <vlm/formats/wav.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::formats;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;

// Ticks of a song to sequence; a looping song never ends by itself.
constexpr int song_ticks = 2000;

void check_sound(const PcmSound& sound) {
    check(sound.channels == 1 || sound.channels == 2);
    check(sound.samples.size() % sound.channels == 0);
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const vlm::fuzz::MemorySource source(bytes, "fuzz.voc");

    refused_or_read([&] {
        const Voc voc = read_voc(source);
        check(voc.sound.samples.size() <= max_voc_samples);
        check(voc.text.size() <= max_voc_text);
        check_sound(voc.sound);
    });

    refused_or_read([&] {
        const PcmSound sound = read_wav(bytes, "fuzz.wav");
        check_sound(sound);
        refused_or_read([&] { check(read_wav(write_wav(sound), "again.wav") == sound); });
    });

    refused_or_read([&] {
        const AdlibSong song = read_adlib_song(bytes, "fuzz.adl");
        for (int t = 0; t < AdlibSong::track_count(); ++t)
            if (song.has_track(t)) (void)song.track_events(t);
        (void)song.length_ticks();
        for (const bool loop : {false, true}) {
            AdlibSequencer sequencer(song, loop);
            const AdlibRegisterWriter write = [](std::uint8_t, std::uint8_t) {};
            sequencer.start(write);
            for (int i = 0; i < song_ticks && !sequencer.ended(); ++i)
                sequencer.tick(write);
        }
        AdlibPlayer player(song, false);
        std::vector<std::int16_t> out(2 * 2048);
        for (int i = 0; i < 4 && !player.finished(); ++i)
            player.render(out);
    });
    return 0;
}
