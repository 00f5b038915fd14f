/*
 * Turns the bytes of an ADLM song into tracks and instruments and plays them as register writes to
 * an FM chip. read_adlib_song checks the offsets and finds where each track ends, so that later
 * walks over the events stay inside the data. AdlibSequencer keeps two states side by side: tracks
 * hold what the song asks for, voices hold what was last written to the chip, and update_voice
 * writes the difference. start must run before the first tick, since it sets the chip mode and
 * marks the tracks for their first events. AdlibPlayer joins the sequencer to the synthesiser and
 * runs 60 ticks per second of sound.
 */
#include <vlm/formats/adlib.hpp>

#include <algorithm>

#include <vlm/core/bytes.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::formats {
namespace {

using core::le16;
using core::le32;

constexpr std::size_t header_size = 62;
// Caps the work of one tick when a long run of events has no group end; the position is kept, so
// the rest carries on when the track is next due.
constexpr int max_events_per_tick = 100'000;
// Lies above the pitch byte in the same word, so the two never clash.
constexpr std::uint16_t legato = 0x8000;

// Twelve semitones and a thirteenth entry, about twice the first, that serves only as the upper
// end when interpolating above the twelfth.
constexpr std::uint16_t fnumbers[13] = {343, 364, 385, 408, 433, 459, 486, 515, 546, 579, 614, 650, 689};

constexpr int no_slot = -1;
struct Slots {
    int first, second;
};
// Voices 9 and 10 have no operators in melodic mode; update_voice returns for them before it loads
// anything.
constexpr Slots melodic_slots[11] = {{0x00, 0x03}, {0x01, 0x04},       {0x02, 0x05},      {0x08, 0x0B},
                                     {0x09, 0x0C}, {0x0A, 0x0D},       {0x10, 0x13},      {0x11, 0x14},
                                     {0x12, 0x15}, {no_slot, no_slot}, {no_slot, no_slot}};
// Voice 6 keeps an operator pair, while voices 7 to 10 have a single operator each.
constexpr Slots rhythm_slots[11] = {{0x00, 0x03},    {0x01, 0x04},    {0x02, 0x05},   {0x08, 0x0B},
                                    {0x09, 0x0C},    {0x0A, 0x0D},    {0x10, 0x13},   {0x14, no_slot},
                                    {0x12, no_slot}, {0x15, no_slot}, {0x11, no_slot}};
/// Register 0xBD bits of the drum voices 6 to 10.
constexpr std::uint8_t drum_bits[11] = {0, 0, 0, 0, 0, 0, 0x10, 0x08, 0x04, 0x02, 0x01};

/// The channel whose first operator sits in slot `s`, or -1.
int first_operator_channel(int s) {
    // Slots come in groups of eight, and the first three of a group are first operators. Slot 0x0A
    // gives 2 + 1 * 3 = channel 5; slot 0x14 has 4 in its low bits and gives -1.
    if (s < 0 || s > 0x12 || (s & 7) > 2) return -1;
    return (s & 7) + (s >> 3) * 3;
}

/// The note routine: frequency and (unless told otherwise) key-on for one channel.
void note_routine(int channel, std::uint8_t note, std::uint16_t flags, std::uint16_t pitch_word,
                  const AdlibRegisterWriter& write) {
    const auto c = static_cast<std::uint8_t>(channel);
    // The chip restarts an envelope only when key-on goes from 0 to 1, so a new note needs this
    // key-off first. A legato change leaves the key alone and the note sounds on.
    if (!(pitch_word & legato)) write(0xB0 + c, 0);
    int k = note & 0x0F;
    int block = (note >> 4) & 7;
    const int pitch = static_cast<std::int8_t>(pitch_word & 0xFF);
    // A downward bend from the lowest semitone has no table entry below it, so the same pitch is
    // expressed as semitone 12 of the block beneath.
    if (pitch < 0 && k == 0) {
        k = 12;
        if (block > 0) --block;
    }
    // A semitone is 25 pitch steps. Note 0x40 with pitch -10 has become semitone 12 of block 3, so
    // i is 290: entry 11 (650) plus 15/25 of the way to 689, rounded, gives 673. The limit of 299
    // keeps i / 25 + 1 inside the table.
    const int i = std::clamp(std::min(k, 12) * 25 + pitch, 0, 299);
    const int base = fnumbers[i / 25];
    const int fnumber = base + ((i % 25) * (fnumbers[i / 25 + 1] - base) + 12) / 25;
    write(0xA0 + c, static_cast<std::uint8_t>(fnumber & 0xFF));
    const bool sounds = !(note & 0x80) && !(flags & AdlibSequencer::flag_ended);
    // The top two bits of the frequency number, the block from bit 2 and key-on in bit 5 share
    // this register: 673 in block 3 gives 2 + 12 = 0x0E, or 0x2E when it sounds.
    write(0xB0 + c, static_cast<std::uint8_t>((fnumber >> 8) + block * 4 + (sounds ? 0x20 : 0)));
}

} // namespace

