#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/cli/interrupts.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/export_target.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/save/file_read.hpp>
#include <vlm/save/new_game.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/save/writer_lock.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::cli {
namespace {

using save::SaveSet;

constexpr std::string_view usage_text =
    "usage: save info <folder>\n"
    "       save roundtrip <folder> [--out <dir>] [--verbose]\n"
    "       save to-save <map folder> --out <dir>\n"
    "       save newgame <folder> --out <dir> [--scenario <1..10>]\n"
    "  info       list the files, the AV.DAT header and the check value\n"
    "  roundtrip  read, decode AV.DAT, encode it again and compare every file byte\n"
    "             for byte; with --out also write the set there and compare the\n"
    "             re-read copy; --verbose also lists the files that match\n"
    "  to-save    write a map folder as a complete save folder (CE/CI/CJ in the\n"
    "             reset state) without starting a new game: the map's stored date\n"
    "             and cash are kept\n"
    "  newgame    start a new game from a map folder and write it as a save set\n"
    "             to --out; the scenario is the nn of a folder named MAPnn, else\n"
    "             --scenario\n";

constexpr Action actions[] = {{"info"}, {"roundtrip"}, {"to-save"}, {"newgame"}};

// Names and texts from a folder reach the terminal without their control bytes.
constexpr std::size_t max_shown_text = 256;

void out(std::string_view text) {
    write_stdout(text);
}

std::size_t files_of(const SaveSet& set) {
    return set.is_save ? save::save_file_count : save::map_file_count;
}

void print_info(const SaveSet& set) {
    const save::AvImage image = set.av();
    const sim::GameState& s = image.state;
    out(fmt::format("  {}: scenario {}, name '{}', date {:03}-{:02}-{:02} {:02}:{:03}, cash {} units\n",
                    set.is_save ? "save" : "map", save::av_word(image, save::av_offset::scenario),
                    log::printable(formats::game_text_to_utf8(save::av_name(image)), max_shown_text), s.year, s.month,
                    s.day, s.hour, s.sub_tick, s.cash));
    const auto stored = static_cast<std::int16_t>(save::av_word(image, save::av_offset::check_value));
    const auto computed = static_cast<std::int16_t>(save::av_check_value(image));
    out(fmt::format("  check value: stored {}, computed {}{}\n", stored, computed,
                    stored == computed ? "" : "  (differs; never checked by the game)"));
    if (const auto problem = sim::check_game_state(s)) out(fmt::format("  state: {}\n", *problem));
    if (const save::Sidecar* sidecar = set.find_sidecar())
        out(fmt::format("  sidecar: version {}, release '{}', {}\n", sidecar->version,
                        log::printable(sidecar->release, max_shown_text),
                        sidecar->vanilla ? "vanilla" : "remake only"));
}

void print_issues(const save::IoReport& report) {
    for (const save::IoProblem& problem : report.problems)
        out(fmt::format("  issue: {}: {}\n", log::printable(problem.file, max_shown_text),
                        log::printable(problem.text, 4096)));
}

std::size_t print_roundtrip_diff(const SaveSet& first, const SaveSet& second, bool verbose) {
    std::size_t differing = 0;
    for (std::size_t i = 0; i < files_of(first); ++i) {
        const save::SaveFileInfo& info = save::save_file_table[i];
        const auto& a = first.file(info.file);
        const auto& b = second.file(info.file);
        if (a == b) {
            if (verbose) out(fmt::format("  same {}\n", info.name));
            continue;
        }
        const auto [at_a, at_b] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        out(fmt::format("  DIFF {}: first difference at offset 0x{:04X}\n", info.name, at_a - a.begin()));
        ++differing;
    }
    return differing;
}

std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return text;
}

/// The size of a set file on the disk, through a link; a folder, pipe, device or a link that leads
/// nowhere fails the command with its name and the reason.
std::uint64_t set_file_size(const std::filesystem::path& path) {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error == std::errc::not_supported) throw std::runtime_error(log::path_text(path) + ": not a regular file");
    if (error) throw std::filesystem::filesystem_error("cannot get file size", path, error);
    return size;
}

