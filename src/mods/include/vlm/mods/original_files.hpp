#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vlm/content/edition.hpp>

namespace vlm::mods {

/// An original game file that a lookup found: the edition whose manifest lists it and its path
/// there.
struct OriginalFile {
    std::string edition;
    std::string path;
};

/// The original-file guard: every file that the known editions list, by size and SHA-256, so that
/// a file a mod offers is recognised as a copy of game data whatever its name. Files of size 0
/// and files of at most 64 KiB that are all zero bytes are never indexed. Built once, then only
/// read.
class OriginalFiles {
public:
    OriginalFiles() = default;
    explicit OriginalFiles(const std::vector<content::Edition>& editions);

    /// Adds one file unless it is empty, all zeros within 64 KiB, or already indexed at this size
    /// with this digest (the first edition and path listed win).
    void add(std::uint64_t size, std::string sha256, OriginalFile file);
    /// The original file of exactly this size and digest (64 lower-case hex digits, compared
    /// bytewise), or null; valid while the index lives.
    const OriginalFile* find(std::uint64_t size, std::string_view sha256) const;
    /// Whether an original file has exactly this size: only a file of such a size can be a copy.
    bool has_size(std::uint64_t size) const { return by_size_.contains(size); }
    std::uint64_t size() const { return count_; }

private:
    struct Entry {
        std::string sha256;
        OriginalFile file;
    };
    std::unordered_map<std::uint64_t, std::vector<Entry>> by_size_;
    std::uint64_t count_ = 0;
};

/// Files of all zero bytes up to this size are not original content.
inline constexpr std::uint64_t max_zero_file_size = 65'536;

} // namespace vlm::mods
