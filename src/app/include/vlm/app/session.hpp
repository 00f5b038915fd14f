#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/game_mods.hpp>
#include <vlm/app/insights.hpp>
#include <vlm/app/message_log.hpp>
#include <vlm/app/replay.hpp>
#include <vlm/app/session_mods.hpp>
#include <vlm/save/av.hpp>
#include <vlm/save/json.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/city_world.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/rule_set.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/transport_world.hpp>
#include <vlm/world/exe_tables.hpp>
#include <vlm/world/map_data.hpp>

namespace vlm::app {

/// Why a session could not be made; the message says which folder and what failed.
class SessionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What the load and save lists show of a slot, read without loading the game.
struct SlotInfo {
    bool used = false;
    std::uint32_t scenario = 0;
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::string name;
    std::int64_t company_value = 0;
    bool has_mods = false;
    bool plain = true; ///< a game the original rules can run
    bool remake_only = false;

    bool operator==(const SlotInfo&) const = default;
};

/// The slot's AV.DAT and sidecar as the lists show them; never throws.
SlotInfo read_slot_info(const std::filesystem::path& slot);

/// One running game: its save set, the state, the network and the city with their worlds, the
/// simulation, and what replays need to check it. Made only by the factories, which throw
/// `SessionError` and leave nothing behind on failure; held through a unique pointer.
class GameSession {
public:
    /// How the game was started, and the state hashes of its weeks: a replay copies both whole.
    using StartRecord = ReplayStart;
    using Checkpoint = ReplayCheckpoint;
    using RuleHook = std::function<void(sim::RuleSet&)>;

    /// One map window as the original keeps it in AV.DAT, with what the right panel adds.
    struct MapWindow {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int64_t reserved = 0;
        std::int32_t zoom = 1;
        bool held = false;
        std::int32_t level = 15;
        std::int32_t mode = 3;        ///< the satellite stage of the right panel, 1..3
        std::int32_t second_mode = 3; ///< the stage the panel's toggle returns to
        std::int32_t extent = 0;      ///< the satellite's scroll position, 0..127
        std::int32_t step = 1;        ///< the panel's scroll step
        bool operator==(const MapWindow&) const = default;
    };
    struct MapWindows {
        std::array<MapWindow, 2> windows{};
        bool second_shown = false;
        std::int32_t split = 352;
        bool operator==(const MapWindows&) const = default;
    };
    /// The building tools' variants (tools 10..19) and the group.
    struct ToolChoices {
        std::array<std::int32_t, 10> variant{};
        std::int32_t group = 0;
        bool operator==(const ToolChoices&) const = default;
    };
    struct MapPosition {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int64_t reserved = 0;
    };

    /// One game week of ticks: 312 an hour, 24 hours, 7 days.
    static constexpr std::uint64_t checkpoint_interval = replay_checkpoint_ticks;

    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;
    ~GameSession();

    /// Scenario 1..10 of the map in the folder.
    static std::unique_ptr<GameSession> new_game(const std::filesystem::path& folder, std::uint32_t scenario,
                                                 const world::GameTables* tables, const sim::RuleOptions& options,
                                                 const RuleHook& hook, const GameMods* mods,
                                                 const sim::city::BasePriceSource* bases, bool first_of_run);
    static std::unique_ptr<GameSession> new_game(save::SaveSet set, std::string source, std::uint32_t scenario,
                                                 const world::GameTables* tables, const sim::RuleOptions& options,
                                                 const RuleHook& hook, const GameMods* mods,
                                                 const sim::city::BasePriceSource* bases, bool first_of_run);
    /// Continues the saved game of the set; the options stored with it replace `options`.
    static std::unique_ptr<GameSession> load(save::SaveSet set, std::string source, const world::GameTables* tables,
                                             const sim::RuleOptions& options, const RuleHook& hook,
                                             const GameMods* mods, const sim::city::BasePriceSource* bases);
    static std::unique_ptr<GameSession> load_folder(const std::filesystem::path& folder,
                                                    const world::GameTables* tables, const sim::RuleOptions& options,
                                                    const RuleHook& hook, const GameMods* mods,
                                                    const sim::city::BasePriceSource* bases);

