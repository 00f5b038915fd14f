/*
 * Carries out the mod command: it validates or fully checks one mod package, lists the installed
 * mods in load order, and prints the references for rules, the Lua API and the linter. The entry
 * function hands four actions their own arguments to parse, while validate and list share one
 * parse made there. Reports are mostly gathered in a string and written to standard output, while
 * usage and read errors go to the log. Status 0 is success, 1 a failed check, rejected package or
 * failed output file, 2 a wrong command line or path, and 3 a program file whose tables cannot be
 * read.
 */
#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/cli/mod_check.hpp>
#include <vlm/cli/progress.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/mods/hd_art.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/mods/original_files.hpp>
#include <vlm/mods/package.hpp>
#include <vlm/mods/versions.hpp>
#include <vlm/scripting/lint.hpp>
#include <vlm/scripting/mod_info.hpp>
#include <vlm/sim/city/city_tables.hpp>
#include <vlm/sim/rule_catalogue.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/rule_set.hpp>
#include <vlm/sim/transport/tables.hpp>
#include <vlm/world/exe_tables.hpp>

namespace {

using Args = std::span<const std::string_view>;

// Logged when the words fit no action or the shared parse of validate and list fails; the other
// actions log a usage of their own.
constexpr std::string_view usage_text =
    "mod: usage: mod validate <folder|zip> [--editions <dir>] | mod check <folder|zip> [--days N] [--strict] "
    "[--migrate-from <version>] [--editions <dir>] | mod list [--mods-dir <dir>] [--edition <id>] [--enable <id>]... "
    "[--editions <dir>] | mod rules [--markdown] [--exe <_.EXE>] | mod api [--markdown] [--out <file>] | mod "
    "lint-rules [--markdown]";

// The one-line form for log messages; the help text has its own, broken over two lines, in the
// macros below. A new option of check has to go into both, and into the general usage above.
constexpr std::string_view check_usage =
    "usage: mod check <folder|zip> [--days N] [--strict] [--migrate-from <version>] [--editions <dir>]";
// The upper end of --days. The help and the error message of check spell out 3650 as text, so a
// change here must be made there too.
constexpr std::uint32_t most_days = 3650;

// These are macros because adjacent string literals join at compile time, which string_view
// constants do not. Each usage thereby stands in the help of its action and in that of the whole
// command; the names are undefined again once both are built.
#define VLM_MOD_VALIDATE_USAGE "usage: mod validate <folder|zip> [--editions <dir>]\n"
#define VLM_MOD_CHECK_USAGE                                                                                            \
    "usage: mod check <folder|zip> [--days N] [--strict] [--migrate-from <version>]\n"                                 \
    "                 [--editions <dir>]\n"
#define VLM_MOD_LIST_USAGE                                                                                             \
    "usage: mod list [--mods-dir <dir>] [--edition <id>] [--enable <id>]...\n"                                         \
    "                [--editions <dir>]\n"
#define VLM_MOD_RULES_USAGE "usage: mod rules [--markdown] [--exe <_.EXE>]\n"
#define VLM_MOD_API_USAGE "usage: mod api [--markdown] [--out <file>]\n"
#define VLM_MOD_LINT_USAGE "usage: mod lint-rules [--markdown]\n"

constexpr std::string_view validate_help =
    VLM_MOD_VALIDATE_USAGE "  reads a mod folder or zip package within the package limits, checks its\n"
                           "  manifest, its HD pictures and that it carries no original game file (the\n"
                           "  files of the editions known, with those of --editions <dir>), and prints\n"
                           "  \"OK\" with the package hash or every problem; exit 1 on problems\n";
// The 120 days are text here: without --days the number comes from the default in CheckOptions.
constexpr std::string_view check_help =
    VLM_MOD_CHECK_USAGE "  judges a mod completely: its package, compatibility, assets, rule patches,\n"
                        "  texts, maps, whether its scripts start, the linter over every Lua file, and\n"
                        "  three synthetic games played side by side for --days days (120 by default,\n"
                        "  0 to 3650; one of them saved and loaded halfway) that must stay identical\n"
                        "  --migrate-from  also load a save as if that version of the mod had written it\n"
                        "  --strict        exit 1 on warnings too (always on errors)\n";
constexpr std::string_view list_help =
    VLM_MOD_LIST_USAGE "  resolves the installed mods into a load order and shows every mod left out\n"
                       "  with its reason\n"
                       "  --mods-dir  the mods folder (default: the \"mods\" folder of the user's data\n"
                       "              folder, else userdata/mods)\n"
                       "  --edition   the edition the mods must support\n"
                       "  --enable    load only these mods, in this order (default: every mod)\n"
                       "  --editions  the manifests in <dir> (its files named *.tsv) add editions\n";
constexpr std::string_view rules_help =
    VLM_MOD_RULES_USAGE "  prints the rule catalogue and the rule options (--markdown: as Markdown\n"
                        "  tables); with --exe the vanilla values of the rules in that program file\n";
constexpr std::string_view api_help =
    VLM_MOD_API_USAGE "  prints the Lua API reference of mod scripts: a listing of every name and\n"
                      "  hook, or with --markdown a Markdown document; to standard output or with\n"
                      "  --out into <file>\n";
constexpr std::string_view lint_help =
    VLM_MOD_LINT_USAGE "  prints the rules of the Lua source linter: id, severity and what each finds\n"
                       "  (--markdown: as a Markdown table)\n";
constexpr std::string_view mod_help = VLM_MOD_VALIDATE_USAGE VLM_MOD_CHECK_USAGE VLM_MOD_LIST_USAGE VLM_MOD_RULES_USAGE
    VLM_MOD_API_USAGE VLM_MOD_LINT_USAGE "velmora-cli mod <action> --help says what an action does.\n";
#undef VLM_MOD_VALIDATE_USAGE
#undef VLM_MOD_CHECK_USAGE
#undef VLM_MOD_LIST_USAGE
#undef VLM_MOD_RULES_USAGE
#undef VLM_MOD_API_USAGE
#undef VLM_MOD_LINT_USAGE

// Pairs each action word with its help for the registration at the end. The words must match those
// that run compares with, since this table does not dispatch anything.
constexpr vlm::cli::Action actions[] = {{"validate", validate_help}, {"check", check_help}, {"list", list_help},
                                        {"rules", rules_help},       {"api", api_help},     {"lint-rules", lint_help}};

/// Decimal digits alone (leading zeros allowed), at most `most_days`.
std::optional<std::uint32_t> parse_days(std::string_view text) {
    // Unlike the map action's smoke run, 0 is a valid number here, so an empty result means wrong
    // text and not "no days".
    return vlm::cli::parse_digits(text, 0, most_days);
}

// All options are judged before the path is looked up, and the path before the editions are read,
// so a typing error costs no work.
int check(Args args) {
    constexpr std::array<std::string_view, 3> values = {"--days", "--editions", "--migrate-from"};
    constexpr std::array<std::string_view, 1> flags = {"--strict"};
    std::string error;
    const auto parsed = vlm::cli::parse_args(args, values, flags, error);
    if (!parsed || parsed->positionals.size() != 1) {
        // When parsing succeeded the count of words is what was wrong, and the parser left no
        // reason to print; the fixed text also stands in for a failed parse without a reason.
        VLM_LOG("cli", error, "mod check: {} ({})",
                parsed || error.empty() ? std::string("expected one mod folder or zip") : vlm::log::printable(error),
                check_usage);
        return 2;
    }
    vlm::cli::CheckOptions options;
    if (const auto days = parsed->value("--days")) {
        const auto number = parse_days(*days);
        if (!number) {
            VLM_LOG("cli", error, "mod check: --days {} is not a number of days from 0 to 3650 ({})",
                    vlm::log::printable(*days), check_usage);
            return 2;
        }
        options.days = *number;
    }
    options.migrate_from = parsed->value("--migrate-from").value_or("");
    // The test asks whether the option was given, not whether its text is empty, so an empty
    // version is put through parse_version as well instead of passing for an absent option.
    if (parsed->value("--migrate-from") && !vlm::mods::parse_version(options.migrate_from)) {
        VLM_LOG("cli", error, "mod check: --migrate-from '{}' is not a version like 1.2.0 ({})",
                vlm::log::printable(options.migrate_from), check_usage);
        return 2;
    }
    const std::string& word = parsed->positionals[0];
    const std::filesystem::path path = vlm::cli::utf8_path(word);
    std::error_code ec;
    // The error_code form does not throw on a path that cannot be looked up; such a path is
    // reported in the same words as a missing one.
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        VLM_LOG("cli", error, "mod check: {} not found (expected a mod folder or .zip)", vlm::log::printable(word));
        return 2;
    }
    const vlm::mods::OriginalFiles originals(vlm::cli::edition_db_from_args(*parsed).all());
    // The options keep a pointer, so originals must live until check_mod has returned.
    options.originals = &originals;
    vlm::cli::ProgressLine progress;
    // The callback holds progress by reference and must not be called after this function ends.
    // The line's text is passed as a callable, which leaves it to ProgressLine whether to build
    // it.
    options.on_day = [&progress](std::uint32_t days_run, std::uint32_t days) {
        progress.update([&] { return fmt::format("mod check: day {} of {}", days_run, days); });
    };
    const vlm::cli::CheckReport report = vlm::cli::check_mod(path, options);
    // Cleared before the report is written, so that no progress text stays next to it.
    progress.clear();
    std::string out = fmt::format("mod check {}\n", vlm::log::printable(report.label, 2048));
    for (const auto& line : report.info)
        fmt::format_to(std::back_inserter(out), "  info    {}\n", vlm::log::printable(line, 4096));
    // Two passes over the findings put the warnings first and the errors last, next to the
    // summary; within a severity the report's own order is kept.
    for (const auto severity : {vlm::cli::CheckSeverity::warning, vlm::cli::CheckSeverity::error})
        for (const auto& finding : report.findings)
            if (finding.severity == severity) out += finding.format() + "\n";
    const std::size_t errors = report.count(vlm::cli::CheckSeverity::error);
    const std::size_t warnings = report.count(vlm::cli::CheckSeverity::warning);
    const bool strict = parsed->has("--strict");
    // With 0 errors and 2 warnings the result is OK and status 0, but FAILED and status 1 under
    // --strict.
    const bool failed = errors > 0 || (strict && warnings > 0);
    // The suffix appears when the warnings alone caused the failure; with an error present the mod
    // fails without --strict too, so it is left out.
    fmt::format_to(std::back_inserter(out), "{}: {}, {} error(s), {} warning(s){}\n", vlm::log::printable(word, 1024),
                   failed ? "FAILED" : "OK", errors, warnings,
                   strict && errors == 0 && warnings > 0 ? " (--strict)" : "");
    vlm::cli::write_stdout(out);
    return failed ? 1 : 0;
}

