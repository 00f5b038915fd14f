/*
 * Stores a recorded game as a folder, with a JSON description beside the start files in START, and
 * reads it back. `make_replay_file` takes the data from a session, `write_replay` builds the new
 * folder under a side name and renames it into place, and `read_replay` parses the description
 * before it loads the start files. Writer and reader share one byte limit, and the parser's limit
 * on values is derived from it. Reading failures reach the caller as `ReplayError`, except in the
 * listing, which logs a replay that fails and goes on.
 */
#include <vlm/app/replay.hpp>

#include <algorithm>
#include <fstream>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <vlm/app/file_access.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/version.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/formats/json.hpp>
#include <vlm/save/file_read.hpp>
#include <vlm/save/journal.hpp>
#include <vlm/save/json.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/sim/commands/text_form.hpp>

namespace vlm::app {

namespace fs = std::filesystem;
using save::Json;

namespace {

// The reader accepts exactly this number, so raising it makes recordings already written
// unreadable unless the reader changes too.
constexpr std::int64_t replay_version = 1;

// A missing member and one of another type both give the empty string, so neither makes the file
// unreadable. `bool_or` treats flags the same way with its fallback.
std::string string_or_empty(const Json& object, std::string_view key) {
    const Json* member = object.find(key);
    return member && member->is_string() ? member->text() : std::string();
}

bool bool_or(const Json& object, std::string_view key, bool fallback) {
    const Json* member = object.find(key);
    return member && member->is_bool() ? member->flag() : fallback;
}

std::int64_t int_or_zero(const Json& object, std::string_view key) {
    const Json* member = object.find(key);
    return member ? member->as_int(0) : 0;
}

/// A name written by an older release in the game's code page goes through the game-text
/// conversion; one with bytes above ASCII is UTF-8 already.
std::string map_name(std::string text) {
    // Only text with a lower-case ASCII letter and no high byte is converted. A name such as
    // "RIVER" has no lower-case letter and is returned as it is.
    const bool lower = std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    const bool high =
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return lower && !high ? formats::game_text_to_utf8(text) : text;
}

// The suffix is appended to the last name instead of added as a child: "games/a" gives
// "games/a.tmp". The result shares the replay's parent folder, which lets `write_replay` swap
// folders by renaming.
fs::path sibling(const fs::path& folder, std::string_view suffix) {
    fs::path path = folder;
    path += std::string(suffix);
    return path;
}

fs::path work_folder(const fs::path& folder) {
    return sibling(folder, ".tmp");
}

/// Where the previous recording waits while the new one is renamed into place.
fs::path old_folder(const fs::path& folder) {
    return sibling(folder, ".old");
}

// The error codes keep an unreadable entry from throwing; it simply counts as no replay.
bool holds_replay(const fs::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_directory(error)) return false;
    return fs::exists(entry.path() / replay_file_name, error);
}

/// The sub-folders that hold a REPLAY.JSON, in listing order; the listing ends at its first failure.
template <typename Keep>
void each_replay_folder(const fs::path& folder, Keep&& keep) {
    // `keep` returns false to end the walk early, as `has_replays` does at its first hit.
    // `increment` with an error code is used because `++` would throw on a failing folder.
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return;
    while (it != fs::directory_iterator()) {
        if (holds_replay(*it) && !keep(it->path())) return;
        it.increment(error);
        if (error) return;
    }
}

/// The error of a replay that memory ran out for: the library's own text ("std::bad_alloc") tells
/// the player nothing.
ReplayError out_of_memory(const std::string& name) {
    return ReplayError(fmt::format("{} cannot be read: not enough memory", name));
}

} // namespace

// The start files are taken along in `start`, so the result can be written without the session.
ReplayFile make_replay_file(GameSession& session) {
    ReplayFile replay;
    replay.release = std::string(core::version_text());
    replay.map = formats::game_text_to_utf8(session.name());
    replay.start = session.start();
    const sim::Simulation& simulation = session.simulation();
    replay.modern = simulation.rules.modern;
    replay.journal = simulation.journal;
    replay.ticks = session.ticks();
    replay.end = {simulation.state.year, simulation.state.month, simulation.state.day};
    replay.checkpoints = session.checkpoints();
    replay.final_hash = session.state_hash();
    return replay;
}

