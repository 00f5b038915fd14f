#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/game_lists.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/cli/cli.hpp>
#include <vlm/core/bytes.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/save/av.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/save/writer_lock.hpp>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::lines_of;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;

const std::string cli = VLM_CLI_PATH;
const std::string tests_dir = VLM_TESTS_DIR;

vlm::test::ToolResult save(std::vector<std::string> args) {
    args.insert(args.begin(), {cli, "save"});
    return run_tool(args, {"VELMORA_LOG="});
}

// A folder of the original format written by a Python struct writer: 13 files for a map, 16 for a save.
fs::path write_folder(const fs::path& folder, int count, int seed, bool lower = false) {
    std::vector<std::string> args = {"python3", tests_dir + "/cli/save_folder.py", folder.string(),
                                     std::to_string(count), std::to_string(seed)};
    if (lower) args.push_back("--lower");
    run_tool_ok(args);
    return folder;
}

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    const std::string text = read_file(path);
    return {text.begin(), text.end()};
}

std::string lower_case(std::string_view name) {
    std::string out(name);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

std::size_t count_lines(const std::string& text, const std::string& prefix) {
    const auto lines = lines_of(text);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); }));
}

bool has_line(const std::string& text, const std::string& line) {
    const auto lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The check value as a Python one-liner computes it from the file.
std::string python_check_value(const fs::path& av) {
    return run_tool_ok({"python3", "-c",
                        "import struct,sys;d=open(sys.argv[1],'rb').read();"
                        "w=lambda o:struct.unpack_from('<H',d,o)[0];b=lambda o:struct.unpack_from('<b',d,o)[0];"
                        "c=struct.unpack_from('<i',d,5044)[0];r=abs(c)%10000*(1 if c>=0 else -1);"
                        "print((w(6)%10+w(52)+w(10)+b(25)+b(21)+r)%65536)",
                        av.string()});
}

const std::vector<std::string> usage_lines = {
    "usage: save info <folder>",
    "       save roundtrip <folder> [--out <dir>] [--verbose]",
    "       save to-save <map folder> --out <dir>",
    "       save newgame <folder> --out <dir> [--scenario <1..10>]",
    "  info       list the files, the AV.DAT header and the check value",
    "  roundtrip  read, decode AV.DAT, encode it again and compare every file byte",
    "             for byte; with --out also write the set there and compare the",
    "             re-read copy; --verbose also lists the files that match",
    "  to-save    write a map folder as a complete save folder (CE/CI/CJ in the",
    "             reset state) without starting a new game: the map's stored date",
    "             and cash are kept",
    "  newgame    start a new game from a map folder and write it as a save set",
    "             to --out; the scenario is the nn of a folder named MAPnn, else",
    "             --scenario",
};

// A folder named with control bytes is printed as every result line prints a name: an ESC or a BEL
// never reaches the terminal, and a newline cannot start a forged line of its own.
TEST(SaveCommand, WrittenToPrintsTheFolderPrintable) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP03", 13, 1, /*lower=*/true);
    for (const std::string action : {"newgame", "to-save"}) {
        SCOPED_TRACE(action);
        const fs::path out = dir / (action + "\x1b[31m\x07\nFATAL [app] forged");
        const auto r = save({action, map.string(), "--out", out.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(fs::is_directory(out));
        const std::string shown = (dir / action).string() + "\\x1b[31m\\x07\\x0aFATAL [app] forged";
        EXPECT_NE(r.out.find("  written to " + shown), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\nFATAL"), std::string::npos) << r.out;
    }
}

TEST(SaveCommand, NewGameWritesASaveOfTheScenario) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP03", 13, 1, /*lower=*/true);
    const fs::path out = dir / "S";
    const auto r = save({"newgame", map.string(), "--out", out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, "  written to " + out.string())) << r.out;

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), 18u); // sixteen files, SAV and the sidecar
    for (const auto& info : vlm::save::save_file_table)
        EXPECT_EQ(fs::file_size(out / info.name), info.size) << info.name;
    EXPECT_EQ(fs::file_size(out / "SAV"), 0u);
    EXPECT_NE(read_file(out / "VELMORA.JSON").find("\"format\": \"velmora-save\""), std::string::npos);

    const auto av = bytes_of(out / "AV.DAT");
    const auto map_av = bytes_of(map / "av.dat");
    EXPECT_EQ(vlm::core::le16(av, 0), 3);
    EXPECT_EQ(vlm::core::le16(av, 22), 3000);
    EXPECT_EQ(vlm::core::le16(av, 20), 0);
    EXPECT_EQ(vlm::core::le16(av, 24), 0);
    EXPECT_TRUE(std::all_of(av.begin() + 72, av.begin() + 84, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(av.begin() + 6880, av.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::to_string(vlm::core::le16(av, 70)) + "\n", python_check_value(out / "AV.DAT"));

    // The areas the original clears when it stores a game, and the words a new game clears.
    // clang-format off
    //                                    offset  length
    const std::pair<std::size_t, std::size_t> cleared[] = {
        {76, 4}, {82, 2}, {128, 2}, {140, 2}, {192, 8}, {202, 4}, {290, 4}, {296, 6}, {312, 4}, {324, 4},
        {352, 8}, {364, 4}, {378, 2}, {390, 6}, {3702, 4}, {3738, 4}, {4776, 2}, {4858, 26}, {4896, 4},
        {4, 2}, {28, 2}, {30, 2},
    };
    // clang-format on
    for (const auto& [offset, length] : cleared)
        for (std::size_t i = offset; i < offset + length; ++i)
            EXPECT_EQ(av[i], 0) << i;

    // The mapped fields hold the started state, and every other byte is the map's: encoding the
    // started state over the map's bytes, with the words a new game sets, gives the file exactly.
    const vlm::save::AvImage started = vlm::save::decode_av(av);
    EXPECT_EQ(started.state.year, 1);
    EXPECT_EQ(started.state.month, 4);
    EXPECT_EQ(started.state.day, 1);
    // The start day's upkeep of the map's random stations is booked on the start capital.
    EXPECT_GT(started.state.cash, 12'000'000);
    EXPECT_LE(started.state.cash, 12'500'000);
    EXPECT_EQ(started.state.shares_held[0], 5000);
    vlm::save::AvImage expected{started.state, {}};
    std::copy(map_av.begin(), map_av.end(), expected.raw.begin());
    for (const auto& [offset, value] :
         {std::pair<std::size_t, std::uint16_t>{0, 3}, {22, 3000}, {20, 0}, {24, 0}, {4, 0}, {28, 0}, {30, 0}})
        vlm::save::av_set_word(expected, offset, value);
    EXPECT_EQ(vlm::save::encode_av(expected, vlm::save::AvWriteMode::finish), av);
    for (std::size_t i = 0; i < 12; ++i) {
        const auto& info = vlm::save::save_file_table[i];
        EXPECT_EQ(bytes_of(out / info.name), bytes_of(map / lower_case(info.name))) << info.name;
    }

    const auto info = save({"info", out.string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    const auto lines = lines_of(info.out);
    ASSERT_GE(lines.size(), 5u) << info.out;
    EXPECT_EQ(lines[0], out.string());
    EXPECT_EQ(lines[1], "  save: scenario 3, name 'RIVERTON', date 001-04-01 00:000, cash " +
                            std::to_string(started.state.cash) + " units");
    const std::string check = std::to_string(static_cast<std::int16_t>(vlm::core::le16(av, 70)));
    EXPECT_EQ(lines[2], "  check value: stored " + check + ", computed " + check);
    EXPECT_TRUE(has_line(info.out, "  sidecar: version 2, release '', vanilla")) << info.out;
    EXPECT_TRUE(has_line(info.out, "  marker file: SAV (0 bytes)")) << info.out;
    EXPECT_EQ(lines.back(), "  original loader would succeed");

    fs::remove(out / "CJ.DAT");
    const auto without_cj = save({"info", out.string()});
    EXPECT_EQ(without_cj.exit_code, 0);
    EXPECT_EQ(lines_of(without_cj.out).back(), "  original loader would report an error");
    EXPECT_TRUE(has_line(without_cj.out, "  issue: CJ.DAT: missing (buffer keeps its previous content)"));
}

// The name is shown as the game shows it, read in the game's code page: its umlauts and sharp s are
// letters, not the bytes that stand for them. So in `save info` and in the line after a write.
TEST(SaveCommand, InfoShowsTheMapsNameAsTheGameDoes) {
    TempDir dir;
    vlm::test::write_file(dir / "none.jsonl", "");
    const fs::path map = dir / "MAP02";
    run_tool_ok({cli, "map", "edit", "--blank", "--profile", "2", "--name",
                 "\xC3\x96\xC3\x9C\xC3\x9F \xC3\x84"
                 "A",
                 "--script", (dir / "none.jsonl").string(), "--out", map.string()});
    const std::string shown = "name '\xC3\x96\xC3\x9C\xC3\x9F \xC3\x84"
                              "A'";
    const auto info = save({"info", map.string()});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("  map: scenario 2, " + shown + ", date "), std::string::npos) << info.out;
    for (const std::string action : {"newgame", "to-save"}) {
        SCOPED_TRACE(action);
        const fs::path out = dir / action;
        const auto r = save({action, map.string(), "--out", out.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(": scenario 2, " + shown + ", date "), std::string::npos) << r.out;
        const auto again = save({"info", out.string()});
        EXPECT_NE(again.out.find("  save: scenario 2, " + shown + ", date "), std::string::npos) << again.out;
    }
}

TEST(SaveCommand, RoundTripsAStartedGameAndRandomFolders) {
    TempDir dir;
    const fs::path started = dir / "S";
    ASSERT_EQ(save({"newgame", write_folder(dir / "MAP04", 13, 2).string(), "--out", started.string()}).exit_code, 0);
    struct Case {
        fs::path folder;
        std::size_t files;
        bool out;
    };
    const Case cases[] = {
        {started, 16, false},
        {write_folder(dir / "MAP05", 13, 3), 13, false},
        {write_folder(dir / "SAVE1", 16, 4), 16, true},
        {write_folder(dir / "m6", 13, 5, true), 13, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        std::vector<std::string> args = {"roundtrip", c.folder.string(), "--verbose"};
        if (c.out) args.insert(args.end(), {"--out", (dir / "copy" / c.folder.filename()).string()});
        const auto r = save(args);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(lines_of(r.out)[0], c.folder.string());
        EXPECT_EQ(count_lines(r.out, "  same "), c.out ? 2 * c.files : c.files) << r.out;
        EXPECT_EQ(count_lines(r.out, "  DIFF"), 0u) << r.out;
        EXPECT_EQ(lines_of(r.out).back(), "  round trip: identical");
    }
}

TEST(SaveCommand, RoundTripCountsNoReadIssue) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP05", 13, 3);
    const auto quiet = save({"roundtrip", map.string()});
    EXPECT_EQ(quiet.exit_code, 0);
    EXPECT_EQ(lines_of(quiet.out), (std::vector<std::string>{map.string(), "  round trip: identical"}));

    // A file of the wrong size is a read issue only: it is not compared with the disk.
    run_tool_ok({"truncate", "-s", "100", (map / "MB.DAT").string()});
    const auto shorter = save({"roundtrip", map.string()});
    EXPECT_EQ(shorter.exit_code, 0) << shorter.out;
    EXPECT_EQ(lines_of(shorter.out),
              (std::vector<std::string>{map.string(),
                                        "  issue: MB.DAT: 100 bytes, expected 16384: only the first 100 bytes are "
                                        "overwritten",
                                        "  round trip: identical"}));
}

// A set file that is there but no regular file the game could load, or cannot be read, is never
// "identical": a folder, a pipe (read without waiting), a device or a link that leads nowhere fails
// the command; a file of the right size that cannot be read, or a link to one, differs from the set.
TEST(SaveCommand, ARoundTripFailsOnSetFilesItCannotCompare) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> make; ///< turns the map folder's MB.DAT into the case
        std::string out_line;                      ///< the last line on standard output, if any
        std::string err_part;                      ///< a part of the log on standard error, if any
        bool needs_no_root = false;
    };
    const auto replace = [](const fs::path& file, const std::function<void()>& make) {
        fs::remove(file);
        make();
    };
    const Case cases[] = {
        {"folder", [&](const fs::path& file) { replace(file, [&] { fs::create_directory(file); }); }, "",
         "command 'save' failed: {}: Is a directory"},
        {"pipe", [&](const fs::path& file) { replace(file, [&] {
                                                 run_tool_ok({"mkfifo", file.string()});
                                             }); }, "",
         "command 'save' failed: {}: not a regular file"},
        {"device", [&](const fs::path& file) { replace(file, [&] { fs::create_symlink("/dev/zero", file); }); }, "",
         "command 'save' failed: {}: not a regular file"},
        {"link to nowhere",
         [&](const fs::path& file) {
             replace(file, [&] { fs::create_symlink(file.parent_path() / "nowhere", file); });
         },
         "", "command 'save' failed: {}: No such file or directory"},
        {"link to a copy",
         [](const fs::path& file) {
             fs::rename(file, file.parent_path() / "kept");
             fs::create_symlink(file.parent_path() / "kept", file);
         },
         "  round trip: 1 problem(s)", ""},
        {"unreadable", [](const fs::path& file) { fs::permissions(file, fs::perms::none); },
         "  round trip: 1 problem(s)", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_no_root && geteuid() == 0) continue;
        TempDir dir;
        const fs::path map = write_folder(dir / "MAP05", 13, 3);
        const fs::path mb = map / "MB.DAT";
        c.make(mb);
        const auto r = save({"roundtrip", map.string(), "--out", (dir / "copy").string()});
        EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
        EXPECT_FALSE(has_line(r.out, "  round trip: identical")) << r.out;
        if (!c.err_part.empty()) {
            EXPECT_NE(r.err.find(fmt::format(fmt::runtime(c.err_part), mb.string())), std::string::npos) << r.err;
        }
        if (!c.out_line.empty()) {
            EXPECT_TRUE(has_line(r.out, "  DIFF MB.DAT differs from the file on disk")) << r.out;
            EXPECT_EQ(lines_of(r.out).back(), c.out_line) << r.out;
        }
        if (c.needs_no_root) fs::permissions(mb, fs::perms::owner_read | fs::perms::owner_write);
    }
}

// The read goes on past the special files and reports each; the disk comparison stops at the first.
TEST(SaveCommand, RoundTripReadsPastSpecialFiles) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP05", 13, 3);
    fs::remove(map / "MB.DAT");
    fs::create_directory(map / "MB.DAT");
    fs::remove(map / "DC.DAT");
    fs::create_symlink(dir / "nowhere", map / "DC.DAT");
    fs::remove(map / "AV.DAT");
    run_tool_ok({"mkfifo", (map / "AV.DAT").string()});
    fs::remove(map / "AT.DAT");
    fs::create_symlink("/dev/zero", map / "AT.DAT");
    const auto r = save({"roundtrip", map.string()});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    for (const char* name : {"MB.DAT", "DC.DAT", "AT.DAT", "AV.DAT"})
        EXPECT_TRUE(has_line(r.out, std::string("  issue: ") + name + ": missing (buffer keeps its previous content)"))
            << r.out;
    EXPECT_FALSE(has_line(r.out, "  round trip: identical")) << r.out;
    EXPECT_NE(r.err.find("command 'save' failed: "), std::string::npos) << r.err;
}

TEST(SaveCommand, ToSaveKeepsTheMapsAvDat) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP03", 13, 6);
    const fs::path out = dir / "T";
    const auto r = save({"to-save", map.string(), "--out", out.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(bytes_of(out / "AV.DAT"), bytes_of(map / "AV.DAT"));
    EXPECT_TRUE(has_line(r.out, "  sidecar: version 2, release '', vanilla")) << r.out;
    EXPECT_EQ(lines_of(r.out).back(), "  written to " + out.string() + " as a save");
    EXPECT_TRUE(fs::exists(out / "CJ.DAT"));
    EXPECT_TRUE(fs::exists(out / "SAV"));
}

// The block ends with where the save went only when it went there; a failed write names its
// problem instead and ends with 1.
TEST(SaveCommand, SaysWrittenToOnlyAfterAWriteThatSucceeded) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP03", 13, 6);
    struct Case {
        std::string name;
        fs::path out;
        int exit_code;
    };
    vlm::test::write_file(dir / "file", "a file, not a folder");
    fs::create_directories(dir / "T" / "AV.DAT");
    const Case cases[] = {
        {"below a file", dir / "file" / "T", 1},
        {"a folder at one of the set's names", dir / "T", 1},
        {"a new folder", dir / "fresh", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = save({"to-save", map.string(), "--out", c.out.string()});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_EQ(has_line(r.out, "  written to " + c.out.string() + " as a save"), c.exit_code == 0) << r.out;
    }
}

TEST(SaveCommand, ARoundTripIntoAFolderThatCannotBeMadeCountsItsWriteIssues) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP03", 13, 6);
    vlm::test::write_file(dir / "file", "a file, not a folder");
    const fs::path out = dir / "file" / "T";
    const auto r = save({"roundtrip", map.string(), "--out", out.string()});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    // The write's issue is printed and counted, and the round trip ends with its count; the folder
    // that was never made is not read back as a missing source folder.
    EXPECT_EQ(count_lines(r.out, "  issue: "), 1u) << r.out;
    EXPECT_TRUE(r.out.ends_with("  round trip: 1 problem(s)\n")) << r.out;
    EXPECT_EQ(r.err.find("does not exist or is not a directory"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST(SaveCommand, Refusals) {
    TempDir dir;
    const fs::path map3 = write_folder(dir / "MAP03", 13, 7);
    const fs::path mymap = write_folder(dir / "MYMAP", 13, 7);
    const std::string x = (dir / "X").string();
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err; // a text the log shows
        bool usage;
    };
    std::vector<Case> cases = {
        {{"newgame", mymap.string(), "--out", x},
         2,
         "save newgame: no scenario number in '" + mymap.string() + "'; pass --scenario",
         false},
        {{"newgame", map3.string()}, 2, "save newgame: --out <dir> is required", false},
        {{"to-save", map3.string()}, 2, "save to-save: --out <dir> is required", false},
        {{"Info", map3.string()}, 2, "save: unknown action 'Info'", true},
        {{"info"}, 2, "save: expected: info|roundtrip|newgame <folder>", true},
        {{"info", map3.string(), "extra"}, 2, "save: expected: info|roundtrip|newgame <folder>", true},
        {{"info", map3.string(), "--out"}, 2, "save: option --out needs a value", true},
        {{"info", (dir / "none").string()},
         1,
         "save folder '" + (dir / "none").string() + "' does not exist or is not a directory",
         false},
        {{"newgame", map3.string(), "--out", map3.string()}, 2, "save newgame: --out is the folder being read", false},
        {{"to-save", map3.string(), "--out", map3.string() + "/"},
         2,
         "save to-save: --out is the folder being read",
         false},
        {{"roundtrip", map3.string(), "--out", map3.string()},
         2,
         "save roundtrip: --out is the folder being read",
         false},
    };
    // --scenario is a whole number of the game's scenarios or a usage error, whatever the folder's
    // name says.
    for (const std::string scenario : {"0", "11", "5abc", "7x", " 7", "-1", "abc", "x7", "99999999999"})
        cases.push_back({{"newgame", map3.string(), "--out", x, "--scenario", scenario},
                         2,
                         "save: --scenario '" + scenario + "' must be a whole number in 1..10",
                         true});
    const auto names = vlm::test::names_in(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.err);
        const auto before = bytes_of(map3 / "AV.DAT");
        const auto r = save(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        const auto err_lines = lines_of(r.err);
        const bool usage =
            std::search(err_lines.begin(), err_lines.end(), usage_lines.begin(), usage_lines.end()) != err_lines.end();
        EXPECT_EQ(usage, c.usage) << r.err;
        EXPECT_EQ(bytes_of(map3 / "AV.DAT"), before);
        EXPECT_FALSE(fs::exists(map3 / "SAV"));
        EXPECT_FALSE(fs::exists(x));
        EXPECT_EQ(vlm::test::names_in(dir.path()), names);
    }
}

// An empty path, what an unset variable in --out "$DIR" gives, names no file or folder: the save
// actions refuse it as a missing --out, the other writers as a usage error naming the option, and
// the map export names the option, each at once, and nothing is written into the folder the command
// runs in. An empty --log-file or --crash-dir is an option not given.
TEST(SaveCommand, AnEmptyPathIsRefusedAtOnce) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP03", 13, 40);
    const fs::path script = dir / "none.jsonl";
    vlm::test::write_file(script, "");
    const fs::path blank = dir / "BLANK";
    run_tool_ok(
        {cli, "map", "edit", "--blank", "--profile", "3", "--script", script.string(), "--out", blank.string()});
    const fs::path here = dir / "here";
    fs::create_directories(here);
    struct Case {
        std::vector<std::string> args; ///< after the tool
        int exit_code;
        std::string line; ///< a text its output shows
    };
    std::vector<Case> cases;
    for (const std::string action : {"newgame", "to-save", "roundtrip"})
        for (const std::vector<std::string>& out : {std::vector<std::string>{"--out", ""}, {"--out="}}) {
            std::vector<std::string> args = {"save", action, map.string()};
            args.insert(args.end(), out.begin(), out.end());
            cases.push_back({args, 2, "save " + action + ": --out <dir> is required"});
        }
    for (const std::string as : {"map", "save", "package"}) {
        std::vector<std::string> args = {"map", "export",  blank.string(), "--as",      as,          "--out",
                                         "",    "--force", "--author",     "A. Author", "--license", "CC0-1.0"};
        cases.push_back({args, 1, "refused: no folder given: --out is empty"});
        if (as == "package") {
            args.push_back("--zip");
            cases.push_back({args, 1, "refused: no folder given: --out is empty"});
        }
    }
    const fs::path home = dir / "home";
    fs::create_directories(home);
    const std::string source = (dir / "source").string();
    vlm::test::write_file(dir / "source" / "A.TXT", "a");
    const std::string journal = "no file given: --journal is empty";
    const std::string editions = "no folder given: --editions is empty";
    // A CD image holding A.TXT, made by xorriso; a target that the refusals leave unmade.
    const std::string disc = (dir / "disc.iso").string();
    run_tool_ok({"xorriso", "-outdev", disc, "-map", source, "/"});
    const std::string target = (dir / "target").string();
    const std::vector<Case> path_options = {
        {{"language", "template", "--out", ""}, 2, "language: no file given: --out is empty"},
        {{"language", "template", "--out="}, 2, "language: no file given: --out is empty"},
        {{"mod", "api", "--out", ""}, 2, "mod api: no file given: --out is empty"},
        {{"mod", "api", "--markdown", "--out="}, 2, "mod api: no file given: --out is empty"},
        {{"make-manifest", source, "ed", "--name", "N", "--language", "en", "--out", ""},
         2,
         "make-manifest: no file given: --out is empty"},
        {{"map", "dosbox", map.string(), "--slot", "1", "--drive-c", ""},
         2,
         "map dosbox: no folder given: --drive-c is empty"},
        {{"map", "dosbox", map.string(), "--slot", "1", "--force", "--drive-c="},
         2,
         "map dosbox: no folder given: --drive-c is empty"},
        {{"map", "dosbox", "", "--slot", "1", "--drive-c", map.string()},
         2,
         "map dosbox: no folder given: the map folder is empty"},
        {{"sim", "run", "--days", "1", "--journal", ""}, 2, "sim run: " + journal},
        {{"sim", "run", "--days", "1", "--journal="}, 2, "sim run: " + journal},
        {{"image", "cat", disc, "/A.TXT", "--out", ""}, 2, "image cat: no file given: --out is empty"},
        {{"image", "cat", disc, "/A.TXT", "--out="}, 2, "image cat: no file given: --out is empty"},
        {{"import", "--source", source, "--target", target, "--json-log", ""},
         2,
         "import: no file given: --json-log is empty"},
        {{"import", "--source", source, "--target", target, "--json-log="},
         2,
         "import: no file given: --json-log is empty"},
        {{"import", "--source", "", "--target", target}, 2, "source 1 of 1 is empty ('')"},
        {{"import", "--source", source, "--source=", "--target", target}, 2, "source 2 of 2 is empty ('')"},
        // An empty folder of editions names none either, in every command that reads one.
        {{"import", "--source", source, "--target", target, "--editions", ""}, 2, "import: " + editions},
        {{"import", "--probe", "--source", disc, "--editions="}, 2, "import: " + editions},
        {{"identify", disc, "--editions", ""}, 2, "identify: " + editions},
        {{"mod", "list", "--mods-dir", source, "--editions", ""}, 2, "mod list: " + editions},
        {{"sim", "run", "--days", "1", "--mods-dir", source, "--editions="}, 2, "sim run: " + editions},
        {{"sim", "run", "--days", "1", "--editions", ""}, 2, "sim run: " + editions},
        {{"sim", "run", "--days", "1", "--editions="}, 2, "sim run: " + editions},
        {{"support-bundle", target, "--editions", ""}, 2, "support-bundle: " + editions},
        {{"support-bundle", ""}, 2, "support-bundle: no folder given: <out-dir> is empty"},
        // The map commands' script and program file.
        {{"map", "edit", "--blank", "--script", "", "--out", "out"}, 2, "map edit: no file given: --script is empty"},
        {{"map", "edit", map.string(), "--script=", "--out", "out"}, 2, "map edit: no file given: --script is empty"},
        {{"map", "edit", "--blank", "--script", script.string(), "--out", "out", "--exe", ""},
         2,
         "map edit: no file given: --exe is empty"},
        {{"map", "export", blank.string(), "--as", "map", "--out", "out", "--exe", ""},
         2,
         "map export: no file given: --exe is empty"},
        {{"map", "export", blank.string(), "--as", "package", "--exe="},
         2,
         "map export: no file given: --exe is empty"},
        {{"map", "info", map.string(), "--cell", "1,1", "--exe", ""}, 2, "map: no file given: --exe is empty"},
        {{"map", "render", map.string(), "--exe", "", "--out", "out.png"},
         2,
         "map render: no file given: --exe is empty"},
        {{"map", "validate", blank.string(), "--exe="}, 2, "map validate: no file given: --exe is empty"},
        {{"map", "validate", blank.string(), "--editions", ""}, 2, "map validate: " + editions},
        {{"support-bundle", "", source + "/A.TXT"}, 2, "support-bundle: no folder given: <out-dir> is empty"},
        {{"--log-file", "", "mod", "api"}, 0, "# Lua API "},
        {{"--crash-dir", "", "--log-file=", "language", "template"}, 0, "# Velmora language pack"},
    };
    cases.insert(cases.end(), path_options.begin(), path_options.end());
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& arg : c.args)
            command += " '" + arg + "'";
        SCOPED_TRACE(command);
        // Run in `here`, and stopped for good should it still run after five seconds.
        std::vector<std::string> argv = {"sh", "-c", "cd \"$0\" && exec timeout -s KILL 5 \"$@\"", here.string(), cli};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run_tool(argv, {"VELMORA_LOG=", "HOME=" + home.string(), "XDG_DATA_HOME="});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.line), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(vlm::test::names_in(here).empty());
        EXPECT_TRUE(vlm::test::names_in(home).empty());
        EXPECT_FALSE(fs::exists(target));
    }
}

