#include <vlm/editor_ui/run.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include <SDL_keycode.h>
#include <fmt/format.h>
#include <imgui.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/editor/autosave.hpp>
#include <vlm/editor_ui/script.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/platform/frame_limiter.hpp>
#include <vlm/render/presentation.hpp>

namespace vlm::editor_ui {

namespace {

std::atomic<EditorShell*> current_shell{nullptr};

/// Publishes the shell while it lives, and withdraws it on every way out.
struct CurrentShell {
    explicit CurrentShell(EditorShell& shell) { current_shell.exchange(&shell); }
    ~CurrentShell() { current_shell.exchange(nullptr); }
    CurrentShell(const CurrentShell&) = delete;
    CurrentShell& operator=(const CurrentShell&) = delete;
};

class LoopHost final : public ScriptHost {
public:
    explicit LoopHost(bool allowed) : window_allowed(allowed) {}
    void wait_frames(std::uint64_t n) override { pending_frames += n; }
    bool shot(const std::filesystem::path& file, bool window) override {
        if (window && !window_allowed) return false;
        (window ? window_file : picture_file) = file;
        pending_frames += 2;
        return true;
    }

    std::uint64_t pending_frames = 0;
    std::filesystem::path picture_file;
    std::filesystem::path window_file;
    bool window_allowed;
};

/// Writes the picture as an RGBA PNG that replaces the file whole; a failure is logged, never thrown.
bool write_png(const std::filesystem::path& file, const render::Rgba32Image& picture, std::string_view label) {
    const auto w = picture.size.width, h = picture.size.height;
    // A request to stop while the picture goes into a pipe whose reader does not read stops the write;
    // the handling before (SDL's) gets it once the picture is written, so that the run ends. Within
    // the held catcher of a --frames run a file's write goes on (the wait for a pipe's reader still
    // ends), and the run's end sees the request.
    const os::InterruptCatcher catcher(os::NotedRequest::handed_back);
    try {
        const auto bytes =
            formats::encode_rgba_png(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), picture.pixels);
        if (const std::error_code ec = os::write_file_replacing(file, bytes)) throw std::system_error(ec);
    } catch (const std::exception& e) {
        VLM_LOG("editor.ui", error, "{} {}x{} not written to {}: {}", label, w, h, log::path_text(file),
                log::printable(e.what(), 4096));
        return false;
    }
    VLM_LOG("editor.ui", info, "last frame ({}) {}x{} written to {}", label, w, h, log::path_text(file));
    return true;
}

void capture_window(platform::Window& window, std::filesystem::path file) {
    window.capture_next_frame(
        [file = std::move(file)](const render::Rgba32Image& picture) { write_png(file, picture, "window"); });
}

/// The whole script, read within the limit; a named link is followed.
std::optional<std::string> read_script(const std::filesystem::path& path) {
    std::error_code ec;
    os::File file = os::open_regular_for_reading(path, ec, os::FinalLink::followed);
    if (ec) {
        VLM_LOG("editor.script", error, "script {} cannot be read: {}", log::path_text(path),
                formats::open_failure_text(path, ec.value()));
        return std::nullopt;
    }
    const std::uint64_t size = file.size(ec);
    if (!ec && size > script_max_bytes) {
        VLM_LOG("editor.script", error, "script {}: {} bytes, more than the limit of {}", log::path_text(path), size,
                script_max_bytes);
        return std::nullopt;
    }
    std::string text;
    std::uint8_t chunk[65536];
    for (;;) {
        const std::size_t n = file.read(chunk, ec);
        if (ec) {
            VLM_LOG("editor.script", error, "script {} cannot be read: {}", log::path_text(path), ec.message());
            return std::nullopt;
        }
        if (n == 0) break;
        text.append(reinterpret_cast<const char*>(chunk), n);
        // A file that grows while it is read is held to the same limit.
        if (text.size() > script_max_bytes) {
            VLM_LOG("editor.script", error, "script {}: {} bytes, more than the limit of {}", log::path_text(path),
                    text.size(), script_max_bytes);
            return std::nullopt;
        }
    }
    return text;
}

/// The editor's canvas grows with the window, 4:3 from 640 x 480 up.
render::DisplaySettings display_settings() {
    render::DisplaySettings display;
    display.mode = render::ScaleMode::native;
    display.max_scale = 0;
    return display;
}

std::int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// The loop's own keys: F11 with any modifiers, and Ctrl with plus, minus or 0 for the UI scale.
void loop_key(platform::Window& window, EditorShell& shell, const platform::KeyEvent& key) {
    if (!key.down) return;
    if (key.key == SDLK_F11) {
        window.set_fullscreen(!window.fullscreen());
        return;
    }
    if (!(key.mods & platform::key_modifier::ctrl)) return;
    if (key.key == SDLK_PLUS || key.key == SDLK_EQUALS || key.key == SDLK_KP_PLUS) shell.step_ui_scale(1);
    if (key.key == SDLK_MINUS || key.key == SDLK_KP_MINUS) shell.step_ui_scale(-1);
    if (key.key == SDLK_0 || key.key == SDLK_KP_0) shell.set_ui_scale(0);
}

std::vector<Chord> frame_chords(const platform::Window& window) {
    std::vector<Chord> chords;
    for (const auto& key : window.ui_key_presses())
        if (const auto code = key_code(key.key))
            chords.push_back({*code, (key.mods & platform::key_modifier::ctrl) != 0,
                              (key.mods & platform::key_modifier::shift) != 0,
                              (key.mods & platform::key_modifier::alt) != 0});
    return chords;
}

} // namespace

