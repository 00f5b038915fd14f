/*
 * Runs the Lua linter over small scripts and compares its findings as one text, so that a wrong,
 * missing or extra finding shows up together with its line. Tables of source and expected text
 * feed the larger tests through `lint_text`, which calls `lint_lua_source` and flattens the result
 * with `findings_text`. Literal text keys travel in a separate list of the same result and are
 * flattened by `text_keys_text`. The context passed to each call matters, because many rules apply
 * only to sim scripts. Messages are compared literally, so rewording one in the linter means
 * changing the expectations here.
 */
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/scripting/lint.hpp>

#include "test_support.hpp"

namespace {

using vlm::scripting::lint_lua_source;
using vlm::scripting::LintResult;
using vlm::scripting::LintSeverity;
using vlm::scripting::ScriptContext;

constexpr auto sim = ScriptContext::sim;
constexpr auto ui = ScriptContext::ui;

// One finding per line as "line rule: message", so that a mismatch shows the whole list.
std::string findings_text(const LintResult& result) {
    // The severity is not part of the text; a test that cares about it has to read the finding
    // itself, as FindingLimit does.
    std::string text;
    for (const auto& f : result.findings)
        text += fmt::format("{} {}: {}\n", f.line, f.rule, f.message);
    return text;
}

// Drops the collected text keys. Tests that need them call `lint_lua_source` and pass the result
// to `text_keys_text`.
std::string lint_text(std::string_view source, ScriptContext context) {
    return findings_text(lint_lua_source(source, context));
}

// One key per line as "line function key". A key that contains a line feed spreads over two lines
// of this text, as `long\nkey` does in LiteralKeys.
std::string text_keys_text(const LintResult& result) {
    std::string text;
    for (const auto& k : result.text_keys)
        text += fmt::format("{} {} {}\n", k.line, k.function, k.key);
    return text;
}

TEST(LintRules, TableAndMarkdown) {
    const auto rules = vlm::scripting::lint_rules();
    // A new rule changes this count and the line count below. Thirteen of the rules have a script
    // in OneScriptPerRule; `check-limit` needs an overlong file and has a test of its own.
    ASSERT_EQ(rules.size(), 14u);
    EXPECT_EQ(rules.front().id, "no-library");
    EXPECT_EQ(rules.back().id, "check-limit");

    const auto lines = vlm::test::lines_of(vlm::scripting::lint_rules_markdown());
    // Heading, separator and one row for each rule: 2 + 14 = 16. It is an ASSERT because the lines
    // are indexed next.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_TRUE(vlm::scripting::lint_rules_markdown().ends_with("|\n"));
    EXPECT_EQ(lines[0], "| Rule | Severity | Context | What it finds |");
    EXPECT_EQ(lines[1], "|---|---|---|---|");
    EXPECT_EQ(lines[2], "| `no-library` | error | sim, ui | `os`, `io`, `debug` and `package` do not exist in the "
                        "sandbox: the call fails when it runs. |");
    // Gives a copy of the rule's row, or an empty string when there is none. An empty string fails
    // each check below, so a missing row cannot pass unnoticed.
    const auto row_of = [&](std::string_view id) {
        for (const auto& line : lines)
            if (line.starts_with(fmt::format("| `{}` |", id))) return line;
        return std::string();
    };
    EXPECT_TRUE(row_of("sim-pack").starts_with("| `sim-pack` | error | sim | "));
    EXPECT_TRUE(row_of("check-limit").starts_with("| `check-limit` | warning | sim, ui | "));
    EXPECT_TRUE(row_of("unknown-command").starts_with("| `unknown-command` | error | ui | "));
    EXPECT_NE(row_of("text-key").find("`texts/en.json` (member \"mod\")"), std::string::npos);
}

TEST(LintRules, SeverityNames) {
    EXPECT_EQ(vlm::scripting::lint_severity_name(LintSeverity::error), "error");
    EXPECT_EQ(vlm::scripting::lint_severity_name(LintSeverity::warning), "warning");
    // A value outside the enum is named like a warning.
    EXPECT_EQ(vlm::scripting::lint_severity_name(static_cast<LintSeverity>(7)), "warning");
}

// One script per rule, written as a file and linted from its bytes; the files are kept as fuzzing seeds.
TEST(LintRules, OneScriptPerRule) {
    struct Case {
        // Also names the script file, so two cases with the same rule would share one file.
        std::string_view rule;
        ScriptContext context;
        std::string_view source;
        std::string_view findings;
    };
    const Case cases[] = {
        {"no-library", sim, "local now = os.time()\nio.write('x')\nlocal d = debug\n",
         "1 no-library: `os.time` is not available\n2 no-library: `io.write` is not available\n"
         "3 no-library: `debug` is not available\n"},
        {"no-function", ui, "local f = load\nlocal g = string.dump(print)\ncollectgarbage('count')\n",
         "1 no-function: `load` is not available\n2 no-function: `string.dump` is not available\n"
         "3 no-function: `collectgarbage` is not available\n"},
        {"sim-math", sim, "local r = math.random(1, 6)\nlocal s = math.sin(x)\nlocal f = math.floor(3)\n",
         "1 sim-math: `math.random` is not available in the sim context\n"
         "2 sim-math: `math.sin` is not available in the sim context\n"},
        {"sim-pack", sim,
         "local b = string.pack('<i4l', 1)\nlocal c = string.unpack \"!8i8\"\nlocal d = string.packsize('i4!')\n",
         "1 sim-pack: `string.pack` format \"<i4l\" has a platform-dependent option\n"
         "3 sim-pack: `string.packsize` format \"i4!\" has a platform-dependent option\n"},
        {"unknown-api", sim, "vlm.ui.message('hello')\nvlm.nothing = 1\nvlm.log.info('ok')\nvlm.log.nope()\n",
         "1 unknown-api: `vlm.ui` is not part of the Lua API in the sim context (in `vlm.ui.message`)\n"
         "2 unknown-api: `vlm.nothing` is not part of the Lua API in the sim context\n"
         "4 unknown-api: `vlm.log.nope` is not part of the Lua API in the sim context\n"},
        {"unknown-command", ui, "vlm.commands.bank_open{}\nvlm.commands.bank_rob{amount = 1}\n",
         "2 unknown-command: `bank_rob` is not a player command\n"},
        {"rule-key", sim,
         "local a = vlm.rules.get('economy.newgame.cash')\nlocal b = vlm.rules.get('economy.no_such')\n"
         "local c = vlm.rules.get(key)\n",
         "2 rule-key: \"economy.no_such\" is not a rule key\n"},
        {"float-division", sim, "local a = x / 2\nlocal b = x // 2\nlocal c = '4 / 2'\n",
         "1 float-division: `/` gives a float\n"},
        {"float-literal", sim, "local a = 1.5\nlocal b = 1e3\nlocal c = .5\nlocal d = 0x1p4\nlocal e = 0x1e + 10\n",
         "1 float-literal: 1.5 is a float\n2 float-literal: 1e3 is a float\n3 float-literal: .5 is a float\n"
         "4 float-literal: 0x1p4 is a float\n"},
        {"pairs-storage", sim,
         "for k, v in pairs(vlm.storage) do end\nfor k in pairs(t) do end\n"
         "for i, v in ipairs(vlm.storage) do end\n",
         "1 pairs-storage: `pairs` over `vlm.storage`\n"},
        {"state-outside-storage", sim,
         "local cache = {}\nlocal function remember(x)\n  cache[x] = true\n"
         "  table.insert(cache, x)\nend\n",
         "3 state-outside-storage: top-level local `cache` is changed here and lost on save/load\n"
         "4 state-outside-storage: top-level local `cache` is changed here and lost on save/load\n"},
        {"text-key", ui, "vlm.ui.message('greeting')\n", ""},
        {"unterminated", sim, "local a = 1.5\nlocal s = 'never closed\nlocal b = 2.5\n",
         "1 float-literal: 1.5 is a float\n2 unterminated: a string or long comment starts here and never ends\n"},
    };
    // Lives until the end of the test: the last check reads `text-key.lua`, which the loop has
    // written.
    vlm::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const auto path = dir / fmt::format("{}.lua", c.rule);
        vlm::test::write_file(path, std::string(c.source));
        EXPECT_EQ(lint_text(vlm::test::read_file(path), c.context), c.findings);
    }
    // The linter only collects the keys; the mod checker compares them with the mod's texts.
    EXPECT_EQ(text_keys_text(lint_lua_source(vlm::test::read_file(dir / "text-key.lua"), ui)),
              "1 vlm.ui.message greeting\n");
}

