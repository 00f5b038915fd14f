/*
 * Draws the fixed frame around the map from named pictures and small built-in bitmaps, and builds
 * the hit areas of the left column. draw_map_frame paints the parts in order and calls two hooks
 * in between, so that callers can add to the left column and the satellite part before later parts
 * are drawn. The positions come from an Extension, whose layouts stretch the pictures to the
 * canvas. The quick-menu and extra-button choices must be the same for drawing and for
 * left_column_hits, or clicks would not match the picture.
 */
#include <vlm/ui/map_frame.hpp>

#include <algorithm>
#include <array>
#include <string>

#include <vlm/core/log.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/colours.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::ui {
namespace {

constexpr std::size_t glyph_rows = 7;

// A glyph's rows may have blank columns at the sides; span_of measures the set ones, so that
// spacing is proportional.
struct MenuGlyph {
    char32_t code;
    std::array<std::string_view, glyph_rows> rows;
};

// clang-format off
//  char     rows 1 to 7, "#" set
constexpr std::array<MenuGlyph, 13> menu_glyphs{{
    {U'A',    {"...##...", "..####..", "..#.##..", ".##..##.", ".######.", ".##..##.", "###..###"}},
    {U'D',    {"#####..", ".##.##.", ".##..##", ".##..##", ".##..##", ".##.##.", "#####.."}},
    {U'b',    {"###....", ".##....", ".#####.", ".##..##", ".##..##", ".##..##", "######."}},
    {U'e',    {"......", "......", ".####.", "##..##", "######", "##....", ".#####"}},
    {U'h',    {"###.....", ".##.....", ".#####..", ".##..##.", ".##..##.", ".##..##.", "###..###"}},
    {U'i',    {".##.", "....", "###.", ".##.", ".##.", ".##.", "####"}},
    {U'l',    {"###.", ".##.", ".##.", ".##.", ".##.", ".##.", "####"}},
    {U'm',    {"..........", "..........", "########..", ".##.##.##.", ".##.##.##.", ".##.##.##.", "###.##.###"}},
    {U'n',    {"........", "........", "###.##..", ".###.##.", ".##..##.", ".##..##.", "###..###"}},
    {U'o',    {"......", "......", ".####.", "##..##", "##..##", "##..##", ".####."}},
    {U'r',    {".......", ".......", "###.##.", ".###.##", ".##....", ".##....", "####..."}},
    {U's',    {"......", "......", ".#####", "##....", ".####.", "....##", "#####."}},
    {U'\u00DF', {".###..", "##.##.", "##.##.", "##.#..", "##..#.", "##.##.", "##.#.."}},
}};

constexpr std::array<std::string_view, 12> demolish_icon{{
    "..##........",
    ".#.#.#......",
    ".#.#..##....",
    ".#.#....##..",
    ".#.#......#.",
    "...#...#####",
    ".##....#.#.#",
    "####...#####",
    "####...#####",
    ".##..#######",
    ".....#.....#",
    ".....#######",
}};

//   base  columns  cell width  rows  cell height  row gap  x   y
struct QuickCells { std::int32_t base, columns, width, rows, height, gap, x, y; };
// Each base follows the last number of the group before: 10 plus 5 cells gives 15, 15 plus 5 gives
// 20, 20 plus 10 gives 30. A changed row count would break this chain.
constexpr std::array<QuickCells, 4> quick_cells{{
    {10,   1,       15,         5,    17,          1,       1,  73},
    {15,   1,       14,         5,    17,          1,       16, 77},
    {20,   1,       15,         10,   17,          1,       1,  178},
    {30,   1,       14,         7,    17,          1,       16, 183},
}};
// Continues the last group above: 30 + 7 = 37 is its number, and 183 + 7 * (17 + 1) = 309 its top.
// draw_demolish_button paints the same place.
constexpr QuickCells demolish_cell{37, 1, 14, 1, 17, 1, 16, 309};
// clang-format on

/// What a missing glyph and a broken UTF-8 sequence advance.
constexpr std::int32_t no_glyph_advance = 4;
constexpr std::uint16_t left_column_flags = 11;
/// Codes of the three parts of the left column without the quick menu.
constexpr std::uint32_t column_code_top = 128;
constexpr std::uint32_t column_code_middle = 130;
constexpr std::uint32_t column_code_lower = 131;

/// The span of set columns over all rows.
struct GlyphSpan {
    std::int32_t left = 0;
    std::int32_t width = 0;
};

// A glyph without any set column gives width 0 instead of a difference from npos.
GlyphSpan span_of(const MenuGlyph& glyph) {
    std::size_t left = std::string_view::npos, right = 0;
    for (const std::string_view row : glyph.rows) {
        const std::size_t first = row.find('#');
        if (first == std::string_view::npos) continue;
        left = std::min(left, first);
        right = std::max(right, row.rfind('#'));
    }
    if (left == std::string_view::npos) return {};
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(right - left + 1)};
}