    /// One tick; the outcome ends the game when it is not `running`.
    sim::Outcome step();
    /// What the last tick (and the first time the start of the game) produced.
    std::vector<sim::Event> take_events();
    /// What the state hash reads. Replays recorded before the sidecar's 64-bit money and freight
    /// stops were hashed left them out, and those recorded before the subsidiaries window's choice
    /// was left out hashed it with the game (and had neither member): theirs are checked that way too.
    enum class HashRule : std::uint8_t { current, without_money64_and_freight_stops, with_subsidiaries_choice };
    /// 64 hex digits over the game as a save holds it, without the view settings.
    std::string state_hash(HashRule rule = HashRule::current);
    /// Writes the running game into the folder; the report says whether it succeeded.
    save::IoReport save(const std::filesystem::path& folder);
    /// The map of the running game as the drawing sees it.
    world::MapData current_map() const;
    struct MapPreview {
        sim::cmd::Result result;
        std::optional<world::MapData> map; ///< the game as it would be after the command
    };
    /// Runs the command on a copy of the game; the game itself and the mods see nothing of it.
    /// A building tool asks again for every pointer move over the same cells, so the answer is kept
    /// until the command, the tick or the number of commands run changes.
    const MapPreview& preview_map(const sim::cmd::Command& command, bool free);
    /// The map after the change is made to a copy of the network; nothing in an economy-only game
    /// or when the copy's map cannot be made.
    std::optional<world::MapData> preview_network(const std::function<void(sim::transport::Network&)>& change) const;
    /// `preview_network` as a preview (the result stays empty).
    MapPreview preview_change(const std::function<void(sim::transport::Network&)>& change) const;
    /// The map with every reserved building sketched in as a change; no map without a city or
    /// without reservations.
    MapPreview preview_reservations() const;

    sim::World& world() const;
    /// The random generator's state in the high half, the scenario word in the low half: what the
    /// mods' scripts start from.
    std::uint64_t mod_seed() const;

    std::vector<scripting::DialogRequest> take_dialogs();
    std::vector<scripting::ModText> take_mod_messages();
    std::vector<ModNotice> take_notices();
    /// Tells the mods' ui scripts that a screen or a window opened or a message box was shown; `id`
    /// is the shown message's text id (0 for screens and windows).
    void notify_mods(scripting::UiEvent event, std::string_view name, std::int64_t id = 0);
    /// How the save's mods differ from the installed ones; empty without mods.
    save::ModComparison mod_changes() const;
    /// Changes a rule option of the running game, unless the game's rule lock refuses it.
    sim::cmd::Result change_rule(const sim::OptionInfo& option, std::int32_t value);

    // The view settings the original keeps in AV.DAT, read with checks: a value out of range reads
    // as its default. They change without changing the game, so the state hash leaves them out.
    MapWindows map_windows() const;
    void set_map_windows(const MapWindows& windows);
    MapPosition map_position() const;
    void set_map_position(std::int32_t x, std::int32_t y);
    ToolChoices tool_choices() const;
    void set_tool_choices(const ToolChoices& choices);
    /// The vehicle whose diagram is shown: 0..49, or an extra bus 52..61 of the network.
    std::int32_t diagram_vehicle() const;
    void set_diagram_vehicle(std::int32_t slot);
    /// The word the codes window counts.
    std::uint16_t codes_word() const;

    /// The stock prices follow the time of day (the settings' switch).
    void set_day_night(bool on);
    /// Suppresses the annual report after a load, as the original does for a game loaded before
    /// any new game of the run; kept in the start record for replays.
    void set_new_game_setup(bool value);
    /// Writes a text into the city's message buffer of the original.
    void write_message_buffer(std::string_view text);

