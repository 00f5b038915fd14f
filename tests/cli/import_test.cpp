#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vlm/content/import_lock.hpp>

#include "disc_fixtures.hpp"
#include "edition_fixture.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::test;
using namespace vlm::test::edition;
namespace fs = std::filesystem;

/// The synthetic edition in four forms, each with its manifest written by make-manifest: a CD
/// (the ISO wrapped into raw MODE1/2352 sectors beside two sox audio tracks, under a CUE sheet),
/// the media tree as a folder, two floppy images and an installer set.
class Import : public testing::Test {
protected:
    static void SetUpTestSuite() {
        e_ = new SyntheticEdition;
        const fs::path& dir = e_->dir.path();
        write_file(dir / "cd.bin", vlm::test::disc::raw_track(read_file(e_->iso), 0));
        write_file(dir / "cd.cue", "FILE \"cd.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                   "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                                   "FILE \"t3.bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n");
        e_->make_manifest(dir / "cd.cue", dir / "eds", "synthetic-cd");

        // The floppies hold the program folder, the maps and the rest between them.
        for (const char* folder : {"disks", "eds-fd", "eds-set"})
            fs::create_directories(dir / folder);
        floppy(dir / "disks" / "disk1.ima", "DISK 1", {"HD"});
        floppy(dir / "disks" / "disk2.ima", "DISK 2", {"MAP01", "MAP02", "README.TXT", "VIDEO"});
        run_tool_ok({cli, "make-manifest", (dir / "disks").string(), "synthetic-fd", "--name", "Synthetic floppies",
                     "--language", "en", "--medium", "floppy", "--exe", "HD/_.EXE", "--out",
                     (dir / "eds-fd" / "synthetic-fd.tsv").string()});

        run_tool_ok({"python3", (script_dir.parent_path() / "content" / "installer_set.py").string(),
                     (dir / "set").string(), (dir / "set-expected").string()});
        run_tool_ok({cli, "make-manifest", (dir / "set").string(), "synthetic-set", "--name", "Synthetic set",
                     "--language", "en", "--medium", "floppy", "--out",
                     (dir / "eds-set" / "synthetic-set.tsv").string()});
    }
    static void TearDownTestSuite() {
        delete e_;
        e_ = nullptr;
    }

    /// A FAT12 image holding the named top-level entries of the media tree.
    static void floppy(const fs::path& image, const std::string& label, const std::vector<std::string>& entries) {
        run_tool_ok({"mkfs.fat", "-C", "-F", "12", "-n", label, image.string(), "1440"});
        for (const std::string& entry : entries)
            run_tool_ok({"mcopy", "-s", "-i", image.string(), (e_->tree / entry).string(), "::"});
    }

    static ToolResult import(const std::vector<std::string>& sources, const fs::path& target,
                             const std::string& editions, std::vector<std::string> extra = {}) {
        std::vector<std::string> argv = {cli, "import"};
        for (const std::string& source : sources)
            argv.insert(argv.end(), {"--source", source});
        if (!target.empty()) argv.insert(argv.end(), {"--target", target.string()});
        argv.insert(argv.end(), {"--editions", (e_->dir / editions).string()});
        argv.insert(argv.end(), extra.begin(), extra.end());
        return run_tool(argv);
    }

    static SyntheticEdition* e_;
};
SyntheticEdition* Import::e_ = nullptr;

/// The manifest's file lines as path -> (kind, sha256).
std::map<std::string, std::pair<std::string, std::string>> manifest_files(const fs::path& manifest) {
    std::map<std::string, std::pair<std::string, std::string>> files;
    std::istringstream lines(file_lines(read_file(manifest)));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        files[fields.at(4)] = {fields.at(1), fields.at(3)};
    }
    return files;
}

std::string sha256sum(const fs::path& file) {
    return run_tool_ok({"sha256sum", file.string()}).substr(0, 64);
}

std::vector<fs::path> files_below(const fs::path& folder, std::string_view ending = "") {
    std::vector<fs::path> found;
    if (!fs::exists(folder)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().string().ends_with(ending)) found.push_back(entry.path());
    return found;
}

/// Runs jq on a text; true when the expression holds.
bool jq(const std::string& text, const std::string& expression) {
    const auto result = run_tool({"jq", "-e", expression}, {}, text);
    EXPECT_EQ(result.exit_code, 0) << expression << "\n" << result.out << result.err << text;
    return result.exit_code == 0;
}

