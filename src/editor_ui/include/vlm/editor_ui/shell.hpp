#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/core/crash.hpp>
#include <vlm/editor/autosave.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/validate.hpp>
#include <vlm/editor_ui/catalogue_panel.hpp>
#include <vlm/editor_ui/dock_layout.hpp>
#include <vlm/editor_ui/ghost.hpp>
#include <vlm/editor_ui/map_view.hpp>
#include <vlm/editor_ui/overlays.hpp>
#include <vlm/editor_ui/scenario_panel.hpp>
#include <vlm/editor_ui/super_project_tool.hpp>
#include <vlm/editor_ui/terrain_tool.hpp>
#include <vlm/editor_ui/thumbnails.hpp>
#include <vlm/editor_ui/town_tool.hpp>
#include <vlm/editor_ui/transport_tool.hpp>
#include <vlm/editor_ui/vehicle_tool.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/mods/original_files.hpp>
#include <vlm/render/map_graphics.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/render/presentation.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::editor_ui {

/// The editor's language: German 0, English 1.
enum class Lang : std::uint8_t { de = 0, en = 1 };

/// A map of the imported game data, or of a mod, that the editor knows.
struct KnownMap {
    std::string name; ///< UTF-8
    /// The map's folder in the data folder; for a map held in `files` only its name, never opened.
    std::filesystem::path folder;
    std::string edition;
    /// The map's files held in memory (a mod's map); empty when they lie in `folder`.
    std::shared_ptr<const save::SaveSet> files;
};

/// What the game program loaded for the editor; the shell keeps a reference for its whole life.
struct EditorResources {
    const render::MapGraphics* graphics = nullptr;
    world::GameTables game_tables;
    editor::Tables tables;
    formats::Palette palette;
    std::vector<KnownMap> known_maps;
    bool preview_graphics = false;
};

/// The user's editor settings and the callbacks that store them (empty ones are not called).
struct EditorConfig {
    std::filesystem::path user_folder;
    bool english = true;
    bool persist = false;
    int ui_scale = 0;
    std::function<void(int)> on_ui_scale;
    std::filesystem::path dosbox_drive_c;
    std::function<void(const std::filesystem::path&)> on_dosbox_drive_c;
    bool expert = false;
    std::function<void(bool)> on_expert;
    bool main_menu = false;
};

/// The editor's twelve tools, in the order of the tools window.
enum class Tool : std::uint8_t {
    select = 0,
    terrain = 1,
    ground = 2,
    buildings = 3,
    town = 4,
    rail = 5,
    road = 6,
    station = 7,
    demolish = 8,
    vehicle = 9,
    super_project = 10,
    scenario = 11,
};
inline constexpr std::size_t tool_count = 12;
/// The English label ("Select", "Terrain", ...); the first row's for an unknown value.
std::string_view tool_label(Tool tool, Lang lang = Lang::en);
/// The tool's one-sentence description.
std::string_view tool_description(Tool tool, Lang lang);
/// Whether the value is one of the twelve tools.
bool tool_available(Tool tool);

/// What the keys, menus and toolbar ask the shell to do.
enum class Action : std::uint8_t {
    none = 0,
    undo = 1,
    redo = 2,
    save = 3,
    save_as = 4,
    open = 5,
    new_blank = 6,
    choose_tool = 7,
    half_size = 8,
    view_180 = 9,
    mesh = 10,
    deepest_level_down = 11,
    deepest_level_up = 12,
    overlays = 13,
    cell_grid = 14,
    level_up = 15,
    level_down = 16,
    brush_smaller = 17,
    brush_larger = 18,
    cancel_stroke = 19,
    station_next = 20,
    station_previous = 21,
    expert_mode = 22,
    key_help = 23,
};

/// One key press as the editor sees it: the game key table's code and the modifiers.
struct Chord {
    std::uint16_t key = 0;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

/// The modifier keys of a click or wheel step.
struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
};

