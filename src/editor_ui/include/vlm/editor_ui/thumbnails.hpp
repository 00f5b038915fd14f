#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <vlm/editor/command.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor_ui/picture_list.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/map_renderer.hpp>

namespace vlm::editor_ui {

/// What a choice adds to a blank map, in the map's palette: entries 0..255, -1 transparent, row
/// after row. 0 x 0 stands for no picture.
struct Thumbnail {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::int16_t> pixels;
    bool operator==(const Thumbnail&) const = default;
};

/// The side of the pictures a thumbnail is cut from.
inline constexpr render::Size thumbnail_canvas{768, 576};

/// The pixels that differ between two pictures of one size, cut to their bounding box; the others
/// transparent. With `set_ground`, a changed pixel that became 0 keeps the `before` value, so ground
/// set lower shows the blank map there instead of a hole. Empty when nothing differs.
Thumbnail picture_difference(const render::Framebuffer8& before, const render::Framebuffer8& after, bool set_ground);

/// Where a picture of `width` x `height` goes in a box: scaled by the smaller of the box's ratios
/// and `max_scale`, centred.
struct PictureBox {
    Vec2 min, max;
    float scale = 0;
};
PictureBox fit_picture(std::int32_t width, std::int32_t height, Vec2 box_min, Vec2 box_max, float max_scale);

/// The pictures of pick-list choices, made by running each choice's commands on a blank map and
/// keeping what changed. A picture is made once per command list and kept for the cache's life;
/// at most three new ones are made per frame. The cache owns the GUI textures it makes and frees
/// them when it goes, so it must go before the window (main thread only).
class ThumbnailCache {
public:
    /// Without a renderer every thumbnail is empty; without a window none gets a texture.
    ThumbnailCache(const editor::Tables& tables, render::MapRenderer* renderer, const formats::Palette& palette,
                   platform::Window* window);
    ~ThumbnailCache();
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    /// Lets the coming frame make three new thumbnails.
    void new_frame() { budget_ = frame_budget; }
    /// The thumbnail of the commands, made now while this frame's budget lasts; null when it is not
    /// made yet (ask again in a later frame).
    const Thumbnail* get(std::span<const editor::Command> commands);
    /// Makes the thumbnail of the commands, uncached.
    Thumbnail make(std::span<const editor::Command> commands);
    /// The GUI texture of a cached thumbnail (each pixel as 2 x 2), made on first use; null for an
    /// empty thumbnail, without a GUI context or without a window.
    ImTextureID texture(const Thumbnail& thumbnail);
    /// Draws the thumbnail centred into a screen box of the current window.
    void draw(const Thumbnail& thumbnail, Vec2 box_min, Vec2 box_max, float max_scale);

    std::size_t size() const { return thumbnails_.size(); }
    std::size_t texture_count() const { return textures_.size(); }
    int budget() const { return budget_; }

    static constexpr int frame_budget = 3;

private:
    void draw_map(const editor::Document& document, render::Framebuffer8& picture);

    const editor::Tables& tables_;
    render::MapRenderer* renderer_;
    formats::Palette palette_;
    platform::Window* window_;
    std::unique_ptr<editor::Document> blank_;
    std::optional<render::Framebuffer8> blank_picture_;
    render::Framebuffer8 changed_picture_;
    std::map<std::string, Thumbnail> thumbnails_;
    std::map<const Thumbnail*, ImTextureID> textures_;
    int budget_ = frame_budget;
};

} // namespace vlm::editor_ui