    /// Null when the program runs without mods.
    SessionMods* mods() const { return mods_.get(); }

    const sim::Simulation& simulation() const { return *simulation_; }
    sim::Simulation& simulation() { return *simulation_; }
    /// Null in an economy-only game, as is the city.
    sim::transport::Network* network() const { return network_.get(); }
    sim::city::City* city() const { return city_.get(); }

    std::uint64_t ticks() const { return ticks_; }
    const std::vector<Checkpoint>& checkpoints() const { return checkpoints_; }
    /// The messages the game showed, and its monthly history; both travel in every save.
    MessageLog& message_log() { return message_log_; }
    const MessageLog& message_log() const { return message_log_; }
    const Insights& insights() const { return insights_; }
    const StartRecord& start() const { return start_; }
    const std::string& name() const { return name_; }
    std::uint32_t scenario() const { return scenario_; }
    const std::string& rules_hash() const { return rules_hash_; }
    std::uint64_t serial() const { return serial_; }

private:
    GameSession();

    void setup_transport(const world::GameTables& tables, const std::string& source, bool unlimited_catalogue);
    void setup_city(const world::GameTables& tables, const save::AvImage& image,
                    const sim::city::BasePriceSource* bases, sim::Rng& rng);
    save::LoadHooks load_hooks();
    void attach_simulation();
    void start_mods();
    /// Whether the whole sidecar is brought up to date or only what the state hash covers.
    enum class SidecarPart : std::uint8_t { whole, hashed };
    void store_into_set(SidecarPart part = SidecarPart::whole);
    /// Notes a Super Project accepted with build-over among the commands that ran: the city marks
    /// it as it marks a building's build-over, so the session keeps the fact for the save.
    void note_project_build_over(std::span<const sim::ExecutedCommand> executed);

    // Declared in the order of building; destroyed the other way round, so the simulation goes
    // before the worlds, the city and the network it points to.
    save::SaveSet set_{save::SetKind::save};
    save::AvImage state_;
    // The simulation holds the mods' hooks and the mods' ui scripts its command sink: the mods go
    // after the simulation.
    std::unique_ptr<SessionMods> mods_;
    std::optional<sim::RuleSet> rules_;
    std::unique_ptr<sim::transport::Network> network_;
    std::unique_ptr<sim::transport::TransportWorld> transport_world_;
    std::unique_ptr<sim::city::City> city_;
    std::unique_ptr<sim::city::CityWorld> city_world_;
    std::unique_ptr<sim::Simulation> simulation_;
    std::vector<sim::Event> pending_events_;
    MessageLog message_log_;
    Insights insights_;
    std::uint64_t ticks_ = 0;
    StartRecord start_;
    std::vector<Checkpoint> checkpoints_;
    std::string name_;
    std::uint32_t scenario_ = 0;
    std::string rules_hash_;
    std::uint64_t serial_ = 0;
    bool project_built_over_ = false;
    /// What the kept preview was made for: the game only changes by a tick or a command.
    struct PreviewKey {
        sim::cmd::Command command;
        bool free = false;
        std::uint64_t tick = 0;
        std::size_t commands = 0;
        bool operator==(const PreviewKey&) const = default;
    };
    std::optional<PreviewKey> preview_key_;
    MapPreview preview_;
};

/// The view settings of an AV.DAT block, each out-of-range value read as its default with a warning.
GameSession::MapWindows map_windows_from_av(std::span<const std::uint8_t, save::av_size> av);
GameSession::ToolChoices tool_choices_from_av(std::span<const std::uint8_t, save::av_size> av);

/// Replaces the city's reserved building sites by the sidecar's list: an entry is taken only when
/// every member is a number in its range; the others are dropped with a warning.
void reservations_from_json(const save::Json& value, sim::city::CityState& state);

} // namespace vlm::app
