#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/scripting/types.hpp>

namespace vlm::scripting {

/// How much a lint finding matters to the mod author.
enum class LintSeverity : std::uint8_t { error = 0, warning = 1 };

/// The contexts in which a lint rule reports, as a mask.
inline constexpr std::uint8_t lint_in_sim = 1;
inline constexpr std::uint8_t lint_in_ui = 2;
inline constexpr std::uint8_t lint_in_both = lint_in_sim | lint_in_ui;

/// One rule of the Lua linter; the table of these rows is also the rules' documentation.
struct LintRule {
    std::string_view id; ///< lower-case words joined by hyphens
    LintSeverity severity = LintSeverity::error;
    std::uint8_t contexts = lint_in_both;
    std::string_view text; ///< what the rule finds and what to do instead
};

/// One thing the linter found in a script.
struct LintFinding {
    std::string_view rule; ///< the rule's id, pointing into the static rule table
    LintSeverity severity = LintSeverity::error;
    std::int32_t line = 0; ///< 1-based
    std::string message;

    bool operator==(const LintFinding&) const = default;
};

/// A literal text key that a script hands to a text function, for checking against the mod's texts.
struct LintTextKey {
    std::int32_t line = 0; ///< line of the call's name
    std::string function;  ///< the call's dotted name as written, such as "vlm.text"
    std::string key;       ///< the literal as written between its delimiters, escapes not decoded

    bool operator==(const LintTextKey&) const = default;
};

/// What linting one script gives.
struct LintResult {
    std::vector<LintFinding> findings;  ///< by line; on one line in the order they were found
    std::vector<LintTextKey> text_keys; ///< in the order of their calls
};

/// The largest source that is read whole; a longer one is cut after its last line feed before this.
inline constexpr std::size_t lint_max_source_bytes = 1'048'576;
/// Findings kept per script; one "check-limit" finding follows when there are more.
inline constexpr std::size_t lint_max_findings = 500;
/// Text keys collected per script; further ones are dropped.
inline constexpr std::size_t lint_max_text_keys = 1000;

/// The 14 rules in table order.
std::span<const LintRule> lint_rules();
/// "error" for 0, "warning" for every other value.
std::string_view lint_severity_name(LintSeverity severity);
/// The rule table as a Markdown table, every line ended by a line feed.
std::string lint_rules_markdown();

/// Lints one script from its bytes, without running it, for the context it will run in (every value
/// but `sim` counts as `ui`). Never fails: an overlong file, an unterminated string or comment and
/// too many findings are findings themselves.
LintResult lint_lua_source(std::string_view source, ScriptContext context);

} // namespace vlm::scripting
