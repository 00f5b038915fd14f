#pragma once
#include <string_view>

#include <vlm/cli/cli.hpp>

namespace vlm::cli {

/// What `map export --help` prints.
inline constexpr std::string_view map_export_help =
    "usage: map export <folder|package> --as map|save|package [--out <path>]\n"
    "                  [--exe <_.EXE>] [--force] [--zip] [--id <mod id>]\n"
    "                  [--version <x.y.z>] [--author <name>] [--license <id>]\n"
    "                  [--folder <maps folder>] [--editions <dir>]\n"
    "  --as        map: a map folder of the original game; save: a saved game at\n"
    "              the start of the map's scenario; package: a mod package\n"
    "  --out       the folder written, or the zip file of a package (default:\n"
    "              MAPnn of the map's scenario, SAV01, or the map name's slug)\n"
    "  --exe       the game's _.EXE: its transport and city tables are used\n"
    "  --force     replace an output that exists already\n"
    "  --zip       the package as one zip file (as with an --out ending in .zip)\n"
    "  --id        the package's mod id (default: map_ and its maps folder)\n"
    "  --version   the package's mod version (default 1.0.0)\n"
    "  --author    the package's author\n"
    "  --license   the package's licence\n"
    "  --folder    from a package: which of its maps is opened; into a package:\n"
    "              the folder below maps/ that holds the map\n"
    "  --editions  the manifests in <dir> (its files named *.tsv) add editions,\n"
    "              whose files a package may not carry\n";

using MapActionHandler = int (*)(const Context&);

/// Actions of `map` built outside the tool's object library register here at start-up, so that a
/// test program can compile them against program-file builds of its own; `map` runs them by name.
struct MapActionRegistration {
    MapActionRegistration(std::string_view name, MapActionHandler handler);
};
/// The registered handler of the action; null when none is linked in.
MapActionHandler find_map_action(std::string_view name);

} // namespace vlm::cli
