// Replays in the game application: recording the running game, the replay list, opening and
// leaving a replay, and its playback with keys and the status box over the main map view.
#include <algorithm>
#include <exception>
#include <new>
#include <string>

#include <fmt/format.h>

#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/game_clock.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/tick_events.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/input_router.hpp>

namespace vlm::app {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The time limit for one step_replay call. It is checked after each tick, so the tick that crosses
// it still completes.
constexpr std::int64_t frame_tick_budget_ns = GameClock::fast_forward_budget_ns;
// Ticks run between two looks at the clock during a jump, so a slice can overrun its limit by up
// to one batch.
constexpr std::uint32_t jump_batch = 64;
constexpr std::uint32_t list_background = 2020;
constexpr std::int32_t list_width = 464;
constexpr std::int32_t list_row_height = 26;
constexpr std::int32_t list_close_code = 1100;
// Row i has the code 1000 + i, so the list must hold no more than 100 rows or a row would share
// the close button's 1100.
constexpr std::int32_t list_first_code = 1000;
constexpr std::uint8_t hud_fill = 187;
constexpr std::uint8_t hud_ink = 191;
constexpr std::uint8_t hud_mark = 183;

/// After the shown replay moved: the map and the clock drawn whole.
void replay_moved(GameApp& app) {
    app.map_dirty = true;
    // A move may pass the first of a month unseen, and the clock draws the month only then.
    if (app.title_flow.state == ui::FlowState::closed && !app.window_host.window) app.draw_clock(true);
}

} // namespace

std::string month_text(const std::array<std::string, 12>& names, std::uint16_t month) {
    if (month < 1 || month > 12 || names[month - 1u].empty()) return "???";
    return names[month - 1u];
}

std::array<std::string, 12> GameApp::month_names() const {
    if (const ui::ClockNames* names = clock_names()) return names->months;
    return {};
}

// Refuses while a replay is being watched, since the session is then the replayed one, and before
// the first tick. The first write claims a folder; later writes for the same game reuse its name,
// so one game keeps one folder.
bool GameApp::record_replay() {
    if (classic_ || !settings_copy.record_replays || !session || replay_player || screen_kind != 1 ||
        session->ticks() == 0)
        return false;
    const std::filesystem::path replays = replays_folder(run_options.dirs);
    const bool first = replay_folder_name.empty();
    try {
        if (first)
            replay_folder_name = claim_replay_folder(replays, replay_name(session->name(), format_utc_timestamp()));
        write_replay(make_replay_file(*session), replays / replay_folder_name);
        return true;
    } catch (const std::exception& e) {
        VLM_LOG("app", warn, "the replay of this game was not written: {}", log::printable(e.what(), 4096));
        // A name claimed for a recording that never came is given back; the next write claims anew.
        if (first && !replay_folder_name.empty()) {
            // The error_code overload keeps a failed removal from throwing out of this handler.
            // remove deletes a folder only when it is empty.
            std::error_code ignored;
            std::filesystem::remove(replays / replay_folder_name, ignored);
            replay_folder_name.clear();
        }
        return false;
    }
}

