/*
 * Maps a tool and one of its variants to a single index over the price words of all tools and
 * reads the price there, unless the caller's overrides reach that index. An index outside the
 * table is logged and priced at 0.
 */
#include <vlm/sim/transport/tables.hpp>

#include <algorithm>
#include <limits>

#include <vlm/core/log.hpp>

namespace vlm::sim::transport {

int Tables::price_index(int tool, int variant) const {
    std::int64_t index = variant;
    // The counts of the tools before this one are summed: with counts 4, 3 and 5, tool 2 variant 1
    // gives 1 + 4 + 3 = 8.
    for (int t = 0; t < std::min(tool, tool_count); ++t)
        index += static_cast<std::int16_t>(u16(variant_counts + 2 * static_cast<std::uint32_t>(t)));
    // Thirty counts of 16 bits cannot carry a sane index far; keep a wild one inside int, where it is refused.
    return static_cast<int>(
        std::clamp<std::int64_t>(index, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int Tables::tool_price(int tool, int variant, std::span<const std::int16_t> overrides) const {
    const int index = price_index(tool, variant);
    if (index >= 0 && index < price_count) {
        if (overrides.size() > static_cast<std::size_t>(index)) return overrides[static_cast<std::size_t>(index)];
        return static_cast<std::int16_t>(u16(price_words + 2 * static_cast<std::uint32_t>(index)));
    }
    VLM_LOG("transport", error, "tool_price: tool {} variant {} gives price word {}, outside 0..{}; using 0", tool,
            variant, index, price_count - 1);
    return 0;
}

} // namespace vlm::sim::transport