/// The key table's code of an SDL key: letters 65..90, the other character keys their character
/// (32..126: digits 48..57, "[" 91, "]" 93, "," 44, ...), F1 257, F2 258, F5..F9 261..265, Page Up
/// 288, Page Down 289, Escape 304; nothing for the rest.
std::optional<std::uint16_t> key_code(std::uint32_t sdl_key);

/// "Karteneditor" / "Map editor" and the shell's other words by id; "?" for an unknown id.
const char* shell_text(std::uint16_t id, Lang lang);

/// True unless the folder's VELMORA.JSON proves that the editor wrote it.
bool is_original_folder(const std::filesystem::path& folder);

/// The one object behind the map editor's window: the open document, the map picture and view,
/// the tools and panels, the dock layout and the status line. Main thread only; `metadata_text`
/// may be read from any thread.
class EditorShell {
public:
    /// Throws EditorError "editor shell: no map graphics" without graphics. The pick lists' pictures
    /// become GUI textures of the window, which must outlive the shell; without one they have none.
    EditorShell(const EditorResources& resources, EditorConfig config, platform::Window* window = nullptr);
    ~EditorShell();
    EditorShell(const EditorShell&) = delete;
    EditorShell& operator=(const EditorShell&) = delete;

    // Maps and files.
    void new_blank(unsigned profile);
    /// A map folder, or the first map of a mod package (read-only); false keeps the open map.
    bool open(const std::filesystem::path& folder);
    /// A known map: from its files held in memory when it has them (the map then has no folder,
    /// so Save asks for one), else from its folder; false keeps the open map.
    bool open_known(const KnownMap& map);
    /// The known map whose entry in the Open dialog's list reads `label` in the editor's language
    /// (the first such entry); null when the list has none.
    const KnownMap* known_map_labelled(std::string_view label) const;
    /// The files of the known editions, which exports and package maps never copy; built once.
    const mods::OriginalFiles& originals();
    bool save();
    bool save_as(const std::filesystem::path& folder);
    bool undo();
    bool redo();

    // Settings.
    void set_expert(bool on);
    bool expert() const { return expert_; }
    void set_ui_scale(int percent);
    int ui_scale_setting() const { return ui_scale_; }
    int ui_scale_percent() const;
    void step_ui_scale(int direction);
    void set_display_scale(float scale) { display_scale_ = scale; }
    void set_display_height(int height) { display_height_ = height; }
    void set_lang(Lang lang) { lang_ = lang; }
    Lang lang() const { return lang_; }
    int set_brush(int size);
    int brush() const { return brush_; }
    void set_working_level(std::optional<int> level);
    std::optional<int> working_level() const { return working_level_; }

