/*
 * Finds rule violations by matching short token patterns around an index instead of building a
 * syntax tree. A first pass collects the names the script declares, since a script's own `os` or
 * `load` must not be taken for the library's. The library check then follows a dotted chain from
 * its first name and passes `vlm` chains on to the API and literal-key checks. A separate pass
 * keeps a stack of open blocks to find functions that change top-level locals. The passes share
 * the token list, the bracket index and the name sets, and report through add_finding.
 */
#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/rule_catalogue.hpp>

#include "lint_linter.hpp"

namespace vlm::scripting {
namespace {

using enum LintRuleId;

// clang-format off
constexpr std::array<std::string_view, 23> reserved_words = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "global", "goto", "if", "in",
    "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while"};
constexpr std::array<std::string_view, 4> absent_libraries = {"os", "io", "debug", "package"};
// Matched only when the name stands alone, unlike the libraries above, which match with or without
// fields behind them.
constexpr std::array<std::string_view, 5> absent_functions = {"load", "loadfile", "dofile", "collectgarbage", "warn"};
constexpr std::array<std::string_view, 3> pack_functions = {"pack", "unpack", "packsize"};
constexpr std::array<std::string_view, 10> sim_barred_math = {
    "random", "randomseed", "sin", "cos", "tan", "asin", "acos", "atan", "exp", "log"};
constexpr std::array<std::string_view, 4> text_functions = {
    "vlm.text", "vlm.messages.show", "vlm.ui.message", "vlm.ui.extras_entry"};
// clang-format on

// Long enough for every real name; a longer chain is still checked, only its message is shortened.
constexpr std::size_t max_dotted_name = 120;
// Enough of a `string.pack` format to see the option in a message.
constexpr std::size_t max_quoted_format = 40;
// Steps over fields and indexes looked at after a name for an assignment.
constexpr int max_assignment_steps = 64;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Sizes of "l", "L", "T" and of "!" without a size follow the machine.
bool has_platform_dependent_option(std::string_view format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == 'l' || c == 'L' || c == 'T') return true;
        // "!4i8" passes because a digit follows the "!", while "!i8" and a "!" at the end of the
        // format are reported.
        if (c == '!' && !(i + 1 < format.size() && format[i + 1] >= '0' && format[i + 1] <= '9')) return true;
    }
    return false;
}

bool is_player_command(std::string_view name) {
    // Built on the first call and kept until the program ends. It stores views, so the characters
    // of the command names must live just as long.
    static const auto commands = [] {
        const auto names = sim::cmd::player_commands();
        return std::unordered_set<std::string_view>(names.begin(), names.end());
    }();
    return commands.contains(name);
}

} // namespace

std::vector<std::string_view> Linter::parameters_of(std::size_t i) const {
    std::vector<std::string_view> names;
    std::size_t j = i + 1;
    // Skips the function's name, as in `function a.b:c(`; for an anonymous function "(" follows at
    // once and the loop does nothing. Without "(" there are no parameters to collect.
    while (is_kind(j, TokenKind::name) || is_symbol(j, ".") || is_symbol(j, ":"))
        ++j;
    if (!is_symbol(j, "(")) return names;
    for (++j; j < tokens_.size(); ++j) {
        if (is_kind(j, TokenKind::name))
            names.push_back(tokens_[j].text);
        else if (!is_symbol(j, ",") && !is_symbol(j, "..."))
            break;
    }
    return names;
}

std::vector<std::string_view> Linter::loop_names_of(std::size_t i) const {
    std::vector<std::string_view> names;
    // Works for both loop forms: `for k, v in` gives k and v, and `for i = 1, 9` stops after i
    // because "=" follows it instead of a comma.
    for (std::size_t j = i + 1; is_kind(j, TokenKind::name) && !is_name(j, "in"); j += 2) {
        names.push_back(tokens_[j].text);
        if (!is_symbol(j + 1, ",")) break;
    }
    return names;
}

