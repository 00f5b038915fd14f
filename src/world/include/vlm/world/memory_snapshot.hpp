#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/world/map_data.hpp>

namespace vlm::world {

/// A copy of the running original game's memory, taken from DOSBox into a folder: the
/// conventional memory, the memory from 0xA0000 up and the linear address of the program's data
/// segment. Reads are range-checked; the files' sizes are not otherwise looked at.
class MemorySnapshot {
public:
    /// The largest snapshot file read.
    static constexpr std::uint64_t max_image_bytes = 64ull << 20;
    static constexpr std::uint64_t max_manifest_bytes = 1ull << 20;

    /// Throws FormatError unless the base is a multiple of 16 above the program's first 0x6444 paragraphs.
    MemorySnapshot(std::vector<std::uint8_t> conventional, std::vector<std::uint8_t> upper, std::uint64_t dgroup_base,
                   std::string name);
    /// "mem_00000.bin", "mem_A0000.bin" and the "dgroup_base" of "manifest.json" in `folder`.
    static MemorySnapshot load(const std::filesystem::path& folder);

    std::vector<std::uint8_t> read(std::uint64_t address, std::uint64_t size) const;
    std::vector<std::uint8_t> read_ds(std::uint64_t offset, std::uint64_t size) const;
    std::uint16_t read_ds_u16(std::uint64_t offset) const;
    /// The linear address of a program address, whose segments count from 0x1000 at the image's start.
    std::uint64_t linear(std::uint16_t segment, std::uint16_t offset) const;
    /// The linear address the far pointer at a program address leads to.
    std::uint64_t far_pointer(std::uint16_t segment, std::uint16_t offset) const;
    const std::string& name() const { return name_; }
    std::uint64_t dgroup_base() const { return dgroup_base_; }
    std::uint64_t load_segment() const { return load_segment_; }

private:
    std::vector<std::uint8_t> conventional_;
    std::vector<std::uint8_t> upper_;
    std::uint64_t dgroup_base_;
    std::uint64_t load_segment_;
    std::string name_;
};

/// The decimal "dgroup_base" of a snapshot manifest; `manifest` names it in the errors.
std::uint64_t parse_dgroup_base(std::string_view text, const std::string& manifest);

/// One layer compared with the map file it replaces.
struct SnapshotLayerReport {
    std::string_view layer;
    std::uint64_t differing = 0;
    std::uint64_t size = 0;
};

/// The map's files with MB, MR, MH, MA, DB, DR and AT taken from the snapshot. With `check`, a
/// snapshot whose MB, MR or MH differs from the file in more than half its bytes is refused.
MapFiles snapshot_map_files(const MapFiles& files, const MemorySnapshot& snapshot, bool check,
                            std::vector<SnapshotLayerReport>* report);

} // namespace vlm::world
