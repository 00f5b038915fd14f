#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::ui {

class Canvas;

/// The System menu picture's own rows, top to bottom.
namespace menu_row {
inline constexpr std::uint16_t new_game = 160;
inline constexpr std::uint16_t load_game = 161;
inline constexpr std::uint16_t save_game = 162;
inline constexpr std::uint16_t options = 163;
inline constexpr std::uint16_t game_info = 164;
inline constexpr std::uint16_t game_speed = 165;
inline constexpr std::uint16_t pause = 166;
inline constexpr std::uint16_t quit = 167;
inline constexpr std::uint16_t first = new_game;
inline constexpr std::uint16_t last = quit;
inline constexpr std::size_t count = last - first + 1;
} // namespace menu_row

/// The picture's rows are 20 pixels high from this line on.
inline constexpr std::int32_t menu_head_height = 13;
inline constexpr std::int32_t menu_row_pitch = 20;
inline constexpr std::int32_t menu_min_width = 144;
inline constexpr std::int32_t menu_min_height = 192;
inline constexpr std::int32_t menu_text_rows = 13;
inline constexpr std::int32_t menu_widest_text = 124;
inline constexpr std::uint16_t menu_hit_flags = 0x2000;

inline constexpr std::int32_t menu_row_top(std::size_t row) {
    return menu_row_pitch * static_cast<std::int32_t>(row) + menu_head_height;
}

/// An item of the program's own on the menu.
struct MenuItem {
    /// 168 or more; 160..167 are the picture's rows.
    std::uint16_t id = 0;
    std::string label;
    /// The picture row the item is placed before.
    std::uint16_t anchor = 0;

    bool operator==(const MenuItem&) const = default;
};

/// The lettering cut out of a menu picture whose row texts are known, with its spacing, so that
/// new items look like the picture's own. Letters the picture lacks come from a fallback font.
class MenuLetters {
public:
    /// Pixel values of a glyph; `transparent` is left alone.
    static constexpr std::uint16_t transparent = 0xFFFF;

    struct Glyph {
        std::int32_t width = 0; ///< 0 or less: not taken
        std::vector<std::uint16_t> pixels;
    };

    MenuLetters() = default;
    /// Label i belongs to the picture's row i; an empty span takes no letters.
    MenuLetters(const formats::IndexedImage& picture, std::span<const std::string_view> labels);

    std::array<Glyph, 256> glyphs;
    std::int32_t height = 0;
    std::int32_t gap = 1;
    std::int32_t space = 6;
    std::uint8_t text_colour = 187;
    const formats::BitmapFont* fallback = nullptr;

    void set_fallback(const formats::BitmapFont* font) { fallback = font; }
    std::int32_t glyph_width(char character) const;
    std::size_t letter_count() const;
    bool can_write(std::string_view text) const;
    std::int32_t text_width(std::string_view text) const;
    /// The gap and space for the text: narrower when it would not fit otherwise.
    std::pair<std::int32_t, std::int32_t> spacing_for(std::string_view text) const;
    /// Left edge at x, top of the letters at y.
    void draw(Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y) const;

private:
    std::int32_t raw_width(std::string_view text, std::int32_t letter_gap, std::int32_t word_space) const;
    /// Walks the letters of a text: blanks only end words; `place` gets each letter and its
    /// offset from the left edge. Returns the width.
    template <typename Place>
    std::int32_t lay_out(std::string_view text, std::int32_t letter_gap, std::int32_t word_space, Place&& place) const {
        std::int32_t x = 0;
        bool first = true, blank_before = false;
        for (const char c : text) {
            if (c == ' ') {
                blank_before = true;
                continue;
            }
            if (!first) x += blank_before ? word_space : letter_gap;
            place(c, x);
            x += glyph_width(c);
            first = false;
            blank_before = false;
        }
        return x;
    }
};

/// The texts of the German picture's eight rows.
std::span<const std::string_view> system_menu_labels();

/// Rows from top to bottom: per picture row, the items anchored before it, then the row itself
/// unless bit (row - 160) of `hidden` is set.
std::vector<std::uint16_t> menu_rows(std::span<const MenuItem> items, std::uint8_t hidden);
std::int32_t menu_row_of(std::uint16_t code, std::span<const MenuItem> items, std::uint8_t hidden);
std::int32_t menu_bottom_edge(std::size_t items, std::uint8_t hidden);
/// Kind 2 entries relative to the menu's origin, ending with an all-zero entry.
std::vector<HitEntry> menu_hit_areas(bool game_running, std::span<const MenuItem> items, std::uint8_t hidden);
render::Point submenu_origin(std::int32_t row, std::int32_t menu_x, std::int32_t base_y);
render::Point submenu_origin_of_code(std::uint16_t code, std::int32_t menu_x, std::int32_t base_y);

/// At least 144 x 192 pixels with all its pixel bytes: a picture with rows to hide and room for items.
bool can_compose_system_menu(const formats::IndexedImage& picture);

/// The menu picture with its rows hidden and the items written in; a copy of the picture when
/// there is nothing to change or it is too small to be a menu.
formats::IndexedImage compose_system_menu(const formats::IndexedImage& picture, std::span<const MenuItem> items,
                                          const MenuLetters& letters, const formats::BitmapFont* fallback,
                                          std::uint8_t hidden);

} // namespace vlm::ui