// Offset 0 stands for an absent track; it cannot be a real start because the header lies there.
bool AdlibSong::has_track(int index) const {
    return index >= 0 && index < max_tracks && track_start[static_cast<std::size_t>(index)] != 0;
}

std::vector<AdlibEvent> AdlibSong::track_events(int index) const {
    if (!has_track(index)) throw_format_error(name, ": track ", index, " does not exist");
    const std::size_t end = track_end[static_cast<std::size_t>(index)];
    std::vector<AdlibEvent> events;
    for (std::size_t p = track_start[static_cast<std::size_t>(index)]; p < end;) {
        AdlibEvent e;
        e.kind = data[p] & 0x7F;
        e.ends_group = (data[p] & 0x80) != 0;
        // The end event is a single byte here, and track_end lies just behind it, so no value may
        // be read for it.
        if (e.kind == 0) {
            events.push_back(e);
            break;
        }
        if (p + 1 >= end) throw_format_error(name, ": track ", index, " ends inside an event at ", hex_text(p));
        e.value = data[p + 1];
        if (e.kind == 1) {
            if (p + 2 >= end) throw_format_error(name, ": track ", index, " ends inside a wait event at ", hex_text(p));
            // The bytes 0x81 0x20 0x00 are a wait of 32 ticks that also closes its group.
            e.wait = le16(data, p + 1);
            e.value = data[p + 1];
            p += 3;
        } else {
            p += 2;
        }
        events.push_back(e);
    }
    return events;
}

// Decodes every existing track anew on each call and takes the largest sum of wait events, not the
// sum over tracks, because the tracks play at the same time.
std::uint64_t AdlibSong::length_ticks() const {
    std::uint64_t longest = 0;
    for (int i = 0; i < max_tracks; ++i) {
        if (!has_track(i)) continue;
        std::uint64_t sum = 0;
        for (const auto& e : track_events(i))
            if (e.kind == 1) sum += e.wait;
        longest = std::max(longest, sum);
    }
    return longest;
}

