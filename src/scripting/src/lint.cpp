/*
 * Lints a Lua script from its tokens alone, without parsing or running it, and holds the rule
 * table behind the findings. The entry point trims an oversized source, tokenizes it, builds a
 * Linter over the tokens and calls run(), which gathers the declared names, checks token by token,
 * then checks top-level state and sorts the findings by line. Findings pass through add_finding,
 * which filters by context, drops repeats and enforces the limit. Tokens are views into the source
 * text, so that text must outlive the Linter. Rule lookups index an array by enum value, so the
 * table order is checked at compile time.
 */
#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "lint_linter.hpp"

namespace vlm::scripting {
namespace {

// Pairs a row with its enum value only so that the order can be checked at compile time; rule_rows
// below drops the id again.
struct RuleRow {
    LintRuleId rule;
    LintRule row;
};
constexpr RuleRow error(LintRuleId rule, std::string_view id, std::uint8_t contexts, std::string_view text) {
    return {rule, {id, LintSeverity::error, contexts, text}};
}
constexpr RuleRow warning(LintRuleId rule, std::string_view id, std::uint8_t contexts, std::string_view text) {
    return {rule, {id, LintSeverity::warning, contexts, text}};
}

using enum LintRuleId;
constexpr std::uint8_t sim = lint_in_sim;
constexpr std::uint8_t ui = lint_in_ui;
constexpr std::uint8_t both = lint_in_both;

// clang-format off
//        rule                   id                       contexts  text
constexpr std::array<RuleRow, lint_rule_count> rule_table = {
    error(no_library,            "no-library",            both, "`os`, `io`, `debug` and `package` do not exist in the sandbox: the call fails when it runs."),
    error(no_function,           "no-function",           both, "`load`, `loadfile`, `dofile`, `collectgarbage`, `warn` and `string.dump` do not exist in the sandbox."),
    error(sim_math,              "sim-math",              sim,  "`math.random`, `math.randomseed` and `sin cos tan asin acos atan exp log` do not exist in the sim context (their results differ between PCs); draw numbers with `vlm.random(lo, hi)`."),
    error(sim_pack,              "sim-pack",              sim,  "`string.pack`, `string.unpack` or `string.packsize` with the option `l`, `L`, `T` or `!` without a size: their sizes differ between PCs, so the sim context refuses them; use sized options such as `i8`."),
    error(unknown_api,           "unknown-api",           both, "An `vlm.*` name the Lua API does not have in this context: a typo, or a ui function in a sim script (or the other way round). The reference is lua-api.md."),
    error(unknown_command,       "unknown-command",       ui,   "`vlm.commands.<name>` with a name that is not a player command (list in lua-api.md)."),
    error(rule_key,              "rule-key",              both, "`vlm.rules.get` with a literal key that is not in the rule catalogue (rules.md)."),
    warning(float_division,      "float-division",        sim,  "`/` always gives a float. Floats cannot be stored in `vlm.storage` and effects take integers: use `//` (integer division)."),
    warning(float_literal,       "float-literal",         sim,  "A number with a decimal point or an exponent is a float (see `float-division`); use integers, e.g. per mille."),
    warning(pairs_storage,       "pairs-storage",         sim,  "`pairs(vlm.storage...)`: a load rebuilds the table from the save in sorted key order, so the visiting order can differ from the game that was not saved; sort the keys when the order matters."),
    warning(state_outside_storage, "state-outside-storage", sim, "A top-level `local` that a function changes (assignment, field assignment, `table.insert` / `table.remove`): it is lost on save/load, so the loaded game takes another course. Keep game state in `vlm.storage`; caches rebuilt in a `game.init` or `game.load` handler are fine and not reported."),
    warning(text_key,            "text-key",              both, "`vlm.text`, `vlm.messages.show`, `vlm.ui.message` or `vlm.ui.extras_entry` with a literal key that `texts/en.json` (member \"mod\") does not have: English players (and, without a German text, everyone) see `[key]`."),
    error(unterminated,          "unterminated",          both, "A string or long comment that never ends; the check stops reading the file there (the load reports the syntax error)."),
    warning(check_limit,         "check-limit",           both, "The check reads at most 1 MiB of a file and lists at most 500 findings per file; the rest is not checked."),
};
// clang-format on

constexpr bool in_enum_order() {
    // A row missing at the end would be value-initialised to rule 0, which differs from its index,
    // so it fails here just as two swapped rows do.
    for (std::size_t i = 0; i < rule_table.size(); ++i)
        if (rule_table[i].rule != static_cast<LintRuleId>(i)) return false;
    return true;
}
static_assert(in_enum_order(), "one rule row per LintRuleId, in enum order");

// The plain rows in static storage, which lets lint_rules() hand out a span that stays valid for
// the whole run of the program.
constexpr std::array<LintRule, lint_rule_count> rule_rows = [] {
    std::array<LintRule, lint_rule_count> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = rule_table[i].row;
    return rows;
}();

// Relies on the static_assert above: with rows out of order, a finding would carry the id,
// severity and contexts of another rule.
const LintRule& row_of(LintRuleId rule) {
    return rule_rows[static_cast<std::size_t>(rule)];
}

std::string_view contexts_text(std::uint8_t contexts) {
    // The combined mask has to be compared first, because it equals neither single mask and would
    // otherwise fall through to "ui".
    if (contexts == both) return "sim, ui";
    return contexts == sim ? "sim" : "ui";
}

// The multi-character symbols, tried in this order before a single byte.
constexpr std::array<std::string_view, 10> long_symbols = {"...", "..", "==", "~=", "<=", ">=", "//", "::", "<<", ">>"};

// Plain ASCII ranges, so the result does not depend on the locale and a byte above 127 is never a
// letter; such a byte ends up as a one-byte symbol.
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "[" then any number of "=" then "[" at `pos`.
bool opens_long_bracket(std::string_view source, std::size_t pos) {
    if (pos >= source.size() || source[pos] != '[') return false;
    const std::size_t after = source.find_first_not_of('=', pos + 1);
    return after != std::string_view::npos && source[after] == '[';
}

std::uint64_t reported_key(LintRuleId rule, std::int32_t line) {
    return (std::uint64_t{static_cast<std::uint8_t>(rule)} << 32) | static_cast<std::uint32_t>(line);
}

} // namespace

std::span<const LintRule> lint_rules() {
    return rule_rows;
}

std::string_view lint_severity_name(LintSeverity severity) {
    return severity == LintSeverity::error ? "error" : "warning";
}

std::string lint_rules_markdown() {
    std::string out = "| Rule | Severity | Context | What it finds |\n|---|---|---|---|\n";
    // The cells are written without escaping, so a `|` in a row's text would split its column.
    for (const auto& row : rule_rows)
        fmt::format_to(std::back_inserter(out), "| `{}` | {} | {} | {} |\n", row.id, lint_severity_name(row.severity),
                       contexts_text(row.contexts), row.text);
    return out;
}

// Expects that opens_long_bracket held at `pos`. On failure neither `pos`, `line` nor `content`
// has been touched, so the caller can still report where the bracket began.
bool Linter::read_long_bracket(std::string_view source, std::size_t& pos, std::int32_t& line,
                               std::string_view& content) {
    // For `[==[abc]==]` at position 0, the first byte after the "=" run is at 3, so the level is
    // 2, the content starts at 4 and the closer is `]==]`. A closer of another level, such as
    // `]]`, is plain content.
    const std::size_t level = source.find_first_not_of('=', pos + 1) - (pos + 1);
    const std::size_t start = pos + level + 2;
    std::string closing(level + 2, '=');
    closing.front() = ']';
    closing.back() = ']';
    const std::size_t end = source.find(closing, start);
    if (end == std::string_view::npos) return false;
    content = source.substr(start, end - start);
    line += static_cast<std::int32_t>(std::count(content.begin(), content.end(), '\n'));
    pos = end + closing.size();
    return true;
}

// Each round skips blanks and comments, then reads exactly one token. The kind is chosen by the
// first byte, and the order of the branches matters: a number may start with ".", and "[" is a
// symbol only when it opens no long bracket.
Linter::Tokens Linter::tokenize(std::string_view source) {
    Tokens out;
    std::vector<Token>& tokens = out.tokens;
    const std::size_t size = source.size();
    std::size_t pos = 0;
    std::int32_t line = 1;
    // A "#!" first line names the interpreter; Lua skips it, so do we.
    if (size > 0 && source[0] == '#') pos = std::min(source.find('\n'), size);
    while (true) {
        // Blanks and comments between tokens.
        while (pos < size) {
            const char c = source[pos];
            if (c == '\n') {
                ++line;
                ++pos;
            } else if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r') {
                ++pos;
            } else if (c == '-' && pos + 1 < size && source[pos + 1] == '-') {
                if (opens_long_bracket(source, pos + 2)) {
                    // Saved before the read, because read_long_bracket advances `line` past the
                    // comment and the report needs the line where it opened.
                    const std::int32_t start_line = line;
                    std::size_t open = pos + 2;
                    std::string_view content;
                    if (!read_long_bracket(source, open, line, content)) {
                        out.unterminated_line = start_line;
                        return out;
                    }
                    pos = open;
                } else {
                    pos = std::min(source.find('\n', pos), size);
                }
            } else {
                break;
            }
        }
        if (pos >= size) return out;

        const std::size_t start = pos;
        const char c = source[pos];
        Token token;
        // Set before the token is read, so a string that spans several lines carries the line of
        // its opening delimiter.
        token.line = line;
        if (is_letter(c)) {
            while (pos < size && (is_letter(source[pos]) || is_digit(source[pos])))
                ++pos;
            token.kind = TokenKind::name;
            token.text = source.substr(start, pos - start);
        } else if (is_digit(c) || (c == '.' && pos + 1 < size && is_digit(source[pos + 1]))) {
            const bool hex = c == '0' && pos + 1 < size && (source[pos + 1] == 'x' || source[pos + 1] == 'X');
            // In a hex number "e" is a digit and "p" marks the exponent. So `0x1e+2` splits into
            // `0x1e`, `+` and `2`, and the first is no float, while `1e+2` stays one float token.
            const char exponent = hex ? 'p' : 'e';
            const char exponent_upper = hex ? 'P' : 'E';
            if (hex) pos += 2;
            while (pos < size) {
                const char d = source[pos];
                // A sign belongs to the number only right after the exponent letter, which keeps
                // `1+2` three tokens. Reading pos - 1 is fine, since the token starts with a digit
                // or ".", and a sign can only be met after that.
                const bool sign =
                    (d == '+' || d == '-') && (source[pos - 1] == exponent || source[pos - 1] == exponent_upper);
                if (!(hex ? is_hex_digit(d) : is_digit(d)) && d != '.' && d != exponent && d != exponent_upper && !sign)
                    break;
                token.is_float = token.is_float || d == '.' || d == exponent || d == exponent_upper;
                ++pos;
            }
            token.kind = TokenKind::number;
            token.text = source.substr(start, pos - start);
        } else if (c == '"' || c == '\'') {
            ++pos;
            while (pos < size && source[pos] != c) {
                // Steps over the backslash so that an escaped quote does not end the string. A
                // backslash as the last byte leaves `pos` at the end, which counts as unterminated
                // below. An escaped line feed still reaches the line count on the next statement.
                if (source[pos] == '\\' && ++pos == size) break;
                if (source[pos] == '\n') ++line;
                ++pos;
            }
            if (pos >= size) {
                out.unterminated_line = token.line;
                return out;
            }
            token.kind = TokenKind::string;
            token.text = source.substr(start + 1, pos - start - 1);
            ++pos;
        } else if (opens_long_bracket(source, pos)) {
            if (!read_long_bracket(source, pos, line, token.text)) {
                out.unterminated_line = token.line;
                return out;
            }
            token.kind = TokenKind::string;
        } else {
            const auto rest = source.substr(pos);
            // The first match wins, so "..." has to stand before "..". The check for `/` relies on
            // this step too: `//` becomes a single token and is never taken for a float division.
            const auto symbol = std::find_if(long_symbols.begin(), long_symbols.end(),
                                             [&](std::string_view s) { return rest.starts_with(s); });
            pos += symbol == long_symbols.end() ? 1 : symbol->size();
            token.kind = TokenKind::symbol;
            token.text = source.substr(start, pos - start);
        }
        tokens.push_back(token);
    }
}

