#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/render/geometry.hpp>

namespace vlm::ui {

class Canvas;

/// What a hit entry is; kinds 3..8 and negative ones are skipped, 10 and above are grids.
enum class HitKind : std::int32_t { end = 0, rect = 1, window_rect = 2, origin = 9, grid = 10 };

/// Press looks chosen by bits 12-13 of an entry's flags (3 inverts like 0).
enum class PressStyle : std::uint16_t { invert = 0, outline = 1, swap = 2 };

/// The flag bit of an element that fires while the button is held.
inline constexpr std::uint16_t hold_flag = 0x40;
/// The flags window drawing gives its buttons: the colour swap.
inline constexpr std::uint16_t swap_flags = 0x2000;
/// Grid cells report kind + this + their index, so that a kind-10 grid starts at 256.
inline constexpr std::int32_t grid_id_base = 246;
/// A grid edge at this value or above is an absolute screen coordinate (value less this).
inline constexpr std::int32_t absolute_grid_edge = 1000;

PressStyle press_style(std::uint16_t flags);

/// One clickable area of a drawn window, with inclusive corners relative as its kind says.
struct HitEntry {
    std::int32_t kind = 0;
    std::uint32_t id = 0;
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::uint16_t flags = 0;
    std::int32_t columns = 0;
    std::int32_t cell_width = 0;
    std::int32_t gap_x = 0;
    std::int32_t rows = 0;
    std::int32_t cell_height = 0;
    std::int32_t gap_y = 0;
    std::int32_t grid_x = 0;
    std::int32_t grid_y = 0;

    bool operator==(const HitEntry&) const = default;

    static HitEntry area(HitKind kind, std::uint32_t id, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                         std::int32_t y1, std::uint16_t flags) {
        HitEntry entry;
        entry.kind = static_cast<std::int32_t>(kind);
        entry.id = id;
        entry.x0 = x0;
        entry.y0 = y0;
        entry.x1 = x1;
        entry.y1 = y1;
        entry.flags = flags;
        return entry;
    }
    static HitEntry origin(std::int32_t x, std::int32_t y) {
        HitEntry entry;
        entry.kind = static_cast<std::int32_t>(HitKind::origin);
        entry.x0 = x;
        entry.y0 = y;
        return entry;
    }
};

/// The entry (or grid cell) under the pointer, with its screen rectangle.
struct Hit {
    std::uint32_t id = 0;
    std::uint16_t flags = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool found = false;

    bool operator==(const Hit&) const = default;
    render::Rect rect() const { return {x, y, width, height}; }
};

/// The first hit over the lists in order (null ones skipped); origin entries move every later
/// entry, also those of later lists, and `offset` moves window-relative entries and grids.
Hit find_hit(std::span<const std::vector<HitEntry>* const> lists, render::Point pointer, render::Point offset);

/// The one area shown pressed, remembered so that the look can be taken off exactly.
struct PressMark {
    bool shown = false;
    render::Rect area;
    std::uint16_t flags = 0;
    /// Parts of `area` that keep their pixels, such as a text field inside a button.
    std::vector<render::Rect> exclusions;

    void show(Canvas& canvas, bool on);
    void hide(Canvas& canvas);
    /// Whether the look was shown; it is off afterwards.
    bool take(Canvas& canvas);
    /// Follows the pointer: the look sits on the pressed hit, or nowhere.
    void update(Canvas& canvas, const Hit& hit, bool pressed);
};

} // namespace vlm::ui
