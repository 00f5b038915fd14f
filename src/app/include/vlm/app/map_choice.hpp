#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include <vlm/app/game_data.hpp>

namespace vlm::app {

/// The map a start request names: a whole decimal number is a map's number (a number too large
/// for 64 bits names none); any other text (UTF-8) picks the first map, in the data's order, whose
/// name holds it in the game's code page, in capitals.
std::optional<std::size_t> find_map(std::span<const GameMap> maps, std::string_view text);

} // namespace vlm::app