// The files on the disk against the set that was decoded and encoded again.
std::size_t compare_with_disk(const std::filesystem::path& folder, const SaveSet& copy) {
    std::size_t differing = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = upper_case(entry.path().filename().string());
        for (std::size_t i = 0; i < files_of(copy); ++i) {
            const save::SaveFileInfo& info = save::save_file_table[i];
            if (name != info.name) continue;
            // A folder, pipe or device under a set file's name holds nothing the game could load:
            // the round trip fails on it. Its size is asked without opening it, so a pipe never waits.
            if (set_file_size(entry.path()) != info.size) break;
            // A file of the table's size that cannot be read (no access, a link) is no copy of the set.
            const save::BoundedRead read = save::read_bounded(entry.path(), info.size);
            if (read.error || read.size != info.size || read.bytes != copy.file(info.file)) {
                out(fmt::format("  DIFF {} differs from the file on disk\n", info.name));
                ++differing;
            }
            break;
        }
    }
    return differing;
}

// Writing into the folder that is read would replace the very files being compared or started from.
bool out_is_source(std::string_view action, const std::filesystem::path& folder, const std::filesystem::path& out) {
    std::error_code error;
    if (!std::filesystem::equivalent(folder, out, error)) return false;
    VLM_LOG("cli", error, "save {}: --out is the folder being read", action);
    return true;
}

// The player's game media and the game data an import wrote are only ever read.
bool out_never_written(std::string_view action, const std::filesystem::path& out, const std::string& out_text) {
    std::string reason;
    if (editor::is_game_media(out))
        reason = fmt::format("{} is below original/cd or original/floppy: the game media are never written",
                             log::printable(out_text, max_shown_text));
    else if (editor::inside_imported_data(out))
        reason = fmt::format("{} lies inside imported game data: the game data are never written",
                             log::printable(out_text, max_shown_text));
    if (reason.empty()) return false;
    VLM_LOG("cli", error, "save {}: {}", action, reason);
    return true;
}

int info(const std::filesystem::path& folder, const std::string& folder_text) {
    save::IoReport report;
    const SaveSet set = SaveSet::read(folder, save::SetKind::detect, report);
    out(log::printable(folder_text, max_shown_text) + "\n");
    print_info(set);
    print_issues(report);
    if (set.block_name())
        out(fmt::format("  marker file: {} ({} bytes)\n", log::printable(*set.block_name(), max_shown_text),
                        set.block().size()));
    out(fmt::format("  original loader would {}\n", report.failed ? "report an error" : "succeed"));
    return 0;
}

/// Where `--out` leads and how it was given: the checks, the lock and the write take the folder,
/// resolved once, so that a link changed meanwhile never moves the write; the lines name the text.
struct OutFolder {
    std::filesystem::path folder;
    std::string text;
};

// A folder no write can make is refused before its parent folder or its lock file is made: the
// refusal leaves nothing behind. The line names `--out` as given.
bool out_refused(std::string_view action, const OutFolder& to) {
    const std::string shown = log::printable(to.text, max_shown_text);
    std::optional<std::string> reason = editor::name_too_long(to.folder, shown);
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(to.folder, error);
    if (!reason && !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status))
        reason = fmt::format("'{}' exists and is not a folder", shown);
    if (!reason) return false;
    VLM_LOG("cli", error, "save {}: {}", action, *reason);
    return true;
}

/// Removes the part files that writes of a set into `folder` by processes that have ended left there.
void remove_ended_part_files_of_set(const std::filesystem::path& folder) {
    for (const save::SaveFileInfo& info : save::save_file_table)
        os::remove_ended_part_files(folder / info.name);
    for (const std::string_view name : {save::save_marker, save::map_marker, save::sidecar_file_name})
        os::remove_ended_part_files(folder / name);
}

// The files of a folder's own that the written set does not carry. A game keeps what its slot
// lists show beside the set, "SLOT.JSON" and "THUMB.PNG"; this tool has neither a palette for the
// picture nor the game's autosave count, so it writes neither, and the old slot's go with its set:
// a slot it wrote lists as one of the plain mode, named by its set, and an autosave slot written so
// is the oldest one. A set without a sidecar leaves the old set's out too. Each goes only under
// its name as written: a user's "thumb.png" or "slot.json" is no slot's file and stays.
std::vector<std::string_view> dropped_files(const SaveSet& set) {
    std::vector<std::string_view> dropped = {"SLOT.JSON", "THUMB.PNG"};
    if (!set.find_sidecar()) dropped.push_back(save::sidecar_file_name);
    return dropped;
}

