// A mod map's "map.json" names the map in the game's font and sets its start values. An accepted
// file always has a name the game can show within 24 characters, a scenario 1..10 and start
// values within their ranges; checking it twice gives the same map.
#include <cstddef>
#include <cstdint>
#include <span>

#include <vlm/formats/game_text.hpp>
#include <vlm/mods/mod_maps.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    vlm::mods::ModMap map;
    map.folder = "FUZZ";
    const auto problem = vlm::mods::ModMapScan::check_map_json(bytes, map);
    (void)vlm::mods::is_reserved_map_folder(
        std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 8)));
    if (problem) {
        check(problem->starts_with("map.json"));
        return 0;
    }
    check(!map.names.empty() && map.scenario >= 1 && map.scenario <= 10);
    for (const auto& [language, name] : map.names) {
        check(language == "de" || language == "en");
        check(!name.empty() && name.size() <= vlm::mods::max_map_name_chars);
        check(vlm::formats::utf8_to_game_text(vlm::formats::game_text_to_utf8(name)) == name);
    }
    check(!map.start_cash || (*map.start_cash >= 0 && *map.start_cash <= vlm::mods::max_map_start_cash));
    if (map.start_date)
        check(map.start_date->year >= 1 && map.start_date->year <= 999 && map.start_date->month >= 1 &&
              map.start_date->month <= 12 && map.start_date->day >= 1 && map.start_date->day <= 31);
    vlm::mods::ModMap again;
    again.folder = "FUZZ";
    check(!vlm::mods::ModMapScan::check_map_json(bytes, again));
    check(again.names == map.names && again.descriptions == map.descriptions && again.scenario == map.scenario &&
          again.start_cash == map.start_cash && again.start_date == map.start_date);
    return 0;
}
