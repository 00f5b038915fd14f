#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/mods/rule_patch.hpp>
#include <vlm/save/journal.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/rule_set.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/world.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::cli::ParsedArgs;
using vlm::cli::write_stdout;

constexpr std::string_view usage_text =
    "usage: sim run --days N [--cash X] [--income X] [--loan X --term 1..3] [--commands <file>] [--journal <file>] "
    "[--trace]\n"
    "       sim run (--days N | --years N) --map <folder> --exe <_.EXE> [--data <game folder>] [--no-tax] "
    "[--commands <file>] [--journal <file>] [--trace]   (not built yet)\n"
    "       both: [--option <id>[=value]]... [--mods-dir <dir> [--enable <id>]... [--edition <id>]] "
    "[--rng-clock game|nominal] [--modern]";

constexpr std::array<std::string_view, 17> value_options = {
    "--days",     "--years",   "--cash",   "--income",   "--loan",   "--term",    "--map",      "--exe",      "--data",
    "--commands", "--journal", "--option", "--mods-dir", "--enable", "--edition", "--editions", "--rng-clock"};
constexpr std::array<std::string_view, 3> flag_options = {"--trace", "--no-tax", "--modern"};

constexpr std::int64_t max_days = 364'270;
constexpr std::int64_t max_years = 998;
constexpr std::int32_t synthetic_land_value = 847'700;
constexpr std::int32_t synthetic_share_capital = 103'847'964;

struct CommandFiles {
    std::vector<vlm::sim::cmd::Issued> commands;
    fs::path journal;
};

/// The synthetic run's world: no models, and a land value that sums to the same total over the map's
/// 128 rows in every run.
class SyntheticWorld : public vlm::sim::World {
public:
    std::int32_t total = synthetic_land_value;
    int land_row_value(unsigned row) override { return total / 128 + (row == 0 ? total % 128 : 0); }
};

std::string shown_path(const fs::path& path) {
    return vlm::log::printable(path.string(), 1024);
}

std::optional<vlm::sim::RngClock> rng_clock(const ParsedArgs& args) {
    const auto text = args.value("--rng-clock");
    if (!text || *text == "game") return vlm::sim::RngClock::game;
    if (*text == "nominal") return vlm::sim::RngClock::nominal;
    return std::nullopt;
}

int usage_error(std::string_view message) {
    VLM_LOG("cli", error, "sim run: {} ({})", message, usage_text);
    return 2;
}

/// The whole file when the path names a regular file of at most `limit` bytes; else `problem` says why
/// not, or stays empty while `size` tells a file that is too large.
std::optional<std::string> read_regular_file(const fs::path& path, std::uintmax_t limit, std::uintmax_t& size,
                                             std::string& problem) {
    std::error_code error;
    size = 0;
    if (fs::exists(path, error) && !fs::is_regular_file(path, error)) {
        problem = vlm::formats::open_failure_text(path, 0);
        return std::nullopt;
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = vlm::formats::open_failure_text(path, errno);
        return std::nullopt;
    }
    size = fs::file_size(path, error);
    if (error) problem = error.message();
    if (error || size > limit) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.gcount() == static_cast<std::streamsize>(text.size())) return text;
    problem = "reading failed";
    return std::nullopt;
}

bool read_commands(const fs::path& path, std::vector<vlm::sim::cmd::Issued>& commands) {
    std::uintmax_t size = 0;
    std::string problem;
    const auto text = read_regular_file(path, vlm::save::journal_max_bytes, size, problem);
    if (!text) {
        if (problem.empty())
            VLM_LOG("cli", error, "sim run: command list {}: {} bytes, more than the limit of {}", shown_path(path),
                    size, vlm::save::journal_max_bytes);
        else
            VLM_LOG("cli", error, "sim run: cannot open the command list {}: {}", shown_path(path), problem);
        return false;
    }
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
    const bool existed = fs::exists(fs::symlink_status(path, error));
    if (fs::exists(path, error) && !fs::is_regular_file(path, error)) return vlm::formats::open_failure_text(path, 0);
    errno = 0;
    std::ofstream probe(path, std::ios::binary | std::ios::app);
    if (!probe.is_open()) return vlm::formats::open_failure_text(path, errno);
    probe.close();
    if (!existed) fs::remove(path, error);
    return {};
}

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

bool schedule_commands(vlm::sim::Simulation& sim, const CommandFiles& files) {
    for (const auto& issued : files.commands)
        if (!sim.schedule(issued)) return false;
    return true;
}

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
                       static_cast<unsigned>(r.code), r.amount, r.index, r.news ? " news" : "", s.cash);
    }
    write_stdout(out);
}