bool GameApp::open_replay(const std::filesystem::path& folder) {
    const std::string shown = log::path_text(folder);
    if (classic_ || !screen_desktop) {
        VLM_LOG("app", info, "replay {} not opened: {}", shown,
                screen_desktop ? "Classic has no replay viewer" : "no screen yet");
        return false;
    }
    bool released = false;
    try {
        // Reading comes before anything is torn down: if it throws, released is still false and
        // the running game stays as it was.
        ReplayFile file = read_replay(folder);
        if (title_flow.state != ui::FlowState::closed) title_flow.close(*screen_desktop);
        released = true;
        // From here the earlier game is gone, so a later failure has to end at the title. The
        // session is empty when it is handed to the new player.
        replay_player.reset();
        session.reset();
        const world::GameTables* tables = resources.tables;
        const GameMods* mods = run_options.mods.get();
        const sim::city::BasePriceSource bases = stock_bases();
        // The lambda copies its captures and does not use this, but tables and mods are plain
        // pointers, so what they point to must outlive the player.
        auto factory = [tables, mods, bases](const ReplayFile& f) {
            return start_replay_session(f, tables, mods, bases);
        };
        replay_player = std::make_unique<ReplayPlayer>(std::move(file), std::move(factory), session);
        // A recording of no ticks is at its end already: no frame would step it to its end check.
        replay_player->advance(0);
        // A replayed tick shows its news, sounds and windows as in a played game, but no message
        // box may wait for a player who is only watching.
        replay_player->on_events = [this](const std::vector<sim::Event>& events) {
            // The events are handled first and the messages cleared after, so boxes queued by this
            // very tick are dropped as well.
            handle_events(events);
            messages.pending.clear();
            messages.place = {};
            messages.event_log_kind.reset();
        };
    } catch (const std::exception& e) {
        // Memory that ran out after the files were read (the replayed game's start) is told in
        // the reader's words; the library's own text tells the player nothing.
        const std::string why = dynamic_cast<const std::bad_alloc*>(&e) != nullptr
                                    ? fmt::format("{} cannot be read: not enough memory", shown)
                                    : log::printable(e.what(), 4096);
        VLM_LOG("app", error, "replay {} cannot be opened: {}", shown, why);
        if (released) {
            // Nothing half-made stays behind: no session the save list could write or that would
            // run as the player's game. A map screen goes back to the title.
            replay_player.reset();
            session.reset();
            if (screen_kind == 1) leave_to_title = true;
        }
        return false;
    }
    replay_paused = false;
    replay_speed_step = 1;
    replay_jump_pending = false;
    replay_hud_cache.clear();
    // Forgetting the name makes the next recorded game claim a folder of its own instead of
    // writing into the last one's.
    replay_folder_name.clear();
    clock.tick_remainder = 0;
    // Has to be cleared before enter_map_screen runs.
    intro_on_map_entry = false;
    enter_map_screen();
    // The start's own news are shown like any replayed tick's: without a box to wait on.
    messages.pending.clear();
    VLM_LOG("app", info, "replay {} opened: {} ticks", shown, replay_player->file.ticks);
    return true;
}

// This only asks for the title: the player and session are not destroyed here, so a caller such as
// replay_key can still return normally.
void GameApp::end_replay_view() {
    VLM_LOG("app", info, "replay closed at tick {}", replay_player ? replay_player->tick() : 0);
    replay_jump_pending = false;
    // Nothing the replayed game asked for may wait for a player who is only watching.
    messages.pending.clear();
    drop_mod_dialogs();
    leave_to_title = true;
}

void GameApp::show_replay_list() {
    if (!screen_desktop || classic_) return;
    // Over the title screen the list takes the input from the title menu, which comes back when
    // the list closes without a replay chosen.
    if (screen_kind == 0) {
        if (title_flow.state != ui::FlowState::closed) title_flow.close(*screen_desktop);
        reopen_menu = true;
    }
    replay_list = list_replays(replays_folder(run_options.dirs));
    // Cut before the window is built, because its button codes are indexes into this list.
    if (replay_list.size() > replay_list_rows) replay_list.resize(replay_list_rows);
    open_window(replay_list_window());
}

ModalWindow GameApp::replay_list_window() {
    const Language lang = language();
    // An empty list still gets one row of space for its "none" text. Three rows give a height of
    // 26 * 3 + 78 = 156 with the close button at y = 122.
    const auto rows = static_cast<std::int32_t>(std::max<std::size_t>(replay_list.size(), 1));
    ModalWindow w;
    w.name = "replays";
    w.background_id = list_background;
    w.size = {list_width, list_row_height * rows + 78};
    w.at = window_origin(w.size);
    w.title = builtin_text(Text::replay_view, lang);
    const std::array<std::string, 12> months = month_names();
    for (std::size_t i = 0; i < replay_list.size(); ++i) {
        const ReplayInfo& info = replay_list[i];
        ModalButton button;
        button.id = list_first_code + static_cast<std::int32_t>(i);
        button.x = 16;
        button.y = 36 + list_row_height * static_cast<std::int32_t>(i);
        button.w = 432;
        button.h = 22;
        button.label = replay_list_label(info, month_text(months, info.end[1]));
        w.buttons.push_back(std::move(button));
    }
    ModalButton close;
    close.id = list_close_code;
    close.x = 180;
    close.y = list_row_height * rows + 44;
    close.w = 104;
    close.h = 22;
    close.label = builtin_text(Text::close, lang);
    w.buttons.push_back(std::move(close));
    if (replay_list.empty()) {
        const std::string none = builtin_text(Text::replay_none, lang);
        // The text is captured by value because the window, and this function with it, outlives
        // the local variable.
        w.draw = [none](ui::Canvas& canvas, const ui::FmtFonts& fonts, render::Point origin) {
            draw_window_text(canvas, fonts, {origin.x + 16, origin.y + 40}, none);
        };
    }
    // Code 1003 picks row 3. The close button gives index 100, which is past the end of the list,
    // and just closes. A choice is only noted in pending_replay; take_pending_replay opens it
    // later, outside this window's handler.
    w.on_button = [this](std::int32_t code) {
        const std::int64_t index = std::int64_t{code} - list_first_code;
        if (index < 0 || index >= static_cast<std::int64_t>(replay_list.size())) return WindowAction::close;
        pending_replay = replay_list[static_cast<std::size_t>(index)].folder;
        // A replay was chosen, so the title menu that show_replay_list set to come back must stay
        // away.
        reopen_menu = false;
        return WindowAction::close;
    };
    return w;
}

