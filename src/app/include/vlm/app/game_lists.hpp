#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/game_data.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/app/session.hpp>

namespace vlm::app {

/// The maps of one drive of the new-game list: indices into the map list, in its order.
struct MapGroup {
    char drive = 'D';
    std::vector<std::size_t> maps;
    bool operator==(const MapGroup&) const = default;
};

/// The last thumbnail read from a slot folder, kept until its file changes.
struct SlotThumb {
    std::filesystem::file_time_type written;
    ThumbRgb thumb;
};

/// The drive letter of the k-th edition's maps (k from 0): D, C, then E..L, then the letters after
/// M, which is the mods'.
char edition_drive(std::size_t k);
/// The order the drive box cycles through the groups: D first, then E..Z, A, B and C last.
int drive_order(char drive);
/// The maps of the list in their groups: the editions' by edition, the mods' maps under 'M', in
/// the drives' order. `visible` are indices into `maps`.
std::vector<MapGroup> group_maps(std::span<const GameMap> maps, std::span<const std::size_t> visible);
/// How many save slots a Modern save list offers for the slots that hold a game (index 0 is slot
/// 1): the smallest of 10, 15, ... 35 that reaches the highest one and leaves five free, else 40.
std::uint32_t save_list_rows(std::span<const bool> occupied);
/// A Modern slot row: the name column, a vertical tab and the save's local time, or the game's
/// date when `saved_at` is not a valid UTC stamp.
std::string slot_row_text(std::string_view name, std::string_view saved_at, const SlotInfo& info);
/// A Classic slot row in the game's line layout; `month` is the game's month name of the slot.
std::string classic_slot_row(const SlotInfo& info, std::string_view month, bool german);

} // namespace vlm::app
