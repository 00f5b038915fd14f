#include <vector>

#include <vlm/scripting/mod_info.hpp>

#include "lint_linter.hpp"

namespace vlm::scripting {

static_assert(static_cast<std::uint8_t>(Contexts::sim) == lint_in_sim &&
                  static_cast<std::uint8_t>(Contexts::ui) == lint_in_ui &&
                  static_cast<std::uint8_t>(Contexts::both) == lint_in_both,
              "the linter's context masks are the registry's");

std::span<const LintApiName> lint_api_names() {
    // The registry's own rows; its hook rows never begin with "vlm." and are left out.
    static const std::vector<LintApiName> names = [] {
        std::vector<LintApiName> out;
        for (const ApiEntry& entry : api_registry())
            if (entry.name.starts_with("vlm.")) out.push_back({entry.name, static_cast<std::uint8_t>(entry.contexts)});
        return out;
    }();
    return names;
}

} // namespace vlm::scripting
