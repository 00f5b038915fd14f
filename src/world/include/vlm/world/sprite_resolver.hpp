#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include <vlm/world/exe_tables.hpp>

namespace vlm::world {

/// A sprite id to draw and whether it came from the mirror table.
struct ResolvedSprite {
    std::uint16_t id = 0;
    bool mirrored = false;
    bool operator==(const ResolvedSprite&) const = default;
};

/// Chooses the sprite drawn for a sprite id found on a cell: scatter variants by position, the piece of a
/// multi-cell building's footprint, and the mirrored counterpart from TV.DAT. Built once per map renderer,
/// then only read (from any number of threads).
class SpriteResolver {
public:
    static constexpr std::size_t tv_size = 512;

    /// Checks the tables and the TV.DAT bytes (512 or none) and lays out where each footprint's pieces start.
    SpriteResolver(GameTables tables, std::vector<std::uint8_t> tv);

    const GameTables& tables() const { return tables_; }
    const std::vector<std::uint8_t>& tv() const { return tv_; }
    /// Entry k: index in `piece_words` of the first piece of sprite id 168 + k.
    const std::array<std::uint64_t, building_ids>& piece_start() const { return piece_start_; }

    /// Whether `variant` can give another id than `id`: the scatter ids and the building ids.
    static constexpr bool has_variants(std::uint16_t id) {
        return (id >= 48 && id <= 50) || (id >= first_building_id && id < first_building_id + building_ids);
    }
    /// The sprite id to draw for `id` at a cell, a level and with the cell's word.
    std::uint16_t variant(std::uint16_t id, std::int32_t x, std::int32_t y, std::int32_t level,
                          std::uint16_t cell_word) const;
    ResolvedSprite mirror(std::uint16_t id) const;
    ResolvedSprite resolve(std::uint16_t id, std::int32_t x, std::int32_t y, std::int32_t level,
                           std::uint16_t cell_word) const {
        return mirror(variant(id, x, y, level, cell_word));
    }

    /// How sprite id `id` picks its variant: 0 none, 1 scatter, 2 building piece (0 outside 168..191).
    std::uint16_t variant_mode(std::uint16_t id) const;

    /// The piece of building k (sprite id 168 + k) that the grid of the map puts at a cell and level.
    std::uint16_t building_piece(std::size_t k, std::int32_t x, std::int32_t y, std::int32_t level) const;
    /// The piece at column p and row q of building k's footprint, for buildings placed off the grid.
    std::uint16_t footprint_piece(std::size_t k, std::uint32_t p, std::uint32_t q) const;

    /// The scatter variant of a kind at a position; 0 for a kind without variants.
    static std::uint16_t scatter(std::int32_t kind, std::int32_t x, std::int32_t y, std::uint16_t cell_word);
    static std::int32_t scatter_hash(std::int32_t x, std::int32_t y);

private:
    GameTables tables_;
    std::vector<std::uint8_t> tv_;
    std::array<std::uint64_t, building_ids> piece_start_{};
    /// Bit k set: id 168 + k is of scatter mode with a kind that has no variants (warned once at construction).
    std::uint32_t undefined_scatter_ = 0;
};

} // namespace vlm::world