/// Applies the rule patches of the mods that load from "--mods-dir"; nothing without it.
vlm::mods::RulePatchReport patch_rules_from_mods(const ParsedArgs& args, vlm::sim::RuleSet& rule_set) {
    const auto dir = args.value("--mods-dir");
    if (!dir) return {};
    const vlm::content::EditionDb editions = vlm::cli::edition_db_from_args(args);
    vlm::mods::ModLoadOptions load;
    load.edition = args.value("--edition").value_or("");
    load.enabled = vlm::cli::enabled_mods_from_args(args);
    load.editions = &editions;
    const vlm::mods::LoadedMods mods(vlm::cli::utf8_path(*dir), load);
    return vlm::mods::patch_rules(rule_set, mods.resolution.loaded, vlm::mods::PackageLimits{});
}

std::string rule_patch_summary(const vlm::mods::RulePatchReport& report) {
    return fmt::format("rule patches: {} file(s) applied, {} key(s) set, {} file(s) rejected, {} conflict(s)",
                       report.files_applied, report.keys_set, report.rejected_files.size(), report.conflicts.size());
}

void report_rules(const ParsedArgs& args, vlm::sim::RuleSet& rule_set, vlm::sim::RuleOptions& options) {
    const vlm::sim::RuleSet vanilla = rule_set;
    const auto report = patch_rules_from_mods(args, rule_set);
    options.params = rule_set.params();
    const std::size_t changed = rule_set.changed_keys(vanilla).size();
    if (args.value("--mods-dir"))
        VLM_LOG("cli", info, "sim run: {}, {} key(s) differ from vanilla", rule_patch_summary(report), changed);
    write_stdout(fmt::format("rules hash {} ({} key(s) patched by mods)\n", rule_set.fingerprint(options), changed));
}

void write_day_row(const vlm::sim::GameState& s) {
    write_stdout(fmt::format("{:04}-{:02}-{:02}  {:7}  {:11}  {:9}  {:11}  {:10}  {:10}  {:8}\n", s.year, s.month,
                             s.day, s.weekday, s.cash, s.loans_total,
                             s.aktiva[vlm::sim::economy::balance_column(s.month)], s.profit, s.income_tax, s.tax_due));
}

struct SyntheticParams {
    std::int64_t days = 0;
    std::int64_t cash = 0;
    std::int64_t income = 0;
    std::int64_t loan = 0;
    std::int64_t term = 1;
    vlm::sim::RngClock clock = vlm::sim::RngClock::game;
};

int run_synthetic(const ParsedArgs& args, const SyntheticParams& p, vlm::sim::RuleOptions options,
                  const CommandFiles& files) {
    VLM_LOG_SCOPE("SimRun", "days={} cash={} income={} loan={} term={}", p.days, p.cash, p.income, p.loan, p.term);
    {
        auto rule_set = vlm::sim::RuleSet::vanilla(nullptr, nullptr, vlm::sim::Currency::dm);
        report_rules(args, rule_set, options);
    }

    SyntheticWorld world;
    vlm::sim::GameState state;
    state.valuation_sum = world.total;
    std::vector<vlm::sim::Event> events;
    vlm::sim::economy::NewGameMapValues map;
    map.share_capital = synthetic_share_capital;
    map.scenario = 0;
    vlm::sim::economy::prepare_tick(state, options);
    vlm::sim::economy::start_new_game(state, world, events, map, options);
    state.cash = p.cash;

    vlm::sim::Simulation sim(state, world, vlm::sim::Rng(1, p.clock), options);
    if (!schedule_commands(sim, files)) return 1;

    write_stdout("date        weekday  cash         loans      aktiva       ytd_profit  income_tax  tax_due\n");
    bool loan_pending = p.loan > 0;
    std::int64_t day = 0;
    while (sim.outcome == vlm::sim::Outcome::running && day < p.days) {
        sim.tick();
        print_executed(sim);
        const auto& s = sim.state;
        if (s.sub_tick != 0) continue;
        if (s.hour == 12 && p.income > 0)
            vlm::sim::economy::book_income(sim.state, vlm::sim::Category::trains, static_cast<std::int32_t>(p.income));
        if (s.hour == 9 && loan_pending) {
            const vlm::sim::cmd::LoanTake take{static_cast<std::int32_t>(p.loan), static_cast<std::int32_t>(p.term)};
            // Printed after the next tick, as a command from a list is, so that both show the same date.
            const auto result = sim.execute_now(take, false);
            VLM_LOG("cli", info, "sim run: loan of {} for {} year(s): {} interest {}", p.loan, p.term,
                    vlm::sim::cmd::code_name(result.code), result.amount);
            loan_pending = result.code == vlm::sim::cmd::Code::bank_closed;
        }
        if (s.hour == 0) {
            write_day_row(s);
            ++day;
        }
    }

    print_executed(sim);
    const auto& s = sim.state;
    const std::string_view end = sim.outcome == vlm::sim::Outcome::won    ? "won"
                                 : sim.outcome == vlm::sim::Outcome::lost ? "lost"
                                                                          : "running";
    write_stdout(fmt::format("end: {:04}-{:02}-{:02} {:02}:00 cash {} units ({} DM), game {}\n", s.year, s.month, s.day,
                             s.hour, s.cash, s.cash * 10, end));
    if (!write_journal(sim, files)) return 1;
    return sim.outcome == vlm::sim::Outcome::invalid_state ? 1 : 0;
}