void GameApp::take_pending_replay() {
    if (!pending_replay) return;
    const std::filesystem::path folder = std::move(*pending_replay);
    // Cleared before opening, so a replay that fails to open is not tried again on the next call.
    pending_replay.reset();
    open_replay(folder);
}

// A pending jump goes before the pause check, so it also runs while playback is paused.
void GameApp::step_replay(std::int64_t elapsed_us) {
    if (!replay_player || !session) return;
    if (replay_jump_pending) {
        run_replay_jump();
        return;
    }
    if (replay_paused || replay_player->finished()) return;
    const ReplaySpeed row = replay_speeds[static_cast<std::size_t>(std::clamp(replay_speed_step, 0, 7))];
    const TickSplit split = split_ticks(elapsed_us, row.speed, row.factor, clock.tick_remainder);
    clock.tick_remainder = split.remainder;
    const SteadyClock::time_point deadline = replay_now() + std::chrono::nanoseconds(frame_tick_budget_ns);
    // Whole ticks that do not fit before the deadline are dropped, since the remainder holds only
    // what split_ticks left over. Heavy ticks therefore slow the playback down instead of piling
    // up.
    run_replay_batch(static_cast<std::uint32_t>(split.ticks), deadline);
    saved_count = session_commands();
}

// The deadline is tested after a tick, so a count above 0 runs at least one even when time is
// already up. The sound board is fed here but not during a jump.
std::uint32_t GameApp::run_replay_batch(std::uint32_t count, SteadyClock::time_point deadline) {
    std::uint32_t ran = 0;
    if (!replay_player || !session) return 0;
    while (ran < count) {
        replay_player->advance(1);
        if (sound_board && session) sound_board->on_tick(session->simulation().state);
        ++ran;
        if (replay_player->finished() || replay_now() >= deadline) break;
    }
    return ran;
}

// Does one time slice of the jump per call and leaves replay_jump_pending set until the target or
// the end is reached. The map is marked for redraw after each slice, so the progress can be seen.
void GameApp::run_replay_jump() {
    if (!replay_player || !session) {
        replay_jump_pending = false;
        return;
    }
    // Tuples compare year first, then month, then day, so (3, 5, 1) is past (3, 4, 28). The
    // session is read anew on each call and so stays right after restart().
    const auto reached = [&] {
        const sim::GameState& s = session->simulation().state;
        if (replay_target.by_date)
            return std::tuple(s.year, s.month, s.day) >=
                   std::tuple(replay_target.year, replay_target.month, replay_target.day);
        return session->ticks() >= replay_target.tick;
    };
    const sim::GameState& before = session->simulation().state;
    // Playback only runs forwards, so a target already behind means starting over. The test is
    // strict: a jump to the current date stays where it is, even late in the day.
    const bool past = replay_target.by_date ? std::tuple(before.year, before.month, before.day) >
                                                  std::tuple(replay_target.year, replay_target.month, replay_target.day)
                                            : session->ticks() > replay_target.tick;
    if (past) {
        replay_player->restart();
        replay_player->advance(0);
    }
    const SteadyClock::time_point limit = replay_now() + replay_jump_slice;
    while (!replay_player->finished() && !reached()) {
        // A tick target is hit exactly: at 970 with target 1000 the step is 30, not 64. reached()
        // was false just before, so the unsigned subtraction cannot wrap.
        const std::uint64_t step = replay_target.by_date
                                       ? jump_batch
                                       : std::min<std::uint64_t>(jump_batch, replay_target.tick - session->ticks());
        replay_player->advance(step);
        if (replay_now() >= limit) break;
    }
    replay_moved(*this);
    saved_count = session_commands();
    // By date, the last batch may go beyond the wanted day. Clearing the flag in this same call
    // matters, or the next one would find the target behind and restart the replay.
    if (replay_player->finished() || reached()) {
        replay_jump_pending = false;
        clock.tick_remainder = 0;
    }
}

