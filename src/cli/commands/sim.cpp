/*
 * Runs the game simulation from the command line, either over a synthetic economy with no map or
 * over a new game built from a map folder and the program file's tables, and prints rows by day or
 * year. The command's entry function checks every option first, reads the command list and probes
 * the journal path, and then hands over to one of the two runs. Both runs settle the rules first,
 * since the patched parameters feed the new game, then start it, schedule the commands and tick
 * until enough rows are printed or the game ends. The journal is written last. Exit code 2 means a
 * wrong command line, 1 a failed run or an invalid state, and 0 a finished run, also when the game
 * was won or lost.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/file_lookup.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/mods/rule_patch.hpp>
#include <vlm/save/av.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/journal.hpp>
#include <vlm/save/new_game.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/city_world.hpp>
#include <vlm/sim/city/growth.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/game_end.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/rule_set.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/movement.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/sim/transport/transport_world.hpp>
#include <vlm/sim/world.hpp>
#include <vlm/world/exe_tables.hpp>
#include <vlm/world/map_data.hpp>

#ifdef VLM_SIM_RUN_TEST_BUILDS
#include "sim_run_test_builds.hpp"
#endif

namespace {

namespace fs = std::filesystem;
using vlm::cli::ParsedArgs;
using vlm::cli::write_stdout;

// The one-line form, appended in brackets to usage errors. The same options are spelled out in
// help_text and in the registration at the end, and the parser knows them through value_options
// and flag_options, so a new option has to be added in each of these places.
constexpr std::string_view usage_text =
    "usage: sim run --days N [--cash X] [--income X] [--loan X --term 1..3] [--commands <file>] [--journal <file>] "
    "[--trace]\n"
    "       sim run (--days N | --years N) --map <folder> --exe <_.EXE> [--data <game folder>] [--no-tax] "
    "[--commands <file>] [--journal <file>] [--trace]\n"
    "       both: [--option <id>[=value]]... [--mods-dir <dir> [--enable <id>]... [--edition <id>]] "
    "[--rng-clock game|nominal] [--modern]";

constexpr std::string_view help_text =
    "usage: sim run --days N [--cash X] [--income X] [--loan X --term 1..3]\n"
    "               [--commands <file>] [--journal <file>] [--trace]\n"
    "       sim run (--days N | --years N) --map <folder> --exe <_.EXE>\n"
    "               [--data <game folder>] [--no-tax] [--commands <file>]\n"
    "               [--journal <file>] [--trace]\n"
    "       both: [--option <id>[=value]]... [--rng-clock game|nominal] [--modern]\n"
    "             [--mods-dir <dir> [--enable <id>]... [--edition <id>]\n"
    "             [--editions <dir>]]\n"
    "  without --map: the synthetic economy and bank, a row a day (--cash, --income,\n"
    "  --loan and its --term in years set its start); with --map and --exe: a new\n"
    "  game on a map folder with the program file's tables, a row a day or a year\n"
    "  --data        the game folder (default: the map folder's parent)\n"
    "  --commands    player commands from a command list (JSON)\n"
    "  --journal     write the commands run as a journal that replays the same run\n"
    "  --option      a rule option, as 'mod rules' lists them\n"
    "  --mods-dir    the rules files of the mods in this folder patch the rules;\n"
    "                --enable loads only these mods, --edition and --editions say\n"
    "                which edition the mods are checked against\n"
    "  --rng-clock   the clock of the random generator (default game)\n"
    "  --trace       log the simulation's trace lines\n";

// The registration passes this list on, but run compares the positional with "run" itself, so a
// new action needs a change in both.
constexpr vlm::cli::Action actions[] = {{"run"}};

// Options that take a value. The array size is written out: a count larger than the list would
// leave empty names at its end, and a smaller one does not compile.
constexpr std::array<std::string_view, 17> value_options = {
    "--days",     "--years",   "--cash",   "--income",   "--loan",   "--term",    "--map",      "--exe",      "--data",
    "--commands", "--journal", "--option", "--mods-dir", "--enable", "--edition", "--editions", "--rng-clock"};
constexpr std::array<std::string_view, 3> flag_options = {"--trace", "--no-tax", "--modern"};

// 998 years of 365 days make 364,270 days, so both limits allow about the same span. The usage
// error in run repeats the two numbers as text and has to change with them.
constexpr std::int64_t max_days = 364'270;
constexpr std::int64_t max_years = 998;
constexpr std::int32_t synthetic_land_value = 847'700;
constexpr std::int32_t synthetic_share_capital = 103'847'964;

// What the options --commands and --journal leave for the run. An empty journal path means that no
// journal was asked for, and an empty command list schedules nothing.
struct CommandFiles {
    std::vector<vlm::sim::cmd::Issued> commands;
    fs::path journal;
};

/// The synthetic run's world: no models, and a land value that sums to the same total over the map's
/// 128 rows in every run.
class SyntheticWorld : public vlm::sim::World {
public:
    // Also copied into the start state's valuation_sum, so that the stored sum and the sum over
    // the rows agree from the first tick.
    std::int32_t total = synthetic_land_value;
    // Row 0 takes the remainder of the division, so that no unit is lost. With 847,700 the
    // quotient is 6,622 and the remainder 84: row 0 returns 6,706 and the other 127 rows 6,622
    // each, which adds up to 847,700 again.
    int land_row_value(unsigned row) override { return total / 128 + (row == 0 ? total % 128 : 0); }
};

// For messages only: files are opened through the path itself, never through this text.
std::string shown_path(const fs::path& path) {
    return vlm::log::printable(path.string(), 1024);
}

// A missing option means the game clock. An unknown word gives no value, which run turns into a
// usage error instead of falling back to a default.
std::optional<vlm::sim::RngClock> rng_clock(const ParsedArgs& args) {
    const auto text = args.value("--rng-clock");
    if (!text || *text == "game") return vlm::sim::RngClock::game;
    if (*text == "nominal") return vlm::sim::RngClock::nominal;
    return std::nullopt;
}

// Returns the exit code for a wrong command line, so that a check in run can log and leave in one
// statement.
int usage_error(std::string_view message) {
    VLM_LOG("cli", error, "sim run: {} ({})", message, usage_text);
    return 2;
}

/// The whole file when the path names a regular file of at most `limit` bytes; else `problem` says why
/// not, or stays empty while `size` tells a file that is too large.
std::optional<std::string> read_regular_file(const fs::path& path, std::uintmax_t limit, std::uintmax_t& size,
                                             std::string& problem) {
    // Passed to the file system calls so that they report through it instead of throwing.
    std::error_code error;
    size = 0;
    // A path that does not exist passes this test, and the failed open below then gives the
    // reason. A directory or a pipe stops here, before the open, which on a pipe could wait for a
    // writer.
    if (fs::exists(path, error) && !fs::is_regular_file(path, error)) {
        problem = vlm::formats::open_failure_text(path, 0);
        return std::nullopt;
    }
    // Cleared so that a code left by an earlier call is not reported as the reason of this open.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = vlm::formats::open_failure_text(path, errno);
        return std::nullopt;
    }
    // On failure the returned size is a huge value. The problem text set next keeps the caller
    // from reporting that as a file over the limit.
    size = fs::file_size(path, error);
    if (error) problem = error.message();
    // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
    // exactly the limit is accepted.
    if (error || size > limit) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file that shrank after its size was taken delivers fewer bytes and counts as a failure,
    // not as a shorter text. An empty file asks for 0 bytes and gets 0, so it returns an empty
    // text, which is still a value.
    if (in.gcount() == static_cast<std::streamsize>(text.size())) return text;
    problem = "reading failed";
    return std::nullopt;
}

// Logs the reason of a failure itself, so the caller just ends the run. The vector is assigned
// after the whole text has been parsed, so a bad list leaves it as it was.
bool read_commands(const fs::path& path, std::vector<vlm::sim::cmd::Issued>& commands) {
    std::uintmax_t size = 0;
    std::string problem;
    const auto text = read_regular_file(path, vlm::save::journal_max_bytes, size, problem);
    if (!text) {
        // No text and no problem together mean one thing in read_regular_file: the size is over
        // the limit.
        if (problem.empty())
            VLM_LOG("cli", error, "sim run: command list {}: {} bytes, more than the limit of {}", shown_path(path),
                    size, vlm::save::journal_max_bytes);
        else
            VLM_LOG("cli", error, "sim run: cannot open the command list {}: {}", shown_path(path), problem);
        return false;
    }
    // The parser reports a bad list by throwing. Caught here, it becomes a message with the file's
    // name and a failed result.
    try {
        commands = vlm::save::commands_from_text(*text);
    } catch (const std::exception& error) {
        VLM_LOG("cli", error, "sim run: command list {}: {}", shown_path(path),
                vlm::log::printable(error.what(), 1024));
        return false;
    }
    VLM_LOG("cli", info, "sim run: {} commands from {}", commands.size(), shown_path(path));
    return true;
}

/// Why the journal cannot be written, found before the run so that a long run is not lost at its end;
/// empty when it can. A journal that does not exist yet is created and removed again, so a run that
/// fails leaves nothing behind; one that exists stays as it is until the run writes it.
std::string journal_problem(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is missing counts as
    // existing and is not removed after the probe.
    const bool existed = fs::exists(fs::symlink_status(path, error));
    const fs::file_status status = fs::status(path, error);
    // Answered before the probe, so that a folder gets its own message and no open is tried on it.
    if (fs::is_directory(status)) return vlm::formats::open_failure_text(path, 0);
    // A device or a pipe is written into at the end, never replaced; opening a pipe now would wait
    // for its reader.
    if (fs::exists(status) && !fs::is_regular_file(status)) return {};
    errno = 0;
    // Append mode creates a missing file but does not cut an existing one. A plain output open
    // would empty an old journal here, before the run has anything to replace it with.
    std::ofstream probe(path, std::ios::binary | std::ios::app);
    if (!probe.is_open()) return vlm::formats::open_failure_text(path, errno);
    // Closed before the removal, since Windows normally refuses to delete a file that is still
    // open.
    probe.close();
    if (!existed) fs::remove(path, error);
    return {};
}

// Called after the run's summary is printed, so a failed write costs the journal and the exit code
// but not the results. Without a journal path it succeeds and does nothing.
bool write_journal(const vlm::sim::Simulation& sim, const CommandFiles& files) {
    if (files.journal.empty()) return true;
    const std::string text = vlm::save::commands_to_json(sim.journal).dump(true);
    if (const std::string problem = vlm::cli::write_whole_file(files.journal, text); !problem.empty()) {
        VLM_LOG("cli", error, "sim run: cannot write the journal {}: {}", shown_path(files.journal), problem);
        return false;
    }
    VLM_LOG("cli", info, "sim run: journal of {} commands written to {}", sim.journal.size(),
            shown_path(files.journal));
    return true;
}

// Stops at the first command the simulation refuses. Both runs then end with exit code 1 before
// their first tick, so a list is not played in part.
bool schedule_commands(vlm::sim::Simulation& sim, const CommandFiles& files) {
    for (const auto& issued : files.commands)
        if (!sim.schedule(issued)) return false;
    return true;
}

// The date and the cash in a line are those of the state at printing time, and commands taken in
// one call share them. The loops therefore call this right after each tick; a later call would
// show a later date. The tick number is the command's own.
void print_executed(vlm::sim::Simulation& sim) {
    const auto executed = sim.take_executed();
    if (executed.empty()) return;
    const auto& s = sim.state;
    std::string out;
    for (const auto& entry : executed) {
        const auto& r = entry.result;
        fmt::format_to(std::back_inserter(out),
                       "cmd tick {} {:04}-{:02}-{:02} {:02}:{:03}  {}{} -> {} message ({:#x}, {:#x}) code {} amount {} "
                       "index {}{}; cash {}\n",
                       entry.issued.tick, s.year, s.month, s.day, s.hour, s.sub_tick,
                       vlm::log::printable(vlm::sim::cmd::describe(entry.issued.command), 1024),
                       entry.issued.free ? " (free)" : "", vlm::sim::cmd::code_name(r.code), r.speaker, r.dialog,
                       r.detail, r.amount, r.index, r.news ? " news" : "", s.cash);
    }
    write_stdout(out);
}

/// Applies the rule patches of the mods that load from "--mods-dir"; nothing without it.
vlm::mods::RulePatchReport patch_rules_from_mods(const ParsedArgs& args, vlm::sim::RuleSet& rule_set) {
    // Without the option the report is empty, so report_rules can call this in any run and the
    // rule set stays as it was.
    const auto dir = args.value("--mods-dir");
    if (!dir) return {};
    const vlm::content::EditionDb editions = vlm::cli::edition_db_from_args(args);
    vlm::mods::ModLoadOptions load;
    load.edition = args.value("--edition").value_or("");
    load.enabled = vlm::cli::enabled_mods_from_args(args);
    // A pointer to the local database. It is declared before the loaded mods and so outlives them;
    // moving it into a narrower scope would leave the pointer dangling.
    load.editions = &editions;
    const vlm::mods::LoadedMods mods(vlm::cli::utf8_path(*dir), load);
    return vlm::mods::patch_rules(rule_set, mods.resolution.loaded, vlm::mods::PackageLimits{});
}

std::string rule_patch_summary(const vlm::mods::RulePatchReport& report) {
    return fmt::format("rule patches: {} file(s) applied, {} key(s) set, {} file(s) rejected, {} conflict(s)",
                       report.files_applied, report.keys_set, report.rejected_files.size(), report.conflicts.size());
}

// Patches the rule set in place and copies the result into the options, then prints the hash line.
// Both runs call it before they create a game state, because the new game is started with these
// options. The map run afterwards writes the same patched set back into its tables.
void report_rules(const ParsedArgs& args, vlm::sim::RuleSet& rule_set, vlm::sim::RuleOptions& options) {
    // A copy taken before the patches. Compared after them, the set would match itself and the
    // count of changed keys would always be 0.
    const vlm::sim::RuleSet vanilla = rule_set;
    const auto report = patch_rules_from_mods(args, rule_set);
    // Replaces the parameters as a whole, and comes before the fingerprint, which is taken over
    // the options too.
    options.params = rule_set.params();
    const std::size_t changed = rule_set.changed_keys(vanilla).size();
    if (args.value("--mods-dir"))
        VLM_LOG("cli", info, "sim run: {}, {} key(s) differ from vanilla", rule_patch_summary(report), changed);
    write_stdout(fmt::format("rules hash {} ({} key(s) patched by mods)\n", rule_set.fingerprint(options), changed));
}

// The columns follow the header that run_synthetic prints, so a change of order or width belongs
// in both.
void write_day_row(const vlm::sim::GameState& s) {
    write_stdout(fmt::format(
        "{:04}-{:02}-{:02}  {:7}  {:11}  {:9}  {:11}  {:10}  {:10}  {:8}\n", s.year, s.month, s.day, s.weekday, s.cash,
        s.loans_total, s.aktiva[vlm::sim::economy::balance_column(s.month)], s.year_result, s.income_tax, s.tax_due));
}

/// "game won ..." or "game lost ...: <reason>" with the date of the end, for a run that stopped
/// because its game ended; empty while the game runs.
std::string game_end_line(const vlm::sim::Simulation& sim) {
    // An invalid state gives an empty text like a running game does, so callers can append the
    // result or test it for emptiness.
    if (sim.outcome != vlm::sim::Outcome::won && sim.outcome != vlm::sim::Outcome::lost) return {};
    const auto& s = sim.state;
    // Searched from the back, so that the latest of several end events counts.
    const auto last = std::find_if(sim.events.rbegin(), sim.events.rend(), [](const vlm::sim::Event& e) {
        return e.kind == vlm::sim::EventKind::won || e.kind == vlm::sim::EventKind::lost;
    });
    const std::string when = fmt::format("{:04}-{:02}-{:02} {:02}:00", s.year, s.month, s.day, s.hour);
    if (sim.outcome == vlm::sim::Outcome::won) return fmt::format("game won on {}: cash {} units\n", when, s.cash);
    // The end of the list is tested before the event is read. If no end event is stored, or the
    // latest one says won although the outcome is lost, reason 3 is used.
    const std::int32_t reason =
        last != sim.events.rend() && last->kind == vlm::sim::EventKind::lost ? last->b : std::int32_t{3};
    return fmt::format("game lost on {}: {}\n", when, vlm::sim::economy::loss_reason_text(reason));
}

/// The money of the game's currency: its cash counts tens of it in every edition.
std::string_view money_word(const vlm::sim::RuleParams& params) {
    // The currency comes from the rule parameters, not from the edition, so a patched currency
    // also changes the word. Currencies without a case of their own print as DM.
    switch (vlm::sim::currency_info(params.economy_currency).currency) {
    case vlm::sim::Currency::dollars:
        return "dollars";
    case vlm::sim::Currency::pounds:
        return "pounds";
    default:
        return "DM";
    }
}

// The checked options of a run without a map. The amounts have passed the range checks in run,
// which the casts to 32 bits in run_synthetic rely on.
struct SyntheticParams {
    std::int64_t days = 0;
    /// The start cash of "--cash"; without it the new game's own, which mods may patch.
    std::optional<std::int64_t> cash;
    // Booked once a day at 12:00 as train income; 0 books nothing.
    std::int64_t income = 0;
    // An amount of 0 means that no loan is taken, and the term, in years, is then unused.
    std::int64_t loan = 0;
    std::int64_t term = 1;
    vlm::sim::RngClock clock = vlm::sim::RngClock::game;
};

// The options come by value, because report_rules fills in their parameters for this run. The
// start cash, the loan and the daily income are laid over an ordinary new game, and the rest is
// left to the simulation.
int run_synthetic(const ParsedArgs& args, const SyntheticParams& p, vlm::sim::RuleOptions options,
                  const CommandFiles& files) {
    VLM_LOG_SCOPE("SimRun", "days={} cash={} income={} loan={} term={}", p.days,
                  p.cash ? std::to_string(*p.cash) : std::string("of the rules"), p.income, p.loan, p.term);
    {
        // There is no program file here, so the set is built without tables, and DM is the
        // currency before the mods' patches.
        auto rule_set = vlm::sim::RuleSet::vanilla(nullptr, nullptr, vlm::sim::Currency::dm);
        report_rules(args, rule_set, options);
    }

    SyntheticWorld world;
    vlm::sim::GameState state;
    // Has to equal the sum of the world's 128 row values, which land_row_value guarantees for this
    // total.
    state.valuation_sum = world.total;
    std::vector<vlm::sim::Event> events;
    vlm::sim::economy::NewGameMapValues map;
    map.share_capital = synthetic_share_capital;
    map.scenario = 0;
    vlm::sim::economy::prepare_tick(state, options);
    vlm::sim::economy::start_new_game(state, world, events, map, options);
    // Set after start_new_game, which fills in the game's own start cash and would overwrite an
    // earlier value.
    if (p.cash) state.cash = *p.cash;

    // The seed is fixed at 1, so the same options and commands give the same run. Replaying a
    // journal depends on this.
    vlm::sim::Simulation sim(state, world, vlm::sim::Rng(1, p.clock), options);
    if (!schedule_commands(sim, files)) return 1;

    write_stdout("date        weekday  cash         loans      aktiva       ytd_profit  income_tax  tax_due\n");
    bool loan_pending = p.loan > 0;
    std::int64_t day = 0;
    // Counts printed rows, not ticks: --days 3 ends after the third midnight, or earlier when the
    // game ends.
    while (sim.outcome == vlm::sim::Outcome::running && day < p.days) {
        sim.tick();
        print_executed(sim);
        const auto& s = sim.state;
        // The rest of the loop is work for full hours. The commands are printed above this line
        // because they can run at any sub-tick.
        if (s.sub_tick != 0) continue;
        // The cast cannot overflow: --income is limited to 1,000,000,000, below the 32-bit maximum
        // of 2,147,483,647.
        if (s.hour == 12 && p.income > 0)
            vlm::sim::economy::book_income(sim.state, vlm::sim::Category::trains, static_cast<std::int32_t>(p.income));
        // Tried at 9:00 on each day while the loan is pending. Amount and term fit 32 bits, since
        // the option limits are 999,999,999 and 3.
        if (s.hour == 9 && loan_pending) {
            const vlm::sim::cmd::LoanTake take{static_cast<std::int32_t>(p.loan), static_cast<std::int32_t>(p.term)};
            // Printed after the next tick, as a command from a list is, so that both show the same date.
            const auto result = sim.execute_now(take, false);
            VLM_LOG("cli", info, "sim run: loan of {} for {} year(s): {} interest {}", p.loan, p.term,
                    vlm::sim::cmd::code_name(result.code), result.amount);
            // Only a closed bank keeps the loan pending for another day. Any other answer, a
            // refusal included, ends the attempts, so the loan is neither taken twice nor asked
            // for without end.
            loan_pending = result.code == vlm::sim::cmd::Code::bank_closed;
        }
        // Midnight already belongs to the next date, so a row carries the date of the day that
        // begins, with the values left by the day before.
        if (s.hour == 0) {
            write_day_row(s);
            ++day;
        }
    }

    // The loan is taken after the print in the loop. If that round was the last, for example
    // because its tick ended the game, the loan's result is shown here.
    print_executed(sim);
    const auto& s = sim.state;
    const std::string_view end = sim.outcome == vlm::sim::Outcome::won    ? "won"
                                 : sim.outcome == vlm::sim::Outcome::lost ? "lost"
                                                                          : "running";
    // The end line stays as it is for its readers; the reason of an ended game follows it, as a
    // map run prints it.
    write_stdout(fmt::format("end: {:04}-{:02}-{:02} {:02}:00 cash {} units ({} {}), game {}\n", s.year, s.month, s.day,
                             s.hour, s.cash, s.cash * 10, money_word(sim.rules.params), end) +
                 game_end_line(sim));
    if (!write_journal(sim, files)) return 1;
    // A won or lost game is a regular result and gives 0.
    return sim.outcome == vlm::sim::Outcome::invalid_state ? 1 : 0;
}

// The program file builds the run recognises. The map-run test program hands in a table of its own,
// since no original program file may be part of a test; the shipped tool knows only the real builds.
std::span<const vlm::formats::ExeBuild> known_exe_builds() {
#ifdef VLM_SIM_RUN_TEST_BUILDS
    return vlm::cli::test::sim_run_exe_builds();
#else
    return vlm::formats::exe_builds();
#endif
}

/// All bytes of one file of the map folder, found in any letter case as the map data is; a missing
/// or unreadable file throws.
std::vector<std::uint8_t> read_map_file(const fs::path& folder, std::string_view name) {
    // If no spelling of the name is found, the plain name is opened anyway, so that the open fails
    // on the path one would expect.
    const fs::path path = vlm::formats::find_file_any_case(folder, name).value_or(folder / name);
    const vlm::formats::FileSource file(path);
    return file.read_bytes(0, file.size());
}

/// Primes the city from the map's AV.DAT before the new game starts it.
void load_city_from_av(vlm::sim::city::City& city, std::span<const std::uint8_t> av, std::uint16_t scenario) {
    // clear_news_flags wants a game state, but the real one does not exist yet. This one is
    // dropped when the function returns.
    vlm::sim::GameState scratch;
    vlm::sim::city::clear_news_flags(city, scratch);
    namespace at = vlm::save::av_offset;
    // Fields are little-endian 16-bit words. The trend and the index can be negative and go
    // through signed_word: the bytes FF FF read as 65,535 with word but as -1 with signed_word.
    const auto word = [&](std::size_t offset) { return vlm::core::le16(av, offset); };
    const auto signed_word = [&](std::size_t offset) { return static_cast<std::int16_t>(word(offset)); };
    auto& c = city.state;
    c.scenario = scenario;
    c.tower_scan = word(at::tower_scan);
    c.forest_scan = word(at::forest_scan);
    c.factory_phase = word(at::factory_phase);
    // Needs a span of at least av_size bytes; taking a longer first part than the span holds is
    // undefined behaviour.
    vlm::save::subsidiaries_from_av(av.first<vlm::save::av_size>(), c.subsidiaries);
    c.airport_count = word(at::airports);
    c.port_count = word(at::ports);
    c.market_trend = signed_word(at::market_trend);
    c.reference_index = signed_word(at::reference_index);
    c.outside_holder = word(at::outside_holder);
    // Cleared, not read from the file, unlike the fields above.
    c.majority_flags = {};
}

/// The network's run counters that the daily table shows, in its column order.
constexpr std::array<vlm::sim::transport::Counter, 5> day_counters = {
    vlm::sim::transport::Counter::cells_moved,      vlm::sim::transport::Counter::station_stops,
    vlm::sim::transport::Counter::boarding_runs,    vlm::sim::transport::Counter::portal_arrivals,
    vlm::sim::transport::Counter::blocked_vehicles,
};

// Value i belongs to entry i of day_counters. print_day_row picks the values by position, so a
// reordered list would put numbers under the wrong headings.
std::array<std::uint64_t, day_counters.size()> day_counter_values(vlm::sim::transport::Network& network) {
    std::array<std::uint64_t, day_counters.size()> values{};
    for (std::size_t i = 0; i < day_counters.size(); ++i)
        values[i] = network.counter(day_counters[i]);
    return values;
}

// The counters run on through the whole game, so a row shows the difference from the previous
// reading. If the moves stood at 1,200 at the last midnight and stand at 1,500 now, the row shows
// 300.
void print_day_row(const vlm::sim::GameState& s, vlm::sim::transport::Network& network,
                   std::array<std::uint64_t, day_counters.size()>& baselines) {
    const auto now = day_counter_values(network);
    // Entry 1 of an account's day row is the day that has just closed.
    constexpr std::size_t closed_day = 1;
    const auto trains = static_cast<std::size_t>(vlm::sim::Category::trains);
    const auto buses = static_cast<std::size_t>(vlm::sim::Category::buses);
    write_stdout(fmt::format("{:04}-{:02}-{:02}  {:5}  {:8}  {:9}  {:7}  {:7}  {:7}  {:7}  {:5}  {:5}  {}\n", s.year,
                             s.month, s.day, now[0] - baselines[0], now[1] - baselines[1], now[2] - baselines[2],
                             now[3] - baselines[3], now[4] - baselines[4], s.income[trains][closed_day],
                             s.income[buses][closed_day], s.expenses[trains][closed_day], s.expenses[buses][closed_day],
                             s.cash));
    // Stored after the row is printed. Without this the next row would count from the start of the
    // run again.
    baselines = now;
}

/// What the yearly table shows as differences from its previous row.
struct YearBaselines {
    // Zero at the start, so the opening row shows the counters as the new game left them.
    std::uint64_t growth = 0;
    std::uint64_t news = 0;
};

// Growth and news are differences from the previous row, while storeys and declines are totals
// since the start. The baselines are updated at the end, so a second call for the same date would
// show 0 for both differences.
void print_year_row(const vlm::sim::GameState& s, vlm::sim::city::City& city,
                    const vlm::sim::transport::Network& network, YearBaselines& baselines) {
    using vlm::sim::city::Statistic;
    auto& c = city.state;
    // Wider than a price, since already two 16-bit prices can exceed 65,535. The average printed
    // from it is a whole number with the fraction dropped.
    std::uint32_t price_sum = 0;
    for (const std::uint16_t price : s.share_price)
        price_sum += price;
    // Four kinds of construction make up the one growth column. Added storeys have a column of
    // their own and are not part of the sum.
    const std::uint64_t growth = c.statistic(Statistic::business_buildings_built) +
                                 c.statistic(Statistic::towers_started) + c.statistic(Statistic::buildings_grown) +
                                 c.statistic(Statistic::passages_built);
    const std::uint64_t news = c.statistic(Statistic::news_fired);
    write_stdout(fmt::format(
        "{:04}-{:02}-{:02}  {:6}  {:6}  {:5}  {:5}  {:5}  {:5}  {:4}  {:4}  {:6}  {:6}  {:6}  {:5}  {:4}  {:11}\n",
        s.year, s.month, s.day, s.share_price[0], price_sum / s.share_price.size(), c.market_trend, s.economy_index,
        s.economy_phase, c.outside_holder, network.city_inputs.size_class, c.population, growth - baselines.growth,
        c.statistic(Statistic::storeys_added), c.statistic(Statistic::decline_changes), s.track_length,
        news - baselines.news, s.cash));
    baselines = {growth, news};
}

/// Vehicles standing on the map: bought (a model) and placed.
std::size_t vehicles_on_map(const vlm::sim::transport::Network& network) {
    return static_cast<std::size_t>(
        std::count_if(network.vehicles.begin(), network.vehicles.end(), [](const vlm::sim::transport::Vehicle& v) {
            return (v.flags & vlm::sim::transport::on_map_flag) != 0 && v.model != 0;
        }));
}

// run fills this by position, so the order of the members matters. Exactly one of days and years
// is above 0, and years above 0 selects the yearly table.
struct MapRunParams {
    std::int64_t days = 0;
    std::int64_t years = 0;
    fs::path map;
    fs::path exe;
    // Used for the base price files; the map itself is read from the map folder.
    fs::path data;
    vlm::sim::RngClock clock = vlm::sim::RngClock::game;
};

// The order is fixed by what each step reads: tables from the program file, rules patched and
// written back into them, map layers and vehicles, city values, the new game, and then the
// simulation attached to the same network and city. Failures are logged and give 1 before the
// first tick.
int run_map(const ParsedArgs& args, const MapRunParams& p, vlm::sim::RuleOptions options, const CommandFiles& files) {
    namespace transport = vlm::sim::transport;
    namespace city_ns = vlm::sim::city;
    using city_ns::Statistic;
    const std::string map_text = shown_path(p.map);
    VLM_LOG_SCOPE("SimRunMap", "days={} years={} map={} exe={}", p.days, p.years, map_text, shown_path(p.exe));

    // This load and the table read below stand outside a try block, so an exception from either
    // leaves the function.
    const vlm::world::MapData map = vlm::world::MapData::load(p.map);
    const vlm::world::GameTables tables =
        vlm::world::read_exe_tables_from(vlm::formats::FileSource(p.exe), known_exe_builds());

    // Both are large: the transport side and the city of a whole map.
    auto network = std::make_unique<transport::Network>();
    // Created after the network, whose address it is given, and so destroyed before it.
    auto city = std::make_unique<city_ns::City>(network.get());
    // The tables arrive in pieces, each placed at its own offset. complete() then tells whether
    // the pieces left a gap, and it is asked before the tables are used.
    for (const auto& window : tables.transport_windows)
        network->tables.fill(window.ds, window.bytes);
    for (const auto& window : tables.city_windows)
        city->tables.fill(window.ds, window.bytes);
    if (!network->tables.complete() || !city->tables.complete()) {
        VLM_LOG("cli", error, "sim run: the EXE reader did not cover all transport/city table ranges");
        return 1;
    }

    {
        // Built from the filled tables, so that vanilla means this program file and the changed
        // keys are counted against it. The currency follows the recognised edition.
        auto rule_set =
            vlm::sim::RuleSet::vanilla(&network->tables, &city->tables, vlm::sim::currency_for_edition(tables.build));
        report_rules(args, rule_set, options);
        // Writes the patched values back. Without it the options would carry the mods' rules while
        // network and city still worked from the original tables.
        rule_set.apply(&network->tables, &city->tables);
    }
    // Has to follow apply, so that it sees the patched tables.
    city->refresh_tables();
    // After report_rules, which has put the patched parameters into the options.
    network->rules = options;

    // A missing price file is a warning, not an error: the run goes on without its values.
    for (const auto& path : city_ns::load_base_prices(city->state.base_prices, p.data))
        VLM_LOG("cli", warn, "sim run: {} missing or not 6144 bytes; its palette words stay 0", shown_path(path));
    // In the order of the name templates: entry 0 is the train, 1 the station, 2 the bus stop. An
    // empty template leaves the name as it is.
    std::string* const names[] = {&network->tables.train_name, &network->tables.station_name,
                                  &network->tables.bus_stop_name};
    for (std::size_t i = 0; i < tables.name_templates.size(); ++i)
        if (!tables.name_templates[i].empty()) *names[i] = tables.name_templates[i];

    // Refused before the folder's layers are loaded, so no run starts on data it cannot take in
    // full.
    if (const auto extension = vlm::save::catalogue_extension(p.map)) {
        VLM_LOG("cli", error, "sim run: {}", vlm::save::unlimited_catalogue_note(map_text, *extension));
        return 1;
    }
    const auto& f = map.files;
    // The further files are read only when the layers were accepted, and both failures share the
    // message below.
    bool complete = network->layers.assign_files(f.mb, f.mr, f.mh, f.ma, f.db, f.dr, f.dc);
    if (complete) {
        const auto pb = read_map_file(p.map, "PB.DAT");
        const auto ap = read_map_file(p.map, "AP.DAT");
        const auto sb = read_map_file(p.map, "SB.DAT");
        const auto as = read_map_file(p.map, "AS.DAT");
        // Taken from the map data if that already holds it, and read from the folder otherwise.
        const auto at = f.at.empty() ? read_map_file(p.map, "AT.DAT") : f.at;
        // The arguments are all byte vectors and stand in the reverse order of the reads above.
        // The compiler would not notice two of them swapped.
        complete = network->load_files(at, as, sb, ap, pb);
    }
    if (!complete) {
        VLM_LOG("cli", error, "sim run: {} is not a complete map/save folder (see the errors above)", map_text);
        return 1;
    }

    auto scenario = static_cast<std::uint16_t>(vlm::save::scenario_from_folder(p.map.string()));
    // A folder whose name gives no valid number still runs, as scenario 1, with a warning. A map
    // in a renamed folder can thus start a different scenario than before.
    if (scenario < vlm::save::first_scenario || scenario > vlm::save::last_scenario) {
        VLM_LOG("cli", warn, "sim run: no scenario number in the folder name {}; using 1", map_text);
        scenario = 1;
    }

    // The worlds are stacked: the city's world refers to the transport world, which refers to the
    // default one. The simulation is given just the outermost, and the inner ones have to live as
    // long as it does.
    transport::TransportWorld transport_world(*network, vlm::sim::default_world());
    city_ns::CityWorld city_world(city.get(), &transport_world);
    load_city_from_av(*city, f.av, scenario);
    // The new game draws from this generator, so the city points to it until the simulation has
    // its own.
    vlm::sim::Rng rng(1, p.clock);
    city->rng = &rng;

    // The folder is read a second time as a save set, because start_new_game takes its data in
    // that form.
    vlm::save::SaveSet set;
    try {
        vlm::save::IoReport report;
        set = vlm::save::SaveSet::read(p.map, vlm::save::SetKind::map, report);
        // A set that holds less than its folder, its sidecar unread, would start a different game.
        if (report.failed || report.incomplete) {
            VLM_LOG("cli", error, "sim run: {} cannot be read: {}", map_text,
                    vlm::log::printable(report.summary(), 4096));
            return 1;
        }
    } catch (const std::exception& error) {
        VLM_LOG("cli", error, "sim run: {} cannot be read: {}", map_text, vlm::log::printable(error.what(), 4096));
        return 1;
    }

    // Called back from within start_new_game. The functions capture locals by reference, which
    // holds because the call ends before those locals do.
    vlm::save::LoadHooks hooks;
    // Builds the inputs whose size class the other hook prints, so it has to run before that one.
    hooks.after_economy = [&] { network->city_inputs.build(network->layers, *network); };
    // The city is rebuilt before the line is printed; population and prices would otherwise be
    // those from before the rebuild.
    hooks.with_state = [&](vlm::sim::GameState& state) {
        city_ns::rebuild_on_load(*city, state);
        network->sync_state(state);
        // B[1] is the source's word 1 (the high word of its pointer word), B[2] the price of the hour.
        write_stdout(fmt::format(
            "map {} (scenario {}): city size {} population {} track length {}; economy index {}; base prices B[1] "
            "{:#06x} B[2] {:#06x}\n",
            vlm::log::printable(vlm::formats::game_text_to_utf8(map.summary().name), 64), scenario,
            network->city_inputs.size_class, city->state.population, state.track_length, state.economy_index,
            city->state.base_prices.pointer_word >> 16, city_ns::base_prices(*city, state)[2]));
    };
    vlm::sim::GameState state;
    try {
        state = vlm::save::start_new_game(set, scenario, city_world, hooks, options, {}).image.state;
    } catch (const std::exception& error) {
        VLM_LOG("cli", error, "sim run: new game on {} (scenario {}) failed: {}", map_text, scenario,
                vlm::log::printable(error.what(), 4096));
        return 1;
    }

    write_stdout(fmt::format("vehicles on the map: {}; subsidiaries {} (value {}); start cash {}\n",
                             vehicles_on_map(*network), city->state.subsidiaries.count_all(), state.asset_values[2],
                             state.cash));

    // Takes over the generator as the new game left it, so the sequence continues and does not
    // start again from the seed.
    vlm::sim::Simulation sim(state, city_world, rng, options);
    // The simulation holds a copy of the generator. If the city kept the local one, the two would
    // draw from separate sequences and the run would change.
    city->rng = &sim.rng;
    // Passes plain pointers; ownership stays with this function. The simulation is declared later
    // and so ends before both.
    sim.attach(network.get(), city.get());
    if (!schedule_commands(sim, files)) return 1;

    if (p.years > 0) {
        write_stdout(
            "date        R-IX    avg     trend  index phase holder size  pop   growth  storeys declines track  "
            "news cash\n");
        YearBaselines baselines;
        // An opening row before the first tick, which also sets the baselines. A run with --years
        // 3 therefore prints four rows, three of them counted.
        print_year_row(sim.state, *city, *network, baselines);
        for (std::int64_t rows = 0; rows < p.years && sim.outcome == vlm::sim::Outcome::running;) {
            sim.tick();
            print_executed(sim);
            const auto& s = sim.state;
            // True for one tick a year, midnight of 1 April. Without the sub-tick test each tick
            // of that hour would print a row.
            if (s.sub_tick == 0 && s.hour == 0 && s.day == 1 && s.month == 4) {
                print_year_row(s, *city, *network, baselines);
                ++rows;
            }
            // The city's events are taken after each tick and dropped, since this run does not
            // show them.
            city->take_events();
        }
    } else {
        write_stdout(
            "date        moves  arrivals  boardings  portals  blocked  income0  income1  cost0  cost1  cash\n");
        // Read after the new game has started, so that the first row leaves out what its set-up
        // counted. There is no opening row here: N days give N rows.
        auto baselines = day_counter_values(*network);
        for (std::int64_t rows = 0; rows < p.days && sim.outcome == vlm::sim::Outcome::running;) {
            sim.tick();
            print_executed(sim);
            city->take_events();
            if (sim.state.sub_tick == 0 && sim.state.hour == 0) {
                print_day_row(sim.state, *network, baselines);
                ++rows;
            }
        }
    }

    // Counters since the start of the game, without the baselines of the rows, so they can exceed
    // the sum of the daily columns. The outcome is printed as its number.
    auto& cs = city->state;
    write_stdout(fmt::format(
        "totals: moves {}, arrivals {}, boardings {}, blocked turns {}; growth sites {}, steps {}, towers {}/{} "
        "(started/removed), storeys {}, business {}, passages {}, declines {}, material failures {}, factory units "
        "{}, news {}; outcome {}\n",
        network->counter(transport::Counter::cells_moved), network->counter(transport::Counter::station_stops),
        network->counter(transport::Counter::boarding_runs), network->counter(transport::Counter::blocked_vehicles),
        cs.statistic(Statistic::growth_sites_visited), cs.statistic(Statistic::buildings_grown),
        cs.statistic(Statistic::towers_started), cs.statistic(Statistic::towers_removed),
        cs.statistic(Statistic::storeys_added), cs.statistic(Statistic::business_buildings_built),
        cs.statistic(Statistic::passages_built), cs.statistic(Statistic::decline_changes),
        cs.statistic(Statistic::material_refusals), cs.statistic(Statistic::factory_units_placed),
        cs.statistic(Statistic::news_fired), static_cast<unsigned>(sim.outcome)));
    if (const std::string end = game_end_line(sim); !end.empty()) write_stdout(end);
    if (!write_journal(sim, files)) return 1;
    return sim.outcome == vlm::sim::Outcome::invalid_state ? 1 : 0;
}

// Checks that need no file come before the command list is read and the journal probed, so most
// wrong command lines fail without touching the disk.
int run(const vlm::cli::Context& context) {
    std::string error;
    const auto parsed = vlm::cli::parse_args(context.args, value_options, flag_options, error);
    // The parser sets the error text only when it fails. A command line that parses but names no
    // or another action gets the fixed message instead.
    if (!parsed || parsed->positionals.size() != 1 || parsed->positionals[0] != "run") {
        VLM_LOG("cli", error, "sim: {} ({})",
                parsed ? std::string("expected the action 'run'") : vlm::log::printable(error, 1024), usage_text);
        return 2;
    }
    const ParsedArgs& args = *parsed;

    std::string number_error;
    // After the first bad number the later calls return nothing without parsing, so the message
    // names the first mistake. The results may not be dereferenced before number_error has been
    // checked.
    const auto number = [&](std::string_view option, std::int64_t min, std::int64_t max, std::int64_t fallback) {
        return number_error.empty() ? vlm::cli::number_option(args, option, min, max, fallback, number_error)
                                    : std::nullopt;
    };
    // 0 stands for "not given" here and for the years: a typed 0 is below the minimum of 1 and is
    // an error.
    const auto days = number("--days", 1, max_days, 0);
    const auto years = number("--years", 1, max_years, 0);
    // The fallback never reaches a run, because the synthetic parameters take this value only if
    // --cash was given.
    const auto cash = number("--cash", -1'000'000'000, 2'000'000'000, 12'500'000);
    const auto income = number("--income", 0, 1'000'000'000, 0);
    const auto loan = number("--loan", 0, 999'999'999, 0);
    const auto term = number("--term", 1, 3, 1);
    if (!number_error.empty()) return usage_error(number_error);
    // An empty --editions names no folder with or without --mods-dir, which alone reads it.
    for (const auto& [option, what] : {std::pair{"--journal", "file"}, std::pair{"--editions", "folder"}})
        if (const std::string empty = vlm::cli::empty_path_error(args.value(option), option, what); !empty.empty())
            return usage_error(empty);
    // Asks for the option itself, since the parsed term is 1 both when it is missing and when 1
    // was typed.
    if (args.value("--term") && !args.value("--loan")) return usage_error("--term goes with --loan");
    const bool has_map = args.value("--map").has_value();
    // The two tests are equal when both options are given or neither is. With --days 5 alone they
    // are true and false, and the check passes; --years alone passes only with a map.
    if ((*days != 0) == (*years != 0) || (*years != 0 && !has_map))
        return usage_error("--days N (1..364270) or, with --map, --years N (1..998) is required");

    const auto clock = rng_clock(args);
    if (!clock) return usage_error("--rng-clock must be 'game' or 'nominal'");
    if (std::string mods_error; !vlm::cli::mods_dir_from_args(args, mods_error)) {
        VLM_LOG("cli", error, "sim run: {}", mods_error);
        return 2;
    }

    if (args.has("--trace")) {
        std::string trace_error;
        // Tracing affects the log and not the result, so a failure here is a warning and the run
        // goes on.
        if (!vlm::log::apply_level_spec("sim=trace", &trace_error))
            VLM_LOG("cli", warn, "sim run: cannot enable tracing: {}", trace_error);
    }

    vlm::sim::RuleOptions options;
    options.tweak_no_tax = args.has("--no-tax");
    options.modern = args.has("--modern");
    // Applied after the two flags, so an option that sets the same rule as a flag has the last
    // word.
    for (const auto& text : args.values("--option")) {
        std::string option_error;
        if (!vlm::sim::parse_option_value(options, text, &option_error)) {
            VLM_LOG("cli", error, "sim run: --option {}: {}", vlm::log::printable(text, 1024),
                    vlm::log::printable(option_error, 1024));
            return 2;
        }
    }
    for (const auto& line : vlm::sim::active_options_text(options))
        VLM_LOG("cli", info, "sim run: rule option {}", line);

    CommandFiles files;
    // Read completely before the journal is touched, so the list's own path may also be given as
    // the journal. That is why it is not among the inputs checked below.
    if (const auto path = args.value("--commands"))
        if (!read_commands(vlm::cli::utf8_path(*path), files.commands)) return 1;
    if (const auto path = args.value("--journal")) {
        files.journal = vlm::cli::utf8_path(*path);
        if (const std::string problem = journal_problem(files.journal); !problem.empty()) {
            VLM_LOG("cli", error, "sim run: cannot write the journal {}: {}", shown_path(files.journal), problem);
            return 1;
        }
        // Written over the program file or a map file, the journal would replace the game it ran.
        std::vector<fs::path> inputs;
        // A synthetic run names neither map nor program file, so the list stays empty.
        if (const auto map = args.value("--map")) inputs = vlm::cli::map_files_in(vlm::cli::utf8_path(*map));
        if (const auto exe = args.value("--exe")) inputs.push_back(vlm::cli::utf8_path(*exe));
        if (vlm::cli::overwrites_input(files.journal, inputs, {})) {
            VLM_LOG("cli", error, "sim run: cannot write the journal {}: it is a file being read",
                    shown_path(files.journal));
            return 1;
        }
    }

    const bool has_exe = args.value("--exe").has_value();
    if (has_map != has_exe) return usage_error("--map and --exe go together");
    if (has_map) {
        MapRunParams params{
            *days, *years, vlm::cli::utf8_path(*args.value("--map")), vlm::cli::utf8_path(*args.value("--exe")),
            {},    *clock};
        // "maps/MAP05/" names the same folder as "maps/MAP05": its game folder is "maps".
        const fs::path folder = params.map.has_filename() ? params.map : params.map.parent_path();
        // An explicit --data wins over the folder above the map.
        params.data = args.value("--data") ? vlm::cli::utf8_path(*args.value("--data")) : folder.parent_path();
        return run_map(args, params, options, files);
    }

    // The cash is passed on only when it was typed. Otherwise it stays empty, and the new game
    // keeps the start cash of its rules, which mods may have changed.
    const SyntheticParams params{*days, args.value("--cash") ? cash : std::nullopt, *income, *loan, *term, *clock};
    return run_synthetic(args, params, options, files);
}

// A namespace-scope object, so its constructor registers the command during start-up without a
// call from elsewhere. The texts and the action list it uses are compile-time constants and are
// ready by then.
const vlm::cli::CommandRegistration registration({
    "sim",
    "run --days N [--cash X] [--income X] [--loan X --term 1..3] | (--days N | --years N) --map <folder> --exe "
    "<_.EXE> [--data <game folder>] [--no-tax]; both: [--commands <file>] [--journal <file>] [--option "
    "<id>[=value]]... [--mods-dir <dir> [--enable <id>]...] [--modern] [--trace]",
    "run the simulation (synthetic economy, or a real map with vehicles, city growth, stock market and news) and "
    "print a daily or yearly summary",
    run,
    help_text,
    actions,
});

} // namespace
