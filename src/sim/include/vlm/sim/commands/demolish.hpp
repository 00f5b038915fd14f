#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/transport/map_layers.hpp>

namespace vlm::sim::cmd {

/// What lies under a map position that a removal could take away.
enum class DemolishKind : std::uint8_t {
    nothing = 0,
    building = 1, ///< a building or a reserved building site
    station = 2,
    bus_stop = 3,
    track = 4, ///< a track or road piece
    slope = 5,
    goods = 6,
};

/// What may be removed: everything (the demolish tool), or only what the player owns as a whole
/// object (own buildings, stations and bus stops: the other map tools' removal by category).
enum class DemolishScope : std::uint8_t { everything = 0, whole_objects = 1 };

/// A removal planned at one position, with the dry run of the command that would carry it out.
struct DemolishPlan {
    DemolishKind kind = DemolishKind::nothing;
    std::optional<Command> command; ///< what to run when the player confirms
    Result result;                  ///< the dry run's answer
    std::int32_t level = -1;
    std::vector<transport::Cell> cells; ///< the cells the removal takes, for the preview
    bool whole = false;                 ///< the removal takes the whole object
    std::int32_t tool = -1;             ///< the building tool standing for the object
    transport::Cell goods_target;       ///< a goods pile's free cell to move to
    bool goods_movable = false;
    std::optional<Command> goods_command; ///< deletes a goods pile instead of moving it
};

/// The topmost removable object under a view position.
struct Found {
    DemolishKind kind = DemolishKind::nothing;
    std::int32_t level = -1;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t index = -1; ///< the station or bus-stop record
    bool operator==(const Found&) const = default;
};

/// Dry-runs a command in the running game; planning never runs a command for real.
using DryRun = std::function<Result(const Command&)>;

/// Plans the removal of whatever stands at a view position. Throws std::invalid_argument when the
/// plan needs a dry run and `dry_run` is empty.
DemolishPlan plan_demolish(const transport::Network& network, city::City* city, const GameState& state, int x, int ys,
                           int view_level, DemolishScope scope, const DryRun& dry_run);
/// Plans the track tool's removal under the cursor: mode 0 tunnels, 1 bridges and elevated pieces
/// (from level 4 up), 2 slopes.
DemolishPlan plan_removal(const transport::Network& network, const GameState& state, int x, int ys, int view_level,
                          std::uint8_t mode, const DryRun& dry_run);
/// Fills the plan for a station, bus stop, track or slope piece; `tools` replaces the track tools
/// that a piece's class suggests.
void plan_transport(const transport::Network& network, const GameState& state, const Found& found,
                    const DryRun& dry_run, DemolishPlan& plan, const std::optional<std::vector<int>>& tools);

/// The topmost station, bus stop, piece or goods pile under a view position, looking down from
/// the view level (at most level 11).
Found find_removable(const transport::Network& network, int x, int ys, int view_level);
/// The bus stop standing on a cell and level.
std::optional<std::int32_t> stop_at(const transport::Network& network, int x, int y, int level);
/// Every cell of a station on a level, found round one of its cells.
std::vector<transport::Cell> station_cells(const transport::Network& network, int station, transport::Cell centre,
                                           int level);
/// The track tools that may take away a piece of a class.
std::vector<int> tools_for_piece(int piece_class, int piece);
/// Whether the drag, run on copies of the network and the state, changes the found piece.
bool removes_found(const transport::Network& network, const GameState& state, const TrackDrag& drag,
                   const Found& found);

} // namespace vlm::sim::cmd
