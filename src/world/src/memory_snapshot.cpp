/*
 * Replaces layers of a loaded map with the bytes a running program held in memory, taken from two
 * memory images and a manifest. MemorySnapshot::load reads the three files, and the manifest's
 * DGROUP address fixes where the program was loaded. From that, linear and far_pointer turn the
 * program's segment and offset pairs into addresses, which read looks up in the right image.
 * snapshot_map_files uses these to fetch each layer and compare it with the map file.
 */
#include <vlm/world/memory_snapshot.hpp>

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::world {
namespace {

using formats::throw_format_error;

constexpr std::uint64_t upper_start = 0xA0000;
/// The data segment lies this many paragraphs after the start of the program image.
constexpr std::uint64_t dgroup_paragraphs = 0x6444;
// Segment numbers such as data_segment count from this value, so linear takes it off again.
constexpr std::uint64_t image_segment = 0x1000;
constexpr std::string_view base_key = "\"dgroup_base\":";
constexpr std::uint16_t data_segment = 0x5C31;
constexpr std::size_t at_bytes = 3328;

std::vector<std::uint8_t> read_limited(const std::filesystem::path& path, std::uint64_t limit) {
    const formats::FileSource source(path);
    if (source.size() > limit)
        throw_format_error(source.name(), ": ", source.size(), " bytes, more than the ", limit,
                           " a snapshot file may have");
    return source.read_bytes(0, source.size());
}

} // namespace

// Searches the raw text for the quoted key instead of parsing JSON, so the colon must follow the
// key directly; spaces may come after it. The value is decimal and must be a nonzero multiple of
// 16: 524288 gives 0x80000.
std::uint64_t parse_dgroup_base(std::string_view text, const std::string& manifest) {
    const auto key = text.find(base_key);
    if (text.size() < base_key.size() || key == std::string_view::npos)
        throw_format_error(manifest, ": no \"dgroup_base\"");
    std::size_t at = key + base_key.size();
    while (at < text.size() && text[at] == ' ')
        ++at;
    // Kept for the message, before the loop moves `at` past the digits.
    const std::string_view shown = text.substr(at, 12);
    std::uint64_t value = 0;
    std::size_t digits = 0;
    bool overflow = false;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        const auto d = static_cast<std::uint64_t>(text[at] - '0');
        // Tested before the multiplication, because a wrapped result could look like a valid
        // address.
        if (value > (UINT64_MAX - d) / 10) overflow = true;
        value = value * 10 + d;
    }
    if (digits == 0 || overflow || value == 0 || value % 16 != 0)
        throw_format_error(manifest, ": bad dgroup_base '", shown, "'");
    return value;
}

namespace {

/// How each layer of the snapshot is found: behind a far pointer or at the address itself.
enum class LayerKind { far_pointer, direct };

struct LayerRow {
    std::string_view layer;
    std::vector<std::uint8_t> MapFiles::*member;
    std::uint16_t offset;
    LayerKind kind;
    // Whether too many differing bytes in this layer may make snapshot_map_files throw.
    bool checked;
};

// clang-format off
//                     layer  map file          offset in 0x5C31  kind                    checked
const LayerRow layer_rows[] = {
    {"MB", &MapFiles::mb, 0xD71C, LayerKind::far_pointer, true},
    {"MR", &MapFiles::mr, 0x9718, LayerKind::far_pointer, true},
    {"MH", &MapFiles::mh, 0xD720, LayerKind::far_pointer, true},
    {"MA", &MapFiles::ma, 0x971C, LayerKind::direct,      false},
    {"DB", &MapFiles::db, 0x1D46, LayerKind::direct,      false},
    {"DR", &MapFiles::dr, 0x4946, LayerKind::direct,      false},
    {"AT", &MapFiles::at, 0x8A18, LayerKind::direct,      false},
};
// clang-format on

} // namespace

MemorySnapshot::MemorySnapshot(std::vector<std::uint8_t> conventional, std::vector<std::uint8_t> upper,
                               std::uint64_t dgroup_base, std::string name)
    : conventional_(std::move(conventional)), upper_(std::move(upper)), dgroup_base_(dgroup_base), load_segment_(0),
      name_(std::move(name)) {
    // The base must be a whole paragraph and lie above the program's start, or the subtraction
    // below would wrap.
    if (dgroup_base % 16 != 0 || dgroup_base / 16 <= dgroup_paragraphs)
        throw formats::FormatError(
            fmt::format("{}: DGROUP base {:#x} is not a plausible paragraph", name_, dgroup_base));
    // A base of 0x80000 is paragraph 0x8000, and 0x8000 - 0x6444 gives load segment 0x1BBC.
    load_segment_ = dgroup_base / 16 - dgroup_paragraphs;
    VLM_LOG("world", info, "snapshot {}: DGROUP at {:#x}, load segment {:#x}", name_, dgroup_base_, load_segment_);
}