// The set of declared names covers the whole file without regard to scope: a `local math` inside
// one function silences the library checks on `math` everywhere. This favours missing a finding
// over reporting a script's own name.
void Linter::collect_declarations() {
    int depth = 0;
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        if (!is_kind(i, TokenKind::name)) continue;
        const std::string_view word = tokens_[i].text;
        // `while` and `for` are not counted, because their `do` already opens the block that `end`
        // closes; counting both would leave the depth too high. `else`, `elseif` and `then` open
        // nothing that has an `end` of its own.
        if (word == "do" || word == "if" || word == "repeat") {
            ++depth;
        } else if (word == "end" || word == "until") {
            // Clamped at 0, so a surplus `end` cannot push the depth below the top level.
            depth = std::max(0, depth - 1);
        } else if (word == "function") {
            ++depth;
            // Only a plain name is a declaration; in `function t.f()` a "." follows, and neither
            // `t` nor `f` is added.
            if (is_kind(i + 1, TokenKind::name) && (i + 2 >= tokens_.size() || is_symbol(i + 2, "(")))
                declared_.insert(tokens_[i + 1].text);
            for (const auto name : parameters_of(i))
                declared_.insert(name);
        } else if (word == "for") {
            for (const auto name : loop_names_of(i))
                declared_.insert(name);
        } else if (word == "local") {
            if (is_name(i + 1, "function")) {
                if (is_kind(i + 2, TokenKind::name)) declared_.insert(tokens_[i + 2].text);
                // The `function` keyword is the next token and gets its own turn in the loop,
                // which raises the depth and adds the parameters.
                continue;
            }
            for (std::size_t j = i + 1; is_kind(j, TokenKind::name); j += 2) {
                declared_.insert(tokens_[j].text);
                if (depth == 0) top_level_locals_.insert(tokens_[j].text);
                // In `local a <const>, b` the jump goes from `a` to ">", so the comma test looks
                // behind the attribute and the loop step lands on `b`.
                if (is_symbol(j + 1, "<")) j += 3; // an attribute such as <const>
                if (!is_symbol(j + 1, ",")) break;
            }
        }
    }
}

// Tells a use of a variable from a field, a method, a label or a table key, so `t.os`, `::os::`
// and `{os = 1}` are not taken for the library. In `"a"..os` the token before is "..", not ".", so
// that `os` still counts.
bool Linter::is_reference_start(std::size_t i) const {
    if (i == 0) return true;
    if (is_symbol(i - 1, ".") || is_symbol(i - 1, ":") || is_symbol(i - 1, "::") || is_name(i - 1, "goto"))
        return false;
    // The enclosing bracket decides between two look-alikes: in `{a, os = 1}` the name is a key,
    // while in the statement `a, os = 1, 2` it is a variable being assigned.
    const bool table_key = is_symbol(i + 1, "=") &&
                           (is_symbol(i - 1, "{") || is_symbol(i - 1, ",") || is_symbol(i - 1, ";")) &&
                           enclosing_[i] == '{';
    return !table_key;
}

// Accepts `f"x"`, `f("x")` and `f("x", y)`. In `f("x" .. y)` the string is only a part of the
// argument, so the result is null and the literal checks do not apply.
const Linter::Token* Linter::first_string_argument(std::size_t after) const {
    if (is_kind(after, TokenKind::string)) return &tokens_[after];
    if (is_symbol(after, "(") && is_kind(after + 1, TokenKind::string) &&
        (is_symbol(after + 2, ")") || is_symbol(after + 2, ",")))
        return &tokens_[after + 1];
    return nullptr;
}

void Linter::check_library_calls(std::size_t i) {
    // The tokenizer gives keywords the kind `name` as well, so they are dropped before a chain is
    // built.
    if (one_of(reserved_words, tokens_[i].text)) return;
    std::vector<std::string_view> parts = {tokens_[i].text};
    std::size_t after = i + 1;
    // For `vlm.ui.message("k")` this collects three parts and leaves `after` on "(", where the
    // argument checks start. A ":" , "[" or call ends the chain.
    while (is_symbol(after, ".") && is_kind(after + 1, TokenKind::name)) {
        parts.push_back(tokens_[after + 1].text);
        after += 2;
    }
    if (declared_.contains(parts[0])) return;
    std::string dotted(parts[0]);
    for (std::size_t k = 1; k < parts.size() && dotted.size() < max_dotted_name; ++k)
        fmt::format_to(std::back_inserter(dotted), ".{}", parts[k]);

    const std::int32_t line = tokens_[i].line;
    const std::string_view first = parts[0];
    // No call is needed for a finding: `local f = os.time` is reported as well, because the
    // library is missing whichever way it is used.
    if (one_of(absent_libraries, first)) {
        add_finding(no_library, line, fmt::format("`{}` is not available", dotted));
    } else if (parts.size() == 1 && one_of(absent_functions, first)) {
        add_finding(no_function, line, fmt::format("`{}` is not available", first));
    } else if (first == "string" && parts.size() >= 2 && parts[1] == "dump") {
        add_finding(no_function, line, "`string.dump` is not available");
    } else if (first == "string" && parts.size() == 2 && one_of(pack_functions, parts[1])) {
        const Token* format = first_string_argument(after);
        if (format && has_platform_dependent_option(format->text))
            add_finding(sim_pack, line,
                        fmt::format("`string.{}` format \"{}\" has a platform-dependent option", parts[1],
                                    format->text.substr(0, max_quoted_format)));
    } else if (first == "math" && parts.size() >= 2 && one_of(sim_barred_math, parts[1])) {
        add_finding(sim_math, line, fmt::format("`math.{}` is not available in the sim context", parts[1]));
    } else if (first == "vlm") {
        check_api_names(parts, dotted, line);
        check_literal_keys(dotted, after, line);
    } else if (parts.size() == 1 && first == "pairs" && is_symbol(after, "(") && is_name(after + 1, "vlm") &&
               is_symbol(after + 2, ".") && is_name(after + 3, "storage")) {
        add_finding(pairs_storage, line, "`pairs` over `vlm.storage`");
    }
}

