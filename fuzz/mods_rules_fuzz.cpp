// A rules file changes the game's economy. Whatever it holds, it is applied whole or not at all:
// a refused file leaves the rule set exactly as it was, an applied one changes only the keys it
// names, every value stays within its row's range, and a file reports at most 51 problems.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/mods/rule_patch.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/rule_catalogue.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const vlm::sim::RuleSet vanilla = vlm::sim::RuleSet::vanilla(nullptr, nullptr, vlm::sim::Currency::dm);
    vlm::sim::RuleSet rules = vanilla;
    vlm::mods::RulePatcher patcher(rules);
    const bool applied = patcher.apply_file("fuzz 1.0.0", "rules.json", text);
    const auto& report = patcher.report();
    check(applied == report.rejections.empty());
    check(report.files_applied == (applied ? 1u : 0u));
    check(report.rejections.size() <= vlm::mods::max_rule_problems + 1);
    if (!applied) {
        check(rules.values == vanilla.values && report.keys_set == 0);
        check(report.rejected_files.size() == 1);
        for (const auto& p : report.rejections)
            check(!p.message.empty() && (p.path.empty() || p.path.front() == '/'));
        return 0;
    }
    const auto& rows = vlm::sim::rule_param_table();
    for (std::size_t i = 0; i < rows.size(); ++i)
        check(rules.values[i] == vanilla.values[i] ||
              (rules.values[i] >= rows[i].min && rules.values[i] <= rows[i].max));
    check(rules.changed_keys(vanilla).size() <= report.keys_set);
    return 0;
}
