#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/transport/map_layers.hpp>

namespace vlm::editor {

/// One cell's sprites, level 0 first; 255 is nothing on that level.
using Stack = std::array<std::uint8_t, sim::transport::MapLayers::cell_levels>;

/// Gives the cell this stack, sharing an equal row in use or taking a free one, and keeps every use
/// count right. False, with nothing changed, when the cell's row lies outside the catalogue or no
/// row can take the stack.
bool set_cell_stack(sim::transport::MapLayers& layers, int x, int y, const Stack& stack);
/// The row that would take the stack, and whether it is a new (or reused free) row; none when the
/// catalogue is full.
std::optional<std::size_t> find_stack_row(const sim::transport::MapLayers& layers, const Stack& stack, bool* is_new);
Stack stack_at(const sim::transport::MapLayers& layers, int x, int y);
/// 16 x 255 for a row beyond the catalogue.
Stack row_stack(const sim::transport::MapLayers& layers, std::size_t row);
bool row_equals(const sim::transport::MapLayers& layers, std::size_t row, const Stack& stack);
/// The position of the cell's entry within the category, or -1.
int find_subsidiary(const sim::city::Subsidiaries& table, unsigned category, int x, int y);
/// The DR rows 1..1023 that cells use.
std::size_t track_rows_in_use(const sim::transport::MapLayers& layers);
/// "L4 60  L3 4F ..." from the top level down; "empty" when every level holds 255.
std::string stack_label(const Stack& stack);
/// 32 upper-case hex digits, level 0 first.
std::string stack_hex(const Stack& stack);
/// Exactly 32 hex digits in either case; anything else is no stack.
std::optional<Stack> parse_stack_hex(std::string_view text);

} // namespace vlm::editor