const MenuGlyph* glyph_of(char32_t code) {
    for (const MenuGlyph& glyph : menu_glyphs)
        if (glyph.code == code) return &glyph;
    return nullptr;
}

/// One-byte characters and two-byte sequences; any other byte, or a lead without its second
/// byte, is a blank.
template <typename Each>
void each_character(std::string_view text, Each&& each) {
    // The second argument of `each` tells whether the character is the last. The bytes C3 9F give
    // (3 << 6) | 1F = DF, one character, while a three-byte sequence gives three blanks.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        char32_t code = U' ';
        std::size_t length = 1;
        if (b < 0x80) {
            code = b;
        } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size() &&
                   (static_cast<std::uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
            code = static_cast<char32_t>(((b & 0x1F) << 6) | (static_cast<std::uint8_t>(text[i + 1]) & 0x3F));
            length = 2;
        }
        i += length;
        each(code, i == text.size());
    }
}

// Paints only the "#" cells and leaves the background as it is. `left` is the pattern column that
// lands on x.
void put_pattern(Canvas& canvas, std::span<const std::string_view> rows, std::int32_t x, std::int32_t y,
                 std::int32_t left, std::uint8_t colour) {
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c] == '#')
                canvas.put_pixel(x + static_cast<std::int32_t>(c) - left, y + static_cast<std::int32_t>(r), colour);
}

HitEntry grid_entry(const QuickCells& cells) {
    HitEntry entry;
    entry.kind = cells.base;
    entry.flags = left_column_flags;
    entry.columns = cells.columns;
    entry.cell_width = cells.width;
    entry.rows = cells.rows;
    entry.cell_height = cells.height;
    entry.gap_y = cells.gap;
    entry.grid_x = cells.x;
    entry.grid_y = cells.y;
    return entry;
}

} // namespace

// Logs a missing picture and returns null, so callers skip that part and the rest of the frame
// still appears.
const formats::IndexedImage* find_picture(Desktop& desktop, std::string_view name) {
    const formats::IndexedImage* picture =
        desktop.resources.pictures ? desktop.resources.pictures->picture(name) : nullptr;
    if (!picture) VLM_LOG("ui", error, "picture {} is not available (map screen frame)", name);
    return picture;
}

void draw_named_picture(Desktop& desktop, std::string_view name, const PictureLayout& layout) {
    if (const formats::IndexedImage* picture = find_picture(desktop, name))
        desktop.canvas.draw_picture_in(*picture, layout);
}

void draw_map_frame(Desktop& desktop, const Extension& extension, const MapFrameOptions& options,
                    const ClockNames& clock_names, const FrameHook& after_left_column,
                    const FrameHook& after_satellite) {
    VLM_LOG_SCOPE("draw_map_frame", "canvas={}x{} stage={} quick={}", extension.canvas.width, extension.canvas.height,
                  options.satellite_stage, options.quick_menu);
    CursorGuard guard(desktop);
    Canvas& canvas = desktop.canvas;
    draw_named_picture(desktop, "MENUTTL1.256", extension.title_bar);
    desktop.draw_picture("MENUSYS1.256", extension.system_menu.x, extension.system_menu.y, -1);
    // The gap a wide canvas opens left of the day panel repeats the panel's first two columns.
    if (const formats::IndexedImage* day = find_picture(desktop, "MENUDAY.256")) {
        canvas.draw_picture_in(*day, extension.day_panel);
        const render::Rect& gap = extension.day_gap;
        if (gap.width > 0) {
            // Has to follow the panel itself. Column 1 fills gap.width pixels from gap.x + 1, one
            // past the gap: for a gap at 100 of width 10 it covers 101 to 110. A panel that starts
            // at 110 thus loses its own first column, which now stands at 100.
            canvas.draw_picture_column(*day, 0, {gap.x, gap.y, 1, gap.height});
            canvas.draw_picture_column(*day, 1, {gap.x + 1, gap.y, gap.width, gap.height});
        }
    }
    draw_quick_menu(desktop, extension, options);
    if (after_left_column) after_left_column(canvas);
    // The clamped stage selects both halves: 2 gives MENUSAT2.256 and MENUSATB.256, and 0 is drawn
    // as 1.
    const std::int32_t stage = std::clamp(options.satellite_stage, 1, 3);
    desktop.draw_picture("MENUSAT" + std::to_string(stage) + ".256", extension.satellite.x, extension.satellite.y, -1);
    draw_named_picture(desktop, std::string("MENUSAT") + static_cast<char>('A' + stage - 1) + ".256",
                       extension.satellite_lower);
    if (after_satellite) after_satellite(canvas);
    draw_report_bar(desktop, extension);
    if (const formats::BitmapFont* font = desktop.resources.fonts.small16)
        draw_clock(canvas, *font, clock_names, options.clock, options.clock_mode != 0, true, 0, extension.day_shift);
}

