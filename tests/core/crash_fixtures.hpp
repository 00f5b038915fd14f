#pragma once
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/core/crash.hpp>

namespace vlm::test {

// gtest's own POSIX regular expressions: libstdc++'s <regex> draws false warnings in sanitizer builds.
inline bool full_match(const std::string& text, const std::string& pattern) {
    return testing::internal::RE::FullMatch(text, testing::internal::RE(pattern));
}
inline bool partial_match(const std::string& text, const std::string& pattern) {
    return testing::internal::RE::PartialMatch(text, testing::internal::RE(pattern));
}

/// Installs the crash handler with reports in `dir`; fails the test when it is refused.
inline void install_into(const std::filesystem::path& dir, std::function<crash::AppInfo()> provider = {},
                         bool minidump = true) {
    crash::Options options;
    options.dir = dir;
    options.app_info = std::move(provider);
    options.write_minidump = minidump;
    std::string error;
    ASSERT_TRUE(crash::install(options, &error)) << error;
}

/// The folder's entries in name order; none when it does not exist.
inline std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(dir)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace vlm::test
