#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/app/language.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/list_window.hpp>

namespace vlm::app {

/// One line of the key help; both texts are in the game character set.
struct HelpLine {
    enum Kind : std::uint8_t { heading = 0, action = 1, more = 2, blank = 3 };

    std::uint8_t kind = blank;
    std::string keys; ///< the action's keys, only on its first line
    std::string text; ///< the heading, or a piece of the action's description
};

/// The key help over the game screen: every action of the key table under its group's heading
/// with the keys that trigger it now, scrolled by keys, wheel and a scroll column, closed by
/// Escape, a right click, its own key or OK. It keeps its own background and input.
class HelpWindow {
public:
    static constexpr std::int32_t background_id = 2211;
    static constexpr std::uint16_t up_code = 1100;
    static constexpr std::uint16_t down_code = 1101;
    static constexpr std::uint16_t ok_code = 1102;

    /// Builds the lines and shows the window; false when no background slot was free.
    bool open(ui::Desktop& desktop, Language language);
    void close(ui::Desktop& desktop);
    void scroll(ui::Desktop& desktop, std::int64_t delta);
    /// The frame's input while open.
    void update(ui::Desktop& desktop);
    /// Positive steps (away from the user) scroll up.
    void wheel(ui::Desktop& desktop, int steps);
    void draw(ui::Desktop& desktop);

    bool shown = false;
    Language language = Language::de;
    std::vector<HelpLine> lines;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::uint64_t top = 0;
    std::uint64_t visible = 1;
    std::vector<ui::HitEntry> hits;
    render::Rect up_arrow;
    render::Rect down_arrow;
    render::Rect track;
    ui::ScrollColumn scroll_state;

private:
    ui::ScrollGeometry geometry() const { return {up_arrow, down_arrow, track}; }
};

/// The key table as the help lists it, without the map editor's group.
std::vector<HelpLine> build_help_lines(Language language);
std::string help_title(Language language);
/// The two footer lines, upper-cased for the game font; a line that would reach the OK button ends
/// in "..".
std::vector<std::string> help_footer_lines(Language language);
/// A key name as the key columns of the key help and the key bindings window show it: cut to the
/// 20 characters that end a character before the description column.
std::string key_column_text(std::string keys);

} // namespace vlm::app
