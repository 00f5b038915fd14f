#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/art_source.hpp>
#include <vlm/app/bank_page.hpp>
#include <vlm/app/game_clock.hpp>
#include <vlm/app/game_lists.hpp>
#include <vlm/app/game_messages.hpp>
#include <vlm/app/game_resources.hpp>
#include <vlm/app/hd_layers.hpp>
#include <vlm/app/help_window.hpp>
#include <vlm/app/insight_window.hpp>
#include <vlm/app/keybind_window.hpp>
#include <vlm/app/log_window.hpp>
#include <vlm/app/map_overlay.hpp>
#include <vlm/app/map_painter.hpp>
#include <vlm/app/map_picture.hpp>
#include <vlm/app/mod_dialog.hpp>
#include <vlm/app/mods_page.hpp>
#include <vlm/app/palette_layers.hpp>
#include <vlm/app/replay_player.hpp>
#include <vlm/app/right_panel.hpp>
#include <vlm/app/rule_window.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/video_player.hpp>
#include <vlm/app/window_context.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/edge_fill.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/render/hd_presentation.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/render/satellite.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/ui/clock_names.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/input_router.hpp>
#include <vlm/ui/map_scroller.hpp>
#include <vlm/ui/screen_layout.hpp>
#include <vlm/ui/tile_pictures.hpp>
#include <vlm/ui/title_flow.hpp>

namespace vlm::ui {
class Desktop;
struct DesktopResources;
struct KeyInput;
struct MapFrameOptions;
} // namespace vlm::ui

namespace vlm::app {

class AppWindowContext;
namespace audio {
class SoundBoard;
}
class GameSession;
class LevelPeek;
struct OriginalTexts;
class WindowManager;
struct SlotMeta;
struct ModalWindow;
enum class Text : std::uint8_t;

/// One of the map screen's three views: 0 the main view, 1 the second, 2 the third.
struct MapViewRecord {
    render::Camera camera;         ///< views 1 and 2 only; the main view uses the main camera
    std::int32_t zoom = 1;         ///< 1 full size, 2 half size
    bool rotated = false;          ///< the map turned by 180 degrees
    std::int32_t level = 15;       ///< 0..15
    std::int32_t stage = 3;        ///< the right panel's stage 1..3
    std::int32_t stage_memory = 3; ///< the stage a collapsed panel opens to again
    std::int32_t satellite_step = 0;
    std::int32_t scroll_speed = 1; ///< 1..99
    bool operator==(const MapViewRecord&) const = default;
};

/// Where three views would end, from left to right, and whether each gets 320 pixels of map.
struct ThreeViewFit {
    std::int32_t third_end = 0;
    std::int32_t third_panel_end = 0;
    std::int32_t second_end = 0;
    std::int32_t second_panel_end = 0;
    bool fits = false;
};

/// Where the original 640 x 480 screen lies framed inside a larger canvas, and the size it stands
/// for.
struct CoveredArea {
    render::Rect rect;
    render::Size logical;
    bool operator==(const CoveredArea&) const = default;
};

/// The share record a takeover is told with: the outside holder's shares, all shares, the player's.
struct TakeoverShares {
    std::uint32_t outside = 0;
    std::uint32_t total = 0;
    std::uint32_t held = 0;
};
/// How the end of a game is logged and what the player is told.
struct GameEndWords {
    std::string log_word;
    std::string text;
};
/// A lost game's reason (0 bankrupt, 1 the year 999 ended, 2 a takeover, others a mod's check);
/// a takeover names its counts only with the share record.
GameEndWords game_end_words(bool won, std::int32_t reason, std::optional<TakeoverShares> shares, Language language);

/// The month's name of `names` for months 1..12; "???" for others and for a month without one.
std::string month_text(const std::array<std::string, 12>& names, std::uint16_t month);

/// The note on a loaded game's missing or changed mods: the first three names, " ..." for more.
std::string mod_changes_text(const std::vector<std::string>& names, Language language);

/// The palette's darkest colour: the index with the smallest R + G + B, the lowest on a tie; 0
/// without a palette.
std::uint8_t darkest_colour(const formats::Palette* palette);

/// The width of a right panel at stage 1, 2 or 3 (others clamped): 48, 96, 160.
std::int32_t panel_width(std::int32_t stage);
/// A whole decimal number with an optional '-' filling the text, within 32 bits.
std::optional<std::int32_t> parse_whole_int(std::string_view text);

/// The map screen of the game application: up to three map views side by side with their right
/// panels, how they open, close, split and fit, the panel buttons and fast forward. Everything runs
/// on the main thread inside the frame.
class GameApp {
public:
    static constexpr std::int32_t left_edge = 32;
    static constexpr std::int32_t least_view_width = 320;
    static constexpr std::int32_t fast_speed = 80;
    static constexpr int polls_per_frame = 8;

    /// `context` issues the commands and opens the windows; `manager` hears of changed views.
    /// Either may be null.
    GameApp(WindowContext* context, WindowManager* manager, bool classic, render::Size canvas);
    /// The program's application over the loaded data: it owns its window context, window
    /// manager, desktop, title screen and running game. No desktop exists until the first frame
    /// with a canvas. Once built it is not moved (the desktop and the context keep its address).
    GameApp(GameResources resources, GameRunOptions run_options, Settings settings);
    ~GameApp();
    GameApp(GameApp&&) noexcept;
    GameApp& operator=(GameApp&&) noexcept;

    // What the program gave the application and what it owns for a run (the full constructor
    // fills these; the map-screen constructor leaves them empty).
    GameResources resources;
    GameRunOptions run_options;
    Settings settings_copy;
    /// Clips, voices and music; built over the loaded data's sounds (none without data).
    std::unique_ptr<audio::SoundBoard> sound_board;
    /// The 8-bit screen the desktop draws into; sized by `set_canvas` on the next frame.
    render::Framebuffer8 framebuffer;
    std::unique_ptr<ui::Desktop> screen_desktop;
    /// 0 the title screen, 1 the map screen of a running game.
    std::uint8_t screen_kind = 0;
    bool started = false;
    bool map_screen_covered = false;
    bool map_dirty = false;
    bool leave_to_title = false;
    /// Sticky: the program ends once it is set.
    bool quit_requested = false;
    bool editor_requested = false;
    bool classic_restart_requested = false;
    std::uint16_t held_tool_click = 0;
    ui::TitleFlow title_flow;
    std::unique_ptr<WindowManager> window_manager;
    std::unique_ptr<AppWindowContext> owned_context;
    std::unique_ptr<GameSession> session;
    GameClock clock;
    /// The last frame's simulation time, map drawing time and whole work time, nanoseconds.
    std::int64_t sim_ns = 0;
    std::int64_t map_ns = 0;
    std::int64_t frame_ns = 0;
    std::uint64_t last_session_count = 0;
    std::int32_t last_clock_hour = -1;
    /// A setting or the texts changed what the panel clock and the picture-export labels show:
    /// the next map-screen frame without a window over the game draws them again in full.
    bool panel_texts_stale = false;
    std::int32_t pending_info_tool = -1;
    bool first_of_run = true;
    /// The session's command count at the last start, load, slot save or quick save.
    std::uint64_t saved_count = 0;
    /// A quick save the player agreed to load; the next frame loads it.
    std::optional<std::filesystem::path> pending_load;
    bool intro_on_map_entry = false;
    /// The message queue (the intro, the first news) waits for the map screen's canvas: the game
    /// started on the title's canvas, and a new canvas would take a picture away with its desktop.
    bool intro_waits_for_canvas = false;
    /// The last `set_canvas` came while the title screen was shown.
    bool canvas_for_title = false;
    sim::RuleOptions next_game_rules;

