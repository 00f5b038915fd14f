#include <vlm/app/map_choice.hpp>

#include <charconv>
#include <cstdint>
#include <string>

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
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (std::size_t i = 0; i < maps.size(); ++i)
        if (maps[i].name.find(upper) != std::string::npos) return i;
    return std::nullopt;
}

} // namespace vlm::app
