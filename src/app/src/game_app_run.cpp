// The game application as the program runs it: construction and teardown, the frame, the title
// and map screens, the clock's host and the end of a game.
#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/audio/sound_board.hpp>
#include <vlm/app/display_windows.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/keymap.hpp>
#include <vlm/app/loaded_data.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/tick_events.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/overlay_tint.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/number_field.hpp>
#include <vlm/ui/tile_pictures.hpp>

namespace vlm::app {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

/// The game's name as the logs show it.
std::string name_text(const GameSession& session) {
    return log::printable(formats::game_text_to_utf8(session.name()), 256);
}

/// "001-04-01 00:00, cash 100000 DM": the game's date at the full hour and its cash.
std::string date_and_cash(const GameSession& session) {
    const sim::GameState& s = session.simulation().state;
    return fmt::format("{:03}-{:02}-{:02} {:02}:00, cash {} DM", s.year, s.month, s.day, s.hour, dm_amount(s.cash));
}

} // namespace

GameEndWords game_end_words(bool won, std::int32_t reason, std::optional<TakeoverShares> shares, Language language) {
    if (won) return {"won", builtin_text(Text::game_won, language)};
    switch (reason) {
    case 0:
        return {"bankrupt: cash <= 0", builtin_text(Text::game_lost_bankrupt, language)};
    case 1:
        return {"year 999 rolled over", builtin_text(Text::game_lost_year, language)};
    case 2:
        if (shares) {
            const std::string counts[] = {group_digits(std::int64_t{shares->outside} * 10, language),
                                          group_digits(std::int64_t{shares->total} * 10, language)};
            return {fmt::format("hostile takeover: outside holder {} > half of the {} R-IX shares, player holds {}",
                                shares->outside, shares->total, shares->held),
                    fill_placeholders(builtin_text(Text::game_lost_takeover, language), counts)};
        }
        return {"hostile takeover", builtin_text(Text::game_lost, language)};
    default:
        return {"unknown (a mod's game.end_check)", builtin_text(Text::game_lost, language)};
    }
}

/// What the clock and the tick events ask of the application.
class GameApp::Hosts final : public ClockHost, public TickEventHost {
public:
    explicit Hosts(GameApp& app) : app_(app) {}

    GameSession* session() override { return app_.session.get(); }
    // Whatever holds the player, a modal window such as the pause banner included, holds the game.
    bool held() const override { return app_.leave_to_title || !app_.session || app_.modal_open(); }
    bool messages_pending() const override { return !app_.messages.pending.empty(); }
    bool classic() const override { return app_.settings_copy.modern.classic; }
    bool watching_replay() const override { return app_.replay_player != nullptr; }
    void step_replay(std::int64_t elapsed_us) override { app_.step_replay(elapsed_us); }
    int autosave_setting() const override { return static_cast<int>(app_.settings_copy.autosave); }
    void on_tick(const sim::GameState& state) override {
        if (app_.sound_board) app_.sound_board->on_tick(state);
    }
    // The banner is modal: while it is open the game stands still, and any event closes it.
    void open_pause_banner() override {
        if (AppWindowContext* context = app_.window_context()) context->open_window("pause_banner");
    }
    void autosave() override { app_.autosave(); }
    // The open windows redraw what changed with the clock; the manager hides the pointer around
    // each call and reads its stack again after each, as a window may close in between.
    void hour_passed() override {
        if (WindowManager* manager = open_windows()) manager->notify_new_hour(*app_.context_);
    }
    void day_passed() override {
        if (WindowManager* manager = open_windows()) manager->notify_new_day(*app_.context_);
    }
    void handle_events(std::span<const sim::Event> events) override { app::handle_events(*this, events); }
    void queue_mod_messages() override { app_.queue_mod_messages(); }
    void end_game(bool won, std::int32_t reason) override { app_.end_game(won, reason); }

