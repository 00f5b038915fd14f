#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vlm::mods {
class OriginalFiles;
}
namespace vlm::scripting {
class LuaModHooks;
}

namespace vlm::cli {

enum class CheckSeverity : std::uint8_t { error = 0, warning = 1 };

/// One problem the mod checker found.
struct CheckFinding {
    CheckSeverity severity = CheckSeverity::error;
    std::string section; ///< "package", "compat", "art", "assets", "rules", "texts", "maps", "scripts", ...
    std::string where;   ///< a package file, "file:line", "maps/<folder>", "mod.json"; may be empty
    std::string message;
    std::string code;   ///< shown in brackets, such as a lint rule id
    std::string detail; ///< further lines

    /// The printed lines, without a final line end.
    std::string format() const;
};

/// What the checker says about one package: summaries and findings, in the order found.
struct CheckReport {
    std::string label;
    std::string mod_id;
    std::string version;
    std::string package_hash;
    std::vector<std::string> info;
    std::vector<CheckFinding> findings;

    std::size_t count(CheckSeverity severity) const;
};

struct CheckOptions {
    const mods::OriginalFiles* originals = nullptr;
    std::uint32_t days = 120; ///< of the determinism run; 0 skips it
    std::string migrate_from; ///< a mod version for the migration run; empty skips it
    /// Called after every tick of each determinism run (0, 1 or 2) with its runtime, so that a
    /// test can make one run differ in a way no script can.
    std::function<void(std::size_t run, scripting::LuaModHooks& hooks)> after_tick;
    /// Called once a day of the determinism run has passed, with the days run and the days asked for.
    std::function<void(std::uint32_t days_run, std::uint32_t days)> on_day;
};

/// Checks one mod folder or zip completely; writes nothing.
CheckReport check_mod(const std::filesystem::path& path, const CheckOptions& options);

} // namespace vlm::cli
