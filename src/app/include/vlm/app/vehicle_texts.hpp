#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <vlm/formats/exe_dgroup.hpp>

namespace vlm::app {

/// Reads `count` strings of the program file's string table at `reference` (its data-segment offset
/// in the reference build) into destination[0 .. count), unconverted. Throws FormatError at the first
/// table, entry or string the file does not hold; what was read before stays.
void read_vehicle_texts(const formats::ExeDgroup& dgroup, std::uint16_t reference, std::span<std::string> destination,
                        std::size_t count);

} // namespace vlm::app
