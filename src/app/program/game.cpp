#include "game.hpp"
#include "window_grabber.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include <vlm/app/display_format.hpp>
#include <vlm/app/map_choice.hpp>
#include <vlm/app/mouse_confine.hpp>
#include <vlm/app/session.hpp>
#include <vlm/cli/shared.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/sim/simulation.hpp>

namespace vlm::app::program {

namespace {

using Clock = std::chrono::steady_clock;

/// A headless run is never paced and hands the application exactly this much time per frame.
constexpr std::int64_t headless_frame_us = 16'667;

GameResources resources_of(LoadedData& data, audio::AudioSink* sink) {
    GameResources r;
    r.audio_sink = sink;
    r.data = &data;
    r.tables = &data.tables;
    r.painter = data.painter.get();
    const GameArt* art = data.art.get();
    r.palette = [art](std::string_view file, int bank) -> const formats::Palette* {
        return art ? art->palette(file, bank) : nullptr;
    };
    const viewer::DataSet* set = &data.data_set;
    r.data_file = [set](std::string_view name) -> std::optional<std::filesystem::path> {
        if (const viewer::AssetFile* file = set->find(name)) return file->path;
        return std::nullopt;
    };
    return r;
}

GameRunOptions run_options_of(const Options& options, const LoadedData& data, const UserDirs& dirs,
                              std::shared_ptr<const GameMods> mods) {
    GameRunOptions r;
    r.maps = data.game_data.maps;
    r.dirs = dirs;
    r.data_language = data.game_data.language;
    r.persist = !options.headless || !options.user_dir.empty();
    const VideoRun videos = video_run(options);
    r.videos = videos.videos;
    r.ending_videos = videos.videos;
    r.intro = videos.intro;
    r.news_animations = !options.no_news_anims;
    r.mods = std::move(mods);
    // A headless run shows no folder in the system's file manager.
    if (!options.headless)
        r.open_folder = [](const std::filesystem::path& folder) { return platform::open_folder(folder); };
    return r;
}

std::int64_t micros_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count() / 1000;
}

} // namespace

Game::Game(const Options& options, LoadedData& data, const UserDirs& dirs, Settings settings,
           std::shared_ptr<const GameMods> mods)
    : options_(&options), data_(&data),
      audio_sink_(options.headless || options.no_audio ? nullptr : std::make_unique<audio::PlatformAudioSink>()),
      app_(resources_of(data, audio_sink_.get()), run_options_of(options, data, dirs, std::move(mods)),
           std::move(settings)),
      input_(app_), hd_composer_(data.art.get()) {}

void Game::handle(const platform::Event& event, platform::Window& window) {
    // The diagnostics GUI takes the mouse and the keyboard only while it is shown.
    std::uint16_t gui = 0;
    if (overlay_on_) {
        if (window.ui_wants_mouse()) gui |= gui_wants::mouse;
        if (window.ui_wants_keyboard()) gui |= gui_wants::keyboard;
    }
    const EventResult result = input_.translate_platform_event(event, pointer_geometry(), gui);
    if (result.quit) {
        VLM_LOG("app", info, "window closed");
        running_ = false;
    }
    if (result.toggle_diagnostics) overlay_on_ = !overlay_on_;
}

PointerGeometry Game::pointer_geometry() const {
    PointerGeometry geometry;
    geometry.presentation = presentation_;
    // Clicks on windows shown enlarged reach the place they show.
    geometry.zoom = zoom_;
    // While a part of the canvas is shown alone, the window shows only that part.
    if (hd_view_) {
        geometry.hd_area = hd_area_of(*hd_view_);
        geometry.hd_presentation = hd_presentation_;
    }
    return geometry;
}

bool Game::start_requested() {
    const Options& o = *options_;
    if (o.speed) app_.set_speed(*o.speed);
    if (!o.new_game.empty()) {
        const std::optional<std::size_t> map = find_map(app_.run_options.maps, o.new_game);
        if (!map) {
            VLM_LOG("app", error, "--new-game {}: no such map in the data folder", log::printable(o.new_game, 256));
            return false;
        }
        return app_.new_game(*map);
    }
    if (o.load_slot != 0) {
        std::string why;
        if (app_.load_slot(static_cast<int>(o.load_slot), &why)) return true;
        VLM_LOG("app", error, "--load {}: {}", o.load_slot, why);
        return false;
    }
    if (!o.replay.empty()) {
        // A replay opens on the map screen, which needs the desktop the first frame would build.
        app_.ensure_desktop();
        if (!app_.open_replay(o.replay)) return false;
        const auto& at = o.replay_at;
        if (at && !app_.seek_replay(at->year, at->month, at->day) && app_.session) {
            // The replay stays at its end; the player should know that the date was never reached.
            const sim::GameState& end = app_.session->simulation().state;
            VLM_LOG("app", warn,
                    "--replay-at {:04}-{:02}-{:02} lies past the replay's end ({:04}-{:02}-{:02}); it is "
                    "shown at its end",
                    at->year, at->month, at->day, end.year, end.month, end.day);
        }
    }
    return true;
}