/// Each CD track's FLAC file passes `flac -t`, and `flac -d` of it gives the PCM whose digest the
/// import record holds.
void expect_tracks(const fs::path& edition) {
    std::istringstream lines(read_file(edition / "imported.tsv"));
    int tracks = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("audio\t")) continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');)
            fields.push_back(field);
        const std::string name = "track" + std::string(fields.at(1).size() < 2 ? "0" : "") + fields.at(1) + ".flac";
        const fs::path flac = edition / "audio" / name;
        SCOPED_TRACE(flac.string());
        EXPECT_EQ(run_tool({"flac", "-t", "-s", flac.string()}).exit_code, 0);
        const fs::path raw = edition / (name + ".raw");
        run_tool_ok({"flac", "-d", "-s", "--force-raw-format", "--endian=little", "--sign=signed", "-o", raw.string(),
                     flac.string()});
        EXPECT_EQ(sha256sum(raw), fields.at(3));
        EXPECT_EQ(sha256sum(flac), fields.at(5));
        fs::remove(raw);
        ++tracks;
    }
    EXPECT_EQ(tracks, 2);
}

TEST_F(Import, EveryFormImportsVerifiedAndResumes) {
    const fs::path& dir = e_->dir.path();
    struct Form {
        std::vector<std::string> sources;
        std::string editions, id;
    };
    const Form forms[] = {
        {{(dir / "cd.cue").string()}, "eds", "synthetic-cd"},
        {{(dir / "disks" / "disk1.ima").string(), (dir / "disks" / "disk2.ima").string()}, "eds-fd", "synthetic-fd"},
        {{e_->tree.string()}, "eds", "synthetic-cd"},
        {{(dir / "set").string()}, "eds-set", "synthetic-set"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.sources.front());
        TempDir out;
        const fs::path target = out / "D";
        const auto first = import(f.sources, target, f.editions, {"--silent"});
        ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
        EXPECT_TRUE(jq(first.out, ".status == \"ok\" and .editions[0].id == \"" + f.id + "\""));
        EXPECT_EQ(first.err.find(" INFO "), std::string::npos) << "silent: warnings and errors only\n" << first.err;

        const fs::path edition = target / "editions" / f.id;
        // Both files name the document that describes them.
        EXPECT_EQ(lines_of(read_file(edition / "imported.tsv")).front(),
                  "# Velmora import record (docs/installer.md); written by the importer, do not edit.");
        EXPECT_EQ(lines_of(read_file(edition / "manifest.tsv")).front(),
                  "# Velmora edition manifest (docs/installer.md): file names, sizes and SHA-256 only, no game data.");
        const auto manifest = manifest_files(edition / "manifest.tsv");
        std::size_t copied = 0;
        const std::size_t options_files = manifest.count("HD/DIP.DAT") + manifest.count("DIP.DAT");
        for (const auto& [path, expected] : manifest) {
            const fs::path file = edition / "files" / path;
            if (expected.first == "extra") {
                EXPECT_FALSE(fs::exists(file)) << path;
                continue;
            }
            EXPECT_EQ(sha256sum(file), expected.second) << path;
            ++copied;
        }
        EXPECT_EQ(files_below(edition / "files").size(), copied);
        EXPECT_TRUE(jq(read_file(target / "import.json"), ".primary == \"" + f.id + "\""));
        if (f.sources.front().ends_with(".cue")) expect_tracks(edition);

        // A second run copies nothing but the options file and leaves every other file's time alone.
        const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
        std::vector<fs::path> kept = files_below(edition / "files");
        for (const fs::path& file : files_below(edition / "audio"))
            kept.push_back(file);
        for (const fs::path& file : kept)
            fs::last_write_time(file, old_time);
        const auto second = import(f.sources, target, f.editions, {"--silent"});
        ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
        EXPECT_TRUE(jq(second.out, ".editions[0].files_copied == " + std::to_string(options_files) +
                                       " and .editions[0].files_skipped == " + std::to_string(copied - options_files) +
                                       " and all(.editions[0].audio[]; .skipped)"));
        for (const fs::path& file : kept) {
            if (file.filename() == "DIP.DAT") continue;
            EXPECT_EQ(fs::last_write_time(file), old_time) << file;
        }
        EXPECT_TRUE(files_below(target, ".part").empty());
    }
}

