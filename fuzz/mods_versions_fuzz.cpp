// Mods state versions and ranges in free text. An accepted version writes back to its own text;
// an accepted range keeps its text, holds no pre-release and judges a version by its numbers only.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/mods/versions.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto version = vlm::mods::parse_version(text)) {
        check(version->to_string() == text);
        check(vlm::mods::compare_versions(*version, *version) == 0);
        vlm::mods::Version release = *version;
        release.prerelease.clear();
        check(version->prerelease.empty() || vlm::mods::compare_versions(*version, release) < 0);
    }
    (void)vlm::mods::parse_api_version(text);
    const auto range = vlm::mods::parse_version_range(text);
    if (!range) return 0;
    check(range->text == text);
    check(!range->comparators.empty() || text == "*");
    for (const auto& comparator : range->comparators) {
        check(comparator.version.prerelease.empty());
        vlm::mods::Version beta = comparator.version;
        beta.prerelease = "beta";
        check(range->accepts(beta) == range->accepts(comparator.version));
    }
    return 0;
}