int lint_rules(Args args) {
    constexpr std::array<std::string_view, 1> flags = {"--markdown"};
    std::string error;
    const auto parsed = vlm::cli::parse_args(args, {}, flags, error);
    if (!parsed || !parsed->positionals.empty()) {
        VLM_LOG("cli", error, "mod lint-rules: {} (usage: mod lint-rules [--markdown])",
                parsed ? std::string("unexpected argument") : vlm::log::printable(error));
        return 2;
    }
    if (parsed->has("--markdown")) {
        vlm::cli::write_stdout(vlm::scripting::lint_rules_markdown());
        return 0;
    }
    std::string out;
    // The widths are minimums: a longer id is printed whole and pushes its row's other columns to
    // the right.
    for (const auto& rule : vlm::scripting::lint_rules())
        fmt::format_to(std::back_inserter(out), "{:<22} {:<8} {}\n", rule.id,
                       vlm::scripting::lint_severity_name(rule.severity), rule.text);
    vlm::cli::write_stdout(out);
    return 0;
}

// A Markdown cell keeps the table's columns whatever its text holds.
std::string cell(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // A bare bar would start a new cell and a newline would end the row, so the bar gets a
        // backslash and the newline becomes a space: a cell of "a|b", newline, "c" comes out on
        // one line as "a\|b c".
        if (c == '|') out += '\\';
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

std::string range_text(std::int64_t min, std::int64_t max) {
    return fmt::format("{}..{}", min, max);
}

// The Markdown form escapes its free texts through cell and has a column for the meaning, which
// the plain listing leaves out.
std::string print_rule_table(bool markdown) {
    std::string out;
    if (markdown) out += "| Key | Index | Type | Range | Vanilla source | Meaning |\n|---|---|---|---|---|---|\n";
    std::string_view previous;
    for (const auto& row : vlm::sim::rule_param_table()) {
        // Compares with the row just before, so the rows of one indexed parameter must stand
        // together in the table; apart, they would be printed again. The type, range and source
        // shown are those of its first row.
        if (row.pattern == previous) continue; // an indexed parameter takes one row
        previous = row.pattern;
        const auto type = vlm::sim::rule_param_type_text(row.type);
        const std::string range = range_text(row.min, row.max);
        if (markdown)
            fmt::format_to(std::back_inserter(out), "| `{}` | {} | {} | {} | {} | {} |\n", cell(row.pattern),
                           cell(row.index), type, range, cell(row.vanilla_source), cell(row.meaning));
        else
            fmt::format_to(std::back_inserter(out), "{:<40} {:<18} {:<5} {:<26} {}\n", row.pattern, row.index, type,
                           range, row.vanilla_source);
    }
    return out;
}

// The plain listing leaves out when an option takes effect in a running game; that column exists
// in Markdown alone.
std::string print_option_table(bool markdown) {
    std::string out;
    if (markdown) out += "| Option | Kind | When on | In a running game |\n|---|---|---|---|\n";
    for (const auto& row : vlm::sim::option_infos()) {
        std::string kind;
        // A switch is a fix or a tweak by its group. Any other option is a number: Markdown adds
        // its range and the option it goes with, as in "number 1..9 (with `x`)", while the listing
        // keeps the bare word, which just fills its six columns.
        if (row.is_switch())
            kind = row.group == vlm::sim::OptionGroup::fix ? "fix" : "tweak";
        else if (markdown)
            kind = fmt::format("number {}..{} (with `{}`)", row.min, row.max, row.parent);
        else
            kind = "number";
        if (markdown)
            fmt::format_to(std::back_inserter(out), "| `{}` | {} | {} | {} |\n", cell(row.key), cell(kind),
                           cell(row.description),
                           vlm::sim::option_applicability(vlm::sim::option_applicability_of(row.key)));
        else
            fmt::format_to(std::back_inserter(out), "{:<42} {:<6} {}\n", row.key, kind, row.description);
    }
    return out;
}

// Turns a program file into a printed rule set: the reader gives windows of bytes, the windows
// fill the transport and city tables, and the rules are built from those two. A file that cannot
// be read gives 3, one that leaves gaps in the tables 1.
int vanilla_rules(std::string_view exe) {
    vlm::world::GameTables tables;
    try {
        const vlm::formats::FileSource file{std::filesystem::path(exe)};
        tables = vlm::world::read_exe_tables_from(file, vlm::formats::exe_builds());
    } catch (const std::exception& e) {
        VLM_LOG("cli", error, "mod rules: cannot read the tables of {}: {}", vlm::log::printable(exe),
                vlm::log::printable(e.what(), 4096));
        return 3;
    }
    vlm::sim::transport::Tables transport;
    vlm::sim::city::CityTables city;
    // Each window carries its own start, ds, beside its bytes, and fill uses both to place them.
    // Whether the windows together cover everything is known after both loops, hence the complete
    // test behind them.
    for (const auto& window : tables.transport_windows)
        transport.fill(window.ds, window.bytes);
    for (const auto& window : tables.city_windows)
        city.fill(window.ds, window.bytes);
    // Must come before the rule set is built, or values from ranges that were not filled would be
    // printed as vanilla ones.
    if (!transport.complete() || !city.complete()) {
        VLM_LOG("cli", error, "mod rules: the EXE reader did not cover all table ranges of {}",
                vlm::log::printable(exe));
        return 1;
    }
    // The rule set is given the addresses of both tables; they are locals of this function and so
    // outlive it. The currency depends on the build that the reader recognised.
    const auto rules = vlm::sim::RuleSet::vanilla(&transport, &city, vlm::sim::currency_for_edition(tables.build));
    // The hash is taken with default RuleOptions, so it describes the file's rules without any
    // option chosen by a user.
    std::string out =
        fmt::format("# vanilla rules of {} (catalogue version {})\n# rules hash {}\n", vlm::log::printable(exe),
                    vlm::sim::rule_catalogue_version, rules.fingerprint(vlm::sim::RuleOptions{}));
    // Goes by key and not by pattern, so an indexed parameter gets a row for each index here,
    // unlike in the catalogue listing. A key that find does not know is printed as 0.
    for (const auto& row : vlm::sim::rule_param_table())
        fmt::format_to(std::back_inserter(out), "{:<44} {:>12}  {:<5} {:<26} {}\n", row.key,
                       rules.find(row.key).value_or(0), vlm::sim::rule_param_type_text(row.type),
                       range_text(row.min, row.max), row.vanilla_source);
    vlm::cli::write_stdout(out);
    return 0;
}

/// The options of an action that takes no positional words; on a usage error it logs
/// "mod <action>: <reason> (usage: <usage>)" and gives nothing.
std::optional<vlm::cli::ParsedArgs> parse_options(Args args, std::string_view action,
                                                  std::span<const std::string_view> values,
                                                  std::span<const std::string_view> flags, std::string_view usage) {
    std::string error;
    auto parsed = vlm::cli::parse_args(args, values, flags, error);
    // Words left over count as a usage error just as a failed parse does, so a caller that gets a
    // value need not look at the positionals.
    if (parsed && parsed->positionals.empty()) return parsed;
    // If parsed holds a value at this point, a positional word is the one thing that can be wrong,
    // and the parser has no text for it.
    VLM_LOG("cli", error, "mod {}: {} (usage: {})", action,
            parsed ? std::string("unexpected argument") : vlm::log::printable(error), usage);
    return std::nullopt;
}

int rules(Args args) {
    constexpr std::array<std::string_view, 1> values = {"--exe"};
    constexpr std::array<std::string_view, 1> flags = {"--markdown"};
    const auto parsed = parse_options(args, "rules", values, flags, "mod rules [--markdown] [--exe <_.EXE>]");
    if (!parsed) return 2;
    // The vanilla values replace the catalogue and the options, and come as plain text whether or
    // not --markdown is given.
    if (const auto exe = parsed->value("--exe")) return vanilla_rules(*exe);
    const bool markdown = parsed->has("--markdown");
    // The count covers all rows of the table, so with indexed parameters it is higher than the
    // number of rows printed below. Plain output marks the line with "# "; Markdown has an empty
    // line after it instead, without which the table would run into the paragraph.
    vlm::cli::write_stdout(fmt::format("{}rule catalogue version {}, {} keys\n{}", markdown ? "" : "# ",
                                       vlm::sim::rule_catalogue_version, vlm::sim::rule_param_table().size(),
                                       markdown ? "\n" : ""));
    vlm::cli::write_stdout(print_rule_table(markdown));
    vlm::cli::write_stdout(markdown ? "\n" : "\n# rule options\n");
    vlm::cli::write_stdout(print_option_table(markdown));
    return 0;
}

int api(Args args) {
    constexpr std::array<std::string_view, 1> values = {"--out"};
    constexpr std::array<std::string_view, 1> flags = {"--markdown"};
    const auto parsed = parse_options(args, "api", values, flags, "mod api [--markdown] [--out <file>]");
    if (!parsed) return 2;
    // An --out with an empty path is a usage error, while a missing --out means standard output
    // further down.
    if (const std::string empty = vlm::cli::empty_path_error(parsed->value("--out"), "--out", "file"); !empty.empty()) {
        VLM_LOG("cli", error, "mod api: {} (usage: mod api [--markdown] [--out <file>])", empty);
        return 2;
    }
    // The whole text is made before the output file is touched, so a failure while making it
    // leaves an existing file as it was.
    const std::string text =
        parsed->has("--markdown") ? vlm::scripting::write_api_markdown() : vlm::scripting::write_api_listing();
    const auto out = parsed->value("--out");
    if (!out) {
        vlm::cli::write_stdout(text);
        return 0;
    }
    // The writer answers with the reason for a failure, and an empty answer means that the file
    // was written.
    if (const std::string problem = vlm::cli::write_whole_file(vlm::cli::utf8_path(*out), text); !problem.empty()) {
        VLM_LOG("cli", error, "mod api: cannot write {}: {}", vlm::log::printable(*out), problem);
        return 1;
    }
    VLM_LOG("cli", info, "mod api: wrote {} ({} bytes)", vlm::log::printable(*out), text.size());
    return 0;
}

// Relies on the caller for exactly two positionals, the action word and the path.
int validate(const vlm::cli::ParsedArgs& args) {
    const std::string& word = args.positionals[1];
    const std::filesystem::path path = vlm::cli::utf8_path(word);
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        VLM_LOG("cli", error, "mod validate: {} not found (expected a mod folder or .zip)", vlm::log::printable(word));
        return 2;
    }
    const vlm::mods::OriginalFiles originals(vlm::cli::edition_db_from_args(args).all());
    vlm::mods::PackageOptions options;
    options.originals = &originals;
    // Changes the options and so has to come before read_package, which works by them; the picture
    // check below then gets the package read that way.
    vlm::mods::keep_hd_art_bytes(options);
    vlm::mods::Package package = vlm::mods::read_package(path, options);
    if (package.usable()) {
        // The pictures are checked once the package itself is in order. What they yield joins the
        // package's own errors, so both kinds are printed by the one loop below.
        auto hd_errors = vlm::mods::check_hd_art_path(package, vlm::mods::PackageLimits{});
        package.errors.insert(package.errors.end(), hd_errors.begin(), hd_errors.end());
    }
    // Asked a second time because the errors just added can change the answer.
    if (package.usable()) {
        // A usable package is taken to have a manifest, which is why it is dereferenced without a
        // test of its own.
        const auto& manifest = *package.manifest;
        vlm::cli::write_stdout(
            fmt::format("{}: OK, mod '{}' version {} ({} files, {} dependencies, {} settings, package hash {})\n",
                        vlm::log::path_text(path), manifest.id, manifest.version.to_string(), package.files.size(),
                        manifest.dependencies.size(), manifest.settings.size(), package.hash));
        // The package may be moved away only after the text is formatted, as manifest refers into
        // it.
        vlm::cli::keep_until_exit(std::move(package));
        return 0;
    }
    const std::string label = vlm::log::printable(package.label(), 2048);
    std::string out;
    // Every problem goes out twice: as a warning in the log, with the package's label, and as a
    // line of its own on standard output.
    for (const auto& error : package.errors) {
        const std::string text = vlm::log::printable(error.to_string(), 4096);
        VLM_LOG("mods", warn, "mod package {} rejected: {}", label, text);
        out += text;
        out += '\n';
    }
    vlm::cli::write_stdout(out);
    vlm::cli::write_stdout(fmt::format("{}: {} error(s)\n", label, package.errors.size()));
    vlm::cli::keep_until_exit(std::move(package));
    return 1;
}

