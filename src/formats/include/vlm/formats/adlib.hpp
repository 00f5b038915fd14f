#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/opl2.hpp>

namespace vlm::formats {

/// One FM instrument of a song: 13 raw bytes (byte 0 unused, 1-6 the first operator, 7-12 the second).
struct AdlibInstrument {
    std::array<std::uint8_t, 13> bytes{};
};

/// One decoded event of a track.
struct AdlibEvent {
    std::uint8_t kind = 0; ///< 0 end, 1 wait, 2 note, 3 instrument, 4 attenuation, 5 pitch, others ignored
    bool ends_group = false;
    std::uint8_t value = 0;
    std::uint16_t wait = 0;
    bool operator==(const AdlibEvent&) const = default;
};

/// An "ADLM" song file: up to eleven tracks of events and a table of FM instruments.
struct AdlibSong {
    static constexpr int max_tracks = 11;

    std::string name;
    std::vector<std::uint8_t> data; ///< the whole file
    std::uint8_t rhythm_bits = 0;
    bool melodic = false;
    std::vector<AdlibInstrument> instruments;
    std::array<std::uint32_t, max_tracks> track_start{}; ///< 0: no track
    std::array<std::uint32_t, max_tracks> track_end{};   ///< just after the track's end event

    static constexpr int track_count() { return max_tracks; }
    bool has_track(int index) const;
    /// The track's events from its start up to and including its end event.
    std::vector<AdlibEvent> track_events(int index) const;
    /// The longest sum of wait values over the existing tracks.
    std::uint64_t length_ticks() const;
};

AdlibSong read_adlib_song(std::span<const std::uint8_t> bytes, const std::string& name);

/// Where the sequencer sends its register writes (register, value).
using AdlibRegisterWriter = std::function<void(std::uint8_t, std::uint8_t)>;

/// The song's event sequencer: runs the tracks tick by tick and turns their events into OPL2
/// register writes. Separate from the player so that the writes can be observed on their own.
class AdlibSequencer {
public:
    AdlibSequencer(AdlibSong song, bool loop);

    /// The chip set-up and the start of every track.
    void start(const AdlibRegisterWriter& write);
    /// One tick (1/60 s) of every track.
    void tick(const AdlibRegisterWriter& write);
    /// Every track has played its end and its voice has keyed off; never true for a looping song.
    bool ended() const;

    const AdlibSong& song() const { return song_; }
    std::uint8_t rhythm_value() const { return bd_; }

    static constexpr std::uint16_t flag_restart = 0x02;
    static constexpr std::uint16_t flag_loops = 0x20;
    static constexpr std::uint16_t flag_ended = 0x40;

    struct Track {
        bool active = false;
        std::uint16_t flags = flag_ended;
        std::uint64_t start = 0;
        std::uint64_t position = 0;
        std::uint16_t counter = 0; ///< ticks to the next event group; wraps from 0 to 65,535
        std::uint16_t wait = 0;
        std::uint16_t note = 0; ///< the last note byte; bit 15 marks it as played
        std::int8_t pitch = 0;
        std::uint8_t instrument = 0;
        std::uint8_t attenuation = 0;
        std::uint8_t base_volume = 127;
    };

    struct Voice {
        std::uint16_t played = 0xFFFF;
        std::uint16_t end_seen = flag_ended;
        std::uint8_t instrument = 0xFF;
        std::uint8_t volume = 0xFF;
        std::uint8_t pitch = 0x9C;
        std::uint16_t refresh = 0xFFFF;
    };

    const Track& track(int index) const { return tracks_[index]; }

private:
    void chip_setup(const AdlibRegisterWriter& write);
    void run_events(Track& t);
    void update_voice(int index, const AdlibRegisterWriter& write);
    void load_instrument(int voice, const AdlibRegisterWriter& write);
    void write_levels(int voice, std::uint8_t volume, const AdlibRegisterWriter& write);
    void play_note(int voice, std::uint8_t note, std::uint16_t flags, std::uint16_t pitch,
                   const AdlibRegisterWriter& write);
    const AdlibInstrument& instrument(std::uint8_t number) const;

    AdlibSong song_;
    bool loop_ = false;
    std::uint8_t bd_ = 0x20;
    bool melodic_ = false;
    std::array<Track, AdlibSong::max_tracks> tracks_{};
    std::array<Voice, AdlibSong::max_tracks> voices_{};
};

/// Plays a song through our OPL2 synthesiser as 16-bit stereo at the chip's rate, 60 ticks a second.
class AdlibPlayer {
public:
    static constexpr std::uint32_t sample_rate = Opl2Synth::sample_rate;
    static constexpr std::uint32_t tail_samples = 2 * sample_rate; ///< played after the song's end

    AdlibPlayer(AdlibSong song, bool loop);
    AdlibPlayer(const AdlibPlayer&) = delete;
    AdlibPlayer& operator=(const AdlibPlayer&) = delete;

    /// Fills size / 2 interleaved stereo frames, the same sample on both channels; never fails.
    void render(std::span<std::int16_t> out);
    /// The song has ended and its two-second tail has been rendered.
    bool finished() const { return finished_; }
    std::uint64_t ticks() const { return ticks_; }
    const AdlibSequencer& sequencer() const { return sequencer_; }

private:
    AdlibSequencer sequencer_;
    Opl2Synth synth_;
    AdlibRegisterWriter writer_;
    std::vector<std::int16_t> buffer_;
    std::uint32_t tick_fraction_ = 0;
    std::uint32_t to_next_tick_ = 0;
    std::uint64_t ticks_ = 0;
    std::uint32_t tail_ = 0;
    bool finished_ = false;
};

} // namespace vlm::formats
