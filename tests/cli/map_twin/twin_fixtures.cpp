#include "twin_fixtures.hpp"

#include <string>
#include <vector>

#include "exe_fixtures.hpp"
#include "sim_run_test_builds.hpp"

namespace vlm::cli::test {

namespace fs = std::filesystem;

std::span<const formats::ExeBuild> sim_run_exe_builds() {
    // The real builds follow, for a player's own program file (VELMORA_TEST_EXE).
    static const std::vector<formats::ExeBuild> rows = [] {
        static world::test::BuildTable twin; // the rows view its texts
        twin.add("de-cd", twin_exe(), *world::test::known_layouts().front());
        std::vector<formats::ExeBuild> all;
        for (const auto table : {twin.rows(), formats::exe_builds()})
            for (const auto& row : table)
                all.push_back(row);
        return all;
    }();
    return rows;
}

fs::path& self_path() {
    static fs::path path;
    return path;
}

vlm::test::ToolResult sim(std::vector<std::string> args) {
    args.insert(args.begin(), {self_path().string(), std::string(tool_switch), "sim"});
    return vlm::test::run_tool(args, {"VELMORA_LOG="});
}

} // namespace vlm::cli::test
