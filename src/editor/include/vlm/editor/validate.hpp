#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::editor {

class Document;

enum class Severity : std::uint8_t { error = 0, warning = 1, info = 2 };
/// "error", "warning", "info"; "?" for any other value.
std::string_view severity_name(Severity severity);

/// What kind of rule a map breaks: one of the original files and what the original can draw, one of
/// what the original's own tools would build, or something only this engine's formats keep.
enum class RuleTier : std::uint8_t { format = 0, buildable = 1, remake_only = 2 };
/// "format", "buildable", "remake-only"; "?" for any other value.
std::string_view tier_name(RuleTier tier);

/// One row of the validator's rule table.
struct Rule {
    std::string_view id;
    RuleTier tier = RuleTier::format;
    Severity severity = Severity::error;
    std::string_view text;
    /// The shipped maps of the original are known to break the rule: on an unedited original map
    /// its findings are info.
    bool shipped_info = false;
    /// The rule's check needs the transport tables of the original program file.
    bool needs_tables = false;
};

/// The 46 rules in their fixed order, which is also the order of findings.
std::span<const Rule> validator_rules();
const Rule* find_rule(std::string_view id);
/// The position of the rule in the table; the table's size for an unknown id.
std::size_t rule_order(std::string_view id);

/// One finding. `rule` views the id text of a row of the rule table, so findings compare by text
/// and stay valid for the life of the program. x and y are -1 for a finding without a cell.
struct Finding {
    std::string_view rule;
    Severity severity = Severity::error;
    std::int32_t x = -1;
    std::int32_t y = -1;
    std::string text;
    bool operator==(const Finding&) const = default;
};

struct ValidateOptions {
    /// The document's network carries the tables of the original program file, so the rules that
    /// read track kinds, piece exits and vehicle classes run.
    bool with_tables = false;
};

/// Every finding of the document, sorted by rule, then row, then column; at most 200 listed per
/// rule, with a summary of the rest. The document is not changed.
std::vector<Finding> validate(const Document& document, const ValidateOptions& options);

std::size_t count_findings(std::span<const Finding> findings, Severity severity);

/// The rule table as Markdown: a header, a separator and one line per rule.
std::string write_rule_table();

} // namespace vlm::editor
