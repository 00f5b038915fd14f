/*
 * Parses version numbers, API versions and version ranges, and compares them. The parsers share
 * small readers that move a position through the text, and they return nothing unless the whole
 * text fits, so no half-read result gets out. A range becomes a list of comparators that must all
 * hold. There are two orders: ranges compare only MAJOR.MINOR.PATCH, while compare_versions also
 * ranks pre-releases.
 */
#include <vlm/mods/versions.hpp>

#include <fmt/format.h>

#include <vlm/core/version.hpp>

#include "ascii.hpp"

namespace vlm::mods {
namespace {

// Nine digits reach at most 999,999,999, which fits 32 bits and leaves room for the + 1 of a
// range's upper bound; ten digits could overflow.
constexpr std::size_t max_number_digits = 9;

using ascii::is_digit;

bool is_prerelease_char(char c) {
    return is_digit(c) || ascii::is_letter(c) || c == '.' || c == '-';
}

/// One number of a version at `pos`: 1 to 9 digits, no leading zero unless it is 0 itself.
bool read_number(std::string_view text, std::size_t& pos, std::uint32_t& out) {
    // All digits are counted before any is converted, so a number that is too long is refused
    // rather than split. "0" and "10" pass, "07" does not. On failure the position stays where it
    // was.
    std::size_t end = pos;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    const std::size_t digits = end - pos;
    if (digits == 0 || digits > max_number_digits || (digits > 1 && text[pos] == '0')) return false;
    out = 0;
    for (; pos < end; ++pos)
        out = out * 10 + static_cast<std::uint32_t>(text[pos] - '0');
    return true;
}

/// MAJOR.MINOR.PATCH at `pos`, without a pre-release.
bool read_core(std::string_view text, std::size_t& pos, Version& out) {
    // On failure the position and the output may be left part-way, so callers must drop both.
    out = Version{};
    if (!read_number(text, pos, out.major)) return false;
    if (pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    if (!read_number(text, pos, out.minor)) return false;
    if (pos >= text.size() || text[pos] != '.') return false;
    ++pos;
    return read_number(text, pos, out.patch);
}

/// The whole text as one core version.
std::optional<Version> whole_core(std::string_view text) {
    std::size_t pos = 0;
    Version v;
    // Text after the patch number is refused, so "1.2.3-beta" is not a core version.
    if (!read_core(text, pos, v) || pos != text.size()) return std::nullopt;
    return v;
}

/// A run of 1 to 9 digits and nothing else; leading zeros allowed.
std::optional<std::uint32_t> plain_digits(std::string_view text) {
    if (text.empty() || text.size() > max_number_digits) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

int compare_core(const Version& a, const Version& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    return 0;
}

bool is_numeric(std::string_view identifier) {
    if (identifier.empty()) return false;
    for (const char c : identifier)
        if (!is_digit(c)) return false;
    return true;
}

// Reduces the result of a text comparison, which may be any positive or negative number, to -1, 0
// or 1.
int sign(int value) {
    return (value > 0) - (value < 0);
}

int compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_numeric = is_numeric(a), b_numeric = is_numeric(b);
    if (a_numeric && b_numeric) {
        // Numbers are compared as text, so their length cannot overflow anything. Without leading
        // zeros the longer one is larger: "007" against "10" becomes "7" against "10", hence less.
        // A run of zeros becomes empty, which makes "0" and "00" equal.
        a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
        b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return sign(a.compare(b));
    }
    // A number ranks below text, so "1" comes before "alpha".
    if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
    return sign(a.compare(b));
}

/// The next dot-separated identifier of a pre-release, or none at its end.
std::optional<std::string_view> next_identifier(std::string_view& rest, bool& done) {
    // The end needs its own flag, because the last identifier is not removed from the rest. "rc.1"
    // yields "rc", then "1", then nothing.
    if (done) return std::nullopt;
    const std::size_t dot = rest.find('.');
    const std::string_view identifier = rest.substr(0, dot);
    if (dot == std::string_view::npos)
        done = true;
    else
        rest.remove_prefix(dot + 1);
    return identifier;
}

} // namespace

std::string Version::to_string() const {
    if (prerelease.empty()) return fmt::format("{}.{}.{}", major, minor, patch);
    return fmt::format("{}.{}.{}-{}", major, minor, patch, prerelease);
}

std::optional<Version> parse_version(std::string_view text) {
    std::size_t pos = 0;
    Version v;
    if (!read_core(text, pos, v)) return std::nullopt;
    if (pos == text.size()) return v;
    // Only a non-empty pre-release may follow the core: "1.2.3-" and "1.2.3x" are both refused.
    if (text[pos] != '-' || pos + 1 == text.size()) return std::nullopt;
    const std::string_view prerelease = text.substr(pos + 1);
    for (const char c : prerelease)
        if (!is_prerelease_char(c)) return std::nullopt;
    v.prerelease = std::string(prerelease);
    return v;
}

std::optional<ApiVersion> parse_api_version(std::string_view text) {
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    // Splitting at the first dot refuses "1.2.3", as "2.3" is not all digits. Leading zeros pass,
    // so "1.05" equals "1.5".
    const auto major = plain_digits(text.substr(0, dot));
    const auto revision = plain_digits(text.substr(dot + 1));
    if (!major || !revision) return std::nullopt;
    return ApiVersion{*major, *revision};
}

std::optional<VersionRange> parse_version_range(std::string_view text) {
    VersionRange range{std::string(text), {}};
    // No comparators means that every version is accepted.
    if (text == "*") return range;
    if (!text.empty() && is_digit(text.front())) {
        const auto v = whole_core(text);
        if (!v) return std::nullopt;
        range.comparators.push_back({CompareOp::eq, *v});
        return range;
    }
    if (!text.empty() && (text.front() == '^' || text.front() == '~')) {
        const auto v = whole_core(text.substr(1));
        if (!v) return std::nullopt;
        // The first version no longer accepted. ~1.2.3 stops before 1.3.0 and ^1.2.3 before 2.0.0.
        // With a zero major the caret moves to the first number that is not zero: ^0.2.3 stops
        // before 0.3.0 and ^0.0.3 before 0.0.4.
        Version upper;
        if (text.front() == '~')
            upper = Version{v->major, v->minor + 1, 0, {}};
        else if (v->major != 0)
            upper = Version{v->major + 1, 0, 0, {}};
        else if (v->minor != 0)
            upper = Version{0, v->minor + 1, 0, {}};
        else
            upper = Version{0, 0, v->patch + 1, {}};
        range.comparators.push_back({CompareOp::ge, *v});
        range.comparators.push_back({CompareOp::lt, upper});
        return range;
    }
    // Operators with two characters are tried before their one-character prefixes.
    struct Operator {
        std::string_view text;
        CompareOp op;
    };
    constexpr Operator operators[] = {
        {">=", CompareOp::ge}, {"<=", CompareOp::le}, {"<", CompareOp::lt}, {"=", CompareOp::eq}, {">", CompareOp::gt},
    };
    std::size_t pos = 0;
    // Reads comparators such as ">=1.2.0 <2.0.0", separated by exactly one space. Empty text, a
    // second space or a trailing one leaves no operator to find and is refused.
    for (;;) {
        const Operator* found = nullptr;
        for (const auto& candidate : operators) {
            if (text.substr(pos).starts_with(candidate.text)) {
                found = &candidate;
                break;
            }
        }
        if (!found) return std::nullopt;
        pos += found->text.size();
        Comparator comparator{found->op, {}};
        if (!read_core(text, pos, comparator.version)) return std::nullopt;
        range.comparators.push_back(std::move(comparator));
        if (pos == text.size()) return range;
        if (text[pos] != ' ') return std::nullopt;
        ++pos;
    }
}

bool VersionRange::accepts(const Version& version) const {
    for (const auto& c : comparators) {
        // The pre-release plays no part here: 2.0.0-beta counts as 2.0.0, so ^1.2.3 refuses it,
        // while 1.2.3-beta passes.
        const int order = compare_core(version, c.version);
        bool holds = false;
        switch (c.op) {
        case CompareOp::eq:
            holds = order == 0;
            break;
        case CompareOp::lt:
            holds = order < 0;
            break;
        case CompareOp::le:
            holds = order <= 0;
            break;
        case CompareOp::gt:
            holds = order > 0;
            break;
        case CompareOp::ge:
            holds = order >= 0;
            break;
        }
        if (!holds) return false;
    }
    return true;
}

int compare_versions(const Version& a, const Version& b) {
    if (const int order = compare_core(a, b)) return order;
    // With equal cores, a release ranks above its pre-releases: 1.0.0-rc comes before 1.0.0.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        if (a.prerelease.empty() == b.prerelease.empty()) return 0;
        return a.prerelease.empty() ? 1 : -1;
    }
    std::string_view rest_a = a.prerelease, rest_b = b.prerelease;
    bool done_a = false, done_b = false;
    for (;;) {
        const auto x = next_identifier(rest_a, done_a);
        const auto y = next_identifier(rest_b, done_b);
        // When one list ends first and all before it was equal, the shorter ranks lower: "rc"
        // comes before "rc.1".
        if (!x || !y) {
            if (!x && !y) return 0;
            return x ? 1 : -1;
        }
        if (const int order = compare_identifiers(*x, *y)) return order;
    }
}

Version program_version() {
    const auto v = core::version();
    return Version{v.major, v.minor, v.patch, {}};
}

} // namespace vlm::mods