void Game::sync_display(platform::Window& window) {
    const Settings& s = app_.settings_copy;
    const std::pair<bool, render::Size> wanted{s.fullscreen, s.resolution};
    if (applied_display_ == wanted) return;
    VLM_LOG("app", info, "display: {} at {}", s.fullscreen ? "fullscreen" : "window", resolution_key(s.resolution));
    if (s.fullscreen) {
        window.set_fullscreen_mode(s.resolution);
        window.set_fullscreen(true);
    } else {
        window.set_fullscreen(false);
        if (s.resolution.width > 0 && s.resolution.height > 0) window.set_pixel_size(s.resolution);
    }
    applied_display_ = wanted;
    // The usable area and the modes the options page offers may differ on the new display mode.
    if (!options_->headless) app_.set_display_info(window.fullscreen_modes(), window.usable_display_size());
}

render::DisplaySettings Game::canvas_layout_now(render::Size window) const {
    const Settings& s = app_.settings_copy;
    if (options_->classic) {
        // The fixed Classic canvas at the largest whole scale the window holds.
        render::DisplaySettings classic = canvas_layout(DisplayFormat::automatic, 0);
        classic.mode = render::ScaleMode::fixed;
        classic.max_scale = 0;
        return classic;
    }
    render::DisplaySettings layout = canvas_layout(s.display_format, s.zoom);
    if (app_.screen_kind == 0) {
        // The title keeps its 640 x 480 picture, never larger than the map screen would show.
        const render::Presentation map_screen = render::layout_presentation(window, layout);
        layout.mode = render::ScaleMode::fixed;
        layout.max_scale = std::max(1, map_screen.scale);
    }
    return layout;
}

