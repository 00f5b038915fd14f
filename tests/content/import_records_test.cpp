#include <vlm/content/flac.hpp>
#include <vlm/content/import_record.hpp>
#include <vlm/content/import_report.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/core/version.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vlm::content;
using vlm::content::test::error_of;
using vlm::content::test::files_in;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

TEST(PartFile, FinalFileIsOldOrCompleteNeverHalf) {
    TempDir dir;
    const fs::path target = dir / "deep/er/file.bin";
    write_whole_file(target, "first");
    EXPECT_EQ(read_file(target), "first");
    {
        PartFile part(target);
        EXPECT_EQ(part.part_path().parent_path(), target.parent_path());
        EXPECT_TRUE(part.part_path().string().ends_with(".part"));
        part.write(std::string_view("second, unfinished"));
    } // dropped without commit
    EXPECT_EQ(files_in(target.parent_path()), std::vector<std::string>{"file.bin"});
    EXPECT_EQ(read_file(target), "first");

    PartFile refused(target);
    refused.write(std::string_view("third"));
    EXPECT_EQ(error_of([&] { refused.commit([](const fs::path&) { throw ContentError("digest differs"); }); }),
              "digest differs");
    EXPECT_EQ(read_file(target), "first");

    // Two writers of one file never share a part file.
    PartFile a(target), b(target);
    EXPECT_NE(a.part_path(), b.part_path());
    a.write(std::string_view("from a"));
    b.write(std::string_view("from b"));
    fs::path seen;
    a.commit([&](const fs::path& part) { seen = part; });
    EXPECT_EQ(seen, a.part_path());
    b.commit();
    EXPECT_EQ(read_file(target), "from b");
}

TEST(PartFile, FailuresNameTheFile) {
    TempDir dir;
    write_file(dir / "plain", "x");
    EXPECT_EQ(error_of([&] {
                  PartFile part(dir / "plain/sub/file");
              }).rfind("cannot create folder '" + (dir / "plain/sub").string() + "': ", 0),
              0u);

    // A write beyond the file size limit fails like a full disk; the part file goes with it.
    const fs::path target = dir / "big.bin";
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    {
        PartFile part(target);
        rlimit small = old;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        error = error_of([&] { part.write(std::string(10000, 'x')); });
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(error, "writing '" + part.part_path().string() + "' failed (disk full?)");
    }
    std::signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(files_in(dir.path()) == std::vector<std::string>{"plain"});
}

TEST(PartFile, VerifiedCommitAndPositionedWrites) {
    TempDir dir;
    const fs::path target = dir / "track02.flac";
    write_file(target, "old");
    {
        PartFile part(target);
        part.write(std::string_view("0123456789"));
        const std::string_view patch = "ab";
        part.write_at(3, std::span(reinterpret_cast<const std::uint8_t*>(patch.data()), patch.size()));
        const std::string part_name = part.part_path().string();
        const std::string right = vlm::core::sha256_hex(std::string_view("012ab56789"));
        EXPECT_EQ(error_of([&] { part.commit(expect_digest(10, std::string(64, '0'))); }),
                  "verification of '" + part_name + "' failed after writing: sha256 " + right + " (expected " +
                      std::string(64, '0') + ")");
    }
    EXPECT_EQ(read_file(target), "old");
    PartFile part(target);
    part.write(std::string_view("new"));
    const std::string part_name = part.part_path().string();
    EXPECT_EQ(error_of([&] { part.commit(expect_digest(4, "x")); }),
              "verification of '" + part_name + "' failed after writing: sha256 unreadable (expected x)");
    PartFile good(target);
    good.write(std::string_view("new"));
    good.commit(expect_digest(3, vlm::core::sha256_hex(std::string_view("new"))));
    EXPECT_EQ(read_file(target), "new");
}

TEST(PartFile, TakesAStreamedFlacEncoding) {
    TempDir dir;
    const std::string noise = vlm::test::random_bytes(4 * 300000);
    const std::span pcm(reinterpret_cast<const std::uint8_t*>(noise.data()), noise.size());
    const fs::path target = dir / "audio/track02.flac";
    PartFile part(target);
    FlacEncoder encoder([&](std::uint64_t at, std::span<const std::uint8_t> bytes) { part.write_at(at, bytes); }, 8,
                        pcm.size() / 4);
    constexpr std::size_t run = 446 * 2352; // the most sectors a CD read hands over at once
    for (std::size_t at = 0; at < pcm.size(); at += run)
        encoder.add(pcm.subspan(at, std::min(run, pcm.size() - at)));
    encoder.finish();
    part.commit();
    vlm::test::run_tool_ok({"flac", "-s", "-t", target.string()});
    const std::string flac = read_file(target);
    EXPECT_EQ(flac.size(), encoder.size());
    const auto decoded =
        decode_flac(std::span(reinterpret_cast<const std::uint8_t*>(flac.data()), flac.size()), no_frame_limit);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), pcm.begin(), pcm.end()));
}