/// The first 16 digits of a package hash, all of a shorter one.
std::string short_hash(const std::string& hash) {
    return hash.substr(0, 16);
}

// Loading and resolving happen in the constructor of LoadedMods; all that follows prints its
// outcome in three groups: loaded, excluded, and packages that are not ok.
int list(const vlm::cli::ParsedArgs& args) {
    std::string error;
    const auto found = vlm::cli::mods_dir_from_args(args, error);
    if (!found) {
        VLM_LOG("cli", error, "mod list: {}", error);
        return 2;
    }
    const std::filesystem::path& dir = *found;
    const vlm::content::EditionDb editions = vlm::cli::edition_db_from_args(args);
    vlm::mods::ModLoadOptions options;
    options.edition = args.value("--edition").value_or("");
    options.enabled = vlm::cli::enabled_mods_from_args(args);
    // The options point to editions, which is declared before mods and therefore also outlives it.
    options.editions = &editions;
    const vlm::mods::LoadedMods mods(dir, options);

    std::string out = fmt::format("mods folder: {}\n", vlm::log::path_text(dir));
    // Adds a row without a number. Its five spaces and the word's nine columns line the ids up
    // with those of the numbered rows, where "  1. on" is padded to the same width. A missing
    // version or path is shown as "-".
    const auto line = [&](std::string_view word, std::string_view id, std::string_view version,
                          const std::filesystem::path& path, std::string_view text) {
        fmt::format_to(std::back_inserter(out), "     {:<9} {} {} ({}): {}\n", word, vlm::log::printable(id),
                       version.empty() ? "-" : vlm::log::printable(version),
                       path.empty() ? std::string("-") : vlm::log::path_text(path), vlm::log::printable(text, 4096));
    };
    std::size_t number = 0;
    // The list is in load order, so the number printed is the mod's place in it, starting at 1.
    for (const auto& mod : mods.resolution.loaded) {
        const auto& package = *mod.package;
        fmt::format_to(std::back_inserter(out), "{:>3}. on        {} {} ({}) hash {}\n", ++number, mod.id,
                       package.manifest->version.to_string(), vlm::log::path_text(package.path),
                       short_hash(package.hash));
        for (const auto& id : mod.missing_optional)
            fmt::format_to(std::back_inserter(out), "              optional dependency '{}' not loaded\n", id);
    }
    // A mod that is merely disabled is shown as "off"; any other reason reads "excluded", with the
    // explanation at the end of the row.
    for (const auto& exclusion : mods.resolution.excluded)
        line(exclusion.reason == vlm::mods::ExclusionReason::disabled ? "off" : "excluded", exclusion.id,
             exclusion.version, exclusion.path, exclusion.to_string());
    bool rejected = false;
    for (const auto& entry : mods.catalog.entries) {
        if (entry.state == vlm::mods::PackageState::ok) continue;
        // Once set it stays set. A shadowed package does not set it, so it is listed without
        // making the command fail.
        rejected = rejected || entry.state == vlm::mods::PackageState::rejected;
        const auto& manifest = entry.package.manifest;
        // A package may have failed before its manifest could be read; its id is then "?" and its
        // path tells which one it is.
        line(entry.state == vlm::mods::PackageState::rejected ? "error" : "shadowed", manifest ? manifest->id : "?",
             manifest ? manifest->version.to_string() : "-", entry.package.path, entry.note);
    }
    // The last number is a difference: 7 entries of which 5 are usable give 2, rejected and
    // shadowed ones together.
    fmt::format_to(std::back_inserter(out), "{} loaded, {} excluded, {} package(s) with errors or shadowed\n",
                   mods.resolution.loaded.size(), mods.resolution.excluded.size(),
                   mods.catalog.entries.size() - mods.catalog.usable().size());
    vlm::cli::write_stdout(out);
    return rejected ? 1 : 0;
}