// Every context other than sim is stored as ui, so the later code deals with just two values. The
// API rows are not copied; their storage must outlive the linter.
Linter::Linter(std::vector<Token> tokens, ScriptContext context, std::span<const LintApiName> api)
    : tokens_(std::move(tokens)), context_(context == ScriptContext::sim ? ScriptContext::sim : ScriptContext::ui),
      api_(api) {
    index_brackets();
}

// For the tokens of `t[f(1)]`, numbered from 0, match_[1] is 6 and match_[3] is 5; `f` is enclosed
// by "[" and `1` by "(". Brackets that never close keep -1, which readers of match_ must test for.
void Linter::index_brackets() {
    enclosing_.assign(tokens_.size(), 0);
    match_.assign(tokens_.size(), -1);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        // Written before the stack changes, so an opening bracket records the bracket around it
        // and a closing one records its own opener.
        if (!open.empty()) enclosing_[i] = tokens_[open.back()].text[0];
        if (is_symbol(i, "(") || is_symbol(i, "[") || is_symbol(i, "{")) {
            open.push_back(i);
        } else if ((is_symbol(i, ")") || is_symbol(i, "]") || is_symbol(i, "}")) && !open.empty()) {
            match_[open.back()] = static_cast<std::ptrdiff_t>(i);
            open.pop_back();
        }
    }
}

