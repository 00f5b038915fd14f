/*
 * Checks the map in a folder, or the maps of a mod package, against the editor's rules and can
 * then play a map for some days as a smoke run; a second action prints the rule table. The command
 * line is settled first, then the program file's tables are read, since every document is opened
 * with them. Each opened document goes through one report function, whose 0 or 1 becomes the exit
 * status. Status 2 stands for a wrong command line and 3 for a program file, package or map that
 * cannot be read.
 */
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/common.hpp>
#include <vlm/cli/map_actions.hpp>
#include <vlm/core/log.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/scenario.hpp>
#include <vlm/editor/validate.hpp>
#include <vlm/mods/original_files.hpp>

#include "map_exe_tables.hpp"

namespace vlm::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view usage =
    "usage: map validate <folder|package> [--exe <_.EXE>] [--quiet] [--folder <maps folder>] [--days N] "
    "[--editions <dir>]";

/// Decimal digits only, leading zeros allowed, 1..3650.
std::optional<std::uint32_t> parse_days(std::string_view text) {
    return parse_digits(text, 1, 3650);
}

// A finding with a negative coordinate belongs to no cell and gives an empty text. Cell 0 counts
// as a place, so x 3 and y 0 give " (3, 0)"; the leading space lets the text follow the rule's
// bracket directly.
std::string cell_text(const editor::Finding& f) {
    return f.x >= 0 && f.y >= 0 ? fmt::format(" ({}, {})", f.x, f.y) : std::string();
}

// Gives 1 when a finding is an error or the smoke run fails, else 0; warnings are counted but
// leave the status alone.
int print_report(const editor::Document& document, std::string_view label, const editor::ValidateOptions& options,
                 bool quiet, std::optional<std::uint32_t> days) {
    const std::vector<editor::Finding> findings = editor::validate(document, options);
    std::string out;
    for (const editor::Finding& f : findings) {
        // Quiet drops the info lines alone. The totals below are counted from the full list, so
        // they still include what was not printed.
        if (quiet && f.severity == editor::Severity::info) continue;
        out += fmt::format("{}: {} [{}]{}: {}\n", editor::severity_name(f.severity), label, f.rule, cell_text(f),
                           log::printable(f.text, 4096));
    }
    const std::size_t errors = editor::count_findings(findings, editor::Severity::error);
    out += fmt::format("{}: {} errors, {} warnings, {} info\n", label, errors,
                       editor::count_findings(findings, editor::Severity::warning),
                       editor::count_findings(findings, editor::Severity::info));
    // Written before the smoke run starts, so the findings are out whatever the run does.
    write_stdout(out);
    int result = errors > 0 ? 1 : 0;
    // The run also takes place when the findings hold errors; a good run does not bring a result
    // of 1 back to 0.
    if (days) {
        const editor::SmokeResult run = editor::smoke_run(document, *days, {});
        if (run.ok) {
            write_stdout(fmt::format("{}: smoke run ok: {} days, {} moves, {} arrivals, {} boardings, cash {}\n", label,
                                     run.days, run.moves, run.arrivals, run.boardings, run.cash));
        } else {
            write_stdout(fmt::format("error: {}: smoke run failed: {}\n", label, log::printable(run.message, 4096)));
            result = 1;
        }
    }
    return result;
}

