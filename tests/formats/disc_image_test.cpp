/*
 * Checks DiscImage, which maps disc addresses to tracks and reads sectors from the byte sources
 * behind them. The constructor tests give it track lists that break one rule or another and
 * compare the error text; the reading tests build raw sectors in memory and expect the plain
 * 2048-byte user data or 2352-byte audio back. The remaining tests damage sector headers, pin the
 * limits of audio reads and check the names of the track modes.
 */
#include <gtest/gtest.h>

#include <vlm/formats/disc_image.hpp>

#include "disc_fixtures.hpp"

namespace {

using namespace vlm::formats;
using vlm::test::disc::error_of;
using vlm::test::disc::memory;
using vlm::test::disc::raw_sector;

// Fills in a Track without checking anything, so that the tests can also build tracks that
// DiscImage has to refuse, such as one without a source.
Track track(int number, TrackMode mode, std::uint32_t start, std::uint32_t length,
            std::shared_ptr<const ByteSource> source, std::uint32_t stride, std::uint64_t offset = 0) {
    Track t;
    t.number = number;
    t.mode = mode;
    t.start = start;
    t.length = length;
    t.source = std::move(source);
    t.stride = stride;
    t.offset = offset;
    return t;
}

TEST(DiscImage, ConstructorChecks) {
    // Exactly 100 sectors of 2448 bytes, 244800 in all; the size cases below are measured against
    // this.
    const auto big = memory("big.bin", std::string(100 * 2448, '\0'));
    const auto m1 = TrackMode::mode1_2352;
    struct Case {
        std::vector<Track> tracks;
        std::string error;
    };
    // The first track is compared with a previous number of 0, which is why number 0 fails as not
    // ascending. The largest offset plus 2352 bytes gives 18446744073709553967, more than 64 bits
    // hold, so the sum must neither wrap in the check nor in the message. In the same way
    // 0xFFFFFFF0 + 16 is 4294967296, one past the largest 32-bit address.
    const Case cases[] = {
        {{}, "d: image has no tracks"},
        {{track(1, m1, 0, 10, big, 2352), track(1, m1, 10, 10, big, 2352)},
         "d: track 1: track number must be 1..99 and ascending (previous track 1)"},
        {{track(0, m1, 0, 10, big, 2352)}, "d: track 0: track number must be 1..99 and ascending (previous track 0)"},
        {{track(100, m1, 0, 10, big, 2352)},
         "d: track 100: track number must be 1..99 and ascending (previous track 0)"},
        {{track(1, m1, 0, 0, big, 2352)}, "d: track 1: track has length 0"},
        {{track(1, m1, 0, 10, big, 2352), track(2, m1, 9, 10, big, 2352)},
         "d: track 2: starts at LBA 9 but the previous track ends at LBA 10"},
        {{track(1, m1, 0, 10, nullptr, 2352)}, "d: track 1: no data source"},
        {{track(1, TrackMode::mode1_2048, 0, 10, big, 2448)},
         "d: track 1: sector size 2448 does not fit mode MODE1/2048"},
        {{track(1, m1, 0, 10, big, 2048)}, "d: track 1: sector size 2048 does not fit mode MODE1/2352"},
        {{track(1, m1, 0, 100, big, 2448, 1)},
         "d: track 1: needs 244801 bytes (offset 0x1 + 100 sectors of 2448) but big.bin has only 244800 bytes"},
        {{track(1, m1, 0, 1, big, 2352, UINT64_MAX)},
         "d: track 1: needs 18446744073709553967 bytes (offset 0xffffffffffffffff + 1 sectors of 2352) but big.bin "
         "has only 244800 bytes"},
        {{track(1, m1, 0xFFFFFFF0u, 16, big, 2352)},
         "d: track 1: ends at LBA 4294967296, beyond the largest disc address 4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(error_of([&] { DiscImage("d", c.tracks); }), c.error);
    }
    // Exactly large enough, touching tracks, gaps and the subchannel stride on every raw mode pass.
    const DiscImage ok("d", {track(1, m1, 0, 50, big, 2448), track(2, TrackMode::mode2_2352, 50, 25, big, 2448),
                             track(3, TrackMode::audio, 80, 25, big, 2448, 75 * 2448)});
    // The count is the end of the last track, 80 + 25 = 105, and includes the gap at LBA 75 to 79
    // that belongs to no track.
    EXPECT_EQ(ok.sector_count(), 105u);
    EXPECT_EQ(ok.track_at(79), nullptr);
    EXPECT_EQ(ok.track_at(80)->number, 3);
    EXPECT_EQ(ok.find_track(4), nullptr);
    // An address in the gap and one past the end get the same message, while an address inside an
    // audio track gets a different one.
    EXPECT_EQ(error_of([&] { ok.read_sector(77); }), "d: LBA 77 is not inside any track (disc has 105 sectors)");
    EXPECT_EQ(error_of([&] { ok.read_sector(105); }), "d: LBA 105 is not inside any track (disc has 105 sectors)");
    EXPECT_EQ(error_of([&] { ok.read_sector(81); }), "d: LBA 81 is in audio track 3, not a data sector");
}

TEST(DiscImage, ReadsUserDataOfEachMode) {
    const std::string user = vlm::test::random_bytes(2048, 3);
    // Two Mode 1 sectors and one Mode 2 sector carry the same user data at different positions,
    // byte 16 and byte 24, so a wrong header length shows up in the comparison.
    std::string raw1 = raw_sector(0, 1, user) + raw_sector(1, 1, user, 2352) + raw_sector(2, 2, user, 2352);
    const auto source = memory("r.bin", raw1);
    // Track 2 starts at LBA 2 and at byte 2 * 2352 of the shared source; the disc address and the
    // source offset are set separately.
    const DiscImage image("d", {track(1, TrackMode::mode1_2352, 0, 2, source, 2352),
                                track(2, TrackMode::mode2_2352, 2, 1, source, 2352, 2 * 2352)});
    const auto s0 = image.read_sector(0);
    EXPECT_EQ(std::string(s0.begin(), s0.end()), user);
    const auto s2 = image.read_sector(2);
    EXPECT_EQ(std::string(s2.begin(), s2.end()), user);
    EXPECT_EQ(image.first_data_track()->number, 1);

    // A run across both tracks reads like the single sectors; a bad header inside a run names its own sector.
    std::vector<std::uint8_t> run(3 * 2048);
    // The run takes two sectors from track 1 and one from track 2, so the layout has to change in
    // the middle of it.
    image.read_sectors(0, 3, run.data());
    EXPECT_EQ(std::string(run.begin(), run.end()), user + user + user);
    std::string broken = raw1;
    // Byte 15 of a sector is its mode, so this changes sector 1 at offset 2352 + 15 = 2367 =
    // 0x93f.
    broken[2352 + 15] = 2;
    // The third sector is a Mode 2 sector inside this Mode 1 track and would fail too, but the
    // error has to name the first bad sector, LBA 1.
    const DiscImage bad("d", {track(1, TrackMode::mode1_2352, 0, 3, memory("b.bin", broken), 2352)});
    EXPECT_EQ(error_of([&] { bad.read_sectors(0, 3, run.data()); }),
              "b.bin: sector LBA 1 (offset 0x93f): header mode byte is 2 but track 1 is MODE1/2352");
    // LBA 2 is valid and LBA 3 is not: the message names the first address outside the tracks, not
    // the start of the run.
    EXPECT_EQ(error_of([&] { image.read_sectors(2, 2, run.data()); }),
              "d: LBA 3 is not inside any track (disc has 3 sectors)");

    const auto cooked = memory("c.iso", user + user);
    // A 2048-byte track has no sector headers, so the bytes come back as stored.
    const DiscImage iso("c", {track(1, TrackMode::mode1_2048, 0, 2, cooked, 2048)});
    EXPECT_EQ(iso.read_sector(1), s0);
}

TEST(DiscImage, RawSectorHeaderChecks) {
    const std::string user(2048, 'u');
    std::string no_sync = raw_sector(0, 1, user);
    // Byte 11 is the last of the sync pattern and should be zero, so a check of the leading bytes
    // alone would miss this.
    no_sync[11] = 7;
    struct Case {
        std::string sector;
        TrackMode mode;
        std::string error;
    };
    // The offsets in the messages point at the byte at fault: 0xf is the mode byte and 0x12 the
    // submode. Submode 0x28 has bit 0x08 set as well, the value raw_sector() uses for Form 1, and
    // is still refused because bit 0x20 alone marks Form 2.
    const Case cases[] = {
        {no_sync, TrackMode::mode1_2352,
         "s.bin: sector LBA 0 (offset 0x0): sync pattern missing (first bytes 0 255 ... 7)"},
        {raw_sector(0, 2, user), TrackMode::mode1_2352,
         "s.bin: sector LBA 0 (offset 0xf): header mode byte is 2 but track 1 is MODE1/2352"},
        {raw_sector(0, 1, user), TrackMode::mode2_2352,
         "s.bin: sector LBA 0 (offset 0xf): header mode byte is 1 but track 1 is MODE2/2352"},
        {raw_sector(0, 2, user, 2352, 0x20), TrackMode::mode2_2352,
         "s.bin: sector LBA 0 (offset 0x12): MODE2 Form 2 sector (submode 0x20), no 2048-byte user data"},
        {raw_sector(0, 2, user, 2352, 0x28), TrackMode::mode2_2352,
         "s.bin: sector LBA 0 (offset 0x12): MODE2 Form 2 sector (submode 0x28), no 2048-byte user data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const DiscImage image("d", {track(1, c.mode, 0, 1, memory("s.bin", c.sector), 2352)});
        EXPECT_EQ(error_of([&] { image.read_sector(0); }), c.error);
    }
}

TEST(DiscImage, ReadAudio) {
    std::string stored;
    // The four sectors are filled with 'a' to 'd', each followed by 96 'S' bytes; any 'S' in a
    // result would mean that the subchannel was not skipped.
    for (int i = 0; i < 4; ++i)
        stored += std::string(2352, static_cast<char>('a' + i)) + std::string(96, 'S');
    const auto with_subchannel = memory("a.bin", stored);
    const auto plain = memory("p.bin", vlm::test::random_bytes(4 * 2352));
    const DiscImage image("d", {track(1, TrackMode::mode1_2048, 0, 1, memory("c", std::string(2048, 0)), 2048),
                                track(2, TrackMode::audio, 1, 4, with_subchannel, 2448),
                                track(3, TrackMode::audio, 5, 4, plain, 2352)});
    // The start sector counts from the start of the track, not of the disc: sector 1 of track 2 is
    // the one filled with 'b', though it lies at LBA 2.
    const auto two = image.read_audio(2, 1, 2);
    EXPECT_EQ(std::string(two.begin(), two.end()), std::string(2352, 'b') + std::string(2352, 'c'));
    const auto all = image.read_audio(3, 0, 4);
    // This relies on random_bytes() returning the same bytes for the same arguments, as the track
    // was filled by an equal call.
    EXPECT_EQ(std::string(all.begin(), all.end()), vlm::test::random_bytes(4 * 2352));
    // An empty read may start right at the end of the track; one sector more from there is
    // refused.
    EXPECT_TRUE(image.read_audio(3, 4, 0).empty());
    EXPECT_TRUE(image.read_audio(3, 0, 0).empty());
    EXPECT_EQ(error_of([&] { image.read_audio(3, 4, 1); }),
              "d: audio read of 1 sectors at sector 4 exceeds track 3 (4 sectors)");
    // 1 + UINT32_MAX wraps to 0 in 32 bits and would look like a read inside the track.
    EXPECT_EQ(error_of([&] { image.read_audio(3, 1, UINT32_MAX); }),
              "d: audio read of 4294967295 sectors at sector 1 exceeds track 3 (4 sectors)");
    EXPECT_EQ(error_of([&] { image.read_audio(1, 0, 1); }), "d: track 1 is MODE1/2048, not audio");
    EXPECT_EQ(error_of([&] { image.read_audio(9, 0, 1); }), "d: no track 9");
}

TEST(DiscImage, ModeNames) {
    EXPECT_EQ(track_mode_name(TrackMode::mode1_2048), "MODE1/2048");
    EXPECT_EQ(track_mode_name(TrackMode::audio), "AUDIO");
    // A value outside the named modes must give a text as well, since error messages include the
    // mode name.
    EXPECT_EQ(track_mode_name(static_cast<TrackMode>(7)), "?");
}

} // namespace
