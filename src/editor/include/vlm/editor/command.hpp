#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vlm/save/json.hpp>
#include <vlm/sim/commands/command.hpp>

namespace vlm::editor {

// The editor's commands. Each record holds its arguments exactly as given; the ranges are tested
// when the command runs. `visit_fields(record, visitor)` calls `visitor(name, member)` once per
// field in the record's order: the JSON keys and the order of reading, writing and describing.
// Fields are signed 32-bit integers or texts.

/// A player command of the simulation, run on the document's model with costs waived.
struct SimCommand {
    sim::cmd::Command command;
    bool operator==(const SimCommand&) const = default;
};

struct SetHeight {
    static constexpr std::string_view json_name = "set_height";
    std::int32_t x = 0, y = 0, height = 12;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("height", s.height);
    }
    bool operator==(const SetHeight&) const = default;
};

struct SetCellSprite {
    static constexpr std::string_view json_name = "set_cell_sprite";
    std::int32_t x = 0, y = 0, level = 3, sprite = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("level", s.level), v("sprite", s.sprite);
    }
    bool operator==(const SetCellSprite&) const = default;
};

struct SetTrackSprite {
    static constexpr std::string_view json_name = "set_track_sprite";
    std::int32_t x = 0, y = 0, level = 3, sprite = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("level", s.level), v("sprite", s.sprite);
    }
    bool operator==(const SetTrackSprite&) const = default;
};

struct SetBuildingState {
    static constexpr std::string_view json_name = "set_building_state";
    std::int32_t x = 0, y = 0, value = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("value", s.value);
    }
    bool operator==(const SetBuildingState&) const = default;
};

struct SetMapName {
    static constexpr std::string_view json_name = "set_map_name";
    std::string name;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("name", s.name);
    }
    bool operator==(const SetMapName&) const = default;
};

struct SetScenarioProfile {
    static constexpr std::string_view json_name = "set_scenario_profile";
    std::int32_t slot = 1;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("slot", s.slot);
    }
    bool operator==(const SetScenarioProfile&) const = default;
};

struct SetStartCamera {
    static constexpr std::string_view json_name = "set_start_camera";
    std::int32_t window = 0, x = 0, y = 0, zoom = 1, level = 15;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("window", s.window), v("x", s.x), v("y", s.y), v("zoom", s.zoom), v("level", s.level);
    }
    bool operator==(const SetStartCamera&) const = default;
};

struct SetLoan {
    static constexpr std::string_view json_name = "set_loan";
    std::int32_t slot = 0, amount = 0, rate = 0, year = 1, month = 4, day = 1;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("slot", s.slot), v("amount", s.amount), v("rate", s.rate), v("year", s.year), v("month", s.month),
            v("day", s.day);
    }
    bool operator==(const SetLoan&) const = default;
};

struct SetStammkapital {
    static constexpr std::string_view json_name = "set_stammkapital";
    std::int32_t amount = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("amount", s.amount);
    }
    bool operator==(const SetStammkapital&) const = default;
};

struct SetEconomyIndex {
    static constexpr std::string_view json_name = "set_economy_index";
    std::int32_t value = 100;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("value", s.value);
    }
    bool operator==(const SetEconomyIndex&) const = default;
};

/// The whole 16-level stack of a cell as 32 hexadecimal digits, level 0 first.
struct SetCellStack {
    static constexpr std::string_view json_name = "set_cell_stack";
    std::int32_t x = 0, y = 0;
    std::string stack;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("stack", s.stack);
    }
    bool operator==(const SetCellStack&) const = default;
};

struct SetCropStage {
    static constexpr std::string_view json_name = "set_crop_stage";
    std::int32_t x = 0, y = 0, stage = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("stage", s.stage);
    }
    bool operator==(const SetCropStage&) const = default;
};

struct SetMaterialPile {
    static constexpr std::string_view json_name = "set_material_pile";
    std::int32_t x = 0, y = 0, level = 3, units = 4;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("level", s.level), v("units", s.units);
    }
    bool operator==(const SetMaterialPile&) const = default;
};

struct PlaceFactory {
    static constexpr std::string_view json_name = "place_factory";
    std::int32_t x = 0, y = 0, large = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("large", s.large);
    }
    bool operator==(const PlaceFactory&) const = default;
};

struct AddSubsidiary {
    static constexpr std::string_view json_name = "add_subsidiary";
    std::int32_t category = 0, x = 0, y = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("category", s.category), v("x", s.x), v("y", s.y);
    }
    bool operator==(const AddSubsidiary&) const = default;
};

struct RemoveSubsidiary {
    static constexpr std::string_view json_name = "remove_subsidiary";
    std::int32_t category = 0, x = 0, y = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("category", s.category), v("x", s.x), v("y", s.y);
    }
    bool operator==(const RemoveSubsidiary&) const = default;
};