    // Tools and gestures.
    void set_tool(Tool tool);
    Tool tool() const { return tool_; }
    TerrainTool& terrain_tool() { return terrain_; }
    TransportTool& transport_tool() { return transport_; }
    VehicleTool& vehicle_tool() { return vehicle_; }
    TownTool& town_tool() { return town_; }
    SuperProjectTool& super_project_tool() { return super_project_; }
    ScenarioPanel& scenario_panel() { return scenario_; }
    CataloguePanel& catalogue() { return catalogue_; }
    ThumbnailCache& thumbnails() { return *thumbnails_; }
    /// One brush position of the ground or buildings tool: the ground tool paints its brush cells,
    /// the buildings tool places its choice on the one cell, after demolishing what stands there
    /// with `build_over` (Shift + click). Cells the open stroke already painted are skipped.
    void paint(render::Point cell, bool build_over);
    /// Paints a surface on one cell; false, with the reason in the status line, when refused.
    bool paint_surface(render::Point cell, editor::Surface surface);
    /// Turns the houses and apartment blocks under the town tool's brush back into open land, as
    /// one undo step (or as part of the open stroke).
    void clear_town(render::Point cell);
    /// A click of the town tool: paints or clears with the brush, or places or removes one
    /// high-rise; false without a document, with another tool or when refused.
    bool town_at(render::Point cell, bool remove);
    /// A click of the Super Project tool: sets the project on the line through the cell, or clears
    /// it, as one undo step; a refused command leaves nothing of the line. False when refused.
    bool super_project_at(render::Point cell, bool clear);
    /// Applies what the scenario panel's "Apply" returns: its commands as one undo step, then the
    /// remake-only values into the map information. False without a change or when refused.
    bool apply_scenario(const ScenarioEdit& edit);
    /// Demolishes what stands on the cell at the working level or its ground level.
    void demolish_at(render::Point cell);
    /// Takes the ground type of the cell over as the ground tool's choice.
    void pick_ground(render::Point cell);
    /// Runs a tool's request as one undo step; a missing or refused command is worded in the status line.
    bool run_tool_command(const ToolCommand& request);
    /// The finished gesture of a rail, road, station or demolish tool; false without a document,
    /// with another tool or when refused.
    bool transport_click(render::Point press, const ClickIntent& intent);
    bool transport_drag(render::Point press, render::Point release, const ClickIntent& intent);
    bool vehicle_click(render::Point cell, const ClickIntent& intent);
    /// The level a transport tool works on at the cell: the working level or the cell's ground.
    int transport_level(render::Point cell) const;
    /// The level the vehicle tool works on at the cell: the topmost track level there.
    int vehicle_level(render::Point cell) const;
    void set_hover(render::Point cell);
    void begin_stroke(const std::string& label);
    void end_stroke();
    bool stroke_open() const { return stroke_open_; }
    void stroke_terrain(render::Point cell, bool lower);
    bool run_command(const editor::Command& command, const std::string& label);
    void run_action(Action action);
    bool key_press(const Chord& chord);
    void wheel(int direction, Modifiers modifiers);
    bool focus_window_named(std::string_view name);
    /// What the inspector says of a cell in simple mode; empty without a map or off it.
    std::string cell_text(render::Point cell) const;
    /// Why the edit under the pointer cannot do all it would; empty when nothing stands in its way.
    std::string pointer_hint();
    /// The tool's label, description and key, one a line.
    std::string tool_tooltip(Tool tool) const;
    /// "Brush size ([ / ])" with the user's keys.
    std::string brush_label() const;
    /// "Working level (E / Q, Alt + wheel)" with the user's keys.
    std::string level_label() const;
    bool help_open() const { return keyhelp_open_; }
    const MapView& view() const { return view_; }
    /// The View menu's overlay switches (F2 shows or hides them all, Ctrl + G the cell grid).
    const OverlayOptions& overlay_options() const { return overlay_options_; }
    void set_overlay_options(const OverlayOptions& options) { overlay_options_ = options; }
    /// The cells outlined over the map this frame, in map picture pixels: the overlays, then the
    /// current tool's preview cells; nothing without a document.
    std::vector<OverlayShape> overlay_shapes();
    /// The preview of the hovered edit, painted into the map picture each frame.
    const EditorGhost& ghost() const { return *ghost_; }
    void set_status(std::uint16_t text_id, std::string_view detail);

    // Frame loop.
    /// The key presses of the coming frame, handled by `frame` unless a text field has the keys.
    void queue_keys(std::vector<Chord> chords) { key_queue_ = std::move(chords); }
    void frame(const render::Presentation& presentation);
    render::Framebuffer8& map_picture() { return picture_; }
    /// The map picture, sized to the canvas and drawn first when it is not up to date (a picture
    /// asked for before any frame ran).
    render::Framebuffer8& drawn_picture(render::Size canvas);
    /// The part of the map picture drawn anew since the last call; nothing when it is unchanged.
    std::optional<render::Rect> take_picture_change();
    void exit_to(bool main_menu);
    /// File > Quit: asks about unsaved changes first, then main menu or quit.
    void request_quit();
    /// The answer to "save the unsaved changes?" while leaving.
    void exit_answer(bool save);
    std::uint8_t quit_state() const { return quit_state_; }
    /// "###discard" waits for an answer (before New or Open with unsaved changes).
    bool discard_asked() const { return discard_asked_; }