TEST(PartFile, DigestIfSize) {
    TempDir dir;
    write_file(dir / "f", "abc");
    EXPECT_EQ(digest_if_size(dir / "f", 3), vlm::core::sha256_hex(std::string_view("abc")));
    EXPECT_EQ(digest_if_size(dir / "f", 4), std::nullopt);
    EXPECT_EQ(digest_if_size(dir / "missing", 0), std::nullopt);
    EXPECT_EQ(digest_if_size(dir.path(), 0), std::nullopt);
    EXPECT_EQ(error_of([&] { read_whole_file(dir / "missing"); }),
              "cannot open '" + (dir / "missing").string() + "': No such file or directory");
}

TEST(PartFile, StalePartFilesAreThoseThatNoWriterHolds) {
    TempDir dir;
    // A process that has ended: its pid is free (and, so soon after, not taken again).
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string dead = std::to_string(ended);
    const std::string self = std::to_string(::getpid());
    // A file of this process's id that this process did not make: a run with the same id left it.
    const std::vector<std::string> removed = {"A.DAT." + dead + "-0.part", "SUB/B.DAT." + dead + "-17.part",
                                              "C.DAT." + self + "-1000000.part",
                                              "A.DAT.1-3.part"}; // a live process's id, held by no writer
    // This run's own, being written.
    const PartFile own(dir / "A.DAT");
    const std::vector<std::string> kept = {
        own.part_path().filename().string(),
        "A.DAT.1-0.part", // held by its writer
        "A.DAT." + dead + ".part",
        "A.DAT." + dead + "-x.part",
        "." + dead + "-0.part",
        "A.DAT." + dead + "-0",
        "notes.part",
    };
    for (const auto& list : {removed, kept})
        for (const std::string& name : list)
            write_file(dir / name, "x");
    const vlm::test::HeldLock writer(dir / "A.DAT.1-0.part");
    EXPECT_EQ(remove_stale_part_files(dir.path()), removed.size());
    for (const std::string& name : removed)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(remove_stale_part_files(dir / "missing"), 0u);
}

TEST(ImportRecord, WritesAndReadsBack) {
    TempDir dir;
    ImportRecord record;
    record.edition = "de-cd";
    record.complete = true;
    record.imported = "2026-12-21T22:00:00Z";
    record.files = 12;
    record.bytes = 5'000'000'000;
    record.audio[3] = {3, 18000, std::string(64, 'a'), 4096, std::string(64, 'b'), true};
    record.audio[2] = {2, 360000, std::string(64, 'c'), 1, std::string(64, 'd'), false};
    const fs::path path = dir / "imported.tsv";
    write_import_record(path, record);
    EXPECT_EQ(read_file(path), "# Velmora import record (docs/installer.md); written by the importer, do not edit.\n"
                               "format\t1\nedition\tde-cd\nstatus\tcomplete\nimported\t2026-12-21T22:00:00Z\n"
                               "generator\t" +
                                   std::string(vlm::core::version_text()) +
                                   "\nfiles\t12\t5000000000\n"
                                   "audio\t2\t360000\t" +
                                   std::string(64, 'c') + "\t1\t" + std::string(64, 'd') +
                                   "\tno\n"
                                   "audio\t3\t18000\t" +
                                   std::string(64, 'a') + "\t4096\t" + std::string(64, 'b') + "\tyes\n");
    EXPECT_EQ(read_record(path), record);
    EXPECT_EQ(read_record(dir / "absent.tsv"), ImportRecord{});

    // A record written before the header named its document reads the same.
    const std::string text = read_file(path);
    write_file(dir / "old.tsv",
               "# Velmora import record; written by the importer, do not edit." + text.substr(text.find('\n')));
    EXPECT_EQ(read_record(dir / "old.tsv"), record);
}

