#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <vlm/formats/indexed_image.hpp>
#include <vlm/ui/clock_names.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/layer_plane.hpp>
#include <vlm/ui/screen_layout.hpp>

namespace vlm::ui {

class Canvas;
class Desktop;

/// What the map screen's frame shows this time; filled by the application for each drawing.
struct MapFrameOptions {
    std::int32_t satellite_stage = 1; ///< 1..3, others clamped; picks the satellite pictures
    bool column_b = false;            ///< "MENUC1B.256" instead of "MENUC1A.256"
    bool lower_4 = false;             ///< the lower column picture of group 4 instead of 3
    bool lower_b = false;             ///< the lower column picture of variant B instead of A
    bool quick_menu = false;          ///< "MENUQK.256" replaces the column pictures
    bool extra_button = false;        ///< the quick menu gets the demolish button
    ClockTime clock;
    std::uint8_t clock_mode = 0; ///< non-zero: 12-hour clock
};

/// Drawn between two steps of the frame; may be empty.
using FrameHook = std::function<void(Canvas&)>;

/// Colours of the demolish row and button.
namespace demolish_colour {
inline constexpr std::uint8_t ink = 10;
inline constexpr std::uint8_t field = 252;
inline constexpr std::uint8_t outline = 242;
} // namespace demolish_colour

/// The desktop's picture of that name; null, with an error log, when it has none.
const formats::IndexedImage* find_picture(Desktop& desktop, std::string_view name);
/// The picture with its stretch bands; nothing when it is missing.
void draw_named_picture(Desktop& desktop, std::string_view name, const PictureLayout& layout);

/// Title bar, System menu bar, day panel and clock, left column, satellite column and report bar
/// at the places of `extension`, with the gaps of a wider canvas filled. Missing pictures are
/// logged and left out.
void draw_map_frame(Desktop& desktop, const Extension& extension, const MapFrameOptions& options,
                    const ClockNames& clock_names, const FrameHook& after_left_column,
                    const FrameHook& after_satellite);
/// The left column alone: the quick menu or the column pictures.
void draw_quick_menu(Desktop& desktop, const Extension& extension, const MapFrameOptions& options);
/// The bottom bar alone, its left part and edge included.
void draw_report_bar(Desktop& desktop, const Extension& extension);
/// The left column's buttons (quick-menu cells 256..283, or the column's codes 128, 130 and 131),
/// ended by an end mark.
std::vector<HitEntry> left_column_hits(const Extension& extension, bool quick_menu, bool flush_left, bool extra_button);

/// UTF-8 in the menu's small built-in letters; characters without a letter leave 4 pixels.
void draw_menu_label(Canvas& canvas, std::string_view text, std::int32_t x, std::int32_t y, std::uint8_t colour);
std::int32_t menu_label_width(std::string_view text);

void draw_demolish_icon(Canvas& canvas, std::int32_t x, std::int32_t y, std::uint8_t colour);
/// Moves the quick menu's lower buttons down a row and puts the demolish button in their place.
void draw_demolish_button(Canvas& canvas);
/// The demolish row of the building window, from the rows of its picture, with the label.
void draw_demolish_row(Canvas& canvas, const formats::IndexedImage& building, std::string_view label);
/// Whether the left column reaches below the demolish row.
bool demolish_row_fits(const Extension& extension);

} // namespace vlm::ui
