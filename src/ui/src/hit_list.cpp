/*
 * Finds which clickable area lies under the pointer and keeps the pressed look of one such area on
 * the canvas. find_hit walks the lists in order and returns the first match with its id, flags and
 * rectangle. PressMark remembers the rectangle and flags it last applied, because taking the
 * effect off needs the same values again.
 */
#include <vlm/ui/hit_list.hpp>

#include <vlm/ui/canvas.hpp>

namespace vlm::ui {

PressStyle press_style(std::uint16_t flags) {
    // The style sits in bits 12 and 13: flags of 0x2000 give 2, and 0x3000 gives 3, which is
    // treated as invert.
    const auto style = static_cast<std::uint16_t>((flags >> 12) & 3);
    return style == 3 ? PressStyle::invert : static_cast<PressStyle>(style);
}

namespace {

/// A grid edge: absolute at 1000 and above, else relative to the origin and the offset.
std::int64_t grid_edge(std::int32_t value, std::int32_t origin, std::int32_t offset) {
    return value >= absolute_grid_edge ? std::int64_t{value} - absolute_grid_edge
                                       : std::int64_t{value} + origin + offset;
}

} // namespace

Hit find_hit(std::span<const std::vector<HitEntry>* const> lists, render::Point pointer, render::Point offset) {
    // Sums in 64 bits: entries of a game's own lists may hold any int32.
    std::int64_t origin_x = 0;
    std::int64_t origin_y = 0;
    const std::int64_t px = pointer.x;
    const std::int64_t py = pointer.y;
    for (const std::vector<HitEntry>* list : lists) {
        if (list == nullptr) continue;
        for (const HitEntry& e : *list) {
            // Ends this list only; the search goes on with the next one.
            if (e.kind == static_cast<std::int32_t>(HitKind::end)) break;
            if (e.kind == static_cast<std::int32_t>(HitKind::origin)) {
                // The origin replaces the earlier one and stays in force across the following
                // lists until another origin entry comes.
                origin_x = e.x0;
                origin_y = e.y0;
                continue;
            }
            if (e.kind == static_cast<std::int32_t>(HitKind::rect) ||
                e.kind == static_cast<std::int32_t>(HitKind::window_rect)) {
                // A window_rect moves with the offset passed by the caller, while a plain rect
                // stays where its origin puts it.
                const bool shifted = e.kind == static_cast<std::int32_t>(HitKind::window_rect);
                const std::int64_t ox = origin_x + (shifted ? offset.x : 0);
                const std::int64_t oy = origin_y + (shifted ? offset.y : 0);
                if (ox + e.x0 <= px && px <= ox + e.x1 && oy + e.y0 <= py && py <= oy + e.y1)
                    return {e.id,
                            e.flags,
                            static_cast<std::int32_t>(ox + e.x0),
                            static_cast<std::int32_t>(oy + e.y0),
                            static_cast<std::int32_t>(std::int64_t{e.x1} - e.x0 + 1),
                            static_cast<std::int32_t>(std::int64_t{e.y1} - e.y0 + 1),
                            true};
                continue;
            }
            if (e.kind < static_cast<std::int32_t>(HitKind::grid)) continue;
            if (e.columns <= 0 || e.rows <= 0 || e.cell_width <= 0 || e.cell_height <= 0) continue;
            const std::int64_t dx = px - grid_edge(e.grid_x, static_cast<std::int32_t>(origin_x), offset.x);
            const std::int64_t dy = py - grid_edge(e.grid_y, static_cast<std::int32_t>(origin_y), offset.y);
            if (dx < 0 || dy < 0) continue;
            const std::int64_t pitch_x = std::int64_t{e.cell_width} + e.gap_x;
            const std::int64_t pitch_y = std::int64_t{e.cell_height} + e.gap_y;
            if (pitch_x <= 0 || pitch_y <= 0) continue;
            const std::int64_t column = dx / pitch_x;
            const std::int64_t row = dy / pitch_y;
            // The remainder test rejects the gaps. With cells 20 wide and a gap of 4 the pitch is
            // 24: dx 50 is column 2, remainder 2, a hit; dx 45 is column 1, remainder 21, in the
            // gap.
            if (column >= e.columns || row >= e.rows || dx % pitch_x >= e.cell_width || dy % pitch_y >= e.cell_height)
                continue;
            // Cells are numbered row by row: with 5 columns, row 2 and column 3 add 13 to the
            // grid's base id.
            return {static_cast<std::uint32_t>(std::int64_t{e.kind} + grid_id_base + row * e.columns + column),
                    e.flags,
                    static_cast<std::int32_t>(px - dx % pitch_x),
                    static_cast<std::int32_t>(py - dy % pitch_y),
                    e.cell_width,
                    e.cell_height,
                    true};
        }
    }
    return {};
}

void PressMark::show(Canvas& canvas, bool on) {
    if (!on || shown) return;
    canvas.press_effect(area, flags, false, exclusions);
    shown = true;
}

void PressMark::hide(Canvas& canvas) {
    if (!shown) return;
    canvas.press_effect(area, flags, true, exclusions);
    shown = false;
}

// Returns whether the mark was on, which can be handed to show later to bring the same mark back.
bool PressMark::take(Canvas& canvas) {
    const bool was = shown;
    hide(canvas);
    return was;
}

void PressMark::update(Canvas& canvas, const Hit& hit, bool pressed) {
    const bool wanted = pressed && hit.found && hit.flags != 0;
    if (!wanted) {
        hide(canvas);
        return;
    }
    // The same area is not pressed a second time, so repeated polls over one button leave its
    // pixels alone.
    if (shown && hit.rect() == area && hit.flags == flags) return;
    // The old mark must come off before area and flags are overwritten, since hide still needs
    // them.
    hide(canvas);
    area = hit.rect();
    flags = hit.flags;
    canvas.press_effect(area, flags, false, exclusions);
    shown = true;
}

} // namespace vlm::ui
