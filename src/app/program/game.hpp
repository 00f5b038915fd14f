#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/app/audio/platform_sink.hpp>
#include <vlm/app/frame_bench.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/game_script.hpp>
#include <vlm/app/hd_layers.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/platform_input.hpp>
#include <vlm/app/program.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/core/os.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/platform/frame_limiter.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/render/edge_fill.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/hd_presentation.hpp>
#include <vlm/render/presentation.hpp>

namespace vlm::app::program {

/// One run of the game application in the program window: the title screen, the System menu and
/// the running game, driven frame by frame until the player quits, the window closes or a frame
/// limit is reached.
class Game {
public:
    Game(const Options& options, LoadedData& data, const UserDirs& dirs, Settings settings,
         std::shared_ptr<const GameMods> mods);
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    /// The frame loop; the exit code (0 or 1). `interrupts` notes SIGINT and SIGTERM for the loop:
    /// the caller's, made before the game data was loaded so that a request that came meanwhile
    /// ends the run as one that comes while it runs, or, when empty, one made here. The loop ends
    /// it before the writes of the run's end.
    int run(platform::Window& window, std::optional<os::InterruptCatcher>& interrupts);
    /// Hands one window event to the application.
    void handle(const platform::Event& event, platform::Window& window);
    /// The command line's one-time start requests; false when one failed.
    bool start_requested();
    /// Applies the settings' display mode to the window when it changed.
    void sync_display(platform::Window& window);

    /// A game script's way into this game: its events take the road of the window's own.
    struct ScriptHost final : GameScriptHost {
        ScriptHost(Game& of, platform::Window& shown_in, render::Rgba32Image& drawn_on)
            : game(&of), window(&shown_in), canvas(&drawn_on) {}
        void handle(const platform::Event& event) override;
        Display display() override;
        std::string shot(const std::filesystem::path& path, bool whole_window) override;

        Game* game;
        platform::Window* window;
        render::Rgba32Image* canvas;
    };
    /// Reads and parses the "--game-script" file into a runner over the host; true without one.
    /// False, with the message on standard error, when it cannot be read or parsed.
    bool load_script(ScriptHost& host, std::optional<GameScriptRunner>& runner);

    GameApp& app() { return app_; }
    const std::vector<BenchSample>& bench_samples() const { return bench_samples_; }

private:
    render::DisplaySettings canvas_layout_now(render::Size window) const;
    /// How window positions reach the canvas, as the last drawn frame showed it.
    PointerGeometry pointer_geometry() const;
    /// The drawing half of a frame; false when the frame cannot be shown.
    bool draw_and_present(platform::Window& window, render::Rgba32Image& canvas, const platform::FrameLimiter& limiter);
    bool draw_frame(render::Rgba32Image& canvas);
    const formats::Palette* find_palette(const PaletteChoice& choice) const;
    /// Hands the original pointer to the window when the canvas cannot show it whole (on the title
    /// screen); true when the desktop's own pointer was taken off the framebuffer for the frame.
    bool update_pointer(platform::Window& window);
    void restore_software_pointer();
    /// The window's fill around the picture, made from the application's edge-fill picture.
    void update_backdrop(platform::Window& window);
    void diagnostics_overlay(const platform::FrameLimiter& limiter);
    /// What the window is given to show this frame: the HD view picture, the flattened HD picture
    /// or the canvas, with how it lies in the window and the parts changed since the last frame.
    struct Shown {
        const render::Rgba32Image* picture;
        render::Presentation presentation;
        const std::vector<render::Rect>* parts;
    };
    Shown shown_picture(const render::Rgba32Image& canvas) const;
    std::string write_canvas_png(const std::filesystem::path& path, const render::Rgba32Image& canvas) const;
    std::string write_window_png(const std::filesystem::path& path, const render::Rgba32Image& canvas,
                                 platform::Window& window) const;

    const Options* options_;
    LoadedData* data_;
    std::vector<BenchSample> bench_samples_;
    FrameTimes frame_times_;
    /// The platform's sound output; none in headless runs and with "--no-audio".
    std::unique_ptr<audio::PlatformAudioSink> audio_sink_;
    GameApp app_;
    PlatformInput input_;
    /// Composes HD layers over the canvas; made for the loaded data's art.
    HdComposer hd_composer_;
    render::Presentation presentation_;
    bool pointer_hidden_ = false;
    render::Rgba32Image pointer_picture_;
    formats::Palette pointer_palette_;
    std::int32_t pointer_scale_ = 0;
    std::uint64_t pointer_generation_ = 0;
    render::EdgeFill edge_fill_;
    /// The last conversion had HD layers; the tiles the last flattening changed.
    bool hd_output_ = false;
    std::vector<render::Rect> hd_parts_;
    /// The composer's flattened picture when the last frame showed it, else null.
    const render::Rgba32Image* flattened_ = nullptr;
    /// This frame's enlarged region of the canvas, if any.
    std::optional<render::EnlargePlan> zoom_;
    /// The part of the canvas shown alone this frame, how it lies in the window, and its picture.
    std::optional<render::FocusView> hd_view_;
    render::HdPresentation hd_presentation_;
    render::Rgba32Image hd_view_picture_;
    const render::Rgba32Image* backdrop_ = nullptr;
    std::optional<std::pair<bool, render::Size>> applied_display_;
    bool running_ = true;
    bool overlay_on_ = false;
};

/// Says that a request to stop (`by`, "SIGINT" or "SIGTERM", or another event) ended a run of
/// `limit` frames after `count`: in the log, and on standard error as the line that a job's log
/// shows.
void say_frames_cut_short(std::uint64_t limit, std::string_view by, std::uint64_t count);

/// The version text at the bottom right of the GUI display.
void draw_version_mark();

} // namespace vlm::app::program
