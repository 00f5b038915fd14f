#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/mods/package.hpp>

namespace vlm::mods {

enum class PackageState : std::uint8_t { ok = 0, rejected = 1, shadowed = 2 };

/// "ok", "rejected", "shadowed", or "?" for another value.
std::string_view state_name(PackageState state);

/// One package of the mods folder and whether it is used; `note` says why not.
struct CatalogEntry {
    Package package;
    PackageState state = PackageState::ok;
    std::string note;
};

/// Every package of the mods folder, in the order of their file names, with at most one usable
/// package per mod id: a folder wins over a zip, then the first by file name.
struct Catalog {
    std::filesystem::path dir;
    std::vector<CatalogEntry> entries;

    /// The packages of the `ok` entries, ascending by mod id; valid while the catalogue is
    /// neither changed nor destroyed.
    std::vector<const Package*> usable() const;
    /// Drops the entries of the removed paths and of the package's own path, inserts the package
    /// in file-name order and chooses among duplicates again.
    void update(std::span<const std::filesystem::path> removed, Package package);
};

/// Reads every folder and ".zip" file directly in the mods folder; a missing folder gives an
/// empty catalogue. Problems are logged and kept in the packages.
Catalog scan_mods_dir(const std::filesystem::path& dir, const PackageOptions& options);

} // namespace vlm::mods
