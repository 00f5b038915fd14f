#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "twin_game.hpp"

namespace vlm::cli::test {

/// Runs this program as the tool, "sim" before the arguments.
vlm::test::ToolResult sim(std::vector<std::string> args);

/// Runs this program as the tool, "map" before the arguments, in the folder `cwd`.
vlm::test::ToolResult map_in(const std::filesystem::path& cwd, std::vector<std::string> args);

/// Set by `main`: where this program is, so that the tests can run it as the tool.
std::filesystem::path& self_path();
/// The first argument that makes this program the tool.
inline constexpr std::string_view tool_switch = "--run-as-tool";
/// The first argument, followed by a folder, that makes this program write a game folder there (for the
/// benchmark of the map run).
inline constexpr std::string_view write_game_switch = "--write-game";

} // namespace vlm::cli::test
