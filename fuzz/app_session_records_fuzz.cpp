// What a save's sidecar and AV.DAT give a running game beside its state: the reserved building sites
// and the view settings. Any input gives sites within their ranges and view settings within theirs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include <vlm/app/session.hpp>
#include <vlm/save/json.hpp>
#include <vlm/sim/city/city.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

// Each input is judged twice: once as JSON text read into a fresh city state, and once as raw
// bytes stretched to a full AV.DAT block. The two checks share nothing but the input, so their
// order does not matter.
VLM_FUZZ_QUIET_LOGGING

namespace {

void check_sites(std::string_view text) {
    vlm::save::Json value;
    try {
        value = vlm::save::Json::parse(text);
    } catch (const std::exception&) {
        // Text that does not parse ends only this check; the view check still runs on the same
        // bytes.
        return;
    }
    vlm::sim::city::CityState state;
    vlm::app::reservations_from_json(value, state);
    // Flag and list must agree both ways: a set flag with no sites fails, and so does a clear flag
    // with one.
    check((state.has_reservations != 0) == !state.reservations.empty());
    for (const auto& site : state.reservations) {
        // A site's ys may go down to -30, though its cells must lie within 0 to 127.
        check(site.tool >= 10 && site.tool <= 23 && site.ys >= -30 && site.ys <= 127 && !site.cells.empty());
        for (const auto& cell : site.cells)
            check(cell.x >= 0 && cell.x <= 127 && cell.y >= 0 && cell.y <= 127);
    }
}

void check_views(std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint8_t> av = vlm::fuzz::Repeat(bytes).take(vlm::save::av_size);
    // The span's fixed extent requires exactly av_size bytes, and it only borrows them, so the
    // vector must outlive it.
    const std::span<const std::uint8_t, vlm::save::av_size> block(av.data(), av.size());
    const auto windows = vlm::app::map_windows_from_av(block);
    for (const auto& window : windows.windows) {
        check(window.zoom == 1 || window.zoom == 2);
        check(window.level >= 0 && window.level <= 15);
        check(window.mode >= 1 && window.mode <= 3 && window.second_mode >= 1 && window.second_mode <= 3);
        check(window.extent >= 0 && window.extent <= 127);
    }
    check(windows.split >= 320 && windows.split <= 448);
    const auto tools = vlm::app::tool_choices_from_av(block);
    check(std::all_of(tools.variant.begin(), tools.variant.end(), [](std::int32_t v) { return v >= 0 && v < 9; }));
    check(tools.group >= 0 && tools.group <= 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_sites({reinterpret_cast<const char*>(data), size});
    check_views({data, size});
    return 0;
}