    /// The window context the constructor built; null for the map-screen constructor.
    AppWindowContext* window_context() { return owned_context.get(); }
    Language language() const;

    // The frame.
    /// One frame of `elapsed_us` real time; `pointer_in_window` enables edge scrolling.
    void frame(std::int64_t elapsed_us, bool pointer_in_window);
    /// The game speed of the settings, clamped to 0..80.
    void set_speed(int speed);
    /// The running game's ticks for `elapsed_us` of a map-screen frame at the game speed, with what
    /// follows each tick; nothing while the game is held.
    void run_ticks(std::int64_t elapsed_us);
    /// The palettes the screen shows this frame.
    /// Where the title flow's message box stands while it is open; none while its size is unknown.
    std::optional<render::Rect> shown_message_box() const;
    PaletteLayers palette_layers() const;
    /// The picture whose edges fill the window around the canvas: the title picture on a
    /// 640 x 480 title screen, and on the map screen the picture show's picture while its edges
    /// fill the canvas around the covered area; none elsewhere, during a video and in Classic.
    const formats::IndexedImage* edge_fill_picture() const;
    /// The area the original screen covers inside a larger canvas while it is shown framed: a
    /// playing video's frame on any screen, and on the map screen the game's screen while a picture
    /// show or the stock exchange's full-screen picture is up; none in Classic.
    std::optional<CoveredArea> covered_area() const;
    /// The canvas area shown alone in the window, enlarged by a whole factor to fit it: the covered
    /// area, kept to the aspect of the screen it stands for; present exactly when that is. The map
    /// views are never shown so, since the panels around them must stay in reach of the pointer.
    std::optional<render::FocusView> hd_view() const;
    /// Hands the covered area to the desktop, whose message boxes are placed in it; clears it when
    /// there is none.
    void store_covered_area();
    /// With larger texts on the map screen, the windows opened since the last free frame shown
    /// twice as large in place; none otherwise.
    std::optional<render::EnlargePlan> magnifier_area() const;
    /// HD art in use; until the HD mode is switched on it stays off and frames carry no HD layers.
    bool hd_on = false;
    /// Which placed HD picture drew each canvas pixel; the desktop's canvas draws into it while HD
    /// art is on.
    ui::LayerPlane hd_layer;
    /// The whole-number scale of the canvas in the window, as the host program presents it.
    std::int32_t presentation_scale = 1;
    /// The scales the art has HD sprites and HD pictures for, read at `art_revision`.
    std::vector<int> sprite_scales;
    std::vector<int> picture_scales;
    std::optional<std::uint64_t> art_revision;
    /// The HD frame of the main view and the view's pixels as last drawn with it.
    render::HdMap hd_map;
    render::Framebuffer8 hd_snapshot;
    render::Rect snapshot_view;
    std::int32_t snapshot_magnify = 1;
    /// The HD scale of the snapshot; 1 when there is no usable snapshot.
    std::int32_t snapshot_scale = 1;
    /// The HD scale the main view was last drawn at; 1 for none.
    std::int32_t hd_map_in_use = 1;
    /// The main view before its magnification.
    render::Framebuffer8 magnified_view;
    /// How the main view is drawn: with the imported art, or through the painter's renderer into
    /// the HD map.
    enum class HdDraw : std::uint8_t { none = 0, through_renderer = 1, through_painter = 2 };
    /// The mods' art changed: the screen is built again with it.
    void art_changed();
    /// Decides whether HD art is used: outside Classic, at a presentation scale of 2 or more,
    /// with HD sprites or pictures in the art. True when a change rebuilt the desktop.
    bool update_hd_mode();
    /// The host program presents the canvas at this whole-number scale.
    void set_hd_scale(std::int32_t scale);
    /// The scale the main view's HD map is drawn at; 1 for none.
    std::int32_t hd_map_scale() const;
    /// The scale of the HD pictures placed on the canvas; 1 for none.
    std::int32_t hd_picture_scale() const;
    HdDraw begin_hd_map(render::Rect view);
    /// Draws the main view into `target` at `view`, with its overlay; with `hd` through the HD map
    /// when it can.
    void draw_main_view(render::Framebuffer8& target, render::Rect view, bool hd);
    /// The same with the map data the caller already made.
    void draw_main_view(render::Framebuffer8& target, render::Rect view, bool hd, const world::MapData& map);
    void keep_hd_snapshot(const render::Framebuffer8& source, render::Rect view);
    /// Draws one canvas rectangle of the main view again, from the HD snapshot when it still
    /// matches the art and the view, with the view's overlay, then the overlay legend and the
    /// replay's status box over it.
    void redraw_main_view_rect(render::Rect rect);
    /// The same with the map data the caller already made.
    void redraw_main_view_rect(render::Rect rect, const world::MapData& map);
    /// The main view's viewport; a magnified view is drawn at its reduced size from (0, 0).
    render::MapViewport zoomed_viewport() const;
    /// Draws the main view at its reduced size into `magnified_view` while it is magnified 2x or
    /// 3x, so full and partial redraws enlarge the same picture.
    void draw_magnified_view(const world::MapData& map, bool hd);
    /// What this frame offers the frame compositor of HD layers: the desktop's layer plane while HD
    /// art is on and the plane covers the canvas; empty otherwise.
    HdLayers hd_layers() const;
    /// The desktop's background-stack serial at the last frame that nothing held.
    std::uint64_t background_stamp = 0;
    /// A window's own palette for the screen (the stock exchange's picture); none for the screen's.
    std::optional<PaletteChoice> window_palette;
    /// The desktop's small pictures made of map sprites; none without a map painter.
    std::unique_ptr<ui::TilePictures> tile_pictures;
    /// Draws the map views again, then what lies over them.
    void redraw_map();
    /// Draws the map views of the running game into `target`.
    void draw_map_views(render::Framebuffer8& target);