void Linter::add_finding(LintRuleId rule, std::int32_t line, std::string message) {
    const LintRule& row = row_of(rule);
    if ((row.contexts & context_mask()) == 0) return;
    // The pair is remembered even when the limit then drops the finding. Two divisions on one line
    // therefore give one finding, with the message of the first.
    if (!reported_.insert(reported_key(rule, line)).second) return;
    if (findings_.size() < lint_max_findings) {
        findings_.push_back({row.id, row.severity, line, std::move(message)});
    } else if (!limit_reached_) {
        limit_reached_ = true;
        // Pushed directly, since a call to add_finding would meet the same full list and file
        // nothing. The list thus holds at most lint_max_findings + 1 entries, and this one carries
        // the line of the first finding left out.
        const LintRule& limit = row_of(check_limit);
        findings_.push_back(
            {limit.id, limit.severity, line,
             fmt::format("more than {} findings; the rest of the file is not listed", lint_max_findings)});
    }
}

LintResult Linter::run() && {
    // Has to come first: the library check reads the declared names and the state check reads the
    // top-level locals, both filled here from the whole file.
    collect_declarations();
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        const Token& token = tokens_[i];
        if (token.kind == TokenKind::number && token.is_float)
            add_finding(float_literal, token.line, fmt::format("{} is a float", token.text));
        else if (is_symbol(i, "/"))
            add_finding(float_division, token.line, "`/` gives a float");
        else if (token.kind == TokenKind::name && is_reference_start(i))
            check_library_calls(i);
    }
    check_top_level_state();
    // The state check appends its findings after those of the token loop, so the lines are out of
    // order here. The stable sort keeps the filing order within a line.
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const LintFinding& a, const LintFinding& b) { return a.line < b.line; });
    return {std::move(findings_), std::move(text_keys_)};
}

