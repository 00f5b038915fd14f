/*
 * Checks the reading and writing of edition manifests, which are lines of tab-separated values,
 * and the EditionDb that holds the parsed editions. Two helpers supply valid manifest texts, and
 * tests append lines to them, relying on the rule that a later line replaces an earlier value.
 * Error cases compare the complete message with its source name and line number, so the number of
 * lines in the helpers matters. The database tests use the edition's size and priority to tell
 * which of several manifests won.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/content/edition.hpp>
#include <vlm/core/sha256.hpp>

#include "fixtures.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::content;
namespace fs = std::filesystem;
using vlm::content::test::error_of;

const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');

/// A valid CD manifest; tests append or replace lines to make it fail.
std::string cd_manifest(const std::string& extra = {}) {
    // The file line repeats the size and digest of the exe lines because the parser demands that
    // they agree. A test that changes one of them on its own gets the error about the difference.
    return "format\t1\n"
           "id\tde-cd\n"
           "name\tTest (German CD)\n"
           "language\tde\n"
           "medium\tcd\n"
           "priority\t10\n"
           "exe\tHD/_.EXE\n"
           "exe-size\t5\n"
           "exe-sha256\t" +
           digest_a +
           "\n"
           "install-prefix\tHD/\n"
           "file\tgame\t5\t" +
           digest_a + "\tHD/_.EXE\n" + extra;
}

// The smallest kind of valid manifest, with no file lines, in 10 lines. The priority comes last,
// so that a test can cut it off by erasing from that word to the end.
std::string exe_only_manifest(const std::string& id, int priority, std::uint64_t size, const std::string& digest) {
    return "format\t1\nid\t" + id + "\nname\tn\nlanguage\ten\nmedium\tfloppy\nstatus\texe-only\nexe\t_.EXE\n" +
           "exe-size\t" + std::to_string(size) + "\nexe-sha256\t" + digest + "\npriority\t" + std::to_string(priority) +
           "\n";
}

TEST(EditionManifest, ReadsEveryField) {
    // The media file and the audio tracks are given out of order on purpose. The parsed edition
    // must have files sorted by path and audio sorted by track number.
    const std::string text = cd_manifest("# a comment\n"
                                         "\n"
                                         "file\tmap\t0\t" +
                                         digest_b +
                                         "\tMAP01/MB.DAT\n"
                                         "file\tmedia\t7\t" +
                                         digest_b +
                                         "\tINTRO.FLI\n"
                                         "audio\t3\t100\t" +
                                         digest_b + "\naudio\t2\t0\t" + digest_a + "\n");
    const Edition e = parse_edition_manifest(text, "m.tsv");
    EXPECT_EQ(e.id, "de-cd");
    EXPECT_EQ(e.name, "Test (German CD)");
    EXPECT_EQ(e.language, "de");
    EXPECT_EQ(e.medium, "cd");
    EXPECT_EQ(e.priority, 10);
    EXPECT_EQ(e.status, EditionStatus::full);
    EXPECT_EQ(e.exe, "HD/_.EXE");
    EXPECT_EQ(e.exe_size, 5u);
    EXPECT_EQ(e.exe_sha256, digest_a);
    EXPECT_EQ(e.install_prefix, "HD/");
    ASSERT_EQ(e.files.size(), 3u);
    EXPECT_EQ(e.files[0], (ManifestFile{"HD/_.EXE", FileKind::game, 5, digest_a}));
    EXPECT_EQ(e.files[1], (ManifestFile{"INTRO.FLI", FileKind::media, 7, digest_b}));
    EXPECT_EQ(e.files[2], (ManifestFile{"MAP01/MB.DAT", FileKind::map, 0, digest_b}));
    EXPECT_EQ(e.audio, (std::vector<ManifestAudio>{{2, 0, digest_a}, {3, 100, digest_b}}));
    // The result points into the edition's own list. Names must match completely and in case, so
    // neither "intro.fli" nor "INTRO" finds the file.
    EXPECT_EQ(e.find_file("INTRO.FLI"), &e.files[1]);
    EXPECT_EQ(e.find_file("intro.fli"), nullptr);
    EXPECT_EQ(e.find_file("INTRO"), nullptr);
}

TEST(EditionManifest, LineEndsAndDefaults) {
    const std::string lf = exe_only_manifest("x", 1, 9, digest_a);
    std::string crlf;
    // Turns each LF into CR LF, which leaves the content the same, so the parsed edition must be
    // equal as a whole.
    for (const char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const Edition a = parse_edition_manifest(lf, "lf");
    EXPECT_EQ(parse_edition_manifest(crlf, "crlf"), a);
    // A line of a lone CR is blank; a last line without LF may end in CR; a later line replaces a value.
    EXPECT_EQ(parse_edition_manifest("\r\n" + lf + "priority\t1\r", "cr"), a);
    // The repeated format line is accepted as well, and as the last line it needs no LF.
    EXPECT_EQ(parse_edition_manifest(lf + "priority\t-5\nformat\t1", "m").priority, -5);

    // Without its line the priority is 100, which places the edition behind those with lower
    // numbers.
    std::string no_priority = lf;
    no_priority.erase(no_priority.find("priority"));
    EXPECT_EQ(parse_edition_manifest(no_priority, "m").priority, 100);

    // Prefix forms: hd\ is normalised; no value and an empty value both mean none.
    EXPECT_EQ(parse_edition_manifest(cd_manifest("install-prefix\thd\\\n"), "m").install_prefix, "HD/");
    // The exe "_.EXE" lies at the top of the folder, so these two forms parse without the
    // complaint about a place outside the prefix.
    EXPECT_EQ(parse_edition_manifest(lf + "install-prefix\n", "m").install_prefix, "");
    EXPECT_EQ(parse_edition_manifest(lf + "install-prefix\t\n", "m").install_prefix, "");
    // The exe value is stored in normal form without complaint.
    EXPECT_EQ(parse_edition_manifest(cd_manifest("exe\thd\\_.exe\n"), "m").exe, "HD/_.EXE");
    // Tracks 1 and 99 and zero sectors are accepted.
    const Edition tracks =
        parse_edition_manifest(cd_manifest("audio\t99\t0\t" + digest_a + "\naudio\t1\t4294967295\t" + digest_a), "m");
    EXPECT_EQ(tracks.audio.front().track, 1);
    EXPECT_EQ(tracks.audio.front().sectors, 4294967295u);
    EXPECT_EQ(tracks.audio.back().track, 99);
}

TEST(EditionManifest, Errors) {
    struct Case {
        std::string text, error;
    };
    const std::string lf = exe_only_manifest("x", 1, 9, digest_a); // 10 lines
    const Case cases[] = {
        {"", "m.tsv:0: missing 'format' line"},
        {"format\t1\n", "m.tsv:1: edition '' lacks one of id, name, language, medium, exe, exe-size, exe-sha256"},
        {"format\t01\n", "m.tsv:1: unsupported manifest format '01' (this build reads format 1)"},
        {"\n#c\n format\t1\n", "m.tsv:3: unknown key ' format'"},
        {"FORMAT\t1\n", "m.tsv:1: unknown key 'FORMAT'"},
        {"\tx\n", "m.tsv:1: unknown key ''"},
        {"\xEF\xBB\xBF"
         "format\t1\n",
         "m.tsv:1: unknown key '\xEF\xBB\xBF"
         "format'"},
        {"format\n", "m.tsv:1: 'format' needs 1 tab-separated value(s), found 0"},
        {"id\ta\tb\n", "m.tsv:1: 'id' needs 1 tab-separated value(s), found 2"},
        {"file\tgame\t1\t" + digest_a + "\n", "m.tsv:1: 'file' needs 4 tab-separated value(s), found 3"},
        {"audio\t1\t2\n", "m.tsv:1: 'audio' needs 3 tab-separated value(s), found 2"},
        {"install-prefix\ta\tb\n", "m.tsv:1: 'install-prefix' takes at most one value"},
        {"id\tDe-cd\n", "m.tsv:1: edition id 'De-cd' must be lower-case letters, digits and '-'"},
        {"id\t\n", "m.tsv:1: edition id '' must be lower-case letters, digits and '-'"},
        {"medium\tCD\n", "m.tsv:1: medium 'CD' must be 'cd' or 'floppy'"},
        {"status\texe_only\n", "m.tsv:1: status 'exe_only' must be 'full' or 'exe-only'"},
        {"priority\t+5\n", "m.tsv:1: priority '+5' is not a number"},
        {"priority\t2147483648\n", "m.tsv:1: priority '2147483648' is not a number"},
        {"priority\t-\n", "m.tsv:1: priority '-' is not a number"},
        {"priority\t 5\n", "m.tsv:1: priority ' 5' is not a number"},
        {"exe-size\t-1\n", "m.tsv:1: exe-size '-1' is not a number"},
        {"exe-size\t18446744073709551616\n", "m.tsv:1: exe-size '18446744073709551616' is not a number"},
        {"exe-sha256\t" + std::string(64, 'A') + "\n",
         "m.tsv:1: exe-sha256 '" + std::string(64, 'A') + "' is not 64 lower-case hex digits"},
        {"exe-sha256\tabc\n", "m.tsv:1: exe-sha256 'abc' is not 64 lower-case hex digits"},
        {"file\tGame\tx\ty\tz\n", "m.tsv:1: file kind 'Game' must be game, map, media or extra"},
        {"file\tgame\t1x\ty\tz\n", "m.tsv:1: file size '1x' is not a number"},
        {"file\tgame\t1\ty\tz\n", "m.tsv:1: file sha256 'y' is not 64 lower-case hex digits"},
        {"file\tmap\t1\t" + digest_a + "\tmap01/x.dat\n",
         "m.tsv:1: file path 'map01/x.dat' is not normalized (expected 'MAP01/X.DAT')"},
        {"file\tmap\t1\t" + digest_a + "\t/\n", "m.tsv:1: file path '/' is not normalized (expected '')"},
        {"audio\t0\t1\t" + digest_a + "\n", "m.tsv:1: audio track '0' / sectors '1' invalid"},
        {"audio\t100\t1\t" + digest_a + "\n", "m.tsv:1: audio track '100' / sectors '1' invalid"},
        {"audio\t1\t-1\t" + digest_a + "\n", "m.tsv:1: audio track '1' / sectors '-1' invalid"},
        {"audio\t1\t1\tx\n", "m.tsv:1: audio sha256 'x' is not 64 lower-case hex digits"},
        {"id\tx\n", "m.tsv:1: missing 'format' line"},
        {"format\t1\nid\tx\nname\tn\nlanguage\ten\nmedium\tcd\nexe\tA\nexe-size\t0\nexe-sha256\t" + digest_a,
         "m.tsv:8: edition 'x' lacks one of id, name, language, medium, exe, exe-size, exe-sha256"},
        {cd_manifest("file\tgame\t1\t" + digest_a + "\tA\nfile\textra\t2\t" + digest_b + "\tA\n# end\n"),
         "m.tsv:14: file 'A' is listed twice"},
        {cd_manifest("audio\t5\t1\t" + digest_a + "\naudio\t5\t2\t" + digest_a + "\n"),
         "m.tsv:13: audio track 5 is listed twice"},
        {lf + "file\tgame\t1\t" + digest_a + "\tA\n", "m.tsv:11: edition 'x': status exe-only but 1 file lines"},
        {lf + "status\tfull\n", "m.tsv:11: edition 'x': status full but 0 file lines"},
        {cd_manifest("exe\tHD/X.EXE\n"), "m.tsv:12: exe 'HD/X.EXE' is not in the file list"},
        {cd_manifest("exe-size\t6\n"),
         "m.tsv:12: exe-size/exe-sha256 (6, " + digest_a + ") differ from the file line (5, " + digest_a + ")"},
        {cd_manifest("exe-sha256\t" + digest_b + "\n"),
         "m.tsv:12: exe-size/exe-sha256 (5, " + digest_b + ") differ from the file line (5, " + digest_a + ")"},
        {cd_manifest("exe\tHDX/_.EXE\nfile\tgame\t5\t" + digest_a + "\tHDX/_.EXE\n"),
         "m.tsv:13: exe 'HDX/_.EXE' lies outside install-prefix 'HD/'"},
        {lf + "install-prefix\tSUB\n", "m.tsv:11: exe '_.EXE' lies outside install-prefix 'SUB/'"},
    };
    // Cases are independent of each other; the trace prints the manifest text, which tells a
    // failing one from the rest.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(error_of([&] { parse_edition_manifest(c.text, "m.tsv"); }), c.error);
    }
}

// Manifests come from users' folders: no path of theirs may lead out of the folder it is joined to.
TEST(EditionManifest, RefusesPathsThatLeaveTheFolder) {
    struct Case {
        std::string line, error;
    };
    // A complete file line except for its path, which each case adds at the end.
    const std::string file = "file\tgame\t1\t" + digest_b + "\t";
    // The paths of file lines stand here as given, while the exe and the prefix are normalised
    // before the check, which is why their messages show "HD/../../_.EXE" and "..". Control bytes
    // are printed as \x and two digits, so that a message cannot carry them to a terminal. The
    // literal "A\x1b" is split from "B" because B is a hex digit and would be taken into the
    // escape.
    const Case cases[] = {
        {file + "HD/../X", "file path 'HD/../X' must stay inside the edition's folder: it holds a '..' component"},
        {file + "..", "file path '..' must stay inside the edition's folder: it holds a '..' component"},
        {file + "./X", "file path './X' must stay inside the edition's folder: it holds a '.' component"},
        {file + "C:/X", "file path 'C:/X' must stay inside the edition's folder: it holds a ':'"},
        {file + "A" + std::string(1, '\0') + "B",
         "file path 'A\\x00B' must stay inside the edition's folder: it holds a control byte"},
        {file + "A\x1b"
                "B",
         "file path 'A\\x1bB' must stay inside the edition's folder: it holds a control byte"},
        {"exe\thd\\..\\..\\_.exe",
         "exe 'HD/../../_.EXE' must stay inside the edition's folder: it holds a '..' component"},
        {"exe\tc:\\_.exe", "exe 'C:/_.EXE' must stay inside the edition's folder: it holds a ':'"},
        {"install-prefix\t../", "install-prefix '..' must stay inside the edition's folder: it holds a '..' component"},
        {"install-prefix\tHD\x7f",
         "install-prefix 'HD\\x7f' must stay inside the edition's folder: it holds a control byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(error_of([&] { parse_edition_manifest(cd_manifest(c.line + "\n"), "m.tsv"); }),
                  "m.tsv:12: " + c.error);
    }
    // Names that merely contain dots stay valid.
    EXPECT_NO_THROW(parse_edition_manifest(cd_manifest(file + "HD/..X/.A./...\n"), "m.tsv"));
}

TEST(EditionManifest, WriteThenParseGivesTheSameEdition) {
    // Uses the largest 64-bit size and the smallest 32-bit priority, to show that both survive the
    // way out and back. The audio line in extra has no LF of its own, so the LF before the
    // appended priority ends it.
    const Edition cd = parse_edition_manifest(
        cd_manifest("file\tmap\t18446744073709551615\t" + digest_b + "\tMAP01/\xC3\x84.DAT\naudio\t2\t9\t" + digest_b) +
            "\npriority\t-2147483648\n",
        "m");
    const std::string text = write_edition_manifest(cd);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(parse_edition_manifest(text, "again"), cd);
    // Manifests written before the header named its document read the same.
    const std::string old_header = "# Velmora edition manifest: file names, sizes and SHA-256 only, no game data.";
    // Swaps just the first line. It is a comment, so the parser must not depend on its wording.
    EXPECT_EQ(parse_edition_manifest(old_header + text.substr(text.find('\n')), "old"), cd);
    // The fixed text pins down the order of the lines and the comments between them. Audio lines
    // come before file lines, and the status is written out although the input did not give one.
    EXPECT_EQ(text,
              "# Velmora edition manifest (docs/installer.md): file names, sizes and SHA-256 only, no game data.\n"
              "format\t1\nid\tde-cd\nname\tTest (German CD)\nlanguage\tde\nmedium\tcd\n"
              "priority\t-2147483648\nstatus\tfull\nexe\tHD/_.EXE\nexe-size\t5\nexe-sha256\t" +
                  digest_a + "\ninstall-prefix\tHD/\n# audio\t<track>\t<sectors>\t<pcm sha256>\naudio\t2\t9\t" +
                  digest_b + "\n# file\t<kind>\t<size>\t<sha256>\t<path>\nfile\tgame\t5\t" + digest_a +
                  "\tHD/_.EXE\nfile\tmap\t18446744073709551615\t" + digest_b + "\tMAP01/\xC3\x84.DAT\n");

    // Comments are not kept; no audio or file comment without such lines; a bare prefix line.
    const Edition floppy = parse_edition_manifest("# second comment\n" + exe_only_manifest("x", 3, 9, digest_a), "m");
    const std::string floppy_text = write_edition_manifest(floppy);
    // The first line is the header comment compared above, so it is cut off here.
    EXPECT_EQ(floppy_text.substr(floppy_text.find('\n') + 1),
              "format\t1\nid\tx\nname\tn\nlanguage\ten\nmedium\tfloppy\npriority\t3\nstatus\texe-only\nexe\t_.EXE\n"
              "exe-size\t9\nexe-sha256\t" +
                  digest_a + "\ninstall-prefix\n");
    EXPECT_EQ(parse_edition_manifest(floppy_text, "again"), floppy);
}

TEST(EditionManifest, PathsKindsAndTheOptionsFile) {
    // Backslashes become slashes, ASCII letters become capitals, and leading, trailing and doubled
    // slashes go away. Bytes outside ASCII are kept, as are "." and ".." components: normalising
    // does not resolve them, and the parser is what refuses them.
    EXPECT_EQ(normalize_manifest_path("hd\\sav01\\x.dat"), "HD/SAV01/X.DAT");
    EXPECT_EQ(normalize_manifest_path("/map01//"), "MAP01");
    EXPECT_EQ(normalize_manifest_path("\\"), "");
    EXPECT_EQ(normalize_manifest_path("a\\b//c/"), "A/B/C");
    EXPECT_EQ(normalize_manifest_path("./\xC3\xA4/../x"), "./\xC3\xA4/../X");

    // Goes from kind to name and back, so a kind without a name of its own would fail.
    for (const FileKind kind : {FileKind::game, FileKind::map, FileKind::media, FileKind::extra})
        EXPECT_EQ(parse_file_kind(file_kind_name(kind)), kind);
    // A value past the last kind gives "?" and does not throw.
    EXPECT_EQ(file_kind_name(static_cast<FileKind>(4)), "?");
    EXPECT_EQ(parse_file_kind("Game"), std::nullopt);
    EXPECT_EQ(parse_file_kind("game "), std::nullopt);

    // The last component of the path decides, compared without regard to case, in whatever folder
    // it lies. A longer name, a shorter one or a folder of that name does not count.
    for (const char* path : {"HD/dip.dat", "DIP.DAT", "a/b/Dip.Dat"})
        EXPECT_TRUE(is_options_file({path, FileKind::game, 0, ""})) << path;
    for (const char* path : {"XDIP.DAT", "DIP.DAT.BAK", "DIP.DA", "DIP.DAT/X", ""})
        EXPECT_FALSE(is_options_file({path, FileKind::game, 0, ""})) << path;
}

TEST(EditionDb, AddFindAndByExe) {
    EditionDb db;
    db.add(parse_edition_manifest(exe_only_manifest("b", 10, 9, digest_a), "b"));
    db.add(parse_edition_manifest(exe_only_manifest("a", 10, 9, digest_a), "a"));
    db.add(parse_edition_manifest(exe_only_manifest("ab", 5, 8, digest_a), "ab"));
    db.add(parse_edition_manifest(exe_only_manifest("a-long", 10, 9, digest_b), "a-long"));
    // Reads db by reference, so each call gives the order at that moment.
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const Edition& e : db.all())
            out.push_back(e.id);
        return out;
    };
    // Sorted by priority first and by id within the same one: "ab" has 5 and leads, while the
    // other three share 10.
    EXPECT_EQ(ids(), (std::vector<std::string>{"ab", "a", "a-long", "b"}));
    ASSERT_NE(db.find("a-long"), nullptr);
    EXPECT_EQ(db.find("a-long")->exe_sha256, digest_b);
    EXPECT_EQ(db.find("A"), nullptr);
    EXPECT_EQ(db.find("a-"), nullptr);

    // Size and digest must both match. Two editions may share an exe, and they are returned in the
    // order of the database.
    EXPECT_EQ(db.by_exe(9, digest_a), (std::vector<const Edition*>{db.find("a"), db.find("b")}));
    EXPECT_TRUE(db.by_exe(9, std::string(64, 'A')).empty());
    // Size 8 belongs to "ab" and digest_b to "a-long", so each half is known but no edition has
    // both.
    EXPECT_TRUE(db.by_exe(8, digest_b).empty());

    // The same id replaces the edition whole, at the place its new priority gives.
    db.add(parse_edition_manifest(exe_only_manifest("ab", 50, 1, digest_b), "ab2"));
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "a-long", "b", "ab"}));
    EXPECT_EQ(db.find("ab")->exe_size, 1u);
    // The old exe data of "ab" must be gone along with the old entry, so its former size and
    // digest find nothing.
    EXPECT_TRUE(db.by_exe(8, digest_a).empty());
}

TEST(EditionDb, LoadDir) {
    vlm::test::TempDir dir;
    const fs::path folder = dir / "editions";
    // A folder whose name ends like a manifest's must be passed over and not opened as a file.
    fs::create_directories(folder / "sub.tsv");
    vlm::test::write_file(folder / "b.tsv", exe_only_manifest("x", 2, 2, digest_a));
    // Written after b.tsv, so that the order of creation differs from the order of names. The exe
    // sizes 1, 2 and 3 mark which file an entry came from.
    vlm::test::write_file(folder / "a.tsv", exe_only_manifest("x", 1, 1, digest_a));
    vlm::test::write_file(folder / "C.tsv", exe_only_manifest("y", 1, 3, digest_a));
    // The text "not read" is no valid manifest line, so opening this file or the ones like it
    // below would make the load throw.
    vlm::test::write_file(folder / "upper.TSV", "not read");
    vlm::test::write_file(folder / "notes.txt", "not read");
    fs::create_directories(folder / "deeper");
    vlm::test::write_file(folder / "deeper/z.tsv", "not read");
    fs::create_symlink(folder / "C.tsv", folder / "link.tsv");

    EditionDb db;
    db.add(parse_edition_manifest(exe_only_manifest("y", 0, 7, digest_b), "builtin"));
    db.load_dir(folder);
    // Files in path order C, a, b, link: b's x replaces a's, the link's y replaces C's and the built-in one.
    ASSERT_EQ(db.all().size(), 2u);
    EXPECT_EQ(db.find("x")->exe_size, 2u);
    EXPECT_EQ(db.find("y")->exe_size, 3u);

    EditionDb empty;
    // This folder holds nothing but the subfolder "editions", so an empty result also shows that
    // the search does not go down into folders.
    empty.load_dir(dir.path());
    EXPECT_TRUE(empty.all().empty());

    const std::string missing = (dir / "missing").string();
    // Searching backwards from position 0 tests for a prefix. The rest of the message is left
    // open, as it gives the system's own reason.
    EXPECT_EQ(error_of([&] { empty.load_dir(missing); }).rfind("cannot list edition folder '" + missing + "': ", 0),
              0u);

    // A malformed file stops the load with its path as the source; what came before it stays.
    vlm::test::write_file(folder / "c.tsv", "format\t2\n");
    EditionDb partial;
    EXPECT_EQ(error_of([&] { partial.load_dir(folder); }),
              (folder / "c.tsv").string() + ":1: unsupported manifest format '2' (this build reads format 1)");
    EXPECT_EQ(partial.find("x")->exe_size, 2u);
}

TEST(EditionDb, BuiltinRowsWithoutRecordedData) {
    // No reference data is recorded yet: the seven rows exist and are all skipped.
    const auto rows = builtin_manifest_texts();
    EXPECT_EQ(rows.size(), 7u);
    // An empty file name marks a row without a manifest, and builtin_editions must then skip it
    // and not try to parse its text.
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const auto& row) { return row.file_name.empty(); }));
    EXPECT_TRUE(builtin_editions().all().empty());
}

// An independent writer (Python with sha256sum) describes a tree; the reader must see the same edition.
TEST(EditionManifest, ReadsWhatAnotherWriterWrote) {
    vlm::test::TempDir dir;
    // The names mix cases, one file is empty and one name has a letter outside ASCII, so that both
    // writers must agree on the normal form as well as on the digests.
    const fs::path tree = dir.make_tree({{"_.EXE", vlm::test::random_bytes(4099, 3)},
                                         {"map01/mb.dat", vlm::test::random_bytes(16384, 4)},
                                         {"MAP02/Mr.Dat", ""},
                                         {"sav01/x.dat", "x"},
                                         {"data/deep/\xC3\xA4.pal", vlm::test::random_bytes(768, 5)}});
    const fs::path out = dir / "gen.tsv";
    vlm::test::run_tool_ok({"python3", VLM_CONTENT_TEST_DIR "/make_manifest.py", tree.string(), out.string(), "gen-1"});
    const Edition parsed = parse_edition_manifest(vlm::test::read_file(out), out.string());

    // Status, prefix and audio are left at the defaults of Edition, so the generated manifest must
    // lead to the same values.
    Edition expected;
    expected.id = "gen-1";
    expected.name = "Test Edition (generated)";
    expected.language = "en";
    expected.medium = "floppy";
    expected.priority = 7;
    expected.exe = "_.EXE";
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (!entry.is_regular_file()) continue;
        // The path relative to the tree, with forward slashes, is brought to normal form just as
        // the manifest must hold it: "map01/mb.dat" becomes "MAP01/MB.DAT".
        const std::string path = normalize_manifest_path(entry.path().lexically_relative(tree).generic_string());
        const std::string content = vlm::test::read_file(entry.path());
        // Has to follow the same rule as the script. Since path is already in capitals, both
        // "map01" and "MAP02" count as map files, and the rest of this tree counts as game.
        const FileKind kind = path.starts_with("MAP0") ? FileKind::map : FileKind::game;
        expected.files.push_back({path, kind, content.size(), vlm::core::sha256_hex(content)});
        if (path == "_.EXE") {
            expected.exe_size = content.size();
            expected.exe_sha256 = vlm::core::sha256_hex(content);
        }
    }
    // A directory walk gives no fixed order, while the parsed files are sorted by path, so the
    // expected list must be sorted before the two are compared.
    std::sort(expected.files.begin(), expected.files.end(), [](auto& a, auto& b) { return a.path < b.path; });
    EXPECT_EQ(parsed, expected);
}

} // namespace