    std::string exe_text(std::uint32_t ds_offset) override { return app_.exe_text(ds_offset); }
    void queue_message(std::int32_t speaker, std::int32_t dialog, std::optional<std::string> argument,
                       std::optional<LogKind> kind, std::optional<ui::PortraitRemap> remap) override {
        // The event says what its message is for the log; the top window does not decide.
        app_.messages.event_log_kind = kind;
        app_.queue_message(speaker, dialog, argument.value_or(std::string()), false, remap);
        app_.messages.event_log_kind.reset();
    }
    void queue_news(std::int32_t id, ui::PortraitRemap remap) override {
        app_.queue_news(static_cast<std::uint32_t>(id), remap);
    }

private:
    // The windows that hear the clock: none without a desktop to draw on or an open window.
    WindowManager* open_windows() const {
        if (!app_.context_ || !app_.manager_ || app_.manager_->stack().empty() || !app_.panel_desktop()) return nullptr;
        return app_.manager_;
    }

    GameApp& app_;
};

GameApp::GameApp(GameResources given_resources, GameRunOptions given_options, Settings settings)
    : resources(std::move(given_resources)), run_options(std::move(given_options)), settings_copy(std::move(settings)),
      window_manager(std::make_unique<WindowManager>()), owned_context(std::make_unique<AppWindowContext>(*this)),
      next_game_rules(settings_copy.rules), context_(owned_context.get()), manager_(window_manager.get()),
      classic_(settings_copy.modern.classic) {
    painter = resources.painter;
    if (resources.data) {
        sound_board = std::make_unique<audio::SoundBoard>(audio::SoundLibrary::from_data_set(resources.data->data_set),
                                                          resources.audio_sink);
        sound_board->set_mod_sounds(resources.data->art.get());
        sound_board->set_volumes(settings_copy.music_volume, settings_copy.effects_volume);
        sound_board->set_music_source(settings_copy.music_source, classic_);
    }
    wrap_voice_hooks();
    export_folder = run_options.dirs.root / "export";
    // The panels' satellites need the program file's table; map pictures the art's HD sprites and
    // the screen's palettes.
    if (resources.data) {
        satellite_table = read_satellite_table(resources.data->program_file, resources.data->builds);
        art = resources.data->art.get();
    }
    if (resources.palette)
        palette_lookup = [lookup = resources.palette](const PaletteChoice& choice) {
            return lookup(choice.file, choice.index);
        };
    wheel_scrolls = settings_copy.modern.wheel_scrolls;
    smooth_scrolling = settings_copy.modern.smooth_scrolling;
    game_speed = clamp_speed(settings_copy.speed);
    // The first frame's canvas builds the desktop; until then only the size is known.
    canvas_ = render::default_canvas;
    relayout();
    announced_language = language();
    apply_key_overrides();
    reset_flow();
    apply_scroll_options();
    apply_accessibility();
}

GameApp::~GameApp() {
    if (!owned_context) return;
    // What the application set for the whole process goes back to its defaults.
    set_key_overrides({});
    set_pack_texts({});
    render::set_colour_blind_overlays(false);
    ui::set_number_units(nullptr);
    // Game windows must not reach a context that is going: close them while it still exists.
    if (window_manager) window_manager->close_all(*owned_context);
}

GameApp::GameApp(GameApp&&) noexcept = default;
GameApp& GameApp::operator=(GameApp&&) noexcept = default;

Language GameApp::language() const {
    return settings_copy.language.value_or(run_options.data_language);
}

void GameApp::set_speed(int speed) {
    settings_copy.speed = clamp_speed(speed);
    game_speed = settings_copy.speed;
    VLM_LOG("app", info, "game speed {}", game_speed);
}

PaletteLayers GameApp::palette_layers() const {
    PaletteScene scene;
    scene.canvas = canvas();
    if (screen_kind == 1 && session) {
        const sim::GameState& s = session->simulation().state;
        scene.map_screen = true;
        scene.month = s.month;
        scene.hour = s.hour;
        scene.day_night = settings_copy.day_night;
        scene.map_area = map_area();
    }
    scene.picture_palette = window_palette;
    // A newspaper or the intro shows in its own palette while it is up.
    if (messages.palette_override && messages.show.state != ui::PictureShow::State::closed) {
        scene.picture_palette = messages.palette_override;
        if (messages.show.animated) scene.picture_colours = messages.show.palette;
    }
    if (outside_covered) scene.outside_cover = cover_with_picture ? 1 : 2;
    scene.message_box = shown_message_box();
    PaletteLayers layers = app::palette_layers(scene);
    if (video_player) {
        // The video's frame fills the canvas in its own colours.
        layers.picture_colours = video_player->palette().bytes;
        layers.picture_areas = {{0, 0, scene.canvas.width, scene.canvas.height}};
        layers.screen_percent = 100;
    }
    return layers;
}

