/*
 * Builds small ADLM songs in memory and follows them from the reader through the sequencer to the
 * player. The reader tests check the error texts and the decoded events; the sequencer tests
 * record the register writes of single ticks and compare them with expected values. The player
 * tests count rendered samples to check the tick rate and the silent tail. A sequencer has to be
 * started before its first tick, and the song must have passed the reader before either class can
 * use it.
 */
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/adlib.hpp>

#include "sound_fixtures.hpp"

namespace {

using namespace vlm::test::sound;
using vlm::formats::AdlibEvent;
using vlm::formats::AdlibPlayer;
using vlm::formats::AdlibSequencer;
using vlm::formats::AdlibSong;
using vlm::formats::read_adlib_song;

using Writes = std::vector<std::pair<int, int>>;

AdlibSong song_of(const AdlmSpec& spec) {
    // The name given here is the one that the expected error texts begin with.
    return read_adlib_song(adlm_file(spec), "SONG.ADL");
}

/// Records every register write of a sequencer.
struct Recorder {
    // The writer captures this recorder by address, so the recorder must stay in place for as long
    // as the writer is used.
    Writes writes;
    vlm::formats::AdlibRegisterWriter writer() {
        return [this](std::uint8_t r, std::uint8_t v) { writes.emplace_back(r, v); };
    }
    /// The writes to one register, in order.
    std::vector<int> values_of(int reg) const {
        std::vector<int> values;
        for (const auto& [r, v] : writes)
            if (r == reg) values.push_back(v);
        return values;
    }
};

/// Starts a sequencer on the song and returns the writes of its first tick.
Writes first_tick(const AdlmSpec& spec, bool loop = false) {
    // The writes of start go into a recorder of their own and are dropped, so the tests see only
    // what the tick itself wrote.
    AdlibSequencer sequencer(song_of(spec), loop);
    Recorder start;
    sequencer.start(start.writer());
    Recorder tick;
    sequencer.tick(tick.writer());
    return tick.writes;
}

// Other writes may lie between the wanted ones. The search goes on behind each match, so a pair
// wanted twice has to have been written twice.
bool contains_in_order(const Writes& writes, const Writes& wanted) {
    auto it = writes.begin();
    for (const auto& w : wanted) {
        it = std::find(it, writes.end(), w);
        if (it == writes.end()) return false;
        ++it;
    }
    return true;
}

const std::array<std::uint8_t, 13> organ = {0, 0x9A, 0x21, 0x06, 0x01, 0xF2, 0x35, 0x45, 0x31, 0, 0x02, 0xE3, 0x47};

TEST(AdlibSong, RefusesDamagedFiles) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    // 62 bytes are exactly the header: long enough to be read, with the signature but with every
    // track offset zero.
    Bytes no_track(62, 0);
    std::copy_n("ADLM", 4, no_track.begin());
    // The message shows the signature as two little-endian words: 'X' (0x58) and 'D' (0x44) read
    // as 0x4458.
    Bytes wrong = no_track;
    wrong[0] = 'X';
    // Builds a song of the given size whose track 0 starts at the given offset. Valid offsets run
    // from 62 up to, but not including, the size: of a 70-byte file, 61 and 70 are refused and 62
    // is accepted at the end of the test.
    auto at = [](std::uint32_t track_offset, std::size_t size) {
        Bytes b = adlm_file({{}, {{0, {0x00}}}});
        b.resize(size, 0);
        put32(b, 8, track_offset);
        return b;
    };
    Bytes table_after = adlm_file({{}, {{0, {0x00}}}});
    // With no instruments the first track starts at 62, so a table at 63 lies behind it and one at
    // 61 inside the header. Only 62 itself is left, and that means an empty table.
    put16(table_after, 52, 63);
    Bytes table_in_header = adlm_file({{}, {{0, {0x00}}}});
    put16(table_in_header, 52, 61);
    // A wait takes two bytes after its code. In the last case the closing 0x00 is therefore the
    // high byte of the wait 0x0010 and not an end event.
    const Case cases[] = {
        {"61 bytes", Bytes(61, 0), "SONG.ADL: 61 bytes are too short for an ADLM header (62 needed)"},
        {"signature", wrong, "SONG.ADL: missing 'ADLM' signature (found 0x4458 0x4d4c)"},
        {"no track", no_track, "SONG.ADL: the file has no track"},
        {"track in header", at(61, 70), "SONG.ADL: track 0 starts at 0x3d, outside the file (0x3e..0x46)"},
        {"track at the size", at(70, 70), "SONG.ADL: track 0 starts at 0x46, outside the file (0x3e..0x46)"},
        {"table in header", table_in_header,
         "SONG.ADL: instrument table at 0x3d is not between the header and the first track (0x3e)"},
        {"table after the track", table_after,
         "SONG.ADL: instrument table at 0x3f is not between the header and the first track (0x3e)"},
        {"no end event", adlm_file({{}, {{2, {0x02, 0x45, 0x03, 0x00}}}}),
         "SONG.ADL: track 2 at 0x3e has no end event before the end of the file"},
        // The wait's third byte would be the last byte of the file: the walk steps past the end.
        {"wait cut off", adlm_file({{}, {{0, {0x82, 0x40, 0x01, 0x10}}}}),
         "SONG.ADL: track 0 at 0x3e has no end event before the end of the file"},
        {"wait over the end", adlm_file({{}, {{0, {0x82, 0x40, 0x01, 0x10, 0x00}}}}),
         "SONG.ADL: track 0 at 0x3e has no end event before the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(format_error_of([&] { read_adlib_song(c.bytes, "SONG.ADL"); }), c.error);
    }
    EXPECT_NO_THROW(read_adlib_song(at(62, 70), "SONG.ADL"));
}

TEST(AdlibSong, ReadsHeaderInstrumentsAndEvents) {
    AdlmSpec spec{{organ, organ},
                  {{3, {0x01, 0x10, 0x00, 0x82, 0x45, 0x01, 0x01, 0x45, 0x87, 0x00, 0x00}}, {7, {0x80}}}};
    spec.rhythm_bits = 0xC0;
    spec.melodic = false;
    Bytes bytes = adlm_file(spec);
    bytes.push_back(0x13); // an odd byte after the table's whole records would be ignored too
    const AdlibSong song = read_adlib_song(bytes, "SONG.ADL");
    EXPECT_EQ(song.rhythm_bits, 0xC0);
    EXPECT_FALSE(song.melodic);
    ASSERT_EQ(song.instruments.size(), 2u);
    EXPECT_EQ(song.instruments[1].bytes, organ);
    EXPECT_TRUE(song.has_track(3));
    EXPECT_FALSE(song.has_track(0));
    EXPECT_FALSE(song.has_track(11));
    // Two instruments of 13 bytes put 26 bytes between the header and the first track. The events
    // of track 3 take 3 + 2 + 3 + 2 + 1 = 11 bytes, the end event included.
    EXPECT_EQ(song.track_start[3], 62u + 26);
    EXPECT_EQ(song.track_end[3], 62u + 26 + 11);
    EXPECT_EQ(song.track_end[7], song.track_start[7] + 1);
    // Bit 7 of the code is split off as a flag, and the wait is little-endian: 0x01, 0x45 gives
    // 0x4501. The 0x00 after 0x87 is that event's operand; only the next one ends the track.
    const std::vector<AdlibEvent> events = {
        {1, false, 0x10, 0x10}, {2, true, 0x45, 0}, {1, false, 0x01, 0x4501}, {7, true, 0x00, 0}, {0, false, 0, 0}};
    EXPECT_EQ(song.track_events(3), events);
    // The end event is recognised with bit 7 set as well, and the flag is kept.
    EXPECT_EQ(song.track_events(7), (std::vector<AdlibEvent>{{0, true, 0, 0}}));
    EXPECT_EQ(song.length_ticks(), 0x10u + 0x4501u);
    EXPECT_EQ(format_error_of([&] { song.track_events(0); }), "SONG.ADL: track 0 does not exist");
    EXPECT_EQ(format_error_of([&] { song.track_events(11); }), "SONG.ADL: track 11 does not exist");

    // A table offset equal to the first track gives an empty table.
    Bytes empty = adlm_file({{}, {{0, {0x00}}}});
    EXPECT_TRUE(read_adlib_song(empty, "SONG.ADL").instruments.empty());
}

TEST(AdlibSequencer, NoteRoutineWritesTheFrequency) {
    struct Case {
        const char* what;
        Bytes events;
        Writes expected; // on channel 0
    };
    // The first write clears the key bit, since the chip starts a note only when that bit goes
    // from 0 to 1. 0xB0 then holds key 0x20, the block times 4 and the top two frequency bits:
    // 0x31 is key, block 4 and 1, so with 0xCB the frequency is 0x1CB. Pitch 24 on note 11 reaches
    // the same 0x2AF as note 12, and pitch -25 on C drops to block 3.
    const Case cases[] = {
        {"note 5 block 4", {0x82, 0x45, 0x00}, {{0xB0, 0x00}, {0xA0, 0xCB}, {0xB0, 0x31}}},
        {"pitch -25 below C", {0x05, 0xE7, 0x82, 0x40, 0x00}, {{0xB0, 0x00}, {0xA0, 0x8A}, {0xB0, 0x2E}}},
        {"pitch 24 on note 11", {0x05, 24, 0x82, 0x4B, 0x00}, {{0xB0, 0x00}, {0xA0, 0xAF}, {0xB0, 0x32}}},
        {"note 12 is the top of the table", {0x82, 0x4C, 0x00}, {{0xB0, 0x00}, {0xA0, 0xAF}, {0xB0, 0x32}}},
        {"bit 7 sets the frequency only", {0x82, 0xC5, 0x00}, {{0xB0, 0x00}, {0xA0, 0xCB}, {0xB0, 0x11}}},
        {"no note event sounds C of block 0", {0x81, 0x00, 0x00, 0x00}, {{0xB0, 0x00}, {0xA0, 0x57}, {0xB0, 0x21}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Writes writes = first_tick({{organ}, {{0, c.events}}}, true);
        // The tick also loads the instrument and the levels, so only the two frequency registers
        // of channel 0 are kept.
        Writes channel0;
        for (const auto& w : writes)
            if (w.first == 0xA0 || w.first == 0xB0) channel0.push_back(w);
        EXPECT_EQ(channel0, c.expected);
    }
}

TEST(AdlibSequencer, LoadsInstrumentsAndScalesVolume) {
    // Instrument 0 on voice 0, full volume: both operators' registers, then the levels.
    const Writes writes = first_tick({{organ}, {{0, {0x82, 0x45, 0x00}}}}, true);
    // The second operator of channel 0 lies three registers above the first. Level registers hold
    // attenuation, so a level is written as 63 minus its value and 63 is silent.
    EXPECT_TRUE(contains_in_order(writes, {{0xC0, 0x06},
                                           {0x60, 0xF2},
                                           {0x80, 0x35},
                                           {0x20, 0x21},
                                           {0xE0, 0x01},
                                           {0x63, 0xE3},
                                           {0x83, 0x47},
                                           {0x23, 0x31},
                                           {0xE3, 0x02},
                                           {0x40, 0x80 | (63 - 0x1A)},
                                           {0x43, 0x40 | (63 - 0x05)}}));
    // Attenuation 200 clamps the volume to 0: the second operator is silent, key scale bits kept.
    const Writes quiet = first_tick({{organ}, {{0, {0x04, 200, 0x82, 0x45, 0x00}}}}, true);
    // 127 - 200 would be negative. The first operator keeps its level even at volume 0; for this
    // instrument only the second one follows the volume.
    EXPECT_TRUE(contains_in_order(quiet, {{0x40, 0x80 | (63 - 0x1A)}, {0x43, 0x40 | 63}}));
    // Attenuation 27: volume 100, x = (5 * 100 * 2 + 127) / 254 = 4.
    const Writes partial = first_tick({{organ}, {{0, {0x04, 27, 0x82, 0x45, 0x00}}}}, true);
    // The added 127 is half of the divisor and rounds to nearest: 1127 / 254 gives 4.
    EXPECT_TRUE(contains_in_order(partial, {{0x43, 0x40 | (63 - 4)}}));
    // An instrument past the table loads zeros.
    const Writes missing = first_tick({{organ}, {{0, {0x03, 5, 0x82, 0x45, 0x00}}}}, true);
    EXPECT_TRUE(contains_in_order(missing, {{0xC0, 0}, {0x60, 0}, {0x80, 0}, {0x20, 0}, {0xE0, 0}, {0x40, 63}}));
}

TEST(AdlibSequencer, DrumsStrikeThroughTheRhythmRegister) {
    AdlmSpec spec{{organ}, {{6, {0x82, 0x30, 0x00}}, {8, {0x82, 0x46, 0x00}}}};
    // Register 0xBD combines these bits with 0x20 for rhythm mode, which gives 0xA0. The bass drum
    // adds 0x10 and makes it 0xB0, and the tom-tom adds 0x04 to that, so striking one drum leaves
    // the other's bit alone.
    spec.melodic = false;
    spec.rhythm_bits = 0x80;
    const Writes writes = first_tick(spec, true);
    // Bass drum: channel 6 frequency without key, then its bit cleared and set again.
    EXPECT_TRUE(contains_in_order(writes, {{0xB6, 0x00}, {0xA6, 0x57}, {0xB6, 0x0D}, {0xBD, 0xA0}, {0xBD, 0xB0}}));
    // Tom-tom on note 6 block 4; the snare channel gets note 1 of block 5, a fifth above.
    EXPECT_TRUE(contains_in_order(writes, {{0xB8, 0x00},
                                           {0xA8, 0xE6},
                                           {0xB8, 0x11},
                                           {0xB7, 0x00},
                                           {0xA7, 0x6C},
                                           {0xB7, 0x15},
                                           {0xBD, 0xB0},
                                           {0xBD, 0xB4}}));
}

TEST(AdlibSequencer, CounterWrapsWithoutAWait) {
    // Without a wait event the second group comes 65,536 ticks after the first.
    AdlibSequencer sequencer(song_of({{organ}, {{0, {0x82, 0x45, 0x82, 0x47, 0x00}}}}), false);
    Recorder r;
    sequencer.start(r.writer());
    sequencer.tick(r.writer());
    // Together with the tick above this makes 65,536 ticks, and the first note must still stand;
    // the next tick brings the second group.
    for (int i = 0; i < 65'535; ++i)
        sequencer.tick(r.writer());
    EXPECT_EQ(sequencer.track(0).note, 0x8045);
    sequencer.tick(r.writer());
    EXPECT_EQ(sequencer.track(0).note, 0x8047);
}

TEST(AdlibSequencer, EndAndLoop) {
    // A lone end event: the track ends at once, or restarts every tick when looping.
    AdlibSequencer once(song_of({{organ}, {{0, {0x80}}}}), false);
    Recorder r;
    once.start(r.writer());
    // Starting plays no events, so even a song with nothing but an end event ends only in its
    // first tick.
    EXPECT_FALSE(once.ended());
    once.tick(r.writer());
    EXPECT_TRUE(once.ended());

    AdlibSequencer looping(song_of({{organ}, {{0, {0x80}}}}), true);
    looping.start(r.writer());
    for (int i = 0; i < 10; ++i) {
        looping.tick(r.writer());
        EXPECT_FALSE(looping.ended());
        EXPECT_TRUE(looping.track(0).flags & AdlibSequencer::flag_restart);
    }

    // A long run of events without bit 7 is cut at 100,000 per tick rather than spinning.
    Bytes run;
    // Each event takes two bytes, so the 100,000 that one tick handles move the position by
    // 200,000 of the 300,000 bytes.
    for (int i = 0; i < 150'000; ++i)
        run.insert(run.end(), {0x06, 0x00});
    // Without a closing end event the reader would refuse the song.
    run.push_back(0x00);
    AdlibSequencer busy(song_of({{}, {{0, run}}}), false);
    busy.start(r.writer());
    busy.tick(r.writer());
    EXPECT_EQ(busy.track(0).position, busy.song().track_start[0] + 200'000u);
}

TEST(AdlibPlayer, FinishesTwoSecondsAfterTheLastKeyOff) {
    // One tick of a note, then the end: ended after the second tick.
    AdlibPlayer player(song_of({{organ}, {{0, {0x01, 0x01, 0x00, 0x82, 0x45, 0x80}}}}), false);
    // Two values make one stereo frame, so each render call advances by one sample and the counts
    // below are exact. Both sides carry the same signal.
    std::vector<std::int16_t> frame(2);
    std::uint64_t samples = 0;
    bool sounded = false;
    // The limit keeps a song that never ends from hanging the test.
    while (!player.sequencer().ended() && samples < 100'000) {
        player.render(frame);
        sounded |= frame[0] != 0;
        EXPECT_EQ(frame[0], frame[1]);
        ++samples;
    }
    EXPECT_TRUE(sounded);
    EXPECT_EQ(player.ticks(), 2u);
    // The tick that ended the song counts its own interval towards the tail.
    std::uint64_t tail = 1;
    while (!player.finished()) {
        player.render(frame);
        ++tail;
        ASSERT_LT(tail, 200'000u);
    }
    EXPECT_EQ(tail, AdlibPlayer::tail_samples);
    // The tail renders sound only; the sequencer gets no further ticks once it has ended.
    EXPECT_EQ(player.ticks(), 2u);

    AdlibPlayer looping(song_of({{organ}, {{0, {0x01, 0x01, 0x00, 0x82, 0x45, 0x80}}}}), true);
    std::vector<std::int16_t> block(8192);
    for (int i = 0; i < 40; ++i)
        looping.render(block);
    EXPECT_FALSE(looping.finished());
    // Each block of 8192 values holds 4096 frames. 40 blocks are 163,840 frames, and times 60 /
    // 49,716 that is 197 whole intervals; the tick at the very first sample makes it 198.
    EXPECT_EQ(looping.ticks(), 40u * 4096 * 60 / 49'716 + 1);
}

TEST(AdlibPlayer, SilentTrackAndOddSpans) {
    // Track 9 in melodic mode is read but never sounds.
    AdlibPlayer silent(song_of({{organ}, {{9, {0x01, 0x10, 0x00, 0x82, 0x45, 0x00}}}}), true);
    // The odd length leaves half a frame at the end, which render must not touch. The fill value
    // shows that, and it also proves that the zeros before it were really written.
    std::vector<std::int16_t> samples(20'001, 0x1234);
    silent.render(samples);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end() - 1, [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(samples.back(), 0x1234);
}

} // namespace
