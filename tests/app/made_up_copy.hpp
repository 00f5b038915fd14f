/*
 * Writes a small game folder into a temporary directory and registers an edition that describes
 * the same bytes. One in-memory tree feeds both the files on disk and the manifest, so their sizes
 * and hashes agree. After an import, the search for part files shows what was left behind.
 */
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <vlm/content/edition.hpp>
#include <vlm/core/sha256.hpp>

#include "test_support.hpp"

namespace vlm::test {

/// A made-up CD edition whose program file is GAME.EXE, written as a game folder, with its manifest.
struct MadeUpCopy {
    // Stays declared before the two paths below, which are built from it during member
    // initialisation.
    TempDir dir;
    std::map<std::string, std::string> tree{{"GAME.EXE", random_bytes(5000, 7)},
                                            {"DATA/BIG.DAT", random_bytes(3'000'000, 8)},
                                            {"DATA/MORE.DAT", random_bytes(2'000'000, 9)},
                                            {"MAP01/MB.DAT", random_bytes(3000, 10)}};
    content::EditionDb db;
    std::filesystem::path source = dir / "game";
    // Only a path: the constructor writes nothing here.
    std::filesystem::path target = dir / "data";

    MadeUpCopy() {
        content::Edition e;
        e.id = "made-cd";
        e.name = "Made-up CD";
        e.language = "en";
        e.medium = "cd";
        e.exe = "GAME.EXE";
        e.exe_size = tree.at("GAME.EXE").size();
        e.exe_sha256 = core::sha256_hex(tree.at("GAME.EXE"));
        for (const auto& [path, bytes] : tree) {
            // MAP01/MB.DAT is listed as a map, the other three as game files.
            e.files.push_back({path, path.starts_with("MAP") ? content::FileKind::map : content::FileKind::game,
                               bytes.size(), core::sha256_hex(bytes)});
            write_file(source / path, bytes);
        }
        db.add(std::move(e));
    }
};

/// The part files an import left below `folder`.
inline std::vector<std::filesystem::path> part_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    if (!std::filesystem::exists(folder)) return found;
    // Looks in subfolders too, and a directory whose name ends in .part also counts.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().string().ends_with(".part")) found.push_back(entry.path());
    return found;
}

} // namespace vlm::test
