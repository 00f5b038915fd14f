#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <vlm/save/save_set.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::app {

class GameSession;

/// How a game was started: what a replay needs to start it again the same way.
struct ReplayStart {
    bool from_save = false;
    save::SaveSet files{save::SetKind::map};
    /// The folder the game came from; after reading a replay, the replay folder. Never written.
    std::string folder;
    std::uint32_t scenario = 0; ///< of a new game; 0 for a loaded one
    sim::RuleOptions rules;
    bool first_of_run = false;
    bool day_night = false;
    std::optional<bool> new_game_setup;
};

/// The hexadecimal digits of the state hash that a checkpoint keeps.
inline constexpr std::size_t replay_checkpoint_digits = 16;

/// A state hash taken while the game ran: the first `replay_checkpoint_digits` hexadecimal digits.
struct ReplayCheckpoint {
    std::uint64_t tick = 0;
    std::string hash;
    bool operator==(const ReplayCheckpoint&) const = default;
};

/// Ticks between two checkpoints: a week of game time, 312 ticks an hour.
inline constexpr std::uint64_t replay_checkpoint_ticks = 52'416;

/// A whole recorded game: its start, every command with its tick, the hashes along the way.
struct ReplayFile {
    std::string release;
    std::string map; ///< UTF-8
    ReplayStart start;
    bool modern = true;
    std::vector<sim::cmd::Issued> journal;
    std::uint64_t ticks = 0;
    std::array<std::uint16_t, 3> end{}; ///< year, month, day
    std::vector<ReplayCheckpoint> checkpoints;
    std::string final_hash; ///< 64 hexadecimal digits, empty when none was taken
};

/// One entry of the replay list.
struct ReplayInfo {
    std::filesystem::path folder;
    std::string map;
    std::array<std::uint16_t, 3> end{};
    std::uint64_t ticks = 0;
};

class ReplayError : public std::runtime_error {
public:
    explicit ReplayError(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr std::string_view replay_file_name = "REPLAY.JSON";
inline constexpr std::string_view replay_format = "velmora-replay";
/// The largest REPLAY.JSON that is written or read: a journal at its own limit and room for the rest.
std::uint64_t replay_max_bytes();
/// A replay runs at most this many ticks, so that seeking in one stays within hours.
inline constexpr std::uint64_t replay_max_ticks = 4'294'967'295u;
/// The most JSON values (every scalar, array and object) REPLAY.JSON may hold, so that a text of
/// `replay_max_bytes` full of tiny values is refused before its values take gigabytes. Taken from
/// what the recorder writes: the members around the journal, one per rule option, three per
/// checkpoint of the longest replay, and for the rest of the bytes as many command entries as fit
/// of the kind with the most values per byte, each at its shortest (ticks and fields of one digit).
std::size_t replay_max_values();

/// The running game as a replay: its start, the commands it ran, its checkpoints and the hash of
/// its state now. The hash brings the session's save set up to date, hence the writable session.
ReplayFile make_replay_file(GameSession& session);

/// REPLAY.JSON's text: one compact line, members in a fixed order.
std::string replay_json_text(const ReplayFile& replay);
/// The description of a replay from REPLAY.JSON's text, without its start files; `name` starts
/// every message. Throws ReplayError.
ReplayFile replay_from_json_text(std::string_view text, const std::string& name);

/// Writes the folder whole through a sibling folder with ".tmp" appended, then renames it into
/// place. An older replay there is moved aside to ".old" first and removed only once the new one is
/// in place, so a failed or interrupted write never loses the last good recording (the next write
/// puts an orphaned ".old" back). Throws ReplayError.
void write_replay(const ReplayFile& replay, const std::filesystem::path& folder);
/// Claims a replay folder's name below `folder` for one game by creating the folder: `name`, or
/// when something has that name already, the first free of "<name>-2", "<name>-3", …, so that two
/// games never write one replay. The name taken. Throws ReplayError.
std::string claim_replay_folder(const std::filesystem::path& folder, const std::string& name);
/// Reads a replay folder with its start files. Throws ReplayError.
ReplayFile read_replay(const std::filesystem::path& folder);
/// The readable replays among the sub-folders, greatest path first; damaged ones are logged.
std::vector<ReplayInfo> list_replays(const std::filesystem::path& folder);
/// Whether any sub-folder holds a REPLAY.JSON; reads none.
bool has_replays(const std::filesystem::path& folder);

} // namespace vlm::app