const LintApiName* Linter::find_api_name(std::string_view name) const {
    const auto it = std::find_if(api_.begin(), api_.end(), [&](const LintApiName& row) { return row.name == name; });
    return it == api_.end() ? nullptr : &*it;
}

void Linter::check_api_names(std::span<const std::string_view> parts, std::string_view dotted, std::int32_t line) {
    // A bare `vlm`, as in `local api = vlm`, has no name to look up.
    if (parts.size() < 2) return;
    const std::uint8_t mask = context_mask();
    const std::string_view context = context_name(context_);
    if (parts[1] == "commands") {
        // The registry has one placeholder row for all commands, which the prefix walk below could
        // never match against a real name. So the row only answers whether the context has
        // commands, and the name itself is looked up in the command set.
        const LintApiName* row = find_api_name("vlm.commands.<name>");
        if (!row || (row->contexts & mask) == 0)
            add_finding(unknown_api, line, fmt::format("`vlm.commands` does not exist in the {} context", context));
        else if (parts.size() >= 3 && !is_player_command(parts[2]))
            add_finding(unknown_command, line, fmt::format("`{}` is not a player command", parts[2]));
        return;
    }
    std::string prefix = "vlm";
    // Lengthens the name part by part until it hits a registry row; fields behind that belong to
    // the value and are not judged. With a row `vlm.ui.message`, the prefix `vlm.ui` passes as a
    // namespace and the next step finds the row. A chain that ends on a namespace gives no
    // finding.
    for (std::size_t k = 1; k < parts.size(); ++k) {
        fmt::format_to(std::back_inserter(prefix), ".{}", parts[k]);
        if (const LintApiName* row = find_api_name(prefix)) {
            if ((row->contexts & mask) == 0)
                add_finding(
                    unknown_api, line,
                    fmt::format("`{}` exists only in the {} context", prefix,
                                context_name(context_ == ScriptContext::sim ? ScriptContext::ui : ScriptContext::sim)));
            return;
        }
        // The test for "." after the prefix makes it match whole parts only: `vlm.mess` is no
        // namespace just because `vlm.messages.show` exists. The size test before it keeps that
        // index in range.
        const bool is_namespace = std::any_of(api_.begin(), api_.end(), [&](const LintApiName& row) {
            return (row.contexts & mask) != 0 && row.name.size() > prefix.size() && row.name.starts_with(prefix) &&
                   row.name[prefix.size()] == '.';
        });
        if (!is_namespace) {
            add_finding(unknown_api, line,
                        fmt::format("`{}` is not part of the Lua API in the {} context{}", prefix, context,
                                    prefix == dotted ? std::string() : fmt::format(" (in `{}`)", dotted)));
            return;
        }
    }
}

void Linter::check_literal_keys(std::string_view dotted, std::size_t after, std::int32_t line) {
    const Token* literal = first_string_argument(after);
    if (!literal) return;
    if (dotted == "vlm.rules.get") {
        if (!sim::find_param_spec(literal->text))
            add_finding(rule_key, line, fmt::format("\"{}\" is not a rule key", literal->text));
    } else if (one_of(text_functions, dotted) && text_keys_.size() < lint_max_text_keys) {
        // No finding is filed for a text key here: the keys are only recorded, in token order, and
        // leave with the result of run(). Past the limit further keys are not recorded.
        text_keys_.push_back({line, std::string(dotted), std::string(literal->text)});
    }
}

