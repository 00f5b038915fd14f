#pragma once
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "test_support.hpp"

namespace vlm::test {

/// Writes the folder package `id` below `mods_dir`: a format-1 manifest with `extra` members (","
/// first) and the given files (path inside the package, bytes).
inline std::filesystem::path write_mod(const std::filesystem::path& mods_dir, const std::string& id,
                                       const std::string& version, const std::string& extra,
                                       std::initializer_list<std::pair<std::string, std::string>> files = {}) {
    const auto folder = mods_dir / id;
    write_file(folder / "mod.json", R"({"manifest":1,"id":")" + id + R"(","name":"M","version":")" + version +
                                        R"(","authors":["A"],"license":"MIT","game":"*")" + extra + "}");
    for (const auto& [name, bytes] : files)
        write_file(folder / name, bytes);
    return folder;
}

/// A mod whose only rules file sets `key` to `value`.
inline std::filesystem::path write_rules_mod(const std::filesystem::path& mods_dir, const std::string& id,
                                             const std::string& key, int value, const std::string& version = "1.0.0") {
    return write_mod(mods_dir, id, version, R"(,"contents":{"rules":["rules/r.json"]})",
                     {{"rules/r.json", R"({"set":{")" + key + R"(":)" + std::to_string(value) + "}}"}});
}

} // namespace vlm::test
