#include "game_run.hpp"
#include "game.hpp"
#include "gui_only.hpp"
#include "window_grabber.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/app/dip_dat.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/import_job.hpp>
#include <vlm/app/import_screen.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/cli/shared.hpp>
#include <vlm/core/version.hpp>
#include <vlm/platform/frame_limiter.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

namespace vlm::app::program {

namespace {

std::string path_text(const std::filesystem::path& path) {
    return log::printable(log::to_utf8(path), 1024);
}

void say(std::string_view text) {
    cli::write_text(stderr, "velmora: " + std::string(text) + "\n");
}

std::filesystem::path settings_path(const UserDirs& dirs) {
    return dirs.root / "velmora.json";
}

Language import_screen_language(const UserDirs& dirs) {
    bool found = false;
    const Settings settings = load_settings(settings_path(dirs), found);
    if (settings.language) return *settings.language;
    return platform::preferred_language() == "de" ? Language::de : Language::en;
}

/// The window shown when the game data cannot be used, until the player leaves it (or `frames`
/// passes, when not 0).
void error_screen(platform::Window& window, const std::string& message, std::uint64_t frames) {
    platform::FrameLimiter limiter(30);
    const GuiOnlyFrame frame;
    for (std::uint64_t n = 0; frames == 0 || n < frames; ++n) {
        while (const auto event = window.poll_event()) {
            if (std::holds_alternative<platform::QuitEvent>(*event)) return;
            if (const auto* key = std::get_if<platform::KeyEvent>(&*event); key && key->down && key->key == 27) return;
        }
        window.begin_ui_frame();
        const float width = std::max(static_cast<float>(window.pixel_size().width) - 40.0f, 200.0f);
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(width, 0));
        ImGui::Begin("Velmora cannot start", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(message.c_str());
        ImGui::Separator();
        ImGui::TextUnformatted("Details are in the log. Press Esc or close the window to quit.");
        ImGui::PopTextWrapPos();
        ImGui::End();
        window.present(frame.canvas, frame.presentation);
        limiter.wait();
    }
}

/// The settings of the run: the file's, the original options file's on a first start, Classic's
/// changes and the command line's display overrides.
Settings run_settings(const Options& options, const UserDirs& dirs, const LoadedData& data, platform::Window& window) {
    bool found = false;
    Settings settings = load_settings(settings_path(dirs), found);
    if (!found) {
        if (const std::optional<DipOptions> dip = read_dip_dat(data.game_data.dip_dat)) {
            settings.messages = dip->messages;
            settings.quick_menu = dip->toolbar;
            settings.hour12 = dip->hour12;
            settings.day_night = dip->day_night;
        }
    }
    if (options.classic) {
        apply_classic(settings);
        VLM_LOG("app", info, "Classic: original rules, no mods");
    }
    if (options.zoom > 0) settings.zoom = options.zoom;
    if (options.fullscreen) settings.fullscreen = true;
    if (settings.fullscreen && !options.headless) window.set_fullscreen(true);
    return settings;
}

/// The games of the run, one after the other; the exit code of the last.
int run_games(const Options& options, const UserDirs& dirs, LoadedData& data, platform::Window& window,
              AfterGame& after) {
    const Settings settings = run_settings(options, dirs, data, window);
    const Language language = settings.language.value_or(data.game_data.language);
    after.english = language == Language::en;
    auto mods = std::make_shared<const GameMods>(dirs.mods, language == Language::en ? "en" : "de", settings.mods);
    if (data.art) {
        data.art->set_text_language(language);
        data.art->apply_mods(mods.get());
    }
    window.set_title("Velmora");
    Game game(options, data, dirs, settings, mods);
    const int code = game.run(window);
    window.set_system_cursor_visible(true);
    if (code != 0) return code;
    if (game.app().classic_restart_requested) after.classic_restart = true;
    if (game.app().editor_requested) {
        say("the map editor is not built yet");
        return 2;
    }
    return 0;
}

} // namespace

int run_game(const Options& given, const UserDirs& dirs, const std::string& command_line, AfterGame& after,
             const Knowledge& knowledge) {
    (void)after;
    Options options = given;
    VLM_LOG_SCOPE("run_game", "data={} headless={} frames={}", path_text(options.data), options.headless,
                  options.frames);
    VLM_LOG("app", info, "{} starting: {}", core::version_text(), log::printable(command_line, 4096));
    VLM_LOG("app", info, "player data folder {}{}", path_text(dirs.root), dirs.portable ? " (portable)" : "");

    platform::InitOptions init;
    init.app = "velmora";
    init.headless = options.headless;
    const platform::Platform platform(init);
    platform::WindowOptions window_options;
    window_options.title = "Velmora";
    window_options.size = options.window;
    window_options.resizable = true;
    window_options.fullscreen = options.fullscreen;
    // Headless runs are never paced.
    window_options.vsync = options.bench_frames == 0 && !options.headless;
    window_options.ui = true;
    platform::Window window(window_options);

    const bool in_use = !options.headless || !options.user_dir.empty();
    if (options.data.empty() && in_use && has_imported_game(dirs.data)) {
        options.data = dirs.data;
        VLM_LOG("app", info, "imported game data in {}", path_text(options.data));
    }
    if (options.data.empty()) {
        if (options.headless && options.frames == 0) {
            say("no imported game in " + dirs.data.string() + " (use --data or --import)");
            return 1;
        }
        ImportScreenParams params;
        params.target = dirs.data;
        params.language = import_screen_language(dirs);
        params.shot = options.shot;
        params.frames = options.frames;
        params.builds = knowledge.builds;
        params.editions = knowledge.editions;
        if (run_import_screen(window, params) == ImportScreenResult::quit) return 0;
        options.data = dirs.data;
    }

    std::unique_ptr<LoadedData> data;
    try {
        data = std::make_unique<LoadedData>(options.data, knowledge.builds, knowledge.drawing_tables);
    } catch (const std::exception& e) {
        const std::string text = log::printable(e.what(), 4096);
        VLM_LOG("app", fatal, "game data in {} cannot be used: {}", path_text(options.data), text);
        say(text);
        if (!options.headless) error_screen(window, text, options.frames);
        return 1;
    }
    return run_games(options, dirs, *data, window, after);
}

} // namespace vlm::app::program