// The write went to the resolved folder; its problems name the folder as `--out` gave it.
void name_as_given(save::IoReport& report, const OutFolder& to) {
    const std::string resolved = log::to_utf8(to.folder);
    // An empty text is found everywhere: there is nothing of it to put back.
    if (resolved.empty()) return;
    std::string given = to.text;
    while (given.size() > 1 && given.back() == '/')
        given.pop_back();
    const auto rename = [&](std::string& text) {
        for (std::size_t at = text.find(resolved); at != std::string::npos; at = text.find(resolved, at)) {
            const std::size_t end = at + resolved.size();
            // Only the folder itself or a path inside it, not a sibling whose name begins alike.
            if (end < text.size() && std::string_view("/': ").find(text[end]) == std::string_view::npos) {
                at = end;
                continue;
            }
            text.replace(at, resolved.size(), given);
            at += given.size();
        }
    };
    for (save::IoProblem& problem : report.problems) {
        rename(problem.file);
        rename(problem.text);
    }
}

// Writes the set into the folder under the folder's lock: a folder of a set's files only is built
// whole beside it and swapped in, any other is written file by file. What went wrong is in the
// report; nothing when the lock is refused, which is logged.
std::optional<save::IoReport> write_set(std::string_view command, const SaveSet& set, save::WriteKind kind,
                                        const OutFolder& out) {
    // Held from the first part file to the last rename: two runs never put their files into one
    // folder by turns. Only the folder that holds it is made first: a missing folder is the writer's
    // to make, and one that a killed write moved aside is put back under the lock. A folder whose
    // parent cannot be made gets no lock file beside it: its write fails and says why.
    std::error_code made;
    std::filesystem::create_directories(os::folder_of(out.folder), made);
    // The lock a game takes for a slot, "<name>.lock" beside the folder: a game saving into the
    // folder and this command exclude each other.
    std::optional<save::WriterLock> lock;
    if (!made) lock.emplace(save::folder_lock_file(out.folder));
    const bool unlockable = lock && lock->state() == save::WriterLock::State::unlockable;
    if (lock && !lock->held() && !unlockable) {
        VLM_LOG("cli", error, "save to {} failed: {}", log::printable(out.text, max_shown_text), lock->problem());
        return std::nullopt;
    }
    // Only where the system says the place takes no lock is the folder written without one.
    if (unlockable) VLM_LOG("cli", warn, "{}: written without a lock: {}", command, lock->problem());
    remove_ended_part_files_of_set(out.folder);
    // A kill leaves the old set or the new one there, never a mix of both.
    save::IoReport written = editor::write_set_folder(set, out.folder, kind, {}, dropped_files(set));
    // A request that stopped the write cancels the command; a set that was put in place is written.
    if (!written.problems.empty()) content::throw_if_interrupted();
    name_as_given(written, out);
    return written;
}

int roundtrip(const std::filesystem::path& folder, const std::string& folder_text, const std::optional<OutFolder>& to,
              bool verbose) {
    save::IoReport report;
    const SaveSet first = SaveSet::read(folder, save::SetKind::detect, report);
    out(log::printable(folder_text, max_shown_text) + "\n");
    print_issues(report);

    SaveSet copy = first;
    copy.set_av(first.av(), save::AvWriteMode::patch);
    std::size_t problems = print_roundtrip_diff(first, copy, verbose);
    problems += compare_with_disk(folder, copy);

    if (to) {
        // As a save is written: one whole set in the folder, whatever it held before.
        const int stopped = run_interruptible("save roundtrip", [&] {
            const auto kind = first.is_save ? save::WriteKind::save : save::WriteKind::map;
            const std::optional<save::IoReport> written = write_set("save roundtrip", copy, kind, *to);
            if (!written) {
                ++problems;
                return 0;
            }
            print_issues(*written);
            problems += written->problems.size();
            // A folder that the write could not make holds nothing to read back: its issues above
            // say why, and the round trip still ends with its count.
            std::error_code missing;
            if (!std::filesystem::is_directory(to->folder, missing)) return 0;
            save::IoReport reread;
            const SaveSet third =
                SaveSet::read(to->folder, first.is_save ? save::SetKind::save : save::SetKind::map, reread);
            print_issues(reread);
            problems += print_roundtrip_diff(first, third, verbose);
            return 0;
        });
        if (stopped != 0) return stopped;
    }
    out(problems != 0 ? fmt::format("  round trip: {} problem(s)\n", problems) : "  round trip: identical\n");
    return problems != 0 ? 1 : 0;
}

