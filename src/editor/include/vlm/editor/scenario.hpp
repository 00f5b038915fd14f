#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vlm/save/json.hpp>
#include <vlm/save/new_game.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::editor {

class Document;

/// The start options a map may set that only this engine honours, and the map's descriptions: the
/// members "remake_only" and "description" of its map info.
struct RemakeOnly {
    struct Date {
        std::int32_t year = 0, month = 0, day = 0;
        bool operator==(const Date&) const = default;
    };
    std::optional<std::int32_t> start_cash;
    std::optional<Date> start_date;
    std::string description_de;
    std::string description_en;
    bool operator==(const RemakeOnly&) const = default;
};

/// Reads the two members of a map info object; a bad value is skipped, with a note appended to
/// `notes` (when given) and logged.
RemakeOnly remake_only_from_json(const save::Json& info, std::vector<std::string>* notes);
/// The base object's other members in their order, then "remake_only" and "description" as far as
/// the record sets them.
save::Json map_info_to_json(save::Json base, const RemakeOnly& options);
/// Why the options cannot start a game; nothing when they can.
std::optional<std::string> check_scenario_start(const RemakeOnly& options);

/// A new game from the document's files, with the map's remake-only options when `remake_only` is
/// set. Throws EditorError for bad options or a scenario number outside 1..10.
save::NewGameResult new_game(const Document& document, bool remake_only, sim::World& world,
                             const sim::RuleOptions& rules);

struct SmokeResult {
    bool ok = false;
    std::uint32_t days = 0;
    std::uint8_t outcome = 0;
    std::string message;
    std::uint64_t moves = 0;
    std::uint64_t arrivals = 0;
    std::uint64_t boardings = 0;
    std::int64_t cash = 0;
};

/// Plays the document's map headless for a number of game days, on copies: the document is not
/// changed. Failures end up in the result.
SmokeResult smoke_run(const Document& document, std::uint32_t days, const sim::RuleOptions& rules);

} // namespace vlm::editor
