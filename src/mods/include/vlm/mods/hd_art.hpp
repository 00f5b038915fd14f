#pragma once
#include <vector>

#include <vlm/mods/package.hpp>

namespace vlm::mods {

/// Every file of the package below hd/ whose path, bytes or picture would not serve as HD art, in
/// file order with one problem per file; each file is read through `read_package_file`.
std::vector<PackageError> check_hd_art_path(const Package& package, const PackageLimits& limits);

} // namespace vlm::mods
