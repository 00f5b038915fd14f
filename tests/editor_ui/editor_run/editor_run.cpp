// Runs the map editor in a window on dummy drivers: the test programs drive it with scripts and
// read back its pictures, saved maps, autosaves and crash reports.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <stdlib.h>

#include <fmt/format.h>

#include <vlm/app/preview_graphics.hpp>
#include <vlm/app/ui_scale.hpp>
#include <vlm/core/crash.hpp>
#include <vlm/core/log.hpp>
#include <vlm/editor_ui/run.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/world/exe_tables.hpp>

#include "twin_game.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vlm;

constexpr std::string_view usage =
    "usage: editor_run [--game DIR] [--exe E] [--open M] [--script S] [--frames N] [--shot P] [--window-shot P] "
    "[--save-as F] [--fps N] [--ui-scale N] [--editor-mode simple|expert] [--lang de|en] [--user-dir D] "
    "[--window WxH] [--headless] [--log-level SPEC] [--crash-dir D] [--crash-when-tool NAME] "
    "[--mod-map NAME=MODS/ID/maps/FOLDER]...";

// Prints the message and then the usage text, and hands back 2, which main returns as the exit
// code, so a bad command line can be told from the 1 of a run that failed. A string_view need not
// end in a zero byte, hence the explicit lengths.
int usage_error(std::string_view message) {
    std::fprintf(stderr, "editor_run: %.*s\n%.*s\n", static_cast<int>(message.size()), message.data(),
                 static_cast<int>(usage.size()), usage.data());
    return 2;
}