TEST_F(Import, JsonProgressIsOneObjectPerLine) {
    TempDir out;
    const auto run = import({(e_->dir / "cd.cue").string()}, out / "D", "eds", {"--json-progress"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // jq prints each value it reads on a line of its own: as many lines out as in means one object
    // per line.
    const auto checked = run_tool({"jq", "-e", "-c", "."}, {}, run.out);
    EXPECT_EQ(checked.exit_code, 0) << run.out;
    const auto lines_of = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    EXPECT_EQ(lines_of(checked.out), lines_of(run.out));
    EXPECT_GT(lines_of(run.out), 10);
    const std::string body = run.out.substr(0, run.out.size() - 1);
    const std::string last = body.substr(body.rfind('\n') + 1);
    EXPECT_TRUE(jq(last, ".type == \"result\" and .status == \"ok\" and .primary == \"synthetic-cd\""));
    EXPECT_NE(run.out.find(R"("type":"progress","stage":"copy")"), std::string::npos);
}

TEST_F(Import, ShowsTheBytesCopiedOnATerminalUnlessSilent) {
    TempDir out;
    const auto record = out / "terminal";
    const auto on_terminal = [&](const fs::path& target, const std::string& extra) {
        std::vector<std::string> argv = {"python3",
                                         (script_dir / "on_terminal.py").string(),
                                         record.string(),
                                         cli,
                                         "import",
                                         "--source",
                                         (e_->dir / "cd.cue").string(),
                                         "--target",
                                         target.string(),
                                         "--editions",
                                         (e_->dir / "eds").string()};
        if (!extra.empty()) argv.push_back(extra);
        const auto r = run_tool(argv, {"VELMORA_LOG=warn"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_file(record);
    };
    const std::string seen = on_terminal(out / "D", "");
    // The first report is drawn at once; which later ones are drawn depends on how fast the run is.
    EXPECT_TRUE(seen.starts_with("\rimport: ")) << seen;
    EXPECT_NE(seen.find(" MB copied) "), std::string::npos) << seen;
    EXPECT_TRUE(seen.ends_with("\r\x1b[K")) << seen;
    EXPECT_EQ(on_terminal(out / "E", "--silent"), "");
}

TEST_F(Import, ProbeWritesNothingAndUnknownSourcesExitThree) {
    TempDir out;
    const fs::path target = out / "D";
    const auto probe = import({(e_->dir / "cd.cue").string()}, target, "eds", {"--probe", "--silent"});
    EXPECT_EQ(probe.exit_code, 0) << probe.err;
    EXPECT_TRUE(jq(probe.out, ".editions[0].id == \"synthetic-cd\" and .editions[0].audio_tracks == 2 and "
                              ".sources[0].audio and .sources[0].usable"));
    EXPECT_FALSE(fs::exists(target));
    // Silent quietens only what the user did not ask for: a log level given keeps its lines.
    const fs::path log_file = out / "import.log";
    const auto logged =
        run_tool({cli, "--log-level", "debug", "--log-file", log_file.string(), "import", "--probe", "--silent",
                  "--source", (e_->dir / "cd.cue").string(), "--editions", (e_->dir / "eds").string()});
    EXPECT_EQ(logged.exit_code, 0) << logged.err;
    const std::string log_text = read_file(log_file);
    EXPECT_NE(log_text.find(" DEBUG [content] "), std::string::npos) << log_text;
    EXPECT_NE(log_text.find("probe ok: 1 of 1 source(s) usable"), std::string::npos) << log_text;
    const auto text = import({(e_->dir / "cd.cue").string()}, {}, "eds", {"--probe"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find(" (image): synthetic-cd (Synthetic synthetic-cd, recognised by the EXE), CD music\n"),
              std::string::npos)
        << text.out;

    const fs::path unknown = out.make_tree({{"X.DAT", "nothing known"}});
    EXPECT_EQ(import({unknown.string()}, target, "eds").exit_code, 3);
    EXPECT_EQ(import({unknown.string()}, {}, "eds", {"--probe"}).exit_code, 3);
    EXPECT_FALSE(fs::exists(target / "import.json"));
}

TEST_F(Import, WriteFailureAndARunningImport) {
    TempDir out;
    const fs::path target = out / "D";
    const std::string cue = (e_->dir / "cd.cue").string();
    ASSERT_EQ(import({cue}, target, "eds", {"--silent"}).exit_code, 0);

    // A full disk at the first write into an imported file's part file. Which write that is comes
    // from a traced run of the same import; a sanitizer build writes to pipes of its own, and its
    // leak check cannot run under strace.
    const std::vector<std::string> env = {"ASAN_OPTIONS=detect_leaks=0"};
    const std::vector<std::string> command = {cli,        "import",        "--source",   cue,
                                              "--target", target.string(), "--editions", (e_->dir / "eds").string(),
                                              "--force",  "--silent"};
    const fs::path trace = out / "trace.txt";
    std::vector<std::string> traced = {"strace", "-f", "-y", "-e", "trace=write", "-o", trace.string()};
    traced.insert(traced.end(), command.begin(), command.end());
    ASSERT_EQ(run_tool(traced, env).exit_code, 0);
    const std::string report = read_file(target / "import.json");
    std::istringstream lines(read_file(trace));
    int nth = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" write(") == std::string::npos) continue;
        ++nth;
        if (line.find("/files/") != std::string::npos && line.find(".part>") != std::string::npos) break;
    }
    std::vector<std::string> full_disk = {"strace",    "-f", "-o",
                                          "/dev/null", "-e", "inject=write:error=ENOSPC:when=" + std::to_string(nth)};
    full_disk.insert(full_disk.end(), command.begin(), command.end());
    const auto full = run_tool(full_disk, env);
    EXPECT_EQ(full.exit_code, 1) << full.out << full.err;
    EXPECT_NE(full.out.find("failed (disk full?)"), std::string::npos) << full.out;
    EXPECT_TRUE(files_below(target, ".part").empty());
    EXPECT_EQ(read_file(target / "import.json"), report);

    const vlm::content::ImportLock running(target);
    const auto refused = import({cue}, target, "eds");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.out.find("failed: another import into '" + target.string() + "' is running"), std::string::npos)
        << refused.out;
}

// The JSON log is never appended to what the import reads (the image named by --source, a data
// file of its tracks, a file of a source folder, a name made in one), nor kept waiting for the
// reader of a pipe that nobody reads: each is refused before anything is written, and the files
// stay byte for byte.
TEST_F(Import, AJsonLogIsNeverWrittenIntoASourceNorWaitsForAPipe) {
    const fs::path& dir = e_->dir.path();
    const TempDir out;
    const fs::path pipe = out / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string cue = (dir / "cd.cue").string();
    const std::string disk1 = (dir / "disks" / "disk1.ima").string();
    const std::string disk2 = (dir / "disks" / "disk2.ima").string();
    const std::string in_source = "it would be written into a source of the import";
    struct Case {
        std::vector<std::string> sources;
        fs::path log;
        std::string editions;
        std::string reason;
        fs::path here = {}; ///< the folder the command runs in, when not the test's
    };
    const Case cases[] = {
        {{cue}, dir / "cd.cue", "eds", in_source},
        {{cue}, dir / "cd.bin", "eds", in_source},
        {{cue}, dir / "disks" / ".." / "t2.bin", "eds", in_source},
        {{disk1, disk2}, disk2, "eds-fd", in_source},
        {{e_->tree.string()}, e_->tree / "HD" / "_.EXE", "eds", in_source},
        {{e_->tree.string()}, e_->tree / "MAP01" / "import.log", "eds", in_source},
        {{"."}, "new.log", "eds", in_source, e_->tree},
        {{cue}, pipe, "eds", "no process reads the pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log.string());
        const fs::path log = c.here / c.log;
        const auto bytes = [&]() -> std::optional<std::string> {
            if (!fs::is_regular_file(log)) return std::nullopt;
            return read_file(log);
        };
        const auto before = bytes();
        const fs::path target = out / "data";
        std::vector<std::string> argv = {
            "sh", "-c",    "cd \"$0\" && exec timeout 60 \"$@\"", (c.here.empty() ? out.path() : c.here).string(),
            cli,  "import"};
        for (const std::string& source : c.sources)
            argv.insert(argv.end(), {"--source", source});
        argv.insert(argv.end(), {"--target", target.string(), "--editions", (dir / c.editions).string(), "--json-log",
                                 c.log.string()});
        const auto run = run_tool(argv);
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("import: cannot open JSON log '" + c.log.string() + "': " + c.reason), std::string::npos)
            << run.err;
        EXPECT_EQ(bytes(), before);
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(fs::status(pipe).type(), fs::file_type::fifo);
}

TEST_F(Import, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string log;
    };
    const std::string src = e_->tree.string();
    const Case cases[] = {
        {{"--source", src}, 2, "import: --source and --target are required"},
        {{"--probe"}, 2, "import: --source is required"},
        // A stray word is named, not taken for a missing option.
        {{"--probe", "--source", src, "stray"},
         2,
         "import: unexpected argument 'stray' (every source follows --source)"},
        {{"--source", src, "--target", "x", src}, 2, "import: unexpected argument '" + src + "'"},
        {{"--source", src, "b\x1b[31m"}, 2, "import: unexpected argument 'b\\x1b[31m'"},
        {{"--source", src, "--target", "x", "--flac-level", "9"},
         2,
         "import: --flac-level '9' must be a whole number in 0..8"},
        {{"--source", src, "--target", "x", "--flac-level", "08"},
         2,
         "import: --flac-level '08' must be a whole number in 0..8"},
        {{"--source", src, "--target", "x", "--json-log", "/nonexistent/dir/log"},
         1,
         "import: cannot open JSON log '/nonexistent/dir/log'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {cli, "import"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.log);
        const auto run = run_tool(argv);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_NE(run.err.find(c.log), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("usage: import") != std::string::npos,
                  c.log.find("required") != std::string::npos || c.log.find("unexpected") != std::string::npos);
    }
}

} // namespace