// An --out that no write can make a folder of is refused before anything is made for it: no lock
// file, no parent folder, no part folder, and the user's file stays as it was. The line names --out
// as given (here relative to the folder the command runs in), not the path it resolves to.
TEST(SaveCommand, AnOutNoFolderCanBeMadeOfLeavesNothing) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP03", 13, 41);
    const fs::path here = dir / "here";
    fs::create_directories(here);
    vlm::test::write_file(here / "afile.txt", "the user's own");
    run_tool_ok({"mkfifo", (here / "fifo").string()});
    const std::string too_long(256, 'x');
    struct Case {
        std::string out;
        std::string line_start, line_end; ///< the log line's text after the action
    };
    const Case cases[] = {
        {"afile.txt", "'afile.txt' exists and is not a folder", ""},
        {"fifo", "'fifo' exists and is not a folder", ""},
        {"./afile.txt/", "'./afile.txt/' exists and is not a folder", ""},
        {too_long, "'" + too_long + "': File name too long", ""},
        // Only the start of a longer text is shown.
        {"new/" + too_long, "'new/xxxxxxxx", "': File name too long"},
        {"new/" + too_long + "/SAV01", "'new/xxxxxxxx", "': File name too long"},
    };
    const auto names = vlm::test::names_in(here);
    for (const std::string action : {"newgame", "to-save", "roundtrip"})
        for (const Case& c : cases) {
            SCOPED_TRACE(action + " --out " + c.out);
            const auto r = run_tool({"sh", "-c", "cd \"$0\" && exec \"$@\"", here.string(), cli, "save", action,
                                     map.string(), "--out", c.out},
                                    {"VELMORA_LOG="});
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            const std::string start = "save " + action + ": " + c.line_start;
            const auto at = r.err.find(start);
            EXPECT_NE(at, std::string::npos) << r.err;
            const std::string line = at == std::string::npos ? "" : r.err.substr(at, r.err.find('\n', at) - at);
            EXPECT_TRUE(line.ends_with(c.line_end.empty() ? c.line_start : c.line_end)) << line;
            EXPECT_EQ(r.err.find(here.string()), std::string::npos) << r.err;
            EXPECT_EQ(vlm::test::names_in(here), names);
            EXPECT_EQ(read_file(here / "afile.txt"), "the user's own");
        }
    // The longest name a folder may have is written, with its lock file beside it.
    const std::string longest(255, 'x');
    const auto r = save({"newgame", map.string(), "--out", (here / longest).string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(fs::file_size(here / longest / "AV.DAT"), 7168u);
}

// --scenario starts its scenario from a folder whose name has none, and wins over one that has.
TEST(SaveCommand, TheScenarioOptionStartsItsScenario) {
    TempDir dir;
    for (const fs::path& map : {write_folder(dir / "MYMAP", 13, 8), write_folder(dir / "MAP03", 13, 8)}) {
        SCOPED_TRACE(map.filename().string());
        const fs::path out = dir / ("X" + map.filename().string());
        const auto r = save({"newgame", map.string(), "--out", out.string(), "--scenario", "7"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(vlm::core::le16(bytes_of(out / "AV.DAT"), 0), 7);
    }
}

TEST(SaveCommand, WritesReplaceALinkAndLeaveItsTarget) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP02", 13, 9);
    fs::create_directories(dir / "X");
    vlm::test::write_file(dir / "precious", "not an AV.DAT");
    run_tool_ok({"ln", "-s", (dir / "precious").string(), (dir / "X" / "AV.DAT").string()});
    const auto r = save({"newgame", map.string(), "--out", (dir / "X").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(dir / "precious"), "not an AV.DAT");
    EXPECT_FALSE(fs::is_symlink(dir / "X" / "AV.DAT"));
    EXPECT_EQ(fs::file_size(dir / "X" / "AV.DAT"), 7168u);
}

TEST(SaveCommand, ASidecarThatIsNoObjectFailsTheCommand) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP02", 13, 10);
    vlm::test::write_file(map / "VELMORA.JSON", "[]");
    const auto r = save({"info", map.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("command 'save' failed: VELMORA.JSON: the top level must be an object"), std::string::npos)
        << r.err;
    vlm::test::write_file(map / "VELMORA.JSON", "{");
    const auto broken = save({"info", map.string()});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_NE(broken.err.find("command 'save' failed: VELMORA.JSON: JSON "), std::string::npos) << broken.err;
}

/// Every regular file of the folder by name, with its bytes.
std::map<std::string, std::string> folder_bytes(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().filename().string()] = read_file(entry.path());
    return files;
}

struct ChildRun {
    int status = 0; ///< the exit status, or 128 + the signal that ended it
    std::string out;
};

/// `velmora-cli save <args>` run in a child of the test program, with `at_rename` called before each
/// rename that puts written files in place, given the number of renames before it.
ChildRun save_in_child(const std::vector<std::string>& args, const std::function<void(int)>& at_rename,
                       const fs::path& output, const std::function<void()>& before = {}) {
    const vlm::test::ProgramsTempHere temp;
    const pid_t child = ::fork();
    if (child == 0) {
        if (before) before();
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        int renames = 0;
        vlm::os::set_rename_watch([&] { at_rename(renames++); });
        std::vector<std::string_view> views = {"save"};
        views.insert(views.end(), args.begin(), args.end());
        ::_exit(vlm::cli::run(views));
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return {WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status), read_file(output)};
}

using Files = std::map<std::string, std::string>;

/// The write `args` stopped by `signal` at its rename `k` (none when it has fewer): the folder then
/// holds the old set or the new one whole, and it loads.
ChildRun stop_at_rename(const std::vector<std::string>& args, int signal, int k, const fs::path& folder,
                        const Files& old_set, const Files& new_set, const fs::path& scratch) {
    const ChildRun run = save_in_child(
        args,
        [&](int at) {
            if (at == k) std::raise(signal);
        },
        scratch / "child.txt");
    const Files now = folder_bytes(folder);
    EXPECT_TRUE(now == old_set || now == new_set) << run.out;
    const auto info = save({"info", folder.string()});
    EXPECT_TRUE(has_line(info.out, "  original loader would succeed")) << info.out;
    vlm::save::IoReport report;
    vlm::save::SaveSet::read(folder, vlm::save::SetKind::save, report);
    EXPECT_FALSE(report.failed) << report.summary();
    return run;
}

// Whatever stops `save newgame` while it puts its set in place, a kill or a request to stop at any
// of its renames, the slot holds one map's whole set that loads, and the command says which: a set
// reported written is the new one, a cancelled write left the old one. The next write clears what a
// killed one left beside the slot.
TEST(SaveCommand, AWriteStoppedAtAnyRenameLeavesOneWholeSetAndSaysWhich) {
    TempDir dir;
    const fs::path map1 = write_folder(dir / "MAP01", 13, 21);
    const fs::path map2 = write_folder(dir / "MAP02", 13, 22);
    ASSERT_EQ(save({"newgame", map1.string(), "--out", (dir / "old").string()}).exit_code, 0);
    ASSERT_EQ(save({"newgame", map2.string(), "--out", (dir / "new").string()}).exit_code, 0);
    const auto old_set = folder_bytes(dir / "old");
    const auto new_set = folder_bytes(dir / "new");
    ASSERT_NE(old_set, new_set);
    const fs::path saves = dir / "saves";
    const fs::path slot = saves / "SAV05";
    const std::vector<std::string> write_new = {"newgame", map2.string(), "--out", slot.string()};

    int renames = -1; // of a whole write, found by the kills
    for (const int signal : {SIGKILL, SIGINT}) {
        const int last = signal == SIGKILL ? 100 : renames;
        for (int k = 0; k < last; ++k) {
            SCOPED_TRACE(testing::Message() << "signal " << signal << " at rename " << k);
            ASSERT_EQ(save({"newgame", map1.string(), "--out", slot.string()}).exit_code, 0);
            for (const std::string& name : vlm::test::names_in(saves))
                EXPECT_TRUE(name == "SAV05" || name.ends_with(".lock")) << name << " is left beside the slot";
            ASSERT_EQ(folder_bytes(slot), old_set);

            const ChildRun run = stop_at_rename(write_new, signal, k, slot, old_set, new_set, dir.path());
            const auto now = folder_bytes(slot);
            const bool written = has_line(run.out, "  written to " + slot.string());
            if (signal == SIGKILL && run.status == 0) {
                renames = k;
                EXPECT_EQ(now, new_set);
                break;
            }
            if (signal == SIGKILL) {
                EXPECT_EQ(run.status, 128 + SIGKILL) << run.out;
                continue;
            }
            // A request before the set is put in place cancels; from then on the write is finished.
            EXPECT_EQ(run.status, now == new_set ? 0 : 130) << run.out;
            EXPECT_EQ(written, now == new_set) << run.out;
            EXPECT_EQ(run.out.find("cancelled by SIGINT") != std::string::npos, now == old_set) << run.out;
            if (k == renames - 1) {
                EXPECT_EQ(now, new_set) << "the swap is the last rename";
            }
        }
    }
    EXPECT_GT(renames, 1);
}

/// Kills the write `args` at each of its renames in turn, over the folder `folder` as `lay_old`
/// leaves it, until a run gets through; returns the number of renames of a whole write. After each
/// kill the folder holds one whole set that loads, and the next write puts the new set there and
/// leaves nothing beside it but its lock. `check` runs after each kill and each write.
int kill_at_each_rename(
    const fs::path& folder, const std::vector<std::string>& args, const std::function<void()>& lay_old,
    const Files& new_set, const fs::path& scratch, const std::function<void()>& check = [] {}) {
    const auto nothing_beside = [&] {
        for (const std::string& name : vlm::test::names_in(folder.parent_path()))
            EXPECT_TRUE(name == folder.filename().string() || name.ends_with(".lock"))
                << name << " is left beside " << folder;
    };
    lay_old();
    const Files old_set = folder_bytes(folder);
    EXPECT_NE(old_set, new_set);
    for (int k = 0; k < 100; ++k) {
        SCOPED_TRACE(testing::Message() << "killed at rename " << k);
        lay_old();
        EXPECT_EQ(folder_bytes(folder), old_set);
        const ChildRun run = stop_at_rename(args, SIGKILL, k, folder, old_set, new_set, scratch);
        const Files now = folder_bytes(folder);
        check();
        if (run.status == 0) {
            EXPECT_EQ(now, new_set);
            nothing_beside();
            return k;
        }
        EXPECT_EQ(run.status, 128 + SIGKILL) << run.out;
        const auto next = save(args);
        EXPECT_EQ(next.exit_code, 0) << next.out << next.err;
        EXPECT_EQ(folder_bytes(folder), new_set);
        nothing_beside();
        check();
    }
    ADD_FAILURE() << "no write got through";
    return -1;
}

/// A slot as the game writes one with its slot writer: the save set of `from` and what the slot
/// lists show of it, "SLOT.JSON" and "THUMB.PNG", swapped in whole.
void game_writes_slot(const fs::path& slot, const fs::path& from, const std::string& label, std::uint64_t sequence) {
    const auto writer = [&](const fs::path& folder) {
        vlm::save::IoReport report;
        const auto set = vlm::save::SaveSet::read(from, vlm::save::SetKind::save, report);
        set.write(folder, vlm::save::WriteKind::save, report);
        return report;
    };
    std::array<std::uint8_t, 768> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<std::uint8_t>(i / 3);
    const auto thumbnail =
        vlm::app::make_thumbnail_png([](int x, int y) { return static_cast<std::uint8_t>(x ^ y); }, palette.data());
    const vlm::app::SlotMeta meta{label, "RIVERTON", 4711, "2020-02-03T04:05:06Z", sequence};
    std::string error;
    ASSERT_TRUE(vlm::app::write_slot_atomic(slot, writer, meta, thumbnail, &error)) << error;
    ASSERT_TRUE(fs::exists(slot / "SLOT.JSON"));
    ASSERT_TRUE(fs::exists(slot / "THUMB.PNG"));
}

/// A game started by `save newgame` on a map folder of its own, in "game" of the folder: the set
/// that the game's slots below hold.
fs::path started_game(const TempDir& dir, int seed) {
    const fs::path map = write_folder(dir / "MAP01", 13, seed);
    const fs::path game = dir / "game";
    EXPECT_EQ(save({"newgame", map.string(), "--out", game.string()}).exit_code, 0);
    return game;
}

/// The row of a named slot in the game's load list, from what the list reads of the slot.
std::string load_list_row(const fs::path& slot) {
    const vlm::app::SlotInfo info = vlm::app::read_slot_info(slot);
    const auto meta = vlm::app::read_slot_meta(slot);
    const std::string name = meta && !meta->label.empty() ? meta->label : info.name;
    return vlm::app::slot_row_text(name, meta ? meta->saved_at : std::string(), info);
}

// A slot the game wrote holds what its lists show beside the set. `save newgame` and `save to-save`
// swap such a slot whole: killed at any rename they leave the game's slot or the new set, and the
// next write leaves nothing beside the slot. The slot they wrote holds neither file of the previous
// save and lists with the new set's name and date and without a picture.
TEST(SaveCommand, AGamesSlotIsReplacedWholeAndListsTheNewSet) {
    TempDir dir;
    const fs::path game = started_game(dir, 31);
    const fs::path map2 = write_folder(dir / "MAP02", 13, 32);
    const fs::path slot = dir / "saves" / "SAV05";
    for (const std::string action : {"newgame", "to-save"}) {
        SCOPED_TRACE(action);
        const fs::path fresh = dir / ("fresh-" + action);
        ASSERT_EQ(save({action, map2.string(), "--out", fresh.string()}).exit_code, 0);
        const std::vector<std::string> args = {action, map2.string(), "--out", slot.string()};
        const int renames = kill_at_each_rename(
            slot, args, [&] { game_writes_slot(slot, game, "MEIN SPIEL", 0); }, folder_bytes(fresh), dir.path());
        EXPECT_GT(renames, 1);

        game_writes_slot(slot, game, "MEIN SPIEL", 0);
        EXPECT_TRUE(load_list_row(slot).starts_with("MEIN SPIEL\v")) << load_list_row(slot);
        const auto r = save(args);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_FALSE(fs::exists(slot / "SLOT.JSON"));
        EXPECT_FALSE(fs::exists(slot / "THUMB.PNG"));
        EXPECT_FALSE(vlm::app::read_slot_meta(slot));
        EXPECT_TRUE(vlm::app::read_thumbnail(slot, 24, 16).rgb.empty());
        const vlm::app::SlotInfo info = vlm::app::read_slot_info(slot);
        EXPECT_EQ(load_list_row(slot), fmt::format("RIVERTON\v{}-{:02}-{:02} {:02}:{:02}", info.year, info.month,
                                                   info.day, info.hour, info.minute));
    }
}

// What a killed write left beside a game's slot, a part folder or an aside folder holding the old
// slot with its "SLOT.JSON" and "THUMB.PNG", is the writer's own: the next write removes it, whether
// it carries the id of an ended process or the id of the next run (in a container every run is
// process 1). A slot that also holds the player's files is written file by file, and the game's two
// files of the old save go from it.
TEST(SaveCommand, WhatAKilledWriteLeftOfAGamesSlotGoesWithTheNextWrite) {
    TempDir dir;
    const fs::path game = started_game(dir, 33);
    const fs::path map2 = write_folder(dir / "MAP02", 13, 34);
    const std::string dead = vlm::test::ended_process_id();
    for (const bool own_id : {false, true}) {
        SCOPED_TRACE(own_id ? "the next run's id" : "an ended process's id");
        const fs::path saves = dir / (own_id ? "own" : "ended");
        const fs::path slot = saves / "SAV05";
        game_writes_slot(slot, game, "MEIN SPIEL", 0);
        const auto lay_leftovers = [&](const std::string& id) {
            for (const std::string kind : {".part", ".old"})
                fs::copy(slot, saves / (".SAV05." + id + kind));
        };
        if (!own_id) lay_leftovers(dead);
        const ChildRun run = save_in_child(
            {"newgame", map2.string(), "--out", slot.string()}, [](int) {}, dir / "child.txt",
            [&] {
                if (own_id) lay_leftovers(std::to_string(::getpid()));
            });
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(vlm::test::names_in(saves), (std::vector<std::string>{"SAV05", "SAV05.lock"}));
        EXPECT_FALSE(fs::exists(slot / "SLOT.JSON"));
    }

    const fs::path slot = dir / "mixed" / "SAV05";
    game_writes_slot(slot, game, "MEIN SPIEL", 0);
    vlm::test::write_file(slot / "notes.txt", "the player's own");
    const auto r = save({"to-save", map2.string(), "--out", slot.string()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(slot / "notes.txt"), "the player's own");
    EXPECT_FALSE(fs::exists(slot / "SLOT.JSON"));
    EXPECT_FALSE(fs::exists(slot / "THUMB.PNG"));
    EXPECT_EQ(bytes_of(slot / "AV.DAT"), bytes_of(map2 / "AV.DAT"));
}

// A game's slot files and the sidecar are dropped only under their names as written: files of the
// user's that only look like them in another letter case stay byte for byte, in a folder of other
// files of the user's too and beside a set's files (a folder then written file by file, as one
// that holds a file of the user's is).
TEST(SaveCommand, TheUsersFilesOfLikeNamesAreKept) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP03", 13, 41);
    const Files users_only = {{"thumb.png", "the user's picture"},
                              {"slot.json", "{\"mine\": true}\n"},
                              {"velmora.json", "{\"language\": \"de\"}\n"},
                              {"Notes.txt", "the user's notes"}};
    const Files beside_a_set = {{"thumb.png", "the user's picture"}, {"Slot.Json", "{\"mine\": true}\n"}};
    for (const std::string action : {"newgame", "to-save", "roundtrip"})
        for (const Files* users : {&users_only, &beside_a_set}) {
            const bool set_there = users == &beside_a_set;
            SCOPED_TRACE(action + (set_there ? " over a set" : " into the user's folder"));
            const fs::path out = dir / action / (set_there ? "set" : "users");
            if (set_there) {
                ASSERT_EQ(save({"newgame", map.string(), "--out", out.string()}).exit_code, 0);
            }
            for (const auto& [name, bytes] : *users)
                vlm::test::write_file(out / name, bytes);
            const auto r = save({action, map.string(), "--out", out.string()});
            EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
            const Files now = folder_bytes(out);
            for (const auto& [name, bytes] : *users) {
                EXPECT_TRUE(now.contains(name) && now.at(name) == bytes) << name;
            }
            EXPECT_EQ(now.at("AV.DAT").size(), 7168u);
        }
}

// An autosave slot that the tool wrote has no sequence: the game lists it as the oldest and
// writes its next autosave over it.
TEST(SaveCommand, AnAutosaveSlotTheToolWroteIsOverwrittenNext) {
    TempDir dir;
    const fs::path game = started_game(dir, 35);
    const fs::path map = dir / "MAP01";
    const vlm::app::UserDirs dirs = vlm::app::make_user_dirs(dir / "user", false);
    const auto autosave = [&](std::uint32_t n) {
        return vlm::app::slot_folder_name(dirs, {vlm::app::SlotKind::autosave, n});
    };
    for (std::uint32_t n = 1; n <= 3; ++n)
        game_writes_slot(autosave(n), game, "", n);
    EXPECT_EQ(vlm::app::choose_autosave_slot(dirs), (std::pair<std::uint32_t, std::uint64_t>{1, 4}));
    ASSERT_EQ(save({"newgame", map.string(), "--out", autosave(2).string()}).exit_code, 0);
    EXPECT_FALSE(vlm::app::read_slot_meta(autosave(2)));
    EXPECT_EQ(vlm::app::choose_autosave_slot(dirs), (std::pair<std::uint32_t, std::uint64_t>{2, 4}));
}

// Through a link L to a set folder S the write goes to S, built beside S and swapped in: killed at
// any rename, S holds one whole set and L still leads to it, and a link pointed elsewhere once the
// write has begun does not move the write. The lines name L as given.
TEST(SaveCommand, AWriteThroughALinkStaysWithTheFolderItLedTo) {
    TempDir dir;
    const fs::path map1 = write_folder(dir / "MAP01", 13, 36);
    const fs::path map2 = write_folder(dir / "MAP02", 13, 37);
    const fs::path fresh = dir / "fresh";
    ASSERT_EQ(save({"newgame", map2.string(), "--out", fresh.string()}).exit_code, 0);
    const Files new_set = folder_bytes(fresh);
    const fs::path target = dir / "saves" / "SAV05";
    const fs::path other = dir / "others" / "SAV06";
    const fs::path link = dir / "links" / "L";
    fs::create_directories(link.parent_path());
    const auto lay = [&](const fs::path& folder) {
        ASSERT_EQ(save({"newgame", map1.string(), "--out", folder.string()}).exit_code, 0);
    };
    const auto point = [&](const fs::path& at) {
        fs::remove(link);
        fs::create_symlink(at, link);
    };
    point(target);
    const std::vector<std::string> args = {"newgame", map2.string(), "--out", link.string()};
    const auto link_unchanged = [&] {
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), target);
    };
    const int renames = kill_at_each_rename(
        target, args, [&] { lay(target); }, new_set, dir.path(), link_unchanged);
    ASSERT_GT(renames, 1);

    lay(other);
    const Files old_set = folder_bytes(other);
    for (int k = 0; k < renames; ++k) {
        SCOPED_TRACE(testing::Message() << "link pointed elsewhere at rename " << k);
        point(target);
        lay(target);
        const ChildRun run = save_in_child(
            args,
            [&](int at) {
                if (at == k) point(other);
            },
            dir / "child.txt");
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(has_line(run.out, "  written to " + link.string())) << run.out;
        EXPECT_EQ(folder_bytes(target), new_set);
        EXPECT_EQ(folder_bytes(other), old_set);
        EXPECT_EQ(vlm::test::names_in(other.parent_path()), (std::vector<std::string>{"SAV06", "SAV06.lock"}));
    }

    // A write that fails through a link names the folder as given too.
    vlm::test::write_file(dir / "file", "a file, not a folder");
    fs::create_symlink(dir / "file", dir / "links" / "F");
    const std::string below = (dir / "links" / "F" / "T").string();
    const auto failed = save({"to-save", map1.string(), "--out", below});
    EXPECT_EQ(failed.exit_code, 1) << failed.out;
    EXPECT_TRUE(has_line(failed.out, "  issue: " + below + ": cannot create folder: Not a directory")) << failed.out;
}

