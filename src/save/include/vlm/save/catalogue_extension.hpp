#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/save/json.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/transport/map_layers.hpp>

namespace vlm::save {

// Maps with more cell stacks than DB.DAT's 512 rows, and buildings placed freely across cells, keep
// what the original files cannot hold in three sidecar members: "catalogue" (the rows from 512 on
// and each cell's row divided by 512), "piece_layer" (the cells' piece words) and "remake_extras"
// (the remake-only features a save uses). The original files keep what the original game reads.

/// A "catalogue" member's rows and scenario, clamped, for questions asked without loading it.
struct CatalogueExtensionInfo {
    std::uint64_t rows = 0;    ///< 0..1000000, 0 when missing
    std::int32_t scenario = 0; ///< 0..65535, 0 when missing
    bool operator==(const CatalogueExtensionInfo&) const = default;
};

inline constexpr std::int64_t catalogue_format = 1;
inline constexpr std::int64_t piece_layer_format = 1;
/// The mark "remake_extras" gets while a save holds freely placed buildings.
inline constexpr std::string_view free_building_mark = "free_building_placement";

/// Writes the map files of the set from the layers, and the sidecar's "catalogue" and
/// "piece_layer" only where the map needs them; true when a catalogue extension was stored.
bool store_map_layers(const sim::transport::MapLayers& layers, SaveSet& set);
/// Loads the map files, the catalogue extension and the piece layer into the layers; the problem's
/// text, or none. Without `unlimited_allowed` a catalogue extension is refused.
std::optional<std::string> load_catalogue_checked(const SaveSet& set, sim::transport::MapLayers& layers,
                                                  bool unlimited_allowed);
/// Replaces the layers' piece layer by the member's cells; a bad cell is skipped and noted (also in
/// `*notes` when given), a bad member refused with its text.
std::optional<std::string> piece_layer_from_json(const Json& value, sim::transport::MapLayers& layers,
                                                 std::vector<std::string>* notes);

/// The extension of a folder's sidecar; none for a missing, oversized or malformed one. Never throws.
std::optional<CatalogueExtensionInfo> catalogue_extension(const std::filesystem::path& folder);
std::optional<CatalogueExtensionInfo> catalogue_extension_of(const SaveSet& set);
/// Tells the player that `what` needs the unlimited catalogue switched on.
std::string unlimited_catalogue_note(std::string_view what, const CatalogueExtensionInfo& info);

} // namespace vlm::save
