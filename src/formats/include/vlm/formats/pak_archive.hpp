#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <vlm/formats/byte_source.hpp>

namespace vlm::formats {

/// One entry of an installer archive.
struct PakEntry {
    std::string name;
    std::uint32_t header_offset = 0;
    std::uint32_t data_offset = 0; ///< header_offset + 36
    std::uint32_t packed_size = 0;
    std::uint32_t unpacked_size = 0;
    std::uint16_t method = 0; ///< 0 stored, 1 imploded
    bool large_window = false;
    bool literal_tree = false;
};

/// An installer archive held in memory: a table of header offsets, then entries stored as they
/// are or imploded.
class PakArchive {
public:
    PakArchive(std::string name, std::vector<std::uint8_t> data, std::vector<PakEntry> entries)
        : name_(std::move(name)), data_(std::move(data)), entries_(std::move(entries)) {}

    const std::string& name() const { return name_; }
    const std::vector<std::uint8_t>& data() const { return data_; }
    const std::vector<PakEntry>& entries() const { return entries_; }

    /// The entry's unpacked bytes; the entry must be one of this archive's.
    std::vector<std::uint8_t> extract(const PakEntry& entry) const;

private:
    std::string name_;
    std::vector<std::uint8_t> data_;
    std::vector<PakEntry> entries_;
};

/// Entries are refused above this unpacked size.
inline constexpr std::uint32_t pak_unpacked_limit = 67'108'864;

PakArchive read_pak_archive(std::vector<std::uint8_t> bytes, std::string name);

/// A Shannon-Fano code tree of the Implode method in canonical form.
struct HuffmanTree {
    std::array<std::int32_t, 17> count{}; ///< count[L]: symbols with code length L
    std::vector<std::int32_t> symbol;     ///< by length, then by value

    /// Reads the tree description at `position`; returns the tree and the position after it.
    static std::pair<HuffmanTree, std::size_t> read(std::span<const std::uint8_t> data, std::size_t position,
                                                    std::size_t symbols, const std::string& prefix,
                                                    const std::string& tree_name);
};

/// Decompresses Implode (ZIP method 6) data to exactly `unpacked_size` bytes.
std::vector<std::uint8_t> explode(std::span<const std::uint8_t> data, std::uint64_t unpacked_size, bool large_window,
                                  bool literal_tree, const std::string& prefix);

} // namespace vlm::formats
