/*
 * Turns a list of editor commands into a small picture: it runs them on a blank map, draws that
 * map and keeps just the pixels that differ from a drawing of the untouched map. Pictures are
 * cached by the commands' JSON text, and textures by the address of the cached picture. The blank
 * document and its drawing are made once and shared by later pictures, so each run is a
 * transaction that is rolled back before the next one. get() spends a budget on new pictures and
 * returns null once it is used up. draw() turns a picture into a texture on first use and fits it
 * into a box.
 */
#include <vlm/editor_ui/thumbnails.hpp>

#include <algorithm>
#include <variant>

#include <imgui.h>

#include <vlm/core/log.hpp>
#include <vlm/editor_ui/map_view.hpp>
#include <vlm/render/camera.hpp>

namespace vlm::editor_ui {

namespace {

/// The view a thumbnail is cut from: the map's top corner, full size, uncut.
render::MapViewport thumbnail_viewport() {
    // Both drawings that picture_difference() compares must use this same viewport, or pixels
    // would differ by position and not by what the commands did.
    render::MapViewport vp = render::viewport_for({{0, 0}, {0, 0}}, {32, 16, 704, 544}, render::top_level, 1, false);
    vp.exact_clip = true;
    return vp;
}

/// The grid-line codes drawn as the mesh action shows them, so that open land has its picture.
constexpr render::MapViewState thumbnail_state{4, 0};

// True as soon as one command is a terrain edit with the tool "set". Other command types make
// get_if return null and are passed over.
bool sets_ground(std::span<const editor::Command> commands) {
    return std::any_of(commands.begin(), commands.end(), [](const editor::Command& command) {
        const auto* edit = std::get_if<editor::TerrainEdit>(&command);
        return edit && edit->tool == "set";
    });
}

} // namespace

// Result pixels are palette indices 0..255, or -1 where both pictures agree, which is why they are
// wider than a byte. Pictures of unequal size, or equal in every pixel, give a thumbnail without
// pixels.
Thumbnail picture_difference(const render::Framebuffer8& before, const render::Framebuffer8& after, bool set_ground) {
    Thumbnail result;
    if (before.size() != after.size()) return result;
    const std::int32_t w = before.width(), h = before.height();
    // The bounds start inside out, so the first differing row sets all four. If x1 is still -1
    // after the loop, no row differed.
    std::int32_t x0 = w, x1 = -1, y0 = h, y1 = -1;
    for (std::int32_t y = 0; y < h; ++y) {
        const auto a = before.row(y), b = after.row(y);
        const auto first = std::mismatch(a.begin(), a.end(), b.begin());
        if (first.first == a.end()) continue;
        std::int32_t last = w - 1;
        // Needs no lower bound: the mismatch found from the left stops this loop at that column at
        // the latest.
        while (a[static_cast<std::size_t>(last)] == b[static_cast<std::size_t>(last)])
            --last;
        x0 = std::min(x0, static_cast<std::int32_t>(first.first - a.begin()));
        x1 = std::max(x1, last);
        y0 = std::min(y0, y);
        y1 = y;
    }
    if (x1 < 0) return result;
    // The bounds are inclusive, hence the + 1: x0 = 10 and x1 = 12 make 3 columns.
    result.width = x1 - x0 + 1;
    result.height = y1 - y0 + 1;
    result.pixels.assign(static_cast<std::size_t>(result.width) * static_cast<std::size_t>(result.height), -1);
    for (std::int32_t y = y0; y <= y1; ++y) {
        const auto a = before.row(y), b = after.row(y);
        std::int16_t* out =
            result.pixels.data() + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(result.width);
        for (std::int32_t x = x0; x <= x1; ++x) {
            const std::uint8_t was = a[static_cast<std::size_t>(x)], now = b[static_cast<std::size_t>(x)];
            // When ground was set, a pixel that fell to index 0 shows what was there before: was
            // 57, now 0 stores 57. Without the flag the same pixel stores 0.
            if (was != now) out[x - x0] = set_ground && now == 0 ? was : now;
        }
    }
    return result;
}

// Takes the largest scale that fits both sides, capped at max_scale, and centres the result. A
// 100x50 picture in a 200x200 box with max_scale 4 gets min(2, 4, 4) = 2, becomes 200x100 and
// starts 50 below the top of the box.
PictureBox fit_picture(std::int32_t width, std::int32_t height, Vec2 box_min, Vec2 box_max, float max_scale) {
    PictureBox box;
    if (width <= 0 || height <= 0) return box;
    const float bw = box_max.x - box_min.x, bh = box_max.y - box_min.y;
    box.scale = std::min({bw / static_cast<float>(width), bh / static_cast<float>(height), max_scale});
    const float w = static_cast<float>(width) * box.scale, h = static_cast<float>(height) * box.scale;
    box.min = {box_min.x + (bw - w) / 2, box_min.y + (bh - h) / 2};
    box.max = {box.min.x + w, box.min.y + h};
    return box;
}

ThumbnailCache::ThumbnailCache(const editor::Tables& tables, render::MapRenderer* renderer,
                               const formats::Palette& palette, platform::Window* window)
    : tables_(tables), renderer_(renderer), palette_(palette), window_(window) {}

ThumbnailCache::~ThumbnailCache() {
    // The textures belong to the window's renderer, which outlives the cache.
    if (window_)
        for (const auto& [thumbnail, texture] : textures_)
            window_->free_ui_texture(texture);
    textures_.clear();
}

// The key holds one JSON text per line, so the same commands in another order are another picture.
// A hit costs no budget. A failed make() is stored too, as an empty picture, so refused commands
// are not tried again. textures_ refers to the stored value by address, so an entry must not move
// or go while a texture is kept for it.
const Thumbnail* ThumbnailCache::get(std::span<const editor::Command> commands) {
    std::string key;
    for (const editor::Command& command : commands) {
        key += editor::command_to_json(command).dump();
        key += '\n';
    }
    if (const auto it = thumbnails_.find(key); it != thumbnails_.end()) return &it->second;
    if (budget_ <= 0) return nullptr;
    --budget_;
    return &thumbnails_.emplace(std::move(key), make(commands)).first->second;
}

// Needs renderer_, which make() checks first. A picture that is used again must be cleared, or
// remains of the last thumbnail would count as a difference.
void ThumbnailCache::draw_map(const editor::Document& document, render::Framebuffer8& picture) {
    if (picture.size() != thumbnail_canvas)
        picture.resize(thumbnail_canvas);
    else
        picture.clear(0);
    draw_map_view(*renderer_, picture, snapshot_map_data(document), thumbnail_viewport(), thumbnail_state);
}

Thumbnail ThumbnailCache::make(std::span<const editor::Command> commands) {
    if (!renderer_ || commands.empty()) return {};
    try {
        if (!blank_) blank_ = editor::Document::create_blank(tables_, 1, "THUMBS");
        if (!blank_picture_) {
            render::Framebuffer8 picture;
            draw_map(*blank_, picture);
            blank_picture_ = std::move(picture);
        }
        // The transaction lets every path below put the blank map back. Later thumbnails are
        // compared with the one stored blank picture, so a change left behind would show in all of
        // them.
        blank_->begin("thumbnail");
        for (const editor::Command& command : commands) {
            const editor::Result result = blank_->execute(command);
            if (!result.ok()) {
                VLM_LOG("editor.ui", debug, "thumbnail: {} refused on the blank map ({})",
                        editor::command_to_json(command).dump(), result.message);
                blank_->rollback();
                return {};
            }
        }
        // Draw before the rollback, while the commands' changes are still on the map.
        draw_map(*blank_, changed_picture_);
        blank_->rollback();
        return picture_difference(*blank_picture_, changed_picture_, sets_ground(commands));
    } catch (const std::exception& e) {
        VLM_LOG("editor.ui", warn, "thumbnail not made: {}", log::printable(e.what(), 4096));
        // The exception may come before begin() or after rollback(), so an open transaction has to
        // be checked for.
        if (blank_ && blank_->in_transaction()) blank_->rollback();
        return {};
    }
}

// Each picture pixel becomes a 2x2 block. The texture is kept under the thumbnail's address, so
// pass the object that get() returned and not a copy.
ImTextureID ThumbnailCache::texture(const Thumbnail& thumbnail) {
    if (thumbnail.width <= 0 || thumbnail.height <= 0 || !window_ || !ImGui::GetCurrentContext()) return nullptr;
    if (const auto it = textures_.find(&thumbnail); it != textures_.end()) return it->second;
    render::Rgba32Image image;
    image.size = {2 * thumbnail.width, 2 * thumbnail.height};
    image.pixels.assign(static_cast<std::size_t>(image.size.width) * static_cast<std::size_t>(image.size.height) * 4,
                        0);
    for (std::int32_t y = 0; y < image.size.height; ++y)
        for (std::int32_t x = 0; x < image.size.width; ++x) {
            // Integer halving does the doubling: columns 6 and 7 both read picture column 3.
            const std::int16_t p =
                thumbnail.pixels[static_cast<std::size_t>(y / 2) * static_cast<std::size_t>(thumbnail.width) +
                                 static_cast<std::size_t>(x / 2)];
            // Unchanged pixels keep the zero fill, alpha included, and so stay transparent.
            if (p < 0) continue;
            const auto rgb = palette_.entry(static_cast<std::size_t>(p));
            std::uint8_t* out =
                image.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.size.width) +
                                       static_cast<std::size_t>(x)) *
                                          4;
            out[0] = rgb[0];
            out[1] = rgb[1];
            out[2] = rgb[2];
            out[3] = 255;
        }
    // A texture the renderer refused stays null: asking again every frame would only log again.
    return textures_.emplace(&thumbnail, window_->ui_texture(image)).first->second;
}

// Adds straight to the current window's draw list, which takes no layout space: the caller must
// reserve the box itself.
void ThumbnailCache::draw(const Thumbnail& thumbnail, Vec2 box_min, Vec2 box_max, float max_scale) {
    const ImTextureID id = texture(thumbnail);
    if (!id) return;
    const PictureBox box = fit_picture(thumbnail.width, thumbnail.height, box_min, box_max, max_scale);
    ImGui::GetWindowDrawList()->AddImage(id, ImVec2(box.min.x, box.min.y), ImVec2(box.max.x, box.max.y), ImVec2(0, 0),
                                         ImVec2(1, 1), IM_COL32_WHITE);
}

} // namespace vlm::editor_ui
