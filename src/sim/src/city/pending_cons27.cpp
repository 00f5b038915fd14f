#include <vlm/core/log.hpp>
#include <vlm/sim/city/building_catalogue.hpp>
#include <vlm/sim/city/land.hpp>

namespace vlm::sim::city {

namespace {

/// "No buildable level here": speaker 0x23, dialog 0x39.
constexpr std::uint16_t no_build_level = 0x3923;

} // namespace

// Until land trading lands, the tool finds its level as the real one will and trades no cell, so the
// land commands answer as for an area with nothing to buy or sell.
LandResult land_tool(City& city, GameState&, const LandRequest& request, bool, bool) {
    LandResult result;
    result.level = pick_build_level(city, request.x0, request.ys0, request.view_level);
    if (result.level < 0) {
        result.message = no_build_level;
        return result;
    }
    VLM_LOG("city", info, "land tool at ({}, {}) L{}: land trading is not available yet", request.x0,
            request.ys0 + 2 * result.level, result.level);
    return result;
}

} // namespace vlm::sim::city