// The journal's own limit plus 16 MiB for the other members. `write_replay` refuses a longer text
// and `read_replay` a longer file.
std::uint64_t replay_max_bytes() {
    return save::journal_max_bytes + (std::uint64_t{16} << 20);
}

namespace {

/// The values and the fewest bytes of one command entry of the journal's list, its comma included:
/// {"tick":0,"cmd":"<name>","<field>":0,...},
struct EntryShape {
    std::uint64_t values = 0;
    std::uint64_t bytes = 0;
};

// Finds the command type with the most JSON values per byte. An entry starts with 3 values (the
// object, the tick and the name) and each field adds one. A command with a four-letter name and
// two one-letter fields has 5 values in 36 bytes: 20 for the frame, 4 for the name and 6 for each
// field.
template <std::size_t... I>
EntryShape densest_entry(std::index_sequence<I...>) {
    // Starting at 0 values in 1 byte lets the first real entry win and keeps the divisor in
    // `replay_max_values` above zero.
    EntryShape densest{0, 1};
    for (const sim::cmd::Command& command :
         {sim::cmd::Command(std::variant_alternative_t<I, sim::cmd::Command>{})...}) {
        const sim::cmd::Fields fields = sim::cmd::fields_of(command);
        EntryShape entry{3, std::string_view(R"({"tick":0,"cmd":""},)").size() + fields.name.size()};
        for (const auto& field : fields.fields) {
            entry.values += 1;
            entry.bytes += std::string_view(R"(,"":0)").size() + field.name.size();
        }
        // Cross-multiplying compares the two ratios exactly, without the rounding of an integer
        // division.
        if (entry.values * densest.bytes > densest.values * entry.bytes) densest = entry;
    }
    return densest;
}

} // namespace

// Worked out once and kept. The cap must be high enough for any text within the byte limit that
// the writer can produce, so it assumes the whole limit is filled with the densest command
// entries.
std::size_t replay_max_values() {
    static const std::size_t cap = [] {
        // The root, its members and the end date and journal objects with theirs, with room to spare.
        constexpr std::uint64_t frame_values = 64;
        const std::uint64_t rule_values = sim::option_infos().size();
        // A checkpoint is a pair in an array, so it counts 3 values: the array, the tick and the
        // hash.
        const std::uint64_t checkpoint_values = 3 * (replay_max_ticks / replay_checkpoint_ticks + 1);
        const EntryShape densest = densest_entry(std::make_index_sequence<sim::cmd::command_count>{});
        // Multiplying before dividing keeps the fraction, and the 1 covers the remainder: at 5
        // values in 36 bytes, 3600 bytes allow 501.
        const std::uint64_t command_values = replay_max_bytes() * densest.values / densest.bytes + 1;
        return static_cast<std::size_t>(frame_values + rule_values + checkpoint_values + command_values);
    }();
    return cap;
}

// The member names must match those in `replay_from_json_text`, which gives most missing members a
// default and would not report a misspelt one. The start files are not part of this text.
std::string replay_json_text(const ReplayFile& replay) {
    Json root = Json::object();
    root.set("format", Json::from_string(std::string(replay_format)));
    root.set("version", Json::from_int(replay_version));
    root.set("release", Json::from_string(replay.release));
    root.set("map", Json::from_string(replay.map));
    root.set("modern", Json::from_bool(replay.modern));
    root.set("from_save", Json::from_bool(replay.start.from_save));
    root.set("scenario", Json::from_int(replay.start.scenario));
    root.set("first_of_run", Json::from_bool(replay.start.first_of_run));
    root.set("day_night", Json::from_bool(replay.start.day_night));
    // Written only when it is set, so that an unset value is still unset after reading.
    if (replay.start.new_game_setup) root.set("new_game_setup", Json::from_bool(*replay.start.new_game_setup));
    root.set("rules", save::options_to_json(replay.start.rules));
    root.set("ticks", Json::from_int(static_cast<std::int64_t>(replay.ticks)));
    Json end = Json::object();
    end.set("year", Json::from_int(replay.end[0]));
    end.set("month", Json::from_int(replay.end[1]));
    end.set("day", Json::from_int(replay.end[2]));
    root.set("end", std::move(end));
    root.set("final_hash", Json::from_string(replay.final_hash));
    // Each checkpoint becomes a tick and hash pair; the reader skips elements that do not have
    // exactly two items.
    std::vector<Json> checkpoints;
    checkpoints.reserve(replay.checkpoints.size());
    for (const ReplayCheckpoint& checkpoint : replay.checkpoints)
        checkpoints.push_back(Json::array(
            {Json::from_int(static_cast<std::int64_t>(checkpoint.tick)), Json::from_string(checkpoint.hash)}));
    root.set("checkpoints", Json::array(std::move(checkpoints)));
    root.set("journal", save::commands_to_json(replay.journal));
    return root.dump();
}

