// The share market's base prices come from the player's three palette files and price file, which
// may be missing, short, long or damaged. The input's first byte says which palette files take the
// size of eight palettes (the others take a length from the next two bytes), and the rest fills them
// and the price file. Whatever the files, the used count, the slices and the prices must be what the
// files hold, and every season, hour and switch must give base prices from them without reading
// past them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/transport/network.hpp>

#include "fuzz_support.hpp"

namespace {

using vlm::fuzz::check;
using vlm::fuzz::Repeat;
using namespace vlm::sim::city;

std::size_t length(Repeat& in, bool whole) {
    if (whole) return palette_file_size;
    const std::size_t n = static_cast<std::size_t>(in.next() | in.next() << 8);
    // Lengths near the palette size try the exact-size test from both sides.
    return n & 0x8000 ? palette_file_size - 8 + (n & 15) : n % (2 * palette_file_size);
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Repeat in(std::span<const std::uint8_t>(data, size));
    const std::uint8_t shape = in.next();
    std::array<std::vector<std::uint8_t>, palette_file_count> files;
    for (std::size_t f = 0; f < palette_file_count; ++f)
        files[f] = in.take(length(in, (shape >> f & 1) != 0));
    const std::vector<std::uint8_t> price_file = in.take(in.next());

    BasePriceSource source;
    source.pointer_word = 0x12345678;
    source.day_night = (shape & 8) != 0;
    const unsigned used = fill_base_prices(source, {files[0], files[1], files[2]}, price_file);

    unsigned whole = 0;
    for (std::size_t f = 0; f < palette_file_count; ++f) {
        const bool fits = files[f].size() == palette_file_size;
        whole += fits ? 1 : 0;
        for (std::size_t j = 0; j < 8; ++j)
            for (std::size_t b = 0; b < BasePriceSource::slice_size; ++b)
                check(source.slices[8 * f + j][b] == (fits ? files[f][768 * j + b] : 0));
    }
    check(used == whole);
    for (std::size_t i = 0; i < company_count; ++i)
        check(source.file_prices[i] ==
              (2 * i + 1 < price_file.size() ? (price_file[2 * i] | price_file[2 * i + 1] << 8) : 0));
    check(source.pointer_word == 0x12345678 && source.day_night == ((shape & 8) != 0));

    vlm::sim::transport::Network network;
    network.rules.fix_market_stock_base_prices = (shape & 16) != 0;
    City city(&network);
    city.state.base_prices = source;
    vlm::sim::GameState state;
    for (std::uint16_t season = 0; season < 5; ++season)
        for (std::uint16_t hour = 0; hour < 26; ++hour) {
            state.season = season;
            state.hour = hour;
            const BasePrices base = base_prices(city, state);
            if (network.rules.fix_market_stock_base_prices)
                check(base == source.file_prices);
            else
                check(base[0] == 0x5678 && base[1] == 0x1234);
            const MarketAverages averages = market_averages(state, base);
            check(averages.average_base <= 65535);
        }
    return 0;
}