    // Exports: each ends an open stroke and reports through `finish_export`; false without a
    // document or when refused.
    bool export_map(const std::filesystem::path& folder, bool overwrite);
    bool export_scenario_save(const std::filesystem::path& folder, bool overwrite);
    bool export_package(const std::filesystem::path& target, const editor::PackageSettings& settings, bool overwrite);
    /// Exports into the staging folder below the user folder, then copies that into the slot.
    bool copy_to_dosbox(unsigned slot, bool overwrite);
    bool finish_export(const editor::ExportResult& result);
    void set_dosbox_drive_c(const std::filesystem::path& drive_c);
    const std::filesystem::path& dosbox_drive_c() const { return config_.dosbox_drive_c; }
    /// Asks for the export dialog of a kind: 1 MAPnn folder, 2 scenario save, 3 mod package, 4 DOSBox.
    void request_export(int kind) { export_request_ = kind; }
    /// The folder below which the editor proposes its own folders: the user folder, else the
    /// current directory.
    std::filesystem::path editor_base() const;
    const std::vector<editor::Finding>& export_findings() const { return export_findings_; }

    // Validation and history.
    /// The validator's findings of the document, checked again when its files changed (not while a
    /// stroke is open).
    const std::vector<editor::Finding>& findings();
    /// Selects the next finding with a cell (errors first) after the selected one and centres the
    /// view on it; false when no finding has a cell.
    bool fix_next();
    /// Undoes or redoes until the history stands at the position (0 = before the first step).
    void move_history_to(std::uint64_t position);
    struct Marker {
        render::Point cell;
        std::string text;
    };
    const std::vector<Marker>& markers() const { return markers_; }
    void set_markers(std::vector<Marker> markers) { markers_ = std::move(markers); }
    std::optional<render::Point> selected_cell() const {
        return selected_valid_ ? std::optional(selected_) : std::nullopt;
    }
    /// The map cell under the pointer, none while the pointer is off the map.
    std::optional<render::Point> hovered_cell() const { return hover_valid_ ? std::optional(hover_) : std::nullopt; }
    void select_cell(render::Point cell);
    bool exit_requested() const { return exit_requested_; }
    bool back_to_main_menu() const { return exit_to_main_menu_; }
    const std::string& status_text() const { return status_; }
    /// Why the last open failed, in English: the open's status line gives it in the editor's language.
    const std::string& open_failure() const { return open_failure_; }
    editor::Document* document() { return document_.get(); }
    void tick_autosave(std::int64_t now);
    /// The autosave folder that holds the document's current state; empty when none does.
    std::filesystem::path autosave_of_current_state() const;
    const editor::Autosaver* autosaver() const { return autosaver_.get(); }
    /// What every map draw is given; the game's grid (mesh) shows while its first value is not 0.
    const render::MapViewState& view_state() const { return view_state_; }
    /// The lines for a crash report: tool, mode, strictness, folder, read-only flag, view, then the
    /// document's report.
    std::vector<std::pair<std::string, std::string>> metadata() const;
    /// `metadata` as "key: value" lines, as last published after a frame or script step; safe to
    /// read from a thread that writes a crash report.
    const char* published_metadata() const;
    /// Writes `metadata` into the buffer the crash reporter does not read, then flips to it.
    void publish_metadata();
    /// How many times the dock layout was built.
    std::uint64_t dock_builds() const { return dock_builds_; }
    const DockLayout& dock() const { return *dock_; }

private:
    void replace_document(std::unique_ptr<editor::Document> document, std::filesystem::path folder, bool read_only);
    void ui_menu_bar();
    void ui_file_menu();
    void ui_view_menu();
    void ui_state_markers();
    void ui_dialogs();
    void ui_discard_dialog();
    void ui_exit_dialog();
    void ui_open_dialog();
    void ui_save_as_dialog();
    void ui_export();
    void prepare_export();
    void ui_history();

