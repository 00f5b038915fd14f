/*
 * Builds mods folders in a temporary directory, runs `mod list` on them and compares the printed
 * load order, the reasons for exclusion and the summary line. The small helpers write one manifest
 * per mod and start the tool, so a test states little more than the relations between its mods.
 * Exit codes are part of the contract: 0 for a usable listing, 1 when a package has errors, 2 when
 * the named folder is not one. The last test leaves the folder option out and follows the
 * environment variables that choose the default.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mods_fixture.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::mod_manifest;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

vlm::test::ToolResult mod_list(const fs::path& dir, std::vector<std::string> more = {}) {
    std::vector<std::string> args{cli, "mod", "list", "--mods-dir", dir.string()};
    args.insert(args.end(), more.begin(), more.end());
    return run_tool(args, {"VELMORA_LOG="});
}

// `extra` is raw JSON text spliced into the manifest, so it has to bring its own leading comma, as
// the callers in `listing_folder` do. The folder name and the id are independent; the listing test
// keeps them equal because its helpers build the path from the id.
void folder_mod(const fs::path& at, const std::string& id, const std::string& extra = {}) {
    write_file(at / "mod.json", mod_manifest(id, "1.0.0", extra));
}

const std::string cycle_tail = " (each must load before the next: dependencies, load_after, load_before)";

/// The mods folder of the listing's cases: unrelated mods, a dependant, a missing dependency, a
/// cycle with a dependant, a conflict, one id twice and a broken package.
fs::path listing_folder(const TempDir& dir) {
    const fs::path d = dir / "D";
    folder_mod(d / "one", "one");
    folder_mod(d / "two", "two");
    // `one` is present and in range. `absent` is not, but being optional it costs only a note
    // under the entry of `user`, which still loads.
    folder_mod(d / "user", "user", R"(,"dependencies":{"one":"^1.0.0","absent":{"version":"*","optional":true}})");
    folder_mod(d / "needy", "needy", R"(,"dependencies":{"mm":">=1.0.0"})");
    // `ca` and `cb` each ask to load after the other, so neither can go first and both are
    // excluded. `cdep` is not in the cycle itself but falls with `ca`, which it depends on.
    folder_mod(d / "ca", "ca", R"(,"load_after":["cb"])");
    folder_mod(d / "cb", "cb", R"(,"load_after":["ca"])");
    folder_mod(d / "cdep", "cdep", R"(,"dependencies":{"ca":"*"})");
    folder_mod(d / "rival", "rival", R"(,"conflicts":{"two":"*"})");
    folder_mod(d / "dup", "dup");
    // The zip holds the same manifest as the folder, which gives the id `dup` twice.
    vlm::test::zip_contents(d / "dup", d / "dup.zip");
    // A lone brace is not valid JSON, so this package has no readable id or version.
    write_file(d / "broken" / "mod.json", "{");
    return d;
}

TEST(ModList, OrderExclusionsAndPackagesLeftOut) {
    TempDir dir;
    const fs::path d = listing_folder(dir);
    const auto r = mod_list(d);
    // The broken package alone causes this exit code; the end of the test removes it and gets 0
    // from the same folder.
    EXPECT_EQ(r.exit_code, 1) << r.err;
    const auto at = [&](const char* name) { return (d / name).string(); };
    // Expected entry of a loaded mod, with the first 16 characters of its package hash. The hash
    // is computed from the folder here because it is not a fixed literal.
    const auto on = [&](int n, const char* id) {
        return "  " + std::to_string(n) + ". on        " + id + " 1.0.0 (" + at(id) + ") hash " +
               vlm::test::folder_package_hash(d / id).hash.substr(0, 16) + "\n";
    };
    const auto excluded = [&](const char* id, const std::string& text) {
        return std::string("     excluded  ") + id + " 1.0.0 (" + at(id) + "): " + text + "\n";
    };
    // Kept in a variable because the text appears twice: as the reason for `ca`, and again in
    // parentheses inside the reason for `cdep`. For `cb` the cycle is printed starting from `cb`.
    const std::string cycle_a = "cycle: load-order cycle ca -> cb -> ca" + cycle_tail;
    const std::string expected =
        "mods folder: " + d.string() + "\n" + on(1, "dup") + on(2, "one") + on(3, "two") + on(4, "user") +
        "              optional dependency 'absent' not loaded\n" + excluded("ca", cycle_a) +
        excluded("cb", "cycle: load-order cycle cb -> ca -> cb" + cycle_tail) +
        excluded("cdep", "dependency not loaded: needs 'ca' *, which is not loaded (" + cycle_a + ")") +
        excluded("needy", "missing dependency: needs 'mm' >=1.0.0, which is not installed") +
        excluded("rival", "conflict: declares a conflict with 'two' 1.0.0 (conflict range *)");
    // Compared as one block, so the order of the entries counts: loaded mods first, then the
    // excluded ones. An assertion, because the `substr` below needs the output to be at least this
    // long.
    ASSERT_TRUE(r.out.starts_with(expected)) << r.out;
    const auto rest = vlm::test::lines_of(r.out.substr(expected.size()));
    ASSERT_EQ(rest.size(), 3u) << r.out;
    // `?` and `-` stand in for the id and version that could not be read. The parser's own wording
    // after `mod.json` is left open.
    EXPECT_TRUE(rest[0].starts_with("     error     ? - (" + at("broken") + "): mod.json")) << rest[0];
    EXPECT_EQ(rest[1], "     shadowed  dup 1.0.0 (" + at("dup.zip") + "): mod 'dup' is also installed as " + at("dup") +
                           ", which is used instead (a folder wins over a zip)");
    // Loaded are dup, one, two and user; excluded are ca, cb, cdep, needy and rival; the last two
    // are `broken` and `dup.zip`.
    EXPECT_EQ(rest[2], "4 loaded, 5 excluded, 2 package(s) with errors or shadowed");

    fs::remove_all(d / "broken");
    EXPECT_EQ(mod_list(d).exit_code, 0) << "shadowed and excluded mods leave the exit code alone";
}

TEST(ModList, EnabledOrderAndMissingFolder) {
    TempDir dir;
    const fs::path d = dir / "D";
    folder_mod(d / "a", "aa");
    folder_mod(d / "b", "bb");
    folder_mod(d / "c", "cc");
    // Ids are given here, not folder names. `bb` comes before `aa` on purpose: the listing must
    // follow the order of the options, not the alphabet. `gone` has no package at all, yet the
    // exit code stays 0.
    const auto r = mod_list(d, {"--enable", "bb", "--enable", "aa", "--enable", "gone"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto lines = vlm::test::lines_of(r.out);
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_TRUE(lines[1].starts_with("  1. on        bb 1.0.0 (")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("  2. on        aa 1.0.0 (")) << lines[2];
    EXPECT_EQ(lines[3], "     off       cc 1.0.0 (" + (d / "c").string() + "): disabled: installed, but not enabled");
    EXPECT_EQ(lines[4], "     excluded  gone - (-): not installed: enabled, but no usable package with this id is in "
                        "the mods folder");
    // The mod that is merely off counts as excluded too: `cc` and `gone` make the 2.
    EXPECT_EQ(lines[5], "2 loaded, 2 excluded, 0 package(s) with errors or shadowed");

    // A folder the user names must be one; only the default one may be absent.
    write_file(dir / "afile", "x");
    // A path that does not exist and a path to a regular file get the same message.
    for (const auto& named : {dir / "nowhere", dir / "afile"}) {
        const auto missing = mod_list(named);
        EXPECT_EQ(missing.exit_code, 2);
        EXPECT_EQ(missing.out, "");
        EXPECT_NE(missing.err.find("mod list: --mods-dir " + named.string() + ": no such folder"), std::string::npos)
            << missing.err;
    }
    const auto by_default = run_tool({cli, "mod", "list"}, {"VELMORA_LOG=", "APPDATA=" + (dir / "nowhere").string()});
    EXPECT_EQ(by_default.exit_code, 0) << by_default.err;
    EXPECT_EQ(by_default.out, "mods folder: " + (dir / "nowhere" / "Velmora" / "mods").string() +
                                  "\n0 loaded, 0 excluded, 0 package(s) with errors or shadowed\n");

    // Here the options stand before the action word, and their values must not be taken for it.
    // Without `--enable` all three mods load.
    const auto options_first =
        run_tool({cli, "mod", "--mods-dir", d.string(), "--edition", "x", "list"}, {"VELMORA_LOG="});
    EXPECT_EQ(options_first.exit_code, 0);
    EXPECT_NE(options_first.out.find("3 loaded, 0 excluded"), std::string::npos) << options_first.out;
}

} // namespace

TEST(ModList, DefaultFolderFollowsTheEnvironment) {
    TempDir dir;
    const std::string a = (dir / "A").string(), x = (dir / "X").string(), h = (dir / "H").string();
    struct Case {
        std::vector<std::string> env;
        std::string folder;
    };
    // From top to bottom one more variable is emptied, so the next source in the order APPDATA,
    // XDG_DATA_HOME, HOME takes over. An empty variable counts as not set, and with all three
    // empty a relative folder remains.
    const Case cases[] = {
        {{"APPDATA=" + a, "XDG_DATA_HOME=" + x, "HOME=" + h}, a + "/Velmora/mods"},
        {{"APPDATA=", "XDG_DATA_HOME=" + x, "HOME=" + h}, x + "/Velmora/mods"},
        {{"APPDATA=", "XDG_DATA_HOME=", "HOME=" + h}, h + "/.local/share/Velmora/mods"},
        {{"APPDATA=", "XDG_DATA_HOME=", "HOME="}, "userdata/mods"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::vector<std::string> env = c.env;
        env.push_back("VELMORA_LOG=");
        // With `sh -c` the first argument after the script is `$0`, here the temporary directory,
        // and the next is `$1`, the tool. The change of directory keeps the relative
        // `userdata/mods` case away from whatever lies in the directory of the test run. The
        // tool's path must be absolute, or it would no longer resolve after the `cd`.
        const auto r = run_tool({"sh", "-c", "cd \"$0\" && exec \"$1\" mod list", dir.path().string(), cli}, env);
        // `at` throws on empty output, which the test framework reports as a failure instead of
        // reading past the end.
        EXPECT_EQ(vlm::test::lines_of(r.out).at(0), "mods folder: " + c.folder) << r.out << r.err;
    }
}
