#pragma once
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

} // namespace vlm::editor::detail
