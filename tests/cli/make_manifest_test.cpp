/*
 * Runs the tool's make-manifest command as a child process and compares the text, exit status and
 * messages it gives with fixed strings or with the results of separate programs such as sha256sum
 * and a shell script. Tests that need a realistic source share one synthetic edition, built once
 * for the suite, in the form of a folder, an ISO image, a cue sheet and an installed copy. Tests
 * that need exact contents, or that aim output at the source itself, build their own in a
 * temporary folder. Since the edition is shared, a test must leave its source files as they were.
 */
#include <gtest/gtest.h>

#include "edition_fixture.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::test;
using namespace vlm::test::edition;

// googletest does not allow TEST and TEST_F under one suite name, so the test that needs no
// edition belongs to MakeManifestText instead.
class MakeManifest : public testing::Test {
protected:
    // Runs once before the suite's first test, so the images are built a single time. The tests
    // reach the edition through a const reference, but files they write below e.dir stay there for
    // the tests that follow.
    static void SetUpTestSuite() { edition_ = new SyntheticEdition; }
    static void TearDownTestSuite() {
        delete edition_;
        // Cleared so that a repeated run of the suite in one process does not start with a
        // dangling pointer.
        edition_ = nullptr;
    }
    static SyntheticEdition* edition_;
};
SyntheticEdition* MakeManifest::edition_ = nullptr;

// Takes the hash from sha256sum and not from the tool's own code, so an error in the tool's
// hashing cannot cancel itself out. The output line starts with 64 hex digits, then blanks and the
// name. A name with a backslash or a line break would put a backslash in front and shift the cut.
std::string sha256_of(const std::filesystem::path& file) {
    return run_tool_ok({"sha256sum", file.string()}).substr(0, 64);
}

TEST_F(MakeManifest, EveryFormAgreesWithTheScript) {
    const SyntheticEdition& e = *edition_;
    // Computed once, from the folder. Each form below must list the same files with the same
    // hashes, so this one text serves for the ISO image and the cue sheet too.
    const std::string expected = run_tool_ok({"sh", (script_dir / "tree_manifest.sh").string(), e.tree.string()});
    const std::string exe_sha = sha256_of(e.tree / "HD" / "_.EXE");
    // One way to hand over the same edition, with the medium line and the audio lines its manifest
    // must hold. An empty audio text means that the manifest may have no audio line.
    struct Form {
        std::filesystem::path source;
        std::string medium, audio;
    };
    const Form forms[] = {
        {e.tree, "floppy", ""},
        {e.iso, "cd", ""},
        {e.cue, "cd",
         "audio\t2\t150\t" + sha256_of(e.dir / "t2.bin") + "\naudio\t3\t225\t" + sha256_of(e.dir / "t3.bin") + "\n"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.source.string());
        const std::string text = read_file(e.make_manifest(form.source, e.dir / "out", "synthetic"));
        EXPECT_EQ(file_lines(text), expected);
        // The leading line break ties the key to the start of a line and the trailing one ends the
        // value, so a longer value that starts the same does not match.
        EXPECT_NE(text.find("\nmedium\t" + form.medium + "\n"), std::string::npos);
        // One search text over four lines checks their order and that nothing stands between them,
        // as well as their values.
        EXPECT_NE(text.find("\nexe\tHD/_.EXE\nexe-size\t300000\nexe-sha256\t" + exe_sha + "\ninstall-prefix\tHD/\n"),
                  std::string::npos);
        std::string audio;
        // Collects whole audio lines with their line breaks. With one break at 10 and the next at
        // 30, substr takes 20 characters from 11 to 30, the closing break included. The search
        // goes on from at + 1, so that closing break can also open the next audio line.
        for (std::size_t at = text.find("\naudio\t"); at != std::string::npos; at = text.find("\naudio\t", at + 1))
            audio += text.substr(at + 1, text.find('\n', at + 1) - at);
        EXPECT_EQ(audio, form.audio);
    }

    // The installed copy has its program file at the top: no prefix, exe "_.EXE", and standard output.
    const auto installed = run_tool({cli, "make-manifest", e.installed.string(), "hd-copy", "--name", "HD copy",
                                     "--language", "de", "--priority", "12"});
    EXPECT_EQ(installed.exit_code, 0);
    EXPECT_NE(installed.out.find("\npriority\t12\n"), std::string::npos);
    EXPECT_NE(installed.out.find("\nexe\t_.EXE\n"), std::string::npos);
    // An empty prefix is written as the bare key, without a tab after it.
    EXPECT_NE(installed.out.find("\ninstall-prefix\n"), std::string::npos);
    EXPECT_NE(installed.out.find("\nfile\tgame\t15\t"), std::string::npos) << "SUB/X.DAT is game data";
}

