#pragma once
#include <memory>

#include <vlm/render/map_graphics.hpp>
#include <vlm/world/exe_tables.hpp>

namespace vlm::app {

/// What a map drawing on another thread needs, copied once and never changed afterwards, so that
/// any number of threads may read it at once.
struct MapRenderKit {
    render::MapGraphics graphics;
    world::GameTables tables;
};

/// Whatever draws the map screen's views for the program.
class MapPainter {
public:
    virtual ~MapPainter() = default;
    /// A snapshot of the painter's map graphics and tables; empty when the painter has none.
    virtual std::shared_ptr<const MapRenderKit> render_kit() const = 0;
};

} // namespace vlm::app
