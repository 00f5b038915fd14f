#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <vlm/app/language.hpp>
#include <vlm/ui/input_router.hpp>

namespace vlm::app {

/// Every control of the game and of the map editor, one per row of the key table. The names are
/// the keys of the settings' "keys" object; the numbers are never stored.
enum class KeyAction : std::uint8_t {
    map_scroll_keys,
    map_scroll_digits,
    map_arrow_up,
    map_arrow_down,
    map_arrow_left,
    map_arrow_right,
    satellite,
    wheel_map,
    wheel_sideways,
    drag_map,
    edge_scroll,
    split_drag,
    level_wheel,
    tool_drag,
    tool_end,
    tool_variant,
    super_project_turn,
    remove_held,
    remove_click,
    build_over,
    reserve_click,
    level_up,
    level_down,
    build_level_wheel,
    menu_left,
    menu_bottom,
    menu_system,
    cancel,
    left_click_key,
    right_click_key,
    pointer_keys,
    message_close,
    text_type,
    question_answer,
    entry_next,
    entry_prev,
    rule_pin,
    rule_scroll_down,
    rule_scroll_up,
    volume_effects,
    mod_toggle,
    mod_move,
    mod_buttons,
    mod_back,
    mods_nav,
    volume_music,
    video_skip,
    fast_forward,
    turbo,
    fast_forward_end,
    speed_wheel_menu,
    speed_wheel_window,
    help,
    help_scroll,
    fullscreen,
    diagnostics,
    free_mouse,
    list_wheel,
    editor_tool_select,
    editor_tool_height,
    editor_tool_ground,
    editor_tool_building,
    editor_tool_tower,
    editor_tool_rail,
    editor_tool_road,
    editor_tool_station,
    editor_tool_demolish,
    editor_tool_vehicle,
    editor_tool_super_project,
    editor_tool_scenario,
    editor_undo,
    editor_redo,
    editor_save,
    editor_save_as,
    editor_open,
    editor_new,
    editor_expert,
    editor_overlays,
    editor_grid,
    editor_half_size,
    editor_rotated,
    editor_mesh,
    editor_cut_down,
    editor_cut_up,
    editor_level_up,
    editor_level_down,
    editor_brush_smaller,
    editor_brush_larger,
    editor_cancel,
    editor_help,
    editor_station_turn,
    editor_remove,
    editor_build_over,
    editor_level_wheel,
    editor_zoom_wheel,
    editor_pan,
    quick_save,
    quick_load,
    message_log,
    map_overlay,
    vehicle_list,
    station_list,
    history_graph,
    info_menu,
};
inline constexpr std::size_t key_action_count = static_cast<std::size_t>(KeyAction::info_menu) + 1;

/// The headings of the key help.
enum class KeyGroup : std::uint8_t { map, tools, menus, speed, extras, editor };
inline constexpr std::uint8_t key_group_count = 6;

/// Where an action's keys act; the key bindings window lists the actions in this order.
enum class KeyScope : std::uint8_t {
    everywhere,
    map_screen,
    tools,
    super_project,
    windows,
    lists,
    rule_pages,
    mods,
    options,
    questions,
    name_entry,
    fast_forward,
    speed_row,
    speed_window,
    videos,
    help,
    editor,
    editor_station,
};
constexpr bool is_editor_scope(KeyScope scope) {
    return scope == KeyScope::editor || scope == KeyScope::editor_station;
}

enum class ChordKind : std::uint8_t { none = 0, key = 1, chars = 2, nav_keys = 3, any_input = 4, held = 5, mouse = 6 };
enum class MouseGesture : std::uint8_t {
    none = 0,
    click = 1,
    right_click = 2,
    left_drag = 3,
    middle_drag = 4,
    wheel = 5,
    edge = 6
};

/// Modifier bits of a chord and of a press.
namespace key_mod {
inline constexpr std::uint8_t shift = 1;
inline constexpr std::uint8_t right_shift = 2;
inline constexpr std::uint8_t ctrl = 4;
inline constexpr std::uint8_t alt = 8;
} // namespace key_mod

/// The key code a chord holds when it names no key.
inline constexpr std::uint8_t no_key = static_cast<std::uint8_t>(ui::KeyKind::other);

/// One way to trigger an action, six bytes; a default-constructed chord is the empty slot.
struct KeyChord {
    ChordKind kind = ChordKind::none;
    std::uint8_t key = no_key;
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    std::uint8_t mods = 0;
    MouseGesture gesture = MouseGesture::none;

