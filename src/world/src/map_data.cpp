/*
 * Loads and checks the raw layers of a map and answers questions about its cells, vehicle cars,
 * name and date. MapData::load reads the folder and hands the bytes to the constructor, whose size
 * checks let later methods index the layers directly. A cell lookup turns x and y into a type and
 * a track entry, and for_each_stack_entry joins their rows in DB.DAT and DR.DAT. cell_sprites then
 * has a SpriteResolver turn those entries into sprites.
 */
#include <vlm/world/map_data.hpp>

#include <algorithm>
#include <optional>

#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/file_lookup.hpp>
#include <vlm/world/sprite_resolver.hpp>

namespace vlm::world {
namespace {

using formats::throw_format_error;

struct FileRow {
    const char* name;
    std::uint64_t size;
    std::vector<std::uint8_t> MapFiles::*member;
};

constexpr std::uint64_t db_size = 8192;
constexpr std::uint64_t at_size = 3328;
constexpr std::uint64_t track_entries = 1024;
constexpr std::int32_t type_levels = 16;
constexpr std::int32_t track_levels = 12;
// Marks an empty level in DB.DAT and DR.DAT; 0 is an ordinary id there.
constexpr std::uint8_t no_sprite = 255;
constexpr std::uint8_t skippable_sprite = 54;

const FileRow file_rows[] = {
    {"MB.DAT", 16384, &MapFiles::mb}, {"MR.DAT", 32768, &MapFiles::mr},   {"MH.DAT", 16384, &MapFiles::mh},
    {"MA.DAT", 16384, &MapFiles::ma}, {"DB.DAT", db_size, &MapFiles::db}, {"DR.DAT", 12288, &MapFiles::dr},
    {"DC.DAT", 3072, &MapFiles::dc},  {"AV.DAT", 7168, &MapFiles::av},
};
constexpr const char* at_name = "AT.DAT";

/// Reads a file of the map folder, which must have exactly `size` bytes; none when it is missing.
std::optional<std::vector<std::uint8_t>> read_map_file(const std::filesystem::path& folder, const char* name,
                                                       std::uint64_t size) {
    const auto path = formats::find_file_any_case(folder, name);
    if (!path) return std::nullopt;
    const formats::FileSource source(*path);
    if (source.size() != size) throw_format_error(source.name(), ": expected ", size, " bytes, found ", source.size());
    return source.read_bytes(0, size);
}

// Layout of a piece word: bits 0-3 column, 4-7 row, 8-11 level, and bit 15 set when the word names
// a piece. 0x8321 is column 1, row 2, level 3.
constexpr std::uint16_t piece_flag = 0x8000;
std::uint32_t piece_level(std::uint16_t word) {
    return (word >> 8) & 15;
}
std::uint32_t piece_column(std::uint16_t word) {
    return word & 15;
}
std::uint32_t piece_row(std::uint16_t word) {
    return (word >> 4) & 15;
}

/// Calls `fn(level, id, from_track)` for each piece of the stack of cell type `type` and track entry `entry`.
template <typename Fn>
void for_each_stack_entry(const MapFiles& files, std::uint32_t type, std::uint32_t entry, bool skip_54, Fn&& fn) {
    // These pointers are not range-checked here: the caller must keep `type` below
    // cell_type_rows() and `entry` below 1024.
    const std::uint8_t* type_row = files.db.data() + std::size_t{16} * type;
    const std::uint8_t* track_row = files.dr.data() + std::size_t{12} * entry;
    const auto wanted = [skip_54](std::uint8_t id) { return id != no_sprite && !(skip_54 && id == skippable_sprite); };
    // Within a level the type's id comes before the track's, and callers keep that order. Levels
    // 12 to 15 come from the type row alone, as a DR.DAT row ends at level 11.
    for (std::int32_t level = 0; level < type_levels; ++level) {
        if (wanted(type_row[level])) fn(level, type_row[level], false);
        if (level < track_levels && wanted(track_row[level])) fn(level, track_row[level], true);
    }
}

} // namespace

// Gives zero-filled layers of the sizes the constructor expects. Zero is not an empty level, so
// each DB.DAT and DR.DAT level then names id 0.
MapFiles standard_map_files() {
    MapFiles files;
    for (const auto& row : file_rows)
        (files.*row.member).assign(row.size, 0);
    return files;
}

std::int32_t CornerHeights::highest() const {
    return *std::max_element(corners.begin(), corners.end());
}
std::int32_t CornerHeights::lowest() const {
    return *std::min_element(corners.begin(), corners.end());
}

// Takes over the layers and throws if a size is wrong. The type layer, piece layer, extra vehicle
// records and AT.DAT may be empty; `name` serves only for the messages.
MapData::MapData(MapFiles map_files, const std::string& name) : files(std::move(map_files)) {
    const bool typed = !files.type_layer.empty();
    if (typed && files.type_layer.size() != map_cells)
        throw_format_error(name, ": the unlimited catalogue's type layer has ", files.type_layer.size(),
                           " bytes, expected ", map_cells);
    for (const auto& row : file_rows) {
        const auto size = (files.*row.member).size();
        if (typed && row.member == &MapFiles::db) {
            // With a type layer DB.DAT may hold more than 512 types, in whole 16-byte rows: 8208
            // bytes make 513 types, 8200 are refused.
            if (size < db_size || size % 16 != 0)
                throw_format_error(name, "/", row.name, ": ", size,
                                   " bytes are not whole rows of at least 512 cell types");
        } else if (size != row.size) {
            throw_format_error(name, "/", row.name, ": expected ", row.size, " bytes, found ", size);
        }
    }
    if (files.extra_vehicles.size() % vehicle_record_size != 0)
        throw_format_error(name, ": the extra vehicle records have ", files.extra_vehicles.size(),
                           " bytes, not whole records of ", vehicle_record_size);
    if (!files.piece_layer.empty() && files.piece_layer.size() != map_cells)
        throw_format_error(name, ": the piece layer has ", files.piece_layer.size(), " entries, expected ", map_cells);
    if (!files.at.empty() && files.at.size() != at_size)
        throw_format_error(name, "/", at_name, ": expected ", at_size, " bytes, found ", files.at.size());
}

// A missing required file throws, and so does a wrong size, even for AT.DAT. Only the absence of
// AT.DAT is accepted, with a warning.
MapData MapData::load(const std::filesystem::path& folder) {
    const std::string folder_text = log::path_text(folder);
    VLM_LOG_SCOPE("MapData::load", "folder={}", folder_text);
    MapFiles files;
    for (const auto& row : file_rows) {
        auto bytes = read_map_file(folder, row.name, row.size);
        if (!bytes) {
            // A folder that may not be read, or a pipe of that name, is not reported as a missing file.
            const auto why = formats::file_absence_reason(folder, row.name);
            throw_format_error(log::path_text(folder / row.name), ": ", why ? *why : std::string("file not found"),
                               " (a map or save folder needs ", row.name, ", ", row.size, " bytes)");
        }
        files.*row.member = std::move(*bytes);
    }
    if (auto at = read_map_file(folder, at_name, at_size))
        files.at = std::move(*at);
    else
        VLM_LOG("world", warn, "{}: no {}, the map has no vehicles", folder_text, at_name);
    return MapData(std::move(files), folder_text);
}

// Unsigned parameters let one comparison per axis also catch negatives, since -1 becomes a huge
// number; the message casts it back to show -1.
std::uint32_t MapData::cell_index(std::uint32_t x, std::uint32_t y) const {
    constexpr std::uint32_t side = map_side;
    if (x >= side || y >= side)
        throw_format_error("map cell (", static_cast<std::int32_t>(x), ", ", static_cast<std::int32_t>(y),
                           ") is outside 0..", side - 1);
    // A half turn: cell (0, 0) reads the last cell of the layers. The range check must come first,
    // or the subtraction could wrap.
    if (rotated) {
        x = side - 1 - x;
        y = side - 1 - y;
    }
    return y * side + x;
}

// Adds the MB.DAT byte, bits 12-13 of the MR.DAT word in steps of 256, and the type layer in steps
// of 512. Byte 10, bits 01 and page 2 give 10 + 256 + 1024 = 1290. Even without a type layer the
// result can reach 1023, beyond a 512-row DB.DAT, so compare it with cell_type_rows() before using
// it as a row.
std::uint16_t MapData::cell_type(std::int32_t x, std::int32_t y) const {
    const std::uint32_t i = checked_index(x, y);
    std::uint32_t type = files.mb[i] + 256u * ((word_at(i) >> 12) & 3);
    if (!files.type_layer.empty()) type += 512u * files.type_layer[i];
    return static_cast<std::uint16_t>(type);
}

// Bits 0-9 are the track entry, 12-13 the high part of the cell type, and 14-15 a selector that
// SpriteResolver::scatter reads for kind 6.
std::uint16_t MapData::mr_word(std::int32_t x, std::int32_t y) const {
    return word_at(checked_index(x, y));
}
std::uint16_t MapData::track_index(std::int32_t x, std::int32_t y) const {
    return mr_word(x, y) & 0x3FF;
}
std::uint8_t MapData::height(std::int32_t x, std::int32_t y) const {
    return files.mh[checked_index(x, y)];
}
std::uint8_t MapData::building_state(std::int32_t x, std::int32_t y) const {
    return files.ma[checked_index(x, y)];
}

// Rows are staggered, so for odd y the neighbours above and below lie one column further: cell (5,
// 3) uses (6, 2), (5, 3), (6, 3) and (6, 4), while (5, 4) uses (5, 3), (5, 4), (6, 4) and (5, 5).
CornerHeights MapData::corner_heights(std::int32_t x, std::int32_t y) const {
    // Called for its range check alone; the clamping below would hide a cell outside the map.
    checked_index(x, y);
    const std::int32_t shift = y % 2;
    const std::pair<std::int32_t, std::int32_t> cells[4] = {{x + shift, y - 1}, {x, y}, {x + 1, y}, {x + shift, y + 1}};
    CornerHeights heights;
    for (int c = 0; c < 4; ++c) {
        const auto cx = std::clamp(cells[c].first, 0, map_side - 1);
        const auto cy = std::clamp(cells[c].second, 0, map_side - 1);
        heights.corners[c] = height(cx, cy) & 0x3F;
    }
    return heights;
}

std::uint8_t MapData::cell_type_entry(std::uint64_t type, std::int32_t level) const {
    const std::uint64_t rows = cell_type_rows();
    if (type >= rows || level < 0 || level >= type_levels)
        throw_format_error("DB.DAT has ", rows, " cell types x ", type_levels, " levels, asked for type ", type,
                           " level ", level);
    return files.db[16 * type + static_cast<std::uint64_t>(level)];
}

std::uint8_t MapData::track_entry(std::uint64_t entry, std::int32_t level) const {
    if (entry >= track_entries || level < 0 || level >= track_levels)
        throw_format_error("DR.DAT has ", track_entries, " track entries x ", track_levels, " levels, asked for entry ",
                           entry, " level ", level);
    return files.dr[12 * entry + static_cast<std::uint64_t>(level)];
}

std::vector<CellStackEntry> MapData::cell_stack(std::int32_t x, std::int32_t y, bool skip_54) const {
    std::vector<CellStackEntry> out;
    cell_stack(x, y, skip_54, out);
    return out;
}

// Lets a caller reuse one vector for many cells. Old contents go first, so `out` is empty if the
// cell is refused.
void MapData::cell_stack(std::int32_t x, std::int32_t y, bool skip_54, std::vector<CellStackEntry>& out) const {
    out.clear();
    const std::uint16_t type = cell_type(x, y);
    if (type >= cell_type_rows())
        throw_format_error("cell (", x, ", ", y, ") has cell type ", type, " but DB.DAT only holds ", cell_type_rows(),
                           " types");
    for_each_stack_entry(files, type, track_index(x, y), skip_54, [&](std::int32_t level, std::uint8_t id, bool track) {
        out.push_back({static_cast<std::uint32_t>(level), id, track});
    });
}

// Finds the cell holding piece (0, 0) of a freely placed building. A cell is its own anchor when
// there is no piece layer, the flag is clear or the word names another level. The result is not
// clamped to the map.
std::pair<std::int32_t, std::int32_t> MapData::piece_anchor(std::int32_t x, std::int32_t y, std::int32_t level) const {
    if (files.piece_layer.empty()) return {x, y};
    const std::uint16_t word = files.piece_layer[checked_index(x, y)];
    if (!(word & piece_flag) || static_cast<std::int32_t>(piece_level(word)) != level) return {x, y};
    const std::int64_t p = piece_column(word);
    const std::int64_t q = piece_row(word);
    // Piece words count in the stored orientation, so the steps use stored coordinates and the
    // result is turned back at the end.
    const std::int64_t sx = rotated ? map_side - 1 - x : x;
    const std::int64_t sy = rotated ? map_side - 1 - y : y;
    // Step back p cells along the footprint's u axis and q along its v axis, in the level's shifted rows.
    const std::int64_t y1 = sy - 2 * std::int64_t{level};
    // Cell (10, 20) at level 2 with p 1 and q 2 has y1 = 16 and u = 18. Then y2 = 13, and the
    // anchor is (18 - 1 - 13 + 6, 13 + 4) = (10, 17).
    const std::int64_t u = sx + y1 - y1 / 2;
    const std::int64_t y2 = y1 - p - q;
    auto ax = static_cast<std::int32_t>(u - p - y2 + y2 / 2);
    auto ay = static_cast<std::int32_t>(y2 + 2 * std::int64_t{level});
    if (rotated) {
        ax = map_side - 1 - ax;
        ay = map_side - 1 - ay;
    }
    return {ax, ay};
}

std::vector<CellSprite> MapData::cell_sprites(std::int32_t x, std::int32_t y, const SpriteResolver& resolver,
                                              bool skip_54) const {
    std::vector<CellSprite> out;
    cell_sprites(x, y, resolver, skip_54, out);
    return out;
}

// Track entries resolve at the cell itself. A type entry whose level matches the piece word takes
// that exact piece if its variant mode is 2; otherwise it resolves at its anchor, which is the
// cell itself when no piece word applies.
void MapData::cell_sprites(std::int32_t x, std::int32_t y, const SpriteResolver& resolver, bool skip_54,
                           std::vector<CellSprite>& out) const {
    out.clear();
    const std::uint32_t index = checked_index(x, y);
    const std::uint16_t word = word_at(index);
    const std::uint16_t type = cell_type(x, y);
    if (type >= cell_type_rows())
        throw_format_error("cell (", x, ", ", y, ") has cell type ", type, " but DB.DAT only holds ", cell_type_rows(),
                           " types");
    const std::uint16_t piece = files.piece_layer.empty() ? 0 : files.piece_layer[index];
    for_each_stack_entry(files, type, word & 0x3FF, skip_54, [&](std::int32_t level, std::uint8_t id, bool track) {
        ResolvedSprite r;
        if (track) {
            r = resolver.resolve(id, x, y, level, word);
        } else if ((piece & piece_flag) && static_cast<std::int32_t>(piece_level(piece)) == level &&
                   resolver.variant_mode(id) == 2) {
            // A freely placed building: the cell's piece word names its piece. The grid rule would resolve
            // every cell at the anchor and so draw one piece all over the building. On the turned map the
            // footprint is seen from the other side, so its columns and rows count from the far corner.
            const std::size_t k = id - first_building_id;
            std::uint32_t p = piece_column(piece);
            std::uint32_t q = piece_row(piece);
            const std::uint8_t footprint = resolver.tables().footprints[k];
            // In a 3 by 2 footprint, piece (0, 1) becomes (2, 0). A piece outside the footprint
            // keeps its numbers, and footprint_piece throws with them.
            if (rotated && p < footprint_width(footprint) && q < footprint_height(footprint)) {
                p = footprint_width(footprint) - 1 - p;
                q = footprint_height(footprint) - 1 - q;
            }
            r = resolver.mirror(resolver.footprint_piece(k, p, q));
        } else {
            const auto [ax, ay] = piece_anchor(x, y, level);
            r = resolver.resolve(id, ax, ay, level, word);
        }
        out.push_back({level, track, id, r.id, r.mirrored});
    });
}

std::vector<std::uint64_t> MapData::cell_type_counts() const {
    // At least 1024 counters, because types reach 1023 without a type layer, even if DB.DAT has
    // only 512 rows.
    std::vector<std::uint64_t> counts(std::max<std::uint64_t>(track_entries, cell_type_rows()), 0);
    for (std::int32_t y = 0; y < map_side; ++y)
        for (std::int32_t x = 0; x < map_side; ++x) {
            // Types beyond the vector only arise from type-layer pages that DB.DAT does not hold; they show
            // nothing and are not counted.
            const std::uint16_t type = cell_type(x, y);
            if (type < counts.size()) ++counts[type];
        }
    return counts;
}

// Extra records continue the slot numbers after those of AT.DAT. Without AT.DAT the list is empty,
// extra records or not.
std::vector<VehicleCar> MapData::vehicle_cars() const {
    std::vector<VehicleCar> cars;
    if (files.at.empty()) return cars;
    constexpr std::uint32_t max_cars = 5;
    const std::size_t slots = vehicle_slots + files.extra_vehicles.size() / vehicle_record_size;
    for (std::size_t s = 0; s < slots; ++s) {
        const std::uint8_t* record = s < vehicle_slots
                                         ? files.at.data() + s * vehicle_record_size
                                         : files.extra_vehicles.data() + (s - vehicle_slots) * vehicle_record_size;
        if (!(record[0] & 1)) continue;
        std::uint32_t count = record[23] & 15;
        // Five three-byte positions fill bytes 2 to 16; a larger count would read past them.
        if (count > max_cars) {
            VLM_LOG("world", warn, "vehicle slot {} claims {} cars, only {} positions exist; drawing {}", s, count,
                    max_cars, max_cars);
            count = max_cars;
        }
        for (std::uint32_t j = 0; j < count; ++j) {
            // Car 1 has its position in bytes 5 to 7 and its sprite number in byte 40. Number 10
            // becomes sprite 330; a number from 96 up skips that car but not the ones after it.
            const std::uint8_t sprite = record[39 + j];
            if (sprite >= 96) continue;
            cars.push_back({record[2 + 3 * j], record[3 + 3 * j], record[4 + 3 * j] & 15,
                            static_cast<std::uint16_t>(320 + sprite), record[1], static_cast<std::int32_t>(s)});
        }
    }
    return cars;
}

MapSummary MapData::summary() const {
    MapSummary summary;
    const auto* name = reinterpret_cast<const char*>(files.av.data() + 32);
    std::size_t length = 16;
    // Trims the end only, so inner spaces stay; a field of nothing but padding gives an empty
    // name.
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\0'))
        --length;
    summary.name.assign(name, length);
    const auto word = [this](std::size_t at) {
        return static_cast<std::uint16_t>(files.av[at] | files.av[at + 1] << 8);
    };
    summary.year = word(6);
    summary.month = word(8);
    summary.day = word(10);
    summary.hour = word(12);
    return summary;
}

} // namespace vlm::world
