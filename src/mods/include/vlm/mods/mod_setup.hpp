#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <vlm/content/edition.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/mods/catalog.hpp>
#include <vlm/mods/original_files.hpp>
#include <vlm/mods/resolver.hpp>

namespace vlm::mods {

struct ModLoadOptions {
    std::string edition;                             ///< empty: no edition test
    std::optional<std::vector<std::string>> enabled; ///< absent: every usable package
    /// The editions whose files a package may not copy; null: the built-in ones.
    const content::EditionDb* editions = nullptr;
};

/// A program's installed mods, scanned and resolved once; mounted into as many file systems as
/// need them. The resolution points into the catalogue, so the object is built in place and never
/// copied or moved.
class LoadedMods {
public:
    LoadedMods(const std::filesystem::path& dir, const ModLoadOptions& options);
    LoadedMods(const LoadedMods&) = delete;
    LoadedMods& operator=(const LoadedMods&) = delete;

    void mount(content::Vfs& vfs, std::uint8_t classes) const;

    OriginalFiles originals; ///< of the built-in editions, or of the options' database
    Catalog catalog;
    Resolution resolution;
};

/// The support report's lines about the mods folder: "mods.folder", then one "mods.installed[n]"
/// per loaded, excluded and unused package, from a fresh scan.
std::vector<std::pair<std::string, std::string>> log_installed(const std::filesystem::path& dir,
                                                               const OriginalFiles* originals,
                                                               const std::optional<std::vector<std::string>>& enabled);

} // namespace vlm::mods