int Game::run(platform::Window& window, std::optional<os::InterruptCatcher>& interrupts) {
    const Options& o = *options_;
    platform::FrameLimiter limiter(o.headless ? 0 : o.fps);
    render::Rgba32Image canvas;
    std::uint64_t count = 0;
    Clock::time_point last = Clock::now();
    WindowGrabber grabber(window);
    ScriptHost script_host(*this, window, canvas);
    std::optional<GameScriptRunner> script;
    if (!load_script(script_host, script)) return 1;
    MouseConfine confine(grabber);
    if (o.headless || o.window.width > 0)
        applied_display_ = std::pair{app_.settings_copy.fullscreen, app_.settings_copy.resolution};
    // The options page offers the display's fullscreen modes and the window sizes that fit it.
    if (!o.headless) app_.set_display_info(window.fullscreen_modes(), window.usable_display_size());
    bool first = true;
    const std::uint64_t limit = o.frames;
    // While the frames run, SIGINT and SIGTERM are noted instead of reaching the window library,
    // which would turn them into the same quit event as a closed window: a run told to stop is not
    // one the player ended. A second request ends the program at once. The first game of a run
    // is handed the catcher that has noted them since the window opened (or, in a --frames run,
    // since its options were read), and a later one that run's catcher, held since the last end.
    if (!interrupts)
        interrupts.emplace();
    else
        interrupts->resume();
    std::optional<os::Interrupt> stopped_by;
    while (running_) {
        if (app_.quit_requested) break;
        sync_display(window);
        const render::Size window_size = window.pixel_size();
        presentation_ = render::layout_presentation(window_size, canvas_layout_now(window_size));
        app_.set_canvas(presentation_.canvas);
        // HD art needs whole window pixels per canvas pixel.
        const std::int32_t hd_scale = presentation_.smooth ? 1 : std::max(presentation_.scale, 1);
        if (hd_scale != app_.presentation_scale) app_.set_hd_scale(hd_scale);
        if (first) {
            first = false;
            if (!start_requested()) {
                confine.update({false, true, false, false});
                return 1;
            }
        }
        while (const auto event = window.poll_event())
            handle(*event, window);
        if (const auto interrupt = os::caught_interrupt(); interrupt && !stopped_by) {
            VLM_LOG("app", info, "{} received: the run ends", interrupt->name);
            stopped_by = interrupt;
            running_ = false;
        }
        // A request that came before the first frame (while the data loaded) lets that frame be
        // drawn, so that the run's --shot shows the game; any later one ends the loop here.
        if (stopped_by && count > 0) break;
        if (!stopped_by && script && script->pump() != GameScriptRunner::State::running) break;
        const Clock::time_point now = Clock::now();
        const std::int64_t elapsed = o.headless ? headless_frame_us : micros_between(last, now);
        last = now;
        // The benchmark's total runs from here, the frame's start: the display sync, the events and the
        // first frame's start requests before it are no part of drawing the frame.
        frame_times_.start();
        // Buttons and windows act on the next-to-last frame, the view one frame earlier.
        if (limit >= 2 && count + 2 == limit)
            for (const std::uint16_t code : o.press)
                app_.press(code);
        if (limit >= 3 && count + 3 == limit && !o.view.empty()) app_.shot_view(o.view);
        if (limit >= 2 && count + 2 == limit && !o.press_window.empty()) {
            if (!open_by_name(app_, o.press_window))
                VLM_LOG("app", warn, "--press {}: the window did not open", log::printable(o.press_window, 128));
        }
        confine.update(
            {app_.settings_copy.mouse_confine && !o.headless, input_.focused, false, app_.ctrl_held && app_.alt_held});
        app_.frame(elapsed, input_.pointer_inside);
        if (!draw_and_present(window, canvas, limiter)) {
            confine.update({false, true, false, false});
            return 1;
        }
        ++count;
        if (script) script->end_frame();
        if (limit > 0 && count >= limit) {
            VLM_LOG("app", info, "stopping after {} frames (--frames)", count);
            break;
        }
        limiter.wait();
    }
    // What the run writes at its end is written whatever ended it; a note held on would stop the
    // writes. A request that comes while they are written goes to the window library again, or,
    // in a --frames run, which set none, is held for the run's end.
    os::end_work(interrupts);
    if (o.bench_frames > 0) {
        std::string report = bench_report(bench_samples_, presentation_, app_.settings_copy.speed);
        report += fmt::format("HD layers: map {}, pictures {}, {} canvas pixels from layers\n",
                              hd_composer_.map_active ? "on" : "off", hd_composer_.pictures_active ? "on" : "off",
                              hd_composer_.layer_pixels);
        // The flush's own error is kept, so that the run ends with its reason.
        cli::write_stdout(report);
    }
    // A signal before the last of the frames a run was given: a CI job's timeout must not read as
    // a pass. A headless run has no window that a player could close, so any quit event counts
    // there; in a window, the player's close is the ordinary end of the run.
    bool cut_short = limit > 0 && count < limit && (stopped_by || (o.headless && !running_));
    int code = 0;
    if (o.save_slot != 0 && !app_.save_slot(o.save_slot, "")) code = 1;
    if (!o.shot.empty()) {
        if (const std::string error = write_canvas_png(o.shot, canvas); !error.empty()) {
            VLM_LOG("app", error, "{}", error);
            code = 1;
        }
    }
    if (!o.window_shot.empty()) {
        if (const std::string error = write_window_png(o.window_shot, canvas, window); !error.empty()) {
            VLM_LOG("app", error, "{}", error);
            code = 1;
        }
    }
    // The game's own quit that the script's last step asked for ends the script with it; a quit
    // event (a signal, a closed window) never does.
    if (script && running_ && app_.quit_requested) script->finish_at_game_quit();
    if (script && script->state() == GameScriptRunner::State::failed) {
        cli::write_text(stderr, "velmora: game script failed: " + script->failure() + "\n");
        code = 1;
    } else if (const std::string step = script ? script->unfinished() : std::string(); !step.empty()) {
        // A signal, a closed window or the game's own end cut the script off: it did not pass.
        VLM_LOG("game_script", error, "{} was still running when the run ended", step);
        cli::write_text(stderr, "velmora: game script did not finish: " + step + " was still running\n");
        code = 1;
    }
    if (const GameSession* session = app_.session.get()) {
        const sim::GameState& s = session->simulation().state;
        VLM_LOG("app", info, "end: '{}' {:03}-{:02}-{:02} {:02}:{:03}, {} ticks, cash {} units",
                log::printable(formats::game_text_to_utf8(session->name()), 256), s.year, s.month, s.day, s.hour,
                s.sub_tick, session->ticks(), s.cash);
    }
    // A --frames run told to stop while it wrote was not let to end as asked either.
    if (const auto late = interrupts ? interrupts->noted() : std::nullopt; late && limit > 0 && !stopped_by) {
        VLM_LOG("app", info, "{} received while the run's end was written", late->name);
        stopped_by = late;
        cut_short = true;
    }
    if (cut_short) {
        // Everything above is written all the same; the run did not do what it was asked to.
        say_frames_cut_short(limit, stopped_by ? stopped_by->name : std::string_view("a quit event"), count);
        code = 1;
    }
    confine.update({false, true, false, false});
    return code;
}

void say_frames_cut_short(std::uint64_t limit, std::string_view by, std::uint64_t count) {
    VLM_LOG("app", error, "--frames {}: {} ended the run after {} frames", limit, by, count);
    cli::write_text(stderr, fmt::format("velmora: --frames {}: the run ended after {} frames\n", limit, count));
}

} // namespace vlm::app::program