    // Screens, starting and loading.
    /// Sizes the screen to the canvas and builds the desktop when either is not there yet (every
    /// frame does this first).
    void ensure_desktop();
    void enter_title_screen();
    void enter_map_screen();
    /// Hands the events the running game collected (as a command's) to the tick's event handling.
    void handle_session_events();
    /// The tick's event handling: news, sounds and windows of a played (or replayed) game.
    void handle_events(std::span<const sim::Event> events);
    /// The game ended; the title screen follows in the next free frame.
    void end_game(bool won, std::int32_t reason);

    // Videos.
    /// Plays the data folder's videos of `event` on the title screen, one player per list; the
    /// title screen is entered again when they are done.
    void play_videos(VideoEvent event);
    /// The lists still to play after the current one, and the current list's player.
    std::deque<VideoList> video_steps;
    std::unique_ptr<VideoPlayer> video_player;
    /// The videos to play once the ended game has been taken down.
    VideoEvent ending_event = VideoEvent::lose;
    bool ending_pending = false;
    /// A new game on entry `map_index` of the map list; false (the running game untouched) when it
    /// cannot start.
    bool new_game(std::size_t map_index);
    /// The game saved in `folder`; `what` names it in the log ("slot 2"). When it cannot be loaded,
    /// `why` (when given) receives the reason, naming the folder.
    bool load_from(const std::filesystem::path& folder, std::string_view what, std::string* why = nullptr);
    bool load_slot(int slot, std::string* why = nullptr);
    /// After a load: tells the player which of the game's mods are missing or changed.
    void report_mod_changes();
    /// Tells the player what went wrong loading the installed mods, once per set of mods.
    void report_mod_problems();
    /// Logs the notice and shows it as the program's own message.
    void show_mod_notice(const ModNotice& notice);
    /// The set of installed mods last reported; not owned.
    const GameMods* reported_mods = nullptr;
    /// The share market's base-price inputs from the game folder, with the settings' day and
    /// night switch; missing files leave zeros (one warning).
    sim::city::BasePriceSource stock_bases() const;

    // The map screen's click areas, the System menu's rows and the program's own windows.
    /// The groups of `map_event_areas` for the current layout; rebuilt with the map screen.
    std::vector<std::vector<ui::HitEntry>> event_areas;
    /// The menu bar's areas as the window context last handed them out.
    std::vector<ui::HitEntry> menu_bar_hits;
    /// Open the System menu again once the current window has closed.
    bool reopen_menu = false;
    /// Open the rules page (3 patches, 4 tweaks) once no window is open; 0 for none.
    std::uint8_t rules_pending = 0;
    /// The load list's drive: 0 the save slots, 1 the autosaves, 2 the quick save.
    std::uint8_t load_drive = 0;
    std::uint64_t map_list_index = 0;
    /// The programmed pause and the season's music as the System menu's windows set them.
    SessionOptions session_options;
    /// The rows of the System menu's lists: 160 the maps of the chosen drive, 161 the saved games,
    /// 162 the slots to save into.
    std::vector<std::string> list_rows(std::uint16_t list) const;
    char list_drive(std::uint16_t list) const;
    /// The slots' thumbnails beside the rows shown, outside Classic.
    void draw_list_extra(ui::Desktop& desktop, std::uint16_t list, std::uint64_t first_row,
                         std::span<const render::Rect> rows);
    /// The slots a Modern load or save list shows, in row order.
    std::vector<SlotRef> slot_entries(std::uint16_t list) const;
    std::vector<MapGroup> map_groups() const;
    /// The maps offered for a new game: all but the maps of mods that are not active.
    std::vector<std::size_t> visible_maps() const;
    std::string slot_row(SlotRef ref) const;
    /// The last thumbnail read from each slot folder.
    std::map<std::string, SlotThumb> thumb_cache;
    /// The click areas of the map screen as it is laid out now.
    std::vector<std::vector<ui::HitEntry>> current_event_areas() const;
    void rebuild_event_areas();
    /// A row or list entry picked in the System menu or the title flow's lists.
    void on_menu_item(std::uint16_t code);
    /// The program's own windows that registry windows hand over to: 0 bank, 1 report, 2 game
    /// info, 3 and 4 the rules page (patches, tweaks).
    void system_request(std::uint8_t kind);
    /// The bank page's amount being entered (units of 10 DM), the digit its + and - change (0 the
    /// leftmost of nine) and the term in years; they stay as left for the whole run.
    std::int32_t bank_amount = 0;
    std::int32_t bank_cursor = bank_last_digit;
    std::int32_t bank_years = 1;
    /// The bank page once the bank opens; otherwise the banker says why it does not.
    void open_bank();
    ModalWindow bank_window();
    /// A click on a bank page button; true closes the page.
    bool bank_click(std::int32_t code);
    /// One of the program's own texts as a message of the game's speaker `speaker`.
    void queue_text_message(Text text, bool forced, std::int32_t speaker);
    /// Opens a registry window; false without a desktop. Outside Classic one submenu at most.
    bool open_registered(const WindowEntry& entry);
    /// Closes the submenu opened last; false when none is open.
    bool close_last_submenu();
    /// Where a window of that size opens: centred in the map area on the map screen (kept on
    /// the canvas), else in the 640 x 480 screen.
    render::Point window_origin(render::Size size) const;
    /// Gives the title flow its hooks and the rows of the presentation.
    void reset_flow();
    /// The remake's rows of the System menu and the rows they hide.
    void set_remake_rows();
    /// Undoes an interrupted write of each slot the load or save list can show, as it opens.
    void recover_listed_slots(std::uint16_t list);
    /// Leaves the running game for the title screen; nothing off the map screen.
    void end_to_main_menu();

