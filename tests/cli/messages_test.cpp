/*
 * Runs the tool with wrong arguments, unusable files or a full output device and checks exit codes
 * and messages. The first test goes through a table in which each case names one line of standard
 * error; `messages_of` strips the varying parts of log lines so that this line can be compared
 * exactly. The other two tests check the complete output for an unknown command, and what becomes
 * of the journal when `sim run` stops early.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using vlm::test::lines_of;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;
namespace fs = std::filesystem;

const std::string cli = VLM_CLI_PATH;

/// Each line of standard error as "LEVEL [component] message" for a log line, the line itself otherwise.
std::vector<std::string> messages_of(const std::string& err) {
    std::vector<std::string> out;
    for (const auto& line : lines_of(err)) {
        // "Z " ends the time and the first "): " ends the source position; a line lacking either
        // is kept whole. A later "): " stays in the message, since the search stops at the first.
        const auto level = line.find("Z ");
        const auto text = line.find("): ");
        if (level == std::string::npos || text == std::string::npos) {
            out.push_back(line);
            continue;
        }
        // "2026-01-01 00:00:00.000Z ERROR [cli] t12 function (file:line): message"
        const auto level_end = line.find(' ', level + 2);
        // Skips any run of spaces after the level, so a level padded to a fixed width gives the
        // same text as an unpadded one.
        const auto component = line.find_first_not_of(' ', level_end);
        const auto component_end = line.find(' ', component);
        out.push_back(line.substr(level + 2, level_end - level - 2) + " " +
                      line.substr(component, component_end - component) + " " + line.substr(text + 3));
    }
    return out;
}

// The first line of sim run's usage, which its usage errors append.
const std::string sim_usage = " (usage: sim run --days N [--cash X] [--income X] [--loan X --term 1..3] [--commands "
                              "<file>] [--journal <file>] [--trace]";

TEST(Messages, NameTheUsersOwnInput) {
    TempDir dir;
    const auto d = dir.path().string();
    const auto tree = dir.make_tree({{"_.EXE", "program"}, {"DATA.DAT", "data"}}).string();
    const auto floppy = dir / "floppy.img";
    // -C creates the image with 1440 blocks of 1024 bytes. No descriptor file is put beside it,
    // which is what `image ls` is to report.
    vlm::test::run_tool_ok({"mkfs.fat", "-C", "-n", "DISK1", floppy.string(), "1440"});
    const auto iso = dir / "cd.iso";
    vlm::test::run_tool_ok({"xorriso", "-as", "mkisofs", "-quiet", "-o", iso.string(), tree});
    const auto fifo = dir / "pipe";
    // Opening a pipe for reading normally waits for a writer, so the tool has to turn it down as
    // not a regular file instead of hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto editions = dir / "editions";
    // The ending .manifest, not .tsv, is what `identify` is to warn about.
    write_file(editions / "x.manifest", "format\tvelmora-edition 1\n");
    // Standard output to a full device, through the shell.
    const auto to_full = [](std::vector<std::string> args) {
        // The second sh becomes $0, so $@ starts with the tool's path. /dev/full refuses writes
        // with "No space left on device", and exec lets the tool's own exit code come back.
        args.insert(args.begin(), {"sh", "-c", "exec \"$@\" >/dev/full", "sh", cli});
        return args;
    };

    // `argv` is the full command line, program included, so that `to_full` can put a shell in
    // front.
    struct Case {
        std::vector<std::string> argv;
        int exit_code;
        std::string message; ///< one line of standard error, exactly
    };
    // Wrong arguments give exit code 2, files and output that fail give 1, and the `identify` case
    // gives 3. The rejected numbers cover trailing characters (12abc, 5x, 1x), an exponent (1e6)
    // and values out of range: 4 is above 3 for --term, -1 is below 0 for --flac-level.
    const Case cases[] = {
        // Numbers are read whole and in range before any work: the source here does not exist.
        {{cli, "make-manifest", d + "/none", "x", "--name", "n", "--language", "en", "--priority", "12abc"},
         2,
         "ERROR [cli] make-manifest: --priority '12abc' must be a whole number in -2147483648..2147483647"},
        {{cli, "sim", "run", "--days", "5x"},
         2,
         "ERROR [cli] sim run: --days '5x' must be a whole number in 1..364270" + sim_usage},
        {{cli, "sim", "run", "--days", "1", "--term", "4"},
         2,
         "ERROR [cli] sim run: --term '4' must be a whole number in 1..3" + sim_usage},
        {{cli, "sim", "run", "--days", "1", "--loan", "1e6"},
         2,
         "ERROR [cli] sim run: --loan '1e6' must be a whole number in 0..999999999" + sim_usage},
        {{cli, "asset", "export", d + "/none.256", "--out", d + "/p.png", "--bank", "1x"},
         2,
         "ERROR [cli] asset export: --bank '1x' must be a whole number in 0..4294967295"},
        {{cli, "import", "--source", d + "/none", "--target", d + "/t", "--flac-level", "-1"},
         2,
         "ERROR [cli] import: --flac-level '-1' must be a whole number in 0..8"},
        // Files that cannot be opened or created say why.
        {{cli, "sim", "run", "--days", "1", "--commands", d + "/none.json"},
         1,
         "ERROR [cli] sim run: cannot open the command list " + d + "/none.json: No such file or directory"},
        {{cli, "sim", "run", "--days", "1", "--commands", fifo.string()},
         1,
         "ERROR [cli] sim run: cannot open the command list " + fifo.string() + ": not a regular file"},
        {{cli, "sim", "run", "--days", "1", "--journal", d + "/no/j.json"},
         1,
         "ERROR [cli] sim run: cannot write the journal " + d + "/no/j.json: No such file or directory"},
        {{cli, "sim", "run", "--days", "1", "--journal", d},
         1,
         "ERROR [cli] sim run: cannot write the journal " + d + ": Is a directory"},
        {{cli, "asset", "info", fifo.string()},
         1,
         "ERROR [cli] asset info: " + fifo.string() + ": cannot get file size: not a regular file"},
        {{cli, "make-manifest", tree, "x", "--name", "n", "--language", "en", "--out", d + "/no/x.tsv"},
         1,
         "ERROR [cli] make-manifest: cannot write '" + d + "/no/x.tsv': No such file or directory"},
        {{cli, "image", "cat", iso.string(), "DATA.DAT", "--out", d + "/no/x"},
         1,
         "ERROR [cli] image cat: cannot create '" + d + "/no/x': No such file or directory"},
        {{cli, "import", "--source", tree, "--target", d + "/t", "--json-log", d + "/no/log.json"},
         1,
         "ERROR [cli] import: cannot open JSON log '" + d + "/no/log.json': No such file or directory"},
        // The image commands name the user's file and their own output.
        {{cli, "image", "ls", floppy.string()},
         1,
         "ERROR [cli] image ls: " + floppy.string() +
             ": no CloneCD descriptor 'floppy.img.ccd'/'floppy.ccd' beside it (for a floppy image use identify or "
             "import)"},
        {to_full({"image", "ls", iso.string()}), 1,
         "ERROR [cli] image ls: writing to standard output failed: No space left on device"},
        {to_full({"image", "tracks", iso.string()}), 1,
         "ERROR [cli] image tracks: writing to standard output failed: No space left on device"},
        // A manifest folder says which files it does not read.
        {{cli, "identify", tree, "--editions", editions.string()},
         3,
         "WARN [content] '" + (editions / "x.manifest").string() +
             "' is not read as a manifest: manifest names end in .tsv"},
        {{cli, "nosuch"}, 2, "see velmora-cli --help"},
    };
    for (const auto& c : cases) {
        // The cases share the checks below, so the trace tells which command line failed.
        SCOPED_TRACE(testing::PrintToString(c.argv));
        const auto r = run_tool(c.argv, {"VELMORA_LOG="});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        const auto messages = messages_of(r.err);
        // Other lines may stand beside the expected one, but a message given twice fails just as
        // one left out does.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), c.message), 1) << r.err;
    }
}

TEST(Messages, UnknownCommandIsOneLineAndAPointer) {
    const auto r = run_tool({cli, "nosuch"});
    EXPECT_EQ(r.exit_code, 2);
    // The whole of standard error is compared, so no log line or usage text may join these two
    // lines.
    EXPECT_EQ(r.err, "velmora-cli: unknown command 'nosuch'\nsee velmora-cli --help\n");
    EXPECT_EQ(r.out, "");
}

TEST(Messages, AJournalThatCannotBeWrittenStopsTheRunBeforeItsFirstTick) {
    TempDir dir;
    // 364270 is the largest --days the tool accepts, so the arguments pass and the missing folder
    // "no" is what stops the run: exit code 1, not 2.
    const auto r = run_tool({cli, "sim", "run", "--days", "364270", "--journal", (dir / "no" / "j.json").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // A journal that can be written is not left behind by a run that then stops (here at a map folder
    // that does not exist).
    const auto journal = dir / "j.json";
    // The journal's folder exists here, so the journal itself gives no cause to stop.
    const auto stopped =
        run_tool({cli, "sim", "run", "--days", "1", "--journal", journal.string(), "--map", "m", "--exe", "e"});
    EXPECT_EQ(stopped.exit_code, 1);
    EXPECT_FALSE(fs::exists(journal));
}

} // namespace