TEST(ImportRecord, ReadsTolerantly) {
    struct Case {
        std::string name, text;
        bool complete;
        std::uint64_t files, bytes;
        std::uint64_t track5_flac; // 0: no entry for track 5
    };
    const Case cases[] = {
        {"partial", "status\tpartial\nfiles\t3\t30\n", false, 3, 30, 0},
        {"case matters", "status\tComplete\n", false, 0, 0, 0},
        {"extra field", "status\tcomplete\tmore\n", false, 0, 0, 0},
        {"bad byte count skips the line only", "status\tcomplete\nfiles\t3\tlots\n", true, 0, 0, 0},
        {"file count beyond 32 bits", "files\t4294967296\t1\n", false, 0, 0, 0},
        {"later audio line wins",
         "audio\t5\t10\tp\t100\tf\tyes\naudio\t5\t10\tp\t200\tf\tno\naudio\tfive\t1\tp\t1\tf\tno\n", false, 0, 0, 200},
        {"windows line ends", "status\tcomplete\r\nfiles\t7\t70\r\naudio\t5\t1\tp\t9\tf\tyes\r\n", true, 7, 70, 9},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir / "r.tsv", "edition\tx\n" + c.text);
        const ImportRecord record = read_record(dir / "r.tsv");
        EXPECT_EQ(record.edition, "x");
        EXPECT_EQ(record.complete, c.complete);
        EXPECT_EQ(record.files, c.files);
        EXPECT_EQ(record.bytes, c.bytes);
        EXPECT_EQ(record.audio.contains(5) ? record.audio.at(5).flac_bytes : 0, c.track5_flac);
        if (c.track5_flac == 9) {
            EXPECT_TRUE(record.audio.at(5).reference);
        }
    }
    EXPECT_EQ(split_tabs("a\t\tb\t"), (std::vector<std::string_view>{"a", "", "b", ""}));
}

TEST(ImportRecord, CarriageReturnsAtLineEndsAreNoPartOfAValue) {
    const ImportRecord record =
        parse_import_record("edition\tde-cd\r\r\nimported\tnow\r\r\r\nfiles\t7\t70\r\r\n", "r.tsv");
    EXPECT_EQ(record.edition, "de-cd");
    EXPECT_EQ(record.imported, "now");
    EXPECT_EQ(record.bytes, 70u);
    EXPECT_EQ(parse_import_record(import_record_text(record), "w.tsv"), record);
}

TEST(ImportEvents, CompactObjectsInCatalogueOrder) {
    std::vector<std::string> lines;
    const ImportEvents events([&](const std::string& text) { lines.push_back(text); });
    SourceReport source{"cd \"1\"\\\t\x01.cue", "image", "de-cd", true, false, 10, 2, 1, "r"};
    events.source(source);
    events.edition_start("de-cd", 12);
    events.file("de-cd", "MAPS/Ü.DAT", 5, true);
    events.file("de-cd", "A", 0, false);
    events.audio("de-cd", {2, 100, 235200, 1000, false, true});
    events.warning("careful");
    EditionReport edition;
    edition.id = "de-cd";
    edition.files_copied = 1;
    edition.files_skipped = 1;
    edition.seconds = 0.0004;
    events.edition_done(edition);
    ImportResult result;
    result.status = ImportStatus::invalid_arguments;
    result.message = "no source given";
    result.seconds = 2.5;
    events.result(result);
    result.status = ImportStatus::ok;
    result.available = {"de-cd", "en-cd"};
    result.maps = {{"de-cd", "A", "", ""}, {"en-cd", "A", "", "de-cd/A"}, {"en-cd", "B", "", ""}};
    events.result(result);
    events.probe_start(0, "x");
    events.probe_result(ImportStatus::source_problem, "m", 1);

    ASSERT_EQ(lines.size(), 11u);
    const std::regex stamp(R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ",)");
    std::vector<std::string> bodies;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, stamp, std::regex_constants::match_continuous));
        bodies.push_back(line.substr(match.length()));
        EXPECT_EQ(run_tool({"jq", "-e", "-c", "."}, {}, line).exit_code, 0);
    }
    const std::vector<std::string> expected = {
        R"("type":"source","source":"cd \"1\"\\\t\u0001.cue","edition":"de-cd","exe_match":true,"ok":10,"missing":2,"different":1})",
        R"("type":"edition_start","edition":"de-cd","files":12})",
        R"("type":"file","edition":"de-cd","path":"MAPS/Ü.DAT","size":5,"action":"copied"})",
        R"("type":"file","edition":"de-cd","path":"A","size":0,"action":"verified"})",
        R"("type":"audio","edition":"de-cd","track":2,"pcm_bytes":235200,"flac_bytes":1000,"reference":true})",
        R"("type":"warning","message":"careful"})",
        R"("type":"edition_done","edition":"de-cd","files_copied":1,"files_skipped":1,"seconds":0.000})",
        R"("type":"result","status":"invalid-arguments","message":"no source given","available":"","primary":"","music":"","maps":0,"seconds":2.500})",
        R"("type":"result","status":"ok","message":"no source given","available":"de-cd,en-cd","primary":"","music":"","maps":2,"seconds":2.500})",
        R"("type":"probe_start","index":0,"source":"x"})",
        R"("type":"result","status":"source-problem","message":"m","seconds":1.000})",
    };
    EXPECT_EQ(bodies, expected);

    ImportEvents silent({});
    silent.warning("nobody listens"); // must not throw without a receiver
}

