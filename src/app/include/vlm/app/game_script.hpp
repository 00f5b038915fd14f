#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/pointer.hpp>
#include <vlm/formats/json.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/render/hd_presentation.hpp>
#include <vlm/render/presentation.hpp>

namespace vlm::sim::transport {
class Network;
}
namespace vlm::sim {
struct GameState;
}

namespace vlm::app {

class GameApp;

/// One step of a game script: its line in the file (from 1) and its object, "do" included.
struct GameScriptStep {
    std::uint64_t line = 0;
    formats::Json object;
};

/// A parsed game script; `name` prefixes every message about it ("s.jsonl:7: ...").
struct GameScript {
    std::string name;
    std::vector<GameScriptStep> steps;
};

/// A script step's number `value` of the member: written as an optional minus and decimal digits
/// within 64 bits, it goes to `out`; a fraction, an exponent or more digits give the error text
/// "field "<member>" is not a whole number". Empty when the number is whole. Game and editor
/// scripts read their whole numbers through it.
std::string script_whole_number(const formats::Json& value, std::string_view member, std::int64_t& out);

/// The largest game script file that is read.
inline constexpr std::uint64_t game_script_max_bytes = 16 * 1024 * 1024;

/// One JSON object per line with its verb in "do"; blank lines and lines starting with "#" are
/// skipped but counted. Nothing, with "{name}:{line}: ..." in `error`, at the first bad line.
std::optional<GameScript> parse_game_script(std::string_view text, std::string name, std::string& error);

/// The whole script file (a link is followed, a pipe or a device is never waited on), at most
/// `game_script_max_bytes`; nothing, with the reason in `error`, when it cannot be read.
std::optional<std::string> read_game_script(const std::filesystem::path& path, std::string& error);

/// The window side of the game program as a game script reaches it.
class GameScriptHost {
public:
    /// How the canvas is shown in the window now.
    struct Display {
        render::Presentation presentation;
        /// A part of the canvas (a full-screen picture or video) is shown alone in place of it.
        bool focus_view = false;
        /// That part and how it lies enlarged in the window, while it is shown.
        HdArea hd_area;
        render::HdPresentation hd_presentation;
    };

    virtual ~GameScriptHost() = default;
    /// Handles the event at once, exactly as one polled from the window.
    virtual void handle(const platform::Event& event) = 0;
    virtual Display display() = 0;
    /// Writes the window's picture (`window`) or the canvas as PNG; the error text, empty on success.
    virtual std::string shot(const std::filesystem::path& path, bool window) = 0;
};

/// A point in canvas or window pixels, wide enough for any script value.
struct ScriptPixel {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const ScriptPixel&) const = default;
};

/// The canvas pixel of a map cell as the view draws it (the middle of its diamond's vertical
/// axis); the error text, empty on success. With `inside` given, a cell outside its view is no
/// error and `*inside` tells whether the pixel lies in the view.
std::string cell_pixel(const GameApp& game, std::int64_t x, std::int64_t y, std::optional<std::int64_t> level,
                       std::int64_t view, bool* inside, ScriptPixel& out);
/// The window pixel at the centre of a canvas pixel, inside the focus view's area while one is
/// shown; the error text, empty on success.
std::string canvas_to_window(const GameScriptHost::Display& display, ScriptPixel canvas, ScriptPixel& out);
/// The track pieces of an area (any level, or only `level`); each appends " (x, y) level i piece p;".
std::uint64_t count_pieces(const sim::transport::Network& network, std::int64_t x, std::int64_t y, std::int64_t w,
                           std::int64_t h, std::optional<std::int64_t> level, std::string& listing);
std::string vehicle_description(const sim::transport::Network& network, const sim::GameState& state, unsigned slot);
/// The station numbers of the vehicle's schedule at the game's hour, in order.
std::vector<int> schedule_stops(const sim::transport::Network& network, const sim::GameState& state, unsigned slot);
/// 1, 2 with the second view, 3 with the third.
int map_view_count(const GameApp& game);
/// What a shown map view shows, as the script's camera query logs it: "camera view {}: cell ({}, {})
/// offset ({}, {}) zoom {} magnify {} views {} picked {}" with the main zoom's mode and magnification.
std::string camera_line(const GameApp& game, int view);
/// Opens the registry window of that name, as "--press" and scripts ask; false (logged when the
/// name is not registered) when it does not open.
bool open_by_name(GameApp& game, std::string_view name);
/// The name of the topmost open game window; empty when none is open.
std::string_view open_window_name(const GameApp& game);

/// Feeds a game script into the running game frame by frame: input steps become platform events
/// handed to the host one after another with frames in between, control steps call the
/// application, waits let frames or game days pass, queries log and expectations compare. The
/// first failing step ends the script.
class GameScriptRunner {
public:
    enum class State : std::uint8_t { running = 0, finished = 1, failed = 2 };
    struct PendingInput {
        std::optional<platform::Event> event; ///< empty entries only make the runner wait
        std::uint32_t frames = 0;             ///< frames to let pass after this entry
    };
    /// The most frames a day wait lasts before it fails.
    static constexpr std::uint64_t day_wait_limit = 2'000'000;

    GameScriptRunner(GameScript script, GameApp& game, GameScriptHost& host);

    /// Once a frame, after the window's events and before the game advances.
    State pump();
    /// After every frame: counts frame and day waits down.
    void end_frame();
    /// Runs one step; its error text, empty on success. The frame loop reaches it through `pump`.
    std::string run_step(const GameScriptStep& step);
    void fail(const GameScriptStep& step, const std::string& error);

    State state() const { return state_; }
    const std::string& failure() const { return failure_; }
    /// "<file>:<line> (<verb>)" of the step still running when the run ends before the script
    /// does: the one whose input or wait is left, else the next to run; empty when every step ran
    /// or one failed.
    std::string unfinished() const;
    /// The game's own quit (its quit window, the title's map editor) ended the frame loop: when it
    /// came during the last step, that step ended the game and the script is finished, whatever of
    /// its input and its trailing frame was left (the quit window acts on the press, before the
    /// release). A step left to run, or a last "frames" or "wait_days" step that the quit cut
    /// short, keeps it running. True when the script is finished now.
    bool finish_at_game_quit();
    const std::string& name() const { return name_; }
    const std::deque<PendingInput>& pending() const { return pending_; }
    std::optional<std::int64_t> mark() const { return mark_; }

private:
    friend struct ScriptSteps;
    void enqueue(std::optional<platform::Event> event, std::uint32_t frames);

    std::string name_;
    std::vector<GameScriptStep> steps_;
    GameApp& game_;
    GameScriptHost& host_;
    std::uint64_t next_ = 0;
    std::deque<PendingInput> pending_;
    std::int32_t wait_frames_ = 0;
    std::int32_t wait_days_ = 0;
    std::uint64_t day_wait_frames_ = 0;
    std::int64_t last_date_ = 0;
    std::optional<std::int64_t> mark_;
    State state_ = State::running;
    std::string failure_;
    /// The step that ran last: a day wait that runs out fails it.
    std::optional<std::size_t> last_run_;
};

} // namespace vlm::app
