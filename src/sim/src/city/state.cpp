/*
 * Keeps the city's basic state: values copied from the tables, pending events, the subsidiary
 * table, the news flags and the entry to the random numbers. The subsidiary table is a set of
 * parallel columns, packed without gaps and ordered by category; only the counts tell where one
 * category ends and the next begins. Adding or removing an entry therefore moves the later ones by
 * a place, and a flat index kept from before may then point at another entry. News flags are
 * addressed by position and live partly in the city, partly in the game state.
 */
#include <vlm/sim/city/city.hpp>

#include <algorithm>
#include <atomic>

#include <vlm/core/log.hpp>

namespace vlm::sim::city {

void City::refresh_tables() {
    state.news_memory =
        tables.range_bytes(CityState::news_memory_begin, CityState::news_memory_begin + CityState::news_memory_size);
    for (std::size_t i = 0; i < CityState::price_word_count; ++i)
        state.price_words[i] =
            static_cast<std::int16_t>(tables.u16(CityState::price_words_begin + 2 * static_cast<std::uint32_t>(i)));
}

std::vector<Event> City::take_events() {
    std::vector<Event> taken = std::move(events);
    // A moved-from vector has unspecified content, so this clear is what guarantees an empty list
    // for the next events.
    events.clear();
    return taken;
}

// With counts 2, 1 and 3, category 2 starts at place 3. A category past the end is capped, so
// first_of(categories) gives the total.
std::uint32_t Subsidiaries::first_of(std::uint32_t category) const {
    std::uint32_t sum = 0;
    for (std::uint32_t c = 0; c < std::min(category, categories); ++c)
        sum += count[c];
    return sum;
}

std::optional<std::uint32_t> Subsidiaries::index_of(std::uint32_t category, std::uint32_t n) const {
    if (category >= categories) return std::nullopt;
    // The 64-bit sum keeps a huge n from wrapping back into the table. Only the capacity is
    // checked here, not the category's own count.
    const std::uint64_t i = std::uint64_t{first_of(category)} + n;
    if (i >= capacity) return std::nullopt;
    return static_cast<std::uint32_t>(i);
}

std::uint32_t Subsidiaries::count_all() const {
    return first_of(categories);
}

std::int32_t Subsidiaries::alloc(std::uint32_t category, std::uint8_t cell_x, std::uint8_t cell_y) {
    const std::uint32_t used = count_all();
    if (category >= categories || used >= capacity) {
        VLM_LOG("city", warn, "subsidiary_alloc: category {} refused ({} entries in use)", category, used);
        return -1;
    }
    // With counts 2 and 1, a new entry of category 0 goes to place 2, and the entry of category 1
    // moves from 2 to 3.
    const std::uint32_t i = count[category] + first_of(category);
    // The slot after the category's last entry is opened by moving everything behind it one place up;
    // the last slot holds no entry because the table is not full.
    for (std::uint32_t k = capacity - 1; k > i; --k) {
        x[k] = x[k - 1];
        y[k] = y[k - 1];
        this_year[k] = this_year[k - 1];
        last_year[k] = last_year[k - 1];
    }
    x[i] = cell_x;
    y[i] = cell_y;
    this_year[i] = 0;
    last_year[i] = 0;
    ++count[category];
    VLM_LOG("city", debug, "subsidiary_alloc: category {} at ({}, {}) -> entry {}", category, cell_x, cell_y, i);
    return static_cast<std::int32_t>(i);
}

bool Subsidiaries::remove(std::uint32_t category, std::uint32_t n, transport::MapLayers& layers) {
    if (category >= categories || n >= count[category]) {
        VLM_LOG("city", error, "subsidiary_free: category {} has no entry {} ({} entries)", category, n,
                category < categories ? count[category] : 0);
        return false;
    }
    const std::optional<std::uint32_t> at = index_of(category, n);
    if (!at) {
        VLM_LOG("city", error, "subsidiary_free: entry {} of category {} beyond the table ({} entries counted)", n,
                category, count_all());
        return false;
    }
    const std::uint32_t i = *at;
    // Taken before the count drops; the cap keeps k + 1 inside the columns when the table is full.
    const std::uint32_t total = std::min(count_all(), capacity - 1);
    // This has to come before the shift, after which place i holds the next entry's coordinates.
    if (category >= first_tower) {
        // The coordinates are read as signed bytes, as the original did; a negative row leaves the map alone.
        const int cell = static_cast<std::int8_t>(y[i]) * transport::MapLayers::size + static_cast<std::int8_t>(x[i]);
        if (cell >= 0) layers.ma[static_cast<std::size_t>(cell)] &= 0xF7;
    }
    for (std::uint32_t k = i; k < total; ++k) {
        x[k] = x[k + 1];
        y[k] = y[k + 1];
        this_year[k] = this_year[k + 1];
        last_year[k] = last_year[k + 1];
    }
    --count[category];
    return true;
}

namespace detail {

namespace {

/// The two positions whose flags the game state keeps, in the order of its `news_flags`.
constexpr std::array<std::uint32_t, 2> state_flag_positions = {0x253F, 0x2547};

/// The flag byte of a position, or null (logged) outside the flag range.
template <typename CityRef, typename StateRef>
auto* flag_byte(CityRef& city, StateRef& state, std::uint32_t position) {
    // Looked up first, so these two positions never reach the city's array.
    for (std::size_t i = 0; i < state_flag_positions.size(); ++i)
        if (position == state_flag_positions[i]) return &state.news_flags[i];
    if (position < first_news_flag || position > last_news_flag) {
        VLM_LOG("city", error, "news flag DS:{:#06x} outside 0x253D..0x2559", position);
        // The cast gives every return the same pointer type, which the deduced return type needs.
        return static_cast<decltype(&city.state.news_flags[0])>(nullptr);
    }
    return &city.state.news_flags[position - first_news_flag];
}

} // namespace

bool flag(const City& city, const GameState& state, std::uint32_t position) {
    const auto* byte = flag_byte(city, state, position);
    return byte != nullptr && *byte != 0;
}

void set_flag(City& city, GameState& state, std::uint32_t position, bool value) {
    if (auto* byte = flag_byte(city, state, position)) *byte = value ? 1 : 0;
}

std::int16_t rr(const City& city, const GameState& state, std::int32_t lo, std::int32_t hi) {
    if (city.rng == nullptr) {
        // Reported once per process, since a missing generator would otherwise log on each draw.
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            VLM_LOG("city", error, "random_range({}, {}) without an attached Rng (City::rng); returning lo, no draw",
                    lo, hi);
        return static_cast<std::int16_t>(lo);
    }
    // Hour 2 and sub-tick 5 give 629; the result is cut to 16 bits.
    const auto term = static_cast<std::uint16_t>(state.hour * 312u + state.sub_tick);
    return city.rng->random_range(static_cast<std::int16_t>(lo), static_cast<std::int16_t>(hi), term);
}

} // namespace detail

} // namespace vlm::sim::city
