/*
 * Prepares the process and hands over to `run`, whose result is the exit code: on Windows it first
 * connects missing output streams to the parent's console, then gathers the arguments and the
 * known builds and editions.
 */
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/program.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/platform/restart.hpp>

#ifdef VLM_GAME_TEST_BUILDS
#include <twin_game.hpp>
#endif

#ifdef _WIN32
#include <cstdio>
#include <windows.h>
#endif

namespace {

/// Started from a console, the program prints there; started from the desktop it stays silent, and
/// output that was redirected stays where it goes.
void attach_parent_console() {
#ifdef _WIN32
    const auto usable = [](HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; };
    const bool out_ok = usable(GetStdHandle(STD_OUTPUT_HANDLE));
    const bool err_ok = usable(GetStdHandle(STD_ERROR_HANDLE));
    if (out_ok && err_ok) return;
    // This fails when the parent has no console, as with the desktop shell, and both streams then
    // stay as they were.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    FILE* reopened = nullptr;
    if (!out_ok) freopen_s(&reopened, "CONOUT$", "w", stdout);
    // With stdout sent to a file and no usable stderr, only this stream is reopened.
    if (!err_ok) freopen_s(&reopened, "CONOUT$", "w", stderr);
#endif
}

} // namespace

int main(int argc, char** argv) {
    attach_parent_console();
    vlm::os::load_time_zone_once();
    std::vector<std::string_view> arguments;
    // The views point into `argv`, which outlives the run; index 0 is skipped.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    const auto utf8 = vlm::platform::own_arguments(argc, argv);
    vlm::app::program::Knowledge knowledge;
#ifdef VLM_GAME_TEST_BUILDS
    knowledge.builds = vlm::cli::test::sim_run_exe_builds();
#else
    knowledge.builds = vlm::formats::exe_builds();
#endif
    // Unlike the builds, the editions are fetched only when this function is called.
    knowledge.editions = [] { return vlm::content::builtin_editions(); };
    return vlm::app::program::run(arguments, utf8, vlm::app::program::program_folder_of(argc, argv), knowledge);
}
