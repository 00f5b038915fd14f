#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/mods/package.hpp>
#include <vlm/mods/versions.hpp>

namespace vlm::mods {

/// What the mods are checked against: the running program and the user's choice of mods.
struct ResolveRequest {
    Version game;                                    ///< every caller passes `program_version()`
    ApiVersion api{1, 0};                            ///< the Lua API the program provides
    std::string edition;                             ///< empty: editions are not checked
    std::optional<std::vector<std::string>> enabled; ///< in the user's order; absent: every package
};

enum class ExclusionReason : std::uint8_t {
    disabled = 0,
    not_installed = 1,
    incompatible_game = 2,
    incompatible_api = 3,
    wrong_edition = 4,
    missing_dependency = 5,
    dependency_disabled = 6,
    dependency_version = 7,
    dependency_not_loaded = 8,
    conflict = 9,
    cycle = 10,
};

/// "disabled", "not installed", ...; "?" for a value outside the enumeration.
std::string_view exclusion_reason_name(ExclusionReason reason);

/// One mod that does not load, and why.
struct Exclusion {
    std::string id;
    std::string version;        ///< of the usable package with this id; empty when there is none
    std::filesystem::path path; ///< of that package; empty when there is none
    ExclusionReason reason = ExclusionReason::disabled;
    std::string detail;

    /// "{reason name}: {detail}".
    std::string to_string() const;
};

/// One mod that loads.
struct ResolvedMod {
    const Package* package = nullptr; ///< the caller's package, not owned
    std::string id;
    std::vector<std::string> missing_optional; ///< optional dependencies that do not load, manifest order
};

struct Resolution {
    std::vector<ResolvedMod> loaded; ///< in load order
    std::vector<Exclusion> excluded; ///< ascending by id

    /// The first exclusion of that id, or null.
    const Exclusion* find_excluded(std::string_view id) const;
    std::vector<std::string> load_order() const;
};

/// Decides which of the packages load, in which order, and why each other enabled or installed
/// mod does not. Reads nothing, keeps nothing; packages without a manifest are skipped, and of
/// several with one id the first counts.
Resolution resolve(std::span<const Package* const> packages, const ResolveRequest& request);

} // namespace vlm::mods