// Draws either the quick menu or the two-part column that replaces it; extra_button has an effect
// only with the quick menu.
void draw_quick_menu(Desktop& desktop, const Extension& extension, const MapFrameOptions& options) {
    CursorGuard guard(desktop);
    if (options.quick_menu) {
        draw_named_picture(desktop, "MENUQK.256", extension.quick_menu);
        // The button shifts pixels already on the canvas, so the menu picture must be drawn just
        // before. A second call without it would shift them again.
        if (options.extra_button) draw_demolish_button(desktop.canvas);
        return;
    }
    desktop.draw_picture(options.column_b ? "MENUC1B.256" : "MENUC1A.256", extension.quick_column.x,
                         extension.quick_column.y, -1);
    // With lower_4 set and lower_b clear, the name is MENUC4A.256.
    const std::string lower =
        std::string("MENUC") + (options.lower_4 ? '4' : '3') + (options.lower_b ? 'B' : 'A') + ".256";
    draw_named_picture(desktop, lower, extension.quick_column_lower);
}

void draw_report_bar(Desktop& desktop, const Extension& extension) {
    const formats::IndexedImage* picture = find_picture(desktop, "MENURPT.256");
    if (!picture) return;
    CursorGuard guard(desktop);
    Canvas& canvas = desktop.canvas;
    canvas.draw_picture_column(*picture, 0, extension.report_left);
    canvas.draw_picture_in(*picture, extension.report_bar);
    const ColumnRun& edge = extension.report_edge;
    const auto last = static_cast<std::int32_t>(picture->width) - 1;
    // The edge runs backwards through the picture, with its last column at edge.x and the one
    // before it at edge.x + 1. edge.count must not exceed the picture's width, or the column
    // number would go below 0.
    for (std::int32_t i = 0; i < edge.count; ++i)
        canvas.draw_picture_column(*picture, last - i, {edge.x + i, edge.y, 1, edge.height});
}

// The quick menu gets one grid entry for each group of buttons, the plain column three areas with
// single free rows at 231 and 336 between them. Only the lowest area grows with the stretched
// column.
std::vector<HitEntry> left_column_hits(const Extension& extension, bool quick_menu, bool flush_left,
                                       bool extra_button) {
    std::vector<HitEntry> hits;
    if (quick_menu) {
        for (const QuickCells& cells : quick_cells)
            hits.push_back(grid_entry(cells));
        if (extra_button) hits.push_back(grid_entry(demolish_cell));
    } else {
        const std::int32_t left = flush_left ? 0 : 2;
        constexpr std::int32_t right = 15;
        hits.push_back(HitEntry::area(HitKind::rect, column_code_top, left, 16, right, 230, left_column_flags));
        hits.push_back(HitEntry::area(HitKind::rect, column_code_middle, left, 232, right, 335, left_column_flags));
        hits.push_back(HitEntry::area(HitKind::rect, column_code_lower, left, 337, right,
                                      447 + extension.quick_column_lower.band_height, left_column_flags));
    }
    // A default entry closes the list, so further entries belong before it.
    hits.push_back(HitEntry{});
    return hits;
}