MemorySnapshot MemorySnapshot::load(const std::filesystem::path& folder) {
    const std::string folder_text = log::path_text(folder);
    VLM_LOG_SCOPE("MemorySnapshot::load", "dir={}", folder_text);
    auto conventional = read_limited(folder / "mem_00000.bin", max_image_bytes);
    auto upper = read_limited(folder / "mem_A0000.bin", max_image_bytes);
    const auto manifest = read_limited(folder / "manifest.json", max_manifest_bytes);
    const std::string_view text(reinterpret_cast<const char*>(manifest.data()), manifest.size());
    const std::uint64_t base = parse_dgroup_base(text, log::path_text(folder / "manifest.json"));
    return MemorySnapshot(std::move(conventional), std::move(upper), base, folder_text);
}

// The start address alone picks the image. A range that begins below 0xA0000 must also end within
// the first image; it does not run on into the second.
std::vector<std::uint8_t> MemorySnapshot::read(std::uint64_t address, std::uint64_t size) const {
    const bool low = address < upper_start;
    const auto& image = low ? conventional_ : upper_;
    const std::uint64_t offset = low ? address : address - upper_start;
    // offset + size could wrap: compare the size with what is left instead.
    if (offset > image.size() || size > image.size() - offset)
        throw formats::FormatError(
            fmt::format("{}: address {:#x} + {} lies outside the snapshot", name_, address, size));
    const auto begin = image.begin() + static_cast<std::ptrdiff_t>(offset);
    return std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(size));
}

std::vector<std::uint8_t> MemorySnapshot::read_ds(std::uint64_t offset, std::uint64_t size) const {
    if (offset > UINT64_MAX - dgroup_base_)
        throw formats::FormatError(fmt::format("{}: DS offset {:#x} lies outside the snapshot", name_, offset));
    return read(dgroup_base_ + offset, size);
}

std::uint16_t MemorySnapshot::read_ds_u16(std::uint64_t offset) const {
    const auto b = read_ds(offset, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

// With load segment 0x1BBC, 0x5C31:0xD71C becomes 0x77ED0 + 0xD71C - 0x10000 = 0x755EC. A segment
// too low for the subtraction wraps to a huge address, which read refuses.
std::uint64_t MemorySnapshot::linear(std::uint16_t segment, std::uint16_t offset) const {
    return (std::uint64_t{segment} + load_segment_) * 16 + offset - image_segment * 16;
}

// The pointer is stored as offset, then segment, low bytes first: 00 02 00 E0 is 0xE000:0x0200,
// address 0xE0200. Its segment is used as found, without adding the load segment.
std::uint64_t MemorySnapshot::far_pointer(std::uint16_t segment, std::uint16_t offset) const {
    const auto b = read(linear(segment, offset), 4);
    return std::uint64_t{static_cast<std::uint16_t>(b[2] | b[3] << 8)} * 16 +
           static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

// Works on a copy, so `files` stays unchanged even when a layer is refused. Layers not in
// layer_rows are passed through, and each layer's present length decides how many bytes are read.
MapFiles snapshot_map_files(const MapFiles& files, const MemorySnapshot& snapshot, bool check,
                            std::vector<SnapshotLayerReport>* report) {
    VLM_LOG_SCOPE("snapshot_map_files", "snapshot={} check={}", snapshot.name(), check);
    MapFiles result = files;
    // Gives an absent AT.DAT its full length; with length 0 nothing would be read for it.
    if (result.at.empty()) result.at.assign(at_bytes, 0);
    std::uint64_t addresses[std::size(layer_rows)];
    for (std::size_t i = 0; i < std::size(layer_rows); ++i) {
        const auto& row = layer_rows[i];
        addresses[i] = row.kind == LayerKind::far_pointer ? snapshot.far_pointer(data_segment, row.offset)
                                                          : snapshot.linear(data_segment, row.offset);
    }
    for (std::size_t i = 0; i < std::size(layer_rows); ++i) {
        const auto& row = layer_rows[i];
        auto& layer = result.*row.member;
        auto bytes = snapshot.read(addresses[i], layer.size());
        const std::size_t n = std::min(bytes.size(), layer.size());
        std::uint64_t differing = 0;
        for (std::size_t k = 0; k < n; ++k)
            differing += bytes[k] != layer[k];
        const std::uint64_t size = layer.size();
        VLM_LOG("world", info, "snapshot {}: {} at {:#x}, {} of {} bytes differ from the file", snapshot.name(),
                row.layer, addresses[i], differing, size);
        // Reported before the test below, so the caller also gets the figures of a layer that
        // makes it throw.
        if (report) report->push_back({row.layer, differing, size});
        // Exactly half is still accepted: of 16384 bytes 8192 may differ, 8193 throw.
        if (check && row.checked && 2 * differing > size)
            throw formats::FormatError(fmt::format(
                "{}: {} at {:#x} differs from the map file in {} of {} bytes: the EMS page frame held other pages "
                "when the snapshot was taken (take it at the tick gate: tools/dosbox/tickgate stop, then snapshot "
                "save), or the snapshot belongs to another map",
                snapshot.name(), row.layer, addresses[i], differing, size));
        layer = std::move(bytes);
    }
    return result;
}

} // namespace vlm::world
