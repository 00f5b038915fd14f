#include <vlm/app/map_choice.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include <vlm/formats/game_text.hpp>

namespace vlm::app {

std::optional<std::size_t> find_map(std::span<const GameMap> maps, std::string_view text) {
    const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) {
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        for (std::size_t i = 0; i < maps.size(); ++i)
            if (maps[i].scenario >= 0 && static_cast<std::uint64_t>(maps[i].scenario) == number) return i;
        return std::nullopt;
    }
    // The names are in the game's code page: the text typed is converted to it as a name typed in
    // the game is, capitals and umlauts included. A character the game cannot show is in no name.
    const std::string upper = formats::utf8_to_game_text(text);
    if (std::count(upper.begin(), upper.end(), '?') != std::count(text.begin(), text.end(), '?')) return std::nullopt;
    for (std::size_t i = 0; i < maps.size(); ++i)
        if (maps[i].name.find(upper) != std::string::npos) return i;
    return std::nullopt;
}

} // namespace vlm::app
