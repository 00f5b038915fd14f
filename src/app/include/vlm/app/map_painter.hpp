#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <vlm/formats/sprite.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/map_renderer.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::app {

/// What a map drawing on another thread needs, copied once and never changed afterwards, so that
/// any number of threads may read it at once.
struct MapRenderKit {
    render::MapGraphics graphics;
    world::GameTables tables;
};

/// How the game application draws map views, without knowing the renderer behind it.
class MapPainter {
public:
    virtual ~MapPainter() = default;
    /// Draws the map into the viewport's area of the framebuffer.
    virtual void draw(render::Framebuffer8& framebuffer, const world::MapData& map,
                      const render::MapViewport& viewport) = 0;
    /// The same with a view state of the caller's; by default the state is not looked at.
    virtual void draw(render::Framebuffer8& framebuffer, const world::MapData& map, const render::MapViewport& viewport,
                      const render::MapViewState& state) {
        (void)state;
        draw(framebuffer, map, viewport);
    }
    /// Hands the painter two objects of the application's; by default it keeps none.
    virtual void set_context(const void* first, const void* second) {
        (void)first;
        (void)second;
    }
    /// The renderer behind the painter, or null.
    virtual render::MapRenderer* renderer() { return nullptr; }
    /// A new snapshot of the painter's graphics and tables, or none.
    virtual std::shared_ptr<const MapRenderKit> render_kit() const { return {}; }
};

/// The painter over one map renderer, built from the loaded map graphics and tables (which must
/// outlive it). Its plain draw uses the view state with code base 4 and keeps the framebuffer row
/// just below a half-size view as it was: half-size drawing may write into that row.
class RendererPainter : public MapPainter {
public:
    /// Throws FormatError when the graphics or the tables are out of range.
    RendererPainter(const render::MapGraphics& graphics, const world::GameTables& tables);

    using MapPainter::draw;
    void draw(render::Framebuffer8& framebuffer, const world::MapData& map,
              const render::MapViewport& viewport) override;
    void draw(render::Framebuffer8& framebuffer, const world::MapData& map, const render::MapViewport& viewport,
              const render::MapViewState& state) override;
    render::MapRenderer* renderer() override { return &renderer_; }
    std::shared_ptr<const MapRenderKit> render_kit() const override;

    render::MapViewState default_view_state;

private:
    const render::MapGraphics* graphics_;
    const world::GameTables* tables_;
    render::MapRenderer renderer_;
};

/// Draws one map sprite into an 8-bit framebuffer (sprite, position, orientation of which the
/// lowest two bits count, clip), with a cache that its users fill and the art changes empty.
struct SpritePainter {
    std::function<void(render::Framebuffer8&, std::uint16_t, render::Point, std::int32_t, const render::Rect&)> draw;
    std::map<std::uint64_t, std::vector<std::uint8_t>> cache;
};

} // namespace vlm::app
