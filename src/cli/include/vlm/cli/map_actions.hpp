#pragma once
#include <string_view>

#include <vlm/cli/cli.hpp>

namespace vlm::cli {

using MapActionHandler = int (*)(const Context&);

/// Actions of `map` built outside the tool's object library register here at start-up, so that a
/// test program can compile them against program-file builds of its own; `map` runs them by name.
struct MapActionRegistration {
    MapActionRegistration(std::string_view name, MapActionHandler handler);
};
/// The registered handler of the action; null when none is linked in.
MapActionHandler find_map_action(std::string_view name);

} // namespace vlm::cli