// Writes the set as a save with a sidecar and prints it, and where it went only when the write
// succeeded; 1 when the write met a problem. Ctrl-C and termination requests stop the write before
// the set is put in place: the folder keeps its files, and the command ends as a signalled one.
// From the first rename on the set is written and reported so.
int write_as_save(std::string_view command, SaveSet& set, const OutFolder& to, std::string_view written_line) {
    return run_interruptible(command, [&] {
        set.sidecar();
        const std::optional<save::IoReport> written = write_set(command, set, save::WriteKind::save, to);
        if (!written) return 1;
        print_issues(*written);
        print_info(set);
        // A failed write says so in its issues above; it is never reported as written.
        if (!written->problems.empty()) return 1;
        out(fmt::format("  written to {}{}\n", log::printable(to.text, max_shown_text), written_line));
        return 0;
    });
}

int to_save(const std::filesystem::path& folder, const OutFolder& to) {
    save::IoReport report;
    SaveSet set = SaveSet::read(folder, save::SetKind::map, report);
    print_issues(report);
    return write_as_save("save to-save", set, to, " as a save");
}

// `scenario` is --scenario's number, 0 when it is not given: the folder's name then tells it.
int newgame(const std::filesystem::path& folder, const std::string& folder_text, const OutFolder& to,
            std::uint32_t scenario) {
    if (scenario == 0) scenario = save::scenario_from_folder(folder_text);
    save::IoReport report;
    SaveSet set = SaveSet::read(folder, save::SetKind::map, report);
    print_issues(report);
    if (scenario == 0) {
        VLM_LOG("cli", error, "save newgame: no scenario number in '{}'; pass --scenario",
                log::printable(folder_text, max_shown_text));
        return 2;
    }
    save::start_new_game(set, scenario, sim::default_world(), save::LoadHooks{}, sim::RuleOptions{},
                         save::StartOverrides{});
    return write_as_save("save newgame", set, to, "");
}

int usage_error(std::string_view reason) {
    VLM_LOG("cli", error, "save: {}", reason);
    write_text(stderr, usage_text);
    return 2;
}

int run(const Context& context) {
    constexpr std::string_view value_options[] = {"--out", "--scenario"};
    constexpr std::string_view flags[] = {"--verbose"};
    std::string error;
    const auto args = parse_args(context.args, value_options, flags, error);
    if (!args || args->positionals.size() != 2)
        return usage_error(error.empty() ? "expected: info|roundtrip|newgame <folder>" : error);

    const std::string& action = args->positionals[0];
    const std::string& folder_text = args->positionals[1];
    const std::filesystem::path folder = utf8_path(folder_text);
    VLM_LOG_SCOPE("SaveCommand", "action={} folder={}", log::printable(action, max_shown_text),
                  log::printable(folder_text, max_shown_text));
    // An empty --out (what an unset variable in --out "$DIR" gives) names no folder: it is refused
    // as a missing one, also by a round trip, which would otherwise write its copy nowhere.
    std::optional<std::string> out_text = args->value("--out");
    const bool empty_out = out_text && out_text->empty();
    if (empty_out) out_text.reset();
    const bool known = action == "info" || action == "roundtrip" || action == "to-save" || action == "newgame";
    if (!known) return usage_error(fmt::format("unknown action '{}'", log::printable(action, max_shown_text)));
    if (action == "info") return info(folder, folder_text);
    // Read before anything else, as every number option is: a scenario the game does not have is
    // a usage error, whatever the folder's name says.
    const auto scenario = action == "newgame"
                              ? number_option(*args, "--scenario", save::first_scenario, save::last_scenario, 0, error)
                              : std::optional<std::int64_t>(0);
    if (!scenario) return usage_error(error);
    if (!out_text && (action != "roundtrip" || empty_out)) {
        VLM_LOG("cli", error, "save {}: --out <dir> is required", action);
        return 2;
    }
    // Resolved once: every check and step after takes this one folder.
    std::optional<OutFolder> to;
    if (out_text) to = OutFolder{save::resolved_folder(utf8_path(*out_text)), *out_text};
    if (to && out_is_source(action, folder, to->folder)) return 2;
    if (to && out_never_written(action, to->folder, to->text)) return 1;
    if (to && out_refused(action, *to)) return 1;
    if (action == "roundtrip") return roundtrip(folder, folder_text, to, args->has("--verbose"));
    if (action == "to-save") return to_save(folder, *to);
    return newgame(folder, folder_text, *to, static_cast<std::uint32_t>(*scenario));
}

const CommandRegistration registration({"save", "info|roundtrip|newgame|to-save <folder> [--out <dir>]",
                                        "inspect, round-trip and start games from original-format map/save folders",
                                        run, usage_text, actions});

} // namespace
} // namespace vlm::cli