ReplayFile replay_from_json_text(std::string_view text, const std::string& name) {
    ReplayFile replay;
    try {
        Json root;
        try {
            // The value limit applies during parsing, because a short text of many tiny values can
            // take far more memory than its own size.
            root = Json::parse(text, replay_max_values());
        } catch (const formats::JsonValueLimit& e) {
            throw ReplayError(
                fmt::format("{} cannot be read: {}: more than {} values", name, replay_file_name, e.limit()));
        }
        const Json* format = root.find("format");
        if (!root.is_object() || !format || !format->is_string() || format->text() != replay_format)
            throw ReplayError(fmt::format("{}: the format is not {}", name, replay_format));
        // A file without a version reads as 0 here and is refused like any other unsupported one.
        const std::int64_t version = int_or_zero(root, "version");
        if (version != replay_version)
            throw ReplayError(
                fmt::format("{}: version {} (this release reads version {})", name, version, replay_version));
        replay.release = string_or_empty(root, "release");
        replay.map = map_name(string_or_empty(root, "map"));
        // The one flag that defaults to true; the others are false when missing.
        replay.modern = bool_or(root, "modern", true);
        replay.start.from_save = bool_or(root, "from_save", false);
        replay.start.scenario = static_cast<std::uint32_t>(int_or_zero(root, "scenario"));
        replay.start.first_of_run = bool_or(root, "first_of_run", false);
        replay.start.day_night = bool_or(root, "day_night", false);
        if (const Json* setup = root.find("new_game_setup"))
            replay.start.new_game_setup = setup->is_bool() && setup->flag();
        if (const Json* rules = root.find("rules")) replay.start.rules = save::options_from_json(*rules, nullptr);
        const std::int64_t ticks = int_or_zero(root, "ticks");
        // Negative counts are set to 0 before the cast, since -1 would otherwise become the
        // largest unsigned value.
        replay.ticks = ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks);
        // A replay is played by running every tick; a crafted count would keep a seek busy for days.
        if (replay.ticks > replay_max_ticks)
            throw ReplayError(fmt::format("{}: {} ticks, more than {}", name, replay.ticks, replay_max_ticks));
        if (const Json* end = root.find("end"); end && end->is_object()) {
            replay.end[0] = static_cast<std::uint16_t>(int_or_zero(*end, "year"));
            replay.end[1] = static_cast<std::uint16_t>(int_or_zero(*end, "month"));
            replay.end[2] = static_cast<std::uint16_t>(int_or_zero(*end, "day"));
        }
        replay.final_hash = string_or_empty(root, "final_hash");
        if (const Json* checkpoints = root.find("checkpoints"); checkpoints && checkpoints->is_array())
            for (const Json& element : checkpoints->items()) {
                if (!element.is_array() || element.items().size() != 2) continue;
                replay.checkpoints.push_back(ReplayCheckpoint{static_cast<std::uint64_t>(element.items()[0].as_int(0)),
                                                              element.items()[1].text()});
            }
        // Unlike the members above, the journal has no default: a file without it is refused.
        const Json* journal = root.find("journal");
        if (!journal) throw ReplayError(fmt::format("{}: no journal", name));
        replay.journal = save::commands_from_json(*journal);
    } catch (const ReplayError&) {
        // Passed on unchanged, or the last handler would wrap a finished message in a second one.
        // `std::bad_alloc` also needs its handler before that one, as it derives from
        // `std::exception`.
        throw;
    } catch (const std::bad_alloc&) {
        throw out_of_memory(name);
    } catch (const std::exception& error) {
        throw ReplayError(fmt::format("{} cannot be read: {}", name, error.what()));
    }
    return replay;
}

