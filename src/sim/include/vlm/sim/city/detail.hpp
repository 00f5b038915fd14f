#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/transport/map_layers.hpp>

namespace vlm::sim::city {

/// The MA byte of a cell. The original kept MA among other variables, and the city's jobs still reach
/// past the layer with indexes off the map; those indexes read the modelled neighbours (the outside
/// R-IX holder, the vehicle data, constant far pointers) or 0.
std::uint8_t ma_read(const City& city, int x, int y);
/// Writes the MA byte; an index past the layer changes the modelled neighbour it reaches, or nothing.
void ma_write(City& city, int x, int y, std::uint8_t value);

/// A cell's sprite on a level; refused off the map or above level 15.
bool set_sprite(transport::MapLayers& layers, int x, int y, int level, std::uint8_t sprite);
/// A cell's track byte; refused off the map, the level is left to the map layers.
bool set_track(transport::MapLayers& layers, int x, int y, int level, std::uint8_t track);

namespace detail {

/// `ma_read` and `ma_write` without the city's own variables.
std::uint8_t ma_read_impl(const transport::Network& network, int x, int y);
void ma_write_impl(transport::Network& network, int x, int y, std::uint8_t value);

/// The cell's corner height 0..63 with each coordinate clamped onto the map.
int height_at(const transport::MapLayers& layers, int x, int y);
/// Top, left, right and bottom corner heights.
std::array<int, 4> corner_heights(const transport::MapLayers& layers, int x, int y);
bool is_flat(const transport::MapLayers& layers, int x, int y);
int cell_ground_level(const transport::MapLayers& layers, int x, int y);

/// A byte of the MB, MR and MH layers by the original's far offset (MB at 0, MR from 0x4000, MH from
/// 0xC000); 0 above 0xFFFF.
std::uint8_t far_byte(const transport::MapLayers& layers, std::uint32_t offset);
/// The MB byte and MR word by the original's 16-bit cell index, so that a cell off the map reads
/// whatever layer byte its wrapped index reaches.
std::uint8_t mb_byte(const transport::MapLayers& layers, int x, int y);
std::uint16_t mr_word(const transport::MapLayers& layers, int x, int y);
/// The cell's attraction class 0..3.
int ground_bits(const transport::MapLayers& layers, int x, int y);
/// A byte of the catalogue rows, their use counts and the track rows by the original's offset into
/// that block; 255 past its end.
std::uint8_t table_byte(const transport::MapLayers& layers, std::uint32_t offset);
/// x + 128 y when that lies on the layer.
std::optional<std::uint32_t> cell_index(int x, int y);

/// The catalogue row the original read for a cell: the MB byte and two bits of the MR word.
std::uint16_t aliased_catalogue_row(const transport::MapLayers& layers, int x, int y);
/// The track byte the original read for a cell; 255 above level 11.
std::uint8_t aliased_track_byte(const transport::MapLayers& layers, int x, int y, int level);
/// The sprite the original read for a cell: by the original offsets while the catalogue fits the
/// original files or the cell lies off the map, else the range-checked catalogue; 255 above level 15.
std::uint8_t aliased_catalogue_byte(const transport::MapLayers& layers, int x, int y, int level);

} // namespace detail

} // namespace vlm::sim::city
