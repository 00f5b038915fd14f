// Saves, command journals and their settings are JSON that players edit and share. A text that
// parses must print back to a text that parses to the same value, compact or pretty, and every
// accessor must answer on whatever the parser built.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/formats/json.hpp>

#include "fuzz_support.hpp"

namespace {

using vlm::formats::Json;
using vlm::fuzz::check;

void walk(const Json& value, int depth) {
    check(depth <= vlm::formats::json_max_depth + 1);
    (void)value.as_int(0);
    (void)value.as_bool(false);
    if (value.is_object()) {
        check(value.keys().size() == value.items().size());
        for (std::size_t i = 0; i < value.keys().size(); ++i) {
            // Repeated keys fold into one member, so each key finds its own member.
            check(value.find(value.keys()[i]) == &value.items()[i]);
            walk(value.items()[i], depth + 1);
        }
    } else {
        check(value.keys().empty());
        for (const Json& item : value.items())
            walk(item, depth + 1);
    }
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vlm::fuzz::refused_or_read([&] {
        const Json value = Json::parse(text);
        walk(value, 0);
        for (const bool pretty : {false, true}) {
            const std::string printed = value.dump(pretty);
            check(Json::parse(printed) == value);
            check(Json::parse(printed).dump(pretty) == printed);
        }
        // Editing a copy keeps the other members in place.
        Json edited = value;
        if (edited.is_object() && !edited.keys().empty()) {
            const std::string first = edited.keys().front();
            check(edited.erase(first));
            check(edited.find(first) == nullptr);
            edited.set(first, Json::from_int(-1));
            check(edited.keys().back() == first && edited.find(first)->as_int(0) == -1);
        }
    });
    return 0;
}
