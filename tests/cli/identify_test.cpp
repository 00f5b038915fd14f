/*
 * Runs the built program's identify command against a made-up edition, given as a folder, an ISO
 * and a CUE sheet, and checks its text report, its JSON and its exit codes. The Identify fixture
 * builds the edition and its manifests once, and its tests share them through a static pointer, so
 * a test that needs changed files works on a copy or adds files under new names. Exit code 0
 * stands for a complete copy, 1 for manifests that cannot be used, 2 for wrong usage and 3 for a
 * source that is incomplete, not recognised or cannot be opened. The other tests write their own
 * manifests, disk images or environment variables.
 */
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/cli/common.hpp>

#include "edition_fixture.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::test;
using namespace vlm::test::edition;
namespace fs = std::filesystem;

/// The synthetic edition with one manifest folder per form, each written by make-manifest.
class Identify : public testing::Test {
protected:
    // Each manifest gets a folder of its own. All three describe the same program file, by which
    // an edition is recognised, so in one folder they would compete for the same source.
    static void SetUpTestSuite() {
        e_ = new SyntheticEdition;
        e_->make_manifest(e_->tree, e_->dir / "eds-folder", "synthetic-folder");
        e_->make_manifest(e_->iso, e_->dir / "eds-iso", "synthetic-iso");
        e_->make_manifest(e_->cue, e_->dir / "eds-cue", "synthetic-cue");
    }
    static void TearDownTestSuite() {
        delete e_;
        e_ = nullptr;
    }
    // editions is the name of a folder below the shared edition's directory, not a path; extra
    // goes to the end of the command line.
    static ToolResult identify(const fs::path& source, const std::string& editions,
                               std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {cli, "identify", source.string(), "--editions", (e_->dir / editions).string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run_tool(argv);
    }
    /// A copy of the tree that a test may change.
    static fs::path copy_tree(const TempDir& dir) {
        fs::copy(e_->tree, dir / "copy", fs::copy_options::recursive);
        return dir / "copy";
    }
    // Static because GoogleTest calls the suite's set-up and tear-down without a fixture object.
    // It is valid from the end of set-up until tear-down, for every test of the suite.
    static SyntheticEdition* e_;
};
SyntheticEdition* Identify::e_ = nullptr;

/// Whether python's strict JSON reader accepts the text, and the repr of an expression over it.
std::string json_eval(const std::string& json, const std::string& expression) {
    // The inner parentheses turn an expression with commas into one tuple, as repr takes a single
    // value. Expected results are therefore written in Python's notation, such as "(True, 27)",
    // and end with the line feed that print adds.
    const auto result = run_tool(
        {"python3", "-c", "import json,sys; d=json.load(sys.stdin); print(repr((" + expression + ")))"}, {}, json);
    // A text that is not JSON and a key that is absent both make Python exit with an error, so
    // either is reported here together with the text.
    EXPECT_EQ(result.exit_code, 0) << result.err << json;
    return result.out;
}

TEST_F(Identify, EveryFormIsCompleteInTextAndJson) {
    struct Form {
        fs::path source;
        std::string editions, id, type, first_line;
    };
    // The 27 files are five below HD, two in each of the ten map folders, the read-me and the
    // video. The plain ISO counts as one track; the CUE sheet adds two audio tracks to it.
    const Form forms[] = {
        {e_->tree, "eds-folder", "synthetic-folder", "folder", "(folder, 27 files)"},
        {e_->iso, "eds-iso", "synthetic-iso", "image", "(image, 27 files, 1 tracks)"},
        {e_->cue, "eds-cue", "synthetic-cue", "image", "(image, 27 files, 3 tracks)"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.source.string());
        const auto text = identify(f.source, f.editions);
        EXPECT_EQ(text.exit_code, 0) << text.err;
        EXPECT_TRUE(text.out.starts_with("source:  " + f.source.string() + " " + f.first_line + "\nedition: " + f.id +
                                         " - Synthetic " + f.id + " (recognised by HD/_.EXE)\n"))
            << text.out;
        EXPECT_TRUE(text.out.ends_with("result:  complete, can be imported\n")) << text.out;

        const auto json = identify(f.source, f.editions, {"--json"});
        EXPECT_EQ(json.exit_code, 0);
        EXPECT_TRUE(json.out.ends_with("}\n"));
        // Python keeps keys in the order they were read, so this fixes the order in which the
        // program writes them and not only their names.
        EXPECT_EQ(json_eval(json.out, "list(d.keys())"),
                  "['source', 'type', 'edition', 'exe_match', 'installed_layout', 'root', 'exe', 'exe_sha256', "
                  "'complete', 'ok', 'missing', 'different', 'unknown', 'audio']\n");
        EXPECT_EQ(json_eval(json.out, "d['type'], d['edition'], d['complete'], d['ok'], d['exe']"),
                  "('" + f.type + "', '" + f.id + "', True, 27, 'HD/_.EXE')\n");
    }
    // The data track is not counted here: of the sheet's three tracks, only 2 and 3 are audio.
    EXPECT_NE(identify(e_->cue, "eds-cue").out.find("\naudio:   2 of 2 tracks match the reference\n"),
              std::string::npos);
    // The folder and the plain ISO know no music: the CUE's manifest tells the folder to use an image.
    EXPECT_NE(identify(e_->tree, "eds-cue")
                  .out.find("\naudio:   2 CD-audio tracks expected; a folder has no audio "
                            "tracks (use a CD image to import the music)\n"),
              std::string::npos);
}

TEST_F(Identify, FlippedByteAndRemovedFileMakeItIncomplete) {
    TempDir dir;
    const fs::path copy = copy_tree(dir);
    {
        // The block closes the stream, so that the changed byte is in the file before identify
        // reads it. XOR with a value other than zero always gives another byte, and the size stays
        // the same, so only the checksum can tell.
        std::fstream file(copy / "HD" / "GAME.DAT", std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(1234);
        file.put('\x5a' ^ static_cast<char>(read_file(copy / "HD" / "GAME.DAT")[1234]));
    }
    fs::remove(copy / "MAP03" / "MB.DAT");
    // A name with a quote, a control byte and UTF-8 in it comes out escaped, and the UTF-8 as it is.
    write_file(copy / "odd \"name\"\x01\xc3\xa9.txt", "?");
    const auto json = identify(copy, "eds-folder", {"--json"});
    // The report has the name in capitals, but only its ASCII letters: "odd" becomes "ODD", while
    // the two UTF-8 bytes stay as they were.
    EXPECT_NE(json.out.find("\"ODD \\\"NAME\\\"\\u0001\xc3\xa9.TXT\""), std::string::npos) << json.out;
    EXPECT_EQ(json_eval(json.out, "d['unknown']"), "['ODD \"NAME\"\\x01\xc3\xa9.TXT']\n");
    EXPECT_EQ(json.exit_code, 3);
    // Of 27 files one is changed and one removed, which leaves 25. The added file is listed as
    // unknown and does not enter this count.
    EXPECT_EQ(json_eval(json.out, "d['complete'], d['ok'], d['missing'], [x['path'] for x in d['different']]"),
              "(False, 25, [{'path': 'MAP03/MB.DAT', 'kind': 'map', 'needed': True}], ['HD/GAME.DAT'])\n");
    EXPECT_EQ(json_eval(json.out, "d['different'][0]['sha256'] != d['different'][0]['expected_sha256']"), "True\n");

    const auto text = identify(copy, "eds-folder");
    EXPECT_EQ(text.exit_code, 3);
    EXPECT_NE(text.out.find("\ndifferent (1):\n  HD/GAME.DAT: sha256 "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\nmissing (needed) (1):\n  MAP03/MB.DAT (map)\n"), std::string::npos);
    EXPECT_TRUE(
        text.out.ends_with("result:  incomplete or modified: the files listed above must be present and unchanged\n"));
}

// Names from the user's copy reach the text report escaped: an unknown file's name and the sub folder
// that holds the copy may hold escape sequences. The JSON names the source by the path as given,
// however long.
TEST_F(Identify, NamesFromTheCopyAreShownEscapedAndTheJsonKeepsThePath) {
    TempDir dir;
    fs::path outer = dir.path();
    // Each folder name is 200 characters long, below the usual limit of 255 for one name, while
    // the six together make a path of more than 1200.
    for (int i = 0; i < 6; ++i)
        outer /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(outer);
    const fs::path copy = outer / "G\x1b[5mX";
    fs::copy(e_->tree, copy, fs::copy_options::recursive);
    write_file(copy / "E\x1b]0;title\x07X.TXT", "?");
    // The source is the folder above the copy, so identify has to find the edition one level down
    // and name that sub folder, which is how the folder's own name gets into the report.
    const auto text = identify(outer, "eds-folder");
    EXPECT_NE(text.out.find(" in sub folder G\\x1b[5MX/\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" G\\x1b[5MX/E\\x1b]0;TITLE\\x07X.TXT\n"), std::string::npos) << text.out;
    // The cast matters: where char is signed, UTF-8 bytes would be negative and fail the
    // comparison.
    for (const char c : text.out)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    const auto json = identify(outer, "eds-folder", {"--json"});
    // The comparison of the source runs inside Python, on the decoded text. The "\x1b" in the root
    // is how repr writes the real escape character, so the JSON holds the character itself and not
    // the escaped form of the text report.
    EXPECT_EQ(json_eval(json.out, "d['source'] == '" + outer.string() + "', d['root']"), "(True, 'G\\x1b[5MX/')\n")
        << json.out;
}

TEST_F(Identify, InstalledCopyAndUnknownSources) {
    // The installed copy is the content of HD without that folder around it. It is still
    // recognised, with the manifest of the whole CD, but the maps and the video are absent, so the
    // result is 3.
    const auto installed = identify(e_->installed, "eds-iso");
    EXPECT_EQ(installed.exit_code, 3);
    EXPECT_NE(installed.out.find("\nlayout:  installed copy (contents of the medium's HD/)\n"), std::string::npos);
    EXPECT_TRUE(installed.out.ends_with("result:  incomplete: an installed copy lacks the files that stay on the CD "
                                        "(maps, videos, music); add the CD or a CD image as another source\n"));

    TempDir dir;
    fs::create_directories(dir / "empty");
    // An unrecognised source still gives a full JSON document, with empty lists and an empty
    // edition, rather than no output.
    const auto empty = identify(dir / "empty", "eds-iso", {"--json"});
    EXPECT_EQ(empty.exit_code, 3);
    EXPECT_EQ(json_eval(empty.out, "d['edition'], d['exe_match'], d['installed_layout'], d['complete'], d['ok']"),
              "('', False, False, False, 0)\n");
    EXPECT_NE(empty.out.find("\"missing\": [],\n  \"different\": [],\n  \"unknown\": [],\n  \"audio\": []\n}\n"),
              std::string::npos)
        << empty.out;
    // Compared as a whole: after "not recognised" the report ends, with no lists and no result
    // line.
    EXPECT_EQ(identify(dir / "empty", "eds-iso").out,
              "source:  " + (dir / "empty").string() + " (folder, 0 files)\nedition: not recognised\n");

    // A source that does not exist also gives 3, but prints nothing on standard output and
    // explains itself on standard error.
    const auto missing = identify(dir / "nope", "eds-iso");
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("identify: source '" + (dir / "nope").string() + "' does not exist"), std::string::npos);
}

TEST_F(Identify, AudioTracksAreCheckedUnlessSwitchedOff) {
    // Track 3 of the same length but another tone; track 2 left out on a second sheet.
    tone(e_->dir / "t3-other.bin", 3, 880);
    const fs::path other = e_->write_cue("other.cue", "t2.bin", "t3-other.bin");
    const auto different = identify(other, "eds-cue");
    EXPECT_EQ(different.exit_code, 0) << "audio never changes the exit code";
    // Three seconds at 75 sectors each make 225 on both sides, so the difference is found by
    // content and not by length.
    EXPECT_NE(different.out.find("\naudio:   track 3 differs from the reference rip (225 sectors, expected 225); "
                                 "still imported\naudio:   1 of 2 tracks match the reference\n"),
              std::string::npos)
        << different.out;
    EXPECT_EQ(json_eval(identify(other, "eds-cue", {"--json"}).out, "d['audio']"),
              "[{'track': 2, 'status': 'ok', 'sectors': 150, 'expected_sectors': 150}, {'track': 3, 'status': "
              "'different', 'sectors': 225, 'expected_sectors': 225}]\n");

    // With an empty name write_cue leaves the track out, so this sheet ends after track 2.
    const fs::path short_sheet = e_->write_cue("short.cue", "t2.bin", "");
    EXPECT_NE(identify(short_sheet, "eds-cue").out.find("\naudio:   track 3 missing\n"), std::string::npos);

    // With the check off, the JSON list is empty, just as for a source without audio; only the
    // text report says that nothing was checked.
    const auto off = identify(other, "eds-cue", {"--no-audio", "--json"});
    EXPECT_EQ(json_eval(off.out, "d['audio']"), "[]\n");
    EXPECT_NE(identify(other, "eds-cue", {"--no-audio"}).out.find("\naudio:   not checked\n"), std::string::npos);
}

TEST_F(Identify, UsageErrors) {
    const std::string usage = " (usage: identify <source> [--json] [--no-audio] [--editions <dir>]; the manifests in "
                              "<dir> are its files named *.tsv)";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string log;
    };
    // The first four rows are wrong usage and give 2 with the usage text. In the last one the
    // arguments are well formed and the work itself fails, which gives 1.
    const Case cases[] = {
        {{}, 2, "identify: expected exactly one source" + usage},
        {{"a", "b"}, 2, "identify: expected exactly one source" + usage},
        {{e_->tree.string(), "--bogus"}, 2, "identify: unknown option '--bogus'" + usage},
        {{e_->tree.string(), "--editions"}, 2, "identify: option --editions needs a value" + usage},
        {{e_->tree.string(), "--editions", (e_->dir / "no-such").string()}, 1, "command 'identify' failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> argv = {cli, "identify"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = run_tool(argv);
        EXPECT_EQ(result.exit_code, c.code);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.log), std::string::npos) << result.err;
    }
}

TEST_F(Identify, OnlyTheLastEditionsFolderCounts) {
    // As the test of usage errors shows, the folder that does not exist would give 1 if it were
    // opened. An exit code of 0 means that the first option was dropped entirely.
    const auto result = run_tool({cli, "identify", e_->iso.string(), "--editions", (e_->dir / "no-such").string(),
                                  "--editions", (e_->dir / "eds-iso").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
}

// An edition's name comes from its manifest as it was written, here by hand (make-manifest writes
// no such name): identify, the probe and the import show it escaped, so that no control byte of it
// reaches the terminal.
TEST_F(Identify, AnEditionsNameIsShownEscaped) {
    TempDir dir;
    const auto eds = dir / "eds";
    fs::create_directories(eds);
    std::string manifest =
        run_tool_ok({cli, "make-manifest", e_->tree.string(), "odd", "--name", "plain", "--language", "en"});
    // The line feeds on both sides make this match the complete name line and no other text that
    // contains "plain".
    const std::string plain = "\nname\tplain\n";
    ASSERT_NE(manifest.find(plain), std::string::npos) << manifest;
    // The new name holds an escape character and a carriage return, neither of which ends the
    // manifest's line. Both have to come out as visible "\x1b" and "\x0d".
    manifest.replace(manifest.find(plain), plain.size(), "\nname\tmy\x1b[31m\rcopy\n");
    write_file(eds / "odd.tsv", manifest);
    const std::string shown = "my\\x1b[31m\\x0dcopy";
    // The probe needs no target, while the last command really imports, into a folder of this
    // test's own directory.
    const std::vector<std::string> commands[] = {
        {cli, "identify", e_->tree.string(), "--editions", eds.string()},
        {cli, "import", "--probe", "--source", e_->tree.string(), "--editions", eds.string()},
        {cli, "import", "--source", e_->tree.string(), "--target", (dir / "data").string(), "--editions", eds.string(),
         "--no-audio"},
    };
    for (const auto& argv : commands) {
        SCOPED_TRACE(argv[1] + " " + argv[2]);
        const auto result = run_tool(argv);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_NE(result.out.find(shown), std::string::npos) << result.out;
        for (const char c : result.out)
            EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    }
}

TEST(IdentifyManifests, ABadManifestsBytesReachTheLogEscaped) {
    TempDir dir;
    std::string key;
    // The key runs through the bytes 0 to 31 again and again, 200 in all, with 9 and 10 replaced
    // by 1. Built as a std::string, it keeps its zero bytes when it is joined and written.
    for (int i = 0; i < 200; ++i)
        key += static_cast<char>(i % 32 == 9 || i % 32 == 10 ? 1 : i % 32); // no tab or line end: one key
    write_file(dir / "eds" / "bad.tsv", "format\t1\n" + key + "\tv\n");
    // The source does not exist, which alone would give 3. The result is 1 because the manifests
    // are read first and the bad one ends the run.
    const auto result = run_tool({cli, "identify", (dir / "nothing").string(), "--editions", (dir / "eds").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find((dir / "eds" / "bad.tsv").string() + ":2: unknown key '\\x00\\x01\\x02"),
              std::string::npos)
        << result.err;
    for (const char c : result.err)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
}

// The importer copies each listed file to files/<path> below the edition's folder: a manifest whose
// paths could lead out of it is refused whole, naming its file and line.
TEST(IdentifyManifests, PathsThatCouldLeaveTheEditionsFolderAreRefused) {
    TempDir dir;
    write_file(dir / "copy" / "_.EXE", "hello");
    // sha256sum prints 64 hex digits and then the file name; only the digits are wanted.
    const std::string sha = run_tool_ok({"sha256sum", (dir / "copy" / "_.EXE").string()}).substr(0, 64);
    // Written before the header named its document: such a manifest still reads.
    const std::string clean = "# Velmora edition manifest: file names, sizes and SHA-256 only, no game data.\n"
                              "format\t1\nid\tpaths\nname\tPaths\nlanguage\ten\nmedium\tfloppy\nexe\t_.EXE\n"
                              "exe-size\t5\nexe-sha256\t" +
                              sha + "\nfile\tgame\t5\t" + sha + "\t_.EXE\n";
    const std::string file = "file\tgame\t1\t" + sha + "\t";
    const std::string leaves = " must stay inside the edition's folder: it holds ";
    struct Case {
        std::string line, error;
    };
    // The rows cover three kinds of line that carry a path: file, exe and install-prefix. The last
    // row adds nothing and shows that the manifest is accepted without them, so a refusal comes
    // from the added line.
    const Case cases[] = {
        {file + "A/../B", "file path 'A/../B'" + leaves + "a '..' component"},
        {file + "A/./B", "file path 'A/./B'" + leaves + "a '.' component"},
        {file + "A:B", "file path 'A:B'" + leaves + "a ':'"},
        {"exe\tX/../_.EXE", "exe 'X/../_.EXE'" + leaves + "a '..' component"},
        {"install-prefix\tHD/..", "install-prefix 'HD/..'" + leaves + "a '..' component"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const fs::path eds = dir / "eds";
        fs::remove_all(eds);
        write_file(eds / "paths.tsv", clean + c.line + "\n");
        const auto result = run_tool({cli, "identify", (dir / "copy").string(), "--editions", eds.string()});
        // An empty error marks the row that has to be accepted.
        if (c.error.empty()) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_NE(result.out.find("\nedition: paths - Paths (recognised by _.EXE)\nlayout:  game folder\n"),
                      std::string::npos)
                << result.out;
            continue;
        }
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find((eds / "paths.tsv").string() + ":11: " + c.error + "\n"), std::string::npos)
            << result.err;
    }
}

// What a source path is taken for, by what stands beside it: an .img is the data of a CloneCD image
// only beside a regular file of its name ending in .ccd, in any letter case.
TEST(IdentifySources, WhatStandsBesideAnImageDecidesItsKind) {
    enum class Entry { file, folder, link, huge };
    // source is a name inside the folder, or "." for the folder itself. One of out and err is
    // filled in: out is what follows the path in the report's first line, err is what follows it
    // in the error message.
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, Entry>> beside;
        std::string source, out, err;
    };
    const std::string floppy = " (floppy, 1 files)\n";
    const std::string cd = "' is not a readable CD image: ";
    // Only the neighbour changes between the image rows; X.img is made in the same way each time.
    // The archive row creates 300000000 bytes, which is more than the 268435456 allowed.
    const Case cases[] = {
        {"alone", {}, "X.img", floppy, ""},
        {"control file", {{"X.ccd", Entry::file}}, "X.img", "", cd},
        {"control file in capitals", {{"X.CCD", Entry::file}}, "X.img", "", cd},
        {"control file in mixed case", {{"X.Ccd", Entry::file}}, "X.img", "", cd},
        {"image name in another case", {{"x.ccd", Entry::file}}, "X.img", "", cd},
        {"a folder of that name", {{"X.ccd", Entry::folder}}, "X.img", floppy, ""},
        {"a link of that name", {{"X.ccd", Entry::link}}, "X.img", floppy, ""},
        {"another image's control file", {{"Y.ccd", Entry::file}}, "X.img", floppy, ""},
        {"installer archive too large to hold",
         {{"UNPAK.EXE", Entry::file}, {"HUGE.PAK", Entry::huge}},
         ".",
         "",
         ": installer archive HUGE.PAK is 300000000 bytes, more than the 268435456 bytes allowed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = dir / "source";
        fs::create_directories(folder);
        // X.img is a real formatted floppy image with one file in it, so it can be read as
        // "floppy, 1 files" when nothing beside it says otherwise. It has to be formatted before
        // mcopy can put a file in.
        if (c.source != ".") {
            const std::string image = (folder / c.source).string();
            run_tool_ok({"mformat", "-C", "-f", "1440", "-v", "DISK", "-i", image, "::"});
            write_file(dir / "GAME.DAT", "game data");
            run_tool_ok({"mcopy", "-i", image, (dir / "GAME.DAT").string(), "::"});
        }
        for (const auto& [name, entry] : c.beside) {
            switch (entry) {
            case Entry::file:
                // The content is deliberately no valid control file: the error that follows shows
                // that the file was taken as one.
                write_file(folder / name, "not a control file");
                break;
            case Entry::folder:
                fs::create_directories(folder / name);
                break;
            case Entry::link:
                // The target lies outside the source folder, so the link is the only thing beside
                // the image that carries the name.
                write_file(dir / "elsewhere.ccd", "[CloneCD]\n");
                fs::create_symlink(dir / "elsewhere.ccd", folder / name);
                break;
            case Entry::huge:
                // Sparse: only its size is ever looked at.
                write_file(folder / name, "");
                fs::resize_file(folder / name, 300'000'000);
                break;
            }
        }
        // For "." the folder's own path is used, not the folder with "/." added, because the path
        // is expected in the error exactly as it was given.
        const fs::path source = c.source == "." ? folder : folder / c.source;
        const auto result = run_tool({cli, "identify", source.string()});
        // Both outcomes share this code, so only the output checked below tells a floppy that is
        // not recognised from a source that cannot be opened.
        EXPECT_EQ(result.exit_code, 3) << "not recognised, or a source that cannot be opened";
        if (!c.out.empty()) {
            EXPECT_TRUE(result.out.starts_with("source:  " + source.string() + c.out)) << result.out << result.err;
        } else {
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find(source.string() + c.err), std::string::npos) << result.err;
        }
    }
}

TEST(CommonHelpers, DefaultModsFolder) {
    // Each row sets exactly these variables and removes the other two.
    struct Case {
        // A null pointer leaves the variable unset and "" sets it to an empty text; the rows
        // expect both to be passed over alike.
        const char *appdata, *data_home, *home;
        fs::path expected;
    };
    // The rows show the order of choice: APPDATA, then XDG_DATA_HOME, then HOME with
    // ".local/share" below it, and last the relative folder "userdata", which has no "Velmora"
    // level.
    const Case cases[] = {
        {"/users/p/AppData", "/x", "/h", fs::path("/users/p/AppData") / "Velmora" / "mods"},
        {"", "/x/data", "/h", fs::path("/x/data") / "Velmora" / "mods"},
        {nullptr, nullptr, "/home/p", fs::path("/home/p") / ".local" / "share" / "Velmora" / "mods"},
        {"", "", "", fs::path("userdata") / "mods"},
        {nullptr, nullptr, nullptr, fs::path("userdata") / "mods"},
    };
    // The order has to match that of values below: names, values and saved are paired by index
    // alone.
    const char* names[] = {"APPDATA", "XDG_DATA_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    // The texts are copied because a later setenv may invalidate the pointer from getenv. The
    // optional keeps a variable that was not set apart from one that was set but empty.
    for (const char* name : names)
        saved.push_back(std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt);
    for (const auto& c : cases) {
        const char* values[] = {c.appdata, c.data_home, c.home};
        for (std::size_t i = 0; i < 3; ++i)
            values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
        // An EXPECT, so that a wrong row does not leave the test before the variables are
        // restored.
        EXPECT_EQ(vlm::cli::default_mods_dir(), c.expected);
    }
    // The variables belong to the whole process, so later tests, and the programs they start,
    // would otherwise see the last row's values.
    for (std::size_t i = 0; i < 3; ++i)
        saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
}

} // namespace
