/*
 * Checks the conversion of a disc's audio tracks to FLAC by running it on CD images built in a
 * temporary folder and having the external tools sox and flac confirm the sound. A Conversion
 * bundles an edition with callbacks that record events, warnings and progress, and
 * import_disc_audio or import_track is then run on a disc with it. Two ByteSource doubles replace
 * real image files where a test must watch the reads or claim a huge size. The replaced global
 * operator new and delete keep a running byte count and its peak, which the streaming test
 * compares before and after one conversion.
 */
#include <vlm/content/cd_audio.hpp>
#include <vlm/content/identify.hpp>
#include <vlm/content/import_record.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/formats/disc_image.hpp>
#include <vlm/formats/open_disc_image.hpp>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "test_support.hpp"

// Live bytes allocated through operator new, with their peak, so that a test can show that a
// conversion never holds a whole track. Counting is cheap and harmless for the other tests.
namespace {
// Both counters are constant-initialised, so allocations made by static initialisers before main
// are already counted correctly. They are atomic because the replaced operators can be called from
// several threads at once.
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

// Takes the block from malloc and adds its usable size, not the requested one, because
// counted_delete can ask malloc for the same figure again. The two therefore cancel out exactly
// without a size header in front of the block.
void* counted_new(std::size_t size) {
    // malloc may return null for a size of zero, which would look like a failure here, while
    // operator new must return a non-null pointer for it. Asking for one byte avoids that.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    const std::int64_t now = live_bytes += static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = peak_bytes.load();
    // A failed exchange reloads peak with the current value, so the loop ends either when this
    // thread has stored its figure or when another thread has stored one at least as high. The
    // peak can therefore not be lowered by a race.
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void counted_delete(void* p) noexcept {
    if (!p) return;
    // The size must be asked for before the free, since the block may not be inspected afterwards.
    live_bytes -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}
} // namespace

// These replacements hold for the whole test program, including the library code linked into it,
// which is what lets a test measure the memory a conversion takes. Memory taken directly with
// malloc is not counted.
void* operator new(std::size_t size) {
    return counted_new(size);
}
void* operator new[](std::size_t size) {
    return counted_new(size);
}
void operator delete(void* p) noexcept {
    counted_delete(p);
}
void operator delete[](void* p) noexcept {
    counted_delete(p);
}
// The forms without exceptions too, so that no block is ever freed by another allocator than the
// one that gave it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // A noexcept function that let bad_alloc out would end the program, so the exception is turned
    // into the null pointer that callers of this form expect.
    try {
        return counted_new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    counted_delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    counted_delete(p);
}
// The size passed by the compiler is ignored, because it is the requested size and the count was
// made with the usable one.
void operator delete(void* p, std::size_t) noexcept {
    counted_delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_delete(p);
}

namespace {

namespace fs = std::filesystem;
using namespace vlm::content;
using vlm::content::test::error_of;
using vlm::content::test::files_in;
using vlm::test::read_file;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::write_file;

// The bytes of one full run of the disc reader, at 2352 bytes per audio sector. The tests use it
// both as the expected progress step and as the upper limit for a single read.
constexpr std::uint32_t run_bytes = detail::audio_run_sectors * 2352;

/// Stereo CD-audio PCM of whole sectors made by sox (the rate is given for the input too, or the
/// length in samples would count at sox's default rate): a chord with some noise.
std::string sox_pcm(const TempDir& dir, std::uint32_t sectors, int frequency) {
    const fs::path raw = dir / fmt::format("tone-{}-{}.raw", sectors, frequency);
    // The length is given in samples per channel: a sector of 2352 bytes holds 588 of them, at 2
    // channels of 2 bytes each. For 75 sectors that is 44100 samples, or one second. The output is
    // raw, without a header, so the file is exactly sectors times 2352 bytes long.
    const std::vector<std::string> argv = {"sox",        "-r",
                                           "44100",      "-c",
                                           "2",          "-n",
                                           "-r",         "44100",
                                           "-c",         "2",
                                           "-b",         "16",
                                           "-e",         "signed-integer",
                                           "-L",         "-t",
                                           "raw",        raw.string(),
                                           "synth",      std::to_string(sectors * 588) + "s",
                                           "sine",       std::to_string(frequency),
                                           "sine",       std::to_string(frequency * 3 / 2),
                                           "whitenoise", "vol",
                                           "0.3"};
    run_tool_ok(argv);
    return read_file(raw);
}

std::string sha(const std::string& bytes) {
    return vlm::core::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

/// A CD image as a CUE sheet: a data track 1, then the audio tracks 2, 3, ... from one file.
struct Cd {
    fs::path cue;
    std::vector<std::string> pcm; ///< per audio track, from track 2 on
};

// Writes the data track to one file and joins the audio tracks in another, while the sheet gets an
// index for each audio track. The PCM of each track is also kept in memory, so that tests can
// compare digests and sizes with what was put on the disc.
Cd make_cd(const TempDir& dir, const std::vector<std::uint32_t>& sectors) {
    Cd cd;
    cd.cue = dir / "cd.cue";
    write_file(dir / "data.bin", std::string(16 * 2048, '\0'));
    std::string audio;
    std::string sheet = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    sheet += "FILE \"audio.bin\" BINARY\n";
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        // The start is the number of sectors already in audio.bin, because the index times count
        // from the beginning of the file named by the last FILE line. With 75 sectors a second and
        // 4500 a minute, a track after 500 sectors starts at 00:06:50: 500 / 75 is 6, with 50 left
        // over.
        const std::uint32_t start = static_cast<std::uint32_t>(audio.size() / 2352);
        sheet += fmt::format("  TRACK {:02} AUDIO\n    INDEX 01 {:02}:{:02}:{:02}\n", i + 2, start / 4500,
                             start / 75 % 60, start % 75);
        // Each track gets its own base frequency (300, 410, 520 and so on), so that a mix-up of
        // tracks shows as a different digest.
        cd.pcm.push_back(sox_pcm(dir, sectors[i], 300 + 110 * static_cast<int>(i)));
        audio += cd.pcm.back();
    }
    write_file(dir / "audio.bin", audio);
    write_file(cd.cue, sheet);
    return cd;
}

/// What one conversion run handed out.
struct Seen {
    std::vector<std::string> events;
    std::vector<std::string> warnings;
    std::vector<std::tuple<std::string, std::string, std::uint64_t, std::uint64_t>> progress;
};

// A ready-made run for the edition "en-cd" whose callbacks write into seen. Tests adjust edition
// or run after construction and before the import call.
struct Conversion {
    Edition edition;
    Seen seen;
    // The lambda writes to seen through this, as do the warn and progress callbacks set in the
    // constructor.
    ImportEvents events{[this](const std::string& event) { seen.events.push_back(event); }};
    CdAudioRun run;

