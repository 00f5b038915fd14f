#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/cli/cli.hpp>
#include <vlm/core/os_files.hpp>

#include "twin_fixtures.hpp"

// With the tool switch first this program is the tool, as velmora-cli's entry runs it; with the game
// switch it writes a game folder; else it runs the tests.
int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == vlm::cli::test::write_game_switch) {
        vlm::cli::test::write_twin_game(argv[2]);
        return 0;
    }
    if (argc >= 2 && std::string_view(argv[1]) == vlm::cli::test::tool_switch) {
        vlm::os::load_time_zone_once();
        std::vector<std::string_view> arguments;
        for (int i = 2; i < argc; ++i)
            arguments.emplace_back(argv[i]);
        return vlm::cli::run(arguments);
    }
    vlm::cli::test::self_path() = std::filesystem::absolute(argv[0]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
