#pragma once
#include <string>
#include <string_view>

#include <vlm/cli/cli.hpp>

namespace vlm::cli {

/// What `map edit --help` prints.
inline constexpr std::string_view map_edit_help =
    "usage: map edit <folder> | --blank [--profile 1..10] [--name <name>]\n"
    "                --script <file> --out <folder> [--exe <_.EXE>] [--force]\n"
    "                [--keep-going] [--strictness game_rules|format_only]\n"
    "  --script      one JSON object per line, an editor command such as\n"
    "                {\"cmd\":\"set_height\",\"x\":10,\"y\":20,\"height\":16} (the\n"
    "                commands are listed below); blank lines and lines starting\n"
    "                with # are skipped\n"
    "  --out         the folder the edited map is saved into\n"
    "  --blank       start from a new blank map instead of a source folder\n"
    "  --profile     with --blank: the scenario profile 1..10, its MAPnn slot\n"
    "                (default 1)\n"
    "  --name        with --blank: the map's name (default NEW MAP)\n"
    "  --exe         the game's _.EXE: its transport and city tables are used\n"
    "  --force       allow an output folder that exists already\n"
    "  --keep-going  go on after a refused line and save what passed\n"
    "  --strictness  game_rules (default) or format_only\n";

/// The commands a `map edit` script can name, each with its fields and their defaults, for the
/// end of `map edit --help`.
std::string map_edit_commands_help();
/// `map edit`: a script of editor commands applied to a map folder or a new blank map, saved into
/// an output folder.
int run_map_edit(const Context& context);
/// `map info`: the name, date and cell-type census of a map folder, and one cell's layers.
int run_map_info(const Context& context, std::string_view usage);

} // namespace vlm::cli
