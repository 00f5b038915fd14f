#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vlm/mods/package_paths.hpp>
#include <vlm/mods/resolver.hpp>
#include <vlm/sim/rule_set.hpp>

namespace vlm::mods {

/// Largest rules file read, in bytes (4 MiB).
inline constexpr std::size_t max_rules_file_bytes = 4'194'304;
/// Problems recorded for one rules file before the rest are only counted.
inline constexpr std::size_t max_rule_problems = 50;

/// One problem of a refused rules file: `path` is a JSON Pointer into it, empty for the whole file.
struct RulePatchProblem {
    std::string mod; ///< "id version"
    std::string file;
    std::string path;
    std::string message;

    /// "mod {mod}: {file} {path}: {message}", the path and its blank left out when empty.
    std::string text() const;
};

/// Two files that set one key to different values; the later one is kept.
struct RuleConflict {
    std::string key;
    std::string earlier_mod, earlier_file;
    std::int64_t earlier_value = 0;
    std::string later_mod, later_file;
    std::int64_t later_value = 0;

    std::string text() const;
};

struct RulePatchReport {
    std::size_t files_applied = 0;
    std::size_t keys_set = 0;                ///< a key set by two files counts twice
    std::vector<std::string> rejected_files; ///< "mod: file"
    std::vector<RulePatchProblem> rejections;
    std::vector<RuleConflict> conflicts;
};

/// Applies rules files to one rule set, each file whole or not at all, and reports what happened.
class RulePatcher {
public:
    explicit RulePatcher(sim::RuleSet& rules) : rules_(rules) {}

    /// Checks the whole file, then writes its values in document order; false when it is refused.
    bool apply_file(std::string_view mod, std::string_view file, std::string_view text);
    /// Records the file as refused with one problem for the whole file.
    void reject(std::string_view mod, std::string_view file, std::string message);

    const RulePatchReport& report() const { return report_; }
    RulePatchReport take_report() { return std::move(report_); }

private:
    struct Setter {
        std::string mod, file;
        std::int64_t value = 0;
    };
    sim::RuleSet& rules_;
    RulePatchReport report_;
    std::unordered_map<std::string, Setter> setters_;

    void refuse(std::string_view mod, std::string_view file, std::vector<RulePatchProblem> problems);
};

/// Applies the rules files of the loaded mods in load order, each in its manifest's order, the
/// later file winning; the rule set is changed in place.
RulePatchReport patch_rules(sim::RuleSet& rules, std::span<const ResolvedMod> mods, const PackageLimits& limits);

} // namespace vlm::mods
