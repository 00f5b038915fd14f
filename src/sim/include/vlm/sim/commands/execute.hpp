#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::sim {

struct GameState;
namespace transport {
class Network;
}
namespace city {
class City;
}

/// The game speed and the pause switch; only the speed and pause commands write them.
struct Controls {
    std::uint32_t speed = 40;
    bool paused = false;
    bool operator==(const Controls&) const = default;
};

} // namespace vlm::sim

namespace vlm::sim::cmd {

/// The outcome of a command: `ok` or the reason it was refused. The names are stable identifiers
/// shown by the tools and kept in replays.
enum class Code : std::uint8_t {
    ok = 0,
    invalid_argument = 1,
    unavailable = 2,
    not_specified = 3,
    no_early_repayment = 4,
    bank_closed = 5,
    rich = 6,
    amount_zero = 7,
    no_loan_slot = 8,
    over_limit = 9,
    cannot_afford = 10,
    slot_occupied = 11,
    slot_empty = 12,
    on_map = 13,
    slope_or_switch = 14,
    wrong_piece = 15,
    cell_occupied = 16,
    layout_failed = 17,
    no_vehicle = 18,
    bus_in_train_tool = 19,
    train_in_bus_tool = 20,
    project_train = 21,
    stage_refused = 22,
    catalogue_full = 23,
    rebuild_failed = 24,
    start_refused = 25,
    position_refused = 26,
    record_failed = 27,
    market_closed = 28,
    over_volume = 29,
    no_cash = 30,
    over_held = 31,
    building_refused = 32,
    no_materials = 33,
    no_ground = 34,
    subsidiary_table_full = 35,
    category_refused = 36,
    none_owned = 37,
    sales_limit = 38,
    under_construction = 39,
    no_effect = 40,
    schedule_refused = 41,
    rules_classic = 42,
    unknown_option = 43,
    option_value = 44,
    rule_locked = 45,
    no_track = 46,
    replay_locked = 47,
    no_goods_room = 48,
};

/// "unknown" for a value outside the table.
std::string_view code_name(Code code);

/// Why a rule option may not change in the running game; the same kinds the option table gives.
using LockReason = OptionLock;

/// "unknown" for a value outside the table.
std::string_view lock_reason_name(LockReason reason);

/// What a command answers. `speaker` and `dialog` name the original message to show, (0, 0) for
/// none; `index` is the slot, station, company, project or level concerned, -1 for none.
struct Result {
    Code code = Code::ok;
    std::uint32_t speaker = 0;
    std::uint32_t dialog = 0;
    std::int32_t detail = 0;
    std::int32_t amount = 0;
    std::int32_t index = -1;
    std::int32_t price = 0;  ///< a track drag's full price, also when refused
    std::int32_t level = -1; ///< the map level a construction acted on; -1 where none is known
    bool news = false;

    constexpr Result() = default;
    constexpr Result(Code code_, std::uint32_t speaker_ = 0, std::uint32_t dialog_ = 0)
        : code(code_), speaker(speaker_), dialog(dialog_) {}
    bool operator==(const Result&) const = default;
};

/// What a command acts on; lent for one call, owns nothing. A target with a city also carries the
/// network that city lives on.
struct Target {
    GameState* state = nullptr;         ///< every command is refused without it
    const RuleOptions* rules = nullptr; ///< every command is refused without it
    transport::Network* network = nullptr;
    city::City* city = nullptr;
    Controls* controls = nullptr;
    RuleOptions* writable_rules = nullptr; ///< the same options as `rules`; only the rule command writes them
};

/// Runs a command for real, with the executor's log scope and debug line. `free` is the map
/// editor's mode: costs waived, no news. Errors that a run raises pass out unchanged.
Result apply(const Command& command, const Target& target, bool free);

/// Runs a command on a deep copy of the target, with the mods detached from the copy, and discards
/// the copy; the callback sees the copy's target after the command. The target is never written.
Result preview(const Command& command, const Target& target, bool free);
Result preview(const Command& command, const Target& target, bool free, const std::function<void(Target&)>& callback);

/// Why the rule change may not happen in the running game; `none` when it may (also for an
/// option that does not exist, which the rule command then refuses itself).
LockReason rule_lock(const SetRule& command, const Target& target);

} // namespace vlm::sim::cmd
