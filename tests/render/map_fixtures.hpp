#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vlm/render/hd_map.hpp>
#include <vlm/render/map_graphics.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/world/exe_tables.hpp>
#include <vlm/world/map_data.hpp>

namespace vlm::render::test {

/// Sprite s: 32 wide, 4 + s % 5 rows, vertical offset s % 3; pixel (j, r) is
/// 1 + (7 s + 3 r + j) % 200, except column 5, which is transparent.
formats::Sprite patterned_sprite(std::uint32_t s);
std::uint8_t sprite_pixel(std::uint32_t s, std::uint32_t j, std::uint32_t r);

/// 512 patterned sprites, masks of zeros, a mirror table of 255 and the half-size files.
MapGraphics patterned_graphics();

/// A map of cell type 0 everywhere, flat at height 0, no track and no vehicles; DB.DAT and
/// DR.DAT rows hold 255 (no piece).
world::MapFiles empty_map_files();
void set_cell_type(world::MapFiles& files, std::int32_t x, std::int32_t y, std::uint32_t type);
void set_track(world::MapFiles& files, std::int32_t x, std::int32_t y, std::uint32_t entry);
void set_db(world::MapFiles& files, std::uint32_t type, std::int32_t level, std::uint8_t code);
void set_dr(world::MapFiles& files, std::uint32_t entry, std::int32_t level, std::uint8_t code);
/// One vehicle of one car in the AT.DAT records (which it creates when empty).
void add_car(world::MapFiles& files, std::size_t slot, std::uint8_t x, std::uint8_t y, std::uint8_t level,
             std::uint8_t sprite, std::uint8_t model);

/// The files of `graphics` written as a game folder: TILE.DAT, T01..T08.X32, MT.X32, TV.DAT,
/// MT.X16 and WIDE.DAT.
void write_graphics_folder(const MapGraphics& graphics, const std::filesystem::path& folder);

/// The command line of the reference model `script` (tests/render/map_reference.py) that draws
/// `viewport` of the scene folder into `out`, a picture of `size` pixels.
std::vector<std::string> map_reference_command(const std::string& script, const std::filesystem::path& scene,
                                               const MapViewport& viewport, Size size,
                                               const std::filesystem::path& out);

/// Game tables whose every art array holds distinct values (as bytes of the block).
world::GameTables distinct_art_tables();

/// A flat map whose cells take the types 1..7 in turn, type t drawing sprite 90 + t on level 0.
world::MapData typed_cells_map();
/// HD art of scale 2 for sprite 93 alone: a block of index 222 the sprite's size at scale 2.
HdSpriteSet one_hd_sprite();

} // namespace vlm::render::test