    void ui_validation();
    void ui_dockspace();
    void build_dock(int scale);
    void ui_windows();
    bool begin_panel(DockPanel panel, const char* title);
    void ui_tools();
    void ui_inspector();
    void ui_help();
    void ui_catalogue();
    void ui_pointer_hint();
    const char* text(const char* de, const char* en) const;
    app::Language language() const;
    void ui_map_input(const render::Presentation& presentation);
    void ui_shortcuts();
    void draw_picture();
    /// The ghost's pixels go before the picture is touched and come back after it is up to date.
    void refresh_picture();
    /// Plans the ghost of the hovered edit of the buildings, rail, road, station and demolish tools.
    void update_ghost();
    /// The pointer hint, then the overlay shapes drawn over the map view.
    void ui_overlays(const render::Presentation& presentation);
    /// The cells a transport gesture works on now: the press and the hovered cell, and whether it removes.
    struct Gesture {
        render::Point first;
        render::Point second;
        bool remove = false;
    };
    Gesture transport_gesture() const;
    /// Whether the current tool picks the hovered cell at the working level when one is set (and so
    /// shows it); the others pick on the ground surface.
    bool uses_working_level() const;
    bool uses_brush() const;
    /// The numbers of the view that a ghost picture depends on, for its key.
    std::string view_key() const;
    void note_picture_change(const render::Rect& area);
    void set_canvas_size(render::Size canvas);
    void show_refusal(const editor::Result& result);
    /// Why painting the surface on the cell is refused, in the user's words; empty when it is not.
    std::string surface_refusal_text(render::Point cell, editor::Surface surface) const;
    /// Whether the buildings tool's choice would be placed at the cell; refreshes the cached plan.
    bool building_plan(render::Point cell);
    /// Why the town tool's high-rise cannot stand on the cell; empty when it can.
    std::string town_hint_text(render::Point cell);
    /// The town tool's panel with its tower preview, made again when sprite, MA byte or cell change.
    void ui_town_panel();
    /// Runs the commands as one undo step under the label; at the first refusal everything is
    /// rolled back and the refusal shown: explained as the tools explain one, or with `as_told` as
    /// the refusing command's own message.
    bool run_all_or_nothing(const std::string& label, const std::vector<editor::Command>& commands,
                            bool as_told = false);

