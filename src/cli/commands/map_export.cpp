#include <cstdint>
#include <filesystem>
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
#include <vlm/cli/map_actions.hpp>
#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/export_target.hpp>
#include <vlm/mods/original_files.hpp>
#include <vlm/save/av.hpp>

#include "map_exe_tables.hpp"

namespace vlm::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view export_usage =
    "usage: map export <folder|package> --as map|save|package [--out <path>] [--exe <_.EXE>] [--force] [--zip] "
    "[--id <mod id>] [--version <x.y.z>] [--author <name>] [--license <id>] [--folder <maps folder>] "
    "[--editions <dir>]";

/// Prints the result; an export that an interrupt stopped ends with the status a shell gives a
/// program that the signal ends.
int print_export_result(const editor::ExportResult& result) {
    std::string out;
    for (const editor::Finding& f : result.findings) {
        const std::string cell = f.x >= 0 && f.y >= 0 ? fmt::format(" ({}, {})", f.x, f.y) : std::string();
        out += fmt::format("{}: [{}]{}: {}\n", editor::severity_name(f.severity), f.rule, cell, f.text);
    }
    for (const std::string& note : result.notes)
        out += fmt::format("note: {}\n", note);
    out += result.message + "\n";
    write_stdout(out);
    if (result.ok) return 0;
    if (const auto interrupt = os::caught_interrupt()) return interrupt->exit_status;
    return 1;
}

/// A package map exported into its own package is written to the folder of its name, which may be
/// another map's (so that map's files would take this one's), or, in a zip, which is written whole
/// with its one map, beside maps that the new zip would no longer hold: refused before anything
/// is written, naming the map that would be lost. `folder` is the --folder that chose the map.
std::optional<editor::ExportResult> self_export_refusal(const fs::path& source, std::string_view folder,
                                                        const fs::path& out, bool zip, const std::string& target,
                                                        const mods::OriginalFiles& originals) {
    std::error_code ec;
    if (!fs::equivalent(source, out, ec)) return std::nullopt;
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::vector<editor::PackageMap> maps = editor::package_maps(source, originals);
    // The map that was opened: the one --folder names, or the package's only map.
    std::string opened = maps.size() == 1 ? maps.front().folder : std::string();
    for (const editor::PackageMap& map : maps)
        if (lower(map.folder) == lower(std::string(folder))) opened = map.folder;
    editor::ExportResult refused;
    for (const editor::PackageMap& map : maps) {
        if (lower(map.folder) == lower(opened)) continue;
        if (lower(map.folder) == lower(target))
            refused.message =
                fmt::format("mod package refused: maps/{} of {} holds another map, '{}', which the map of "
                            "maps/{}, written to the folder of its name, would replace; export it to another --out",
                            map.folder, log::path_text(out), map.name, opened);
        else if (zip && refused.message.empty())
            refused.message = fmt::format("mod package refused: {} also holds maps/{} ('{}'), which the zip written "
                                          "with the map of maps/{} alone would no longer hold; export it to another "
                                          "--out",
                                          log::path_text(out), map.folder, map.name, opened);
    }
    if (refused.message.empty()) return std::nullopt;
    return refused;
}