int run(const vlm::cli::Context& context) {
    std::string error;
    const auto parsed = vlm::cli::parse_args(context.args, value_options, flag_options, error);
    if (!parsed || parsed->positionals.size() != 1 || parsed->positionals[0] != "run") {
        VLM_LOG("cli", error, "sim: {} ({})",
                parsed ? std::string("expected the action 'run'") : vlm::log::printable(error, 1024), usage_text);
        return 2;
    }
    const ParsedArgs& args = *parsed;

    std::string number_error;
    const auto number = [&](std::string_view option, std::int64_t min, std::int64_t max, std::int64_t fallback) {
        return number_error.empty() ? vlm::cli::number_option(args, option, min, max, fallback, number_error)
                                    : std::nullopt;
    };
    const auto days = number("--days", 1, max_days, 0);
    const auto years = number("--years", 1, max_years, 0);
    const auto cash = number("--cash", -1'000'000'000, 2'000'000'000, 12'500'000);
    const auto income = number("--income", 0, 1'000'000'000, 0);
    const auto loan = number("--loan", 0, 999'999'999, 0);
    const auto term = number("--term", 1, 3, 1);
    if (!number_error.empty()) return usage_error(number_error);
    const bool has_map = args.value("--map").has_value();
    if ((*days != 0) == (*years != 0) || (*years != 0 && !has_map))
        return usage_error("--days N (1..364270) or, with --map, --years N (1..998) is required");

    const auto clock = rng_clock(args);
    if (!clock) return usage_error("--rng-clock must be 'game' or 'nominal'");

    if (args.has("--trace")) {
        std::string trace_error;
        if (!vlm::log::apply_level_spec("sim=trace", &trace_error))
            VLM_LOG("cli", warn, "sim run: cannot enable tracing: {}", trace_error);
    }

    vlm::sim::RuleOptions options;
    options.tweak_no_tax = args.has("--no-tax");
    options.modern = args.has("--modern");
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
    if (const auto path = args.value("--commands"))
        if (!read_commands(vlm::cli::utf8_path(*path), files.commands)) return 1;
    if (const auto path = args.value("--journal")) {
        files.journal = vlm::cli::utf8_path(*path);
        if (const std::string problem = journal_problem(files.journal); !problem.empty()) {
            VLM_LOG("cli", error, "sim run: cannot write the journal {}: {}", shown_path(files.journal), problem);
            return 1;
        }
    }

    const bool has_exe = args.value("--exe").has_value();
    if (has_map != has_exe) return usage_error("--map and --exe go together");
    // The map run comes with the map library.
    if (has_map) {
        VLM_LOG("cli", error, "sim run: --map is not built yet");
        return 2;
    }

    const SyntheticParams params{*days, *cash, *income, *loan, *term, *clock};
    return run_synthetic(args, params, options, files);
}

const vlm::cli::CommandRegistration registration({
    "sim",
    "run --days N [--cash X] [--income X] [--loan X --term 1..3] | (--days N | --years N) --map <folder> --exe "
    "<_.EXE> [--data <game folder>] [--no-tax]; both: [--commands <file>] [--journal <file>] [--option "
    "<id>[=value]]... [--mods-dir <dir> [--enable <id>]...] [--modern] [--trace]",
    "run the simulation on the synthetic economy, or on a real map with vehicles, city growth, stock market and news "
    "(not built yet), and print a daily or yearly summary; with the rule patches of mods (--mods-dir, --enable)",
    run,
});

} // namespace