    const EditorResources& resources_;
    EditorConfig config_;
    Lang lang_ = Lang::en;
    int ui_scale_ = 0;
    bool expert_ = false;
    float display_scale_ = 1.0f;
    int display_height_ = 0;
    std::unique_ptr<render::MapRenderer> renderer_;
    /// After the renderer it draws with, so it goes first, freeing its textures while the window lives.
    std::unique_ptr<ThumbnailCache> thumbnails_;
    /// Made after the renderer it draws with, so it goes before it.
    std::optional<EditorGhost> ghost_;
    OverlayOptions overlay_options_;
    const char* focus_window_ = nullptr;
    render::MapViewState view_state_;
    render::Framebuffer8 picture_;
    MapView view_;
    std::unique_ptr<editor::Document> document_;
    std::optional<world::MapData> map_cache_;
    std::string map_cache_hash_;
    render::MapViewport drawn_viewport_;
    bool picture_dirty_ = true;
    std::optional<render::Rect> picture_change_;
    std::filesystem::path folder_;
    bool read_only_ = false;
    /// The map came from files held in memory (a mod's map): it has no folder, yet is no new map.
    bool held_in_memory_ = false;
    std::unique_ptr<editor::Autosaver> autosaver_;
    std::unique_ptr<mods::OriginalFiles> original_files_;
    Tool tool_ = Tool::select;
    std::optional<int> working_level_;
    int brush_ = 1;
    render::Point hover_;
    bool hover_valid_ = false;
    render::Point selected_;
    bool selected_valid_ = false;
    std::vector<render::Point> stroke_cells_;
    int terrain_direction_ = 0;
    int terrain_button_ = -1;
    TerrainTool terrain_;
    TransportTool transport_;
    VehicleTool vehicle_;
    TownTool town_;
    SuperProjectTool super_project_;
    ScenarioPanel scenario_;
    /// The tower preview of the tools window and its key: sprite, MA byte and cell.
    std::optional<std::array<std::int32_t, 4>> tower_preview_key_;
    std::vector<TowerPreviewItem> tower_preview_;
    /// The town tool's hover hint, dry-run once per key (files hash, command, mode, language).
    std::string town_hint_key_;
    std::string town_hint_;
    CataloguePanel catalogue_;
    /// The hovered placement of the buildings tool, dry-run once per key (files hash, mode,
    /// language and the commands).
    std::string placement_key_;
    std::optional<editor::Command> placement_command_;
    bool placement_ok_ = false;
    std::string placement_message_;
    /// The left button of a ground or buildings stroke is held.
    bool paint_button_ = false;
    ClickIntent paint_intent_;
    /// A transport press waiting for its release: cell, intent and button (-1 none).
    render::Point press_cell_;
    ClickIntent press_intent_;
    int press_button_ = -1;
    bool stroke_open_ = false;
    bool keyhelp_open_ = false;
    Action pending_action_ = Action::none;
    std::unique_ptr<DockLayout> dock_ = make_dock_layout();
    bool dock_built_ = false;
    bool dock_rebuild_ = false;
    int dock_scale_ = 0;
    float dock_size_[2] = {0, 0};
    std::uint64_t dock_builds_ = 0;
    std::vector<Chord> key_queue_;
    // Menu bar and dialogs: requests raised by menus and keys, opened by the next `ui_dialogs`.
    bool discard_asked_ = false;
    bool open_requested_ = false;
    bool save_as_requested_ = false;
    /// The user ticked "overwrite" for a Save as target that holds another editor map.
    bool save_as_overwrite_ = false;
    std::uint8_t quit_state_ = 0;
    char open_input_[1024] = {};
    char save_name_input_[64] = {};
    int export_request_ = 0;
    int export_kind_ = 1;
    char export_target_input_[1024] = {};
    char drive_c_input_[1024] = {};
    char author_input_[64] = {};
    char license_input_[64] = {};
    char mod_id_input_[64] = {};
    int dosbox_slot_ = 1;
    bool export_as_zip_ = false;
    bool export_overwrite_ = false;
    std::vector<editor::Finding> export_findings_;
    std::vector<Marker> markers_;
    std::vector<editor::Finding> findings_;
    std::string findings_hash_;
    bool findings_valid_ = false;
    std::size_t fix_cursor_ = 0; ///< the next place in the walk of "Fix next"
    std::string status_;
    std::string open_failure_;
    bool exit_requested_ = false;
    bool exit_to_main_menu_ = false;
    /// Each published value is cut to this share, the cut's length marker included; keys are ours
    /// and short. The buffer holds the six shell lines, the document's five and twenty journal
    /// lines, each at its full share.
    static constexpr std::size_t metadata_value_bytes = 512;
    static constexpr std::size_t metadata_key_bytes = 32;
    static constexpr std::size_t metadata_buffer_bytes =
        (6 + 5 + 20) * (metadata_key_bytes + 2 + metadata_value_bytes + 1) + 1;
    crash::FixedText<metadata_buffer_bytes> metadata_buffers_[2];
    std::atomic<int> metadata_current_{0};
};

} // namespace vlm::editor_ui