int run_map_export(const Context& context) {
    constexpr std::string_view values[] = {"--as",     "--out",     "--exe",    "--id",      "--version",
                                           "--author", "--license", "--folder", "--editions"};
    constexpr std::string_view flags[] = {"--force", "--zip"};
    std::string error;
    const auto args = parse_args(context.args, values, flags, error);
    const std::string as = args ? args->value("--as").value_or("") : std::string();
    if (!args || args->positionals.size() != 2 || (as != "map" && as != "save" && as != "package")) {
        VLM_LOG("cli", error, "map export: {} ({})",
                error.empty() ? "expected one source and --as map|save|package" : error, export_usage);
        return 2;
    }
    if (std::string empty = empty_path_error(args->value("--exe"), "--exe", "file"); !empty.empty()) {
        VLM_LOG("cli", error, "map export: {} ({})", empty, export_usage);
        return 2;
    }
    const fs::path source = utf8_path(args->positionals[1]);
    VLM_LOG_SCOPE("MapExport", "source={} as={}", log::path_text(source), as);
    // Ctrl-C and termination requests stop the export before its folder is put in place, and
    // remove what it wrote so far.
    const os::InterruptCatcher catcher;
    editor::Tables tables;
    editor::ExportOptions options;
    options.overwrite = args->has("--force");
    if (const auto exe = args->value("--exe")) {
        try {
            tables = map_tables_from_exe(*exe);
            options.validate.with_tables = true;
        } catch (const std::exception& e) {
            VLM_LOG("cli", error, "map export: cannot read the tables of {}: {}", log::printable(*exe),
                    log::printable(e.what(), 4096));
            return 3;
        }
    }
    const mods::OriginalFiles originals(edition_db_from_args(*args).all());
    const bool from_package = editor::is_mod_package(source);
    std::unique_ptr<editor::Document> document;
    try {
        if (from_package) {
            document = editor::import_package_map(source, args->value("--folder").value_or(""), tables, originals);
        } else {
            if (auto refusal = editor::map_folder_refusal(source)) throw editor::EditorError(std::move(*refusal));
            save::IoReport report;
            document = editor::Document::open(source, tables, report);
        }
    } catch (const std::exception& e) {
        VLM_LOG("cli", error, "map export: {}", log::printable(e.what(), 4096));
        return 3;
    }
    const auto out_or = [&](std::string fallback) { return utf8_path(args->value("--out").value_or(fallback)); };
    if (as == "map") {
        const unsigned scenario = core::le16(document->parts()[12], save::av_offset::scenario);
        return print_export_result(editor::export_map(*document, out_or(fmt::format("MAP{:02}", scenario)), options));
    }
    if (as == "save") return print_export_result(editor::export_scenario_save(*document, out_or("SAV01"), options, {}));
    editor::PackageSettings settings;
    settings.id = args->value("--id").value_or("");
    settings.version = args->value("--version").value_or("1.0.0");
    settings.author = args->value("--author").value_or("");
    settings.license = args->value("--license").value_or("");
    if (!from_package) settings.folder = args->value("--folder").value_or("");
    fs::path out = out_or(editor::package_slug(*document));
    settings.zip = args->has("--zip") || out.extension() == ".zip";
    // "dir/", "." or "..": ".zip" put after it would name a hidden file in that folder ("dir/.zip")
    // or one beside it ("..zip"); a zip package needs a file's name.
    if (const fs::path last = out.filename();
        settings.zip && !out.empty() && (last.empty() || last == "." || last == "..")) {
        VLM_LOG("cli", error, "map export: --out '{}' names a folder; a zip package needs a file's name, such as '{}'",
                log::path_text(out), log::path_text(out / (editor::package_slug(*document) + ".zip")));
        return 2;
    }
    // An empty --out stays empty, so that the export refuses it, rather than a ".zip" in the current folder.
    if (settings.zip && !out.empty() && out.extension() != ".zip") out += ".zip";
    if (from_package)
        if (auto refusal = self_export_refusal(source, args->value("--folder").value_or(""), out, settings.zip,
                                               editor::package_slug(*document), originals))
            return print_export_result(*refusal);
    return print_export_result(editor::export_package(*document, out, settings, originals, options));
}

int run_map_dosbox(const Context& context) {
    constexpr std::string_view values[] = {"--drive-c", "--slot"};
    constexpr std::string_view flags[] = {"--force"};
    std::string error;
    const auto args = parse_args(context.args, values, flags, error);
    const std::optional<std::uint32_t> slot =
        args ? parse_digits(args->value("--slot").value_or(""), 1, 10) : std::nullopt;
    if (!args || args->positionals.size() != 2 || !args->value("--drive-c") || !slot) {
        VLM_LOG("cli", error,
                "map dosbox: {} (usage: map dosbox <map folder> --drive-c <DOSBox drive C folder> --slot <1..10> "
                "[--force])",
                error.empty() ? "expected one map folder, --drive-c and --slot 1..10" : error);
        return 2;
    }
    // An empty map folder names nothing, as an empty --drive-c does.
    std::string empty = empty_path_error(args->positionals[1], "the map folder", "folder");
    if (empty.empty()) empty = empty_path_error(args->value("--drive-c"), "--drive-c", "folder");
    if (!empty.empty()) {
        VLM_LOG("cli", error, "map dosbox: {}", empty);
        return 2;
    }
    const os::InterruptCatcher catcher;
    return print_export_result(editor::copy_to_dosbox(
        utf8_path(args->positionals[1]), utf8_path(*args->value("--drive-c")), *slot, args->has("--force")));
}

const MapActionRegistration export_registration("export", &run_map_export);
const MapActionRegistration dosbox_registration("dosbox", &run_map_dosbox);

} // namespace
} // namespace vlm::cli