    // Replays: recording the running game, the replay list and the replay being viewed.
    /// The replay being viewed; a replay is shown exactly while this is set.
    std::unique_ptr<ReplayPlayer> replay_player;
    ReplayTarget replay_target;
    bool replay_jump_pending = false;
    bool replay_paused = false;
    /// Index into `replay_speeds`; shown as 1..8.
    std::int32_t replay_speed_step = 1;
    /// The status box's lines as last drawn, joined with line feeds; a change redraws the map.
    std::string replay_hud_cache;
    /// The running game's replay folder, named at its first recording.
    std::string replay_folder_name;
    /// The replays the list window offers, at most `replay_list_rows`.
    std::vector<ReplayInfo> replay_list;
    /// A replay chosen in the list; opened at the start of the next frame.
    std::optional<std::filesystem::path> pending_replay;
    static constexpr std::size_t replay_list_rows = 8;
    /// Writes the running game's replay folder (Modern, recording on, a game on the map screen that
    /// ran a tick, no replay shown); false when nothing was written.
    bool record_replay();
    /// Opens the replay of the folder on the map screen; false, with a log line, when it cannot.
    bool open_replay(const std::filesystem::path& folder);
    /// Leaves the replay view for the title screen at the next map-screen frame.
    void end_replay_view();
    /// Lists the replays and opens the list window (not in Classic, not before the first frame).
    void show_replay_list();
    /// The replay list window over `replay_list`.
    ModalWindow replay_list_window();
    /// Advances the shown replay by a frame's real time at the chosen speed.
    void step_replay(std::int64_t elapsed_us);
    /// Up to `count` ticks of the replay, stopping at the deadline or its end; the ticks run.
    std::uint32_t run_replay_batch(std::uint32_t count, std::chrono::steady_clock::time_point deadline);
    /// One frame's share of the pending jump.
    void run_replay_jump();
    /// Starts a jump to the date, run over the next frames.
    void replay_jump(std::uint16_t year, std::uint16_t month, std::uint16_t day);
    /// Runs the shown replay to the date at once; false without a replay or when it ended before.
    bool seek_replay(std::uint16_t year, std::uint16_t month, std::uint16_t day);
    /// The replay view's keys; whether the key was taken.
    bool replay_key(const ui::KeyInput& key);
    /// The status box's lines over the main map view.
    std::vector<ReplayHudLine> replay_hud_text() const;
    /// Draws the status box where it meets the rectangle being redrawn.
    void draw_replay_hud(render::Rect dirty);
    /// The game's twelve month names (January first), in the game's characters; empty without data.
    std::array<std::string, 12> month_names() const;
    /// The clock that the replay's batches and jumps read; tests put their own.
    std::chrono::steady_clock::time_point (*replay_now)() = &std::chrono::steady_clock::now;
    /// A jump runs ticks for at most this long per frame, so the screen stays responsive.
    static constexpr std::chrono::milliseconds replay_jump_slice{40};

    // Modal windows.
    /// Shows the program's modal windows, one at a time.
    WindowHost window_host;
    /// No message voice is playing.
    bool voice_idle = true;
    /// The sound board's voice hooks as the title flow and the message box get them: a voice that
    /// starts with the effects audible clears `voice_idle`, a stopped one sets it again.
    ui::VoiceHooks voice_hooks;
    /// Shows `window` (an open one is closed first). Once the host closed it, its own closing step
    /// runs, then `after_window`. Nothing without a desktop.
    void open_window(ModalWindow window);
    /// What waits for a window to close, at most one thing per window, in this order: the mods
    /// page closed, an Extras entry run, the support bundle, the mods page again, the rules page
    /// asked for, else the System menu opened again.
    void after_window();
    /// Puts the window's name, buttons and callbacks in place of the shown window's, keeping its
    /// place, its saved background and its closing step; nothing when no window is shown.
    void refresh_host_window(const ModalWindow& window);

    // The mods page, the mods' dialogs and their messages.
    /// The open mods page; it lives until the window after it has closed.
    std::unique_ptr<ModsPage> mods_page;
    /// An Extras entry chosen on the mods page, run once the page has closed; 0 for none.
    std::int32_t extras_pending = 0;
    /// The support bundle asked for on the mods page.
    bool bundle_pending = false;
    /// Open the mods page again once the current window has closed.
    bool mods_pending = false;
    /// The mods' dialogs waiting to be shown, in the order the mods asked for them.
    std::deque<scripting::DialogRequest> mod_dialogs;
    /// The dialog shown now; its window's callbacks share it.
    std::shared_ptr<ModDialogState> open_dialog;
    /// The mods' art changed: the screen is built again once no window is open.
    bool art_reload_pending = false;
    /// The language the art's texts were last asked for; none before the first screen step.
    std::optional<Language> art_language;
    /// The mods page over the installed mods, from the title screen or a running game (where the
    /// mods that change the game are locked); nothing without a desktop.
    void open_mods();
    /// Drops the page and loads the installed mods again when the player changed the selection.
    void close_mods();
    /// What the running game's mods produced: their messages and notices are queued as messages,
    /// their dialogs wait in `mod_dialogs`.
    void queue_mod_messages();
    /// Shows the first waiting mod dialog.
    void open_next_mod_dialog();
    /// The dialog's window closed: the answer goes back to its mod. Only the open dialog counts.
    void finish_mod_dialog(ModDialogState& state);
    /// Runs an Extras entry of the running game's mods.
    void run_mod_extras(std::int32_t entry);
    /// Forgets the waiting mod dialogs and the open one, as leaving a game or a replay does.
    void drop_mod_dialogs();
    /// The game windows opened since the running game's ui mods last heard of them. They hear of
    /// them from the frame, never from inside a window's opening.
    std::vector<std::string> windows_for_mods;
    /// Remembers a game window that has opened, for the running game's ui mods.
    void window_opened(std::string_view name);
    /// Tells the running game's ui mods of the windows opened since, and queues what they say.
    void tell_mods_of_windows();
    /// The open dialog waits again at the front of the queue, as when its window goes with the
    /// desktop; its values are kept.
    void put_back_mod_dialog();
    /// The rules page in that mode (3 patches, 4 tweaks): the running game's rules on the map
    /// screen, else the next game's.
    void open_rules(std::uint8_t mode);
    /// Writes a support bundle into the user folder and shows where it went (or why there is none);
    /// the mods page, which asked for it, opens again once that window closes.
    void open_support_bundle();
    /// The rules page as a modal window over the current page and window.
    ModalWindow rules_window();
    /// The game-info page of the running game: its name, date and whether its rules are the
    /// original ones, with buttons to the two rules pages.
    ModalWindow info_window();
    /// The game-info page on the map screen of a running game, else the note that stands for it.
    void open_info();
    /// The balance sheet of the running game; nothing without one.
    void open_report();
    /// A note that the page of that name is not there yet.
    void open_note(Text text);
    /// Carries the page's edit copy into the settings or the running game.
    void rules_changed();
    /// Why the running game refuses to change that option; none when it may change.
    std::optional<Text> running_rule_lock(const sim::OptionInfo& option);
    /// The fixes profile the next game's page edits with `next_game_rules`.
    FixesProfile next_game_profile = FixesProfile::custom;
    /// The running game's rules as its page edits them; refilled from the game after each change.
    sim::RuleOptions running_rules;
    /// The page edits the running game's rules (else the next game's).
    bool rules_running = false;
    std::unique_ptr<RulePage> rule_page;
    std::unique_ptr<RuleWindow> rule_window;
    /// The title flow shows a window of its own: not idle, and not its menu waiting to be uncovered.
    bool title_flow_active() const;
    /// Something holds the game: a window of the title flow, the modal window, a modal game window,
    /// a queued message, the news picture or a waiting mod dialog.
    bool modal_open() const;
    /// The rules page's mode last asked for (3 patches, 4 tweaks).
    std::uint8_t rules_mode = 3;
    /// The whole map screen again, as after a page covered it: the frame with the map views and
    /// the panels, then the game windows over it.
    void draw_full_map_screen();
    /// What the map frame and its left column show from the application's state, the clock aside.
    ui::MapFrameOptions map_frame_options() const;
    /// The map frame's date and clock; `full` draws all of it, else what changes with the hour.
    void draw_clock(bool full);
    /// The clock in full and every view's picture-export label, when a change left them stale.
    void redraw_stale_panel_texts();
    /// The running game's date and hour as the clock shows them (the first day without a game).
    ui::ClockTime clock_time() const;
    /// The weekday and month names of the window texts in use; null without the loaded data.
    const ui::ClockNames* clock_names() const;

