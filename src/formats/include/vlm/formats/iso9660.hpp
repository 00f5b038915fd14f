#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/disc_image.hpp>

namespace vlm::formats {

/// One directory record of an ISO 9660 volume.
struct IsoEntry {
    std::string name; ///< as stored; a file loses its ";" version and one trailing "."; empty for the root
    bool is_directory = false;
    std::uint32_t extent = 0; ///< first sector, counted from the start of the data track
    std::uint32_t size = 0;
    std::int32_t year = 0; ///< 1900 + the stored byte
    std::int32_t month = 0;
    std::int32_t day = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    std::int32_t second = 0;
    std::int32_t gmt_offset = 0; ///< quarter hours from GMT
};

/// The ISO 9660 file system on a data track of a disc image: the primary volume descriptor and
/// the plain directory records only (Joliet and Rock Ridge are ignored).
class Iso9660 {
public:
    /// Limits of walk_tree, which must end on any image, however its folders point at each other.
    static constexpr std::size_t walk_depth_limit = 64;
    static constexpr std::size_t walk_entry_limit = 1'000'000;
    static constexpr std::uint64_t walk_directory_bytes_limit = 256ull << 20;

    /// `track` 0 is the first data track, any other value a track number.
    explicit Iso9660(DiscImage disc, int track = 0);

    const DiscImage& disc() const { return disc_; }
    const std::string& volume_id() const { return volume_id_; }
    std::uint32_t volume_space_size() const { return volume_space_size_; }
    const IsoEntry& root() const { return root_; }

    std::vector<IsoEntry> list(std::string_view path) const;
    /// Splits at "/" and "\\", ignores empty pieces and compares names ignoring the case of a-z.
    std::optional<IsoEntry> lookup(std::string_view path) const;
    std::vector<IsoEntry> read_directory(const IsoEntry& dir) const;
    std::vector<std::uint8_t> read(std::string_view path) const;
    std::vector<std::uint8_t> read(const IsoEntry& entry) const;
    /// out.size() bytes of the file from `offset`.
    void read(const IsoEntry& entry, std::uint64_t offset, std::span<std::uint8_t> out) const;
    std::vector<std::uint8_t> read_extent(std::uint32_t sector, std::uint32_t size) const;

    /// Visits every entry below the folder at `path`, depth first, each folder right before its
    /// contents, with its path relative to that folder ("A/B/FILE.TXT"). A folder extent met
    /// twice, nesting deeper than walk_depth_limit, more than walk_entry_limit entries or more
    /// than walk_directory_bytes_limit bytes of folders are refused with a FormatError.
    void walk_tree(std::string_view path,
                   const std::function<void(const std::string& path, const IsoEntry& entry)>& visit) const;

private:
    DiscImage disc_;
    std::uint32_t track_start_ = 0;
    std::uint32_t track_length_ = 0;
    std::uint32_t volume_space_size_ = 0;
    std::string volume_id_;
    IsoEntry root_;
};

} // namespace vlm::formats