// The new recording is made complete in the ".tmp" folder, the current one is moved to ".old", and
// then the new one takes its name. A failure while writing the files therefore leaves the current
// recording where it was.
void write_replay(const ReplayFile& replay, const fs::path& folder) {
    const std::string name = log::path_text(folder);
    VLM_LOG_SCOPE("write_replay", "folder={} ticks={} commands={}", name, replay.ticks, replay.journal.size());
    // Built and measured before the disk is touched, so an oversized replay changes nothing there.
    const std::string text = replay_json_text(replay);
    // What is written must read back: a description above the reader's limit is refused here.
    if (text.size() > replay_max_bytes())
        throw ReplayError(fmt::format("{}: {} would be {} bytes, more than the limit of {}", name, replay_file_name,
                                      text.size(), replay_max_bytes()));
    const fs::path work = work_folder(folder);
    const fs::path old = old_folder(folder);
    std::error_code ignored;
    // A device, a pipe or a file at the replay's name is no replay: it is never moved aside and removed.
    if (const fs::file_status status = fs::symlink_status(folder, ignored);
        !ignored && fs::exists(status) && !fs::is_directory(status) && !fs::is_symlink(status))
        throw ReplayError(fmt::format("{} is not a folder", name));
    // A write interrupted between its two renames left the last good recording aside: it comes
    // back first, so that it stays the replay until this one is whole.
    if (!fs::exists(folder, ignored) && fs::exists(old / replay_file_name, ignored)) fs::rename(old, folder, ignored);
    // Never into a mount point: one at either name, or below it, stays, and a work folder that keeps
    // one is never written into.
    os::remove_tree(old);
    if (const std::error_code kept = os::remove_tree(work))
        throw ReplayError(fmt::format("{}: {} cannot be removed: {}", name, log::path_text(work), kept.message()));

    save::IoReport report;
    // The kind follows `from_save`, and `read_replay` picks its set by the same flag, so the two
    // choices must stay in step.
    replay.start.files.write(work / "START", replay.start.from_save ? save::WriteKind::save : save::WriteKind::map,
                             report);
    // Stricter than the reading side, which stops only on `failed`: here a single reported problem
    // abandons the write before the current recording is moved.
    if (!report.problems.empty() || report.failed)
        throw ReplayError(fmt::format("{}: the start files cannot be written: {}", name, report.summary()));

    {
        // Binary mode keeps the file's size equal to the size checked above. The inner block
        // closes the stream before the folder is renamed, which Windows can refuse while a file
        // inside is open.
        std::ofstream out(work / replay_file_name, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Flushing before the test brings out errors for data still in the buffer, such as a full
        // disk.
        out.flush();
        if (!out) throw ReplayError(fmt::format("{}: {} cannot be written", name, replay_file_name));
    }

    std::error_code error;
    // Between the two renames no folder has the replay's name and the last good copy is in ".old";
    // that is the state the recovery step above repairs on the next write.
    const bool had_old = fs::exists(folder, ignored);
    if (had_old) fs::rename(folder, old, error);
    if (error) throw ReplayError(fmt::format("{} cannot be put in place: {}", name, error.message()));
    fs::rename(work, folder, error);
    if (error) {
        // Puts the previous recording back when the new one could not take its place.
        if (had_old) fs::rename(old, folder, ignored);
        throw ReplayError(fmt::format("{} cannot be put in place: {}", name, error.message()));
    }
    // Only now is the previous recording given up, with the new one already under the final name.
    os::remove_tree(old);
    VLM_LOG("app", info, "replay written to {}: {} ticks, {} commands", name, replay.ticks, replay.journal.size());
}

// Returns the name that was claimed, not its path, and leaves an empty folder there. For "a" it
// tries "a", then "a-2", "a-3" and so on.
std::string claim_replay_folder(const fs::path& folder, const std::string& name) {
    // More games of one map in one second than this are not played on one player folder.
    constexpr int most_tried = 10'000;
    std::error_code error;
    fs::create_directories(folder, error);
    for (int number = 1; number <= most_tried; ++number) {
        const std::string taken = number == 1 ? name : fmt::format("{}-{}", name, number);
        // Creating the folder is the claim: of two games only one creates it.
        if (fs::create_directory(folder / fs::u8path(taken), error)) return taken;
        // `create_directory` returns false without an error for a folder that already exists,
        // which moves on to the next number. A real error would meet each name alike, so it ends
        // the search.
        if (error) break;
    }
    throw ReplayError(fmt::format("no replay folder can be made for {} in {}: {}", name, log::path_text(folder),
                                  error ? error.message() : std::string("every numbered name is taken")));
}

namespace {

/// `read_replay` with the folder's name as it is shown; a lack of memory passes to the caller.
ReplayFile read_replay_named(const fs::path& folder, const std::string& name) {
    // A link is followed as the listing follows it; a pipe or a device is still refused.
    const save::BoundedRead read =
        read_player_file(folder / replay_file_name, replay_max_bytes(), save::OverLimit::read_nothing);
    if (read.error) throw ReplayError(fmt::format("{} is not a replay: {} is missing", name, replay_file_name));
    if (read.over_limit)
        throw ReplayError(fmt::format("{} cannot be read: {} bytes, more than the limit of {}", name,
                                      std::max<std::uint64_t>(read.size, read.bytes.size()), replay_max_bytes()));
    // The description has to be parsed before the start files are read, because its `from_save`
    // decides which kind of set START holds.
    ReplayFile replay = replay_from_json_text(
        std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()), name);

    save::IoReport report;
    try {
        replay.start.files = save::SaveSet::read(
            folder / "START", replay.start.from_save ? save::SetKind::save : save::SetKind::map, report);
    } catch (const std::bad_alloc&) {
        // Let through so that `read_replay` can give its own message; the handler below would show
        // the library's text.
        throw;
    } catch (const std::exception& error) {
        throw ReplayError(fmt::format("{}: the start files cannot be read: {}", name, error.what()));
    }
    if (report.failed) throw ReplayError(fmt::format("{}: the start files cannot be read: {}", name, report.summary()));
    // Set from the place the replay was read from, as the JSON does not hold it.
    replay.start.folder = folder.string();
    return replay;
}

} // namespace

