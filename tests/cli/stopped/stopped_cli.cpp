// velmora-cli with a stop at a chosen rename, for the program tests that show what a kill or a
// pause between two renames leaves:
//
//   stopped-cli [--no-exchange] [--at-rename K SIGNAL] -- ARGUMENTS...
//
// `--no-exchange` makes the folder writers find no exchange rename, as on a file system without
// one; `--at-rename K SIGNAL` raises SIGNAL (a number: 9 kills, 19 pauses) before the rename K,
// counted from 0, that puts written files in place.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/cli/cli.hpp>
#include <vlm/core/os_files.hpp>

int main(int argc, char** argv) {
    int at = -1;
    int signal = 0;
    int i = 1;
    for (; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view option = argv[i];
        if (option == "--no-exchange") {
            vlm::os::set_exchange_refused(true);
        } else if (option == "--at-rename" && i + 2 < argc) {
            at = std::atoi(argv[i + 1]);
            signal = std::atoi(argv[i + 2]);
            i += 2;
        } else {
            std::fprintf(stderr, "stopped-cli: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    int renames = 0;
    if (at >= 0)
        vlm::os::set_rename_watch([&] {
            if (renames++ == at) std::raise(signal);
        });
    vlm::os::load_time_zone_once();
    std::vector<std::string_view> arguments;
    for (++i; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return vlm::cli::run(arguments);
}
