#pragma once
#include <span>

#include <vlm/cli/cli.hpp>
#include <vlm/formats/exe_dgroup.hpp>

namespace vlm::cli {

/// `map render`: the map view of a map folder as a PNG. The arguments begin with "render".
/// `builds` are the program-file builds whose tables are accepted.
int run_map_render(const Context& context, std::span<const formats::ExeBuild> builds);

} // namespace vlm::cli
