#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::mods {

/// A semantic version with an optional pre-release: what a mod states as its own version.
struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
    std::string prerelease; ///< empty, or characters of 0-9 A-Z a-z . -

    /// "1.2.3" or "1.2.3-rc.1"; parsing and writing an accepted text gives it back unchanged.
    std::string to_string() const;

    bool operator==(const Version&) const = default;
};

/// The version of the Lua API a mod's scripts need.
struct ApiVersion {
    std::uint32_t major = 0;
    std::uint32_t revision = 0;

    bool operator==(const ApiVersion&) const = default;
};

enum class CompareOp : std::uint8_t { eq = 0, lt = 1, le = 2, gt = 3, ge = 4 };

struct Comparator {
    CompareOp op = CompareOp::eq;
    Version version; ///< never with a pre-release

    bool operator==(const Comparator&) const = default;
};

/// The versions of a program or another mod that a mod works with: every comparator must hold.
struct VersionRange {
    std::string text;                    ///< as written; messages show this, never a text rebuilt from the comparators
    std::vector<Comparator> comparators; ///< empty accepts every version

    /// Judged by the three numbers only: a pre-release counts as the release it precedes.
    bool accepts(const Version& version) const;

    bool operator==(const VersionRange&) const = default;
};

/// Largest number of a version part read from text (nine digits).
inline constexpr std::uint32_t max_version_number = 999'999'999;

/// The whole text as a version, or none.
std::optional<Version> parse_version(std::string_view text);
/// "MAJOR.REVISION", each part 1 to 9 digits (leading zeros allowed), or none.
std::optional<ApiVersion> parse_api_version(std::string_view text);
/// "*", "1.2.3", "^1.2.3", "~1.2.3" or comparators separated by one space (">=1.2.0 <2.0.0").
std::optional<VersionRange> parse_version_range(std::string_view text);

/// Semantic Versioning precedence: negative, zero or positive.
int compare_versions(const Version& a, const Version& b);

/// The program's own version (1.0.0, no pre-release), which mods are checked against.
Version program_version();

} // namespace vlm::mods