// Only notes the target; step_replay carries the jump out in slices.
void GameApp::replay_jump(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    VLM_LOG("app", info, "replay: jump to {:03}-{:02}-{:02}", year, month, day);
    replay_target = {true, year, month, day, 0};
    replay_jump_pending = true;
}

// Unlike replay_jump, this finishes the whole move before it returns, and it tells whether the
// date was reached.
bool GameApp::seek_replay(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    if (!replay_player) return false;
    const bool reached = replay_player->seek_date(year, month, day);
    clock.tick_remainder = 0;
    replay_moved(*this);
    saved_count = session_commands();
    return reached;
}

// Returns true when the key was used. Combinations with Ctrl or Alt are left to others.
bool GameApp::replay_key(const ui::KeyInput& key) {
    if (!replay_player || !session || key.ctrl || key.alt) return false;
    const sim::GameState& s = session->simulation().state;
    const auto change_speed = [&](int by) {
        replay_speed_step = std::clamp(replay_speed_step + by, 0, 7);
        // The remainder was gathered at the old speed, so it is not carried into the new one.
        clock.tick_remainder = 0;
        VLM_LOG("app", debug, "replay speed step {}", replay_speed_step);
    };
    // k counts months from the first month of year 0: 40 is year 3, month 5, since 40 / 12 = 3 and
    // 40 % 12 + 1 = 5.
    const auto month_jump = [&](std::int64_t k) {
        k = std::max<std::int64_t>(k, 0);
        replay_jump(static_cast<std::uint16_t>(k / 12), static_cast<std::uint16_t>(k % 12 + 1), 1);
    };
    using ui::KeyKind;
    switch (key.kind) {
    case KeyKind::character:
        switch (key.character) {
        case ' ':
            replay_paused = !replay_paused;
            return true;
        case '+':
        case '=':
            change_speed(1);
            return true;
        case '-':
            change_speed(-1);
            return true;
        case '.':
            // A jump still pending would carry on from the new day, so it is cancelled first.
            replay_jump_pending = false;
            replay_paused = true;
            replay_player->advance_day();
            replay_moved(*this);
            saved_count = session_commands();
            return true;
        case '[':
            // Goes to the start of this month, or of the month before when already on day 1: year
            // 3, month 5, day 10 gives k = 40 (month 5), and day 1 gives 39 (month 4).
            month_jump(std::int64_t{s.year} * 12 + s.month - 1 - (s.day <= 1 ? 1 : 0));
            return true;
        case ']':
            // month is 1-based, so leaving out the - 1 gives the next month; month 12 of year 3
            // gives 48, which is month 1 of year 4.
            month_jump(std::int64_t{s.year} * 12 + s.month);
            return true;
        default:
            return false;
        }
    case KeyKind::page_up:
        // The sum is done in int, so year 0 becomes -1 rather than wrapping, and the floor of 1
        // catches it.
        replay_jump(static_cast<std::uint16_t>(std::max(s.year - 1, 1)), s.month, 1);
        return true;
    case KeyKind::page_down:
        replay_jump(static_cast<std::uint16_t>(std::max(s.year + 1, 1)), s.month, 1);
        return true;
    case KeyKind::home:
        replay_jump_pending = false;
        replay_player->restart();
        clock.tick_remainder = 0;
        replay_moved(*this);
        return true;
    case KeyKind::end:
        // The end is a tick target, so run_replay_jump works towards it in slices, whereas Home
        // restarts at once.
        replay_target = {false, 0, 0, 0, replay_player->file.ticks};
        replay_jump_pending = true;
        return true;
    case KeyKind::escape:
        replay_jump_pending = false;
        end_replay_view();
        return true;
    default:
        return false;
    }
}