    // Display changes and applying the settings.
    DisplayChoice previous_display;
    bool display_confirm_pending = false;
    std::int64_t display_confirm_left = 0;
    std::uint64_t display_generation = 0;
    std::vector<render::Size> display_modes;
    render::Size usable_area;
    bool quick_menu_shown = false;
    std::string applied_language_pack;
    DisplayChoice display_settings() const;
    void apply_display(const DisplayChoice& choice);
    void confirm_display(bool keep);
    /// Once a frame: counts a waiting display change down and undoes it when time runs out.
    void tick_display_confirm(std::int64_t elapsed_us);
    void toggle_fullscreen();
    std::vector<render::Size> resolutions(const DisplayChoice& choice) const;
    void set_display_info(std::vector<render::Size> modes, render::Size area);
    /// The seconds left while a display change waits, rounded up; none otherwise.
    std::optional<int> display_confirm_seconds() const;
    /// Applies every part of the settings copy to the running program and writes the file.
    void settings_changed();
    void apply_key_overrides();
    void apply_scroll_options();
    void apply_quick_menu();
    void apply_accessibility();
    /// The other language's window texts while they are the game's language outside Classic.
    const OriginalTexts* other_texts() const;
    /// The window and message tables of the game's language (only those three fields are set):
    /// the other language's while it is chosen outside Classic, the data's otherwise.
    ui::DesktopResources shown_texts() const;
    /// Puts the window texts of the game's language on the desktop when they changed; a rebuilt
    /// desktop starts with them.
    void sync_texts();
    /// Tells the player once per language change when its window texts are not all there.
    void announce_missing_texts();
    Language announced_language = Language::de;
    /// The page to open again after the desktop was rebuilt for a new canvas: 0 none, 1 the
    /// options page, 2 the options page over the System menu, 3 the rules page.
    std::uint8_t reopen_page = 0;
    std::uint8_t settings_page_to_reopen() const;
    /// Once a map-screen frame: opens the page that a rebuilt desktop closed.
    void reopen_settings_page();
    const OriginalTexts* applied_texts = nullptr;
    bool texts_synced = false;

    // Saving.
    /// Into save slot 1..40 (1..10 in Classic) under the name; false, with only a log line, without
    /// a game or for a slot outside.
    bool save_slot(std::uint32_t slot, std::string_view name);
    /// Asks for the slot's name (its old label to start from), then saves into it; at once under
    /// the old label when the name entry cannot open.
    void begin_named_save(std::uint32_t slot);
    /// Into the quick slot; only on the map screen and outside Classic.
    bool quick_save();
    /// The quick save at once, or, with unsaved commands, after the player's yes at the start of
    /// the next frame; not in Classic and not before the first frame.
    bool quick_load();
    /// Into the autosave slot the rotation picks next; the game stays unsaved.
    bool autosave();
    /// The one writer behind the saves: the slot folder is replaced as a whole or kept as it was.
    bool write_slot(const std::filesystem::path& folder, const SlotMeta& meta);
    SlotMeta make_slot_meta(std::string_view label) const;
    /// The slot's PNG thumbnail of the map in the screen's palette; empty when none can be made.
    std::vector<std::uint8_t> make_thumbnail();
    /// A game on the map screen has commands since it was last saved.
    bool game_unsaved() const;
    /// How many commands the running game has run (0 without one).
    std::uint64_t session_commands() const;

    // The cameras as windows move them.
    /// Centres the main view on map cell (x, y) at `level`, within its bounds.
    void centre_main_view(std::int32_t x, std::int32_t y, std::int32_t level);
    /// The message log's jump to a logged place; only on the map screen.
    void jump_to_site(const LogSite& site);

    // Messages, news and quick notes.
    GameMessages messages;
    /// A game runs outside Classic: its messages enter the message log.
    bool loggable() const;
    /// The original program file's text at a data-segment offset; empty when there is none.
    std::string exe_text(std::uint32_t ds_offset);
    /// The message against the game's message tables; none when it is not wanted, cannot be
    /// resolved or the tables are missing. `wanted` is also true with the messages setting on.
    std::optional<ui::ResolvedMessage> resolve(std::int32_t speaker, std::int32_t dialog, std::string_view argument,
                                               bool wanted, std::optional<ui::PortraitRemap> remap) const;
    /// The portraits the running game's city swaps in; none without a city.
    ui::PortraitRemap own_portrait_remap() const;
    /// Whether a floppy edition's newspaper of this news takes its second page layout (JOURNAL1, bank 1).
    bool second_news_layout(std::uint32_t id) const;
    /// Logs the message (outside Classic) and queues it when `forced` or the messages setting is on.
    void queue_message(std::int32_t speaker, std::int32_t dialog, std::string_view argument, bool forced,
                       std::optional<ui::PortraitRemap> remap = std::nullopt);
    void queue_news(std::uint32_t id, ui::PortraitRemap remap);
    /// The first new game's intro picture with the secretary's greeting.
    void queue_intro();
    /// A text of the program's own without a title.
    void queue_notice(std::string_view text);
    /// What ends with the picture show: its palette, the music it held, the message over it.
    void release_picture_show();
    /// A new desktop has no picture show: the open one ends without drawing and the message
    /// waiting for it goes to the front of the queue.
    void drop_picture_show();
    /// A forced message of the program's own text; it opens at once on the title screen and over
    /// the System menu or its lists wherever they are up, such as a load refused from the list.
    void show_text_message(std::string_view text);
    /// The same said by `speaker` (1000 and up: the game's speaker less 1000 with a text of its
    /// own); at once on the title screen, and also over the title flow when `over_title_flow`.
    void show_speaker_text(std::int32_t speaker, std::string_view text, bool over_title_flow = false);
    /// Enters the message in the log; without a kind the tick's event or the top window decides,
    /// which needs the `speaker` the message was asked for.
    void record_log(const ui::ResolvedMessage& message, std::optional<LogKind> kind, std::int32_t speaker = 0);
    /// The queue's front: a message box, or a picture with its message.
    void show_next_message();
    ui::PictureShow::Animation news_animation_options(std::string_view name);
    /// The resolved messages of the queue, in queue order.
    std::vector<ui::ResolvedMessage> pending_messages() const;
    /// A message box is shown (the title flow's message stage).
    bool message_open() const;
    /// Closes the shown message box as a right click on it does; false when none is shown.
    bool close_message();
    /// The map-screen frame's part of the messages: the quick note's time, the picture show, the
    /// title flow and the queue; true when one of them took the frame.
    bool message_frame(std::int64_t elapsed_us);
    bool picture_show_step(std::int64_t elapsed_us);
    /// Closes the picture show, putting back the outside its cover filled first.
    void close_picture_show();

