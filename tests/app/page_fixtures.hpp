#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <vlm/app/keymap.hpp>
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

} // namespace vlm::test
