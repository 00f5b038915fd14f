#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/viewer/data_set.hpp>

namespace vlm::viewer {

class ModAssets;

/// What loaded and what failed of one kind of asset.
struct KindResult {
    AssetKind kind = AssetKind::other;
    std::uint64_t loaded = 0;
    std::uint64_t failed = 0; ///< of the sprite sheets, also the failures of the sprite check
};

struct SelfTestReport {
    std::vector<KindResult> kinds; ///< one per kind met, by kind
    std::vector<std::string> errors;
    std::uint64_t sprites = 0;  ///< sprites decoded through the tile directory
    std::uint64_t tiles = 0;    ///< used entries of the tile directory
    std::uint64_t replaced = 0; ///< with mods: texts applied and replacements handed out
    std::uint64_t rejected = 0; ///< with mods: refused candidates and texts

    std::uint64_t total_failed() const;
};

/// Loads every file of the data folder with its loader, with the mods' replacements when `mods` is
/// given, and every sprite through the tile directory; goes on after every broken file. Throws only
/// when a palette file cannot be read.
SelfTestReport run_selftest(const DataSet& data, ModAssets* mods);

} // namespace vlm::viewer