    Conversion() {
        edition.id = "en-cd";
        edition.medium = "cd";
        run.edition = &edition;
        run.flac_level = 5;
        run.events = &events;
        run.warn = [this](std::string message) { seen.warnings.push_back(std::move(message)); };
        run.progress = [this](std::string_view stage, std::string_view item, std::uint64_t done, std::uint64_t total) {
            seen.progress.emplace_back(std::string(stage), std::string(item), done, total);
        };
    }
    // run points at edition and events, and the callbacks hold this, so a copy would go on using
    // the members of the first object. Declaring this constructor also suppresses the implicit
    // move.
    Conversion(const Conversion&) = delete;
};

// Decodes with the flac tool to the same raw layout that sox_pcm asks for, little-endian and
// signed, so that the digest can be compared directly with that of the original PCM. The -f option
// lets repeated calls overwrite the same decoded.raw.
std::string decoded_sha(const TempDir& dir, const fs::path& flac) {
    const fs::path raw = dir / "decoded.raw";
    run_tool_ok({"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o", raw.string(),
                 flac.string()});
    return sha(read_file(raw));
}

TEST(CdAudio, ConvertsEveryAudioTrackIntoAVerifiedFlacFile) {
    TempDir dir;
    // Track 2 needs two runs of the disc reader; track 3 matches its reference, track 4 has
    // another digest and track 5 no reference at all.
    const Cd cd = make_cd(dir, {500, 75, 40, 30});
    const vlm::formats::DiscImage disc = vlm::formats::open_disc_image(cd.cue);
    Conversion r;
    // Track 4 is given the digest of track 2, so its sector count agrees and its sound does not.
    // This must lead to a warning and not to a refusal.
    r.edition.audio = {{2, 500, sha(cd.pcm[0])}, {3, 75, sha(cd.pcm[1])}, {4, 40, sha(cd.pcm[0])}};
    const fs::path folder = dir / "editions/en-cd";
    ImportRecord record;
    record.edition = "en-cd";
    EditionReport report;
    import_disc_audio(r.run, disc, folder, record, report);

    ASSERT_EQ(report.audio.size(), 4u);
    // The record changed in memory and the one read back from disk must be equal, so the import
    // has to save it after the last track was entered.
    EXPECT_EQ(record, read_record(folder / "imported.tsv"));
    std::uint64_t total = 0;
    for (const std::string& pcm : cd.pcm)
        total += pcm.size();
    for (std::size_t i = 0; i < 4; ++i) {
        const AudioReport& track = report.audio[i];
        SCOPED_TRACE(track.track);
        const fs::path flac = folder / fmt::format("audio/track{:02}.flac", i + 2);
        EXPECT_EQ(track.track, static_cast<int>(i + 2));
        EXPECT_EQ(track.pcm_bytes, cd.pcm[i].size());
        EXPECT_EQ(track.sectors * 2352, cd.pcm[i].size());
        EXPECT_FALSE(track.skipped);
        EXPECT_EQ(track.reference, i < 2);
        EXPECT_EQ(track.flac_bytes, fs::file_size(flac));
        run_tool_ok({"flac", "-t", "-s", flac.string()});
        const AudioEntry& entry = record.audio.at(track.track);
        // The digest is checked against two independent sources: the PCM that went into the image,
        // and what the flac tool decodes from the file written.
        EXPECT_EQ(entry.pcm_sha256, sha(cd.pcm[i]));
        EXPECT_EQ(entry.pcm_sha256, decoded_sha(dir, flac));
        EXPECT_EQ(entry.flac_sha256, sha(read_file(flac)));
        EXPECT_EQ(entry.flac_bytes, track.flac_bytes);
        EXPECT_EQ(entry.reference, track.reference);
    }
    EXPECT_EQ(r.seen.events.size(), 4u);
    EXPECT_NE(r.seen.events[0].find(R"("type":"audio","edition":"en-cd","track":2,"pcm_bytes":1176000)"),
              std::string::npos)
        << r.seen.events[0];
    ASSERT_EQ(r.seen.warnings.size(), 2u);
    EXPECT_EQ(r.seen.warnings[0], "en-cd track 4: audio differs from the reference rip (40 sectors, sha256 " +
                                      sha(cd.pcm[2]) +
                                      "); imported anyway (rips of the same CD can differ in gaps and offsets)");
    // Track 5 has no reference entry and still gets a warning of the same kind as track 4.
    EXPECT_NE(r.seen.warnings[1].find("en-cd track 5: audio differs"), std::string::npos);
    // Each run is announced with the edition's running count; one final call closes the stage.
    using P = std::tuple<std::string, std::string, std::uint64_t, std::uint64_t>;
    // A call comes before its run is read, so its count is what earlier runs have finished. The
    // total is 645 sectors, or 1517040 bytes. Track 2 starts at 0 and its second run at run_bytes,
    // track 3 at 1176000 (500 sectors), track 4 at 1352400 (575) and track 5 at 1446480 (615).
    const std::vector<P> expected = {{"audio", "track 2", 0, total},
                                     {"audio", "track 2", run_bytes, total},
                                     {"audio", "track 3", cd.pcm[0].size(), total},
                                     {"audio", "track 4", cd.pcm[0].size() + cd.pcm[1].size(), total},
                                     {"audio", "track 5", total - cd.pcm[3].size(), total},
                                     {"audio", "", total, total}};
    EXPECT_EQ(r.seen.progress, expected);
    // Comparing the complete list also shows that no temporary file stays beside the finished
    // ones.
    EXPECT_EQ(files_in(folder / "audio"),
              (std::vector<std::string>{"track02.flac", "track03.flac", "track04.flac", "track05.flac"}));
}

// Each case imports once into an empty record, disturbs one thing, and imports again. The second
// import must convert just the tracks whose file or entry no longer fits, and leave both files
// decodable to the right sound in the end.
TEST(CdAudio, ConvertsAgainOnlyWhatNoLongerAgrees) {
    TempDir dir;
    const Cd cd = make_cd(dir, {30, 20});
    const vlm::formats::DiscImage disc = vlm::formats::open_disc_image(cd.cue);
    const fs::path folder = dir / "editions/en-cd";
    const fs::path track2 = folder / "audio/track02.flac";
    const fs::path track3 = folder / "audio/track03.flac";
    struct Case {
        std::string name;
        // Gets both the record and the run of the second import, so a case can alter the stored
        // entry, the options or, through its captures, the files on disk.
        std::function<void(ImportRecord&, CdAudioRun&)> change;
        std::vector<bool> converted; // tracks 2 and 3
    };
    const Case cases[] = {
        {"nothing changed", [](ImportRecord&, CdAudioRun&) {}, {false, false}},
        {"force", [](ImportRecord&, CdAudioRun& run) { run.force = true; }, {true, true}},
        {"file deleted", [&](ImportRecord&, CdAudioRun&) { fs::remove(track2); }, {true, false}},
        {"one byte changed",
         [&](ImportRecord&, CdAudioRun&) {
             std::string bytes = read_file(track3);
             bytes[bytes.size() / 2] ^= 1;
             write_file(track3, bytes);
         },
         {false, true}},
        {"entry of another rip",
         [](ImportRecord& record, CdAudioRun&) { record.audio.at(2).sectors = 31; },
         {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record starts empty in each case, although the folder still holds the files of the
        // case before it.
        ImportRecord record;
        EditionReport first;
        Conversion fresh;
        import_disc_audio(fresh.run, disc, folder, record, first);
        // Removing the record file means that its presence after the second import can only come
        // from that import.
        fs::remove(folder / "imported.tsv");

        Conversion again;
        c.change(record, again.run);
        // Copied after the change was applied, so that a skipped entry is compared with what the
        // second import was really given.
        const ImportRecord before = record;
        EditionReport report;
        import_disc_audio(again.run, disc, folder, record, report);
        ASSERT_EQ(report.audio.size(), 2u);
        std::size_t events = 0;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(report.audio[i].skipped, !c.converted[i]) << i;
            // This holds for converted tracks too: the same PCM at the same level must give a file
            // of the same size, and a skipped track must still report its size.
            EXPECT_EQ(report.audio[i].flac_bytes, first.audio[i].flac_bytes) << i;
            events += c.converted[i] ? 1 : 0;
        }
        // An event is sent for a converted track and none for a skipped one.
        EXPECT_EQ(again.seen.events.size(), events);
        // The record is written also when every track was skipped, and a skipped track's entry
        // stays as it was.
        EXPECT_EQ(read_record(folder / "imported.tsv"), record);
        if (!c.converted[0]) {
            EXPECT_EQ(record.audio.at(2), before.audio.at(2));
        }
        EXPECT_EQ(decoded_sha(dir, track2), sha(cd.pcm[0]));
        EXPECT_EQ(decoded_sha(dir, track3), sha(cd.pcm[1]));
    }
}

/// Audio bytes that remember every read, and fail once a read goes back to bytes already read.
class CountingSource final : public vlm::formats::ByteSource {
public:
    explicit CountingSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::string& name() const override { return name_; }
    // The order check comes first, so a refused read changes neither the buffer nor the counters.
    // Reading on from next_ or beyond it is accepted.
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        std::lock_guard lock(mutex_);
        // After a read of bytes 0 to 999 next_ is 1000, so a read at 999 fails here and one at
        // 1000 passes.
        if (offset < next_) throw vlm::formats::FormatError("read again at " + std::to_string(offset));
        check_range(offset, out.size());
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
        next_ = offset + out.size();
        largest_ = std::max<std::uint64_t>(largest_, out.size());
        ++reads_;
    }
    // These getters take no lock, and the tests call them once the import has returned or thrown.
    std::uint64_t next() const { return next_; }
    std::uint64_t largest() const { return largest_; }
    std::uint64_t reads() const { return reads_; }

private:
    std::string name_ = "counted.bin";
    std::string bytes_;
    // read_at is const in the interface, so the lock and the counters it updates have to be
    // mutable.
    mutable std::mutex mutex_;
    mutable std::uint64_t next_ = 0;
    mutable std::uint64_t largest_ = 0;
    mutable std::uint64_t reads_ = 0;
};

// Builds the image directly from a Track, without a sheet or file, so that the reads go to the
// given source. The source must hold sectors times 2352 bytes.
vlm::formats::DiscImage one_track_disc(std::shared_ptr<const vlm::formats::ByteSource> source, std::uint32_t sectors) {
    vlm::formats::Track track;
    track.number = 2;
    track.mode = vlm::formats::TrackMode::audio;
    track.length = sectors;
    track.stride = 2352;
    track.source = std::move(source);
    return vlm::formats::DiscImage("counted.cue", {track});
}

TEST(CdAudio, StreamsATrackWithoutHoldingItWhole) {
    TempDir dir;
    constexpr std::uint32_t sectors = 3000; // 7 MB of PCM
    const auto source = std::make_shared<CountingSource>(sox_pcm(dir, sectors, 500));
    const vlm::formats::DiscImage disc = one_track_disc(source, sectors);
    Conversion r;
    ImportRecord record;
    // Taken after the source was filled, so its 7056000 bytes of PCM belong to the baseline and do
    // not count against the conversion. The peak is then reset to the same figure, which discards
    // higher peaks from earlier work.
    const std::int64_t before = live_bytes.load();
    peak_bytes = before;
    const AudioReport report =
        import_track(r.run, disc, disc.tracks().front(), dir / "ed", record, 0, std::uint64_t{sectors} * 2352);
    // Must be read before the checks below, because decoded_sha loads the whole decoded track into
    // memory and would raise the peak.
    const std::int64_t peak = peak_bytes.load() - before;

    EXPECT_EQ(source->next(), std::uint64_t{sectors} * 2352); // every byte read once, in order
    EXPECT_LE(source->largest(), run_bytes);
    // The division rounds up, so a shorter last run counts as one read of its own.
    EXPECT_EQ(source->reads(), (sectors + detail::audio_run_sectors - 1) / detail::audio_run_sectors);
    // One run of the reader and one block of the read-back, with room for the small buffers.
    EXPECT_LT(peak, 3 << 20) << "peak " << peak;
    EXPECT_EQ(record.audio.at(2).pcm_sha256, decoded_sha(dir, dir / "ed/audio/track02.flac"));
    EXPECT_EQ(report.flac_bytes, fs::file_size(dir / "ed/audio/track02.flac"));
}

TEST(CdAudio, ACancelStopsAtOnceAndKeepsTheOlderFile) {
    TempDir dir;
    constexpr std::uint32_t sectors = 1000;
    const auto source = std::make_shared<CountingSource>(sox_pcm(dir, sectors, 700));
    const vlm::formats::DiscImage disc = one_track_disc(source, sectors);
    const fs::path folder = dir / "ed";
    // Five bytes that are no FLAC data, so a replaced or truncated file is easy to tell from the
    // untouched one.
    write_file(folder / "audio/track02.flac", "older");
    Conversion r;
    int calls = 0;
    r.run.progress = [&](std::string_view, std::string_view, std::uint64_t, std::uint64_t) {
        // The first call comes before the first run is read and the second before the next one.
        // Throwing in the second therefore leaves exactly one read done and some output already
        // under way.
        if (++calls == 2) throw ImportCancelled();
    };
    ImportRecord record;
    EditionReport report;
    EXPECT_THROW(import_disc_audio(r.run, disc, folder, record, report), ImportCancelled);
    EXPECT_EQ(source->reads(), 1u); // nothing read after the cancel
    EXPECT_TRUE(record.audio.empty());
    EXPECT_TRUE(report.audio.empty());
    EXPECT_TRUE(r.seen.events.empty());
    EXPECT_FALSE(fs::exists(folder / "imported.tsv"));
    EXPECT_EQ(files_in(folder / "audio"), std::vector<std::string>{"track02.flac"}); // no part file left
    EXPECT_EQ(read_file(folder / "audio/track02.flac"), "older");
}

/// A source of zero bytes that holds none of them, for a track too long to write out.
class ZeroSource final : public vlm::formats::ByteSource {
public:
    explicit ZeroSource(std::uint64_t size) : size_(size) {}
    std::uint64_t size() const override { return size_; }
    const std::string& name() const override { return name_; }
    void read_at(std::uint64_t, std::span<std::uint8_t> out) const override { std::memset(out.data(), 0, out.size()); }

private:
    std::uint64_t size_;
    std::string name_ = "zeros.bin";
};

// The valid track 2 comes first on purpose: if lengths were checked track by track during the
// conversion, it would already have been written when track 3 is refused. The absent folder shows
// that the check covers the whole disc beforehand.
TEST(CdAudio, RefusesATrackLongerThanACdBeforeConvertingAnything) {
    TempDir dir;
    vlm::formats::Track short_track;
    short_track.number = 2;
    short_track.mode = vlm::formats::TrackMode::audio;
    short_track.length = 10;
    short_track.stride = 2352;
    short_track.source = std::make_shared<ZeroSource>(10 * 2352);
    vlm::formats::Track long_track = short_track;
    long_track.number = 3;
    long_track.start = 10;
    // One more than the limit of 360000, the smallest length that must be refused.
    long_track.length = cd_track_sector_limit + 1;
    // Sectors times 2352 overflows 32 bits: the length must be computed in 64.
    long_track.source = std::make_shared<ZeroSource>(std::uint64_t{long_track.length} * 2352);
    const vlm::formats::DiscImage disc("long.cue", {short_track, long_track});
    Conversion r;
    ImportRecord record;
    EditionReport report;
    const std::string message = "long.cue: track 3 has 360001 sectors, more than a CD holds (360000)";
    EXPECT_EQ(error_of([&] { import_disc_audio(r.run, disc, dir / "ed", record, report); }), message);
    EXPECT_FALSE(fs::exists(dir / "ed"));
    // import_track makes the same check itself, so a caller that goes around import_disc_audio
    // gets the same message and no folder either.
    EXPECT_EQ(error_of([&] { import_track(r.run, disc, disc.tracks()[1], dir / "ed", record, 0, 0); }), message);
    EXPECT_FALSE(fs::exists(dir / "ed"));
}

// The closing call is made even with nothing to convert, with 0 of 0 bytes, so a progress display
// must cope with a total of zero. No folder is made, and so no record file either.
TEST(CdAudio, ADiscWithoutAudioGivesNothingButTheClosingProgress) {
    TempDir dir;
    write_file(dir / "data.iso", std::string(20 * 2048, '\0'));
    const vlm::formats::DiscImage disc = vlm::formats::open_disc_image(dir / "data.iso");
    Conversion r;
    ImportRecord record;
    EditionReport report;
    import_disc_audio(r.run, disc, dir / "ed", record, report);
    EXPECT_TRUE(report.audio.empty());
    using P = std::tuple<std::string, std::string, std::uint64_t, std::uint64_t>;
    EXPECT_EQ(r.seen.progress, (std::vector<P>{{"audio", "", 0, 0}}));
    EXPECT_FALSE(fs::exists(dir / "ed"));
}

} // namespace
