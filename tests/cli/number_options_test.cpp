/*
 * Runs the built command line tool as a child process, six times for each row of a table, to pin
 * both ends of every listed number range. A row holds the command line, the limits and two texts;
 * for each value tried, the helpers below fill that value into the arguments and into the texts.
 * The test first makes a small set of files in a temporary folder, which the rows share and
 * combine with a path that does not exist. Which of a row's two texts the output holds tells
 * whether the number got past the option's check.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::run_tool;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;

const std::string cli = VLM_CLI_PATH;

/// One number option of the console tool. `args` is the command line with the value in place of
/// "{}": a value that is taken lets the command go on to a later step that fails by itself (a file
/// or folder that is not there), so that no case runs long, and `taken` is a text of that step; a
/// value that is refused ends the command before it with the usage error `refused`, "{}" again
/// standing for the value.
struct NumberOption {
    // Used only to label failures; the option actually passed is in `args`.
    std::string option;
    std::vector<std::string> args;
    // Wider than 32 bits because the test computes one past each limit: 4294967295 + 1 and
    // -2147483648 - 1 have to be exact here.
    std::int64_t least, largest;
    // `taken` is looked for in both output streams and filled with the plain number; `refused` is
    // looked for in the error stream alone and filled with the value as it was typed.
    std::string taken, refused;
    // The two `map info --cell` rows set 1: their refusal is expected with that status instead of
    // 2.
    int refused_exit = 2;
    // When false, as for --flac-level, the padded forms of both limits must be refused with the
    // same message as a number out of range.
    bool leading_zeros = true; ///< whether the forms the option takes include leading zeros
};

// Builds the full argument list, program path first, so a row's `args` start at the subcommand.
std::vector<std::string> with_value(const std::vector<std::string>& args, const std::string& value) {
    std::vector<std::string> argv = {cli};
    for (const std::string& arg : args) {
        std::string word = arg;
        // Only the first "{}" of a word is replaced, so an argument may hold one at most. The rest
        // of the word stays: "{},0" with 127 becomes "127,0", and words without the mark pass
        // unchanged.
        if (const auto at = word.find("{}"); at != std::string::npos) word.replace(at, 2, value);
        argv.push_back(word);
    }
    return argv;
}

/// The text with each "{}" replaced by the value.
std::string filled(std::string text, const std::string& value) {
    // The search resumes behind the inserted value, so inserted text is never scanned again. All
    // places have to be filled because a rule option's refusal names the value twice, as "key={}"
    // and as "= {} is outside".
    for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + value.size()))
        text.replace(at, 2, value);
    return text;
}

/// The value's text with zeros put before its digits ("-0012" for -12).
std::string zero_padded(std::int64_t value) {
    // Works on the printed digits, so the sign stays in front and no number is negated: 0 gives
    // "000", 8 gives "008" and -2147483648 gives "-002147483648".
    const std::string digits = std::to_string(value);
    return digits.starts_with('-') ? "-00" + digits.substr(1) : "00" + digits;
}

// Each number option takes the least and the largest value of its range, also written with leading
// zeros where its form allows them, and refuses one past each limit with its own usage error.
TEST(NumberOptions, EachTakesItsRangeAndRefusesOnePast) {
    const TempDir dir;
    // Nothing is ever created at this path, nor at `none` + ".col"; rows use them to make a
    // command fail right after its options were accepted. The script "none.jsonl" below is a
    // different name and does exist.
    const std::string none = (dir / "none").string();
    const fs::path map = dir / "MAP03";
    vlm::test::write_file(dir / "none.jsonl", "");
    // The map rows need a folder that reads as a map, or they would fail before the step their
    // `taken` text belongs to. An empty script on a blank map is enough for that.
    run_tool_ok({cli, "map", "edit", "--blank", "--script", (dir / "none.jsonl").string(), "--out", map.string()});
    // Two bytes make the file exist without any tables in it, which is what the `map validate
    // --days` row waits for: "cannot read the tables of".
    vlm::test::write_file(dir / "_.EXE", "MZ");
    const std::string m = map.string(), exe = (dir / "_.EXE").string(), png = (dir / "out.png").string();
    // Only the beginning of the usage text, with its bracket left open, since the texts are
    // matched as parts of the output.
    const std::string sim_usage = " (usage: sim run --days N";
    // --view and --bank are read before the game folder is looked for, the others once the map is
    // read, before the game's graphics are: a folder without them.
    const auto render_with = [&](const std::string& game, const std::string& option, const std::string& value) {
        return std::vector<std::string>{"map", "render", m, "--exe", exe, "--out", png, "--game", game, option, value};
    };
    const auto early = [&](const std::string& option, const std::string& value) {
        // The value pattern is the caller's, since --view needs "{},0" or "0,{}" while --bank
        // takes a bare "{}".
        return render_with(none, option, value);
    };
    // The temporary folder exists but holds no TILE.DAT, so an accepted value ends in the
    // `graphics_taken` error.
    const auto late = [&](const std::string& option) { return render_with(dir.path().string(), option, "{}"); };
    const std::string render_taken = "map render: --game " + none + ": no such folder";
    const std::string graphics_taken = "TILE.DAT: cannot get file size";
    // A rule option's number is listed among the active options once its switch is on; the run
    // shows the number as it reads it.
    const auto rule_option = [](const std::string& key, const std::string& parent, std::int64_t least,
                                std::int64_t largest) {
        // The parent switch goes before the key, and --days 1 keeps the run short, as these rows
        // name no missing file to stop at. The limits appear in the refusal as plain numbers, so a
        // row's range is checked against the message as well.
        return NumberOption{"sim run --option " + key,
                            {"sim", "run", "--days", "1", "--option", parent, "--option", key + "={}"},
                            least,
                            largest,
                            "sim run: rule option " + key + "={}",
                            "sim run: --option " + key + "={}: rule option '" + key + "' = {} is outside " +
                                std::to_string(least) + ".." + std::to_string(largest)};
    };
    // clang-format off
    const NumberOption options[] = {
        {"asset export --bank", {"asset", "export", none + ".col", "--out", png, "--bank", "{}"}, 0, 4294967295,
         "asset export: " + none + ".col", "asset export: --bank '{}' must be a whole number in 0..4294967295"},
        {"asset info --bank", {"asset", "info", none + ".col", "--bank", "{}"}, 0, 4294967295,
         "asset info: " + none + ".col", "asset info: --bank '{}' must be a whole number in 0..4294967295"},
        {"import --flac-level", {"import", "--source", none, "--target", (dir / "target").string(), "--flac-level", "{}"}, 0, 8,
         "source '" + none + "' does not exist", "import: --flac-level '{}' must be a whole number in 0..8", 2, false},
        {"make-manifest --priority", {"make-manifest", none, "x", "--name", "n", "--language", "en", "--priority", "{}"},
         -2147483648, 2147483647, "command 'make-manifest' failed: ",
         "make-manifest: --priority '{}' must be a whole number in -2147483648..2147483647"},
        {"map info --cell x", {"map", "info", m, "--cell", "{},0"}, 0, 127,
         "): type ", "map cell ({}, 0) is outside 0..127", 1},
        {"map info --cell y", {"map", "info", m, "--cell", "0,{}"}, 0, 127,
         "): type ", "map cell (0, {}) is outside 0..127", 1},
        {"map edit --profile", {"map", "edit", "--blank", "--profile", "{}", "--script", none, "--out", (dir / "o").string()}, 1, 10,
         "map edit: cannot read the script " + none, "map edit: --profile '{}' must be a whole number in 1..10"},
        {"map render --view x", early("--view", "{},0"), 0, 127,
         render_taken, "map render: --view expects x,y with 0..127 (got '{},0')"},
        {"map render --view y", early("--view", "0,{}"), 0, 127,
         render_taken, "map render: --view expects x,y with 0..127 (got '0,{}')"},
        {"map render --bank", early("--bank", "{}"), 0, 7,
         render_taken, "map render: --bank expects 0..7 (got '{}')"},
        {"map render --level", late("--level"), 0, 15,
         graphics_taken, "map render: --level expects 0..15 (got '{}')"},
        {"map render --cut", late("--cut"), 0, 15,
         graphics_taken, "map render: --cut expects 0..15 (got '{}')"},
        {"map render --zoom", late("--zoom"), 1, 2,
         graphics_taken, "map render: --zoom expects 1 or 2 (got '{}')"},
        {"map render --mesh", late("--mesh"), 0, 4,
         graphics_taken, "map render: --mesh expects 0 or 4 (got '{}')"},
        {"map render --scale", late("--scale"), 1, 4,
         graphics_taken, "map render: --scale expects 1..4 (got '{}')"},
        {"map validate --days", {"map", "validate", m, "--exe", exe, "--days", "{}"}, 1, 3650,
         "map validate: cannot read the tables of " + exe,
         "map validate: --days takes 1..3650 and needs --exe (the transport tables)"},
        {"map dosbox --slot", {"map", "dosbox", none, "--drive-c", none, "--slot", "{}"}, 1, 10,
         "copy to DOSBox refused: ", "map dosbox: expected one map folder, --drive-c and --slot 1..10 (usage: "},
        {"mod check --days", {"mod", "check", none, "--days", "{}"}, 0, 3650,
         "mod check: " + none + " not found", "mod check: --days {} is not a number of days from 0 to 3650 ("},
        {"save newgame --scenario", {"save", "newgame", none, "--out", (dir / "o").string(), "--scenario", "{}"}, 1, 10,
         "save folder '" + none + "' does not exist", "save: --scenario '{}' must be a whole number in 1..10"},
        {"sim run --days", {"sim", "run", "--days", "{}", "--commands", none}, 1, 364270,
         "sim run: cannot open the command list " + none, "sim run: --days '{}' must be a whole number in 1..364270" + sim_usage},
        {"sim run --years", {"sim", "run", "--years", "{}", "--map", none, "--commands", none}, 1, 998,
         "sim run: cannot open the command list " + none, "sim run: --years '{}' must be a whole number in 1..998" + sim_usage},
        {"sim run --cash", {"sim", "run", "--days", "1", "--cash", "{}", "--commands", none}, -1000000000, 2000000000,
         "sim run: cannot open the command list " + none, "sim run: --cash '{}' must be a whole number in -1000000000..2000000000" + sim_usage},
        {"sim run --income", {"sim", "run", "--days", "1", "--income", "{}", "--commands", none}, 0, 1000000000,
         "sim run: cannot open the command list " + none, "sim run: --income '{}' must be a whole number in 0..1000000000" + sim_usage},
        {"sim run --loan", {"sim", "run", "--days", "1", "--loan", "{}", "--commands", none}, 0, 999999999,
         "sim run: cannot open the command list " + none, "sim run: --loan '{}' must be a whole number in 0..999999999" + sim_usage},
        {"sim run --term", {"sim", "run", "--days", "1", "--loan", "1", "--term", "{}", "--commands", none}, 1, 3,
         "sim run: cannot open the command list " + none, "sim run: --term '{}' must be a whole number in 1..3" + sim_usage},
        rule_option("tweak.monthly_payment.amount",                "tweak.monthly_payment",         1, 100000000),
        rule_option("tweak.start_capital.amount",                  "tweak.start_capital",           1, 1000000000),
        rule_option("tweak.higher_loan_limit.percent",             "tweak.higher_loan_limit",       1, 1000),
        rule_option("tweak.player_portals.amount",                 "tweak.player_portals",          0, 100000000),
        rule_option("tweak.player_portals.class.amount",           "tweak.player_portals",          0, 100000000),
        rule_option("tweak.land_content_surcharge.field.percent",  "tweak.land_content_surcharge",  0, 1000),
        rule_option("tweak.land_content_surcharge.house.percent",  "tweak.land_content_surcharge",  0, 1000),
    };
    // clang-format on
    for (const NumberOption& o : options) {
        // `text` is what is typed and `number` what the tool should understand by it; they differ
        // in form only for the padded values.
        struct Value {
            std::string text;
            std::int64_t number;
            bool taken;
        };
        // For --flac-level, 0..8 without leading zeros, this gives "0" and "8" taken, then "000",
        // "008", "-1" and "9" refused. Values between the limits are not tried; for --mesh the
        // limits 0 and 4 are themselves the two values its message names.
        const std::vector<Value> values = {
            {std::to_string(o.least), o.least, true},          {std::to_string(o.largest), o.largest, true},
            {zero_padded(o.least), o.least, o.leading_zeros},  {zero_padded(o.largest), o.largest, o.leading_zeros},
            {std::to_string(o.least - 1), o.least - 1, false}, {std::to_string(o.largest + 1), o.largest + 1, false},
        };
        for (const Value& v : values) {
            SCOPED_TRACE(o.option + " " + v.text);
            // The plain runner is used because a failing exit status is expected in many of these
            // runs.
            const auto r = run_tool(with_value(o.args, v.text), {"VELMORA_LOG="});
            const std::string refusal = filled(o.refused, v.text);
            if (v.taken) {
                // The exit status is not checked here, since the command may well fail at its
                // later step; what counts is that the refusal is absent and the later text
                // present.
                EXPECT_EQ(r.err.find(refusal), std::string::npos) << r.out << r.err;
                // Filled with the number, not the typed text: a rule option given as "001" must be
                // shown as "=1", which proves that the zeros were read as part of a decimal
                // number.
                EXPECT_NE((r.out + r.err).find(filled(o.taken, std::to_string(v.number))), std::string::npos)
                    << r.out << r.err;
            } else {
                EXPECT_EQ(r.exit_code, o.refused_exit) << r.out << r.err;
                // Matches the value as typed, so a refused "008" must be quoted back with its
                // zeros.
                EXPECT_NE(r.err.find(refusal), std::string::npos) << r.out << r.err;
            }
        }
    }
}

} // namespace