// An index past the end gives false, so the checks can look several tokens ahead without testing
// the size themselves.
bool Linter::is_kind(std::size_t i, TokenKind kind) const {
    return i < tokens_.size() && tokens_[i].kind == kind;
}
bool Linter::is_name(std::size_t i, std::string_view text) const {
    return is_kind(i, TokenKind::name) && tokens_[i].text == text;
}
bool Linter::is_symbol(std::size_t i, std::string_view text) const {
    return is_kind(i, TokenKind::symbol) && tokens_[i].text == text;
}
std::uint8_t Linter::context_mask() const {
    return context_ == ScriptContext::sim ? lint_in_sim : lint_in_ui;
}

LintResult lint_lua_source(std::string_view source, ScriptContext context) {
    const bool cut = source.size() > lint_max_source_bytes;
    if (cut) {
        // Cuts after the last complete line within the limit, so no token on that line is split.
        // With no line feed in that range, the cut falls at the limit itself.
        const std::size_t last_line_feed = source.substr(0, lint_max_source_bytes).rfind('\n');
        source =
            source.substr(0, last_line_feed == std::string_view::npos ? lint_max_source_bytes : last_line_feed + 1);
    }
    Linter::Tokens tokens = Linter::tokenize(source);
    Linter linter(std::move(tokens.tokens), context, lint_api_names());
    // A cut can fall inside a long string or comment, which then looks unterminated although the
    // full file closes it. So a cut file gets only the limit finding.
    if (cut)
        linter.add_finding(LintRuleId::check_limit, 1,
                           fmt::format("the file has more than {} bytes; only the first {} are checked",
                                       lint_max_source_bytes, source.size()));
    else if (tokens.unterminated_line != 0)
        linter.add_finding(LintRuleId::unterminated, tokens.unterminated_line,
                           "a string or long comment starts here and never ends");
    return std::move(linter).run();
}

} // namespace vlm::scripting