    // The outside of a full-screen picture on a canvas larger than the game's screen.
    /// Where the game's 640 x 480 screen lies on the canvas: centred on the map screen, else at
    /// the top left.
    render::Rect map_area() const;
    /// Saves the canvas and fills what lies outside the picture at `map_area`'s origin with the
    /// picture's mirrored edges (`edge_fill`, outside Classic; within the band the window's own fill
    /// uses, `render::standard_edge_band`) or with the palette's darkest colour.
    /// Nothing when the picture has the canvas size.
    void cover_outside(const formats::IndexedImage& picture, const PaletteChoice& palette, bool edge_fill);
    /// Puts the saved outside back; false (the saved pixels dropped) when the canvas changed size.
    bool restore_outside();
    bool outside_covered = false;
    /// The cover is the picture's edge fill, not the darkest colour.
    bool cover_with_picture = false;
    /// The edge fill's picture; not owned.
    const formats::IndexedImage* cover_picture = nullptr;
    /// Every canvas pixel as it was before the cover.
    struct SavedCanvas {
        render::Size size;
        std::vector<std::uint8_t> pixels;
    };
    SavedCanvas saved_canvas;
    /// The HD layer plane's tags before the cover; empty when HD was off or the plane had another size.
    std::vector<std::uint16_t> saved_tags;
    render::Rect cover_area;
    /// Empties the queue and closes what is shown, as leaving or entering a game does.
    void clear_messages();
    void show_quick_note(Text text);
    void hide_quick_note();
    /// Draws the quick note where it meets `area`.
    void draw_quick_note(render::Rect area);
    /// The report bar again where `area` meets it: a main view that runs on under the bar draws
    /// over it.
    void redraw_report_bar(render::Rect area);

    // Input: event words, key shortcuts, the wheel and dragging.
    /// Modifier keys the player holds, as the event translation keeps them.
    bool shift_held = false;
    bool ctrl_held = false;
    bool alt_held = false;
    /// Switched by the words 130 (off) and 131 (on) while the quick menu is off.
    bool left_panel_switch = false;
    /// The view a middle-button drag moves: 0 main, 1 second, 2 third.
    std::int32_t dragged_view = 0;
    /// The fraction of a wheel step left over for the view-level wheel (Alt held).
    float level_wheel_rest = 0;
    /// Where keys go while no desktop exists yet.
    ui::InputRouter spare_input;
    /// A wheel amount beyond this is taken as this many steps an axis: windows, lists and levels
    /// loop once per step, and a script may ask for any amount.
    static constexpr float max_wheel_steps = 128;

    /// A tool cell (words 256..283) opens only when the left button is released over it: the
    /// word to act on now, 0 while a cell is held.
    std::uint16_t release_tool_click(const ui::PollResult& poll);
    /// True when the learning scenario refused the word (and said why).
    bool learning_refuses(std::uint16_t word);
    /// The application's own handling of a word nothing else took.
    void dispatch(std::uint16_t word);
    /// A word as its button gives it: the left-panel switch notes it, the learning scenario may
    /// refuse it, an open game window may take it, else `dispatch`.
    void route_word(std::uint16_t word);
    /// Acts as if a button with that word had been pressed.
    void press(std::uint16_t word);
    /// The Modern shortcuts, else the key goes into the input router; true when it was used.
    bool key_shortcut(const ui::KeyInput& key);
    /// A wheel turn; each axis counts at most `max_wheel_steps` steps.
    void wheel(float dx, float dy, bool shift, render::Point point);
    bool wheel_build_height(float dy);
    bool level_wheel(float dy, render::Point point);
    bool over_map_view(render::Point point) const;
    void drag_begin(render::Point point);
    void drag_end();
    void drag_move(render::Point point);
    /// Direction 0..3 up, down, left, right; answers `arrow_keys_allowed`.
    bool arrow_scroll(int direction, bool pressed, bool repeat);
    bool arrow_keys_allowed() const;
    /// Direction 0..7 as the map scroller counts them; a hold waits while a modern page is open.
    void hold_scroll(int direction, bool held);
    /// Zooms the main view, keeping the map under `point` (relative to the view's top-left) in place.
    void set_zoom_level(ui::MapZoom zoom, render::Point point);
    render::MapViewport map_viewport() const;
    /// What the map screen's desktop hit-tests: the open game windows, then the map screen's areas.
    HitListRefs hit_list() const;
    /// The live map screen's input: at most `polls_per_frame` polls, each word through the chain.
    void poll_map_input();
    /// Sets `alt_held`; the level peek goes with the key.
    void set_alt_held(bool held);
    // The modern pages drawn straight onto the desktop; each takes the whole frame while open.
    HelpWindow help_window;
    LogWindow log_window;
    KeybindWindow keybind_window;
    /// Opened over the map screen or the title screen; they answer true when the page is open.
    bool open_help();
    bool open_keybindings();
    bool open_message_log();
    /// One of the modern pages is open.
    bool modern_page_open() const;
    /// The four modern pages, in the order the frame gives them its input.
    enum class ModernPage : std::uint8_t { keybindings, help, message_log, insight };
    /// Another page is open that keeps `page` from opening over it (logged): the page's keys do
    /// not open it there either.
    bool page_kept_shut(ModernPage page) const;
    /// Gives the frame to the open modern page; false when none is open.
    bool modern_page_step();
    /// Wheel steps for the open page (positive away from the user).
    void wheel_modern_page(int steps);
    /// Takes the pages off a desktop that goes, without putting back what lay under them.
    void drop_modern_pages();
    // The insight pages, the INFORMATION menu and the level peek.
    /// The vehicle list, station list and history graph, each open once at most.
    InsightWindow insight_window;
    /// Closes an open insight page and opens the asked one (not in Classic, only over a running game).
    bool open_insight(InsightKind kind);
    /// The insight page's frame; the map centres on a chosen row's place.
    void update_insight();
    /// The INFORMATION menu as the registry window "info"; only when nothing holds the game.
    bool open_info_menu();
    /// A tool the INFORMATION menu asked for: 0 message log, 1 vehicle list, 2 station list, 3 history.
    void open_info_tool(int tool);
    /// The level gauge beside the view whose level Alt and the wheel change; made at the first step.
    std::unique_ptr<LevelPeek> level_peek;
    std::int32_t level_peek_view = 0;
    void show_level_peek(int view, int level);
    void hide_level_peek();

