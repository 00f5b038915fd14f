// The game script file, its parse, the runner's queue and waits, and the step dispatch.
#include <vlm/app/game_script.hpp>

#include <algorithm>
#include <exception>
#include <new>

#include <fmt/format.h>

#include <vlm/app/file_access.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/script_lines.hpp>
#include <vlm/sim/simulation.hpp>

#include "game_script_fields.hpp"

namespace vlm::app {

namespace {

/// How much of a step's JSON text its log line shows.
constexpr std::size_t step_log_bytes = 4096;

} // namespace

// The key is entered in asked_ before the lookup, so a member that is absent or of the wrong kind
// still counts as known to check_keys. Asking twice, as the two ends of a drag do for "level",
// adds it once.
const formats::Json* StepFields::get(std::string_view key, std::optional<Kind> kind, bool required) {
    if (std::find(asked_.begin(), asked_.end(), key) == asked_.end()) asked_.emplace_back(key);
    const formats::Json* value = object_->find(key);
    if (!value) {
        if (required) note(fmt::format("field \"{}\" is missing", key));
        return nullptr;
    }
    if (kind && value->kind() != *kind) {
        note(fmt::format("field \"{}\" has the wrong type", key));
        return nullptr;
    }
    return value;
}

std::optional<std::int64_t> StepFields::integer(std::string_view key, bool required) {
    const formats::Json* value = get(key, Kind::number, required);
    if (!value) return std::nullopt;
    std::int64_t number = 0;
    // An empty string from script_whole_number means success; number holds a value only then.
    if (std::string why = script_whole_number(*value, key, number); !why.empty()) {
        note(std::move(why));
        return std::nullopt;
    }
    return number;
}

// Leaves out untouched when it returns an error text.
std::string script_whole_number(const formats::Json& value, std::string_view member, std::int64_t& out) {
    const std::optional<std::int64_t> number = value.whole_number();
    if (!number) return fmt::format("field \"{}\" is not a whole number", member);
    out = *number;
    return {};
}

std::optional<bool> StepFields::flag(std::string_view key) {
    const formats::Json* value = get(key, Kind::boolean);
    if (!value) return std::nullopt;
    return value->flag();
}

std::optional<std::string> StepFields::text(std::string_view key, bool required) {
    const formats::Json* value = get(key, Kind::string, required);
    if (!value) return std::nullopt;
    return value->text();
}

// Call this after the step has asked for all its keys: a valid key not yet asked for would be
// reported as unknown. An error recorded earlier takes precedence over unknown fields.
std::string StepFields::check_keys() const {
    if (!error.empty()) return error;
    for (const std::string& key : object_->keys())
        if (std::find(asked_.begin(), asked_.end(), key) == asked_.end())
            return fmt::format("unknown field \"{}\"", log::printable(key, 64));
    return {};
}

void StepFields::note(std::string error_text) {
    if (error.empty()) error = std::move(error_text);
}

// Year 1, month 2, day 3 gives (1 x 256 + 2) x 256 + 3 = 66051. Month and day stay below 256, so
// two dates never share a key. Without a session the key is 0.
std::int64_t script_date_key(const GameApp& game) {
    if (!game.session) return 0;
    const sim::GameState& s = game.session->simulation().state;
    return (static_cast<std::int64_t>(s.year) * 256 + s.month) * 256 + s.day;
}

// Parses the whole text before anything runs, so a bad line late in the file stops the script from
// starting at all. The result is nullopt on failure, with the reason in error as name:line: text.
std::optional<GameScript> parse_game_script(std::string_view text, std::string name, std::string& error) {
    GameScript script;
    script.name = std::move(name);
    // Carries the outcome out of the callback, whose own return value goes to the line reader.
    bool good = true;
    try {
        formats::each_script_line(text, [&](std::uint64_t number, std::string_view line) {
            formats::Json value;
            try {
                value = formats::Json::parse(line);
            } catch (const std::bad_alloc&) {
                // bad_alloc is a std::exception too; without this handler the next one would
                // report it as a syntax error of the line.
                throw;
            } catch (const std::exception& e) {
                error = fmt::format("{}:{}: {}", script.name, number, e.what());
                return good = false;
            }
            // Steps are checked here for a string "do", which lets finish_at_game_quit and
            // unfinished read the verb's text without testing its kind.
            const formats::Json* verb = value.is_object() ? value.find("do") : nullptr;
            if (!verb || !verb->is_string()) {
                error = fmt::format("{}:{}: an object with a \"do\" string is expected", script.name, number);
                return good = false;
            }
            script.steps.push_back({number, std::move(value)});
            return true;
        });
    } catch (const std::bad_alloc&) {
        // The library's own text names neither the file nor what to do about it.
        error = fmt::format("{}: not enough memory to read it", script.name);
        return std::nullopt;
    }
    if (!good) return std::nullopt;
    return script;
}

std::optional<std::string> read_game_script(const std::filesystem::path& path, std::string& error) {
    const save::BoundedRead read = read_player_file(path, game_script_max_bytes);
    const std::string shown = log::path_text(path);
    // Tested before the error, so a file that is too large gets the message with its size.
    if (read.over_limit) {
        error = fmt::format("{}: {} bytes, more than the limit of {}", shown, read.size, game_script_max_bytes);
        return std::nullopt;
    }
    if (read.error) {
        // The reader takes a pipe, a device or a folder for a missing file; say what is there.
        error = fmt::format("{}: {}", shown, formats::open_failure_text(path, read.error.value()));
        return std::nullopt;
    }
    return std::string(read.bytes.begin(), read.bytes.end());
}

GameScriptRunner::GameScriptRunner(GameScript script, GameApp& game, GameScriptHost& host)
    : name_(std::move(script.name)), steps_(std::move(script.steps)), game_(game), host_(host) {}

// Runs until something has to wait, the script ends or a step fails. The order of the tests
// matters: waits first, then queued input, and a new step only when both are used up. For a plain
// click the first call sends the motion, the second the press, the third the release, and the
// fourth starts the next step, with end_frame counting down one frame between the calls.
GameScriptRunner::State GameScriptRunner::pump() {
    for (;;) {
        if (state_ != State::running) return state_;
        if (wait_frames_ > 0 || wait_days_ > 0) return state_;
        if (!pending_.empty()) {
            PendingInput entry = std::move(pending_.front());
            pending_.pop_front();
            if (entry.event) host_.handle(*entry.event);
            // The queue counts frames unsigned and the wait is signed. Without the cap at
            // 2147483647 a larger count could turn negative, and the test above would take it for
            // no wait.
            wait_frames_ = static_cast<std::int32_t>(std::min<std::uint32_t>(entry.frames, INT32_MAX));
            continue;
        }
        // Reached only with an empty queue and no wait left, so the last step's input has been
        // sent and its frames have passed before the script counts as finished.
        if (next_ >= steps_.size()) {
            state_ = State::finished;
            VLM_LOG("game_script", info, "{}: all {} steps ran", name_, steps_.size());
            return state_;
        }
        // The index moves on before the step runs, and last_run_ keeps the step that the coming
        // waits and queued input belong to.
        const std::size_t index = static_cast<std::size_t>(next_++);
        last_run_ = index;
        const GameScriptStep& step = steps_[index];
        VLM_LOG("game_script", info, "{}:{}: {}", name_, step.line, log::printable(step.object.dump(), step_log_bytes));
        std::string error;
        try {
            error = run_step(step);
        } catch (const std::exception& e) {
            error = fmt::format("exception: {}", e.what());
        }
        // fail changes the state, so the next turn of the loop returns and nothing left in the
        // queue is sent.
        if (!error.empty()) fail(step, error);
    }
}

// Names the step the script stands at: the last one started while its waits or input are still
// open, otherwise the next one to start. It is empty after a failure, which failure_ describes,
// and when no step is left.
std::string GameScriptRunner::unfinished() const {
    if (state_ == State::failed) return {};
    const bool waiting = wait_frames_ > 0 || wait_days_ > 0 || !pending_.empty();
    std::optional<std::size_t> index;
    if (waiting && last_run_)
        index = last_run_;
    else if (next_ < steps_.size())
        index = static_cast<std::size_t>(next_);
    if (!index) return {};
    const GameScriptStep& step = steps_[*index];
    const formats::Json* verb = step.object.find("do");
    return fmt::format("{}:{} ({})", name_, step.line, log::printable(verb ? verb->text() : std::string(), 64));
}

// Decides whether a game that quits under a running script counts as a complete run. That needs
// the last step to have started, no days left to wait, and a last step other than "frames".
bool GameScriptRunner::finish_at_game_quit() {
    if (state_ != State::running || next_ < steps_.size() || wait_days_ > 0 || !last_run_) return false;
    // A wait is what its step asks for; the rest of an input step's queue (the release after a
    // press that ended the game, the frame after it) has nothing left to act on.
    const formats::Json* verb = steps_[*last_run_].object.find("do");
    if (verb && verb->text() == "frames") return false;
    pending_.clear();
    wait_frames_ = 0;
    state_ = State::finished;
    VLM_LOG("game_script", info, "{}: all {} steps ran; the last one ended the game", name_, steps_.size());
    return true;
}

// Expected once per frame, after pump: it takes one frame off the frame wait and lets the day wait
// follow the game's date.
void GameScriptRunner::end_frame() {
    if (wait_frames_ > 0) --wait_frames_;
    if (wait_days_ == 0) return;
    // A lost or won game keeps its session while its message box is up, but its date stands
    // still: the wait ends with the game, as it does once the session is gone.
    if (!game_.session || game_.leave_to_title) {
        VLM_LOG("game_script", info, "{}: wait_days: the game ended with {} day(s) to go", name_, wait_days_);
        wait_days_ = 0;
        return;
    }
    const std::int64_t date = script_date_key(game_);
    // A frame in which the date changed takes off one day, however far the date moved. With two
    // days to go and the date standing still for ten frames, the wait stays at two.
    if (date != last_date_) {
        last_date_ = date;
        --wait_days_;
    }
    if (wait_days_ == 0) return;
    // A paused or very slow game would otherwise hold the script forever. The count goes on when a
    // day passes, so the limit covers more than a single day.
    if (++day_wait_frames_ > day_wait_limit && state_ == State::running) {
        const std::string error = fmt::format("wait_days: {} day(s) still to go after {} frames (speed {})", wait_days_,
                                              day_wait_limit, game_.game_speed);
        wait_days_ = 0;
        if (last_run_) fail(steps_[*last_run_], error);
    }
}

void GameScriptRunner::fail(const GameScriptStep& step, const std::string& error) {
    failure_ = fmt::format("{}:{}: {}", name_, step.line, error);
    state_ = State::failed;
    VLM_LOG("game_script", error, "{}", failure_);
}

// frames is the wait after the event. With 0 the next entry goes out in the same pump call, and an
// entry without an event is a pure pause.
void GameScriptRunner::enqueue(std::optional<platform::Event> event, std::uint32_t frames) {
    pending_.push_back({std::move(event), frames});
}

// Returns an empty string on success; any other text makes pump fail the script.
std::string GameScriptRunner::run_step(const GameScriptStep& step) {
    const formats::Json* verb_value = step.object.find("do");
    if (!verb_value || !verb_value->is_string()) return "an object with a \"do\" string is expected";
    const std::string& verb = verb_value->text();
    StepFields f(step.object);
    // The cell verbs share the code of the plain ones, but the last argument makes them refuse
    // canvas pixels. Plain "click", "drag" and "move" take either pixels or cells.
    if (verb == "click_cell") return ScriptSteps::pointer_step(*this, f, "click", true);
    if (verb == "drag_cells") return ScriptSteps::pointer_step(*this, f, "drag", true);
    if (verb == "move_cell") return ScriptSteps::pointer_step(*this, f, "move", true);
    if (verb == "key") return ScriptSteps::key_step(*this, f);
    if (verb == "click" || verb == "drag" || verb == "move") return ScriptSteps::pointer_step(*this, f, verb, false);
    if (verb == "wheel") return ScriptSteps::wheel_step(*this, f);
    // clang-format off
    for (const std::string_view control : {"frames", "wait_days", "speed", "press", "open_window", "shot", "save",
                                           "load", "mark"})
        if (verb == control) return ScriptSteps::control_step(*this, f, verb);
    // clang-format on
    if (verb == "query") return ScriptSteps::query_step(*this, f);
    if (verb == "expect") return ScriptSteps::expect_step(*this, f);
    // The list in this text is kept by hand: a verb added above has to be added here too.
    return fmt::format("unknown step \"{}\" (key, click, drag, move, click_cell, drag_cells, move_cell, wheel, frames, "
                       "wait_days, speed, press, open_window, shot, save, load, mark, query, expect)",
                       log::printable(verb, 256));
}

} // namespace vlm::app
