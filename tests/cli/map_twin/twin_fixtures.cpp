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

} // namespace vlm::cli::test
