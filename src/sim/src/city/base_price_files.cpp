#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/sim/city/market.hpp>

namespace vlm::sim::city {

namespace {

// A game folder's palette and price files are a few kilobytes; anything far larger is no such file.
constexpr std::uint64_t game_file_limit = std::uint64_t{1} << 20;

/// The price file's words: one per company.
constexpr std::size_t price_file_bytes = 2 * std::tuple_size_v<decltype(BasePriceSource::file_prices)>;

/// The whole file when the path names a regular file (a link followed) of at most the limit, else
/// nothing. With `first` only that many bytes from its start are read, whatever its size.
std::vector<std::uint8_t> read_game_file(const std::filesystem::path& path, std::size_t first = 0) {
    std::error_code error;
    os::File file = os::open_regular_for_reading(path, error, os::FinalLink::followed);
    if (!file.is_open()) return {};
    const std::uint64_t size = file.size(error);
    if (error || (first == 0 && size > game_file_limit)) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(first == 0 ? size : std::min<std::uint64_t>(size, first)));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t n = file.read(std::span(bytes).subspan(got), error);
        if (error) return {};
        if (n == 0) break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

} // namespace

std::vector<std::filesystem::path> load_base_prices(BasePriceSource& source, const std::filesystem::path& data,
                                                    std::size_t* price_bytes) {
    std::vector<std::filesystem::path> unusable;
    std::array<std::vector<std::uint8_t>, palette_file_count> palettes;
    for (std::size_t i = 0; i < palette_file_count; ++i) {
        const std::filesystem::path path = os::game_file(data, "PLT" + std::to_string(i + 1) + ".COL");
        palettes[i] = read_game_file(path);
        if (palettes[i].size() != palette_file_size) unusable.push_back(path);
    }
    // Only the words at its start are prices: a longer file still gives them.
    const auto prices = read_game_file(os::game_file(data, "BASE.DAT"), price_file_bytes);
    if (price_bytes) *price_bytes = prices.size();
    fill_base_prices(source, {palettes[0], palettes[1], palettes[2]}, prices);
    // Without the display file the prices follow the time of day, as with its switch on.
    constexpr std::size_t day_night_switch = 14;
    const auto display = read_game_file(os::game_file(data, "DIP.DAT"));
    source.day_night =
        display.size() < day_night_switch + 2 || display[day_night_switch] != 0 || display[day_night_switch + 1] != 0;
    return unusable;
}

} // namespace vlm::sim::city
