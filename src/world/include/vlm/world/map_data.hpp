#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace vlm::world {

class SpriteResolver;

/// Cells along each side of a map.
inline constexpr std::int32_t map_side = 128;
inline constexpr std::size_t map_cells = 128 * 128;
inline constexpr std::size_t vehicle_record_size = 64;
inline constexpr std::size_t vehicle_slots = 52;

/// The files of one map or save folder, as bytes, plus the extension layers of the unlimited cell catalogue
/// and the extra vehicles (filled by callers that have them; empty when read from a folder).
struct MapFiles {
    std::vector<std::uint8_t> mb; ///< MB.DAT: bits 0..7 of each cell's type
    std::vector<std::uint8_t> mr; ///< MR.DAT: each cell's word (track entry, land class, type bits 8..9, selector)
    std::vector<std::uint8_t> mh; ///< MH.DAT: each cell's height byte
    std::vector<std::uint8_t> ma; ///< MA.DAT: each cell's building state
    std::vector<std::uint8_t> db; ///< DB.DAT: cell-type catalogue, 16 sprite ids per type
    std::vector<std::uint8_t> dr; ///< DR.DAT: track catalogue, 1024 entries of 12 sprite ids
    std::vector<std::uint8_t> dc; ///< DC.DAT: carried unchanged
    std::vector<std::uint8_t> av; ///< AV.DAT: the game state; only name and date are read here
    std::vector<std::uint8_t> at; ///< AT.DAT: 52 vehicle records, or empty
    std::vector<std::uint8_t> type_layer;     ///< per cell the page of its type in the unlimited catalogue, or empty
    std::vector<std::uint16_t> piece_layer;   ///< per cell the piece word of a freely placed building, or empty
    std::vector<std::uint8_t> extra_vehicles; ///< vehicle records for the slots from 52 on
};

/// Every file of a map folder at its fixed size, all bytes 0 (no AT.DAT): for maps made in memory.
MapFiles standard_map_files();

/// The heights of a cell's corners: above, left, right and below, in quarter levels.
struct CornerHeights {
    std::array<std::int32_t, 4> corners{};
    std::int32_t highest() const;
    std::int32_t lowest() const;
};

struct CellStackEntry {
    std::uint32_t level = 0;
    std::uint8_t id = 0;
    bool from_track = false;
    bool operator==(const CellStackEntry&) const = default;
};

struct CellSprite {
    std::int32_t level = 0;
    bool from_track = false;
    std::uint8_t id = 0;      ///< the sprite id of the stack
    std::uint16_t sprite = 0; ///< the sprite id drawn
    bool mirrored = false;
    bool operator==(const CellSprite&) const = default;
};

/// One car of a vehicle to draw.
struct VehicleCar {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 0;
    std::uint16_t sprite = 0;
    std::uint8_t model = 0;
    std::int32_t slot = 0;
    bool operator==(const VehicleCar&) const = default;
};

struct MapSummary {
    std::string name;
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
};

/// A map of 128 x 128 cells with checked accessors by cell. With `rotated` set every accessor sees the map
/// turned by half a turn: cell (x, y) is the stored cell (127 - x, 127 - y).
class MapData {
public:
    /// Checks the sizes of the files; `name` prefixes the messages.
    MapData(MapFiles files, const std::string& name);
    /// Reads the files of a map or save folder (file names in any letter case).
    static MapData load(const std::filesystem::path& folder);

    /// Layer index of the stored cell seen at (x, y); a negative coordinate counts as too large.
    std::uint32_t cell_index(std::uint32_t x, std::uint32_t y) const;

    std::uint16_t cell_type(std::int32_t x, std::int32_t y) const;
    std::uint16_t mr_word(std::int32_t x, std::int32_t y) const;
    std::uint16_t track_index(std::int32_t x, std::int32_t y) const;
    std::uint8_t height(std::int32_t x, std::int32_t y) const;
    std::uint8_t building_state(std::int32_t x, std::int32_t y) const;
    CornerHeights corner_heights(std::int32_t x, std::int32_t y) const;

    std::uint8_t cell_type_entry(std::uint64_t type, std::int32_t level) const;
    std::uint8_t track_entry(std::uint64_t entry, std::int32_t level) const;
    std::uint64_t cell_type_rows() const { return files.db.size() / 16; }

    /// The pieces a cell shows, by level, the cell-type entry before the track entry of the same level.
    std::vector<CellStackEntry> cell_stack(std::int32_t x, std::int32_t y, bool skip_54) const;
    /// The same into `out` (cleared first), which keeps its capacity for the next cell.
    void cell_stack(std::int32_t x, std::int32_t y, bool skip_54, std::vector<CellStackEntry>& out) const;

    /// The cell of the first piece of the freely placed building that (x, y) shows at `level`, or (x, y).
    std::pair<std::int32_t, std::int32_t> piece_anchor(std::int32_t x, std::int32_t y, std::int32_t level) const;

    std::vector<CellSprite> cell_sprites(std::int32_t x, std::int32_t y, const SpriteResolver& resolver,
                                         bool skip_54) const;
    /// The same into `out` (cleared first); allocation-free once `out` has held a full cell.
    void cell_sprites(std::int32_t x, std::int32_t y, const SpriteResolver& resolver, bool skip_54,
                      std::vector<CellSprite>& out) const;

    /// Cells per cell type, over at least 1024 types.
    std::vector<std::uint64_t> cell_type_counts() const;
    std::vector<VehicleCar> vehicle_cars() const;
    MapSummary summary() const;

    MapFiles files;
    bool rotated = false;

private:
    std::uint32_t checked_index(std::int32_t x, std::int32_t y) const {
        return cell_index(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    }
    std::uint16_t word_at(std::uint32_t index) const {
        return static_cast<std::uint16_t>(files.mr[2 * index] | files.mr[2 * index + 1] << 8);
    }
};

} // namespace vlm::world