std::optional<render::Rect> GameApp::shown_message_box() const {
    if (!screen_desktop || !title_flow.message.is_open || !screen_desktop->resources.windows) return std::nullopt;
    try {
        const formats::FmtWindow& box = screen_desktop->resources.windows->window(ui::MessageBox::window_number);
        return render::Rect{title_flow.message.x, title_flow.message.y, box.width, box.height};
    } catch (const std::exception& error) {
        VLM_LOG("app", debug, "message box size unknown ({}): its area keeps the screen palette",
                log::printable(error.what(), 1024));
        return std::nullopt;
    }
}

const formats::IndexedImage* GameApp::edge_fill_picture() const {
    if (classic_ || !screen_desktop || video_player) return nullptr;
    if (screen_kind == 1) {
        // A picture show whose edges fill the canvas around it goes on beyond the canvas.
        if (outside_covered && cover_with_picture && cover_picture && covered_area()) return cover_picture;
        return nullptr;
    }
    if (screen_kind != 0 || canvas() != render::default_canvas) return nullptr;
    ui::PictureSource* pictures = screen_desktop->resources.pictures;
    const formats::IndexedImage* picture = pictures ? pictures->picture("OVER05.256") : nullptr;
    if (!picture || picture->width != 640 || picture->height != 480) return nullptr;
    return picture;
}

std::optional<CoveredArea> GameApp::covered_area() const {
    if (classic_ || !screen_desktop) return std::nullopt;
    // The intro videos play on the title screen: a video frames the screen wherever it plays.
    if (video_player) {
        const render::Size raw = video_player->video_size();
        const render::Size shown = video_screen_size(raw.width, raw.height, true);
        if (shown.width <= 0 || shown.height <= 0) return std::nullopt;
        const render::Size size = canvas();
        const render::Rect rect{(size.width - shown.width) / 2, (size.height - shown.height) / 2, shown.width,
                                shown.height};
        // A doubled 320 x 200 video stands for the whole 640 x 480 screen.
        const render::Size logical = shown.width == 640 && shown != raw ? render::default_canvas : shown;
        return CoveredArea{rect, logical};
    }
    if (screen_kind != 1 || !session) return std::nullopt;
    const render::Rect area = extension_.centre;
    const render::Size size{area.width, area.height};
    if (area.width <= 0 || area.height <= 0 || size == canvas()) return std::nullopt;
    const bool picture_shown = messages.show.state != ui::PictureShow::State::closed;
    if (!picture_shown && (!window_manager || !window_manager->is_open("stock_market"))) return std::nullopt;
    return CoveredArea{area, size};
}

std::optional<render::FocusView> GameApp::hd_view() const {
    const std::optional<CoveredArea> area = covered_area();
    if (!area) return std::nullopt;
    return render::FocusView{area->rect, area->logical, true};
}

void GameApp::store_covered_area() {
    if (!screen_desktop) return;
    const std::optional<CoveredArea> area = covered_area();
    if (!area) {
        screen_desktop->game_area.reset();
        return;
    }
    // The screen the area stands for, around the same middle: a doubled 320 x 200 video is shown
    // in a 640 x 480 screen.
    const render::Rect& r = area->rect;
    const render::Size& size = area->logical;
    screen_desktop->game_area =
        render::Rect{r.x + (r.width - size.width) / 2, r.y + (r.height - size.height) / 2, size.width, size.height};
}

