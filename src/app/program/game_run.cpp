#include "game_run.hpp"
#include "game.hpp"
#include "gui_only.hpp"
#include "window_grabber.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/app/dip_dat.hpp>
#include <vlm/app/game_art.hpp>
#include <vlm/app/game_clock.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/import_job.hpp>
#include <vlm/app/import_screen.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/preview_graphics.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/cli/shared.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/version.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor_ui/run.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/platform/frame_limiter.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

namespace vlm::app::program {

namespace {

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
/// passes, when not 0, or the run's catcher notes a request to stop).
void error_screen(platform::Window& window, const std::string& message, std::uint64_t frames) {
    platform::FrameLimiter limiter(30);
    const GuiOnlyFrame frame;
    for (std::uint64_t n = 0; frames == 0 || n < frames; ++n) {
        if (const auto interrupt = os::caught_interrupt()) {
            VLM_LOG("app", info, "{} received: the error screen ends", interrupt->name);
            return;
        }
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

/// Stores one of the editor's own settings when the player changes it in the editor: the whole
/// file is read again and written back, so what other parts of the program wrote meanwhile stays.
/// Nothing is written when the run may not write player files or `allowed` is false (the command
/// line chose the value for this run only).
void store_editor_setting(const std::filesystem::path& file, bool allowed, std::string_view what,
                          const std::function<void(Settings&)>& change) {
    if (!allowed || file.empty()) return;
    bool found = false;
    Settings settings = load_settings(file, found);
    change(settings);
    std::string error;
    if (!save_settings(file, settings, &error))
        VLM_LOG("app", warn, "{} not stored: {}", what, log::printable(error, 4096));
}

} // namespace

int first_start_zoom(std::int32_t width, std::int32_t height) {
    if (height <= 0) return 1;
    // The height in units of 540 lines, rounded half up; then down until the 640 x 480 canvas fits.
    int zoom = std::max<int>(1, static_cast<int>((2 * std::int64_t{height} + 540) / 1080));
    while (zoom > 1 && (width / zoom < 640 || height / zoom < 480))
        --zoom;
    return zoom;
}

int run_editor_mode(const Options& options, const UserDirs& dirs, platform::Window& window, const LoadedData* data,
                    Language language, bool* back_to_title, const Knowledge& knowledge,
                    std::optional<os::InterruptCatcher>& interrupts) {
    editor_ui::EditorResources resources;
    PreviewGraphics preview;
    if (data) {
        const formats::Palette* palette = data->art ? data->art->palette("PLT1.COL", 3) : nullptr;
        if (!palette) {
            VLM_LOG("app", fatal, "palette PLT1.COL bank 3 is missing in {}", log::path_text(options.data));
            return 1;
        }
        resources.graphics = &data->map_graphics;
        resources.game_tables = data->tables;
        resources.tables = editor::tables_from_game(resources.game_tables);
        resources.palette = *palette;
        // The game's order, with the maps that mods added.
        for (const GameMap& map : data->game_data.maps)
            resources.known_maps.push_back({formats::game_text_to_utf8(map.name), map.folder, map.edition, map.files});
    } else {
        VLM_LOG("app", info, "editor without --data: built-in preview graphics");
        preview = make_preview_graphics();
        resources.graphics = &preview.graphics;
        resources.game_tables = preview.tables;
        std::copy(preview.palette.begin(), preview.palette.end(), resources.palette.bytes.begin());
        resources.preview_graphics = true;
    }

    const std::filesystem::path file = settings_path(dirs);
    bool found = false;
    const Settings settings = load_settings(file, found);
    set_key_overrides(settings.keys);

    const bool persist = !options.headless || !options.user_dir.empty();
    const std::filesystem::path stored = persist ? file : std::filesystem::path();
    const std::string& drive = settings.dosbox_drive_c;
    editor_ui::EditorConfig config;
    config.user_folder = persist ? dirs.root : std::filesystem::path();
    config.english = language != Language::de;
    config.persist = persist;
    config.ui_scale = options.ui_scale.value_or(settings.ui_scale);
    config.on_ui_scale = [stored, given = options.ui_scale.has_value()](int scale) {
        store_editor_setting(stored, !given, "UI scale", [scale](Settings& s) { s.ui_scale = scale; });
    };
    config.dosbox_drive_c = std::filesystem::path(std::u8string(drive.begin(), drive.end()));
    config.on_dosbox_drive_c = [stored](const std::filesystem::path& folder) {
        store_editor_setting(stored, true, "DOSBox drive C",
                             [text = log::to_utf8(folder)](Settings& s) { s.dosbox_drive_c = text; });
    };
    config.expert = options.editor_expert.value_or(settings.expert);
    config.on_expert = [stored, given = options.editor_expert.has_value()](bool expert) {
        store_editor_setting(stored, !given, "editor expert mode", [expert](Settings& s) { s.expert = expert; });
    };
    config.main_menu = back_to_title != nullptr;

    editor_ui::RunOptions run;
    run.open = options.editor_folder;
    run.save_as = options.save_as;
    run.script = options.editor_script;
    run.shot = options.shot;
    run.window_shot = options.window_shot;
    run.frames = options.frames;
    run.fps = options.fps;
    run.headless = options.headless;
    run.back_to_title = back_to_title;
    run.interrupts = &interrupts;
    std::string unfinished;
    run.unfinished_script = &unfinished;
    std::optional<editor_ui::CutShort> cut_short;
    run.cut_short = &cut_short;
    const int code = knowledge.run_editor ? knowledge.run_editor(window, resources, config, run)
                                          : editor_ui::run_editor(window, resources, config, run);
    if (!unfinished.empty()) say("editor script did not finish: " + unfinished + " was still running");
    if (cut_short) say_frames_cut_short(options.frames, cut_short->by, cut_short->frames);
    return code;
}

namespace {

/// The settings of the run: the file's; on a first start the original options file's and, with a
/// window of the display's choosing, fullscreen at a zoom that fits the display (written at once);
/// Classic's changes and the command line's display overrides; `*stored_zoom` and
/// `*stored_fullscreen` the zoom and the fullscreen choice before them.
Settings run_settings(const Options& options, const UserDirs& dirs, const LoadedData& data,
                      const platform::Platform& platform, platform::Window& window, std::int32_t* stored_zoom,
                      bool* stored_fullscreen) {
    bool found = false;
    Settings settings = load_settings(settings_path(dirs), found);
    if (!found) {
        if (const std::optional<DipOptions> dip = read_dip_dat(data.game_data.dip_dat)) {
            settings.messages = dip->messages;
            settings.quick_menu = dip->toolbar;
            settings.hour12 = dip->hour12;
            settings.day_night = dip->day_night;
        }
        if (!options.headless && options.window.width == 0 && platform.display_width > 0) {
            settings.fullscreen = true;
            settings.zoom = first_start_zoom(platform.display_width, platform.display_height);
            VLM_LOG("app", info, "first start: monitor {}x{} -> borderless fullscreen, zoom {}", platform.display_width,
                    platform.display_height, settings.zoom);
            std::string error;
            // The defaults are written at once: a bad file is renamed aside instead of copied.
            if (!save_settings(settings_path(dirs), settings, &error, BadSettingsFile::move_aside))
                VLM_LOG("app", warn, "first-start settings not saved: {}", log::printable(error, 4096));
        }
    }
    if (options.classic) {
        apply_classic(settings);
        VLM_LOG("app", info, "Classic: original rules, no mods");
    }
    *stored_zoom = settings.zoom;
    *stored_fullscreen = settings.fullscreen;
    if (options.zoom > 0) settings.zoom = options.zoom;
    if (options.fullscreen) settings.fullscreen = true;
    if (settings.fullscreen && !options.headless) window.set_fullscreen(true);
    return settings;
}

/// The games of the run, one after the other, with the map editor between them when the title
/// menu asks for it; the exit code of the last.
int run_games(const Options& options, const UserDirs& dirs, LoadedData& data, const platform::Platform& platform,
              platform::Window& window, AfterGame& after, const Knowledge& knowledge,
              std::optional<os::InterruptCatcher>& interrupts) {
    std::int32_t stored_zoom = 0;
    bool stored_fullscreen = false;
    Settings settings = run_settings(options, dirs, data, platform, window, &stored_zoom, &stored_fullscreen);
    const Language language = settings.language.value_or(data.game_data.language);
    after.english = language == Language::en;
    std::shared_ptr<const GameMods> mods =
        std::make_shared<const GameMods>(dirs.mods, language == Language::en ? "en" : "de", settings.mods);
    add_mods(data, options.data, *mods);
    if (data.art) {
        data.art->set_text_language(language);
        data.art->apply_mods(mods.get());
    }
    if (options.editor) return run_editor_mode(options, dirs, window, &data, language, nullptr, knowledge, interrupts);

    // A game after the editor starts on the title screen: no intro, none of the one-time start
    // requests again, no frame limit.
    Options later = options;
    later.new_game.clear();
    later.load_slot = 0;
    later.save_slot = 0;
    later.speed.reset();
    later.press.clear();
    later.press_window.clear();
    later.shot.clear();
    later.window_shot.clear();
    later.frames = 0;
    later.no_intro = true;
    const float gui_scale = window.ui_scale();
    std::unique_ptr<Game> game;
    for (bool first = true;; first = false) {
        window.set_title("Velmora");
        window.set_ui_scale(gui_scale);
        game.reset();
        game = std::make_unique<Game>(first ? options : later, data, dirs, settings, mods);
        if (first) {
            // The command line's zoom, speed and fullscreen are for this run: the file keeps its own.
            GameRunOptions& run = game->app().run_options;
            if (options.zoom > 0) run.run_zoom = GameRunOptions::RunValue{options.zoom, stored_zoom};
            if (options.speed) run.run_speed = GameRunOptions::RunValue{clamp_speed(*options.speed), settings.speed};
            if (options.fullscreen) run.run_fullscreen = GameRunOptions::RunValue{1, stored_fullscreen ? 1 : 0};
        }
        // The first game takes the run's catcher; each later one makes its own.
        const int code = game->run(window, interrupts);
        window.set_system_cursor_visible(true);
        if (code != 0) return code;
        if (game->app().classic_restart_requested) {
            after.classic_restart = true;
            return 0;
        }
        if (!game->app().editor_requested) return 0;
        // Headless, the request can only come from a game script: the editor would never end, and
        // the next game would play the script again.
        if (options.headless && options.frames == 0) {
            VLM_LOG("app", info, "map editor requested in a headless game run; the run ends");
            return 0;
        }
        // The mods page replaces the game's set as a whole: the editor and the next game take it,
        // with the maps it brings in place of the old set's.
        if (const std::shared_ptr<const GameMods>& chosen = game->app().run_options.mods; chosen && chosen != mods) {
            mods = chosen;
            std::erase_if(data.game_data.maps, [](const GameMap& map) { return !map.mod.empty(); });
            add_mods(data, options.data, *mods);
        }
        VLM_LOG("app", info, "map editor from the title menu");
        bool back_to_title = false;
        const int result =
            run_editor_mode(options, dirs, window, &data, language, &back_to_title, knowledge, interrupts);
        if (result != 0 || !back_to_title) return result;
        VLM_LOG("app", info, "map editor closed: back to the title screen");
        // The editor and the game's options page write the settings file.
        bool found = false;
        settings = load_settings(settings_path(dirs), found);
        if (options.classic) apply_classic(settings);
        settings.fullscreen = window.fullscreen();
    }
}

} // namespace

void catch_run_interrupts(const Options& options, std::optional<os::InterruptCatcher>& interrupts) {
    // Before the first log line, and before the window library could set its handler.
    if (options.frames > 0 && options.imports.empty())
        interrupts.emplace(os::NotedRequest::dropped, os::CatcherSpan::run);
}

int run_game(const Options& given, const UserDirs& dirs, const std::string& command_line, AfterGame& after,
             const Knowledge& knowledge, std::optional<os::InterruptCatcher>& interrupts) {
    Options options = given;
    VLM_LOG_SCOPE("run_game", "data={} headless={} frames={}", log::path_text(options.data), options.headless,
                  options.frames);
    VLM_LOG("app", info, "{} starting: {}", core::version_text(), log::printable(command_line, 4096));
    VLM_LOG("app", info, "player data folder {}{}", log::path_text(dirs.root), dirs.portable ? " (portable)" : "");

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
    // From here to the frames SIGINT and SIGTERM are noted rather than left to the window library,
    // which would read one that comes while the data loads as the player's close of the window.
    // The import screen runs without it, as the player's own screen, and so does the error screen;
    // a --frames run, a job's check that a request must fail, has its catcher there too.

    const bool in_use = !options.headless || !options.user_dir.empty();
    if (options.data.empty() && in_use && has_imported_game(dirs.data)) {
        options.data = dirs.data;
        VLM_LOG("app", info, "imported game data in {}", log::path_text(options.data));
    }
    if (options.data.empty() && options.editor) {
        if (!interrupts) interrupts.emplace();
        bool found = false;
        const Settings settings = load_settings(settings_path(dirs), found);
        return run_editor_mode(options, dirs, window, nullptr, settings.language.value_or(Language::de), nullptr,
                               knowledge, interrupts);
    }
    if (options.data.empty()) {
        // The option that asks for a game, which the import screen cannot give.
        const std::string_view wanted = !options.new_game.empty() ? "--new-game"
                                        : options.load_slot != 0  ? "--load"
                                        : !options.replay.empty() ? "--replay"
                                                                  : "";
        if (options.headless && (options.frames == 0 || !wanted.empty())) {
            say("no imported game in " + log::path_text(dirs.data) + " (use --data or --import)");
            return 1;
        }
        if (!wanted.empty())
            VLM_LOG("app", warn, "{} needs game data, and there is no imported game in {}: the import screen opens",
                    wanted, log::path_text(dirs.data));
        ImportScreenParams params;
        params.target = dirs.data;
        params.language = import_screen_language(dirs);
        params.shot = options.shot;
        params.frames = options.frames;
        params.builds = knowledge.builds;
        params.editions = knowledge.editions;
        std::uint64_t drawn = 0;
        params.frames_drawn = &drawn;
        const ImportScreenResult screen = run_import_screen(window, params);
        if (screen == ImportScreenResult::stopped) {
            // No shot: the screen's picture is that of its last frame, which it did not reach.
            say_frames_cut_short(options.frames, os::caught_interrupt()->name, drawn);
            return 1;
        }
        if (screen == ImportScreenResult::quit) return 0;
        options.data = dirs.data;
    }
    if (!interrupts) interrupts.emplace();
    VLM_LOG("app", info, "loading the game data in {}", log::path_text(options.data));

    std::unique_ptr<LoadedData> data;
    std::string text;
    try {
        data = std::make_unique<LoadedData>(options.data, knowledge.builds);
    } catch (const std::bad_alloc&) {
        // The library's own text names nothing the player could look at.
        text = "not enough memory to load the game data in " + log::path_text(options.data);
    } catch (const std::exception& e) {
        text = log::printable(e.what(), 4096);
    }
    if (!data) {
        VLM_LOG("app", fatal, "game data in {} cannot be used: {}", log::path_text(options.data), text);
        say(text);
        // A run told to stop while the data loaded shows no screen that waits for its player.
        const bool stopped = os::caught_interrupt().has_value();
        // A --frames run keeps its catcher, so that a request on the screen ends the screen.
        if (interrupts->span() != os::CatcherSpan::run) interrupts.reset();
        if (!options.headless && !stopped) error_screen(window, text, options.frames);
        return 1;
    }
    VLM_LOG("app", info, "game data loaded: {} maps", data->game_data.maps.size());
    return run_games(options, dirs, *data, platform, window, after, knowledge, interrupts);
}

} // namespace vlm::app::program