std::vector<ReplayHudLine> GameApp::replay_hud_text() const {
    std::vector<ReplayHudLine> lines;
    if (!replay_player || !session) return lines;
    const Language lang = language();
    const sim::GameState& s = session->simulation().state;
    const ReplayFile& file = replay_player->file;
    // Multiplying before dividing keeps the per cent: 45 of 60 ticks is 4500 / 60 = 75. A file of
    // no ticks shows 100 and avoids dividing by zero.
    const std::uint64_t progress =
        file.ticks == 0 ? 100 : std::min<std::uint64_t>(session->ticks(), file.ticks) * 100 / file.ticks;
    std::string first = fmt::format("{} Y {:03} {} {:02} {:02}:00  {}/{}  {}%", builtin_text(Text::replay_hud, lang),
                                    s.year, month_text(month_names(), s.month), s.day, s.hour,
                                    std::clamp(replay_speed_step, 0, 7) + 1, replay_speeds.size(), progress);
    if (replay_paused) first += "  " + builtin_text(Text::pause, lang);
    if (replay_jump_pending) first += "  ...";
    lines.push_back({std::move(first), false});
    // The command's description and the hashes are plain text; the game font shows lower-case
    // letters as other signs, so they are turned into its character set.
    if (const std::optional<ReplayLastCommand> last = replay_player->last_command())
        lines.push_back({to_game_charset(fmt::format("{}/{} T {}: {}", last->count, file.journal.size(), last->tick,
                                                     log::printable(last->text, 256))),
                         false});
    // A desync takes the place of the end line even when the recording has run out. substr
    // shortens both hashes to 16 characters and accepts shorter ones.
    if (const std::optional<ReplayDesync>& desync = replay_player->desync) {
        lines.push_back({builtin_text(Text::replay_desync, lang), true});
        lines.push_back({to_game_charset(fmt::format("T {} {} <> {}", desync->tick, desync->recorded.substr(0, 16),
                                                     desync->replayed.substr(0, 16))),
                         true});
    } else if (session->ticks() >= file.ticks || replay_player->game_over) {
        lines.push_back({builtin_text(Text::replay_end, lang), false});
    }
    lines.push_back({builtin_text(Text::replay_keys, lang), false});
    return lines;
}

// The lines are joined and compared with the last text, so the map is marked for redraw only when
// the box would read differently.
void GameApp::update_replay_hud() {
    std::string text;
    for (const ReplayHudLine& line : replay_hud_text())
        text += line.text + '\n';
    if (text == replay_hud_cache) return;
    replay_hud_cache = std::move(text);
    map_dirty = true;
}

void GameApp::draw_replay_hud(render::Rect dirty) {
    if (!replay_player || !session || !screen_desktop || screen_kind != 1) return;
    ui::Desktop& d = *screen_desktop;
    const formats::BitmapFont* font = d.resources.fonts.small8 ? d.resources.fonts.small8 : d.resources.fonts.large8;
    if (!font) return;
    const std::vector<ReplayHudLine> lines = replay_hud_text();
    const render::Rect view = main_view();
    const auto n = static_cast<std::int32_t>(lines.size());
    const std::int32_t left = view.x + 6, right = view.x + view.width - 6;
    // right and bottom are exclusive. The box grows by 11 pixels a line: four lines make it 50
    // high, from view.y + 6 to view.y + 55.
    const std::int32_t top = view.y + 6, bottom = view.y + 12 + 11 * n;
    // Nothing is drawn unless the dirty area overlaps the box; any overlap draws the box whole.
    if (std::max(left, dirty.x) >= std::min(right, dirty.x + dirty.width) ||
        std::max(top, dirty.y) >= std::min(bottom, dirty.y + dirty.height))
        return;
    d.canvas.fill_rect(left, top, right - 1, bottom - 1, hud_fill);
    // Cut where the drawn letters would pass the box's inner edge, but keep at least ten.
    const std::int32_t room = right - 5 - (view.x + 11);
    for (std::int32_t i = 0; i < n; ++i) {
        const ReplayHudLine& line = lines[static_cast<std::size_t>(i)];
        std::string text = to_upper_game(line.text);
        std::size_t keep = 0;
        // On the break, keep is the number of characters that fit, as the one that went past room
        // has not been counted yet.
        for (std::int64_t pen = 0; keep < text.size(); ++keep) {
            pen += font->advance(static_cast<std::uint8_t>(text[keep]));
            if (pen > room && keep >= 10) break;
        }
        text.resize(keep);
        d.canvas.draw_text(*font, text, view.x + 11, view.y + 10 + 11 * i, line.highlighted ? hud_mark : hud_ink,
                           false);
    }
}

} // namespace vlm::app