HdLayers GameApp::hd_layers() const {
    HdLayers layers;
    if (!hd_on || !screen_desktop) return layers;
    const ui::LayerPlane* plane = screen_desktop->canvas.plane;
    if (!plane || plane->size() != framebuffer.size()) return layers;
    layers.plane = plane;
    layers.picture_scale = hd_picture_scale();
    // The main view's HD map while its snapshot matches the view as drawn; a magnified view is
    // drawn with the imported art.
    const render::HdSpriteSet* sprites =
        art && snapshot_scale > 1 && hd_map_in_use == snapshot_scale ? art->hd_sprites(snapshot_scale) : nullptr;
    if (screen_kind == 1 && session && sprites && hd_map.prepared() && snapshot_view == main_view() &&
        main_zoom.level < 2 && snapshot_magnify < 2 && hd_map.setup().area == main_view()) {
        layers.map_canvas = &hd_map.canvas();
        layers.map_frame = &hd_snapshot;
        layers.view = {main_view(), snapshot_magnify};
        layers.sprite_palette = sprites->palette;
        layers.map_revision = hd_map.frame();
        layers.map = &hd_map;
    }
    return layers;
}

std::optional<render::EnlargePlan> GameApp::magnifier_area() const {
    if (!settings_copy.modern.larger_text || classic_ || screen_kind != 1 || !session || !screen_desktop ||
        !modal_open() || covered_area())
        return std::nullopt;
    const render::Rect opened = screen_desktop->backgrounds.covered_since(background_stamp);
    return render::plan_enlargement(canvas(), opened, 2);
}

void GameApp::rebuild_desktop() {
    if (!resources.data) return;
    // The open windows go with the old desktop; an options page comes back on the new one.
    const std::uint8_t page = settings_page_to_reopen();
    if (screen_kind != 0 && window_manager && owned_context) window_manager->close_all(*owned_context);
    viewer::GameUiAssets& assets = resources.data->assets;
    // The new desktop starts with the texts of the game's language, as `sync_texts` puts them.
    ui::DesktopResources r = shown_texts();
    r.fonts = assets.fonts;
    r.pictures = &assets.pictures;
    // The art hands out the fonts and pictures that mods replace, at addresses that stay when the
    // mods change; its pictures also hold the floppy editions' composed news pages, and the HD
    // versions are found by the addresses it handed out.
    if (GameArt* game_art = resources.data->art.get()) {
        const GameArt::Fonts fonts = game_art->fonts();
        r.fonts = {fonts[0], fonts[1], fonts[2], fonts[3]};
        r.pictures = game_art;
    }
    // The building windows' small pictures are made of the map's own sprites.
    if (!tile_pictures && resources.painter && resources.painter->renderer())
        tile_pictures = std::make_unique<ui::TilePictures>(ui::map_sprite_drawer(*resources.painter->renderer(), {}));
    r.tiles = tile_pictures.get();
    // The level peek drawn onto the old desktop goes with it.
    level_peek.reset();
    // A message box open over the map goes with the old desktop unread: the new one shows it again.
    const bool box_open = screen_kind != 0 && message_open() && messages.shown;
    // A mod's dialog goes with the old desktop and is shown again on the new one.
    put_back_mod_dialog();
    window_host.window.reset();
    window_host.hits.clear();
    drop_modern_pages();
    // A cover belongs to the old desktop's canvas.
    outside_covered = cover_with_picture = false;
    cover_picture = nullptr;
    saved_canvas = {};
    saved_tags.clear();
    messages.note.text.clear();
    // The pointer stays where it was, as far as the new canvas reaches, and shows as it did: a
    // picture show dropped below gives back the pointer it took off, and fast forward keeps its own
    // off. The map screen has no other pointer, and nothing there would show it again.
    const render::Point pointer = screen_desktop ? screen_desktop->input.pointer : ui::InputRouter{}.pointer;
    const bool pointer_shown =
        screen_desktop && (screen_desktop->cursor.visible || (messages.show.state != ui::PictureShow::State::closed &&
                                                              messages.show.pointer_was_visible));
    screen_desktop.reset();
    screen_desktop = std::make_unique<ui::Desktop>(framebuffer, r, resources.data->pointer_image);
    screen_desktop->input.pointer = pointer;
    screen_desktop->input.fit_canvas(framebuffer.size());
    screen_desktop->cursor.move_to(framebuffer, screen_desktop->input.pointer);
    attach_hd_layer();
    reset_flow();
    drop_picture_show();
    if (box_open) {
        VLM_LOG("app", debug, "message box '{}' opens again on the new desktop{}",
                log::printable(messages.shown->message->title, 256),
                messages.shown->picture.empty() ? std::string() : " over " + messages.shown->picture);
        messages.pending.push_front(std::move(*messages.shown));
        messages.shown.reset();
    }
    if (screen_kind != 0) {
        // The full redraw that follows draws around the pointer; the title screen shows its own.
        if (pointer_shown) screen_desktop->cursor.show(framebuffer);
        // A game started before the first frame keeps its map screen.
        started = true;
        map_screen_covered = true;
        reopen_page = page;
        return;
    }
    started = true;
    enter_title_screen();
    if (run_options.intro && !intro_started) {
        intro_started = true;
        play_videos(VideoEvent::intro);
    }
}