// Follows the path behind the name to its end and looks for "=". In `t.a[i].b = 1` it steps over
// `.a`, jumps from "[" to behind its "]", steps over `.b` and finds the assignment. A comparison
// does not match, since `==` is a token of its own.
bool Linter::is_changed(std::size_t i) const {
    std::size_t j = i + 1;
    for (int step = 0; step < max_assignment_steps; ++step) {
        if (is_symbol(j, ".") && is_kind(j + 1, TokenKind::name)) {
            j += 2;
        } else if (is_symbol(j, "[")) {
            // An unclosed "[" ends the path; the call form below can still hold.
            if (match_[j] < 0) break;
            j = static_cast<std::size_t>(match_[j]) + 1;
        } else {
            break;
        }
    }
    if (is_symbol(j, "=")) return true;
    // In `table.insert(t, x)` the name `t` stands four tokens after `table`, so this matches the
    // first argument only; `x` is read, not changed. The test of `i` keeps the subtraction from
    // wrapping below zero.
    return i >= 4 && is_name(i - 4, "table") && is_symbol(i - 3, ".") &&
           (is_name(i - 2, "insert") || is_name(i - 2, "remove")) && is_symbol(i - 1, "(");
}

// Counts back from the keyword in `vlm.on("game.init", function`: the comma is one token before
// it, the event name two and `vlm` six.
bool Linter::is_restore_handler(std::size_t i) const {
    return i >= 6 && is_name(i - 6, "vlm") && is_symbol(i - 5, ".") && is_name(i - 4, "on") && is_symbol(i - 3, "(") &&
           is_kind(i - 2, TokenKind::string) &&
           (tokens_[i - 2].text == "game.init" || tokens_[i - 2].text == "game.load") && is_symbol(i - 1, ",");
}

// Replays the block structure with a stack, so that each name can be judged by the blocks open
// around it. A change is reported when it happens inside a function, outside a restore handler,
// and no open block declares a local of the same name.
void Linter::check_top_level_state() {
    struct Scope {
        bool is_function = false;
        bool exempt = false;
        std::unordered_set<std::string_view> locals;
    };
    std::vector<Scope> scopes;
    // Loop variables belong to the body, which opens only at the `do`; until then their names wait
    // here.
    std::unordered_set<std::string_view> pending;
    // Counts, per name, how many open scopes declare it. Push and pop must stay in balance, or a
    // name would remain hidden after its block has closed.
    std::unordered_map<std::string_view, int> shadows;
    int functions = 0;
    const auto push = [&](Scope scope) {
        for (const auto name : scope.locals)
            ++shadows[name];
        functions += scope.is_function;
        scopes.push_back(std::move(scope));
    };
    const auto pop = [&] {
        for (const auto name : scopes.back().locals)
            --shadows[name];
        functions -= scopes.back().is_function;
        scopes.pop_back();
    };
    const auto inner_exempt = [&] { return !scopes.empty() && scopes.back().exempt; };

    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        if (!is_kind(i, TokenKind::name)) continue;
        const std::string_view word = tokens_[i].text;
        if (word == "function") {
            const auto parameters = parameters_of(i);
            // The exemption is inherited, so functions and blocks nested in a restore handler are
            // exempt as well.
            push({true, inner_exempt() || is_restore_handler(i), {parameters.begin(), parameters.end()}});
        } else if (word == "for") {
            for (const auto name : loop_names_of(i))
                pending.insert(name);
        } else if (word == "do" || word == "if" || word == "repeat") {
            // The exchange empties the waiting names, so the next block does not inherit the
            // variables of this loop.
            push({false, inner_exempt(), std::exchange(pending, {})});
        } else if ((word == "end" || word == "until") && !scopes.empty()) {
            pop();
        } else if (word == "local") {
            if (scopes.empty()) continue; // the top-level locals were collected with the declarations
            std::size_t j = i + 1;
            if (is_name(j, "function")) ++j;
            for (; is_kind(j, TokenKind::name); j += 2) {
                // Counts a name once per scope even when it is declared twice there, because pop
                // takes off only one. The names are registered before the loop reaches them, so
                // the `x = 1` in `local x = 1` already sees a count of 1 and is not reported.
                if (scopes.back().locals.insert(tokens_[j].text).second) ++shadows[tokens_[j].text];
                if (!is_symbol(j + 1, ",")) break;
            }
        } else if (functions > 0 && !scopes.back().exempt && top_level_locals_.contains(word)) {
            const auto shadow = shadows.find(word);
            // For a top-level `local n`, `function f() n = n + 1 end` gives one finding, for the
            // first `n`. In `function f(n) n = 1 end` the parameter raises the count to 1 and
            // nothing is reported.
            if ((shadow == shadows.end() || shadow->second == 0) && is_reference_start(i) && is_changed(i))
                add_finding(state_outside_storage, tokens_[i].line,
                            fmt::format("top-level local `{}` is changed here and lost on save/load", word));
        }
    }
}

} // namespace vlm::scripting