// Four actions are recognised by the first argument and parse the rest themselves, because the
// shared parse below does not know their options, such as --days or --markdown.
int run(const vlm::cli::Context& context) {
    const Args args = context.args;
    if (!args.empty()) {
        if (args[0] == "lint-rules") return lint_rules(args.subspan(1));
        if (args[0] == "rules") return rules(args.subspan(1));
        if (args[0] == "api") return api(args.subspan(1));
        // The action word is cut off, so check finds its path at index 0, whereas validate, called
        // with the shared parse, finds it at index 1.
        if (args[0] == "check") return check(args.subspan(1));
    }
    // The options of validate and list together, since the action is not known until the
    // positionals have been sorted out.
    constexpr std::array<std::string_view, 4> values = {"--mods-dir", "--edition", "--enable", "--editions"};
    std::string error;
    const auto parsed = vlm::cli::parse_args(args, values, {}, error);
    if (!parsed) {
        VLM_LOG("cli", error, "{}\n{}", vlm::log::printable(error), usage_text);
        return 2;
    }
    const auto& words = parsed->positionals;
    // The words are compared after parsing, so for these two actions options may also stand before
    // the action word, as in "mod --edition x list". The exact counts are what lets validate index
    // its second word unchecked.
    if (words.size() == 2 && words[0] == "validate") return validate(*parsed);
    if (words.size() == 1 && words[0] == "list") return list(*parsed);
    VLM_LOG("cli", error, "{}", usage_text);
    return 2;
}

// Constructed at static initialization, which makes the command known under its name; the fields
// after the name are the argument summary, the description, the function to run, the help and the
// table of actions.
const vlm::cli::CommandRegistration registration({
    "mod",
    "validate <folder|zip> | check <folder|zip> [--days N] [--strict] [--migrate-from <version>] | list [--mods-dir "
    "<dir>] [--edition <id>] [--enable <id>]... | rules [--markdown] [--exe <_.EXE>] | api [--markdown] [--out "
    "<file>] | lint-rules [--markdown]",
    "validate a mod package (exit 1 on errors, one per line), check a mod completely (package, "
    "rules, texts, maps, script load, lint, determinism run; exit 1 on errors), list the mods folder "
    "with each mod's status, load order and reason, or print the rule catalogue and options (rules: "
    "vanilla values only with --exe), or print the Lua API reference (api --markdown = docs/modding/lua-api.md)",
    run,
    mod_help,
    actions,
});

} // namespace