TEST(LintRules, CheckLimitOnAnOverlongFile) {
    vlm::test::TempDir dir;
    std::string source = "local a = 1.5\n";
    // The first line has 14 bytes, so limit - 14 - 1 dashes and a line feed fill the file to
    // exactly 1,048,576 bytes, and the last line lies beyond them. The dashes form one long Lua
    // comment and add no findings of their own.
    source += std::string(vlm::scripting::lint_max_source_bytes - source.size() - 1, '-') + "\nlocal s = 'cut";
    vlm::test::write_file(dir / "check-limit.lua", source);
    const auto result = lint_lua_source(vlm::test::read_file(dir / "check-limit.lua"), sim);
    // The string that the cut leaves open is not reported: the file was not read to its end.
    EXPECT_EQ(findings_text(result), "1 check-limit: the file has more than 1048576 bytes; only the first 1048576 are "
                                     "checked\n1 float-literal: 1.5 is a float\n");
}

TEST(Lint, SourceLimit) {
    constexpr std::size_t limit = vlm::scripting::lint_max_source_bytes;
    struct Case {
        std::string_view name;
        // Owns its text, unlike the views in the other tables, because the sources are put
        // together at run time from temporaries.
        std::string source;
        std::string findings;
    };
    // Two bytes short of the limit, so that `x`, the filler and one more character make exactly
    // the limit.
    const std::string filler(limit - 2, ' ');
    // A file over the limit is cut after the last line feed within it, or at the limit itself if
    // there is none. In the third case the only line feed is byte 8, so 8 bytes are checked and
    // the 2.5 at the end is never seen. A file of exactly the limit is read whole, which is why
    // its open string is reported; after a cut that report is left out.
    const Case cases[] = {
        {"exactly the limit", "x" + filler + "'",
         "1 unterminated: a string or long comment starts here and never ends\n"},
        {"a byte more, no line feed", "x" + filler + "  ",
         "1 check-limit: the file has more than 1048576 bytes; only the first 1048576 are checked\n"},
        {"a byte more, cut after the last line feed", "x = 1.5\n" + std::string(limit - 8, ' ') + "y = 2.5",
         "1 check-limit: the file has more than 1048576 bytes; only the first 8 are checked\n"
         "1 float-literal: 1.5 is a float\n"},
        {"a line feed right at the limit", std::string(limit - 1, ' ') + "\n" + "1.5",
         "1 check-limit: the file has more than 1048576 bytes; only the first 1048576 are checked\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lint_text(c.source, sim), c.findings);
    }
}

// Where tokens begin, end and on which line, seen through the float findings they lead to.
TEST(Lint, Tokenizer) {
    // A float finding proves that the tokenizer was back in plain code at that point and had
    // counted the lines correctly. A float inside a comment or string must stay silent.
    struct Case {
        std::string_view source;
        std::string_view findings;
    };
    // A `#!` line is skipped only at the start; elsewhere `#` is an operator. Long brackets close
    // only with the same number of `=` signs, and `[=` without a second `[` opens nothing: after
    // `--` it is an ordinary line comment, in `t[=1.5]` the number is still read. An exponent
    // takes its sign along, so `1.5e+3` is one token. In `0xep1` the `e` is a digit and `p1` the
    // exponent. `3e` counts as a float although it has no exponent digits, `12abc` does not. A
    // carriage return with its line feed counts as one line.
    const Case cases[] = {
        {"#!/usr/bin/env lua 1.5\nx = 2.5", "2 float-literal: 2.5 is a float\n"},
        {"x = #t / 2", "1 float-division: `/` gives a float\n"},
        {"x = 1 # 2.5", "1 float-literal: 2.5 is a float\n"},
        {"--[==[ one\ntwo ]] 1.5\nthree ]==] x = 2.5\ny = 3.5",
         "3 float-literal: 2.5 is a float\n4 float-literal: 3.5 is a float\n"},
        {"--[= 1.5\nx = 2.5", "2 float-literal: 2.5 is a float\n"},
        {"--[ 1.5\nx = 2.5", "2 float-literal: 2.5 is a float\n"},
        {"--[===", ""},
        {"x = 1.5\n--[==[ open\n]] ]=] \ny = 2.5",
         "1 float-literal: 1.5 is a float\n2 unterminated: a string or long comment starts here and never ends\n"},
        {"s = 'it\\'s 1.5\\\n' x = 2.5", "2 float-literal: 2.5 is a float\n"},
        {"s = \"a 'b' 1.5\" x = 2.5", "1 float-literal: 2.5 is a float\n"},
        {"s = [[\n1.5\n]] x = 2.5", "3 float-literal: 2.5 is a float\n"},
        {"s = [==[ ]] ]=] ]==] x = 2.5", "1 float-literal: 2.5 is a float\n"},
        {"t[=1.5]", "1 float-literal: 1.5 is a float\n"},
        {"s = [=[ open\n1.5", "1 unterminated: a string or long comment starts here and never ends\n"},
        {"x = 1\n\n'open \\", "3 unterminated: a string or long comment starts here and never ends\n"},
        {"x = 1.5e+3 + 2e-1", "1 float-literal: 1.5e+3 is a float\n"},
        {"x = 0x1P-2", "1 float-literal: 0x1P-2 is a float\n"},
        {"x = 0xep1", "1 float-literal: 0xep1 is a float\n"},
        {"x = 3e", "1 float-literal: 3e is a float\n"},
        {"x = 0xE + 0xe - 12abc", ""},
        {"x = a..b .. 'c'", ""},
        {"x\r\n=\v\f1.5\r\n\ty = 2.5", "2 float-literal: 1.5 is a float\n3 float-literal: 2.5 is a float\n"},
        {"\x80\xff\x01 x = 1.5", "1 float-literal: 1.5 is a float\n"},
    };
    for (const auto& c : cases) {
        // The source identifies the failing case, since the table has no names.
        SCOPED_TRACE(c.source);
        EXPECT_EQ(lint_text(c.source, sim), c.findings);
    }
}

TEST(Lint, OneFindingPerRuleAndLine) {
    // The 2.5 is dropped because the same rule has already reported this line.
    EXPECT_EQ(lint_text("x = 1.5 + 2.5\n", sim), "1 float-literal: 1.5 is a float\n");
    // Different rules may share a line; here their findings follow the order in the source.
    EXPECT_EQ(lint_text("x = 1.5 + os.time() / 2", sim),
              "1 float-literal: 1.5 is a float\n1 no-library: `os.time` is not available\n"
              "1 float-division: `/` gives a float\n");
}

TEST(Lint, FindingLimit) {
    std::string source;
    // One float per line, so the finding with index i belongs to line i + 1, and 100 more findings
    // would exist than the limit lets through.
    for (int i = 0; i < 600; ++i)
        source += "x = 1.5\n";
    const auto result = lint_lua_source(source, sim);
    // 500 findings and the closing `check-limit`. The ASSERT guards the indexing in the loop
    // below.
    ASSERT_EQ(result.findings.size(), 501u);
    for (int i = 0; i < 500; ++i)
        EXPECT_EQ(result.findings[static_cast<std::size_t>(i)].line, i + 1);
    const auto& limit = result.findings.back();
    EXPECT_EQ(limit.rule, "check-limit");
    EXPECT_EQ(limit.severity, LintSeverity::warning);
    EXPECT_EQ(limit.line, 501);
    EXPECT_EQ(limit.message, "more than 500 findings; the rest of the file is not listed");

    // In a ui script the floats are dropped before they count: the call at the end is still listed.
    EXPECT_EQ(lint_text(source + "os.exit()\n", ui), "601 no-library: `os.exit` is not available\n");
}

TEST(Lint, FindingsInLineOrder) {
    const std::string_view source = "local cache = {}\n"
                                    "function f()\n"
                                    "  cache[1] = 2\n"
                                    "end\n"
                                    "\n"
                                    "\n"
                                    "\n"
                                    "\n"
                                    "x = 1.5\n"
                                    "function g() cache.x = 2.5 end\n";
    EXPECT_EQ(lint_text(source, sim),
              "3 state-outside-storage: top-level local `cache` is changed here and lost on save/load\n"
              "9 float-literal: 1.5 is a float\n"
              "10 float-literal: 2.5 is a float\n"
              "10 state-outside-storage: top-level local `cache` is changed here and lost on save/load\n");
}

// A name counts only where it refers to the global. Fields, methods, table keys, goto targets and
// labels called `os` are quiet, but `[os]` evaluates the name and is reported. A `local os`
// silences the finding even for a use on an earlier line, so shadowing is not followed by scope
// here, unlike in the state check.
TEST(LintChecks, SandboxNames) {
    struct Case {
        std::string_view source;
        std::string_view findings;
    };
    // Pack formats are checked only when the argument is a lone string literal: a variable, a
    // table or `'l' .. x` passes. The option `j` is accepted. A long format is checked to its end
    // but shortened in the message, which is why the offending `L` is absent from the expected
    // text. `load.x` passes, while `string.dump.x` is still reported as `string.dump`.
    const Case cases[] = {
        {"os.execute('ls')", "1 no-library: `os.execute` is not available\n"},
        {"os.execute('ls')\nlocal os = {}", ""},
        {"for _, os in ipairs(t) do os.x() end", ""},
        {"function f(a, os, ...) return os.time() end", ""},
        {"t.os = 1\nu = {os = 1, [os] = 2}\nv = t:os()\ngoto os\n::os::", "2 no-library: `os` is not available\n"},
        {"u = {a, os = 1}\nv = f(os == 1)", "2 no-library: `os` is not available\n"},
        // A key is a key only directly inside braces; the kinds of an opener and its closer are not compared.
        {"f(x, os = 1)", "1 no-library: `os` is not available\n"},
        {"t = {[1] = {f(os = 1)}}", "1 no-library: `os` is not available\n"},
        {"t = {a = (1], os = 2}", ""},
        {"local f = load\nlocal g = warn",
         "1 no-function: `load` is not available\n2 no-function: `warn` is not available\n"},
        {"load.x = 1\nstring.dump.x = 2", "2 no-function: `string.dump` is not available\n"},
        {"require('x')\nprint(1)\npcall(f)", ""},
        {"local x <const>, os <close> = 1, 2\nos.time()", ""},
        {"package.path = 'x'", "1 no-library: `package.path` is not available\n"},
        {"string.pack(fmt, 1)\nstring.pack({'l'})\nstring.pack('l' .. x)\nstring.format('%l')", ""},
        {"string.unpack('!', s)\nstring.unpack('T')\nstring.pack('<!4i4')",
         "1 sim-pack: `string.unpack` format \"!\" has a platform-dependent option\n"
         "2 sim-pack: `string.unpack` format \"T\" has a platform-dependent option\n"},
        {"string.pack('i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4j', 1)", ""},
        {"string.pack('i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4L', 1)",
         "1 sim-pack: `string.pack` format \"i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4i4\" has a platform-dependent "
         "option\n"},
        {"math.randomseed(1)\nmath.log(2)\nmath.maxinteger\nmath.abs(-1)",
         "1 sim-math: `math.randomseed` is not available in the sim context\n"
         "2 sim-math: `math.log` is not available in the sim context\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(lint_text(c.source, sim), c.findings);
    }
}

// Dotted names are followed from the global `vlm`; `vlm:on()`, `vlm['x']` and a local called `vlm`
// are left alone.
TEST(LintChecks, ApiNames) {
    struct Case {
        ScriptContext context;
        std::string_view source;
        std::string_view findings;
    };
    // The wording depends on where the name fails. In sim `vlm.commands` itself is missing, so a
    // valid and an invalid command give the same message; in ui the command name is checked. Names
    // that exist in sim but not in ui get their own message, `exists only in the sim context`.
    // Fields behind a known command or behind `vlm.storage` are not checked. The last case passes
    // a context outside the enum: it is treated like ui, so the 1.5 is not reported.
    const Case cases[] = {
        {sim, "vlm.commands.bank_rob{}", "1 unknown-api: `vlm.commands` does not exist in the sim context\n"},
        {sim, "vlm.commands.bank_open{}", "1 unknown-api: `vlm.commands` does not exist in the sim context\n"},
        {ui, "vlm.commands.bank_rob{}", "1 unknown-command: `bank_rob` is not a player command\n"},
        {ui, "vlm.commands.set_rule{}", "1 unknown-command: `set_rule` is not a player command\n"},
        {ui, "vlm.commands.loan_take{amount = 1}\nlocal c = vlm.commands\nvlm.commands.bank_open.x.y = 1", ""},
        {ui, "vlm.storage.x = 1", "1 unknown-api: `vlm.storage` exists only in the sim context\n"},
        {ui, "vlm.economy.book('trains', 'income', 5)",
         "1 unknown-api: `vlm.economy.book` exists only in the sim context\n"},
        {sim, "vlm.ui.dialog{title = 't'}",
         "1 unknown-api: `vlm.ui` is not part of the Lua API in the sim context (in "
         "`vlm.ui.dialog`)\n"},
        {sim, "vlm.storage.a.b.c = 1\nvlm.log\nvlm.economy.status()\nlocal v = vlm\nvlm.on('game.init', f)", ""},
        {sim, "vlm:on()\nvlm['x'] = 1", ""},
        {ui, "vlm.random(1, 6)", "1 unknown-api: `vlm.random` exists only in the sim context\n"},
        {ui, "vlm.mod.id2", "1 unknown-api: `vlm.mod.id2` is not part of the Lua API in the ui context\n"},
        {sim, "local vlm = {}\nvlm.anything()", ""},
        {static_cast<ScriptContext>(5), "vlm.random(6)\nx = 1.5",
         "1 unknown-api: `vlm.random` exists only in the sim context\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(lint_text(c.source, c.context), c.findings);
    }
}

TEST(LintChecks, LongChainsAreNamedShort) {
    // The whole chain has 11 + 40 * 5 = 211 characters. With 21 parts the name in the message has
    // 116 and still takes another; with 22 it has 121 and stops. Parts are added whole, so the
    // name can end a little above 120.
    std::string chain = "vlm.nothing";
    for (int i = 0; i < 40; ++i)
        chain += ".part";
    const auto findings = lint_lua_source(chain, sim).findings;
    ASSERT_EQ(findings.size(), 1u);
    // The dotted name stops growing at 120 characters.
    EXPECT_EQ(findings[0].message, "`vlm.nothing` is not part of the Lua API in the sim context (in `" +
                                       chain.substr(0, 11 + 22 * 5) + "`)");
}

TEST(LintChecks, LiteralKeys) {
    const std::string_view source = "vlm.text('greeting', 3)\n"
                                    "vlm.ui.extras_entry 'menu.entry'\n"
                                    "vlm.messages.show([[long\nkey]])\n"
                                    "vlm.text(key)\n"
                                    "vlm.text('a' .. b)\n"
                                    "vlm.ui.message('esc\\'aped')\n";
    const auto in_ui = lint_lua_source(source, ui);
    EXPECT_EQ(findings_text(in_ui),
              "3 unknown-api: `vlm.messages` is not part of the Lua API in the ui context (in `vlm.messages.show`)\n");
    EXPECT_EQ(text_keys_text(in_ui), "1 vlm.text greeting\n2 vlm.ui.extras_entry menu.entry\n"
                                     "3 vlm.messages.show long\nkey\n7 vlm.ui.message esc\\'aped\n");
    const auto in_sim = lint_lua_source(source, sim);
    EXPECT_EQ(findings_text(in_sim),
              "2 unknown-api: `vlm.ui` is not part of the Lua API in the sim context (in `vlm.ui.extras_entry`)\n"
              "7 unknown-api: `vlm.ui` is not part of the Lua API in the sim context (in `vlm.ui.message`)\n");
    // Collecting does not depend on the context, even where the call itself is a finding.
    EXPECT_EQ(text_keys_text(in_sim), text_keys_text(in_ui));

    std::string many;
    for (int i = 0; i < 1200; ++i)
        many += fmt::format("vlm.text('k{}')\n", i);
    const auto keys = lint_lua_source(many, ui).text_keys;
    ASSERT_EQ(keys.size(), 1000u);
    EXPECT_EQ(keys.back().key, "k999");
    EXPECT_EQ(keys.back().line, 1000);
}

TEST(LintChecks, StateOutsideStorage) {
    struct Case {
        std::string_view name;
        std::string_view body; // after "local cache = {}\n", on line 2 and on
        // Just the line number of the single expected finding, from which the loop builds the full
        // text; empty means no finding.
        std::string_view findings;
    };
    const std::string_view changed = "top-level local `cache` is changed here and lost on save/load";
    const Case cases[] = {
        {"element", "function f()\n  cache[1] = 2\nend", "3"},
        {"insert", "function f() table.insert(cache, 1) end", "2"},
        {"remove", "local f = function() table.remove(cache) end", "2"},
        {"the local itself", "function f()\n\n  cache = {}\nend", "4"},
        {"a long path", "function f() cache.a.b[g(1)][2].c = 1 end", "2"},
        {"in a nested block", "function f()\n  for i = 1, 3 do\n    if i then cache[i] = i end\n  end\nend", "4"},
        {"handler of another hook", "vlm.on('game.tick', function(ev) cache.n = 1 end)", "2"},
        {"read only", "function f() return cache[1], #cache, cache.a == 1 end", ""},
        {"a parameter", "function f(cache) cache[1] = 2 end", ""},
        {"an own local", "function f()\n  local cache = {}\n  cache[1] = 2\nend", ""},
        {"a loop variable", "function f() for _, cache in ipairs(t) do cache.x = 1 end end", ""},
        {"after the shadow ends", "function f()\n  do local cache = 1 end\n  cache.x = 1\nend", "4"},
        {"game.load handler",
         "vlm.on('game.load', function(ctx)\n  cache[1] = 2\n  local g = function() cache.x = 1 end\nend)", ""},
        {"game.init handler", "vlm.on(\"game.init\", function(ctx) table.insert(cache, 1) end)", ""},
        {"main chunk", "cache[1] = 2\ntable.insert(cache, 1)\nfor i = 1, 2 do cache[i] = i end", ""},
        {"a field named cache", "function f() t.cache = 1\nlocal u = {cache = 1} end", ""},
        {"an index without its close", "function f() cache[1 = 2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected =
            c.findings.empty() ? "" : fmt::format("{} state-outside-storage: {}\n", c.findings, changed);
        // The doubled braces are fmt's escape for `{}`. The body is an argument, not part of the
        // format string, so its own braces need no escaping.
        EXPECT_EQ(lint_text(fmt::format("local cache = {{}}\n{}", c.body), sim), expected);
    }
    // Only locals of the main chunk's own level are state.
    EXPECT_EQ(lint_text("do local inner = {} end\nfunction f() inner.x = 1 end\n", sim), "");
    EXPECT_EQ(lint_text("if x then local inner = {} end\nfunction f() inner.x = 1 end\n", sim), "");
}

// The same script is linted in both contexts, so the difference comes from the context alone.
TEST(LintChecks, SimOnlyRulesAreQuietInUi) {
    const std::string_view source = "local cache = {}\n"
                                    "function f() cache[1] = 1.5 / 2 end\n"
                                    "local r = math.random(6)\n"
                                    "local p = string.pack('l', 1)\n"
                                    "for k in pairs(vlm.storage) do end\n";
    EXPECT_EQ(lint_text(source, sim),
              "2 float-literal: 1.5 is a float\n2 float-division: `/` gives a float\n"
              "2 state-outside-storage: top-level local `cache` is changed here and lost on save/load\n"
              "3 sim-math: `math.random` is not available in the sim context\n"
              "4 sim-pack: `string.pack` format \"l\" has a platform-dependent option\n"
              "5 pairs-storage: `pairs` over `vlm.storage`\n");
    EXPECT_EQ(lint_text(source, ui), "5 unknown-api: `vlm.storage` exists only in the sim context\n");
}

TEST(Lint, MalformedInputIsNoError) {
    // Each fragment stops where a check would look at the next token, or has brackets or blocks
    // that do not match. The linter must neither read past the last token nor report syntax
    // errors: `unterminated` is meant for strings and long comments, not for open blocks or
    // parentheses.
    const std::string_view cases[] = {
        "",     "\n",           "end end until ) ] }", "function", "local", "for", "local x <", "function f(",
        "vlm.", "string.pack(", "table.insert(",       "{{{{((",   "...."};
    for (const auto source : cases) {
        SCOPED_TRACE(source);
        EXPECT_EQ(lint_text(source, sim), "");
    }
}

} // namespace
