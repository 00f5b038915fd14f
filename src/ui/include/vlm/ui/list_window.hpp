#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/fmt_renderer.hpp>
#include <vlm/ui/hit_list.hpp>

namespace vlm::ui {

class Canvas;
class Desktop;
class InputRouter;

/// The System menu's list windows show ten rows of this height in their window description.
inline constexpr std::int32_t list_row_height = 19;
inline constexpr std::size_t list_base_rows = 10;
/// Hit codes of a list window: row i reports first + i, the arrows their own codes.
inline constexpr std::uint32_t list_row_code = 1001;
inline constexpr std::uint16_t list_scroll_up_code = 1100;
inline constexpr std::uint16_t list_scroll_down_code = 1101;

/// A scroll column's parts, relative to its window's origin.
struct ScrollGeometry {
    render::Rect up;
    render::Rect down;
    render::Rect track;

    bool operator==(const ScrollGeometry&) const = default;
};

/// The pointer's hold on one scroll column.
struct ScrollColumn {
    enum Mode : std::uint8_t { idle = 0, dragging = 1, paging = 2 };

    std::uint8_t mode = idle;
    std::int32_t grab = 0;
    std::int32_t repeat = 0;
    bool drawn_pressed = false;

    /// The new first row and whether it changed.
    std::pair<std::size_t, bool> handle(const InputRouter& router, render::Point origin, const ScrollGeometry& geometry,
                                        std::size_t first, std::size_t visible, std::size_t total);
    /// Redraws the thumb when its pressed look changed.
    void update_thumb(Desktop& desktop, render::Point origin, const ScrollGeometry& geometry, std::size_t first,
                      std::size_t visible, std::size_t total);
};

/// How many rows a list of `count` entries gets below y, keeping the window's bottom above
/// `bottom`.
std::size_t list_rows_for(std::size_t count, std::uint64_t max_rows, std::int32_t y, std::int32_t height,
                          std::int32_t bottom, bool shrink);
/// The description with its last row record dropped or repeated to make `rows` rows.
formats::FmtWindow grown_rows(const formats::FmtWindow& window, std::size_t rows);
/// `grown_rows`, then the window and its wide records widened by `widen` pixels.
formats::FmtWindow grown_list_window(const formats::FmtWindow& window, std::size_t rows, std::int32_t widen);

/// Fills the row boxes and writes the entries into them; fields are tab-separated, and an entry
/// with vertical tabs is laid out by `draw_row_columns`.
void draw_list_rows(Desktop& desktop, const DrawnWindow& window, render::Point origin,
                    std::span<const std::string> entries, std::size_t rows);
/// Up to three parts separated by vertical tabs: the first from the left, the others against the
/// right edge; the first is cut with ".." when it does not fit.
void draw_row_columns(Desktop& desktop, const formats::BitmapFont& font, std::string_view text, std::int32_t left,
                      std::int32_t right, std::int32_t top);
void draw_list_mark(Desktop& desktop, render::Point origin, char character);

ScrollGeometry list_scroll_geometry(std::size_t rows);
/// The arrows' entries, before the list's end entry when it has one.
void add_scroll_hits(std::vector<HitEntry>& hits, const ScrollGeometry& geometry, std::uint16_t up, std::uint16_t down);
void add_list_scroll_hits(std::vector<HitEntry>& hits, std::size_t rows);
void draw_list_scroll_column(Desktop& desktop, render::Point origin, std::size_t first, std::size_t total,
                             std::size_t rows, bool pressed);

/// The thumb's top and length on the track.
std::pair<std::int32_t, std::int32_t> thumb_span(const render::Rect& track, std::size_t first, std::size_t visible,
                                                 std::size_t total);
void draw_thumb(Canvas& canvas, const render::Rect& track, std::size_t first, std::size_t visible, std::size_t total,
                bool pressed);

} // namespace vlm::ui