void GameApp::enter_title_screen() {
    VLM_LOG("app", info, "title screen");
    screen_kind = 0;
    // A replay ends with its view; the next game is named afresh at its first recording.
    replay_player.reset();
    replay_jump_pending = false;
    replay_folder_name.clear();
    if (!screen_desktop) return;
    clear_messages();
    hide_level_peek();
    drop_mod_dialogs();
    window_host.window.reset();
    window_host.hits.clear();
    drop_modern_pages();
    if (window_manager && owned_context) window_manager->close_all(*owned_context);
    if (sound_board) {
        sound_board->stop_speech();
        sound_board->enter_title();
    }
    reset_flow();
    // Nothing of the last game's HD map or HD pictures is left on the title screen.
    attach_hd_layer();
    framebuffer.clear(0);
    title_flow.start(*screen_desktop);
}

void GameApp::enter_map_screen() {
    screen_kind = 1;
    title_flow.game_running = true;
    left_panel_switch = false;
    set_remake_rows();
    load_view_layout();
    // The new game's panels draw their satellites afresh: nothing of the last game's frames or
    // pointer marks is on screen to be taken away by XOR.
    satellites = {};
    const GameSession::MapWindows windows = session->map_windows();
    views[0].zoom = windows.windows[0].zoom == 2 ? 2 : 1;
    views[0].level = windows.windows[0].level;
    dual_view = windows.second_shown;
    third_view = false;
    fast_forward = false;
    turbo_step = 0;
    main_zoom = {views[0].zoom, 1};
    // The last game's magnification would divide this game's drags and smooth moves.
    refresh_zoom();
    const GameSession::MapPosition position = session->map_position();
    main_camera = render::clamp_camera({{position.x, position.y}, {}}, main_bounds());
    clock.tick_remainder = 0;
    relayout();
    map_screen_covered = true;
    map_dirty = true;
    leave_to_title = false;
    saved_count = session_commands();
    last_session_count = session->simulation().tick_count;
    clear_messages();
    drop_mod_dialogs();
    // Nothing of the last game's windows stays over the new game, the vehicle panel included: the
    // first frame opens it again.
    if (window_manager && owned_context) window_manager->close_all(*owned_context);
    if (intro_on_map_entry) {
        intro_on_map_entry = false;
        queue_intro();
    }
    // A game started on the title's canvas gets the map screen's canvas at the next frame: what
    // the queue holds by then (the intro, the first news) waits for it, or a new desktop would
    // take it away.
    intro_waits_for_canvas = canvas_for_title;
    Hosts hosts(*this);
    const std::vector<sim::Event> events = session->take_events();
    app::handle_events(hosts, events);
    if (sound_board) {
        sound_board->speed = game_speed;
        // The holiday music keeps the game's own calendar: whether the year's end has holidays,
        // and whether the holiday song waits for a slow game.
        const sim::CurrencyInfo& currency = sim::currency_info(session->simulation().rules.params.economy_currency);
        sound_board->director.year_end_break = currency.new_year_holidays;
        sound_board->director.no_fast_holiday_song = currency.holiday_music_speed_cap;
        // The music the options page chose stays chosen for the next game: "none" enters in silence.
        sound_board->start_game_music(session->simulation().state, session_options.music != 0);
    }
    VLM_LOG("app", info, "map screen: '{}' {}, view at cell ({}, {})", name_text(*session), date_and_cash(*session),
            main_camera.cell.x, main_camera.cell.y);
    session->notify_mods(scripting::UiEvent::screen_opened, "map");
}