AdlibSong read_adlib_song(std::span<const std::uint8_t> bytes, const std::string& name) {
    const std::size_t size = bytes.size();
    // Has to come before the reads at fixed offsets below, the last of which is byte 61.
    if (size < header_size)
        throw_format_error(name, ": ", size, " bytes are too short for an ADLM header (", header_size, " needed)");
    if (!std::equal(bytes.begin(), bytes.begin() + 4, "ADLM"))
        throw_format_error(name, ": missing 'ADLM' signature (found ", hex_text(le16(bytes, 0)), " ",
                           hex_text(le16(bytes, 2)), ")");
    AdlibSong song;
    song.name = name;
    // The song owns a copy, so the caller's bytes need not outlive it, and track offsets stay file
    // offsets.
    song.data.assign(bytes.begin(), bytes.end());
    song.rhythm_bits = bytes[60];
    song.melodic = bytes[61] != 0;

    std::uint64_t lowest = UINT64_MAX;
    for (int i = 0; i < AdlibSong::max_tracks; ++i) {
        const std::uint32_t d = le32(bytes, 8 + 4 * static_cast<std::size_t>(i));
        if (d == 0) continue;
        if (d < header_size || d >= size)
            throw_format_error(name, ": track ", i, " starts at ", hex_text(d), ", outside the file (",
                               hex_text(header_size), "..", hex_text(size), ")");
        song.track_start[static_cast<std::size_t>(i)] = d;
        lowest = std::min<std::uint64_t>(lowest, d);
    }
    if (lowest == UINT64_MAX) throw_format_error(name, ": the file has no track");

    const std::uint16_t table = le16(bytes, 52);
    // The first track bounds the instrument table from above. A table that starts right at that
    // track is accepted and simply holds no instruments.
    if (table < header_size || table > lowest)
        throw_format_error(name, ": instrument table at ", hex_text(table),
                           " is not between the header and the first track (", hex_text(lowest), ")");
    // Only whole 13-byte records count: a table at 62 with the first track at 100 gives records at
    // 62 and 75, and the 12 bytes left over are ignored.
    for (std::uint64_t at = table; at + 13 <= lowest; at += 13) {
        AdlibInstrument instrument;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), 13, instrument.bytes.begin());
        song.instruments.push_back(instrument);
    }

    for (int i = 0; i < AdlibSong::max_tracks; ++i) {
        const std::uint32_t start = song.track_start[static_cast<std::size_t>(i)];
        if (start == 0) continue;
        std::uint64_t p = start;
        // A wait event steps over three bytes, so the walk can land past the end, not only on it.
        while (bytes[p] & 0x7F) {
            p += (bytes[p] & 0x7F) == 1 ? 3 : 2;
            if (p >= size)
                throw_format_error(name, ": track ", i, " at ", hex_text(start),
                                   " has no end event before the end of the file");
        }
        // One past the first byte of the end event, the exclusive bound that track_events uses.
        song.track_end[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(p + 1);
    }
    return song;
}

AdlibSequencer::AdlibSequencer(AdlibSong song, bool loop) : song_(std::move(song)), loop_(loop) {}

// A number beyond the table yields a shared default instrument instead of a read out of range;
// being static, it outlives the returned reference.
const AdlibInstrument& AdlibSequencer::instrument(std::uint8_t number) const {
    static const AdlibInstrument silent{};
    return number < song_.instruments.size() ? song_.instruments[number] : silent;
}

// Writes bd_ as it stands, so the caller sets it first. Refilling the voices drops all knowledge
// of what the chip holds, which makes the next update write everything again.
void AdlibSequencer::chip_setup(const AdlibRegisterWriter& write) {
    write(0xBD, bd_);
    write(0x08, 0x00);
    // Bit 5 of register 0x01 enables waveform selection; without it an OPL2 ignores the 0xE0
    // writes of load_instrument.
    write(0x01, 0x20);
    for (std::uint8_t c = 0; c < 9; ++c) {
        write(0xA0 + c, 0);
        write(0xB0 + c, 0);
    }
    voices_.fill(Voice{});
    for (std::uint8_t c = 6; c < 9; ++c) {
        write(0xA0 + c, 0);
        write(0xB0 + c, 0);
    }
    // The tom-tom and snare drum channels get their frequencies without sounding.
    note_routine(8, 0x00, flag_ended, 0, write);
    // Seven semitones above the tom-tom's 0, the same interval that play_note keeps later.
    note_routine(7, 0x07, flag_ended, 0, write);
}

