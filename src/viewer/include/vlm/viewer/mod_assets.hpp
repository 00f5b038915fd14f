#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <vlm/content/replacements.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/mods/mod_texts.hpp>
#include <vlm/viewer/data_set.hpp>

namespace vlm::viewer {

/// The installed mods over an imported data folder, as the data tools see it: the data at the
/// bottom of a file system with the mods' cosmetic layers above, the replacement lookups over it
/// and the mods' texts in one language. Built in place, then only read; it outlives every cache
/// that points at it.
class ModAssets : public mods::LoadedMods {
public:
    ModAssets(const std::filesystem::path& data_folder, const std::filesystem::path& mods_folder,
              const std::optional<std::vector<std::string>>& enabled, const std::string& language);
    ModAssets(const ModAssets&) = delete;
    ModAssets& operator=(const ModAssets&) = delete;

    /// Refused replacement candidates and refused text overrides.
    std::uint64_t rejected_count() const;

    content::Vfs vfs;
    content::Replacements replacements{vfs};
    mods::ModTexts texts;
};

/// The mods of a mods folder over the data set, in the language of its files; null for an empty
/// folder path. An empty list of enabled ids means every usable mod.
std::unique_ptr<ModAssets> open_mod_assets(const DataSet& data, const std::filesystem::path& mods_folder,
                                           const std::vector<std::string>& enabled);
/// "de" when the data set is of a German edition (or, without editions, holds LIESMICH.TXT), else "en".
std::string guess_language(const DataSet& data);

} // namespace vlm::viewer