void GameApp::handle_session_events() {
    if (!session) return;
    const std::vector<sim::Event> events = session->take_events();
    if (events.empty()) return;
    handle_events(events);
}

void GameApp::handle_events(std::span<const sim::Event> events) {
    Hosts hosts(*this);
    app::handle_events(hosts, events);
}

void GameApp::end_game(bool won, std::int32_t reason) {
    if (!session) return;
    record_replay();
    const sim::GameState& s = session->simulation().state;
    // The share record is the city's: a game without one has no shares to be taken over with.
    std::optional<TakeoverShares> shares;
    if (const sim::city::City* city = session->city())
        shares = TakeoverShares{city->state.outside_holder, city->tables.u16(sim::city::shares_outstanding_table),
                                s.shares_held[0]};
    const GameEndWords words = game_end_words(won, reason, shares, language());
    if (won)
        VLM_LOG("app", info, "game won: '{}' cash {} DM", name_text(*session), dm_amount(s.cash));
    else
        VLM_LOG("app", info, "game lost: '{}' {}, reason {} = {}", name_text(*session), date_and_cash(*session), reason,
                words.log_word);
    if (owned_context) owned_context->show_text_message(words.text);
    if (sound_board) sound_board->play_end_music();
    leave_to_title = true;
    if (run_options.ending_videos) {
        ending_event = won ? VideoEvent::win : VideoEvent::lose;
        ending_pending = true;
    }
}

void GameApp::take_session(std::unique_ptr<GameSession> next) {
    if (screen_desktop && title_flow.state != ui::FlowState::closed) title_flow.close(*screen_desktop);
    // A started or loaded game ends a shown replay and gets a replay folder of its own.
    replay_player.reset();
    replay_folder_name.clear();
    // The last game's windows close while their own game is still there: what a window does as it
    // closes (a tool's marked reversals) belongs to that game, not to the next.
    if (session && window_manager && owned_context) window_manager->close_all(*owned_context);
    session = std::move(next);
    session->simulation().set_modern(!classic_);
}

void GameApp::frame(std::int64_t elapsed_us, bool pointer_in_window) {
    const Clock::time_point start = Clock::now();
    sim_ns = 0;
    map_ns = 0;
    clock.frame_sim_ns = 0;
    tick_display_confirm(elapsed_us);
    // Outside Classic the windows shorten large amounts in the language's own words.
    ui::set_number_units(classic_ ? nullptr : language() == Language::en ? &ui::english_units : &ui::german_units);
    if (sound_board) {
        sound_board->speed = game_speed;
        sound_board->update(elapsed_us);
    }
    ensure_desktop();
    sync_texts();
    // Message boxes are placed in the screen a video or a picture frames on a larger canvas.
    store_covered_area();
    // A replay and a quick load asked for in one frame are taken in this order.
    take_pending_replay();
    take_pending_load();
    // The mods' replacements of the game's texts follow the language the run shows.
    if (art && art_language != language()) {
        art_language = language();
        if (art->set_text_language(*art_language)) art_reload_pending = true;
    }
    // The mods' new art shows once no window is left to be drawn over the old.
    if (art_reload_pending && screen_desktop && !window_host.window && !window_manager->has_modal()) {
        art_reload_pending = false;
        art_changed();
    }
    if (screen_desktop) {
        if (video_player) {
            update_videos(elapsed_us);
        } else if (modern_page_step()) {
            // The open page has the frame: no map input, no tick, no redraw.
        } else if (screen_kind == 1 && session) {
            // A map picture's per cent and its end show whatever holds the map screen.
            poll_map_picture();
            update_map_screen(elapsed_us, pointer_in_window);
        } else if (screen_kind == 1 && leave_to_title) {
            // A replay that could not start left the map screen without a game.
            leave_to_title = false;
            enter_title_screen();
        } else {
            screen_step();
        }
        if (title_flow.quit_requested) quit_requested = true;
    }
    sim_ns = clock.frame_sim_ns;
    if (screen_desktop && !modal_open()) background_stamp = screen_desktop->backgrounds.next_serial();
    frame_ns = since(start);
}