// Must advance exactly as draw_menu_label does, except for the gap of 1 after a final glyph. "Die"
// gives 7 + 1 + 4 + 1 + 6 = 19. A character without a glyph, the space included, adds 4 and no
// gap.
std::int32_t menu_label_width(std::string_view text) {
    std::int32_t width = 0;
    each_character(text, [&](char32_t code, bool last) {
        if (const MenuGlyph* glyph = glyph_of(code))
            width += span_of(*glyph).width + (last ? 0 : 1);
        else
            width += no_glyph_advance;
    });
    return width;
}

void draw_menu_label(Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y, std::uint8_t colour) {
    each_character(text, [&](char32_t code, bool) {
        const MenuGlyph* glyph = glyph_of(code);
        if (!glyph) {
            VLM_LOG("ui", trace, "menu label: no glyph for U+{:04X}", static_cast<std::uint32_t>(code));
            x += no_glyph_advance;
            return;
        }
        const GlyphSpan span = span_of(*glyph);
        put_pattern(canvas, glyph->rows, x, y, span.left, colour);
        x += span.width + 1;
    });
}

void draw_demolish_icon(Canvas& canvas, std::int32_t x, std::int32_t y, std::uint8_t colour) {
    put_pattern(canvas, demolish_icon, x, y, 0, colour);
}

void draw_demolish_button(Canvas& canvas) {
    // The lower quick-menu buttons move down by one button to make room; copied from the bottom
    // up, so that no row is read after it was written.
    constexpr std::int32_t left = 16, right = 30, top = 309, bottom = 405, shift = 18;
    render::Framebuffer8& fb = canvas.framebuffer();
    for (std::int32_t y = bottom; y >= top; --y) {
        // Rows whose target lies below the canvas are skipped; this also keeps the read at y
        // inside the framebuffer.
        if (y + shift >= fb.height()) continue;
        for (std::int32_t x = left; x <= right && x < fb.width(); ++x)
            canvas.put_pixel(x, y + shift, fb.at({x, y}));
    }
    // The field is the 14 by 17 cell of demolish_cell, x 16 to 29 and y 309 to 325. The outline
    // lies one pixel outside it, and the 12 by 12 icon is set in from its top left corner by 1 and
    // 2 pixels.
    canvas.fill_rect(16, 309, 29, 325, demolish_colour::field);
    canvas.frame(15, 308, 30, 326, demolish_colour::outline);
    draw_demolish_icon(canvas, 17, 311, demolish_colour::ink);
}

// Copies rows 188 to 209 of the building picture to canvas rows 439 to 460, then covers the copied
// text and icon fields with the label and the demolish icon.
void draw_demolish_row(Canvas& canvas, const formats::IndexedImage& building, std::string_view label) {
    constexpr std::int32_t first_row = 188, last_row = 209, to_row = 439;
    // The size check covers the rows read and the fields painted up to x 121. The pixel count is
    // checked too, because the loop indexes the pixels directly.
    if (building.width <= 121 || building.height <= static_cast<std::uint32_t>(last_row) ||
        building.pixels.size() != static_cast<std::size_t>(building.width) * building.height) {
        VLM_LOG("ui", warn, "BAUEN picture is {}x{}; the demolish row is not drawn", building.width, building.height);
        return;
    }
    for (std::int32_t row = first_row; row <= last_row; ++row)
        for (std::uint32_t x = 0; x < building.width; ++x)
            canvas.put_pixel(static_cast<std::int32_t>(x), to_row + row - first_row,
                             building.pixels[static_cast<std::size_t>(row) * building.width + x]);
    canvas.fill_rect(22, 441, 103, 454, colour::button);
    canvas.fill_rect(105, 439, 121, 456, demolish_colour::field);
    // Centres the label in the 82 pixels from 22 to 103: a width of 19 gives 31, so it starts at
    // 53. A label too wide for the field starts at 22 and runs over on the right.
    const std::int32_t half = (82 - menu_label_width(label)) / 2;
    draw_menu_label(canvas, label, half > 0 ? 22 + half : 22, 445, demolish_colour::ink);
    draw_demolish_icon(canvas, 107, 441, demolish_colour::ink);
}

// The demolish row ends at canvas row 460, and the column has to reach beyond that. A band height
// of 14 gives exactly 460 and is refused; 15 is the smallest that fits.
bool demolish_row_fits(const Extension& extension) {
    return extension.quick_column_lower.band_height + 446 > 460;
}

} // namespace vlm::ui
