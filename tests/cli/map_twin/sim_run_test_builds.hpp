#pragma once
#include <span>

#include <vlm/formats/exe_dgroup.hpp>

namespace vlm::cli::test {

/// The program-file builds that `sim run` of the test program recognises: the generator's program file
/// (`twin_exe`) as the build "de-cd", then the real builds.
std::span<const formats::ExeBuild> sim_run_exe_builds();

} // namespace vlm::cli::test
