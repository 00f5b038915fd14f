#pragma once
#include <span>
#include <string_view>

#include <vlm/cli/common.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/world/exe_tables.hpp>

#ifdef VLM_MAP_TEST_BUILDS
#include "sim_run_test_builds.hpp"
#endif

namespace vlm::cli {

/// The editor's tables from the program file named on the command line; throws for a file that is
/// missing or of no known build. No original program file may be part of a test, so the test
/// program hands in builds of its own.
inline editor::Tables map_tables_from_exe(std::string_view exe) {
#ifdef VLM_MAP_TEST_BUILDS
    const std::span<const formats::ExeBuild> builds = test::sim_run_exe_builds();
#else
    const std::span<const formats::ExeBuild> builds = formats::exe_builds();
#endif
    return editor::tables_from_game(world::read_exe_tables_from(formats::FileSource(utf8_path(exe)), builds));
}

} // namespace vlm::cli
