#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/replacement_checks.hpp>
#include <vlm/mods/package.hpp>

namespace vlm::mods {

/// Largest font metrics file read, in bytes.
inline constexpr std::size_t max_font_metrics_bytes = 65'536;

/// One result of the asset checks: an error (the file cannot work as it is) or a warning (it
/// works but is not used, or only in part), on a package path.
struct AssetFinding {
    bool warning = false;
    std::string path;
    std::string message;

    bool operator==(const AssetFinding&) const = default;
};

/// One run of the checks over a package: how to read its files and the findings so far.
class AssetChecker {
public:
    AssetChecker(const Package& package, const PackageLimits& limits) : package_(package), limits_(limits) {}

    /// A finding on the path. The readers' own texts often begin with the path already; that
    /// "<path>: " is dropped so the row names it once.
    void error(std::string path, std::string message) { add(false, std::move(path), std::move(message)); }
    void warn(std::string path, std::string message) { add(true, std::move(path), std::move(message)); }
    /// The file's bytes, or none after an error finding with the reader's text.
    std::optional<std::vector<std::uint8_t>> read(const std::string& name);

    const Package& package() const { return package_; }
    std::vector<AssetFinding> take_findings() { return std::move(findings_); }

private:
    void add(bool warning, std::string path, std::string message);

    const Package& package_;
    const PackageLimits& limits_;
    std::vector<AssetFinding> findings_;
};

/// Checks every file below fonts/, sounds/ and music/ the way the game would load it; a bad file
/// never throws, it becomes findings.
std::vector<AssetFinding> check_mod_assets(const Package& package, const PackageLimits& limits);

/// A font sheet or its metrics file, NAME being the upper-case name below fonts/.
void check_mod_font(AssetChecker& checker, const std::string& path, std::string_view name);
/// A sound clip (`music` false) or a CD music track, NAME being the upper-case name below its folder.
void check_mod_sound(AssetChecker& checker, const PackageFile& file, std::string_view name, bool music);

/// Reads a font metrics file; throws vlm::content::ContentError whose text begins with `path`.
content::FontMetrics read_font_metrics(std::span<const std::uint8_t> bytes, const std::string& path);

/// The first file of the package whose upper-case name is the path's, or none.
std::optional<std::string> find_package_name(const Package& package, std::string_view path);
/// TRACK02 to TRACK13, the CD tracks the game plays.
bool is_cd_track_name(std::string_view stem);
/// The characters joined by single spaces, the space written "(space)".
std::string join_glyph_list(const std::vector<std::string>& characters);

} // namespace vlm::mods