// Reads plain decimal digits into low..high, both ends included. A sign, a blank or an empty text
// gives nothing.
std::optional<std::int64_t> number(std::string_view text, std::int64_t low, std::int64_t high) {
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (const char c : text) {
        // Testing v against high before the multiplication keeps v from overflowing, however long
        // the text is. With high 1000, "10010" stops at its fifth digit, since v is 1001 by then,
        // while "1001" leaves the loop and is refused by the range check below.
        if (c < '0' || c > '9' || v > high) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v >= low && v <= high ? std::optional(v) : std::nullopt;
}

struct Args {
    fs::path game, exe, user_dir, crash_dir;
    // --mod-map may be repeated and its pairs are kept in order; of any other option given twice,
    // the last value counts.
    std::vector<std::pair<std::string, fs::path>> mod_maps;
    std::string log_level = "info", crash_tool;
    editor_ui::RunOptions run;
    int ui_scale = 100;
    bool english = true, expert = false;
    render::Size window{1280, 960};
};

/// Nothing when the arguments are usable, else the usage message.
std::optional<std::string> parse(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // This option takes no value, so it is handled before the check for a following argument;
        // standing last, it would otherwise be refused.
        if (arg == "--headless") {
            a.run.headless = true;
            continue;
        }
        // Whatever follows an option is its value, even if it looks like an option itself. An
        // unknown name at the very end is therefore reported as lacking a value, not as unknown.
        if (i + 1 >= argc) return fmt::format("{} needs a value", arg);
        const std::string_view v = argv[++i];
        if (arg == "--game")
            a.game = v;
        else if (arg == "--exe")
            a.exe = v;
        else if (arg == "--open")
            a.run.open = v;
        else if (arg == "--script")
            a.run.script = v;
        else if (arg == "--shot")
            a.run.shot = v;
        else if (arg == "--window-shot")
            a.run.window_shot = v;
        else if (arg == "--save-as")
            a.run.save_as = v;
        else if (arg == "--user-dir")
            a.user_dir = v;
        else if (arg == "--log-level")
            a.log_level = v;
        else if (arg == "--crash-dir")
            a.crash_dir = v;
        else if (arg == "--crash-when-tool")
            a.crash_tool = v;
        else if (arg == "--mod-map") {
            // The first '=' splits the pair, so the folder may hold more of them: "A=/x=y" gives
            // the name "A" and the folder "/x=y".
            const auto eq = v.find('=');
            if (eq == std::string_view::npos || eq == 0)
                return fmt::format("--mod-map expects NAME=FOLDER, got '{}'", v);
            a.mod_maps.emplace_back(std::string(v.substr(0, eq)), fs::path(v.substr(eq + 1)));
        } else if (arg == "--frames") {
            const auto n = number(v, 0, 1'000'000'000);
            if (!n) return fmt::format("--frames expects a count, got '{}'", v);
            a.run.frames = static_cast<std::uint64_t>(*n);
        } else if (arg == "--fps") {
            const auto n = number(v, 0, 1000);
            if (!n) return fmt::format("--fps expects 0..1000, got '{}'", v);
            a.run.fps = static_cast<int>(*n);
        } else if (arg == "--ui-scale") {
            const auto s = app::parse_ui_scale(v);
            if (!s && v != "auto") return fmt::format("--ui-scale expects auto or 75..250, got '{}'", v);
            a.ui_scale = s.value_or(0);
        } else if (arg == "--editor-mode") {
            if (v != "simple" && v != "expert")
                return fmt::format("--editor-mode expects simple or expert, got '{}'", v);
            a.expert = v == "expert";
        } else if (arg == "--lang") {
            if (v != "de" && v != "en") return fmt::format("--lang expects de or en, got '{}'", v);
            a.english = v == "en";
        } else if (arg == "--window") {
            const auto x = v.find('x');
            // "1200x1000" is cut at its first 'x' into 1200 and 1000. Without an 'x' both halves
            // stay empty, and "640x480x2" fails because "480x2" is no number.
            const auto w = x == std::string_view::npos ? std::nullopt : number(v.substr(0, x), 320, 8192);
            const auto h = x == std::string_view::npos ? std::nullopt : number(v.substr(x + 1), 240, 8192);
            if (!w || !h) return fmt::format("--window expects WxH, got '{}'", v);
            a.window = {static_cast<std::int32_t>(*w), static_cast<std::int32_t>(*h)};
        } else {
            return fmt::format("unknown option '{}'", arg);
        }
    }
    return std::nullopt;
}

/// Crashes on a thread of its own once the running editor's crash lines name the tool.
void crash_when_tool(std::string tool) {
    // The thread is detached and its loop has no end, so it lives until the process does. It polls
    // every millisecond, which is why a script must keep the editor running for a while after the
    // step that picks the tool.
    std::thread([tool = std::move(tool)] {
        for (;;) {
            for (const auto& [key, value] : editor_ui::crash_metadata())
                if (key == "editor.tool" && value == tool) {
                    // Through a volatile address, so that the compiler neither sees nor drops the store.
                    volatile std::uintptr_t address = 0x10;
                    *reinterpret_cast<volatile std::uint32_t*>(address) = 1;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
}

int run(const Args& a) {
    // The resources hold a bare pointer to one of these two graphics objects, so both are declared
    // here, where they outlive the call of run_editor at the end.
    app::PreviewGraphics preview;
    render::MapGraphics game_graphics;
    editor_ui::EditorResources resources;
    if (!a.game.empty()) {
        game_graphics = render::MapGraphics::load(a.game);
        resources.graphics = &game_graphics;
        const auto banks = formats::read_col(formats::FileSource(a.game / "PLT1.COL"));
        // Banks count from 0, so bank 3 needs a file of at least four.
        if (banks.count() <= 3) {
            VLM_LOG("editor.ui", error, "palette PLT1.COL bank 3 is missing in {}", log::to_utf8(a.game));
            return 1;
        }
        resources.palette = banks.bank(3);
        for (int n = 1; n <= 10; ++n) {
            const fs::path folder = a.game / fmt::format("MAP{:02}", n);
            if (fs::is_directory(folder))
                resources.known_maps.push_back({fmt::format("MAP{:02}", n), folder, "", nullptr});
        }
    } else {
        preview = app::make_preview_graphics();
        resources.graphics = &preview.graphics;
        resources.game_tables = preview.tables;
        std::copy(preview.palette.begin(), preview.palette.end(), resources.palette.bytes.begin());
        resources.preview_graphics = true;
    }
    // As the game hands a mod's map to the editor: its files read into memory, its folder only a
    // name ("<mod id>/maps/<folder>").
    for (const auto& [name, folder] : a.mod_maps) {
        // Only the map files, as the game takes them from a mod: no marker, no sidecar.
        save::IoReport report;
        const save::SaveSet read = save::SaveSet::read(folder, save::SetKind::map, report);
        auto set = std::make_shared<save::SaveSet>(save::SetKind::map);
        for (std::size_t i = 0; i < save::map_file_count; ++i)
            set->file(save::save_file_table[i].file) = read.file(save::save_file_table[i].file);
        // For MODS/harbours/maps/Harbour the id is the name two levels up, "harbours", and the map
        // is known as harbours/maps/Harbour. A slash at the end of the given path would shift
        // these levels.
        const fs::path id = folder.parent_path().parent_path().filename();
        resources.known_maps.push_back({name, id / "maps" / folder.filename(), "", std::move(set)});
    }
    if (!a.exe.empty())
        resources.game_tables =
            world::read_exe_tables_from(formats::FileSource(a.exe), cli::test::sim_run_exe_builds());
    // Derived last, since --exe replaces the tables that the preview graphics may have set above.
    resources.tables = editor::tables_from_game(resources.game_tables);

    editor_ui::EditorConfig config;
    config.english = a.english;
    config.expert = a.expert;
    config.ui_scale = a.ui_scale;
    config.user_folder = a.user_dir;
    config.persist = !a.user_dir.empty();

    platform::Platform platform({"editor_run", true});
    platform::WindowOptions options;
    options.title = "editor_run";
    options.size = a.window;
    options.ui = true;
    platform::Window window(options);
    if (!a.crash_tool.empty()) crash_when_tool(a.crash_tool);
    return editor_ui::run_editor(window, resources, config, a.run);
}

} // namespace

int main(int argc, char** argv) {
    Args a;
    if (const auto problem = parse(argc, argv, a)) return usage_error(*problem);
    // Set before run creates the platform, because SDL reads these variables when it starts up;
    // the last argument 1 replaces values that the caller's environment already holds.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    log::Config log_config;
    log_config.console = true;
    log_config.levels = a.log_level;
    log_config.use_environment = false;
    std::string error;
    if (!log::init(log_config, &error)) return usage_error(error);
    // The crash handler is installed before the editor starts, and it asks for the editor's lines
    // through the callback when it needs them. Without --crash-dir no handler is installed here.
    if (!a.crash_dir.empty()) {
        crash::Options crash_options;
        crash_options.dir = a.crash_dir;
        crash_options.app_info = [] { return editor_ui::crash_metadata(); };
        crash_options.write_minidump = false;
        if (!crash::install(crash_options, &error)) return usage_error(error);
    }
    try {
        // By the time run returns, its window and platform are gone, so the log is closed after
        // them; the handler below closes it for a run that throws.
        const int code = run(a);
        log::shutdown();
        return code;
    } catch (const std::exception& e) {
        VLM_LOG("editor.ui", error, "editor_run: {}", e.what());
        log::shutdown();
        return 1;
    }
}
