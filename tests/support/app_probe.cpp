// A stand-in for the game program's window-less start in the tests: it runs the start-up steps
// that need no window on the data and files it is given and prints what they found.
//   app_probe discover DATA               the game data found, or exit 1 with the reason
//   app_probe settings FILE [--save OUT]  "found 0|1", and the settings written to OUT
//   app_probe decode-events               every right-panel code 0..2047 under the four view flags
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/data_error.hpp>
#include <vlm/app/game_data.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/core/log.hpp>
#include <vlm/viewer/data_set.hpp>

namespace {

using namespace vlm;

int usage() {
    std::fputs("usage: app_probe discover DATA | settings FILE [--save OUT] | decode-events\n", stderr);
    return 2;
}

int discover(const std::string& folder) {
    try {
        const app::GameData data = app::discover_game_data(viewer::DataSet::scan(folder));
        std::fputs(fmt::format("maps {}\n", data.maps.size()).c_str(), stdout);
        return 0;
    } catch (const app::DataError& error) {
        std::fputs(fmt::format("{}\n", error.what()).c_str(), stderr);
        return 1;
    }
}

int settings(const std::string& file, const std::string& out) {
    bool found = false;
    const app::Settings read = app::load_settings(file, found);
    std::fputs(fmt::format("found {}\n", found ? 1 : 0).c_str(), stdout);
    if (out.empty()) return 0;
    std::string error;
    if (app::save_settings(out, read, &error)) return 0;
    std::fputs(fmt::format("{}\n", error).c_str(), stderr);
    return 1;
}

int decode_events() {
    std::string out;
    for (unsigned code = 0; code < 2048; ++code)
        for (const int flags : {0, 1, 2, 3}) {
            const bool second = (flags & 1) != 0;
            const bool third = (flags & 2) != 0;
            const auto event = app::decode_event_code(static_cast<std::uint16_t>(code), second, third);
            if (event)
                out += fmt::format("{} {} {} {} {} {}\n", code, int{second}, int{third}, static_cast<int>(event->kind),
                                   event->window, event->arg);
            else
                out += fmt::format("{} {} {} -\n", code, int{second}, int{third});
        }
    std::fputs(out.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    log::Config config;
    config.console = true;
    config.default_levels = "info";
    log::init(config);
    int status = 2;
    try {
        if (args.size() == 2 && args[0] == "discover")
            status = discover(args[1]);
        else if (args.size() == 2 && args[0] == "settings")
            status = settings(args[1], {});
        else if (args.size() == 1 && args[0] == "decode-events")
            status = decode_events();
        else if (args.size() == 4 && args[0] == "settings" && args[2] == "--save")
            status = settings(args[1], args[3]);
        else
            status = usage();
    } catch (const std::exception& error) {
        std::fputs(fmt::format("app_probe: {}\n", error.what()).c_str(), stderr);
        status = 1;
    }
    log::shutdown();
    return status;
}
