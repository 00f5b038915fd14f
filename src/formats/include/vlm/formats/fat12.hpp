#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>

namespace vlm::formats {

/// One file of a floppy image.
struct FatFile {
    std::string path; ///< folder names and the file name joined by "/", each in its stored 8.3 form
    std::uint32_t size = 0;
    std::uint16_t first_cluster = 0;
};

/// A FAT12 floppy image: the boot sector and the first FAT are checked and every folder is walked
/// once when it is opened; files are then read by range through their cluster chains.
class Fat12 {
public:
    static constexpr std::size_t depth_limit = 16;
    /// Files and folders of one image; no real floppy comes near it.
    static constexpr std::size_t entry_limit = 262'144;

    static Fat12 open(std::shared_ptr<const ByteSource> source);

    const std::string& label() const { return label_; }
    const std::vector<FatFile>& files() const { return files_; }

    /// out.size() bytes of the file from `offset`.
    void read(const FatFile& file, std::uint64_t offset, std::span<std::uint8_t> out) const;
    /// The clusters of the chain from `first`; `what` names its owner in messages ("file 'A.TXT'").
    std::vector<std::uint16_t> cluster_chain(std::uint16_t first, const std::string& what) const;
    /// Whole clusters of the chain, in order, until at least `limit` bytes are read or the chain ends.
    std::vector<std::uint8_t> read_clusters(const std::vector<std::uint16_t>& chain, std::uint64_t limit) const;

private:
    Fat12() = default;
    void walk(const std::vector<std::uint8_t>& data, const std::string& prefix, std::size_t depth, bool is_root,
              std::vector<bool>& directory_clusters, std::size_t& entries);

    std::shared_ptr<const ByteSource> source_;
    std::vector<std::uint16_t> fat_;
    std::uint32_t bytes_per_sector_ = 0;
    std::uint32_t cluster_bytes_ = 0;
    std::uint32_t root_offset_ = 0;
    std::uint32_t root_bytes_ = 0;
    std::uint32_t data_offset_ = 0;
    std::uint32_t cluster_count_ = 0;
    std::string label_;
    std::vector<FatFile> files_;
};

} // namespace vlm::formats
