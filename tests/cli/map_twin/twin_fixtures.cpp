/*
 * Starts this same program again as the tool, through a path that `main` has to store before the
 * first test runs.
 */
#include "twin_fixtures.hpp"

#include <string>
#include <vector>

namespace vlm::cli::test {

namespace fs = std::filesystem;

fs::path& self_path() {
    static fs::path path;
    return path;
}

vlm::test::ToolResult sim(std::vector<std::string> args) {
    args.insert(args.begin(), {self_path().string(), std::string(tool_switch), "sim"});
    return vlm::test::run_tool(args, {"VELMORA_LOG="});
}

vlm::test::ToolResult map_in(const fs::path& cwd, std::vector<std::string> args) {
    // The shell gets `cwd` as $0 and the program with its arguments as $@, so spaces in paths
    // survive.
    std::vector<std::string> argv = {
        "sh", "-c", "cd \"$0\" && exec \"$@\"", cwd.string(), self_path().string(), std::string(tool_switch), "map"};
    argv.insert(argv.end(), args.begin(), args.end());
    return vlm::test::run_tool(argv, {"VELMORA_LOG="});
}

} // namespace vlm::cli::test
