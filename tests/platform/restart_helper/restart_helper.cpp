// A program that the restart tests start and that restarts itself:
//   restart_helper record OUT ARGS...    after a second, writes its arguments and open files to OUT
//   restart_helper restart OUT ARGS...   holds a file open and restarts itself as "record OUT ARGS..."
//   restart_helper restart-deleted       removes its own file, then tries to restart itself
//   restart_helper restart-replaced OUT  puts a copy of itself over its own file, then restarts itself
//                                        as "record OUT"
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <vlm/platform/restart.hpp>

namespace {

int record(const std::vector<std::string>& args) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string out = args.at(1);
    {
        std::ofstream file(out + ".part", std::ios::binary);
        file << args.size() - 2 << '\n';
        for (std::size_t i = 2; i < args.size(); ++i)
            file << args[i] << '\0';
        file << '\n';
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
            std::error_code link_error;
            file << "fd " << entry.path().filename().string() << ' '
                 << std::filesystem::read_symlink(entry.path(), link_error).string() << '\n';
        }
    }
    std::filesystem::rename(out + ".part", out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const auto args = vlm::platform::own_arguments(argc, argv);
    if (args.empty()) return 2;
    if (args[0] == "record") return record(args);
    std::string error;
    if (args[0] == "restart") {
        // An inheritable open file that the new process must not get.
        std::FILE* held = std::fopen((args.at(1) + ".held").c_str(), "w");
        std::vector<std::string> again(args.begin(), args.end());
        again[0] = "record";
        const auto start = std::chrono::steady_clock::now();
        const bool started = vlm::platform::restart(again, &error);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::cout << (started ? "started" : error) << " after " << took.count() << " ms\n";
        if (held) std::fclose(held);
        return started ? 0 : 1;
    }
    if (args[0] == "restart-replaced") {
        const auto own = vlm::platform::program_path();
        auto update = own;
        update += ".new";
        std::filesystem::copy_file(own, update);
        std::filesystem::rename(update, own);
        const std::vector<std::string> again = {"record", args.at(1)};
        const bool started = vlm::platform::restart(again, &error);
        std::cout << (started ? "started" : error) << '\n';
        return started ? 0 : 1;
    }
    if (args[0] == "restart-deleted") {
        std::filesystem::remove(vlm::platform::program_path());
        const std::vector<std::string> again = {"record", "unused"};
        const bool started = vlm::platform::restart(again, &error);
        std::cout << (started ? "started" : error) << '\n';
        return started ? 0 : 1;
    }
    return 2;
}