// One handler here covers memory running out while the description's bytes or the start files are
// loaded.
ReplayFile read_replay(const fs::path& folder) {
    const std::string name = log::path_text(folder);
    VLM_LOG_SCOPE("read_replay", "folder={}", name);
    try {
        return read_replay_named(folder, name);
    } catch (const std::bad_alloc&) {
        throw out_of_memory(name);
    }
}

// Each replay is read in full, start files included, so a listed one could be loaded a moment ago;
// the cost grows with the size of the recordings.
std::vector<ReplayInfo> list_replays(const fs::path& folder) {
    std::vector<fs::path> paths;
    each_replay_folder(folder, [&](const fs::path& path) {
        paths.push_back(path);
        return true;
    });
    // Directory order is unspecified, so the paths are sorted, in descending order: "a-2" comes
    // before "a".
    std::sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) { return b < a; });
    std::vector<ReplayInfo> list;
    for (const fs::path& path : paths) {
        try {
            const ReplayFile replay = read_replay(path);
            list.push_back(ReplayInfo{path, replay.map, replay.end, replay.ticks});
        } catch (const std::exception& error) {
            VLM_LOG("app", warn, "replay {} left out of the list: {}", vlm::log::path_text(path),
                    log::printable(error.what(), 4096));
        }
    }
    return list;
}

// Stops at the first folder with a REPLAY.JSON and does not open it, so this can be true while
// `list_replays` returns an empty list because none could be read.
bool has_replays(const fs::path& folder) {
    bool found = false;
    each_replay_folder(folder, [&](const fs::path&) {
        found = true;
        return false;
    });
    return found;
}

} // namespace vlm::app
