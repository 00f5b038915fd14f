// The tables the game targets run over: the fuzz build has no game data, so every byte of the
// program file's transport and city ranges is zero, as in a program file whose tables are empty.
#pragma once

#include <cstdint>
#include <vector>

#include <vlm/world/exe_tables.hpp>

namespace vlm::fuzz {

inline const world::GameTables& zero_tables() {
    static const world::GameTables tables = [] {
        world::GameTables made;
        const world::DgroupWindow all{0, std::vector<std::uint8_t>(0xFFFF, 0)};
        made.transport_windows.push_back(all);
        made.city_windows.push_back(all);
        return made;
    }();
    return tables;
}

} // namespace vlm::fuzz