    // The state the map screen keeps.
    std::array<MapViewRecord, 3> views{};
    bool dual_view = false;
    bool third_view = false;
    std::int32_t pick_view = 1;
    std::int32_t classic_split = 352;
    double split_ratio = 0.5;
    bool split_dragging = false;
    std::int32_t split_grab = 0;
    std::int32_t menu_view = 0;
    std::int32_t view_inset = 0;
    bool fast_forward = false;
    std::int32_t saved_speed = 0;
    std::int32_t turbo_step = 0;
    std::int32_t sent_level = -1;
    float wheel_rest = 0;

    render::Camera main_camera;
    ui::MapZoom main_zoom;
    ui::MapScroller scroller;
    /// Frame time below a whole millisecond, in microseconds, that the scroller is still owed.
    std::int64_t scroll_rest_us = 0;
    std::int32_t game_speed = 2;
    /// The main panel's stage changed, or the views were set from outside: the next map-screen
    /// frame with nothing held open lays the screen out and draws it whole.
    bool relayout_pending = false;
    /// The views changed: the next map-screen frame with nothing held open, or a tool drawing its
    /// window again after a panel event, draws the map again.
    bool map_redraw = false;
    bool wheel_scrolls = false;
    bool smooth_scrolling = false;

    // The picture button.
    /// The running or finished map picture; at most one.
    std::unique_ptr<PictureJob> picture_job;
    /// What the picture buttons show: the job's per cent, or -1 without a job.
    std::int32_t shown_progress = -1;
    /// Where pictures go: the folder "export" in the user folder.
    std::filesystem::path export_folder;
    /// Hands out the map graphics for pictures drawn on another thread; none offers no map pictures.
    const MapPainter* painter = nullptr;
    /// The colours of a palette file's bank as the run shows them; null when the data has none,
    /// and then pictures get the grey ramp.
    std::function<const formats::Palette*(const PaletteChoice&)> palette_lookup;
    /// The run's art: with HD map sprites, map pictures are drawn at the largest scale that fits;
    /// null draws them with the original art.
    ArtSource* art = nullptr;

    // Drawing the panels and the satellites.
    /// What each view's satellite has on screen.
    std::array<SatelliteOverlay, 3> satellites{};
    /// The view whose satellite bar follows the held button; -1 for none.
    std::int32_t satellite_drag_view = -1;
    /// Where the pointer was at the last hover check.
    render::Point hover_mouse;
    bool hover_seen = false;
    /// The program file's satellite table; none without the loaded game data, and then no
    /// satellite is drawn.
    std::optional<std::array<std::uint8_t, render::SatelliteMap::table_size>> satellite_table;

    // The map overlays: one per view, its button icon and the legend over the view.
    /// The canvas pixels under each view's overlay button, row by row, saved before its first icon.
    std::array<std::vector<std::uint8_t>, 3> overlay_button_backgrounds;
    std::array<MapOverlay, 3> overlays{};
    /// The view whose legend is shown, -1 for none; where it is (zero for none) and what it describes.
    std::int32_t legend_view = -1;
    render::Rect legend_rect;
    render::OverlayKind legend_kind = render::OverlayKind::none;
    bool legend_single_station = false;
    /// The station last found under the pointer in each view, which the catchment centres on.
    std::array<std::optional<StationRef>, 3> overlay_stations{};
    /// The pointer (x low, y high) at each view's last station lookup; `no_pointer` looks again.
    static constexpr std::uint32_t no_pointer = 0xFFFFFFFF;
    std::array<std::uint32_t, 3> overlay_pointers{no_pointer, no_pointer, no_pointer};
    /// The view the overlay menu was opened for.
    std::int32_t overlay_menu_view = 0;
    /// A view that opens from another, or takes another's place, shows what that one showed: its
    /// overlay, the picture under its overlay button and its catchment station.
    void copy_view_map_state(int to, int from);
    /// Some open view shows an overlay.
    bool any_overlay_on() const;
    /// The next kind in the view; outside Modern on a running map screen only a debug line.
    void cycle_overlay(int view);
    /// That kind in the view; nothing when it shows it already or overlays are not allowed.
    void set_overlay_kind(render::OverlayKind kind, int view);
    /// Bring the view's (or every open view's) overlay up to date; true when a grid changed.
    bool refresh_overlay(int view);
    bool refresh_overlays();
    /// Blends the view's overlay into the view just drawn.
    void draw_view_overlay(render::Framebuffer8& target, const render::MapViewport& viewport, int view);
    /// Draws the view's overlay button icon (saving what lies under it first) or clears it.
    void draw_overlay_button(bool save_background, int view);
    /// The overlay button of a view: 15 x 17 pixels in its panel's button column.
    render::Rect overlay_button_rect(int view) const;
    bool open_overlay_menu(int view);
    /// The view the overlay key and the overlay button act on.
    int overlay_view_at_pointer() const;
    /// Every map-screen frame: shows, moves or hides the legend of the button under the pointer.
    void update_overlay_legend();
    /// Where a legend of that size goes in the view: the first free place of the candidates.
    render::Rect place_overlay_legend(int view, render::Size size) const;
    /// Draws the shown legend again where it meets `dirty`.
    void repaint_overlay_legend(render::Rect dirty);

    bool classic() const { return classic_; }
    render::Size canvas() const { return canvas_; }
    void set_canvas(render::Size canvas);
    const ui::Extension& extension() const { return extension_; }
    /// x where the main panel begins.
    std::int32_t map_right() const { return extension_.satellite_x; }
    /// The main view's rectangle: the extension's map area, less what windows take at the bottom.
    render::Rect main_view() const { return main_view_; }

    // Geometry.
    ThreeViewFit three_view_fit() const;
    std::int32_t split_x() const;
    std::int32_t panel_right(int view) const;
    RightPanelLayout panel_layout(int view) const;
    render::Rect view_rect(int view) const;
    render::Rect panel_column_rect(int view) const;
    std::optional<std::int32_t> view_margin(int view) const;
    /// A view camera's limits: those of the part of the map the view shows, which for a magnified
    /// main view is its game-size picture, so that the map's last columns and rows stay in reach.
    render::CameraBounds view_camera_bounds(int view) const;
    /// The main camera's limits, `view_camera_bounds(0)`.
    render::CameraBounds main_bounds() const;
    /// A view's rectangle at the size of the part of the map it shows: a magnified main view shows
    /// its game-size picture's cells.
    render::Rect view_map_extent(int view) const;
    /// How many times the view is magnified: only the main view alone on the screen is.
    std::int32_t view_magnify(int view) const;
    render::Camera& view_camera(int view);
    render::MapViewport view_viewport(int view) const;
    std::optional<int> view_at(render::Point point) const;
    int picked_view() const;
    /// Once a frame: with several views shown, the view under the pointer takes clicks and tools.
    void update_pick_view();
    render::MapViewport picked_viewport() const;
    /// Every shown view's rectangle, index order.
    std::vector<render::Rect> split_view_rects() const;
    bool view_shown(int view) const;