// Every line of a manifest as it is written, for a folder of names in any case: the header names the
// document that describes the format, the keys stand in their order, the files sorted by path.
TEST(MakeManifestText, EveryLineOfAFolderCopysManifest) {
    TempDir dir;
    // The sizes expected below are the lengths of these texts: "hello" 5, "map" 3, "game data" 9,
    // "read me" 7.
    write_file(dir / "copy" / "_.EXE", "hello");
    write_file(dir / "copy" / "map01" / "mb.dat", "map");
    write_file(dir / "copy" / "Sub" / "X.dat", "game data");
    write_file(dir / "copy" / "README.TXT", "read me");
    // Takes the name as it is on disk, in its own case, while the manifest shows the path in
    // capitals.
    const auto sha = [&](const std::string& file) { return sha256_of(dir / "copy" / file); };
    const auto made = run_tool({cli, "make-manifest", (dir / "copy").string(), "mine", "--name", "Mine", "--language",
                                "en", "--out", (dir / "mine.tsv").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // The order follows the capitalised path by byte value: '_' comes after the capital letters,
    // so _.EXE is last. Sorted by the names on disk, map01 would come after _.EXE instead. The
    // medium, priority and status lines are what the tool writes when no option sets them.
    const std::vector<std::string> expected = {
        "# Velmora edition manifest (docs/installer.md): file names, sizes and SHA-256 only, no game data.",
        "format\t1",
        "id\tmine",
        "name\tMine",
        "language\ten",
        "medium\tfloppy",
        "priority\t100",
        "status\tfull",
        "exe\t_.EXE",
        "exe-size\t5",
        "exe-sha256\t" + sha("_.EXE"),
        "install-prefix",
        "# file\t<kind>\t<size>\t<sha256>\t<path>",
        "file\tmap\t3\t" + sha("map01/mb.dat") + "\tMAP01/MB.DAT",
        "file\textra\t7\t" + sha("README.TXT") + "\tREADME.TXT",
        "file\tgame\t9\t" + sha("Sub/X.dat") + "\tSUB/X.DAT",
        "file\tgame\t5\t" + sha("_.EXE") + "\t_.EXE",
    };
    const std::string text = read_file(dir / "mine.tsv");
    // The line ends are checked on the raw text, before it is split into lines.
    EXPECT_TRUE(text.ends_with("\n"));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const auto lines = lines_of(text);
    // Must stop the test on a mismatch, since the loop indexes both vectors with one counter.
    ASSERT_EQ(lines.size(), expected.size()) << text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

TEST_F(MakeManifest, ShowsTheBytesHashedOnATerminalOnly) {
    const SyntheticEdition& e = *edition_;
    // Both runs use this one command, so their standard output can be compared byte for byte.
    const std::vector<std::string> command = {
        cli, "make-manifest", e.cue.string(), "synthetic", "--name", "n", "--language", "en"};
    const auto record = e.dir / "terminal";
    // The helper script takes the file for what the terminal received first, then the command to
    // run.
    std::vector<std::string> argv = {"python3", (script_dir / "on_terminal.py").string(), record.string()};
    argv.insert(argv.end(), command.begin(), command.end());
    const auto shown = run_tool(argv, {"VELMORA_LOG=warn"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    const std::string seen = read_file(record);
    EXPECT_TRUE(seen.starts_with("\rmake-manifest: hashed ")) << seen;
    // Progress ends with a carriage return and the escape sequence that erases to the end of the
    // line, so no progress text is left on the terminal.
    EXPECT_TRUE(seen.ends_with("\r\x1b[K")) << seen;

    const auto piped = run_tool(command, {"VELMORA_LOG=warn"});
    EXPECT_EQ(piped.exit_code, 0);
    // The manifest itself is the same with and without a terminal, so progress never mixes into
    // standard output.
    EXPECT_EQ(piped.out, shown.out);
    EXPECT_EQ(piped.err, "");
}

TEST_F(MakeManifest, OptionsInAnyCaseAndSeparator) {
    const SyntheticEdition& e = *edition_;
    // Backslashes and small letters in the two path options come out as the manifest's own form:
    // "\hd\" becomes HD/ and "hd\_.exe" becomes HD/_.EXE. The medium given replaces the floppy
    // that this folder gets by default. Its value is not free in case: 'CD' is refused in the next
    // test.
    const auto result = run_tool({cli, "make-manifest", e.tree.string(), "synthetic", "--name", "n", "--language", "en",
                                  "--install-prefix", "\\hd\\", "--exe", "hd\\_.exe", "--medium", "cd"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("\nexe\tHD/_.EXE\n"), std::string::npos);
    EXPECT_NE(result.out.find("\ninstall-prefix\tHD/\n"), std::string::npos);
    EXPECT_NE(result.out.find("\nmedium\tcd\n"), std::string::npos);
}

TEST_F(MakeManifest, RefusesWhatItCannotDescribe) {
    const SyntheticEdition& e = *edition_;
    const std::string usage = "usage: make-manifest <source> <edition-id> --name <text> --language <xx>\n"
                              "                     [--medium cd|floppy] [--priority <n>]\n"
                              "                     [--install-prefix <dir>] [--exe <path>] [--out <file>]\n";
    const std::string tree = e.tree.string();
    // One output path for all cases that name it, so a single check after each run shows that a
    // refusal left no file.
    const std::string out = (e.dir / "refused.tsv").string();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string log;
    };
    // Status 2 stands for a command line that cannot be used, 3 for a program file missing from
    // the source, and 1 for a manifest, medium or output file that is refused. The last argument
    // without an option is the edition id and those before it are sources, so the image, the
    // folder and "x" make two sources, and the folder alone counts as a missing argument.
    const Case cases[] = {
        {{tree, "x", "--language", "en"}, 2, "make-manifest: missing arguments"},
        {{tree, "--name", "n", "--language", "en"}, 2, "make-manifest: missing arguments"},
        {{tree, "x", "--name", "n", "--language", "en", "--bogus"}, 2, "make-manifest: unknown option '--bogus'"},
        {{e.iso.string(), tree, "x", "--name", "n", "--language", "en"},
         2,
         "make-manifest: several sources must all be floppy disk images; '" + e.iso.string() + "' is not"},
        {{tree, "x", "--name", "n", "--language", "en", "--exe", "GAME.EXE"},
         3,
         "make-manifest: EXE 'GAME.EXE' not found in " + tree + "\n"},
        {{tree, "x", "--name", "n", "--language", "english"},
         2,
         "make-manifest: --language 'english' must be a two-letter code such as en or de"},
        {{tree, "x", "--name", "n", "--language", "en", "--priority", "abc"},
         2,
         "make-manifest: --priority 'abc' must be a whole number in -2147483648..2147483647"},
        {{tree, "Upper", "--name", "n", "--language", "en", "--out", out}, 1, "generated manifest"},
        // Refused before the source is read: a source that is not there is never looked at.
        {{tree, "x", "--name", "n", "--language", "en", "--medium", "tape", "--out", out},
         1,
         "make-manifest: --medium 'tape' must be 'cd' or 'floppy'"},
        {{(e.dir / "nowhere").string(), "x", "--name", "n", "--language", "en", "--medium", "CD"},
         1,
         "make-manifest: --medium 'CD' must be 'cd' or 'floppy'"},
        {{tree, "x", "--name", "n", "--language", "en", "--out", (e.dir / "no" / "such" / "f.tsv").string()},
         1,
         "make-manifest: cannot write '" + (e.dir / "no" / "such" / "f.tsv").string() + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> argv = {cli, "make-manifest"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto result = run_tool(argv);
        EXPECT_EQ(result.exit_code, c.code);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.log), std::string::npos) << result.err;
        // Compares two truth values, so it also fails when the usage appears where it should not.
        // Status 2 brings the usage at the end, except for the refusal of mixed sources: its text
        // holds "several", the right side is false, and the usage must be absent.
        EXPECT_EQ(result.err.ends_with(usage), c.code == 2 && c.log.find("several") == std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// A name that would end its manifest line, or act on the terminal that shows it, is refused before
// the source is read (a source that is not there is never looked at), naming --name; umlauts and
// the like are taken as they stand.
TEST_F(MakeManifest, RefusesANameOfControlsBeforeTheSourceIsRead) {
    const SyntheticEdition& e = *edition_;
    // The raw name, the form the message quotes and the cause it gives. Some literals are split
    // because a hex escape takes in every hex digit that follows: "\x85" "B" would otherwise be
    // one escape. The bytes C2 9B are the UTF-8 form of a C1 control, while 9B alone is not UTF-8,
    // hence the different causes.
    struct Case {
        std::string name, shown, holds;
    };
    // clang-format off
    const Case cases[] = {
        {"A\tB",             "A\tB",                "a tab"},
        {"A\nB",             "A\\x0aB",            "a line break"},
        {"A\rB",             "A\\x0dB",            "a line break"},
        {"A\x1b[2JB",        "A\\x1b[2JB",         "ESC"},
        {"A\x07",            "A\\x07",             "a control character"},
        {"A\x7f",            "A\\x7f",             "a control character"},
        {"A\xc2\x9b" "2J",   "A\\xc2\\x9b2J",     "a C1 control"},
        {"A\xc2\x85" "B",    "A\\xc2\\x85B",      "a C1 control"},
        {"A\xe2\x80\xa8",    "A\\xe2\\x80\\xa8",  "U+2028 or U+2029"},
        {"A\xe2\x80\xa9" "B", "A\\xe2\\x80\\xa9B", "U+2028 or U+2029"},
        {"A\x9b" "2J",       "A\\x9b2J",           "bytes that are not UTF-8"},
        {"",                 "",                    "nothing"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Uses the quoted form, so that a failure report does not send the name's escape sequences
        // to the terminal.
        SCOPED_TRACE(c.shown);
        const auto result =
            run_tool({cli, "make-manifest", (e.dir / "nowhere").string(), "x", "--name", c.name, "--language", "en"});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("make-manifest: --name '" + c.shown + "' holds " + c.holds +
                                  "; an edition's name is printable text on one line\n"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(result.err.ends_with("[--exe <path>] [--out <file>]\n")) << result.err;
    }
    // The second byte of the umlaut is 84 and the dash holds 80 and 94, all in the range of C1
    // controls. The name passes only if it is judged by decoded characters and not byte by byte.
    const std::string name = "Deutsche CD \xc3\x84 \xe2\x80\x94 1.0";
    const auto taken = run_tool({cli, "make-manifest", e.tree.string(), "x", "--name", name, "--language", "de"});
    EXPECT_EQ(taken.exit_code, 0) << taken.err;
    EXPECT_NE(taken.out.find("\nname\t" + name + "\n"), std::string::npos) << taken.out;
}

// A manifest is never written over a file it describes, nor into the folder it lists: the user's
// copy stays as it was, and a manifest beside the source is still written.
TEST_F(MakeManifest, NeverWritesIntoItsSource) {
    // Has its own source, because the cases aim the output at the source's files and a failure
    // would damage the shared edition.
    TempDir dir;
    const auto tree = dir / "my game";
    write_file(tree / "_.EXE", random_bytes(4'000, 7));
    write_file(tree / "MAP01" / "MB.DAT", random_bytes(16'384, 8));
    const auto iso = dir / "cd.iso";
    run_tool_ok({"xorriso", "-as", "mkisofs", "-quiet", "-o", iso.string(), tree.string()});
    std::filesystem::create_directory_symlink(tree, dir / "link");
    const std::string exe_before = sha256_of(tree / "_.EXE");
    const std::string iso_before = sha256_of(iso);
    struct Case {
        std::filesystem::path source, out;
    };
    // Covers an existing file, a new file, a path through the link on either side, and an image
    // named as its own output. The link cases need the paths resolved: compared as text,
    // link/_.EXE does not lie below the folder.
    const Case cases[] = {
        {tree, tree / "_.EXE"},         {tree, tree / "MAP01" / "MB.DAT"},     {tree, tree / "manifest.tsv"},
        {tree, dir / "link" / "_.EXE"}, {dir / "link", tree / "manifest.tsv"}, {iso, iso},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out.string());
        const auto result = run_tool({cli, "make-manifest", c.source.string(), "mine", "--name", "n", "--language",
                                      "en", "--out", c.out.string()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(result.err.find("make-manifest: cannot write '" + c.out.string() +
                                  "': it would be written into the source being read"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(sha256_of(tree / "_.EXE"), exe_before);
        EXPECT_EQ(sha256_of(iso), iso_before);
        EXPECT_FALSE(std::filesystem::exists(tree / "manifest.tsv"));
    }
    // The name begins with the whole name of the source folder, so a test for a common text prefix
    // would wrongly refuse it. It has to be compared by path components.
    const auto beside = dir / "my game.tsv";
    run_tool_ok(
        {cli, "make-manifest", tree.string(), "mine", "--name", "n", "--language", "en", "--out", beside.string()});
    EXPECT_NE(read_file(beside).find("\nexe\t_.EXE\n"), std::string::npos);
}

TEST_F(MakeManifest, FloppySetOverSeveralImages) {
    TempDir dir;
    std::vector<std::string> argv = {cli, "make-manifest"};
    // The images are passed in the order b, a, the reverse of their labels DISK 2 and DISK 1.
    for (const std::string disk : {"b", "a"}) {
        const auto image = dir / (disk + ".ima");
        // -C creates the image file, with its size given in blocks of 1,024 bytes: 1440 makes a
        // 1.44 MB floppy disk.
        run_tool_ok({"mkfs.fat", "-C", "-F", "12", "-n", disk == "a" ? "DISK 1" : "DISK 2", image.string(), "1440"});
        write_file(dir / disk, disk == "a" ? "program" : "maps");
        // The "::" prefix means the root of the image given with -i, so the file gets its game
        // name there while the plain copy stays on disk for the hash below.
        run_tool_ok({"mcopy", "-i", image.string(), (dir / disk).string(), disk == "a" ? "::_.EXE" : "::MAP01.DAT"});
        argv.push_back(image.string());
    }
    argv.insert(argv.end(), {"floppy-set", "--name", "Floppies", "--language", "en"});
    const std::string text = run_tool_ok(argv);
    EXPECT_NE(text.find("\nmedium\tfloppy\n"), std::string::npos);
    // One list covers both disks, sorted by path and not by disk. The sizes are those of "maps"
    // (4) and "program" (7), and a MAP01.DAT at the top is game data, unlike MAP01/MB.DAT, which
    // is a map.
    EXPECT_EQ(file_lines(text), "file\tgame\t4\t" + sha256_of(dir / "b") + "\tMAP01.DAT\n" + "file\tgame\t7\t" +
                                    sha256_of(dir / "a") + "\t_.EXE\n");
}

} // namespace
