// Month charts of any series id and any values anywhere on the screen: no throw, and every bar
// stays between the chart's top and its bottom line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <vlm/app/month_chart.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/ui/canvas.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::int32_t id = 0;
    std::memcpy(&id, data, 4);
    // Mostly known series, now and then any id at all.
    if ((data[4] & 0x80) == 0) id = static_cast<std::int32_t>(static_cast<std::uint32_t>(id) % 14);
    const std::int32_t x = (data[5] | (data[4] & 0x7F) << 8) % 641;
    const std::int32_t y = (data[6] | data[7] << 8) % 481;
    std::vector<std::int32_t> values((size - 8) / 4);
    if (!values.empty()) std::memcpy(values.data(), data + 8, values.size() * 4);

    namespace chart = vlm::app::chart;
    const auto calls = chart::chart_calls(x, y, id, values);
    const auto series = chart::find_series(id);
    vlm::fuzz::check(series.has_value() || calls.empty());
    if (series) {
        const std::int32_t bottom = y + 4 * series->rows;
        for (const auto& call : calls)
            if (call.is_text == 0 && call.shape == 1)
                vlm::fuzz::check(call.y0 >= y && call.y0 <= bottom && call.y1 >= y && call.y1 <= bottom);
    }
    static vlm::render::Framebuffer8 frame({640, 480});
    vlm::ui::Canvas canvas(frame);
    chart::redraw_chart(canvas, nullptr, x, y, id, values);
    return 0;
}
