/*
 * Builds small data folders in temporary directories and checks what a scan makes of them: which
 * files are listed, in what order, under which kind and edition, and what is logged or thrown.
 * DataSet::scan returns a set that the lookups then work on, so a tree is written before it is
 * scanned. Name classification, manifest headers and the voice file probe are also called
 * directly, mostly with tables of cases. Log texts are part of the checks, so a LogCapture has to
 * exist before the call whose messages are counted.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/viewer/data_set.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::test::TempDir;
using vlm::viewer::AssetFile;
using vlm::viewer::AssetKind;
using vlm::viewer::DataSet;

fs::path python_data_folder(const TempDir& dir) {
    const fs::path root = dir / "data";
    vlm::test::run_tool_ok({"python3", VLM_VIEWER_TEST_DIR "/make_data_folder.py", root.string()});
    return root;
}

// Turns only std::runtime_error into text. A scan that succeeds yields "no error", which then
// shows up as a mismatch against the expected message; another exception type leaves the function
// and fails the calling test.
std::string message_of_scan(const fs::path& root) {
    try {
        DataSet::scan(root);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

TEST(DataSet, ScansTheImportedLayoutByEditionRank) {
    TempDir dir;
    const fs::path root = python_data_folder(dir);
    vlm::test::LogCapture log("viewer=debug");
    const DataSet set = DataSet::scan(root);

    EXPECT_TRUE(set.imported);
    EXPECT_EQ(set.editions, (std::vector<std::string>{"de-cd", "en-cd", "zz-bare"}));
    // Runs parallel to `editions`: the third entry is empty because zz-bare has no language, and
    // it must stay there to keep the indexes aligned.
    EXPECT_EQ(set.languages, (std::vector<std::string>{"de", "en", ""}));
    // 7 files in each edition's "files", DIALH.TXT and FAKE.VOC / ONLYEN.256, the sound and the
    // track, BARE.LBM: the subfolder, the stray file and the file at the top are not listed.
    EXPECT_EQ(set.files.size(), 19u);
    // The two counts differ by the files of kind `other`: FAKE.VOC is kept in the set, so it
    // counts among the 19, but it is not one of the 18 listed assets.
    EXPECT_EQ(vlm::test::log_count("data folder " + root.string() + ": 19 files, 18 listed assets (imported layout)"),
              1u);
    EXPECT_EQ(vlm::test::log_count("edition de-cd (priority 10, language 'de')"), 1u);
    EXPECT_EQ(vlm::test::log_count("FAKE.VOC is not a Creative Voice file; not listed"), 1u);

    // All files of a kind lie together in the kind table's order, by key, best edition first.
    for (std::size_t i = 1; i < set.files.size(); ++i) {
        const AssetFile& a = set.files[i - 1];
        const AssetFile& b = set.files[i];
        // Comparing neighbours is enough, since the order is transitive. The last alternative uses
        // <= and not <, so two entries with the same kind, key and edition would still pass.
        EXPECT_TRUE(a.kind < b.kind || (a.kind == b.kind && a.key < b.key) ||
                    (a.kind == b.kind && a.key == b.key && set.index_of(a.edition) <= set.index_of(b.edition)))
            << a.label() << " before " << b.label();
    }
    const AssetFile* sheet = set.find("T01.X32");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->kind, AssetKind::sprite_sheet);
    // The name keeps the spelling on disk, while stem() and the key are upper case. The request
    // "T01.X32" therefore finds the file stored as t01.x32.
    EXPECT_EQ(sheet->name, "t01.x32");
    EXPECT_EQ(sheet->edition, "de-cd");
    EXPECT_EQ(sheet->size, 16u);
    EXPECT_EQ(sheet->label(), "t01.x32 [de-cd]");
    EXPECT_EQ(sheet->stem(), "T01");
    EXPECT_EQ(set.find("tile.dat")->kind, AssetKind::sprite_directory);
    EXPECT_EQ(set.find("Speech.cd")->kind, AssetKind::voc_sound);
    EXPECT_EQ(set.find("TRACK02.FLAC")->kind, AssetKind::flac_track);
    const AssetFile* fake = set.find("fake.voc");
    ASSERT_NE(fake, nullptr);
    // The .VOC ending alone does not make a sound. The content is probed too, and a file that
    // fails the probe drops to `other` but can still be found by name.
    EXPECT_EQ(fake->kind, AssetKind::other);
    EXPECT_EQ(set.count(AssetKind::voc_sound), 1u);
    EXPECT_EQ(set.count(AssetKind::sprite_sheet), 2u);

    // A name in both editions comes from priority 10, whatever the case asked.
    EXPECT_EQ(vlm::test::read_file(set.find("dialh.txt")->path), "de");
    EXPECT_EQ(set.find("pname.txt")->key, "PNAME.TXT");
    EXPECT_EQ(vlm::test::read_file(set.find_in_edition("DialH.txt", "en-cd")->path), "en");
    // Only the file name is matched without regard to case. The edition id is compared exactly, so
    // "DE-CD" finds nothing where "de-cd" would.
    EXPECT_EQ(set.find_in_edition("DIALH.TXT", "DE-CD"), nullptr);
    EXPECT_EQ(set.find("ONLYEN.256")->edition, "en-cd");
    EXPECT_EQ(set.find("INSIDE.256"), nullptr);
    EXPECT_EQ(set.find("TOP.256"), nullptr);
    EXPECT_EQ(set.find("STRAY.TXT"), nullptr);

    EXPECT_EQ(set.index_of("de-cd"), 0u);
    EXPECT_EQ(set.index_of("zz-bare"), 2u);
    // An unknown edition gets the number of editions, here 3, as its index. That is one past the
    // last valid index, so it must be checked before it is used on `editions`.
    EXPECT_EQ(set.index_of("xx"), 3u);
    EXPECT_EQ(set.language_of("en-cd"), "en");
    EXPECT_EQ(set.language_of("xx"), "");
    // Compares addresses: require() hands out the very entry in `files` that find() points to, not
    // a copy.
    EXPECT_EQ(&set.require("R9.fmt"), set.find("R9.FMT"));
    try {
        (void)set.require("MISSING.DAT");
        // FAIL() records the failure and returns from the test without throwing, so the handler
        // below cannot swallow it.
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "MISSING.DAT is not in the data folder " + root.string());
    }
}

TEST(DataSet, PlainFoldersAndRootsThatAreNoFolders) {
    TempDir dir;
    // Without an "editions" folder the root is read as a plain folder. Only its top level is
    // listed, so sub/T01.X32 is left out and two files remain.
    const fs::path root = dir.make_tree({{"R9.FMT", ""}, {"noext", "x"}, {"sub/T01.X32", ""}}, "plain");
    vlm::test::LogCapture log;
    const DataSet set = DataSet::scan(root);
    EXPECT_FALSE(set.imported);
    EXPECT_TRUE(set.editions.empty());
    ASSERT_EQ(set.files.size(), 2u);
    // By key NOEXT would come before R9.FMT. The kind is compared first, and window_layout sorts
    // before `other`.
    EXPECT_EQ(set.files[0].kind, AssetKind::window_layout);
    EXPECT_EQ(set.files[0].label(), "R9.FMT");
    EXPECT_EQ(set.files[1].stem(), "NOEXT");
    // With no editions the not-found index is 0, the same number that means the best edition in an
    // imported set.
    EXPECT_EQ(set.index_of("anything"), 0u);
    EXPECT_EQ(set.language_of("anything"), "");
    EXPECT_EQ(vlm::test::log_count(": 2 files, 1 listed assets (plain folder)"), 1u);

    const std::string missing = message_of_scan(dir / "nowhere");
    EXPECT_TRUE(missing.starts_with("data folder '" + (dir / "nowhere").string() + "' is not a folder: ")) << missing;
    // The system's reason follows the prefix and its wording depends on the platform, so the test
    // only demands that some text is there. A root that exists but is a file has no such reason,
    // and its message is compared whole below.
    EXPECT_GT(missing.size(), ("data folder '" + (dir / "nowhere").string() + "' is not a folder: ").size());
    EXPECT_EQ(message_of_scan(root / "noext"), "data folder '" + (root / "noext").string() + "' is not a folder");

    const fs::path empty = dir / "empty";
    // An "editions" folder marks the imported layout even when it is empty. The result is a valid
    // set without files, not an error.
    fs::create_directories(empty / "editions");
    const DataSet none = DataSet::scan(empty);
    EXPECT_TRUE(none.imported);
    EXPECT_TRUE(none.files.empty());
    EXPECT_EQ(vlm::test::log_count(": 0 files, 0 listed assets (imported layout)"), 1u);
}

TEST(DataSet, EditionsWithoutPriorityComeLastByIdAndAVoiceFileThatFailsOnceIsStillASound) {
    TempDir dir;
    // The signature is 19 letters and spaces followed by the byte 0x1A, 20 bytes in all. The blank
    // after \x1a ends the escape; a hex digit there would be read as part of it.
    const std::string voc = "Creative Voice File\x1a rest";
    // Edition b is written before a, so the expected order c, a, b cannot come from the order of
    // creation. Only c has a manifest; its priority 5 beats the default of 1'000'000 that a and b
    // share, and their ids break the tie.
    const fs::path root = dir.make_tree({{"editions/b/files/X.VOC", "bad"},
                                         {"editions/a/files/X.VOC", voc},
                                         {"editions/c/manifest.tsv", "priority\t5\n"},
                                         {"editions/c/files/X.VOC", "bad"}},
                                        "ranks");
    const DataSet set = DataSet::scan(root);
    EXPECT_EQ(set.editions, (std::vector<std::string>{"c", "a", "b"}));
    // The best edition's copy is not a voice file, but the sound sorts before `other`.
    const AssetFile* found = set.find("x.voc");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, AssetKind::voc_sound);
    EXPECT_EQ(found->edition, "a");
    // Asking for the edition by name still reaches the copy that find() passed over.
    EXPECT_EQ(set.find_in_edition("X.VOC", "c")->kind, AssetKind::other);
}

TEST(DataSet, ClassifiesNamesByTheirUpperCaseKey) {
    struct Case {
        const char* key;
        AssetKind kind;
    };
    // The sheet names pin both ends of the range: T01 and T08 are sheets, T00 and T09 are not, and
    // T011 shows that exactly two digits are taken. XTILE.DAT shows that fixed names are compared
    // whole, not by their ending.
    const Case cases[] = {
        {"TITLE.256", AssetKind::picture_256},
        {"A.B.LBM", AssetKind::iff_picture},
        {"PLT1.COL", AssetKind::col_palettes},
        {"X.PAL", AssetKind::pal_palette},
        {"T01.X32", AssetKind::sprite_sheet},
        {"T08.X32", AssetKind::sprite_sheet},
        {"T09.X32", AssetKind::other},
        {"T00.X32", AssetKind::other},
        {"MT.X32", AssetKind::other},
        {"T011.X32", AssetKind::other},
        {"TILE.DAT", AssetKind::sprite_directory},
        {"XTILE.DAT", AssetKind::other},
        {"F.M16", AssetKind::font_16},
        {"F.M08", AssetKind::font_8},
        {"R9.FMT", AssetKind::window_layout},
        {"DIALH.TXT", AssetKind::dialogue_texts},
        {"DIAL.TXT", AssetKind::dialogue_texts},
        {"DIA.TXT", AssetKind::other},
        {"PNAME.TXT", AssetKind::speaker_titles},
        {"A.VOC", AssetKind::voc_sound},
        {"A.CD", AssetKind::voc_sound},
        {"A.FLAC", AssetKind::flac_track},
        {"NODOT", AssetKind::other},
        {"", AssetKind::other},
        {"t01.x32", AssetKind::other}, // only keys are classified: lower case is not a key
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlm::viewer::classify_name(c.key), c.kind) << c.key;
    // Only a to z change. The byte 0xE4 lies outside ASCII and passes through, whatever the
    // locale.
    EXPECT_EQ(vlm::viewer::upper_ascii("t01.x32\xe4z"), "T01.X32\xe4Z");
    EXPECT_EQ(vlm::viewer::asset_kind_name(AssetKind::voc_sound), "Creative Voice sound");
    EXPECT_EQ(vlm::viewer::asset_kind_group(AssetKind::font_8), "Fonts");
    // A number that belongs to no kind falls back to the text of `other`, so the lookup must check
    // its range before it indexes a table.
    EXPECT_EQ(vlm::viewer::asset_kind_name(static_cast<AssetKind>(200)), "other");
    EXPECT_EQ(vlm::viewer::asset_kind_group(static_cast<AssetKind>(14)), "Other");
}

TEST(DataSet, ManifestHeaders) {
    TempDir dir;
    struct Case {
        std::string text;
        std::int32_t priority;
        std::string language;
        std::size_t warnings;
        // The default lets most rows below leave this field out.
        std::size_t too_long = 0; ///< warnings of a line that ends the reading
    };
    std::string sixty_five;
    for (int i = 0; i < 64; ++i)
        sixty_five += "file\tX\n";
    sixty_five += "priority\t3\n";
    // Long lines count as one line each, however long; the 64th line is still read.
    std::string long_lines;
    for (int i = 0; i < 63; ++i)
        long_lines += std::string(70'000, 'n') + "\n";
    // A line of exactly 1 MiB is skipped over and reading goes on. With one byte more the reading
    // ends there with a warning, so the language after it stays empty.
    const std::string mib(std::size_t{1} << 20, 'n');
    // A value that cannot be read leaves the earlier one in place: "4" followed by an empty
    // priority gives 4 and one warning. 2147483648 is one more than a 32-bit signed integer holds
    // and is refused like a word. Only the first 1'024 bytes of a line are kept, and "language\t"
    // takes 9 of them, so 1'015 of the 2'000 letters remain. The separator must be a tab and the
    // field name lower case.
    const std::vector<Case> cases = {
        {"priority\t20\r\nlanguage\tde\r\n", 20, "de", 0},
        {"priority\t10 and more\n", 10, "", 0},
        {"priority\t  -7\n", -7, "", 0},
        {"priority\t+8\n", 8, "", 0},
        {"priority\tten\n", 1'000'000, "", 1},
        {"priority\t4\npriority\t\n", 4, "", 1},
        {"priority\t2147483648\n", 1'000'000, "", 1},
        {"priority\t1\npriority\t2\nlanguage\ten\nlanguage\tfr", 2, "fr", 0},
        {"priority 5\nPriority\t6\n", 1'000'000, "", 0},
        {sixty_five, 1'000'000, "", 0},
        {std::string(5'000'000, 'x') + "\npriority\t1\n", 1'000'000, "", 0, 1},
        {"name\t" + std::string(70'000, 'n') + "\nlanguage\tde\r\npriority\t5\n", 5, "de", 0},
        {"language\t" + std::string(2'000, 'd') + "\r\npriority\t7\n", 7, std::string(1'024 - 9, 'd'), 0},
        {long_lines + "language\ten", 1'000'000, "en", 0},
        {long_lines + "x\nlanguage\ten", 1'000'000, "", 0},
        {"priority\t1\n" + mib + "\nlanguage\ten\n", 1, "en", 0},
        {"priority\t1\n" + mib + "n\nlanguage\ten\n", 1, "", 0, 1},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row keeps the counts apart; otherwise the warnings of earlier
        // rows would add up.
        vlm::test::LogCapture log;
        vlm::test::write_file(dir / "manifest.tsv", c.text);
        const auto header = vlm::viewer::read_manifest_header(dir / "manifest.tsv");
        // Some texts are megabytes long, so only their first 40 bytes go into a failure message.
        EXPECT_EQ(header.priority, c.priority) << c.text.substr(0, 40);
        EXPECT_EQ(header.language, c.language) << c.text.substr(0, 40);
        EXPECT_EQ(vlm::test::log_count("is not a number"), c.warnings) << c.text.substr(0, 40);
        EXPECT_EQ(vlm::test::log_count("bytes; the lines after it are not read"), c.too_long) << c.text.substr(0, 40);
    }
    EXPECT_EQ(vlm::viewer::read_manifest_header(dir / "missing.tsv").priority, 1'000'000);
}

TEST(DataSet, ACdEditionsGameFilesStandInItsInstallPrefix) {
    struct Case {
        const char* what;
        std::string prefix_line; ///< the manifest's install-prefix line
        std::string game_folder; ///< where below "files" the game's own files lie
        bool listed;             ///< R9.FMT is found
        std::size_t warnings;
    };
    // The two refused prefixes put the files in HD all the same. With the prefix ignored only the
    // top of "files" is listed, so R9.FMT is not found there and one warning is logged.
    const Case cases[] = {
        {"a CD edition", "install-prefix\tHD/\n", "HD", true, 0},
        {"a deeper prefix", "install-prefix\tGAME/DATA/\n", "GAME/DATA", true, 0},
        {"no prefix", "install-prefix\n", "", true, 0},
        {"no prefix line", "", "", true, 0},
        {"a prefix leading out of the edition", "install-prefix\t../HD/\n", "HD", false, 1},
        {"an absolute prefix", "install-prefix\t/HD/\n", "HD", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path edition = dir / "editions" / "de-cd";
        vlm::test::write_file(edition / "manifest.tsv", "format\t1\nid\tde-cd\npriority\t10\n" + c.prefix_line);
        const fs::path game = c.game_folder.empty() ? edition / "files" : edition / "files" / c.game_folder;
        vlm::test::write_file(game / "R9.FMT", "r9");
        vlm::test::write_file(game / "MAP01" / "AV.DAT", "map");
        // A file of the medium outside the game's folder stays listed; the game's own copy wins.
        vlm::test::write_file(edition / "files" / "INTRO.256", "medium");
        // Without a prefix both paths are the same file, and writing this one would overwrite the
        // medium's copy that the check below expects.
        if (!c.game_folder.empty()) vlm::test::write_file(game / "INTRO.256", "game");
        vlm::test::LogCapture log;
        const DataSet set = DataSet::scan(dir.path());
        const AssetFile* r9 = set.find("R9.FMT");
        // One comparison covers both outcomes: a listed file that is missing fails, and so does a
        // file found despite a refused prefix.
        ASSERT_EQ(r9 != nullptr, c.listed);
        if (r9) {
            EXPECT_EQ(r9->path, game / "R9.FMT");
            EXPECT_EQ(vlm::test::read_file(set.find("INTRO.256")->path), c.game_folder.empty() ? "medium" : "game");
        }
        EXPECT_EQ(set.find("AV.DAT"), nullptr) << "map folders are not entered";
        EXPECT_EQ(vlm::test::log_count("is not a folder below the edition's files; ignored"), c.warnings);
    }
    // A game folder of an import given as a plain folder lists its own files.
    TempDir dir;
    vlm::test::write_file(dir / "HD" / "R9.FMT", "r9");
    EXPECT_NE(DataSet::scan(dir / "HD").find("R9.FMT"), nullptr);
}

TEST(DataSet, ManifestHeadersNameTheInstallPrefix) {
    TempDir dir;
    struct Case {
        std::string text;
        std::string prefix;
    };
    // As with the other fields the last line counts, even when it is empty: "HD/" followed by a
    // bare install-prefix ends as no prefix. A carriage return before the line end is not part of
    // the value.
    const Case cases[] = {
        {"install-prefix\tHD/\n", "HD/"}, {"install-prefix\tHD/\r\n", "HD/"},
        {"install-prefix\n", ""},         {"install-prefix\tHD/\ninstall-prefix\n", ""},
        {"install-prefix HD/\n", ""},     {"priority\t10\n", ""},
    };
    for (const Case& c : cases) {
        vlm::test::write_file(dir / "manifest.tsv", c.text);
        EXPECT_EQ(vlm::viewer::read_manifest_header(dir / "manifest.tsv").install_prefix, c.prefix) << c.text;
    }
}

TEST(DataSet, ProbesNeverWaitOnAPipe) {
    TempDir dir;
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // A probe that opened it without checking the file type would hang the test instead of failing
    // it.
    vlm::test::run_tool_ok({"mkfifo", (dir / "manifest.tsv").string()});
    vlm::test::run_tool_ok({"mkfifo", (dir / "PIPE.VOC").string()});
    EXPECT_EQ(vlm::viewer::read_manifest_header(dir / "manifest.tsv").priority, 1'000'000);
    EXPECT_FALSE(vlm::viewer::is_voc_file(dir / "PIPE.VOC"));
    // A link to a voice file is followed, as the listing follows it.
    vlm::test::write_file(dir / "REAL.VOC", "Creative Voice File\x1a");
    fs::create_symlink(dir / "REAL.VOC", dir / "LINK.VOC");
    EXPECT_TRUE(vlm::viewer::is_voc_file(dir / "LINK.VOC"));
    // 18 bytes, two short of the signature. A short read must count as no match, not as a match of
    // the part that is there.
    vlm::test::write_file(dir / "SHORT.VOC", "Creative Voice Fil");
    EXPECT_FALSE(vlm::viewer::is_voc_file(dir / "SHORT.VOC"));
}

// What the listing cannot take as a file is kept with its reason, so that a pipe or a link to
// nowhere under a game file's name is named as such and not reported as missing.
TEST(DataSet, KeepsTheEntriesItCannotListWithTheirReasons) {
    TempDir dir;
    const fs::path root = dir / "game";
    vlm::test::write_file(root / "R9.FMT", "x");
    // The pipe has a lower-case name while the request below is in upper case. The kept entries
    // are found by key too, and the message shows the path as it is on disk.
    vlm::test::run_tool_ok({"mkfifo", (root / "pname.txt").string()});
    fs::create_symlink(root / "nowhere", root / "DIALH.TXT");
    // A subfolder is passed over without a reason being kept, so asking for MAP01 gives the
    // ordinary message for a missing file.
    fs::create_directories(root / "MAP01");
    const DataSet set = DataSet::scan(root);
    EXPECT_EQ(set.files.size(), 1u);
    const auto reason_of = [&](std::string_view name) {
        try {
            (void)set.require(name);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        // Spelled as std::string because both returns of the lambda must have the same type for it
        // to be deduced.
        return std::string("found");
    };
    EXPECT_EQ(reason_of("PNAME.TXT"), (root / "pname.txt").string() + ": not a regular file");
    EXPECT_EQ(reason_of("DIALH.TXT"), (root / "DIALH.TXT").string() + ": No such file or directory");
    EXPECT_EQ(reason_of("MAP01"), "MAP01 is not in the data folder " + root.string());
    EXPECT_EQ(reason_of("R9.FMT"), "found");
    EXPECT_EQ(set.unlisted_folder(), nullptr);
}

} // namespace
