// Terrain brushes run on whatever heights a map holds, also on maps that break the corner rule.
// A plan never throws and keeps its lists in order; an applied stroke breaks the rule at no cell
// where it held, and a refused one leaves every layer as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <vlm/editor/document.hpp>
#include <vlm/editor/terrain.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;
using vlm::sim::transport::MapLayers;
namespace terrain = vlm::editor::terrain;

VLM_FUZZ_QUIET_LOGGING

namespace {

const MapLayers& blank() {
    static const MapLayers layers = vlm::editor::Document::create_blank({}, 3, "FUZZ")->network().layers;
    return layers;
}

int span(const MapLayers& layers, int x, int y) {
    const auto c = layers.corner_heights(x, y);
    return *std::max_element(c.begin(), c.end()) - *std::min_element(c.begin(), c.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    static constexpr const char* tools[] = {"raise", "lower", "level", "smooth", "set", "water", "Raise"};
    vlm::editor::TerrainEdit edit;
    edit.tool = tools[data[0] % 7];
    edit.x = data[1] % 130 - 1;
    edit.y = data[2] % 130 - 1;
    edit.radius = data[3] % 10;
    edit.strength = data[4] % 18;
    edit.height = data[5] % 66;
    edit.smooth = data[6] % 3 == 2 ? 0 : data[6] % 3;
    const std::uint8_t mode = data[7];
    MapLayers layers = blank();
    const std::size_t tail = size - 8;
    if (tail > 0)
        for (std::size_t p = 0; p < MapLayers::cells; ++p) {
            const std::uint8_t b = data[8 + p % tail];
            // Gentle ground keeps most strokes inside the rule; raw bytes give cliffs everywhere.
            layers.mh[p] = static_cast<std::uint8_t>(mode & 1 ? b : (b & 0xC0) | (10 + b % 5));
            if (mode & 2 && b % 61 == 0) layers.ma[p] = 1;
        }
    const MapLayers before = layers;

    const terrain::Plan plan = terrain::plan(layers, edit);
    check(layers == before);
    check(std::is_sorted(plan.corners.begin(), plan.corners.end(), [](const auto& a, const auto& b) {
        return terrain::point_index(a.point) < terrain::point_index(b.point);
    }));
    check(std::adjacent_find(plan.corners.begin(), plan.corners.end(),
                             [](const auto& a, const auto& b) { return a.point == b.point; }) == plan.corners.end());
    check(std::is_sorted(plan.blocked.begin(), plan.blocked.end(), [](const auto& a, const auto& b) {
        return terrain::point_index(a) < terrain::point_index(b);
    }));
    check((plan.status == terrain::Status::ok) == plan.message.empty());
    for (const auto& c : plan.corners)
        check(c.before != c.after && c.after <= 63);

    const terrain::Plan applied = terrain::apply(layers, edit);
    if (applied.status != terrain::Status::ok) {
        check(layers == before);
        return 0;
    }
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x)
            if (span(before, x, y) <= 4) check(span(layers, x, y) <= 4);
    for (const auto& c : applied.corners)
        check((layers.mh[terrain::point_index(c.point)] & 0x3F) == c.after &&
              (layers.mh[terrain::point_index(c.point)] & 0xC0) == (before.mh[terrain::point_index(c.point)] & 0xC0));
    return 0;
}
