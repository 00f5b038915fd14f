// Any bytes, linted in both contexts: the linter never throws or crashes, keeps to its bounds,
// gives its findings by line with known rules, and gives the same result a second time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/scripting/lint.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const auto rules = vlm::scripting::lint_rules();
    for (const auto context : {vlm::scripting::ScriptContext::sim, vlm::scripting::ScriptContext::ui}) {
        const auto result = vlm::scripting::lint_lua_source(source, context);
        check(result.findings.size() <= vlm::scripting::lint_max_findings + 1);
        check(result.text_keys.size() <= vlm::scripting::lint_max_text_keys);
        check(std::is_sorted(result.findings.begin(), result.findings.end(),
                             [](const auto& a, const auto& b) { return a.line < b.line; }));
        for (const auto& finding : result.findings) {
            const auto row = std::find_if(rules.begin(), rules.end(),
                                          [&](const auto& rule) { return rule.id.data() == finding.rule.data(); });
            check(row != rules.end() && row->severity == finding.severity && finding.line >= 1 &&
                  !finding.message.empty());
        }
        for (const auto& key : result.text_keys)
            check(key.line >= 1 && source.find(key.key) != std::string_view::npos);
        const auto again = vlm::scripting::lint_lua_source(source, context);
        check(again.findings == result.findings && again.text_keys == result.text_keys);
    }
    return 0;
}