void GameApp::ensure_desktop() {
    if (framebuffer.size() == canvas() && screen_desktop) return;
    framebuffer = render::Framebuffer8(canvas());
    rebuild_desktop();
}

void GameApp::screen_step() {
    ui::Desktop& d = *screen_desktop;
    if (title_flow_active())
        title_flow.update(d);
    else if (window_host.window)
        window_host.update(d);
    else if (window_manager->has_modal())
        window_manager->update(*owned_context);
    else if (title_flow.state == ui::FlowState::closed)
        title_flow.open_menu(d);
    else
        title_flow.uncover();
}

void GameApp::update_map_screen(std::int64_t elapsed_us, bool pointer_in_window) {
    // A page covered the screen, or the main panel's stage (or a view set from outside) moved its
    // pieces: it is laid out and drawn whole, the latter not under a window that holds the screen.
    if (map_screen_covered || (relayout_pending && !modal_open())) draw_full_map_screen();
    tell_mods_of_windows();
    // The view under the pointer takes the frame's clicks, also under a map tool that follows it.
    update_pick_view();
    update_overlay_legend();
    reopen_settings_page();
    if (modal_open()) {
        held_tool_click = 0;
        // A window that holds the screen ends a drag of the split view's border, also one a key
        // opened between the polls: the border must not jump to the pointer once it is gone.
        split_dragging = false;
    }
    // The first that holds the screen takes the frame: the news picture, the title flow's windows
    // and message boxes, the queued messages, the modal window, the modal game windows; only then
    // may the game be left or go on.
    if (message_frame(elapsed_us)) return;
    if (window_host.window) {
        window_host.update(*screen_desktop);
        return;
    }
    if (window_manager->has_modal()) {
        follow_satellite_drag(true);
        modal_window_step();
        return;
    }
    // A mod's dialog waits until nothing else holds the screen; it opens before a System menu
    // that a closed sub-window uncovers, which would hold it back until the menu closed. A game
    // that is being left shows no more of its dialogs.
    if (!mod_dialogs.empty() && !leave_to_title) {
        open_next_mod_dialog();
        return;
    }
    // The System menu waits behind a window that has closed now: it comes back first.
    if (title_flow.state == ui::FlowState::menu && title_flow.covered && !leave_to_title) {
        title_flow.uncover();
        return;
    }
    if (leave_to_title) {
        leave_to_title = false;
        session.reset();
        enter_title_screen();
        if (ending_pending) {
            ending_pending = false;
            play_videos(ending_event);
        }
        return;
    }
    // Fast forward takes the frame's input first: Esc ends it, any other key or click raises it.
    // Each pass asks again whether something holds the game: what opened over the map keeps the
    // input that waits behind it.
    if (fast_forward) rebuild_event_areas();
    poll_fast_forward(
        [this](const std::vector<ui::HitEntry>& hits) -> std::uint16_t {
            if (modal_open()) return 0;
            const std::vector<ui::HitEntry>* lists[] = {&hits};
            ui::PollArgs args;
            // A click on a fast-forward button raises it once, however long the button is held.
            args.press_mode = true;
            if (hits.size() >= 2) args.hit_lists = lists;
            return screen_desktop->poll(args).event;
        },
        fast_forward ? hit_list() : HitListRefs{}, modal_open());
    // A new press on the second panel's background takes the border of the split view along
    // while the button stays down; the press is on no area, so the polls make no word of it.
    if (!fast_forward && !modal_open() && (dual_view || split_dragging)) {
        rebuild_event_areas();
        const HitListRefs lists = hit_list();
        const ui::InputRouter& input = screen_desktop->input;
        split_drag(lists, input.pointer, input.left_down, input.left_presses > 0);
    }
    // The player's clicks and keys, then the held arrows and the pointer at the edges.
    poll_map_input();
    if (leave_to_title || !session || screen_kind != 1) return;
    if (modal_open()) {
        split_dragging = false;
        return;
    }
    // On the original screen the pointer stops short of the canvas's bottom rows (at y 462 of 480),
    // so the edges are measured on what the pointer reaches: the bottom edge scrolls there too.
    const ui::InputRouter& input = screen_desktop->input;
    const render::Size reach{std::min(canvas().width, input.max_x + 2), std::min(canvas().height, input.max_y + 2)};
    // The scroller counts whole milliseconds; what a frame leaves below one goes on to the next, so
    // smooth and edge scrolling keep to the clock at any frame rate.
    const std::int64_t frame_us = std::max<std::int64_t>(elapsed_us, 0);
    scroll_rest_us += frame_us % 1000;
    const std::int64_t scroll_ms = frame_us / 1000 + scroll_rest_us / 1000;
    scroll_rest_us %= 1000;
    if (scroller.update(main_camera, scroll_ms, input.pointer, pointer_in_window, reach, main_bounds()))
        main_view_moved();
    run_ticks(elapsed_us);
    if (leave_to_title || !session) return;
    if (title_flow.state == ui::FlowState::closed && !window_host.window) {
        if (panel_texts_stale)
            redraw_stale_panel_texts();
        else if (session->simulation().state.hour != last_clock_hour)
            draw_clock(false);
    }
    if (replay_player && !modal_open()) update_replay_hud();
    if (any_overlay_on() && refresh_overlays()) map_dirty = true;
    if (map_dirty || map_redraw || session->simulation().tick_count != last_session_count) redraw_map();
    // The satellites' bar follows a held press, and their markers the pointer.
    follow_satellite_drag(false);
    track_satellite_hover();
}

