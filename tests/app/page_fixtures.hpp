#pragma once
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/keymap.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/ui/desktop.hpp>

#include "../ui/title_fixtures.hpp"

namespace vlm::test {

/// A desktop of any canvas size over a patterned screen, for the pages that size themselves to it.
struct SizedDesktop {
    formats::BitmapFont font = code_font();
    MemoryPictures pictures;
    render::Framebuffer8 fb;
    ui::Desktop desktop;

    explicit SizedDesktop(render::Size size = {640, 480}) : fb(size), desktop(fb, resources(), ui::CursorImage{}) {
        for (std::int32_t y = 0; y < size.height; ++y)
            for (std::int32_t x = 0; x < size.width; ++x)
                fb.set({x, y}, static_cast<std::uint8_t>((x + 2 * y) % 97 + 20));
    }
    ui::DesktopResources resources() {
        ui::DesktopResources r;
        r.fonts = {&font, &font, &font, &font};
        r.pictures = &pictures;
        return r;
    }
    std::vector<std::uint8_t> pixels() const { return {fb.pixels().begin(), fb.pixels().end()}; }
    /// The pixels of a rectangle, row by row (the test font's hint lines run past a window's edge).
    std::vector<std::uint8_t> pixels(render::Rect r) const {
        std::vector<std::uint8_t> out;
        for (std::int32_t y = r.y; y < r.y + r.height; ++y)
            for (std::int32_t x = r.x; x < r.x + r.width; ++x)
                out.push_back(fb.at({x, y}));
        return out;
    }
    /// Fills every background slot, as windows left open would.
    void fill_backgrounds() {
        for (std::int32_t id = 0; id < static_cast<std::int32_t>(ui::BackgroundStack::slot_count); ++id)
            desktop.backgrounds.save(desktop.canvas, 9000 + id, 0, 0, 4, 4);
    }
};

inline ui::KeyInput key_of(ui::KeyKind kind, std::uint8_t character = 0, bool shift = false) {
    ui::KeyInput key;
    key.kind = kind;
    key.character = character;
    key.shift = shift;
    return key;
}

/// A left click at a canvas point, pressed in one frame and released in the next.
template <typename Page>
void click_page(Page& page, ui::Desktop& desktop, render::Point at) {
    desktop.input.move_to(at);
    desktop.input.set_button(false, true);
    page.update(desktop);
    desktop.input.set_button(false, false);
    page.update(desktop);
}

template <typename Page>
void right_click_page(Page& page, ui::Desktop& desktop) {
    desktop.input.set_button(true, true);
    page.update(desktop);
    desktop.input.set_button(true, false);
    page.update(desktop);
}

/// The player's keys for the length of a test.
class KeyOverrides {
public:
    explicit KeyOverrides(const std::map<std::string, std::string>& keys) { app::set_key_overrides(keys); }
    ~KeyOverrides() { app::set_key_overrides({}); }
    KeyOverrides(const KeyOverrides&) = delete;
    KeyOverrides& operator=(const KeyOverrides&) = delete;
};

/// A font of whole 8-pixel cells (the blank empty), so that the ink of a drawn line ends where
/// its last cell does.
inline formats::BitmapFont block_font(formats::FontVariant variant, std::uint32_t rows) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t g = 0; g < 96; ++g)
        for (std::uint32_t r = 0; r < rows; ++r)
            bytes.push_back(g == 0 ? 0 : 0xFF);
    return formats::BitmapFont("BLOCK.M08", variant, rows, bytes);
}

/// The hint fonts as the game data has them: the game font's 9 pixels a character and 4 a blank,
/// and the small 8-pixel font's 6 and 3, both of whole cells.
struct HintFonts {
    formats::BitmapFont game = block_font(formats::FontVariant::large, 16);
    formats::BitmapFont small = block_font(formats::FontVariant::small, 8);
    explicit HintFonts(ui::Desktop& desktop) {
        desktop.resources.fonts.large16 = &game;
        desktop.resources.fonts.small8 = &small;
    }
};

/// The last column a line of whole cells drawn from x reaches, with those steps.
inline std::int32_t line_end(std::string_view line, std::int32_t x, std::int32_t character, std::int32_t blank) {
    std::int32_t end = x - 1;
    for (const char c : line) {
        if (c != ' ') end = x + 7;
        x += c == ' ' ? blank : character;
    }
    return end;
}

/// The last column of a rectangle that holds the colour; one left of it when none does.
inline std::int32_t last_column_of(const render::Framebuffer8& fb, render::Rect r, std::uint8_t colour) {
    for (std::int32_t x = r.x + r.width - 1; x >= r.x; --x)
        for (std::int32_t y = r.y; y < r.y + r.height; ++y)
            if (fb.at({x, y}) == colour) return x;
    return r.x - 1;
}

/// The lines in the game character set, as the windows convert their texts.
inline std::vector<std::string> in_game_charset(const std::vector<std::string>& utf8) {
    std::vector<std::string> lines;
    for (const std::string& line : utf8)
        lines.push_back(app::to_game_charset(line));
    return lines;
}

/// Checks each hint line (in the game character set) as drawn from (x, top) in steps of 11 in a
/// font of whole cells with those steps: its ink ends where its last cell does, left of `stop`
/// (the button beside the lines). Each line is read in the rows only it covers, as a game-font
/// line of 16 rows reaches into the next one's.
inline void expect_hint_lines(const render::Framebuffer8& fb, std::int32_t x, std::int32_t stop, std::int32_t top,
                              const std::vector<std::string>& lines, std::int32_t rows, std::int32_t character,
                              std::int32_t blank) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::int32_t y = top + 11 * static_cast<std::int32_t>(i);
        const std::int32_t from = i == 0 ? y : y + std::max(0, rows - 11);
        const std::int32_t to = i + 1 < lines.size() ? y + 10 : y + rows - 1;
        const std::int32_t end = last_column_of(fb, {x, from, stop - x, to - from + 1}, 187);
        EXPECT_EQ(end, line_end(lines[i], x, character, blank)) << lines[i];
        EXPECT_LT(end, stop - 1) << lines[i];
    }
}

} // namespace vlm::test
