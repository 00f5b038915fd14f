/*
 * Loads the time zone once, then passes the arguments without the program name to vlm::cli::run.
 */
#include <string_view>
#include <vector>

#include <vlm/cli/cli.hpp>
#include <vlm/core/os_files.hpp>

int main(int argc, char** argv) {
    vlm::os::load_time_zone_once();
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return vlm::cli::run(arguments);
}