void GameApp::run_ticks(std::int64_t elapsed_us) {
    Hosts hosts(*this);
    // The pause window sets the programmed pause; the clock disarms it once it stopped the game.
    clock.programmed_pause = {session_options.pause_armed, session_options.pause_year, session_options.pause_month,
                              session_options.pause_day};
    // Fast forward runs at its own speed, whatever speed the player set.
    clock.run_ticks(hosts, elapsed_us, game_speed, fast_forward, turbo_step);
    session_options.pause_armed = clock.programmed_pause.armed;
}

void GameApp::redraw_map() {
    map_dirty = false;
    map_redraw = false;
    last_session_count = session ? session->simulation().tick_count : 0;
    if (!screen_desktop) return;
    ui::GameCursor& cursor = screen_desktop->cursor;
    const bool shown = cursor.visible;
    if (shown) cursor.hide(framebuffer);
    // A pressed button's look comes off first: the views may run under the menu bar, and taking
    // the look off the newly drawn bar would invert the bar instead. The next poll puts it back.
    screen_desktop->press.hide(screen_desktop->canvas);
    draw_map_views(framebuffer);
    repaint_overlay_legend({0, 0, canvas().width, canvas().height});
    // The views run under the report bar on a larger canvas, each in its own rectangle.
    for (const render::Rect& view : split_view_rects())
        redraw_report_bar(view);
    if (replay_player) draw_replay_hud(main_view());
    draw_quick_note({0, 0, canvas().width, canvas().height});
    if (owned_context) window_manager->redraw_after_map(*owned_context);
    if (shown) cursor.show(framebuffer);
}

void GameApp::draw_map_views(render::Framebuffer8& target) {
    const Clock::time_point start = Clock::now();
    if (session && resources.painter) {
        const world::MapData map = session->current_map();
        for (int view = 0; view < 3; ++view) {
            if (!view_shown(view)) continue;
            const render::MapViewport viewport = view_viewport(view);
            target.fill(viewport.screen, 0);
            // The main view goes through the HD map when HD art is on; magnified, it is drawn at
            // its reduced size and enlarged into the view.
            const bool hd = hd_on && &target == &framebuffer;
            if (view == 0 && main_zoom.level >= 2) {
                draw_magnified_view(map, hd);
                render::upscale_view(magnified_view, target, {main_view(), main_zoom.level});
            } else if (view == 0)
                draw_main_view(target, main_view(), hd, map);
            else
                resources.painter->draw(target, map, viewport);
            if (hd_on && &target == &framebuffer && hd_layer.size() == target.size())
                hd_layer.mark(viewport.screen, ui::LayerPlane::application_tag);
            // The main view's overlay comes with its drawing, at its reduced size when magnified.
            if (view != 0) draw_view_overlay(target, viewport, view);
        }
    }
    map_ns += since(start);
}

} // namespace vlm::app
