// A map info object comes from a sidecar or a package anyone may write. Its remake-only options and
// descriptions read from any JSON, and what is written of them reads back as the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/editor/scenario.hpp>
#include <vlm/formats/format_error.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vlm::save::Json info;
    try {
        info = vlm::save::Json::parse(std::string_view(reinterpret_cast<const char*>(data), size), 10000);
    } catch (const vlm::formats::FormatError&) {
        return 0;
    }
    const vlm::editor::RemakeOnly first = vlm::editor::remake_only_from_json(info, nullptr);
    const vlm::save::Json written = vlm::editor::map_info_to_json(info, first);
    check(vlm::editor::remake_only_from_json(written, nullptr) == first);
    check(vlm::editor::map_info_to_json(written, first) == written);
    return 0;
}
