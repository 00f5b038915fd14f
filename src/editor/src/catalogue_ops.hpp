#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <vlm/editor/command.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/sim/city/city.hpp>

// The catalogue commands as the document runs them on its map layers: every check runs before the
// first change, so a refusal changes nothing.
namespace vlm::editor::detail {

Result run_catalogue(const SetCellStack& c, sim::transport::MapLayers& layers);
Result run_catalogue(const SetCropStage& c, sim::transport::MapLayers& layers);
Result run_catalogue(const SetMaterialPile& c, sim::transport::MapLayers& layers);
Result run_catalogue(const PlaceFactory& c, sim::city::Subsidiaries& table, sim::transport::MapLayers& layers);
Result run_catalogue(const AddSubsidiary& c, sim::city::Subsidiaries& table, sim::transport::MapLayers& layers);
Result run_catalogue(const RemoveSubsidiary& c, sim::city::Subsidiaries& table, sim::transport::MapLayers& layers);

/// Why the edit `what` gives the cell no new stack when the cell's own type lies outside the
/// catalogue (a setter then refuses it although the catalogue may have room); none inside it.
std::optional<std::string> type_outside_text(const sim::transport::MapLayers& layers, int x, int y,
                                             std::string_view what);
/// The refusal of an edit `what` whose new stack `set_cell_stack` did not take for the cell.
Result stack_refused(const sim::transport::MapLayers& layers, int x, int y, std::string_view what);

} // namespace vlm::editor::detail
