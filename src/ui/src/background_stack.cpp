/*
 * Copies rectangles of a canvas, pixels together with layer tags, into a fixed set of slots so
 * that what is later drawn over them can be undone. A save takes the first free slot and gives it
 * a rising serial number; restoring looks the slot up by id, writes it back at the position the
 * caller passes and frees it. The serials, not the slot indices, tell the age of a save, which the
 * bulk restore and the covered-area query depend on. Rectangles may reach past the screen edges:
 * saving and writing back each clip for themselves.
 */
#include <vlm/ui/background_stack.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include <vlm/core/log.hpp>
#include <vlm/ui/canvas.hpp>

namespace vlm::ui {

namespace {

/// The columns of a rectangle row that lie inside [0, limit): the first column offset and the
/// count, both relative to the rectangle.
struct Span {
    std::int32_t first = 0;
    std::int32_t count = 0;
};

// The sum is taken in 64 bits so that a large x plus width cannot overflow. With x = -10, width 50
// and limit 640, begin is 0 and end is 40, giving first 10 and count 40. No overlap gives a count
// of 0.
Span inside(std::int32_t x, std::int32_t width, std::int32_t limit) {
    const std::int64_t begin = std::max<std::int64_t>(x, 0);
    const std::int64_t end = std::min<std::int64_t>(std::int64_t{x} + width, limit);
    if (end <= begin) return {};
    return {static_cast<std::int32_t>(begin - x), static_cast<std::int32_t>(end - begin)};
}

std::size_t area_of(std::int32_t width, std::int32_t height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

/// Whether every tag equals the first: each equals its neighbour.
bool uniform(std::span<const std::uint16_t> tags) {
    // Comparing the array with itself shifted by one element tests all neighbours in one call. The
    // size check comes first because size() - 1 would wrap around for an empty span.
    return tags.size() < 2 || std::memcmp(tags.data(), tags.data() + 1, (tags.size() - 1) * sizeof(std::uint16_t)) == 0;
}

/// The plane's tags under one row of a rectangle, and where they start in that row; read-only
/// from a const plane, so that reading leaves the plane's knowledge of its rows intact.
template <typename Tag>
struct PlaneRun {
    std::size_t first = 0;
    std::span<Tag> tags;
};

template <typename Plane>
auto plane_run(Plane& plane, std::int32_t x, std::int32_t y, std::int32_t width) {
    using Run = PlaneRun<typename decltype(plane.row(0, 0))::element_type>;
    // Columns left of the plane are skipped: x = -5 and width 20 give first 5 and at most 15 tags
    // from column 0. The early return also keeps width - first positive before it is cast to an
    // unsigned type.
    const std::int32_t first = std::max(0, -x);
    if (first >= width) return Run{};
    const auto row = plane.row(std::max(x, 0), y);
    const auto count = std::min(row.size(), static_cast<std::size_t>(width - first));
    return Run{static_cast<std::size_t>(first), row.first(count)};
}

} // namespace

bool BackgroundStack::save(const Canvas& canvas, std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height) {
    const auto free_slot = std::find_if(slots.begin(), slots.end(), [](const Slot& slot) { return !slot.used; });
    // Checked before anything is written, so a refused save leaves the slots unchanged. Sizes of 0
    // or less must stop here because area_of casts them to unsigned.
    if (free_slot == slots.end() || width <= 0 || height <= 0) {
        VLM_LOG("ui", error, "background save failed: id={} rect={},{} {}x{} slots_used={}", id, x, y, width, height,
                slots_used());
        return false;
    }
    const auto index = static_cast<std::size_t>(free_slot - slots.begin());
    Slot& slot = *free_slot;
    slot.used = true;
    slot.id = id;
    slot.width = width;
    slot.height = height;
    slot.serial = next_serial_++;
    xs[index] = x;
    ys[index] = y;

    const render::Framebuffer8& fb = canvas.framebuffer();
    slot.pixels.resize(area_of(width, height));
    const Span columns = inside(x, width, fb.width());
    const Span rows = inside(y, height, fb.height());
    // What lies outside the framebuffer is kept as 0; the rest is copied over without zeroing.
    const auto zero = [&](std::size_t from, std::size_t count) { std::memset(slot.pixels.data() + from, 0, count); };
    // Clears the rows above the framebuffer, or the whole block when nothing is visible. With y =
    // -3 and height 10, rows is {3, 7}: the first three rows are zeroed here and none remain for
    // the call below.
    zero(0, area_of(width, rows.count > 0 && columns.count > 0 ? rows.first : height));
    if (rows.count > 0 && columns.count > 0) {
        zero(area_of(width, rows.first + rows.count), area_of(width, height - rows.first - rows.count));
        // Full width on both sides implies x is 0 and the rows follow each other without a break,
        // so one copy does for all of them.
        if (columns.count == width && width == fb.width()) {
            std::memcpy(slot.pixels.data() + area_of(width, rows.first), fb.row(y + rows.first).data(),
                        area_of(width, rows.count));
        } else {
            for (std::int32_t i = rows.first; i < rows.first + rows.count; ++i) {
                std::uint8_t* line = slot.pixels.data() + area_of(width, i);
                std::memset(line, 0, static_cast<std::size_t>(columns.first));
                std::memcpy(line + columns.first, fb.row(y + i).data() + (x + columns.first),
                            static_cast<std::size_t>(columns.count));
                const std::int32_t after = columns.first + columns.count;
                std::memset(line + after, 0, static_cast<std::size_t>(width - after));
            }
        }
    }
    slot.tags.clear();
    slot.row_tags.clear();
    if (LayerPlane* plane = canvas.plane) {
        // One entry per row: 0 or more is the tag of the entire row, a negative entry is -1 - n
        // for the n-th full row kept in slot.tags. So -3 refers to stored row 2. Without a plane
        // the list stays empty, which put_back tests for.
        slot.row_tags.resize(static_cast<std::size_t>(height));
        const std::int32_t plane_width = plane->size().width;
        for (std::int32_t i = 0; i < height; ++i) {
            // A rectangle over whole rows (a window's usual background) asks the plane, which
            // knows its rows without scanning them; only a narrower one compares its own part.
            const std::optional<std::uint16_t> owner =
                x <= 0 && std::int64_t{x} + width >= plane_width ? plane->row_owner(y + i) : std::nullopt;
            // A rectangle wider than the plane has columns outside it that count as no_tag, so
            // another owner holds for the whole row only when the widths match exactly.
            if (owner && ((x == 0 && width == plane_width) || *owner == LayerPlane::no_tag)) {
                slot.row_tags[static_cast<std::size_t>(i)] = *owner;
                continue;
            }
            const auto run = plane_run(std::as_const(*plane), x, y + i, width);
            const bool whole = run.tags.size() == static_cast<std::size_t>(width);
            if (run.tags.empty() || ((whole || run.tags.front() == LayerPlane::no_tag) && uniform(run.tags))) {
                slot.row_tags[static_cast<std::size_t>(i)] = run.tags.empty() ? LayerPlane::no_tag : run.tags.front();
                continue;
            }
            // The number of rows stored so far, taken before the resize, is the new row's index.
            // The line pointer is fetched after the resize, which may move the buffer.
            const std::size_t stored = slot.tags.size() / static_cast<std::size_t>(width);
            slot.row_tags[static_cast<std::size_t>(i)] = -1 - static_cast<std::int32_t>(stored);
            slot.tags.resize(slot.tags.size() + static_cast<std::size_t>(width));
            std::uint16_t* line = slot.tags.data() + area_of(width, static_cast<std::int32_t>(stored));
            std::fill(line, line + run.first, LayerPlane::no_tag);
            std::copy(run.tags.begin(), run.tags.end(), line + run.first);
            std::fill(line + run.first + run.tags.size(), line + width, LayerPlane::no_tag);
        }
    }
    VLM_LOG("ui", trace, "background saved: id={} rect={},{} {}x{} slot={}", id, x, y, width, height, index);
    return true;
}

// The position may differ from the saved one, so clipping is done anew. Pixels that lay off the
// screen when saved come back as 0 if the new position brings them into view.
void BackgroundStack::put_back(Canvas& canvas, const Slot& slot, std::int32_t x, std::int32_t y) const {
    render::Framebuffer8& fb = canvas.framebuffer();
    const Span columns = inside(x, slot.width, fb.width());
    const Span rows = inside(y, slot.height, fb.height());
    if (columns.count > 0 && rows.count > 0) {
        if (columns.count == slot.width && slot.width == fb.width()) {
            std::memcpy(fb.row(y + rows.first).data(), slot.pixels.data() + area_of(slot.width, rows.first),
                        area_of(slot.width, rows.count));
        } else {
            for (std::int32_t i = rows.first; i < rows.first + rows.count; ++i)
                std::memcpy(fb.row(y + i).data() + (x + columns.first),
                            slot.pixels.data() + area_of(slot.width, i) + static_cast<std::size_t>(columns.first),
                            static_cast<std::size_t>(columns.count));
        }
    }
    LayerPlane* plane = canvas.plane;
    if (!plane) return;
    // A slot saved while the canvas had no plane carries no row tags; its rows then become no_tag.
    const bool has_tags = slot.row_tags.size() == static_cast<std::size_t>(slot.height);
    for (std::int32_t i = 0; i < slot.height; ++i) {
        const std::int32_t entry = has_tags ? slot.row_tags[static_cast<std::size_t>(i)] : LayerPlane::no_tag;
        if (entry >= 0) {
            // The plane skips a row that already has this one owner.
            plane->fill_row(x, y + i, slot.width, static_cast<std::uint16_t>(entry));
            continue;
        }
        const auto run = plane_run(*plane, x, y + i, slot.width);
        // The stored row spans the full rectangle width, so run.first skips the same columns in it
        // that lie left of the plane.
        const std::uint16_t* line = slot.tags.data() + area_of(slot.width, -1 - entry);
        std::copy(line + run.first, line + run.first + run.tags.size(), run.tags.begin());
    }
    plane->add_dirty({x, y, slot.width, slot.height});
}

void BackgroundStack::free(Slot& slot) {
    // The pixel buffer keeps its size: the next save overwrites every byte of it, and growing it
    // from empty would zero it first, a third pass over the bytes.
    slot.used = false;
    slot.row_tags.clear();
    slot.tags.clear();
}

// Returns slot_count when no used slot has the id. Ids are not checked for duplicates on saving;
// of two equal ones the lower slot index wins, whichever is older.
std::size_t BackgroundStack::find(std::int32_t id) const {
    for (std::size_t i = 0; i < slot_count; ++i)
        if (slots[i].used && slots[i].id == id) return i;
    return slot_count;
}

// Newer saves that overlap this one are not considered: the old pixels go over whatever is there
// now. Overlapping backgrounds therefore have to be restored in the reverse order of saving.
bool BackgroundStack::restore(Canvas& canvas, std::int32_t id, std::int32_t x, std::int32_t y) {
    const std::size_t index = find(id);
    if (index == slot_count) {
        VLM_LOG("ui", warn, "background restore: no slot with id={} (position {},{})", id, x, y);
        return false;
    }
    put_back(canvas, slots[index], x, y);
    // Freed only after the copy, since freeing clears the tags that put_back reads.
    free(slots[index]);
    return true;
}

// Gives up the slot without touching the canvas, so what was drawn over the area stays.
bool BackgroundStack::discard(std::int32_t id) {
    const std::size_t index = find(id);
    if (index == slot_count) return false;
    free(slots[index]);
    return true;
}

bool BackgroundStack::contains(std::int32_t id) const {
    return find(id) != slot_count;
}

std::size_t BackgroundStack::slots_used() const {
    return static_cast<std::size_t>(std::count_if(slots.begin(), slots.end(), [](const Slot& s) { return s.used; }));
}

// The bounding box of the used slots whose serial is at least the given one, at their saved
// positions. Rectangles 10,10 20x20 and 50,5 10x10 give 10,5 50x25, including ground neither
// covers. With no such slot the result is an empty rectangle.
render::Rect BackgroundStack::covered_since(std::uint64_t serial) const {
    bool any = false;
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    for (std::size_t i = 0; i < slot_count; ++i) {
        const Slot& slot = slots[i];
        if (!slot.used || slot.serial < serial) continue;
        const std::int64_t r = std::int64_t{xs[i]} + slot.width;
        const std::int64_t b = std::int64_t{ys[i]} + slot.height;
        if (!any) {
            left = xs[i], top = ys[i], right = r, bottom = b;
            any = true;
            continue;
        }
        left = std::min<std::int64_t>(left, xs[i]);
        top = std::min<std::int64_t>(top, ys[i]);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
    if (!any) return {};
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
            static_cast<std::int32_t>(bottom - top)};
}

// Goes from the newest save to the oldest, because a newer copy may contain what was drawn over an
// older one; the other order would bring that back. Each pass frees one slot, so the loop ends
// when none is used.
void BackgroundStack::restore_all(Canvas& canvas) {
    for (;;) {
        std::size_t newest = slot_count;
        for (std::size_t i = 0; i < slot_count; ++i)
            if (slots[i].used && (newest == slot_count || slots[i].serial > slots[newest].serial)) newest = i;
        if (newest == slot_count) return;
        put_back(canvas, slots[newest], xs[newest], ys[newest]);
        free(slots[newest]);
    }
}

} // namespace vlm::ui