void AdlibSequencer::start(const AdlibRegisterWriter& write) {
    bd_ = 0x20;
    melodic_ = false;
    chip_setup(write);
    melodic_ = song_.melodic;
    // Bit 0x20 switches the chip to rhythm mode. It is forced on for a song that is not melodic,
    // as its drums are triggered through this register.
    bd_ = melodic_ ? song_.rhythm_bits : static_cast<std::uint8_t>(song_.rhythm_bits | 0x20);
    for (int i = 0; i < AdlibSong::max_tracks; ++i) {
        Track t;
        t.active = song_.has_track(i);
        t.start = song_.track_start[static_cast<std::size_t>(i)];
        tracks_[static_cast<std::size_t>(i)] = t;
    }
    chip_setup(write);
    for (int i = 0; i < AdlibSong::max_tracks; ++i) {
        Track& t = tracks_[static_cast<std::size_t>(i)];
        if (!t.active) continue;
        t.attenuation = 0;
        t.base_volume = 127;
        voices_[static_cast<std::size_t>(i)] = Voice{};
        // The restart flag makes the first tick run the opening events at once instead of counting
        // down.
        t.flags = loop_ ? flag_restart | flag_loops : flag_restart;
    }
}

void AdlibSequencer::run_events(Track& t) {
    const auto& data = song_.data;
    // A looping track is only sent back to its start, which happens on the next tick; any other is
    // marked ended as well.
    const auto end_track = [&t] { t.flags |= (t.flags & flag_loops) ? flag_restart : flag_restart | flag_ended; };
    for (int count = 0; count < max_events_per_tick; ++count) {
        if (t.position >= data.size()) {
            end_track();
            return;
        }
        const auto byte_at = [&data](std::uint64_t p) -> std::uint8_t { return p < data.size() ? data[p] : 0; };
        const std::uint8_t first = data[t.position];
        const std::uint8_t value = byte_at(t.position + 1);
        const std::uint8_t kind = first & 0x7F;
        if (kind == 1) {
            t.wait = static_cast<std::uint16_t>(value | (byte_at(t.position + 2) << 8));
            // The wait is kept apart from the running counter because tick reloads the counter
            // from it for groups without a wait event of their own.
            t.counter = t.wait;
            t.position += 3;
        } else {
            t.position += 2;
        }
        switch (kind) {
        case 0:
            end_track();
            return;
        case 2:
            t.note = value; // a fresh note word has no played mark, so it sounds anew
            break;
        case 3:
            t.instrument = value;
            break;
        case 4:
            t.attenuation = value;
            break;
        case 5:
            t.pitch = static_cast<std::int8_t>(value);
            break;
        // Waits were handled above; unknown kinds are stepped over as two bytes and change
        // nothing.
        default:
            break;
        }
        // Tested after the event has taken effect, so the marked event is still part of its group.
        if (first & 0x80) return;
    }
}

void AdlibSequencer::tick(const AdlibRegisterWriter& write) {
    for (int i = 0; i < AdlibSong::max_tracks; ++i) {
        Track& t = tracks_[static_cast<std::size_t>(i)];
        if (!(t.flags & flag_ended)) {
            if (t.flags & flag_restart) {
                t.position = t.start;
                t.flags &= static_cast<std::uint16_t>(~flag_restart);
                run_events(t);
            } else if (--t.counter == 0) {
                // Reloaded before the events run, so that a wait event among them can override it.
                t.counter = t.wait;
                run_events(t);
            }
        }
        // Runs for ended tracks too, since the key-off for a finished track is written here.
        update_voice(i, write);
    }
}

bool AdlibSequencer::ended() const {
    for (int i = 0; i < AdlibSong::max_tracks; ++i) {
        const Track& t = tracks_[static_cast<std::size_t>(i)];
        if (t.active && (!(t.flags & flag_ended) || voices_[static_cast<std::size_t>(i)].end_seen == 0)) return false;
    }
    return true;
}

