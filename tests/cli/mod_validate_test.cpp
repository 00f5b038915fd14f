/*
 * Runs the `mod validate` command as a child process on packages built in temporary folders and
 * checks its exit code, standard output and standard error. The usual path is to start from
 * `good_folder` or a zip recipe, spoil one thing, run `validate` and compare the text. An accepted
 * package gives exit code 0 and one OK line; a rejected one gives 1, its error lines and then a
 * summary with the error count; a path that does not exist gives 2. The expected texts are spelled
 * out here, so a change of wording in the command must be made here too. The zip and picture cases
 * need `python3`, and the encrypted one also `sh` and `zip`.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mods_fixture.hpp"
#include "test_support.hpp"
#include <vlm/formats/json_writer.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/formats/wav.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::test::run_tool;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;
const std::string tests_dir = VLM_TESTS_DIR;

// Shared by nearly all the tests, and its exact text matters: cases find and replace pieces of it,
// `script_summary` counts its one dependency and one setting, and an expected JSON error names a
// column that follows from its length of 208 characters. Keep it on one line and without spaces
// between the members.
const std::string manifest = R"({"manifest":1,"id":"mymod","name":"MY MOD","version":"1.2.3","authors":["A"],)"
                             R"("license":"MIT","game":"*","dependencies":{"other":"^1.0.0"},)"
                             R"("settings":[{"id":"fast","name":"FAST","type":"bool","default":true}]})";

// Callers pass just the path and any options; the program and its subcommand are put in front.
// `VELMORA_LOG` is set to nothing for the child so that a value in the developer's own environment
// does not change what lands on standard error.
vlm::test::ToolResult validate(std::vector<std::string> args) {
    args.insert(args.begin(), {cli, "mod", "validate"});
    return run_tool(args, {"VELMORA_LOG="});
}

// The script gets the picture as a JSON recipe (size, colour type, alpha). The parent folders are
// created first because callers name paths deep inside a package that do not exist yet.
void make_png(const fs::path& out, const std::string& recipe) {
    fs::create_directories(out.parent_path());
    run_tool_ok({"python3", tests_dir + "/content/make_png.py", out.string(), recipe});
}

/// A usable package: a manifest, a text file, a script and an HD picture.
fs::path good_folder(const TempDir& dir, const std::string& name = "good") {
    // Tests rely on this package passing without an error, so that whatever they add or change is
    // the sole cause of a rejection. It writes four files below `name`, which is also the folder
    // name that ends up in the zip of `FolderZippedAsAWhole`.
    const fs::path folder = dir / name;
    write_file(folder / "mod.json", manifest);
    write_file(folder / "texts" / "en.json", "{}");
    write_file(folder / "scripts" / "main.lua", "return 1\n");
    make_png(folder / "hd" / "2x" / "pictures" / "TITLE.png", R"({"width":4,"height":4,"colour_type":2})");
    return folder;
}

/// What the summary line says of the folder's files and package hash, from an independent script.
std::string script_summary(const fs::path& folder) {
    const auto script = vlm::test::folder_package_hash(folder);
    // The file count and hash are computed from the folder, but the two ones are literals that
    // follow `manifest`: adding a dependency or a setting there means changing them here.
    return std::to_string(script.files) + " files, 1 dependencies, 1 settings, package hash " + script.hash;
}

using vlm::test::zip_contents;

TEST(ModValidate, GoodFolderAndItsZip) {
    TempDir dir;
    const fs::path folder = good_folder(dir);
    // Computed once from the folder and used for both runs: zipping the contents must change
    // neither the file count nor the package hash, so the hash may not depend on the container.
    const std::string expected = "(" + script_summary(folder) + ")\n";
    const auto result = validate({folder.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, folder.string() + ": OK, mod 'mymod' version 1.2.3 " + expected);

    zip_contents(folder, dir / "good.zip");
    const auto zipped = validate({(dir / "good.zip").string()});
    EXPECT_EQ(zipped.exit_code, 0) << zipped.err;
    EXPECT_EQ(zipped.out, (dir / "good.zip").string() + ": OK, mod 'mymod' version 1.2.3 " + expected);
}

TEST(ModValidate, FolderZippedAsAWhole) {
    TempDir dir;
    const fs::path folder = good_folder(dir, "mymod");
    // Changing to the parent folder before walking `mymod` makes the entry names start with
    // `mymod/`, which puts the manifest at `mymod/mod.json` instead of at the root. As no manifest
    // is read, the summary below names the package by its path alone, without id and version.
    const std::string script = "import os, sys, zipfile\n"
                               "os.chdir(sys.argv[1])\n"
                               "with zipfile.ZipFile(sys.argv[2], 'w') as z:\n"
                               "    for base, dirs, names in os.walk('mymod'):\n"
                               "        for n in names:\n"
                               "            z.write(os.path.join(base, n))\n";
    const auto zip = dir / "whole.zip";
    run_tool_ok({"python3", "-c", script, dir.path().string(), zip.string()});
    const auto result = validate({zip.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out, "no mod.json at the package root (found 'mymod/mod.json': mod.json must be at the top "
                          "level of the package, spelled in lower case; zip the folder's contents, not the folder)\n(" +
                              zip.string() + "): 1 error(s)\n");
    // On standard error the problem stands once, as the warning of the mods log.
    const auto warning = result.err.find("WARN  [mods]");
    EXPECT_NE(warning, std::string::npos) << result.err;
    // The first and the last position being equal means that the text does not occur a second
    // time.
    EXPECT_EQ(result.err.find("mod.json must be at the top"), result.err.rfind("mod.json must be at the top"))
        << "each problem once: " << result.err;
}

TEST(ModValidate, AManifestsRawBytesAreShownEscaped) {
    TempDir dir;
    write_file(dir / "bad" / "mod.json",
               vlm::test::mod_manifest("bad", "1.0.0", R"(,"\u0001\u001b[31mred":1,"x\u0007":"\u0008")"));
    const auto result = validate({(dir / "bad").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.out.find("mod.json: /\\x01\\x1b[31mred: 1 is an unknown property"), std::string::npos)
        << result.out;
    // Newlines are exempt because they end the output lines. The cast matters where `char` is
    // signed: a byte such as 0xC3 would otherwise be negative, compare below 0x20 and fail the
    // check wrongly.
    EXPECT_TRUE(std::none_of(result.out.begin(), result.out.end(), [](char c) {
        return c != '\n' && static_cast<unsigned char>(c) < 0x20;
    })) << result.out;
}

TEST(ModValidate, HostileZips) {
    // Two JSON objects joined by a comma, without the brackets of the array, so that a case can
    // append its own entries. `json_quote` turns the manifest, itself full of quotes, into one
    // JSON string.
    const std::string good_entries = "{\"name\":\"mod.json\",\"text\":" + vlm::formats::json_quote(manifest) +
                                     "},{\"name\":\"a.lua\",\"text\":\"return 1\"}";
    struct Case {
        std::string name;
        std::string entries;            // more entries as JSON
        // These come on top of the two good entries: 9'999 gives 10001 entries, one over the
        // limit, and 9'998 gives exactly 10000, which still passes.
        int fill;                       // small text files added
        std::vector<std::string> lines; // empty: the package passes
        bool labelled;                  // whether the manifest was read for the label
    };
    // Ends right after `"attr":`, so the number must follow. In a zip made on Unix (system 3) the
    // upper 16 bits of the external attributes hold the file mode, hence the shifts by 16: 0xA1FF
    // is a symbolic link with mode 0777, and 0x11A4 a FIFO (type 010000) with mode 0644. The `U`
    // suffix keeps the first shift from overflowing a signed int.
    const std::string unix_attr = ",\"system\":3,\"attr\":";
    // Limits are tested from both sides: a ratio of 100 passes and 101 fails, as do 10000 and
    // 10001 entries. The `case` row gives one error, not two, because it is the folder names
    // `Sounds` and `sounds` that collide while the files in them differ.
    const Case cases[] = {
        {"symlink",
         "{\"name\":\"link.lua\",\"text\":\"a.lua\"" + unix_attr + std::to_string(0xA1FFU << 16) + "}",
         0,
         {"link.lua: symbolic link (not allowed in mod packages)"},
         true},
        {"fifo",
         "{\"name\":\"pipe.lua\"" + unix_attr + std::to_string(0x11A4U << 16) + "}",
         0,
         {"pipe.lua: special file (Unix file type 010000) is not allowed"},
         true},
        {"stored",
         R"({"name":"s.txt","text":"abc","method":"stored","declare":5})",
         0,
         {"s.txt: stored entry declares 5 bytes but 3 compressed bytes"},
         true},
        {"zeros", R"({"name":"z.txt","zeros":65536})", 0, {"z.txt: compression ratio"}, true},
        {"ratio101", R"({"name":"r.txt","ratio":101})", 0, {"r.txt: compression ratio 101:1"}, true},
        {"ratio100", R"({"name":"r.txt","ratio":100})", 0, {}, true},
        {"entries10001", "", 9'999, {"10001 entries, more than the limit of 10000"}, false},
        {"entries10000", "", 9'998, {}, true},
        {"traversal", R"({"name":"a/../b.lua"})", 0, {"a/../b.lua: path traversal ('..' component)"}, true},
        {"backslash", R"({"name":"a\\b.png"})", 0, {"a\\x5cb.png: backslash in the path (zip paths use '/')"}, true},
        {"device", R"({"name":"sounds/nul.wav"})", 0, {"sounds/nul.wav: 'nul.wav' is a Windows device name"}, true},
        {"case",
         R"({"name":"Sounds/a.wav"},{"name":"sounds/b.wav"})",
         0,
         {"sounds: differs only in letter case from 'Sounds' (case collision)"},
         true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto zip = dir / (c.name + ".zip");
        const std::string entries = good_entries + (c.entries.empty() ? "" : "," + c.entries);
        const std::string recipe =
            "{\"out\":\"" + zip.string() + "\",\"fill\":" + std::to_string(c.fill) + ",\"entries\":[" + entries + "]}";
        const auto made = run_tool({"python3", tests_dir + "/mods/make_zip.py"}, {}, recipe);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        const auto result = validate({zip.string()});
        if (c.lines.empty()) {
            EXPECT_EQ(result.exit_code, 0) << result.out;
            EXPECT_TRUE(result.out.starts_with(zip.string() + ": OK, mod 'mymod'")) << result.out;
            continue;
        }
        EXPECT_EQ(result.exit_code, 1);
        const auto lines = vlm::test::lines_of(result.out);
        // The error lines plus the summary. It is an ASSERT because the loop below indexes `lines`
        // by the number of expected errors.
        ASSERT_EQ(lines.size(), c.lines.size() + 1) << result.out;
        // Just the start is compared, since some cases give the beginning of a message, such as
        // `z.txt: compression ratio`, whose number depends on how well the zeros were compressed.
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(lines[i].starts_with(c.lines[i])) << lines[i];
        // Id and version can be shown once the manifest has been read. With 10001 entries the
        // package is refused before that, so the label is just the path in brackets.
        const std::string label = c.labelled ? "'mymod' 1.2.3 (" + zip.string() + ")" : "(" + zip.string() + ")";
        EXPECT_EQ(lines.back(), label + ": " + std::to_string(c.lines.size()) + " error(s)");
    }
}

TEST(ModValidate, EncryptedEntry) {
    TempDir dir;
    write_file(dir / "p" / "mod.json", manifest);
    write_file(dir / "p" / "secret.lua", "return 1\n");
    const auto zip = dir / "enc.zip";
    // Two runs of `zip` on one archive: the first stores the manifest in the clear, the second
    // adds `secret.lua` with a password. With a single encrypted run the manifest would be
    // unreadable too, and the summary could not name `'mymod' 1.2.3`. The `cd` keeps the entry
    // names relative to the package root.
    run_tool_ok({"sh", "-c",
                 "cd '" + (dir / "p").string() + "' && zip -q '" + zip.string() + "' mod.json && zip -q -P pw '" +
                     zip.string() + "' secret.lua"});
    const auto result = validate({zip.string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.out,
              "secret.lua: encrypted entries are not supported\n'mymod' 1.2.3 (" + zip.string() + "): 1 error(s)\n");
}

TEST(ModValidate, FolderWithALinkAndAPipe) {
    TempDir dir;
    const fs::path folder = good_folder(dir);
    // The target is relative to the link's own folder, so it points to the existing
    // `scripts/main.lua`: a link is refused even when it resolves inside the package.
    fs::create_symlink("main.lua", folder / "scripts" / "link.lua");
    // Opening a FIFO for reading normally blocks until a writer appears, so the command has to
    // judge this file by its type and not by its content, or the test would hang.
    ASSERT_EQ(::mkfifo((folder / "pipe.txt").c_str(), 0600), 0);
    const auto result = validate({folder.string()});
    EXPECT_EQ(result.exit_code, 1);
    auto lines = vlm::test::lines_of(result.out);
    ASSERT_EQ(lines.size(), 3U) << result.out;
    EXPECT_EQ(lines.back(), "'mymod' 1.2.3 (" + folder.string() + "): 2 error(s)");
    // The summary is taken off before sorting so that it does not mix with the errors. Sorting
    // makes the comparison independent of the order in which the file system lists the folder.
    lines.pop_back();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "pipe.txt: not a regular file or folder (junction, device or other special file)",
                         "scripts/link.lua: symbolic link (not allowed in mod packages)",
                     }));
}

TEST(ModValidate, HdArt) {
    struct Case {
        // `path` is relative to the package root and also begins the expected error, `png` is the
        // recipe for `make_png`, and `line` is the message after the path.
        std::string path, png, line;
    };
    // Every row breaks one rule: the colour type, the width (32 where 2x art needs 64), an alpha
    // between 0 and 255, and a path whose `T09` lies outside `T01` to `T08`.
    const Case cases[] = {
        {"hd/2x/pictures/GREY.png", R"({"width":4,"height":4,"colour_type":0})",
         "greyscale PNG; HD art is indexed (colour type 3) with the reference palette or 8-bit RGB / RGBA"},
        {"hd/2x/sprites/T01.X32/0.png", R"({"width":32,"height":64,"colour_type":6,"alpha":255})",
         "width 32; a sprite at 2x is 64 pixels wide"},
        {"hd/2x/sprites/T01.X32/1.png", R"({"width":64,"height":64,"colour_type":6,"alpha":128})",
         "pixel (0, 0) has alpha 128; only 0 (transparent) and 255 are allowed"},
        {"hd/2x/sprites/T09.X32/1.png", R"({"width":64,"height":64,"colour_type":6,"alpha":255})",
         "not an HD art path (expected hd/2x|3x|4x/pictures/<FILE>.png or "
         "hd/2x|3x|4x/sprites/T01..T08.X32/<0..63>.png)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir dir;
        const fs::path folder = good_folder(dir);
        make_png(folder / c.path, c.png);
        const auto result = validate({folder.string()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, c.path + ": " + c.line + "\n'mymod' 1.2.3 (" + folder.string() + "): 1 error(s)\n");

        // Beside a manifest error the pictures are not looked at.
        write_file(folder / "mod.json", manifest.substr(0, manifest.size() - 1) + ",\"bogus\":1}");
        const auto broken = validate({folder.string()});
        EXPECT_EQ(broken.exit_code, 1);
        const auto lines = vlm::test::lines_of(broken.out);
        // One manifest error and the summary. The faulty picture is still in the folder, so a
        // third line would mean that the pictures were checked in spite of the broken manifest.
        ASSERT_EQ(lines.size(), 2U) << broken.out;
        EXPECT_TRUE(lines[0].starts_with("mod.json: ")) << lines[0];
    }
}

TEST(ModValidate, CosmeticArtAndSounds) {
    // A palette bank, a picture, its 3x art and a clip: what the game art lays over the data.
    TempDir dir;
    const fs::path folder = dir / "art";
    // Has no `dependencies` and no `settings`, so the OK result also shows that both may be left
    // out.
    write_file(folder / "mod.json", R"({"manifest":1,"id":"art","name":"ART","version":"1.0.0","authors":["A"],)"
                                    R"("license":"MIT","game":"*"})");
    vlm::formats::Palette palette;
    // Gives each index its own colour: index 9, which the pictures below are filled with, is red
    // 9, green 0, blue 246. `png` captures the palette by reference, so it has to be filled before
    // the first call.
    for (std::size_t i = 0; i < vlm::formats::Palette::entries; ++i)
        palette.set_entry(i, static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(255 - i));
    const auto png = [&](const std::string& path, std::uint32_t w, std::uint32_t h) {
        // Widening `w` first makes the multiplication run in `std::size_t` instead of 32 bits. The
        // vector must hold exactly one index per pixel.
        const auto bytes =
            vlm::formats::encode_indexed_png({w, h, std::vector<std::uint8_t>(std::size_t{w} * h, 9)}, palette);
        // Built from a pair of iterators because PNG data contains zero bytes, at which a C string
        // would end.
        write_file(folder / path, std::string(bytes.begin(), bytes.end()));
    };
    png("palettes/PLT1.COL/3.png", 1, 1);
    png("pictures/OVER05.256.png", 8, 6);
    // Three times the 8 by 6 pixels of the picture above, under the same file name.
    png("hd/3x/pictures/OVER05.256.png", 24, 18);
    vlm::formats::PcmSound clip;
    clip.rate = 22050;
    clip.samples.assign(2205, 3000);
    const auto wav = vlm::formats::write_wav(clip);
    write_file(folder / "sounds" / "ENTRBANK.VOC.wav", std::string(wav.begin(), wav.end()));
    const auto result = validate({folder.string()});
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_TRUE(result.out.starts_with(folder.string() + ": OK, mod 'art' version 1.0.0 (")) << result.out;
}

TEST(ModValidate, EachManifestFaultFromTheSmallestChangeOfAGoodOne) {
    struct Case {
        std::string name, from, to;     ///< the good manifest with `from` replaced by `to`
        std::vector<std::string> lines; ///< the error lines before the summary
    };
    // The first row removes the first `}`, the one that closes `dependencies`. The last brace then
    // closes that object instead of the document, so the parser reaches the end of the remaining
    // 207 characters and reports column 208. The last row shows the cut of long names: 1024 of the
    // 1100 bytes are printed, followed by the full length, which does not count the leading slash.
    const Case cases[] = {
        {"not JSON", "}", "", {"mod.json: (document): invalid JSON, line 1, column 208: expected ',' or '}'"}},
        {"format",
         R"("manifest":1)",
         R"("manifest":2)",
         {"mod.json: /manifest: 2 is a newer manifest format; this Velmora reads format 1 (needs a newer Velmora)"}},
        {"no id", R"("id":"mymod",)", "", {"mod.json: /id: required property is missing"}},
        {"id",
         R"("id":"mymod")",
         R"("id":"My Mod")",
         {"mod.json: /id: \"My Mod\" is not a valid mod id (2 to 48 characters: a-z, 0-9 and _, starting with a "
          "letter)"}},
        {"name",
         R"("name":"MY MOD")",
         R"("name":"")",
         {"mod.json: /name: \"\" is not a text of 1 to 48 characters (has 0 characters)"}},
        {"version",
         R"("version":"1.2.3")",
         R"("version":"1.2")",
         {"mod.json: /version: \"1.2\" is not a semantic version (MAJOR.MINOR.PATCH with an optional -prerelease, e.g. "
          "1.2.0)"}},
        {"authors",
         R"("authors":["A"])",
         R"("authors":[])",
         {"mod.json: /authors: [] has no author (at least one is required)"}},
        {"license", R"("license":"MIT",)", "", {"mod.json: /license: required property is missing"}},
        {"game",
         R"("game":"*")",
         R"("game":"soon")",
         {"mod.json: /game: \"soon\" is not a version range (use \"*\", \"1.2.3\", \"^1.2.3\", \"~1.2.3\" or "
          "comparators like \">=1.2.0 <2.0.0\")"}},
        {"dependency",
         R"("other":"^1.0.0")",
         R"("other":"any")",
         {"mod.json: /dependencies/other: \"any\" is not a version range (use \"*\", \"1.2.3\", \"^1.2.3\", \"~1.2.3\" "
          "or comparators like \">=1.2.0 <2.0.0\")"}},
        {"setting",
         R"("type":"bool")",
         R"("type":"colour")",
         {"mod.json: /settings/0/type: \"colour\" is not a setting type (bool, int or choice)"}},
        {"unknown",
         R"("license":"MIT",)",
         R"("license":"MIT","colour":1,)",
         {"mod.json: /colour: 1 is an unknown property (custom keys must start with \"x-\"; check the spelling)"}},
        {"long member name",
         R"("license":"MIT",)",
         R"("license":"MIT",")" + std::string(1100, 'a') + R"(":1,)",
         {"mod.json: /" + std::string(1024, 'a') +
          "...(1100 bytes): 1 is an unknown property (custom keys must start with \"x-\"; check the spelling)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = good_folder(dir);
        std::string changed = manifest;
        // Replaces the first match, so `from` must occur in `manifest`; if it does not, `find`
        // returns `npos` and `replace` throws `std::out_of_range`. That is why the id rows search
        // for `"id":"mymod"` with its value: the setting has an `id` as well.
        changed.replace(changed.find(c.from), c.from.size(), c.to);
        write_file(folder / "mod.json", changed);
        const auto result = validate({folder.string()});
        EXPECT_EQ(result.exit_code, 1);
        auto lines = vlm::test::lines_of(result.out);
        ASSERT_FALSE(lines.empty());
        // Comparing just the end leaves open whether id and version stand before the folder.
        EXPECT_TRUE(lines.back().ends_with("(" + folder.string() + "): 1 error(s)")) << lines.back();
        lines.pop_back();
        EXPECT_EQ(lines, c.lines) << result.out << result.err;
    }
}

// Each error of a rejected package is also a warning of the mods log, named by the package, so a
// log file shows why a mod was refused.
TEST(ModValidate, EachErrorIsLoggedAsAWarning) {
    struct Case {
        std::string name;
        // Changes a good folder in place so that it has exactly `errors` faults.
        std::function<void(const fs::path&)> spoil;
        std::size_t errors;
    };
    const Case cases[] = {
        {"HD path",
         [](const fs::path& folder) {
             make_png(folder / "hd/2x/sprites/T09.X32/1.png", R"({"width":64,"height":64,"colour_type":2})");
         },
         1},
        {"manifest",
         [](const fs::path& folder) {
             std::string changed = manifest;
             // The lengths 7 and 5 count the quotes and brackets of `"1.2.3"` and `["A"]`. Two
             // faults in one manifest check that the command does not stop at the first and logs
             // both.
             changed.replace(changed.find(R"("1.2.3")"), 7, R"("1.2")");
             changed.replace(changed.find(R"(["A"])"), 5, "[]");
             write_file(folder / "mod.json", changed);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path folder = good_folder(dir);
        c.spoil(folder);
        // The warnings must appear with the log setting empty as well as with `mods` set to
        // `warn`. `run_tool` is called directly here because `validate` fixes the environment.
        for (const std::vector<std::string>& level :
             {std::vector<std::string>{"VELMORA_LOG="}, std::vector<std::string>{"VELMORA_LOG=mods=warn"}}) {
            const auto result = run_tool({cli, "mod", "validate", folder.string()}, level);
            EXPECT_EQ(result.exit_code, 1);
            auto lines = vlm::test::lines_of(result.out);
            ASSERT_EQ(lines.size(), c.errors + 1) << result.out;
            // Cuts the summary at its last `: `, so `'mymod' 1.2.3 (/tmp/x): 2 error(s)` becomes
            // `'mymod' 1.2.3 (/tmp/x)`. Searching from the end keeps a path that contains `: `
            // whole.
            const std::string label = lines.back().substr(0, lines.back().rfind(": "));
            lines.pop_back();
            std::vector<std::string> warnings;
            for (const std::string& line : vlm::test::lines_of(result.err))
                if (line.find("WARN") != std::string::npos && line.find(" [mods] ") != std::string::npos)
                    warnings.push_back(line);
            // Must hold before the loop, which pairs warning `i` with output line `i` and so also
            // checks that both streams list the errors in the same order.
            ASSERT_EQ(warnings.size(), c.errors) << result.err;
            for (std::size_t i = 0; i < c.errors; ++i)
                EXPECT_TRUE(warnings[i].ends_with(": mod package " + label + " rejected: " + lines[i])) << warnings[i];
        }
    }
}

TEST(ModValidate, CopiesOfAnEditionsFiles) {
    TempDir dir;
    write_file(dir / "edition" / "GAME.DAT", vlm::test::random_bytes(3'000));
    write_file(dir / "edition" / "ZERO.DAT", std::string(512, '\0'));
    fs::create_directory(dir / "editions");
    // Writes the list of the edition's files to `editions/synth.tsv`, the folder that `--editions`
    // is then pointed at. The `editions` folder is created beforehand.
    run_tool_ok({cli, "make-manifest", (dir / "edition").string(), "synth", "--name", "S", "--language", "en", "--exe",
                 "GAME.DAT", "--out", (dir / "editions" / "synth.tsv").string()});
    const fs::path folder = good_folder(dir);
    fs::copy_file(dir / "edition" / "ZERO.DAT", folder / "zero.txt");
    // A copy of `ZERO.DAT`, 512 zero bytes, is accepted although the edition is known. This run
    // has to come before `copy.txt` is added, which makes the same folder fail.
    EXPECT_EQ(validate({folder.string(), "--editions", (dir / "editions").string()}).exit_code, 0);
    // The new name has nothing in common with `GAME.DAT`, so the match has to come from the
    // content.
    fs::copy_file(dir / "edition" / "GAME.DAT", folder / "copy.txt");
    const auto result = validate({folder.string(), "--editions", (dir / "editions").string()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.starts_with("copy.txt: is a copy of the original game file GAME.DAT (edition synth, 3000 "
                                       "bytes, SHA-256 "))
        << result.out;
    EXPECT_EQ(validate({folder.string()}).exit_code, 0) << "only a known edition's files count";
}

// The game data's layer carries the id "base", and the other names stand for the program and its
// folders: a mod under one of them would load and be taken for them.
TEST(ModValidate, ReservedIds) {
    struct Case {
        std::string id;
        bool reserved;
    };
    // `basf` differs from `base` in the last letter and must pass, which shows that a name is not
    // refused for merely resembling a reserved one.
    const Case cases[] = {
        {"velmora", true}, {"vanilla", true}, {"core", true},  {"game", true},
        {"mods", true},    {"base", true},    {"basf", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TempDir dir;
        const fs::path folder = good_folder(dir);
        std::string changed = manifest;
        // The 7 is the length of `"mymod"` with its quotes, and the new id brings its own.
        changed.replace(changed.find("\"mymod\""), 7, "\"" + c.id + "\"");
        write_file(folder / "mod.json", changed);
        const auto result = validate({folder.string()});
        if (!c.reserved) {
            EXPECT_EQ(result.exit_code, 0) << result.out;
            EXPECT_TRUE(result.out.starts_with(folder.string() + ": OK, mod '" + c.id + "'")) << result.out;
            continue;
        }
        EXPECT_EQ(result.exit_code, 1);
        // The label holds the folder alone: a refused id is not used to name the package.
        EXPECT_EQ(result.out, "mod.json: /id: \"" + c.id + "\" is a reserved name and cannot be a mod id\n(" +
                                  folder.string() + "): 1 error(s)\n");
    }
}

// A zip entry's name is judged by the bytes its directory stores, not decoded from code page 437
// first, and the package's label escapes and cuts the folder it lies in.
TEST(ModValidate, ZipNamesAreJudgedAsStored) {
    // An end record of two entries whose directory would start at the first byte.
    // clang-format off
    const std::string false_end = "504b0506" "0000" "0000" "0200" "0200" "2e000000" "00000000" "0000";
    // clang-format on
    std::string false_ends;
    // 300 records of 22 bytes make a comment of 6600 bytes, well within the 65535 a zip comment
    // can hold. The comment is the last thing in the file, so a search for the end record that
    // starts at the back meets the false ones first.
    for (int i = 0; i < 300; ++i)
        false_ends += false_end;
    // Each part stays below the usual limit of 255 bytes for a file name, while the five parts and
    // four slashes add up to 1254, enough to push the label over its limit of 1024.
    const std::string long_part(250, 'l');
    const std::string long_folder = long_part + "/" + long_part + "/" + long_part + "/" + long_part + "/" + long_part;
    struct Case {
        std::string name;
        std::string entry;   ///< the entry beside mod.json, as JSON
        std::string comment; ///< the zip's comment in hex
        std::string folder;  ///< where the zip lies below the test folder
        std::string line;    ///< the one error
        std::string label;   ///< how the summary names that folder
    };
    // `stored` gives the name's bytes in hex, as many as `name` has characters, with the `X`
    // marking the place of the unusual byte: `cafX.txt` becomes `caf`, 0x82, `.txt`. The literal
    // `"w\x01" "d"` is split because a hex escape takes in all hex digits that follow, so `\x01d`
    // would be read as the single character 0x1d.
    const Case cases[] = {
        {"code page 437", R"({"name":"cafX.txt","text":"x","stored":"636166822e747874"})", "", "p",
         "caf\\x82.txt: non-ASCII character in the path", "p"},
        {"escape", R"({"name":"eXx.txt","text":"x","stored":"651b782e747874"})", "", "p",
         "e\\x1bx.txt: control character 0x1b in the path", "p"},
        {"nul", R"({"name":"aXb.txt","text":"x","stored":"6100622e747874"})", "", "p",
         "a\\x00b.txt: control character 0x00 in the path", "p"},
        {"false end records", R"({"name":"a b.txt","text":"x"})", false_ends, "p",
         "a b.txt: cannot read the name as stored in the zip directory", "p"},
        {"control character in the folder", R"({"name":"cafX.txt","text":"x","stored":"636166822e747874"})", "",
         "w\x01"
         "d",
         "caf\\x82.txt: non-ASCII character in the path", "w\\x01d"},
        {"long folder", R"({"name":"cafX.txt","text":"x","stored":"636166822e747874"})", "", long_folder,
         "caf\\x82.txt: non-ASCII character in the path", long_folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path zip = dir / c.folder / "enc.zip";
        fs::create_directories(zip.parent_path());
        // The output path goes through `json_quote` because one case has a control character in
        // its folder, which JSON does not allow unescaped in a string.
        const std::string recipe =
            "{\"out\":" + vlm::formats::json_quote(zip.string()) +
            ",\"entries\":[{\"name\":\"mod.json\",\"text\":" + vlm::formats::json_quote(manifest) + "}," + c.entry +
            "],\"comment\":\"" + c.comment + "\"}";
        const auto made = run_tool({"python3", tests_dir + "/mods/make_zip.py"}, {}, recipe);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        const auto result = validate({zip.string()});
        EXPECT_EQ(result.exit_code, 1);
        // Rebuilds the label as the command prints it, from the escaped folder name and not the
        // real one. The cut applies to the folder part with its final slash, and the zip's name
        // follows whole: with a test folder of 8 characters the part is 8 + 1 + 1254 + 1 = 1264
        // long and ends in `...(1264 bytes)enc.zip`.
        std::string folder_part = dir.path().string() + "/" + c.label + "/";
        if (folder_part.size() > 1024)
            folder_part = folder_part.substr(0, 1024) + "...(" + std::to_string(folder_part.size()) + " bytes)";
        EXPECT_EQ(result.out, c.line + "\n'mymod' 1.2.3 (" + folder_part + "enc.zip): 1 error(s)\n");
    }
}

TEST(ModValidate, MissingPath) {
    TempDir dir;
    const auto result = validate({(dir / "nothing").string()});
    // Exit code 2 sets a wrong path apart from a package that was examined and refused. Standard
    // output stays empty, so a caller reading the results there does not take the message for one.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(
        result.err.find("mod validate: " + (dir / "nothing").string() + " not found (expected a mod folder or .zip)\n"),
        std::string::npos)
        << result.err;
}

} // namespace
