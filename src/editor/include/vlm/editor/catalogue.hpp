#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/editor/tool_steps.hpp>
#include <vlm/save/save_set.hpp>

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

/// One stack in use: its DB row, the stack and the row's use count.
struct CatalogueEntry {
    std::uint16_t row = 0;
    Stack stack{};
    std::uint16_t cells = 0;
    bool operator==(const CatalogueEntry&) const = default;
};

/// The stacks in use (DB rows 1 and up with a count) and the DR rows 1..1023 in use.
std::pair<std::size_t, std::size_t> catalogue_usage(const sim::transport::MapLayers& layers);
/// Every DB row from 1 on whose count is not 0, in row order.
std::vector<CatalogueEntry> catalogue_entries(const sim::transport::MapLayers& layers);
/// The cells on the row, row by row.
std::vector<MapCell> cells_with_row(const sim::transport::MapLayers& layers, int row);
/// The counts that disagree with a recount of the cells, and cells outside the catalogue; at most 20.
std::vector<std::string> check_catalogue(const sim::transport::MapLayers& layers);
/// The stacks in use in another map or save folder; empty, with a warning, when its catalogue
/// cannot be loaded. What the read found is in `report`, and with it why the catalogue could not
/// be loaded.
std::vector<CatalogueEntry> read_catalogue(const std::filesystem::path& folder, save::IoReport& report);
/// The same of a map's files held in memory; `name` names the map in the warning and in a problem
/// that is not the sidecar's.
std::vector<CatalogueEntry> read_catalogue(const save::SaveSet& set, std::string_view name, save::IoReport& report);

} // namespace vlm::editor