bool poll_editor_events(platform::Window& window, EditorShell& shell) {
    bool running = true;
    while (const auto event = window.poll_event()) {
        if (std::holds_alternative<platform::QuitEvent>(*event)) running = false;
        if (const auto* key = std::get_if<platform::KeyEvent>(&*event)) loop_key(window, shell, *key);
    }
    return running;
}

render::Presentation editor_frame(platform::Window& window, EditorShell& shell) {
    shell.set_display_scale(window.display_scale());
    shell.set_display_height(window.display_height());
    const float scale = static_cast<float>(shell.ui_scale_percent()) / 100.0f;
    if (scale != window.ui_scale()) window.set_ui_scale(scale);
    const render::Presentation presentation = render::layout_presentation(window.pixel_size(), display_settings());
    window.begin_ui_frame();
    shell.queue_keys(frame_chords(window));
    shell.frame(presentation);
    shell.publish_metadata();
    return presentation;
}

std::vector<render::Rect> convert_picture(EditorShell& shell, const formats::Palette& palette,
                                          render::Rgba32Image& rgba) {
    std::vector<render::Rect> changed;
    if (const auto change = shell.take_picture_change()) changed.push_back(*change);
    shell.map_picture().update_rgba(palette, changed, rgba);
    return changed;
}

std::vector<std::pair<std::string, std::string>> crash_metadata() {
    std::vector<std::pair<std::string, std::string>> lines;
    const EditorShell* shell = current_shell.load();
    if (!shell) return lines;
    std::string_view text = shell->published_metadata();
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (const auto colon = line.find(": "); colon != std::string_view::npos)
            lines.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

int run_editor(platform::Window& window, const EditorResources& resources, const EditorConfig& config,
               const RunOptions& options) {
    VLM_LOG_SCOPE("run_editor", "open={} frames={} headless={}", log::path_text(options.open), options.frames,
                  options.headless);
    // SIGINT and SIGTERM are noted rather than left to the window library, which would turn them into
    // the quit event of a closed window: a run told to stop (a job's timeout) is not one that its
    // user ended.
    std::optional<os::InterruptCatcher> own_interrupts;
    std::optional<os::InterruptCatcher>& interrupts = options.interrupts ? *options.interrupts : own_interrupts;
    if (!interrupts)
        interrupts.emplace();
    else
        interrupts->resume(); // the run's catcher, held since a game's end

#ifdef IMGUI_HAS_DOCK
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_DockingEnable;
#endif
    EditorShell shell(resources, config, &window);
    const CurrentShell published(shell);
    if (options.open.empty()) {
        shell.new_blank(1);
    } else if (!shell.open(options.open)) {
        // The log speaks English whatever the editor's language; the status line keeps it.
        VLM_LOG("editor.ui", error, "{}: {}: {}", log::path_text(options.open), shell_text(87, Lang::en),
                shell.open_failure());
        return 1;
    }
    shell.publish_metadata();
    window.set_title(fmt::format("{} - Velmora", shell_text(0, config.english ? Lang::en : Lang::de)));
    shell.set_display_scale(window.display_scale());
    shell.set_display_height(window.display_height());
    if (!options.window_shot.empty() && options.frames == 0)
        VLM_LOG("editor.ui", warn, "--window-shot {} needs --frames: no window picture is written",
                log::path_text(options.window_shot));
    std::optional<std::vector<ScriptStep>> script;
    if (!options.script.empty()) {
        const auto text = read_script(options.script);
        if (!text) return 1;
        std::string error;
        script = parse_script(*text, error);
        if (!script) {
            VLM_LOG("editor.script", error, "script {}: {}", log::path_text(options.script), error);
            return 1;
        }
        VLM_LOG("editor.script", info, "script {}: {} steps", log::path_text(options.script), script->size());
    }

    LoopHost host(true);
    platform::FrameLimiter limiter(options.headless ? 0 : options.fps);
    render::Rgba32Image rgba;
    int result = 0;
    bool running = true;
    std::uint64_t frames = 0;
    std::size_t started = 0;
    std::optional<os::Interrupt> stopped_by;
    // The user closed the window or chose Quit: a run the user ends keeps its result.
    bool ended_by_user = false;
    for (;;) {
        if (shell.exit_requested()) {
            ended_by_user = true;
            break;
        }
        if ((stopped_by = os::caught_interrupt())) {
            VLM_LOG("editor.ui", info, "{} received: the editor ends", stopped_by->name);
            break;
        }
        if (script) {
            const std::size_t batch_start = started;
            while (host.pending_frames == 0 && started < script->size() && result == 0) {
                const ScriptStep& step = (*script)[started++];
                VLM_LOG("editor.script", debug, "line {}: {}", step.line, log::printable(step.step.dump(), 1024));
                const std::string message = run_script_step(shell, host, step);
                if (!message.empty()) {
                    VLM_LOG("editor.script", error, "{}:{}: {} -> {}", log::path_text(options.script), step.line,
                            log::printable(step.step.dump(), 1024), message);
                    result = 1;
                }
            }
            // Once for the steps of this frame, not after each: the document's hash in the lines
            // costs a pass over every file, and steps that do not wait run back to back.
            if (started != batch_start) shell.publish_metadata();
            if (result != 0 || (started == script->size() && host.pending_frames == 0)) {
                VLM_LOG("editor.script", info, "script ends ({} of {} steps)", started, script->size());
                break;
            }
        }
        if (!poll_editor_events(window, shell)) running = false;
        const render::Presentation presentation = editor_frame(window, shell);
        const std::vector<render::Rect> changed = convert_picture(shell, resources.palette, rgba);
        if (!options.window_shot.empty() && options.frames != 0 && frames + 1 == options.frames)
            capture_window(window, options.window_shot);
        if (host.pending_frames < 2) {
            if (!host.picture_file.empty()) {
                if (!write_png(host.picture_file, rgba, "map picture")) result = 1;
                host.picture_file.clear();
            }
            if (!host.window_file.empty()) {
                capture_window(window, std::move(host.window_file));
                host.window_file.clear();
            }
        }
        window.present(rgba, presentation, &changed);
        if (host.pending_frames > 0) --host.pending_frames;
        shell.tick_autosave(steady_now());
        ++frames;
        if (options.frames != 0 && frames >= options.frames) {
            VLM_LOG("editor.ui", info, "stopping after {} frames (--frames)", frames);
            break;
        }
        limiter.wait();
        if (!running) {
            ended_by_user = true;
            break;
        }
    }

    // What the run writes at its end is written whatever ended it; a note held on would stop the
    // writes. A request that comes while they are written goes to the window library again, or,
    // where the catcher spans the run (a --frames run, which let the library set none), is held.
    os::end_work(interrupts);
    // A script whose last step left the editor has run; one cut off before its end is named by its
    // step that waits, else the next. Cut off by the frame limit or a signal it did not pass; the
    // user's own end of the run (the window closed, Quit) is no failure of the script's.
    if (script && result == 0 && (started < script->size() || (host.pending_frames > 0 && !shell.exit_requested()))) {
        const ScriptStep& step = (*script)[host.pending_frames > 0 && started > 0 ? started - 1 : started];
        const save::Json* verb = step.step.find("do");
        if (!verb) verb = step.step.find("cmd");
        const std::string where =
            fmt::format("{}:{} ({})", log::printable(log::to_utf8(options.script.filename()), 256), step.line,
                        log::printable(verb && verb->is_string() ? verb->text() : std::string(), 64));
        if (ended_by_user) {
            VLM_LOG("editor.script", warn, "{} was still running when the editor ended", where);
        } else {
            VLM_LOG("editor.script", error, "{} was still running when the editor ended", where);
            if (options.unfinished_script) *options.unfinished_script = where;
            result = 1;
        }
    }
    if (options.back_to_title) *options.back_to_title = running && shell.exit_requested() && shell.back_to_main_menu();
    if (!options.shot.empty()) {
        // A script that ended before the first frame still gets the map, not an empty picture.
        shell.drawn_picture(render::layout_presentation(window.pixel_size(), display_settings()).canvas)
            .to_rgba(resources.palette, rgba);
        if (!write_png(options.shot, rgba, "map picture")) result = 1;
    }
    if (!options.save_as.empty() && !shell.save_as(options.save_as)) result = 1;
    // A signal before the last of the frames, or while a --frames run wrote its end: a job stopped
    // by its timeout did not pass.
    bool late = false;
    if (!stopped_by && options.frames != 0 && interrupts && (stopped_by = interrupts->noted())) {
        VLM_LOG("editor.ui", info, "{} received while the editor's end was written", stopped_by->name);
        late = true;
    }
    if (stopped_by && options.frames != 0 && (frames < options.frames || late)) {
        if (options.cut_short) *options.cut_short = CutShort{stopped_by->name, frames};
        result = 1;
    }
    if (editor::Document* document = shell.document(); document && editor::is_dirty(*document)) {
        const auto autosave = shell.autosave_of_current_state();
        VLM_LOG("editor.ui", warn, "editor closed with unsaved changes in '{}' ({})",
                log::printable(formats::game_text_to_utf8(document->raw_name())),
                autosave.empty() ? std::string("not autosaved")
                                 : fmt::format("the autosave {} keeps the last state", log::path_text(autosave)));
    }
    VLM_LOG("editor.ui", info, "editor ends after {} frames", frames);
    return result;
}

} // namespace vlm::editor_ui
