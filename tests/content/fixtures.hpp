#pragma once
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <vlm/content/content_error.hpp>

namespace vlm::content::test {

/// The message of the ContentError that `f` throws, or "(no error)".
std::string error_of(auto&& f) {
    try {
        f();
    } catch (const ContentError& e) {
        return e.what();
    }
    return "(no error)";
}

/// The names in a folder, sorted.
inline std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace vlm::content::test
