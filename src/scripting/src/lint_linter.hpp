#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <vlm/scripting/lint.hpp>

namespace vlm::scripting {

/// The rules by position in the rule table.
enum class LintRuleId : std::uint8_t {
    no_library,
    no_function,
    sim_math,
    sim_pack,
    unknown_api,
    unknown_command,
    rule_key,
    float_division,
    float_literal,
    pairs_storage,
    state_outside_storage,
    text_key,
    unterminated,
    check_limit,
    last = check_limit,
};
inline constexpr std::size_t lint_rule_count = static_cast<std::size_t>(LintRuleId::last) + 1;

/// A `vlm` name of the Lua API and the contexts (mask) that have it, as the linter looks names up.
struct LintApiName {
    std::string_view name;
    std::uint8_t contexts = lint_in_both;
};

/// The `vlm` names of the Lua API in registry order.
std::span<const LintApiName> lint_api_names();

/// The state of one lint run over one script: its tokens, the bracket index, the checks' name
/// sets and the findings so far. Built for one call and dropped at its end.
class Linter {
public:
    enum class TokenKind : std::uint8_t { name = 0, number = 1, string = 2, symbol = 3 };

    struct Token {
        TokenKind kind = TokenKind::symbol;
        std::string_view text; ///< into the source; a string's content without its delimiters
        std::int32_t line = 0;
        bool is_float = false;
    };

    /// The tokens of a source, and the line where an unterminated string or comment began (0: none).
    struct Tokens {
        std::vector<Token> tokens;
        std::int32_t unterminated_line = 0;
    };

    /// One pass over the bytes; stops at an unterminated string or long comment.
    static Tokens tokenize(std::string_view source);

    Linter(std::vector<Token> tokens, ScriptContext context, std::span<const LintApiName> api);

    /// Files a finding unless its rule does not report in this context, the rule already reported
    /// on this line, or the finding limit was reached.
    void add_finding(LintRuleId rule, std::int32_t line, std::string message);
    /// Runs the checks, sorts the findings by line and hands everything over.
    LintResult run() &&;

private:
    /// With `pos` on a "[" that opens a long bracket: moves past its close and gives the content;
    /// false when it never closes.
    static bool read_long_bracket(std::string_view source, std::size_t& pos, std::int32_t& line,
                                  std::string_view& content);
    void index_brackets();

    void collect_declarations();
    bool is_reference_start(std::size_t i) const;
    void check_library_calls(std::size_t i);
    void check_api_names(std::span<const std::string_view> parts, std::string_view dotted, std::int32_t line);
    void check_literal_keys(std::string_view dotted, std::size_t after, std::int32_t line);
    const Token* first_string_argument(std::size_t after) const;
    void check_top_level_state();
    /// The parameter names of the function whose keyword stands at `i`.
    std::vector<std::string_view> parameters_of(std::size_t i) const;
    /// The names a `for` at `i` declares.
    std::vector<std::string_view> loop_names_of(std::size_t i) const;
    /// Whether the name at `i` is assigned (itself, a field or an element) or handed to
    /// `table.insert` / `table.remove`.
    bool is_changed(std::size_t i) const;
    /// Whether the function keyword at `i` starts a handler handed to `vlm.on` for "game.init" or "game.load".
    bool is_restore_handler(std::size_t i) const;

    bool is_name(std::size_t i, std::string_view text) const;
    bool is_symbol(std::size_t i, std::string_view text) const;
    bool is_kind(std::size_t i, TokenKind kind) const;
    std::uint8_t context_mask() const;
    const LintApiName* find_api_name(std::string_view name) const;

    std::vector<Token> tokens_;
    ScriptContext context_;
    std::span<const LintApiName> api_;
    std::vector<char> enclosing_;       ///< per token: "(", "[", "{" of its innermost bracket, or 0
    std::vector<std::ptrdiff_t> match_; ///< per opening bracket: its closer, or -1
    std::unordered_set<std::string_view> declared_;
    std::unordered_set<std::string_view> top_level_locals_;
    std::unordered_set<std::uint64_t> reported_; ///< (rule, line) pairs
    bool limit_reached_ = false;
    std::vector<LintFinding> findings_;
    std::vector<LintTextKey> text_keys_;
};

} // namespace vlm::scripting
