#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vlm/editor/command.hpp>
#include <vlm/editor/tool_steps.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/project.hpp>

namespace vlm::editor {

// ---- Super Projects ----

/// Row 6 in any column, or rows 7..126 at the map edge the line starts from (column 127 for flag
/// 0, column 0 for flag 1).
bool valid_project_start(std::int32_t flag, std::int32_t x, std::int32_t y);
/// The start of the line in direction `flag` that passes through the cell, found by walking back
/// along the line to row 6 or to the edge column it starts from (rows 7..126); none when the cell's
/// row lies outside 6..126, the walk leaves the map or takes more than 128 steps.
std::optional<MapCell> project_line_start(const sim::transport::Network& network, std::int32_t flag, MapCell cell);
/// How far the whole line of a new start would get, built on a copy; nothing for a bad project,
/// start or a site without a free line level.
sim::transport::BuildSteps preview_super_project(const sim::transport::Network& network, std::int32_t project,
                                                 std::int32_t flag, std::int32_t x, std::int32_t y);

// ---- Town high-rises ----

/// A tower's MA byte: storeys built and aimed for (each minus 1), growing, and protected (owned
/// by the player's company, with a subsidiary entry).
struct TowerState {
    std::int32_t built = 0;
    std::int32_t target = 0;
    bool growing = false;
    bool protect = false;
    static TowerState decode(std::uint8_t ma);
    std::uint8_t encode() const;
    bool operator==(const TowerState&) const = default;
};

/// The subsidiary category of a tower sprite 0x96..0xA7; -1 for any other sprite and for 0xA7.
std::int32_t tower_category(std::uint8_t sprite);
/// The lowest stack level holding a tower sprite.
std::optional<std::int32_t> tower_level(const sim::transport::MapLayers& layers, std::int32_t x, std::int32_t y);

struct TowerStoreys {
    std::int32_t min = 1;
    std::int32_t max = 8;
    bool fixed = false;
    bool operator==(const TowerStoreys&) const = default;
};
/// The storeys a tower sprite can have: landmarks their fixed height, others up to the city's
/// height limit (any under `format_only`).
TowerStoreys tower_storeys(const sim::city::City& city, std::uint8_t sprite, Strictness strictness);
/// The command with built and target fitted into the sprite's storey range.
SetTower clamp_tower(const sim::city::City& city, SetTower command, Strictness strictness);
/// Removes the cell's entries of the tower categories other than `keep` (-1 keeps none).
void remove_tower_entries(sim::city::City& city, std::int32_t x, std::int32_t y, std::int32_t keep);
/// Where towers and the subsidiary table disagree; at most 20 texts.
std::vector<std::string> check_tower_entries(const sim::transport::MapLayers& layers,
                                             const sim::city::Subsidiaries& table);

} // namespace vlm::editor