void AdlibSequencer::write_levels(int voice, std::uint8_t volume, const AdlibRegisterWriter& write) {
    const Slots s = (melodic_ ? melodic_slots : rhythm_slots)[voice];
    const auto& bytes = instrument(voices_[static_cast<std::size_t>(voice)].instrument).bytes;
    const auto level = [&write](int slot, std::uint8_t b, std::uint8_t v) {
        // The instrument stores loudness but the chip wants attenuation, hence 63 - x. This is b *
        // v / 127 rounded: a level of 63 at volume 64 gives 32, written as 31. The top two bits,
        // the key scaling, pass through unchanged.
        const int x = ((b & 0x3F) * v * 2 + 127) / 254;
        write(static_cast<std::uint8_t>(0x40 + slot), static_cast<std::uint8_t>((b & 0xC0) | (63 - x)));
    };
    if (s.second == no_slot) {
        level(s.first, bytes[1], volume);
    } else {
        // The first operator modulates the second, so scaling it would alter the timbre; the
        // volume goes to the second alone.
        level(s.first, bytes[1], 127);
        level(s.second, bytes[7], volume);
    }
}

void AdlibSequencer::load_instrument(int voice, const AdlibRegisterWriter& write) {
    const Slots s = (melodic_ ? melodic_slots : rhythm_slots)[voice];
    const auto& bytes = instrument(voices_[static_cast<std::size_t>(voice)].instrument).bytes;
    const auto load = [&](int slot, std::size_t o) {
        const auto r = static_cast<std::uint8_t>(slot);
        // Feedback and connection belong to the channel, not the operator, so they are written
        // only through its first operator. Levels are not written here; update_voice follows with
        // write_levels.
        if (const int channel = first_operator_channel(slot); channel >= 0)
            write(static_cast<std::uint8_t>(0xC0 + channel), bytes[o + 3]);
        write(0x60 + r, bytes[o + 5]);
        write(0x80 + r, bytes[o + 6]);
        write(0x20 + r, bytes[o + 2]);
        write(0xE0 + r, bytes[o + 4]);
    };
    load(s.first, 0);
    if (s.second != no_slot) load(s.second, 6);
}

void AdlibSequencer::play_note(int voice, std::uint8_t note, std::uint16_t flags, std::uint16_t pitch,
                               const AdlibRegisterWriter& write) {
    if (voice < 6 || (melodic_ && voice < 9)) {
        note_routine(voice, note, flags, pitch, write);
        return;
    }
    if (voice == 6) {
        // The added flag holds back key-on: a drum gets its frequency here but is struck by its
        // bit in 0xBD.
        note_routine(6, note, flags | flag_ended, pitch, write);
    } else if (voice == 8 && !(note & 0x80)) {
        note_routine(8, note, flags | flag_ended, pitch, write);
        // The snare drum channel follows a fifth above the tom-tom.
        const int k = note & 0x0F;
        int block = (note >> 4) & 7;
        int fifth = k + 7;
        // Wraps into the next octave: note 0x45 has its fifth at semitone 0 of block 5, 0x50.
        if (k >= 5) {
            fifth = k - 5;
            if (block < 7) ++block;
        }
        note_routine(7, static_cast<std::uint8_t>((block << 4) | fifth), flags | flag_ended, pitch, write);
    }
    // The bit must drop before it is set again, or a repeated drum would not be struck anew.
    bd_ = static_cast<std::uint8_t>(bd_ & ~drum_bits[voice]);
    write(0xBD, bd_);
    if (!(flags & flag_ended) && !(note & 0x80)) {
        bd_ = static_cast<std::uint8_t>(bd_ | drum_bits[voice]);
        write(0xBD, bd_);
    }
}