    bool operator==(const KeyChord&) const = default;
    bool matches(const ui::KeyInput& press) const;
    /// Whether one press can trigger both chords.
    bool overlaps(const KeyChord& other) const;
};

/// One row of the key table: the defaults of an action and how the key help names them.
struct KeyBinding {
    KeyAction action;
    KeyGroup group;
    KeyScope scope;
    std::string_view label_de;
    std::string_view label_en;
    std::string_view help_de;
    std::string_view help_en;
    std::array<KeyChord, 4> chords;
};

/// A named key of the settings' chord texts and of the key help.
struct NamedKey {
    ui::KeyKind code;
    std::string_view settings_name;
    std::string_view label_de;
    std::string_view label_en;
};
std::span<const NamedKey> named_keys();
constexpr bool is_nav_key(std::uint8_t code) {
    return code >= 6 && code <= 13;
}

enum class RebindResult : std::uint8_t { rebound = 0, not_rebindable = 1, unsuitable = 2, taken = 3 };
struct RebindOutcome {
    RebindResult result = RebindResult::rebound;
    KeyAction taken_by = KeyAction::map_scroll_keys; ///< with `taken`: the action that holds the key
};

const KeyBinding& key_binding(KeyAction action) noexcept;
std::span<const KeyBinding> key_bindings();
std::string_view key_action_name(KeyAction action);
std::optional<KeyAction> key_action_from_name(std::string_view name);

/// The chords that trigger an action now: the player's override, or the table's defaults.
std::array<KeyChord, 4> key_chord(KeyAction action);
bool key_matches(KeyAction action, const ui::KeyInput& press);
/// The first character an action answers to now, 0 when it answers to none.
char key_char(KeyAction action);
bool key_takes_char(KeyAction action, std::uint16_t ch);
bool is_rebindable(KeyAction action);
bool single_char_only(KeyAction action);
bool has_key_override(KeyAction action);
std::string_view key_group_title(std::uint8_t group, Language language);
std::string key_chord_name(KeyAction action, Language language);

std::uint8_t input_mods(const ui::KeyInput& press);
std::uint8_t fold_right_shift(std::uint8_t mods);
std::string chord_label(const KeyChord& chord, Language language);
std::string chord_text(const KeyChord& chord);
std::optional<KeyChord> parse_chord(std::string_view text);
std::optional<KeyChord> chord_of(const ui::KeyInput& press);
/// The help and the message log: their keys do nothing while a window edits text (a plain
/// character is the text's there), so the name entry's typing holds none of their keys.
bool rests_while_typing(KeyAction action);
/// Another action whose keys the chord would also trigger, where both can act at once.
std::optional<KeyAction> key_holder(KeyAction action, const KeyChord& chord);

/// Rebuilds the process-wide overrides from a "keys" object; bad entries are skipped with a warning.
void set_key_overrides(const std::map<std::string, std::string>& keys);
/// Gives an action the key just pressed: edits `keys` and applies it again.
RebindOutcome rebind_key(std::map<std::string, std::string>& keys, KeyAction action, const ui::KeyInput& press);
void reset_key(std::map<std::string, std::string>& keys, KeyAction action);
void reset_all_keys(std::map<std::string, std::string>& keys);

} // namespace vlm::app
