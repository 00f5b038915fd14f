#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/format_error.hpp>
#include <vlm/world/exe_tables.hpp>
#include <vlm/world/map_data.hpp>

#include "log_capture.hpp"

namespace vlm::world::test {

// The cell pattern that `patterned_map_files` writes, so that tests can tell every cell apart.
std::uint8_t mb_at(int x, int y);
std::uint16_t mr_at(int x, int y);
std::uint8_t mh_at(int x, int y);
std::uint8_t ma_at(int x, int y);
std::uint8_t db_at(std::uint32_t type, int level);
std::uint8_t dr_at(std::uint32_t entry, int level);

/// The files of a map folder at their exact sizes: patterned cells and catalogues, an AV.DAT named "TEST MAP"
/// dated 1995-07-14 hour 9, and an AT.DAT with vehicles in slots 0 (two cars) and 51 (one car).
MapFiles patterned_map_files();

/// Writes the files of a map folder; `lower_case` writes "mb.dat" and the like. Empty members are not written.
void write_map_folder(const std::filesystem::path& folder, const MapFiles& files, bool lower_case = false);

void set_word(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value);

/// Tables for the sprite resolver: id 168 a 2 x 2 building and id 169 3 wide by 1 high, both building pieces;
/// id 184 (kind 6), 179 (kind 1) of scatter mode; id 190 a 16 x 1 footprint without variants. Piece word i
/// is 1000 + i.
GameTables resolver_tables();

/// The message of the FormatError that `fn` throws, or "(no error)".
template <typename Fn>
std::string error_of(Fn&& fn) {
    try {
        fn();
    } catch (const vlm::formats::FormatError& e) {
        return e.what();
    }
    return "(no error)";
}

using vlm::test::log_lines;
using vlm::test::restart_log;

} // namespace vlm::world::test