TEST(ImportEvents, ReceiverExceptionPassesThrough) {
    const ImportEvents events([](const std::string&) { throw std::runtime_error("import cancelled by the player"); });
    EXPECT_THROW(events.warning("x"), std::runtime_error);
}

TEST(ImportReport, JsonDocument) {
    ImportResult result;
    result.status = ImportStatus::failed;
    result.message = "no target";
    EXPECT_EQ(import_result_to_json(result, false),
              R"({"status":"failed","message":"no target","seconds":0.000,"sources":[],"editions":[],"available":[],)"
              R"("primary":"","music":"","maps":[],"warnings":[]})");

    result.status = ImportStatus::ok;
    result.sources.push_back({"cd.cue", "image", "de-cd", false, true, 1, 2, 3, "report"});
    EditionReport edition;
    edition.id = "de-cd";
    edition.name = "Name";
    edition.sources = {"cd.cue"};
    edition.files_total = 4;
    edition.audio.push_back({2, 10, 23520, 99, true, false});
    result.editions.push_back(edition);
    result.available = {"de-cd"};
    result.maps = {{"de-cd", "MAP1", "Town", ""}};
    result.warnings = {"w"};
    EXPECT_EQ(import_result_to_json(result, false),
              R"({"status":"ok","message":"no target","seconds":0.000,"sources":[{"source":"cd.cue","type":"image",)"
              R"("edition":"de-cd","exe_match":false,"installed_layout":true,"ok":1,"missing":2,"different":3,)"
              R"("report":"report"}],"editions":[{"id":"de-cd","name":"Name","sources":["cd.cue"],"files_total":4,)"
              R"("files_copied":0,"files_skipped":0,"bytes_total":0,"bytes_copied":0,"seconds":0.000,"audio":[)"
              R"({"track":2,"sectors":10,"pcm_bytes":23520,"flac_bytes":99,"skipped":true,"reference":false}]}],)"
              R"("available":["de-cd"],"primary":"","music":"","maps":[{"edition":"de-cd","folder":"MAP1",)"
              R"("name":"Town","duplicate_of":""}],"warnings":["w"]})");
    const std::string pretty = import_result_to_json(result, true);
    EXPECT_NE(pretty.find('\n'), std::string::npos);
    EXPECT_EQ(run_tool({"jq", "-e", ".editions[0].audio[0].pcm_bytes == 23520"}, {}, pretty).exit_code, 0);
    EXPECT_EQ(import_status_name(static_cast<ImportStatus>(9)), "?");
}

} // namespace

#include <vlm/content/import_lock.hpp>

namespace {

TEST(ImportLock, OneImportPerDataFolder) {
    TempDir dir;
    const auto target = dir / "data";
    {
        vlm::content::ImportLock first(target);
        EXPECT_EQ(error_of([&] { vlm::content::ImportLock second(target); }),
                  "another import into '" + target.string() + "' is running; wait until it ends");
        vlm::content::ImportLock elsewhere(dir / "other");
    }
    vlm::content::ImportLock again(target);
}

} // namespace

#include <vlm/content/destination.hpp>

namespace {

TEST(Destination, StaysInsideTheFilesFolder) {
    const std::filesystem::path files = "/data/editions/de-cd/files";
    EXPECT_EQ(vlm::content::checked_destination(files, "MAPS/MAP01/MA.DAT"), files / "MAPS/MAP01/MA.DAT");
    EXPECT_EQ(vlm::content::checked_destination(files, "..name"), files / "..name");
    const std::string_view bads[] = {"",     "/etc/passwd", "a//b",      "./a",
                                     "a/.",  "../x",        "a/../../x", "C:x",
                                     "a\\b", "a/\x01",      "trail/",    std::string_view("a\0b", 3)};
    for (const std::string_view bad : bads) {
        SCOPED_TRACE(vlm::log::printable(bad));
        EXPECT_NE(error_of([&] { vlm::content::checked_destination(files, bad); }).find("refusing manifest path"),
                  std::string::npos);
    }
}

} // namespace