/// A terrain brush: "raise", "lower", "level", "smooth", "set" or "water".
struct TerrainEdit {
    static constexpr std::string_view json_name = "terrain";
    std::string tool = "raise";
    std::int32_t x = 0, y = 0, radius = 0, strength = 4, height = 12, smooth = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("tool", s.tool), v("x", s.x), v("y", s.y), v("radius", s.radius), v("strength", s.strength),
            v("height", s.height), v("smooth", s.smooth);
    }
    bool operator==(const TerrainEdit&) const = default;
};

struct SetPortal {
    static constexpr std::string_view json_name = "set_portal";
    std::int32_t x = 0, y = 0, level = 3, remove = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("level", s.level), v("remove", s.remove);
    }
    bool operator==(const SetPortal&) const = default;
};

struct SetTrackPiece {
    static constexpr std::string_view json_name = "set_track_piece";
    std::int32_t x = 0, y = 0, level = 3, sprite = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("level", s.level), v("sprite", s.sprite);
    }
    bool operator==(const SetTrackPiece&) const = default;
};

struct SetStopName {
    static constexpr std::string_view json_name = "set_stop_name";
    std::int32_t bus = 0, record = 0;
    std::string name;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("bus", s.bus), v("record", s.record), v("name", s.name);
    }
    bool operator==(const SetStopName&) const = default;
};

struct RepairJunctions {
    static constexpr std::string_view json_name = "repair_junctions";
    template <typename Self, typename V>
    static void visit_fields(Self&, V&&) {}
    bool operator==(const RepairJunctions&) const = default;
};

struct SetTower {
    static constexpr std::string_view json_name = "set_tower";
    std::int32_t x = 0, y = 0, sprite = 152, built = 0, target = 0, growing = 1, protect = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("sprite", s.sprite), v("built", s.built), v("target", s.target),
            v("growing", s.growing), v("protect", s.protect);
    }
    bool operator==(const SetTower&) const = default;
};

struct RemoveTower {
    static constexpr std::string_view json_name = "remove_tower";
    std::int32_t x = 0, y = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y);
    }
    bool operator==(const RemoveTower&) const = default;
};

struct SetVehicleName {
    static constexpr std::string_view json_name = "set_vehicle_name";
    std::int32_t slot = 0;
    std::string name;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("slot", s.slot), v("name", s.name);
    }
    bool operator==(const SetVehicleName&) const = default;
};

struct SetJunctionChoice {
    static constexpr std::string_view json_name = "set_junction_choice";
    std::int32_t x = 0, y = 0, level = 3, slot = 0, field = 0, value = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("x", s.x), v("y", s.y), v("level", s.level), v("slot", s.slot), v("field", s.field), v("value", s.value);
    }
    bool operator==(const SetJunctionChoice&) const = default;
};

struct SetSuperProject {
    static constexpr std::string_view json_name = "set_super_project";
    std::int32_t project = 0, flag = 1, x = 0, y = 6, state = 0, cells = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("project", s.project), v("flag", s.flag), v("x", s.x), v("y", s.y), v("state", s.state), v("cells", s.cells);
    }
    bool operator==(const SetSuperProject&) const = default;
};

struct ClearSuperProject {
    static constexpr std::string_view json_name = "clear_super_project";
    std::int32_t project = 0;
    template <typename Self, typename V>
    static void visit_fields(Self& s, V&& v) {
        v("project", s.project);
    }
    bool operator==(const ClearSuperProject&) const = default;
};

/// One editor command. The alternatives' order is fixed: the runner, the dry run and the journal
/// select by it.
using Command = std::variant<SimCommand, SetHeight, SetCellSprite, SetTrackSprite, SetBuildingState, SetMapName,
                             SetScenarioProfile, SetStartCamera, SetLoan, SetStammkapital, SetEconomyIndex,
                             SetCellStack, SetCropStage, SetMaterialPile, PlaceFactory, AddSubsidiary, RemoveSubsidiary,
                             TerrainEdit, SetPortal, SetTrackPiece, SetStopName, RepairJunctions, SetTower, RemoveTower,
                             SetVehicleName, SetJunctionChoice, SetSuperProject, ClearSuperProject>;

/// The command as a JSON object: "cmd" first, then every field in the record's order.
save::Json command_to_json(const Command& command);
/// The command of a JSON object; empty, with one message in `error`, for anything else. A name
/// that is none of the editor's is read as a player command.
std::optional<Command> command_from_json(const save::Json& value, std::string& error);
/// The one-line text of a command for logs, journals and the history: its name, then " key=value"
/// per field (a text between double quotes, unescaped); a player command's own one-line text.
std::string describe_command(const Command& command);
/// The record's JSON name, or the wrapped player command's name.
std::string_view command_name(const Command& command);
/// Every command a script line can name, each with its defaults: the editor's own in their order,
/// then the player commands that change a map.
std::vector<Command> script_commands();
/// Whether a player command edits the map, and so may run in the editor.
bool changes_map_content(const sim::cmd::Command& command);

} // namespace vlm::editor
