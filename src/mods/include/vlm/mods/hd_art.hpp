#pragma once
#include <cstdint>
#include <vector>

#include <vlm/mods/package.hpp>

namespace vlm::mods {

/// Every file of the package below hd/ whose path, bytes or picture would not serve as HD art, in
/// file order with one problem per file; each file is taken from the package's kept bytes or else
/// read through `read_package_file`.
std::vector<PackageError> check_hd_art_path(const Package& package, const PackageLimits& limits);

/// The most bytes of HD art that `keep_hd_art_bytes` lets a package read hold.
inline constexpr std::uint64_t hd_art_kept_bytes_cap = 64 * 1024 * 1024;

/// Lets a package read keep the bytes of the files below hd/ as it hashes them (within
/// `hd_art_kept_bytes_cap`), so that `check_hd_art_path` right after it reads nothing again.
void keep_hd_art_bytes(PackageOptions& options);

} // namespace vlm::mods