int run_map_validate(const Context& context) {
    constexpr std::string_view values[] = {"--exe", "--folder", "--days", "--editions"};
    constexpr std::string_view flags[] = {"--quiet"};
    std::string error;
    const auto args = parse_args(context.args, values, flags, error);
    // The action word is itself a positional, so one source makes two and the source stands at
    // index 1.
    if (!args || args->positionals.size() != 2) {
        VLM_LOG("cli", error, "map validate: {} ({})", error.empty() ? "expected one folder or package" : error, usage);
        return 2;
    }
    std::optional<std::uint32_t> days;
    if (const auto text = args->value("--days")) {
        days = parse_days(*text);
        // Both conditions share one message. From here on, days without a value means that no
        // smoke run was asked for.
        if (!days || !args->value("--exe")) {
            VLM_LOG("cli", error, "map validate: --days takes 1..3650 and needs --exe (the transport tables) ({})",
                    usage);
            return 2;
        }
    }
    // An empty --editions names no folder for a map folder too, whose check reads none.
    std::string empty = empty_path_error(args->value("--exe"), "--exe", "file");
    // One problem is reported at a time: --editions is looked at when --exe gave none.
    if (empty.empty()) empty = empty_path_error(args->value("--editions"), "--editions", "folder");
    if (!empty.empty()) {
        VLM_LOG("cli", error, "map validate: {} ({})", empty, usage);
        return 2;
    }
    const std::string& source_text = args->positionals[1];
    const fs::path source = utf8_path(source_text);
    // A logged 0 means no smoke run, as parse_days accepts nothing below 1.
    VLM_LOG_SCOPE("MapValidate", "source={} days={}", log::printable(source_text), days.value_or(0));

    editor::Tables tables;
    editor::ValidateOptions options;
    if (const auto exe = args->value("--exe")) {
        try {
            tables = map_tables_from_exe(*exe);
            // Set after the read succeeded, so the checks that need tables are not asked for with
            // the empty ones of a run without --exe.
            options.with_tables = true;
        } catch (const std::exception& e) {
            VLM_LOG("cli", error, "map validate: cannot read the tables of {}: {}", log::printable(*exe),
                    log::printable(e.what(), 4096));
            return 3;
        }
    }
    const bool quiet = args->has("--quiet");

    if (editor::is_mod_package(source)) {
        const mods::OriginalFiles originals(edition_db_from_args(*args).all());
        std::vector<std::string> names;
        if (const auto folder = args->value("--folder")) {
            // The name is not compared with the package's maps here; a name that cannot be
            // imported ends in the catch of the loop below.
            names.push_back(*folder);
        } else {
            try {
                for (const editor::PackageMap& map : editor::package_maps(source, originals))
                    names.push_back(map.folder);
            } catch (const std::exception& e) {
                VLM_LOG("cli", error, "map validate: {} is not a usable map package: {}", log::printable(source_text),
                        log::printable(e.what(), 4096));
                return 3;
            }
        }
        if (names.empty()) {
            VLM_LOG("cli", error, "map validate: the package {} has no maps", log::printable(source_text));
            return 3;
        }
        int result = 0;
        for (const std::string& name : names) {
            const std::string label =
                fmt::format("{} maps/{}", log::printable(source_text, 1024), log::printable(name));
            std::unique_ptr<editor::Document> document;
            try {
                document = editor::import_package_map(source, name, tables, originals);
            } catch (const std::exception& e) {
                VLM_LOG("cli", error, "map validate: {} cannot be opened: {}", log::printable(label, 2048),
                        log::printable(e.what(), 4096));
                // A map that cannot be opened ends the command at once: reports of earlier maps
                // are already printed, later maps are not looked at.
                return 3;
            }
            // A map with errors does not stop the loop, so the maps after it are reported too.
            if (print_report(*document, label, options, quiet, days) != 0) result = 1;
        }
        return result;
    }

    const std::vector<editor::Finding> folder = editor::check_map_folder(source);
    // The folder is checked before it is opened. With an error, all its findings are listed, even
    // under --quiet; with none, this list is not printed and the document's own report follows.
    if (const std::size_t errors = editor::count_findings(folder, editor::Severity::error); errors > 0) {
        std::string out;
        for (const editor::Finding& f : folder)
            out += fmt::format("{}: {} [{}]: {}\n", editor::severity_name(f.severity),
                               log::printable(source_text, 1024), f.rule, log::printable(f.text, 4096));
        out += fmt::format("{}: the folder cannot be loaded: {} errors\n", log::printable(source_text, 1024), errors);
        write_stdout(out);
        // Errors found in the folder are a result of the check, hence 1 and not the 3 of a failed
        // open below.
        return 1;
    }
    std::unique_ptr<editor::Document> document;
    try {
        save::IoReport report;
        document = editor::Document::open(source, tables, report);
    } catch (const std::exception& e) {
        VLM_LOG("cli", error, "map validate: {} cannot be opened: {}", log::printable(source_text),
                log::printable(e.what(), 4096));
        return 3;
    }
    return print_report(*document, log::printable(source_text, 1024), options, quiet, days);
}

int run_map_rules(const Context& context) {
    // The first argument is the action word, so a second one is already too many.
    if (context.args.size() > 1) {
        VLM_LOG("cli", error, "map rules: no arguments expected");
        return 2;
    }
    // The table is all this action gives, so a failed write is its failure.
    return write_stdout(editor::write_rule_table()) ? 0 : 1;
}

// Constructing these objects at static initialization enters the actions; no call in this code
// names the two functions otherwise.
const MapActionRegistration validate_registration("validate", &run_map_validate);
const MapActionRegistration rules_registration("rules", &run_map_rules);

} // namespace
} // namespace vlm::cli
