// "SLOT.JSON" lies in the player's saves folder: any text gives metadata or none, never a label or
// map name longer than the cut, and what is written back reads the same.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include <vlm/app/save_store.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto meta = vlm::app::slot_meta_from_json(text);
    if (!meta) return 0;
    check(meta->label.size() <= vlm::app::slot_text_max_bytes &&
          meta->map_name.size() <= vlm::app::slot_text_max_bytes);
    check(meta->sequence <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    const auto back = vlm::app::slot_meta_from_json(vlm::app::slot_meta_to_json(*meta));
    check(back.has_value() && *back == *meta);
    return 0;
}
