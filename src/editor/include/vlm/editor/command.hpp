#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <vlm/save/json.hpp>

namespace vlm::editor {

// The editor's commands that set single values of the map layers or of the game state. Each record
// holds its arguments exactly as given; the ranges are tested when the command runs. `int_fields`
// lists the integer fields in their order (the JSON keys and the order of reading and writing).

struct SetHeight {
    static constexpr std::string_view json_name = "set_height";
    std::int32_t x = 0, y = 0, height = 12;
    auto int_fields() { return std::array{field("x", x), field("y", y), field("height", height)}; }
    static std::pair<std::string_view, std::int32_t*> field(std::string_view k, std::int32_t& v) { return {k, &v}; }
    bool operator==(const SetHeight&) const = default;
};

struct SetCellSprite {
    static constexpr std::string_view json_name = "set_cell_sprite";
    std::int32_t x = 0, y = 0, level = 3, sprite = 0;
    auto int_fields() {
        return std::array{SetHeight::field("x", x), SetHeight::field("y", y), SetHeight::field("level", level),
                          SetHeight::field("sprite", sprite)};
    }
    bool operator==(const SetCellSprite&) const = default;
};

struct SetTrackSprite {
    static constexpr std::string_view json_name = "set_track_sprite";
    std::int32_t x = 0, y = 0, level = 3, sprite = 0;
    auto int_fields() {
        return std::array{SetHeight::field("x", x), SetHeight::field("y", y), SetHeight::field("level", level),
                          SetHeight::field("sprite", sprite)};
    }
    bool operator==(const SetTrackSprite&) const = default;
};

struct SetBuildingState {
    static constexpr std::string_view json_name = "set_building_state";
    std::int32_t x = 0, y = 0, value = 0;
    auto int_fields() {
        return std::array{SetHeight::field("x", x), SetHeight::field("y", y), SetHeight::field("value", value)};
    }
    bool operator==(const SetBuildingState&) const = default;
};

struct SetMapName {
    static constexpr std::string_view json_name = "set_map_name";
    std::string name;
    auto int_fields() { return std::array<std::pair<std::string_view, std::int32_t*>, 0>{}; }
    bool operator==(const SetMapName&) const = default;
};

struct SetScenarioProfile {
    static constexpr std::string_view json_name = "set_scenario_profile";
    std::int32_t slot = 1;
    auto int_fields() { return std::array{SetHeight::field("slot", slot)}; }
    bool operator==(const SetScenarioProfile&) const = default;
};

struct SetStartCamera {
    static constexpr std::string_view json_name = "set_start_camera";
    std::int32_t window = 0, x = 0, y = 0, zoom = 1, level = 15;
    auto int_fields() {
        return std::array{SetHeight::field("window", window), SetHeight::field("x", x), SetHeight::field("y", y),
                          SetHeight::field("zoom", zoom), SetHeight::field("level", level)};
    }
    bool operator==(const SetStartCamera&) const = default;
};

struct SetLoan {
    static constexpr std::string_view json_name = "set_loan";
    std::int32_t slot = 0, amount = 0, rate = 0, year = 1, month = 4, day = 1;
    auto int_fields() {
        return std::array{SetHeight::field("slot", slot),   SetHeight::field("amount", amount),
                          SetHeight::field("rate", rate),   SetHeight::field("year", year),
                          SetHeight::field("month", month), SetHeight::field("day", day)};
    }
    bool operator==(const SetLoan&) const = default;
};

struct SetStammkapital {
    static constexpr std::string_view json_name = "set_stammkapital";
    std::int32_t amount = 0;
    auto int_fields() { return std::array{SetHeight::field("amount", amount)}; }
    bool operator==(const SetStammkapital&) const = default;
};

struct SetEconomyIndex {
    static constexpr std::string_view json_name = "set_economy_index";
    std::int32_t value = 100;
    auto int_fields() { return std::array{SetHeight::field("value", value)}; }
    bool operator==(const SetEconomyIndex&) const = default;
};

/// One editor command. The alternatives' order is fixed: the journal and the runner select by it.
using Command = std::variant<SetHeight, SetCellSprite, SetTrackSprite, SetBuildingState, SetMapName, SetScenarioProfile,
                             SetStartCamera, SetLoan, SetStammkapital, SetEconomyIndex>;

/// The JSON names of the commands the editor knows but cannot run yet, in their fixed order after
/// the ones above.
inline constexpr std::array<std::string_view, 17> unbuilt_command_names = {
    "set_cell_stack",    "set_crop_stage",     "set_material_pile",
    "place_factory",     "add_subsidiary",     "remove_subsidiary",
    "terrain",           "set_portal",         "set_track_piece",
    "set_stop_name",     "repair_junctions",   "set_tower",
    "remove_tower",      "set_vehicle_name",   "set_junction_choice",
    "set_super_project", "clear_super_project"};
bool is_unbuilt_command(std::string_view name);

/// The command as a JSON object: "cmd" first, then every field in the record's order.
save::Json command_to_json(const Command& command);
/// The command of a JSON object; empty, with one message in `error`, for anything else.
std::optional<Command> command_from_json(const save::Json& value, std::string& error);
/// The one-line text of a command for logs, journals and messages: its compact JSON.
std::string describe_command(const Command& command);
std::string_view command_name(const Command& command);

} // namespace vlm::editor
