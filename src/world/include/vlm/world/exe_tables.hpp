#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/exe_dgroup.hpp>

namespace vlm::world {

/// A copied stretch of the program file's data segment, addressed by its reference offset.
struct DgroupWindow {
    std::uint16_t ds = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const DgroupWindow&) const = default;
};

/// Tables of the map's art, copied verbatim; the names carry the reference offset of each table
/// where its meaning is fixed by the code that reads it.
struct MapArtTables {
    std::array<std::uint8_t, 256> bytes_1d32{};
    std::array<std::uint8_t, 256> bytes_32f4{};
    std::array<std::uint16_t, 14> words_3382{};
    std::array<std::uint16_t, 32> words_3414{};
    /// Row f belongs to sprite id 150 + f: byte 0 a kind, bytes 1..8 one sprite per storey (offset from id 256).
    std::array<std::array<std::uint8_t, 9>, 18> rows_01fe{};
    std::array<std::uint16_t, 18> words_3328{};
    std::array<std::uint16_t, 18> words_334c{};
    /// Each an index into `slope_shape_table`.
    std::array<std::uint16_t, 25> slope_shapes{};
    std::array<std::uint16_t, 9> slope_shape_table{};
    std::array<std::uint16_t, 9> words_441e{};
    std::array<std::uint16_t, 5> words_444c{};
    std::array<std::uint16_t, 5> words_4456{};
    std::array<std::uint16_t, 5> words_4460{};
    std::array<std::uint16_t, 68> words_4556{};
    /// Entry i for the slope colour index i - 40, each 0..16.
    std::array<std::uint16_t, 81> slope_colours{};
    /// One per vehicle model.
    std::array<std::uint8_t, 54> vehicle_colour_codes{};
    std::array<std::array<std::uint8_t, 4>, 12> colours_16_19{};
    std::array<std::array<std::uint8_t, 4>, 12> colours_236_239{};
    std::uint16_t word_0ee2 = 0;
    std::array<std::uint16_t, 9> words_4500{};
    std::array<std::uint8_t, 244> bytes_3454{};
    bool operator==(const MapArtTables&) const = default;
};

/// The satellite map's table and its three zoom stages.
struct SatelliteTables {
    std::array<std::uint8_t, 256> bytes_499e{};
    std::array<std::uint8_t, 3> panel_width{};
    std::array<std::uint8_t, 3> thumb_step{};
    std::array<std::uint8_t, 3> bytes_4891{};
    std::array<std::uint8_t, 3> bytes_4895{};
    bool operator==(const SatelliteTables&) const = default;
};

/// Number of multi-cell building ids (168..191) that `variant_modes` and `footprints` describe.
inline constexpr std::size_t building_ids = 24;
inline constexpr std::uint16_t first_building_id = 168;

/// The tables that the game keeps in its program file, read once from the player's copy.
struct GameTables {
    std::string build = "de-cd";
    /// Entry k for sprite id 168 + k: 0 no variant, 1 scatter variant, 2 building piece.
    std::array<std::uint16_t, building_ids> variant_modes{};
    /// Entry k for sprite id 168 + k: low nibble width, high nibble height (15 means 16).
    std::array<std::uint8_t, building_ids> footprints{};
    /// The pieces of all footprints one after another, row by row within each.
    std::vector<std::uint16_t> piece_words;
    MapArtTables art;
    SatelliteTables satellite;
    std::vector<DgroupWindow> transport_windows;
    std::array<std::string, 3> name_templates;
    std::vector<DgroupWindow> city_windows;
    std::vector<DgroupWindow> tool_windows;
    std::vector<DgroupWindow> text_windows;
    bool operator==(const GameTables&) const = default;
};

/// Checks the program file, recognises its build in `builds` and reads every table. Every failure is a
/// FormatError whose message begins with `name`.
GameTables read_exe_tables(std::span<const std::uint8_t> exe, const std::string& name,
                           std::span<const formats::ExeBuild> builds);
/// Program files are refused above this size before they are read: the game's own are far smaller.
inline constexpr std::uint64_t max_exe_bytes = 16ull << 20;
/// `read_exe_tables` over the whole content of a byte source, under its name. The first two bytes
/// decide whether it is a DOS program at all; a larger source than `max_exe_bytes` is refused
/// before the rest is read.
GameTables read_exe_tables_from(const formats::ByteSource& source, std::span<const formats::ExeBuild> builds);
/// Whether the bytes are one of the builds (by size, then SHA-256); the signature is not looked at.
bool is_known_exe(std::span<const std::uint8_t> bytes, std::span<const formats::ExeBuild> builds);

/// Cells of one side of a footprint nibble: 15 stands for 16.
constexpr std::uint32_t footprint_cells(std::uint32_t nibble) {
    return nibble == 15 ? 16 : nibble;
}
constexpr std::uint32_t footprint_width(std::uint8_t footprint) {
    return footprint_cells(footprint & 0x0F);
}
constexpr std::uint32_t footprint_height(std::uint8_t footprint) {
    return footprint_cells(footprint >> 4);
}

/// The byte at a reference offset from the first window that holds it.
std::optional<std::uint8_t> dgroup_byte(std::span<const DgroupWindow> windows, std::uint32_t ds);
/// The little-endian word at a reference offset; its two bytes may come from two windows.
std::optional<std::uint16_t> dgroup_word(std::span<const DgroupWindow> windows, std::int32_t ds);
/// The NUL-terminated text at a reference offset, empty when it does not end inside its window.
std::optional<std::string> dgroup_text(std::span<const DgroupWindow> windows, std::uint32_t ds);

} // namespace vlm::world