    // Opening, closing and moving views.
    void set_dual(bool on);
    void open_third_view();
    void close_view(int view);
    bool fit_third_view();
    void set_wide_split(std::int32_t x);
    /// A drag of the second panel: starts on a fresh press on its background, follows while held.
    bool split_drag(std::span<const std::vector<ui::HitEntry>* const> hits, render::Point pointer, bool held,
                    bool pressed);
    void relayout();
    void relayout_and_redraw();
    /// Open windows now take `inset` pixels from the bottom of the main view.
    void view_bounds_changed(std::int32_t inset);
    /// The view's camera kept within its bounds; `frame` redraws its satellite frame too.
    void clamp_view_camera(int view, bool frame = false);

    // Zoom, level and the shot request.
    void wheel_view(int view, float dx, float dy, bool sideways, render::Point at);
    void set_view_settings(int view, const MapViewSettings& settings);
    void sync_view_level();
    /// Writes the layout of the main and the second view, the dual switch, the Classic split and the
    /// building tool's choices into the running game's AV.DAT image, as a save keeps them.
    void store_view_layout();
    /// Takes them back from the running game on entering its map screen: the third view off and
    /// reset, the building tool's choices handed on.
    void load_view_layout();
    /// "x,y[,zoom[,level[,dual]]]"; false (and nothing changed) for a text that does not parse.
    bool shot_view(std::string_view text);

    // Drawing the panels.
    /// One panel: with `full` its pictures, picture button and overlay marks, with `satellite` the
    /// satellite, and always the credit line and the scroll speed.
    void draw_panel(int view, bool full, bool satellite);
    void draw_credit_line(const RightPanelLayout& layout);
    /// The picture button's label on one panel (view >= 0) or all shown ones; only when what it
    /// shows changed, unless `force`.
    void draw_picture_button(bool force, int view);
    /// The frame of what the view shows on its satellite, moved to the view's camera.
    void draw_view_frame(int view);
    /// The main camera or zoom changed: the map is drawn again at the frame's end and the
    /// satellite's frame follows at once.
    void main_view_moved();
    void hide_satellite_highlights();
    /// The secondary view whose panel column holds the pointer, else 0.
    int export_view() const;

    // The satellite input.
    /// A right click on a shown panel's picture button, taken from the desktop; the caller then
    /// cycles the picture mode.
    bool picture_button_right_click();
    void set_satellite_step(int view, std::int32_t x);
    void follow_satellite_drag(bool modal_open);
    void track_satellite_hover();
    /// After the map screen was drawn whole: in a running game the vehicle panel opens when it is
    /// not open, so that its numbers answer below every view's panel.
    void open_vehicle_panel();

    // The right panel's buttons and fast forward.
    bool panel_event(std::uint16_t code);
    bool is_panel_event(std::uint16_t code) const;
    void start_fast_forward();
    void raise_turbo();
    void end_fast_forward();
    /// The fast-forward buttons among `lists`, ended by an empty entry; only that entry in Classic.
    std::vector<ui::HitEntry> fast_forward_hits(std::span<const std::vector<ui::HitEntry>* const> lists) const;
    /// Code 66: the whole map on a worker with better pictures on outside Classic, else the
    /// screen through the export dialog.
    void picture_button();
    void cycle_picture_mode();
    void start_map_picture();
    /// Once a frame: reports a finished map picture.
    void poll_map_picture();
    void export_screen_bmp(int view);
    /// One frame of fast forward: ends it when the game cleared its flag, then takes at most eight
    /// input codes from `poll` (0 when there is none): 27 ends it, any other code raises it.
    void poll_fast_forward(const std::function<std::uint16_t(const std::vector<ui::HitEntry>&)>& poll,
                           std::span<const std::vector<ui::HitEntry>* const> lists, bool modal_open);

private:
    class Hosts;
    void rebuild_desktop();
    /// A screen starts with nothing of the HD map drawn: the scale in use and the snapshot's are 1.
    /// The desktop's canvas draws into the HD layer plane, cleared to the canvas size, exactly
    /// while HD art is on.
    void attach_hd_layer();
    /// `redraw_main_view_rect` with the caller's map data, or the session's current map without.
    void redraw_main_view_part(render::Rect rect, const world::MapData* given);
    /// Starts the next list's player; false when none is left.
    bool advance_stage();
    /// In Classic, the main panel drawn again as the second view comes or goes.
    void redraw_classic_main_panel();
    /// The frame while a video player exists: skip keys, the player, the next list.
    void update_videos(std::int64_t elapsed_us);
    void finish_videos();
    bool intro_started = false;
    void screen_step();
    void update_map_screen(std::int64_t elapsed_us, bool pointer_in_window);
    /// Up to eight passes of the modal game windows, then what waits for them to close.
    void modal_window_step();
    void wrap_voice_hooks();
    void take_session(std::unique_ptr<GameSession> next);
    void tell_save_failed();
    void note_quick(Text text);
    bool load_quick(const std::filesystem::path& folder);
    void take_pending_load();
    void take_pending_replay();
    /// Builds the status box's lines and has the map drawn again when they changed.
    void update_replay_hud();
    bool open_directly(std::string_view name);

    void notify_views_changed();
    void notify_panel_drawn(int view);
    bool open_named(std::string_view name);
    void refresh_zoom();
    bool game_fast_forward() const;
    formats::Palette picture_palette(std::string_view what);
    /// The season palette of the running game's date, as the map screen shows it.
    PaletteChoice screen_palette_choice();
    void satellite_click(int view);
    void redraw_bar_under(int view);
    ui::Desktop* panel_desktop() const;
    Settings* settings();
    /// The map screen is up. The program's window context has the map drawn again whenever a
    /// window asks it that; the panels ask every frame, so they take the plain answer.
    bool map_screen_up() const;
    /// The screen palette the overlays are coloured against; null without one.
    const formats::Palette* overlay_palette() const;
    /// After a view's overlay changed kind: a fresh grid, the map and the button drawn again.
    void overlay_changed(int view);

    WindowContext* context_;
    WindowManager* manager_;
    bool classic_;
    render::Size canvas_;
    ui::Extension extension_;
    render::Rect main_view_;
};

/// Overlays change and show only outside Classic, on the map screen of a running game with its
/// desktop.
bool overlay_allowed(const GameApp& app);

} // namespace vlm::app
