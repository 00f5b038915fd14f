#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/sim/transport/cell_catalogue.hpp>
#include <vlm/sim/transport/tables.hpp>

namespace vlm::sim::transport {

/// A map cell; either coordinate may lie off the map.
struct Cell {
    int x = 0;
    int y = 0;
    bool operator==(const Cell&) const = default;
};

/// The 128 x 128 cell map in the original files' layers, with the shared catalogues of cell and track
/// sprites, their use counts, and past the original format an unlimited cell catalogue and a piece
/// layer. Cells share catalogue rows; changing a cell copies on write and keeps the counts right.
class MapLayers {
public:
    static constexpr int size = 128;
    static constexpr std::size_t cells = 16384;
    static constexpr std::size_t cell_levels = 16;
    static constexpr std::size_t track_levels = 12;
    static constexpr std::size_t original_rows = 512;
    static constexpr std::size_t max_rows = 32768;
    static constexpr std::size_t track_row_count = 1024;
    static constexpr std::size_t extension_header = 16392;

    MapLayers();

    std::array<std::uint8_t, cells> mb{};
    std::array<std::uint16_t, cells> mr{};
    std::array<std::uint8_t, cells> mh{};
    std::array<std::uint8_t, cells> ma{};
    CellCatalogue catalogue;
    std::array<std::uint8_t, track_row_count * track_levels> track_rows{};
    std::array<std::uint16_t, 1536> uses{};
    bool unlimited = false;
    std::array<std::uint8_t, cells> index_high{};
    std::vector<std::uint16_t> extra_uses;
    std::vector<std::uint16_t> pieces;

    static bool on_map(int x, int y) { return x >= 0 && x < size && y >= 0 && y < size; }
    static std::size_t cell_index(int x, int y) {
        return static_cast<std::size_t>(y) * size + static_cast<std::size_t>(x);
    }

    bool assign_files(std::span<const std::uint8_t> mb_file, std::span<const std::uint8_t> mr_file,
                      std::span<const std::uint8_t> mh_file, std::span<const std::uint8_t> ma_file,
                      std::span<const std::uint8_t> db_file, std::span<const std::uint8_t> dr_file,
                      std::span<const std::uint8_t> dc_file);
    std::vector<std::uint8_t> extension_block() const;
    bool load_extension(std::span<const std::uint8_t> block);
    std::vector<std::uint8_t> piece_layer_bytes() const;
    bool load_piece_bytes(std::span<const std::uint8_t> bytes);

    std::size_t row_count() const { return catalogue.size() / cell_levels; }
    /// 0 for a cell off the map.
    std::uint16_t catalogue_index(int x, int y) const;
    /// Does nothing for a cell off the map.
    void set_catalogue_index(int x, int y, std::uint16_t index);
    std::uint8_t catalogue_byte(int x, int y, int level) const;
    std::uint8_t track_byte(int x, int y, int level) const;
    std::array<int, 4> corner_heights(int x, int y) const;
    int ground_level(int x, int y) const;
    int top_corner_height(int x, int y) const;
    std::uint16_t piece_word(int x, int y) const;
    std::uint16_t piece_on_level(int x, int y, int level) const;
    bool set_piece_entry(int x, int y, std::uint16_t word);
    bool set_cell_sprite(int x, int y, int level, std::uint8_t value);
    bool set_track_sprite(int x, int y, int level, std::uint8_t value);
    std::uint16_t row_uses(std::size_t row) const;
    /// The row a cell that gets this stack shares: the first row that holds it and is row 0 or in
    /// use; row_count() when there is none.
    std::size_t shared_row(const std::array<std::uint8_t, cell_levels>& stack) const;
    int used_catalogue_rows() const;
    bool over_original_capacity(int w, int h) const;
    void recount_uses();
    void trim_catalogue();
    void reset_extension();
    bool compact_catalogue();

    bool operator==(const MapLayers&) const = default;

private:
    void set_row_uses(std::size_t row, std::uint16_t count);
    /// The first row from 1 on whose use count is 0; row_count() when none.
    std::size_t first_free_row() const;
};

/// The neighbour of a cell in a direction 0..7 (taken mod 8), by the offsets of the transport tables;
/// the rows are staggered, so the step depends on the row's parity.
Cell step_cell(const Tables& tables, int x, int y, int direction);
/// n steps; a negative n steps back, the opposite way.
Cell step_cells(const Tables& tables, Cell cell, int direction, std::int32_t n);

} // namespace vlm::sim::transport
