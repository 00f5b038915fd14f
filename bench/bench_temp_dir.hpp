/*
 * Ties a folder's life to an object: the constructor creates it, path() and operator/ name things
 * in it, and the destructor deletes the whole tree.
 */
#pragma once
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vlm::bench {

/// A fresh scratch folder under $TMPDIR (or /tmp), made by mkdtemp and removed with its contents.
class TempDir {
public:
    explicit TempDir(const std::string& prefix) {
        // An empty TMPDIR counts as unset; otherwise the pattern would start at the root folder.
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            (base != nullptr && *base != '\0' ? std::string(base) : std::string("/tmp")) + "/" + prefix + "-XXXXXX";
        // mkdtemp replaces the X's in place, so path_ takes the pattern only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        // With an error_code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace vlm::bench
