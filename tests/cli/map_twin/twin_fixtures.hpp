#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vlm::cli::test {

/// The generator's program file in the reference layout, which this program's `sim run` knows.
const std::vector<std::uint8_t>& twin_exe();

struct TwinMap {
    bool with_at = true;             ///< AT.DAT, with two vehicles on the map and one bought but not placed
    bool extended_catalogue = false; ///< a sidecar that declares the unlimited cell catalogue
    std::uint16_t subsidiaries = 0;  ///< subsidiaries of category 0 in AV.DAT, on cells (40 + i, 60)
};

/// A map folder named "TWINTON", written by the save library from the sim tests' vehicle map: a rail
/// loop with a station and a road loop with a bus stop, a train and a bus running on them.
void write_twin_map(const std::filesystem::path& folder, const TwinMap& map = {});

/// The game folder's palette files (6144 bytes each, PLT2.COL only `with_plt2`; every byte of palette p
/// of PLTi.COL is 16 i + p), BASE.DAT and DIP.DAT (16 bytes of 0: the prices follow the daylight).
void write_game_files(const std::filesystem::path& folder, bool with_plt2 = true);

/// A game folder: the game files, the map folder "MAP03" and the program file "_.EXE".
void write_twin_game(const std::filesystem::path& folder, const TwinMap& map = {}, bool with_plt2 = true);

/// Runs this program as the tool, "sim" before the arguments.
vlm::test::ToolResult sim(std::vector<std::string> args);

/// Set by `main`: where this program is, so that the tests can run it as the tool.
std::filesystem::path& self_path();
/// The first argument that makes this program the tool.
inline constexpr std::string_view tool_switch = "--run-as-tool";
/// The first argument, followed by a folder, that makes this program write a game folder there (for the
/// benchmark of the map run).
inline constexpr std::string_view write_game_switch = "--write-game";

} // namespace vlm::cli::test
