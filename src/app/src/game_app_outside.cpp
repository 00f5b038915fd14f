// The outside of a full-screen picture on a canvas larger than the game's 640 x 480 screen: the
// map around the picture is covered with the picture's mirrored edges or the darkest colour, and
// put back from a saved copy when the picture closes.
#include <vlm/app/game_app.hpp>

#include <algorithm>
#include <cstring>

#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

// Finds the entry with the smallest sum of red, green and blue; among equals the lowest index
// wins. The starting sum of 768 is above the largest possible 765, so the first entry is always
// accepted. A null palette gives 0, and a short one is searched only as far as its complete
// entries.
std::uint8_t darkest_colour(const formats::Palette* palette) {
    if (!palette) return 0;
    std::size_t best = 0;
    int best_sum = 3 * 256;
    for (std::size_t i = 0; i < 256 && 3 * i + 2 < palette->bytes.size(); ++i) {
        const int sum = palette->bytes[3 * i] + palette->bytes[3 * i + 1] + palette->bytes[3 * i + 2];
        if (sum < best_sum) {
            best_sum = sum;
            best = i;
        }
    }
    return static_cast<std::uint8_t>(best);
}

// The centre of the extended layout during a game, else the default canvas from its origin.
render::Rect GameApp::map_area() const {
    if (screen_kind == 1) return extension_.centre;
    return {0, 0, render::default_canvas.width, render::default_canvas.height};
}

// Works in a fixed order: save the canvas and the HD tags, fill the outside, then either record
// the cover or forget the copy. restore_outside later undoes it from saved_canvas, saved_tags and
// cover_area.
void GameApp::cover_outside(const formats::IndexedImage& picture, const PaletteChoice& palette, bool edge_fill) {
    if (!screen_desktop) return;
    render::Framebuffer8& canvas = screen_desktop->canvas.framebuffer();
    const render::Size size = canvas.size();
    const render::Rect area{map_area().x, map_area().y, static_cast<std::int32_t>(picture.width),
                            static_cast<std::int32_t>(picture.height)};
    // A picture as large as the canvas has no outside. This returns before any saved state
    // changes.
    if (picture.width == static_cast<std::uint32_t>(size.width) &&
        picture.height == static_cast<std::uint32_t>(size.height))
        return;
    const std::uint8_t colour =
        darkest_colour(resources.palette ? resources.palette(palette.file, palette.index) : nullptr);
    const bool edges = edge_fill && !classic_;

    saved_canvas.size = size;
    // The copy has to be taken before fill_outside draws into the same canvas.
    saved_canvas.pixels.assign(canvas.pixels().begin(), canvas.pixels().end());
    cover_area = area;
    saved_tags.clear();
    const bool plane_fits = hd_on && hd_layer.size() == size;
    if (plane_fits) {
        saved_tags.reserve(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
        // Tags are stored row after row like the pixels, so the tag of (x, y) is at y * width + x
        // in both copies.
        for (std::int32_t y = 0; y < size.height; ++y) {
            const std::span<const std::uint16_t> row = std::as_const(hd_layer).row(0, y);
            saved_tags.insert(saved_tags.end(), row.begin(), row.end());
        }
    }

    outside_covered =
        render::fill_outside(edges ? &picture : nullptr, canvas, area, render::standard_edge_band, colour);
    if (outside_covered && edges) {
        cover_with_picture = true;
        // Keeps a pointer and no copy, so the picture must stay alive for as long as cover_picture
        // is used.
        cover_picture = &picture;
    } else {
        cover_with_picture = false;
        cover_picture = nullptr;
    }
    if (!outside_covered) {
        // Nothing was covered, so nothing may be put back: with the copy empty, restore_outside
        // returns false.
        saved_canvas = {};
        saved_tags.clear();
    }
    if (outside_covered && plane_fits) {
        // No HD picture may show through the cover.
        const std::int32_t W = size.width, H = size.height;
        // Top and bottom take the full width, left and right only the height of the area, so no
        // strip overlaps another. For an area of 640 x 480 at (80, 60) on 800 x 600 they are 60
        // high above and below and 80 wide at each side.
        const render::Rect strips[] = {{0, 0, W, area.y},
                                       {0, area.y + area.height, W, H - area.height - area.y},
                                       {0, area.y, area.x, area.height},
                                       {area.x + area.width, area.y, W - area.width - area.x, area.height}};
        for (const render::Rect& strip : strips)
            hd_layer.mark(strip, ui::LayerPlane::no_tag);
    }
    VLM_LOG("app", debug, "picture: outside the {}x{} area {} (canvas {}x{})", area.width, area.height,
            edges ? "edge fill" : "black", size.width, size.height);
}

// Returns true when the saved surroundings are back on the canvas, and false when the caller has
// to draw the map screen anew.
bool GameApp::restore_outside() {
    // Both copies are taken out at once, so they are used up even when the restore fails, and a
    // second call finds nothing to put back.
    SavedCanvas saved = std::exchange(saved_canvas, {});
    std::vector<std::uint16_t> tags = std::exchange(saved_tags, {});
    const render::Rect area = cover_area;
    if (!screen_desktop) return false;
    render::Framebuffer8& canvas = screen_desktop->canvas.framebuffer();
    const render::Size size = canvas.size();
    const auto pixel_count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    // A copy from a canvas of another size would land on the wrong pixels, so size and pixel count
    // must both match.
    if (saved.size != size || size.width <= 0 || saved.pixels.size() != pixel_count) {
        VLM_LOG("app", debug, "picture: canvas {}x{} changed since the cover ({}x{}); the map screen is drawn anew",
                size.width, size.height, saved.size.width, saved.size.height);
        return false;
    }
    // The tags are empty if the HD layer did not fit at the time of the cover; then the pixels
    // alone are restored.
    const bool with_tags = hd_on && hd_layer.size() == size && tags.size() == pixel_count;
    const auto width = static_cast<std::size_t>(size.width);
    // The area itself keeps what the picture drew; everything around it gets its saved pixels.
    const std::int32_t left = std::clamp(area.x, 0, size.width);
    // Using left as the lower bound keeps right from falling below it. An area reaching past the
    // canvas then gives an empty span, which put_back skips.
    const std::int32_t right = std::clamp(area.x + area.width, left, size.width);
    const auto put_back = [&](std::int32_t y, std::int32_t x0, std::int32_t x1) {
        if (x1 <= x0) return;
        // The same offset serves pixels and tags: on a canvas 800 wide, (720, 60) is at 48720. The
        // count is also the byte count for memcpy, as a pixel is one byte.
        const std::size_t from = static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x0);
        const auto count = static_cast<std::size_t>(x1 - x0);
        std::memcpy(canvas.row(y).data() + x0, saved.pixels.data() + from, count);
        if (with_tags)
            std::copy_n(tags.begin() + static_cast<std::ptrdiff_t>(from), count, hd_layer.row(x0, y).begin());
    };
    for (std::int32_t y = 0; y < size.height; ++y) {
        if (y < area.y || y >= area.y + area.height) {
            put_back(y, 0, size.width);
        } else {
            put_back(y, 0, left);
            put_back(y, right, size.width);
        }
    }
    // Marks the whole layer once instead of each restored span.
    if (with_tags) hd_layer.add_dirty({0, 0, size.width, size.height});
    return true;
}

} // namespace vlm::app