// `save roundtrip --out` writes one set as `save newgame` does: into a folder that holds another
// save it leaves exactly the round trip's files, through a link too; a folder that also holds the
// player's files keeps them and loses the other save's own; a folder another run writes stays as it is.
TEST(SaveCommand, ARoundTripWritesExactlyItsSet) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP03", 13, 38);
    const fs::path other_map = write_folder(dir / "MAP04", 13, 39);
    const auto names_of = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : folder_bytes(folder))
            names.push_back(name);
        return names;
    };
    const std::vector<std::string> map_names = names_of(map);
    ASSERT_EQ(map_names.size(), 13u);
    struct Case {
        std::string name;
        bool player_file;
        bool through_link;
    };
    const Case cases[] = {{"a save", false, false},
                          {"a save through a link", false, true},
                          {"a save and the player's file", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = dir / c.name / "COPY";
        ASSERT_EQ(save({"newgame", other_map.string(), "--out", out.string()}).exit_code, 0);
        if (c.player_file) vlm::test::write_file(out / "notes.txt", "the player's own");
        fs::path given = out;
        if (c.through_link) {
            given = dir / c.name / "L";
            fs::create_symlink(out, given);
        }
        const auto r = save({"roundtrip", map.string(), "--out", given.string()});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_EQ(lines_of(r.out).back(), "  round trip: identical") << r.out;
        Files expected = folder_bytes(map);
        if (c.player_file) expected["notes.txt"] = "the player's own";
        EXPECT_EQ(folder_bytes(out), expected);
        EXPECT_EQ(fs::is_symlink(given), c.through_link);
        const auto info = save({"info", out.string()});
        EXPECT_TRUE(has_line(info.out, "  original loader would succeed")) << info.out;
        EXPECT_EQ(count_lines(info.out, "  map: scenario"), 1u) << info.out;
    }

    const fs::path busy = dir / "busy" / "SAV05";
    ASSERT_EQ(save({"newgame", other_map.string(), "--out", busy.string()}).exit_code, 0);
    const Files before = folder_bytes(busy);
    const vlm::save::WriterLock held(vlm::save::folder_lock_file(busy));
    ASSERT_TRUE(held.held());
    const auto r = save({"roundtrip", map.string(), "--out", busy.string()});
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.err.find("another Velmora is writing it"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.out).back(), "  round trip: 1 problem(s)") << r.out;
    EXPECT_EQ(folder_bytes(busy), before);
}

