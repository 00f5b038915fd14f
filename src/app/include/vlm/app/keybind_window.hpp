#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <vlm/app/keymap.hpp>
#include <vlm/app/language.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/list_window.hpp>

namespace vlm::app {

/// One row of the key bindings list; the text is in the game character set.
struct KeybindRow {
    enum Kind : std::uint8_t { heading = 0, action = 1, more = 2, blank = 3 };

    std::uint8_t kind = blank;
    std::uint64_t index = 0; ///< the action's row in the key table (actions only)
    std::string text;
};

/// The message shown in place of the first hint line.
enum class KeybindStatus : std::uint8_t {
    none = 0,
    press_key = 1,
    fixed = 2,
    not_this = 3,
    single_key = 4,
    taken = 5,
    saved = 6
};

/// The key bindings over the game screen: every action of the key table with its key, under the
/// headings of where the keys act; a click on a row waits for the action's new key, and the
/// player's keys are put back one by one or all at once. It edits the settings' "keys" and calls
/// `on_change` after every change. It keeps its own background and input.
class KeybindWindow {
public:
    static constexpr std::int32_t background_id = 2212;
    static constexpr std::uint16_t up_code = 1200;
    static constexpr std::uint16_t down_code = 1201;
    static constexpr std::uint16_t ok_code = 1202;
    static constexpr std::uint16_t reset_all_code = 1203;
    /// Every line of a key table row reports this + the row; its reset button the other.
    static constexpr std::uint32_t line_code = 3000;
    static constexpr std::uint32_t reset_code = 3200;

    /// The settings must outlive the open window; false when no background slot was free.
    bool open(ui::Desktop& desktop, Language language, Settings& settings, std::function<void()> on_change);
    void close(ui::Desktop& desktop);
    void update(ui::Desktop& desktop);
    /// Positive steps (away from the user) scroll up.
    void wheel(ui::Desktop& desktop, int steps);
    void scroll(ui::Desktop& desktop, std::int64_t rows_by);
    void redraw(ui::Desktop& desktop);
    /// A click on the action's row; true when it now waits for a key.
    bool select(ui::Desktop& desktop, KeyAction action);
    /// A key from the queue; false when it closed the window.
    bool on_key(ui::Desktop& desktop, const ui::KeyInput& key);
    void set_status(ui::Desktop& desktop, KeybindStatus next, std::optional<KeyAction> holder = std::nullopt);

    bool is_open = false;
    Language language = Language::de;
    std::vector<KeybindRow> rows;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint64_t top = 0;
    std::uint64_t visible = 1;
    std::vector<ui::HitEntry> hits;
    ui::ScrollGeometry column_rects;
    ui::ScrollColumn column;
    Settings* settings = nullptr;
    std::function<void()> on_change;
    std::optional<KeyAction> capture;
    std::optional<KeyAction> taken_by;
    std::optional<KeyAction> selected;
    KeybindStatus status = KeybindStatus::none;

private:
    void changed();
};

/// The key table under the headings of where its keys act, in the language.
std::vector<KeybindRow> build_keybind_rows(Language language);
/// The line shown in place of the first hint line for a status (empty for none), upper case.
std::string keybind_status_text(KeybindStatus status, std::optional<KeyAction> holder, Language language);

} // namespace vlm::app
