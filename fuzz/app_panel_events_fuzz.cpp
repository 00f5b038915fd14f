// Every right-panel event names one place on one panel: whatever the code and the view flags, a
// decoded event must lead back to the code it came from, and a code of the third panel is only
// decoded while the third view is open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <vlm/app/panel_events.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

namespace {

using vlm::app::PanelEvent;
using K = vlm::app::PanelEventKind;

// The main panel's code of an event, written from the panel's layout rather than from the decoder.
int main_code(const PanelEvent& e) {
    switch (e.kind) {
    case K::satellite_stage:
    case K::panel_button:
    case K::scroll_arrow:
        return e.arg;
    case K::split_step:
        return e.arg < 0 ? 154 : 155;
    case K::satellite_map:
        return 157;
    case K::satellite_bar:
        return 158;
    case K::scroll_step:
        return e.arg > 0 ? 230 : 231;
    }
    std::abort();
}

int code_of(const PanelEvent& e) {
    const int base = main_code(e);
    if (e.window == 0) return base;
    if (e.window == 2) return base + 1792;
    switch (e.kind) {
    case K::satellite_map:
        return 210;
    case K::satellite_bar:
        return 229;
    case K::scroll_arrow:
        return base + 162;
    case K::scroll_step:
        return e.arg > 0 ? 232 : 233;
    default:
        return base + 53;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const auto code = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const bool second = (data[2] & 1) != 0;
    const bool third = (data[2] & 2) != 0;
    const auto event = vlm::app::decode_event_code(code, second, third);
    if (!event) return 0;
    if (event->window < 0 || event->window > 2) std::abort();
    if (event->window == 1 && !second) std::abort();
    if (event->window == 2 && !third) std::abort();
    if (code_of(*event) != code) std::abort();
    if (event->kind == K::split_step && event->window == 0) std::abort();
    return 0;
}