// In a container every run is process 1: a killed run's part files and part folder carry the id
// of the next run, at the very names its counter gives. They are left over, not that run's own: the
// next `save newgame` with that id writes, into a folder of set files (swapped in whole) and into
// one that holds other files (written in place), and leaves none of them.
TEST(SaveCommand, ARunWithTheIdOfAKilledOneWritesOverWhatItLeft) {
    TempDir dir;
    const fs::path map = write_folder(dir / "MAP01", 13, 23);
    for (const bool other_files : {false, true}) {
        SCOPED_TRACE(other_files ? "a folder with other files" : "a folder of set files");
        const fs::path saves = dir / (other_files ? "mixed" : "sets");
        const fs::path slot = saves / "SAV05";
        ASSERT_EQ(save({"newgame", map.string(), "--out", slot.string()}).exit_code, 0);
        if (other_files) vlm::test::write_file(slot / "notes.txt", "the user's own");
        const ChildRun run = save_in_child(
            {"newgame", map.string(), "--out", slot.string()}, [](int) {}, dir / "child.txt",
            [&] {
                // What the killed run of this id left, made before the write starts.
                fs::path probe;
                std::error_code error;
                vlm::os::create_part_file(dir / "probe", vlm::os::Access::everyone_reads, probe, error);
                vlm::os::remove_file(probe);
                vlm::os::part_file_done(probe);
                const std::string id = std::to_string(::getpid());
                const std::uint64_t next = vlm::os::part_file_name(probe.filename().string())->counter + 1;
                for (std::uint64_t counter = next; counter < next + 40; ++counter)
                    for (const std::string name : {"AV.DAT", "CJ.DAT", "SAV", "VELMORA.JSON"})
                        vlm::test::write_file(slot / (name + "." + id + "-" + std::to_string(counter) + ".part"), "x");
                vlm::test::write_file(saves / (".SAV05." + id + ".part") / "AV.DAT", "half");
            });
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(has_line(run.out, "  written to " + slot.string())) << run.out;
        // A folder written in place takes no part folder: the one beside it is no concern of its write.
        for (const std::string& name : vlm::test::names_in(saves))
            EXPECT_TRUE(name == "SAV05" || name.ends_with(".lock") || (other_files && name.ends_with(".part")))
                << name << " is left beside the slot";
        for (const std::string& name : vlm::test::names_in(slot))
            EXPECT_FALSE(name.ends_with(".part")) << name << " is left in the slot";
        EXPECT_EQ(fs::exists(slot / "notes.txt"), other_files);
    }
}

} // namespace