void AdlibSequencer::update_voice(int index, const AdlibRegisterWriter& write) {
    Track& t = tracks_[static_cast<std::size_t>(index)];
    Voice& v = voices_[static_cast<std::size_t>(index)];
    const std::uint16_t ended = t.flags & flag_ended;
    if (ended != v.end_seen) {
        v.end_seen = ended;
        if (ended) {
            // Key off but keep the frequency, so the release sounds at the note's pitch.
            play_note(index, static_cast<std::uint8_t>(t.note | 0x80), t.flags | flag_ended,
                      static_cast<std::uint8_t>(t.pitch), write);
            v = Voice{};
            return;
        }
    } else if (ended) {
        return;
    }
    if (v.refresh & 1) {
        v.played = 0xFFFF;
        v.instrument = 0xFF;
        v.volume = 0xFF;
        v.pitch = 0x9C;
        v.refresh = 0;
    }
    const Slots s = (melodic_ ? melodic_slots : rhythm_slots)[index];
    if (s.first == no_slot) return;
    if (t.instrument != v.instrument) {
        v.instrument = t.instrument;
        load_instrument(index, write);
        // The new instrument has its own level bytes, so an impossible volume forces write_levels
        // even when the volume is unchanged.
        v.volume = 0xFF;
    }
    // Computed as int and stopped at 0, so an attenuation above the base volume gives silence
    // rather than wrapping to a loud value.
    const auto volume = static_cast<std::uint8_t>(std::max(int(t.base_volume) - int(t.attenuation), 0));
    if (volume != v.volume) {
        v.volume = volume;
        write_levels(index, volume, write);
    }
    const auto pitch_byte = static_cast<std::uint8_t>(t.pitch);
    if (pitch_byte == v.pitch && t.note == v.played) return;
    std::uint16_t pitch_word = pitch_byte;
    if (pitch_byte != v.pitch) {
        v.pitch = pitch_byte;
        // Only the pitch moved, so the sounding note is bent without a new key-on.
        if (t.note == v.played) pitch_word |= legato;
    }
    // The mark tells a played note from a fresh one: a repeated 0x45 arrives as 0x0045, differs
    // from 0x8045 and is struck again.
    v.played = static_cast<std::uint16_t>(t.note | 0x8000);
    t.note = v.played;
    play_note(index, static_cast<std::uint8_t>(t.note & 0xFF), t.flags, pitch_word, write);
}

AdlibPlayer::AdlibPlayer(AdlibSong song, bool loop)
    : sequencer_(std::move(song), loop), writer_([this](std::uint8_t r, std::uint8_t v) { synth_.write(r, v); }),
      buffer_(512) {
    sequencer_.start(writer_);
}

void AdlibPlayer::render(std::span<std::int16_t> out) {
    // The output is interleaved stereo; with an odd length the last sample is left untouched.
    const std::size_t frames = out.size() / 2;
    std::size_t filled = 0;
    while (filled < frames) {
        if (to_next_tick_ == 0) {
            if (!sequencer_.ended()) {
                sequencer_.tick(writer_);
                ++ticks_;
            }
            // Carries the remainder over so that ticks do not drift: a rate of 22050 would give
            // 367 and 368 samples in turn.
            to_next_tick_ = (tick_fraction_ + sample_rate) / 60;
            tick_fraction_ = (tick_fraction_ + sample_rate) % 60;
        }
        // Stops at the next tick, so register writes fall on the exact sample however the caller
        // sizes its buffers.
        const auto n = std::min<std::size_t>({frames - filled, to_next_tick_, buffer_.size()});
        synth_.generate(std::span(buffer_).first(n));
        for (std::size_t i = 0; i < n; ++i) {
            out[2 * (filled + i)] = buffer_[i];
            out[2 * (filled + i) + 1] = buffer_[i];
        }
        filled += n;
        to_next_tick_ -= static_cast<std::uint32_t>(n);
        if (sequencer_.ended() && !finished_) {
            tail_ += static_cast<std::uint32_t>(n);
            if (tail_ >= tail_samples) finished_ = true;
        }
    }
}

} // namespace vlm::formats
