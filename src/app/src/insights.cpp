#include <vlm/app/insights.hpp>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

#include "json_text.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vlm::app {

using save::Json;

namespace {

constexpr std::int64_t money_limit = std::int64_t{1} << 52;
constexpr std::int64_t figure_limit = std::int64_t{1} << 30;
/// Above this a load sum or count is halved before the next reading is added, which adds at most 1000.
constexpr std::int64_t load_limit = std::numeric_limits<std::int64_t>::max() - 1000;
/// A record read with a load sum or count above this sends observation down the plain path, which
/// alone halves them: growing by 1000 a tick, a smaller one never reaches `load_limit`.
constexpr std::int64_t large_load = std::int64_t{1} << 62;
constexpr std::uint32_t capacity_table = 454;
constexpr unsigned first_unknown_model = 55;

/// The elements of an array of exactly `count` integers.
template <std::size_t count>
std::optional<std::array<std::int64_t, count>> integers(const Json& value) {
    if (!value.is_array() || value.items().size() != count) return std::nullopt;
    std::array<std::int64_t, count> out{};
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = value.items()[i].whole_number();
        if (!v) return std::nullopt;
        out[i] = *v;
    }
    return out;
}

/// An array of integers, its elements made in place: a history holds thousands of them.
Json integer_row(std::initializer_list<std::int64_t> values) {
    std::vector<Json> items;
    items.reserve(values.size());
    for (const std::int64_t v : values)
        items.push_back(Json::from_int(v));
    return Json::array(std::move(items));
}

std::int64_t clamp_money(std::int64_t value) {
    return std::clamp(value, -money_limit, money_limit);
}

/// For every capacity byte and car count 1..5, ceil(2^32 / c) of the capacity c = max(1, byte x
/// cars x 2 / 10) a load is divided by; 0 for the byte 0, which has no capacity. Observation runs
/// after every tick for every slot, and a multiply and shift give exactly the quotient of a load
/// (at most 255 x 1000) by c (at most 255).
constexpr std::array<std::array<std::uint64_t, 5>, 256> load_reciprocals = [] {
    std::array<std::array<std::uint64_t, 5>, 256> table{};
    for (std::uint64_t value = 1; value < table.size(); ++value)
        for (std::uint64_t cars = 1; cars <= 5; ++cars) {
            const std::uint64_t capacity = std::max<std::uint64_t>(1, value * cars * 2 / 10);
            table[value][cars - 1] = ((std::uint64_t{1} << 32) + capacity - 1) / capacity;
        }
    return table;
}();

/// The states of a vehicle on its way: moving, stopped short or long, blocked.
constexpr std::uint64_t service_states = 1u << 2 | 1u << 3 | 1u << 4 | 1u << 6;

/// The vehicle's load in per mille while it is on its way; -1 in a depot or without a capacity.
/// A plain number rather than an optional: this runs for every slot after every tick. The capacity
/// table comes as the caller found it once for all slots; without it each byte is read on its own.
std::int64_t load_reading(const sim::transport::Vehicle& vehicle, std::span<const std::uint8_t> capacities,
                          const sim::transport::Tables& tables) {
    const bool on_map = (vehicle.flags & 0x21) == 0x01; // bit 0 set, bit 5 clear
    const bool in_service = vehicle.state < 64 && ((service_states >> vehicle.state) & 1) != 0;
    if (!on_map || !in_service || vehicle.model >= first_unknown_model) return -1;
    const std::uint8_t capacity =
        capacities.empty() ? tables.u8(capacity_table + vehicle.model) : capacities[vehicle.model];
    const std::uint64_t reciprocal = load_reciprocals[capacity][static_cast<std::size_t>(vehicle.car_cells() - 1)];
    if (reciprocal == 0) return -1;
    const std::uint64_t carried = std::uint64_t{vehicle.load} * 1000;
    return std::min<std::int64_t>(1000, static_cast<std::int64_t>((carried * reciprocal) >> 32));
}

#if defined(__x86_64__)
// The vector path reads these fields as 16- and 32-bit words at fixed places of the records.
static_assert(offsetof(sim::transport::Vehicle, flags) == 0 && offsetof(sim::transport::Vehicle, model) == 1);
static_assert(offsetof(sim::transport::Vehicle, car_count) == 23 && offsetof(sim::transport::Vehicle, load) == 24);
static_assert(offsetof(sim::transport::Vehicle, state) == 28);
static_assert(offsetof(sim::transport::Vehicle, tally_a) == 32 && offsetof(sim::transport::Vehicle, tally_b) == 34);
static_assert(offsetof(VehicleInsight, present) == 0 && offsetof(VehicleInsight, model) == 1);
static_assert(offsetof(VehicleInsight, costs) == offsetof(VehicleInsight, revenue) + 8);
static_assert(offsetof(VehicleInsight, load_count) == offsetof(VehicleInsight, load_sum) + 8);

/// The fields observation reads, a slot per element: the vector loop reads eight slots with one
/// load where the records lie 66 and 56 bytes apart (reading them with gathers was slower). Left
/// unset but for the two lanes past the last slot, which read as empty slots.
struct SlotWords {
    alignas(32) std::array<std::uint32_t, 64> head;    ///< vehicle bytes 0..3: flags, model
    alignas(32) std::array<std::uint64_t, 64> cargo;   ///< bytes 22..29: car count, load, state
    alignas(32) std::array<std::uint32_t, 64> tallies; ///< bytes 32..35: both day counters
    alignas(32) std::array<std::uint32_t, 64> kept;    ///< record bytes 0..3: present, model
};

template <typename Word, std::size_t offset, typename Record>
Word word_of(const Record& record) {
    Word word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof word);
    return word;
}

__attribute__((target("avx2"))) inline __m256i words(const std::array<std::uint32_t, 64>& column, std::size_t first) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(column.data() + first));
}

/// The lanes of a mask as bits.
__attribute__((target("avx2"))) inline std::uint64_t bits(__m256i mask) {
    return static_cast<std::uint64_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

/// Adds the two 16-bit halves of `value` to the field and the one after it.
template <std::int64_t VehicleInsight::*field>
__attribute__((target("avx2"))) inline void add_halves(VehicleInsight& record, std::uint32_t value) {
    auto* pair = reinterpret_cast<__m128i*>(&(record.*field));
    _mm_storeu_si128(
        pair, _mm_add_epi64(_mm_loadu_si128(pair), _mm_cvtepu16_epi64(_mm_cvtsi32_si128(static_cast<int>(value)))));
}

/// The same for the records of the lanes set in `lanes`; all eight (the common case) without
/// searching for bits.
template <std::int64_t VehicleInsight::*field>
__attribute__((target("avx2"))) inline void
add_halves(VehicleInsight* records, const std::array<std::uint32_t, 8>& values, std::uint64_t lanes) {
    if (lanes == 0xFF) {
#pragma GCC unroll 8
        for (std::size_t j = 0; j < 8; ++j)
            add_halves<field>(records[j], values[j]);
        return;
    }
    for (; lanes != 0; lanes &= lanes - 1) {
        const auto j = static_cast<std::size_t>(std::countr_zero(lanes));
        add_halves<field>(records[j], values[j]);
    }
}

/// Eight slots at a time: the slots whose vehicle keeps its record get their counters' growth and
/// their load, empty slots are cleared; the slots whose record starts again are left alone and
/// come back as bits, the empty ones in `empty_slots`. `capacities` holds a byte per model 0..54,
/// zero after them.
__attribute__((target("avx2"))) std::uint64_t observe_lanes_avx2(const sim::transport::Vehicle* vehicles,
                                                                 VehicleInsight* records, std::uint32_t* readings,
                                                                 std::uint64_t& valid, bool same_day,
                                                                 const std::array<std::uint8_t, 64>& capacities,
                                                                 std::uint64_t& empty_slots) {
    SlotWords in;
#pragma GCC unroll 4
    for (std::size_t slot = 0; slot < Insights::slots; ++slot) {
        in.head[slot] = word_of<std::uint32_t, 0>(vehicles[slot]);
        in.cargo[slot] = word_of<std::uint64_t, 22>(vehicles[slot]);
        in.tallies[slot] = word_of<std::uint32_t, 32>(vehicles[slot]);
        in.kept[slot] = word_of<std::uint32_t, 0>(records[slot]);
    }
    for (std::size_t slot = Insights::slots; slot < 64; ++slot) {
        in.head[slot] = in.tallies[slot] = in.kept[slot] = 0;
        in.cargo[slot] = 0;
    }
    // Bytes 1, 2 and 6 of each 64-bit word (car count, load, state) to bytes 0, 1, 2 of a lane.
    const __m256i pick = _mm256_setr_epi8(1, 2, 6, -1, 9, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, //
                                          1, 2, 6, -1, 9, 10, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i lane_bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i keep_day = same_day ? _mm256_set1_epi32(-1) : zero;
    // The capacity of a model is a byte shuffle: a quarter of the table per shuffle.
    __m256i quarter[4];
    for (std::size_t q = 0; q < 4; ++q)
        quarter[q] =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&capacities[q * 16])));
    std::uint64_t restart = 0;
    std::uint64_t valid_after = valid;
    for (std::size_t first = 0; first < 64; first += 8) {
        const __m256i head = words(in.head, first);
        const __m256i low =
            _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(in.cargo.data() + first)), pick);
        const __m256i high =
            _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(in.cargo.data() + first + 4)), pick);
        const __m256i cargo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(low, high), 0xD8);
        const __m256i tallies = words(in.tallies, first);

        const __m256i model = _mm256_and_si256(_mm256_srli_epi32(head, 8), byte);
        const __m256i empty = _mm256_cmpeq_epi32(model, zero);
        const __m256i same_record =
            _mm256_cmpeq_epi32(_mm256_and_si256(words(in.kept, first), _mm256_set1_epi32(0xFFFF)),
                               _mm256_or_si256(_mm256_slli_epi32(model, 8), one));
        const __m256i fast = _mm256_andnot_si256(empty, same_record);
        const __m256i starts = _mm256_andnot_si256(_mm256_or_si256(empty, fast), _mm256_set1_epi32(-1));

        // The load: on the map (bit 0 without bit 5), on its way (states 2, 3, 4, 6), a known model
        // with a capacity.
        const __m256i on_map = _mm256_cmpeq_epi32(_mm256_and_si256(head, _mm256_set1_epi32(0x21)), one);
        const __m256i state = _mm256_srli_epi32(cargo, 16);
        const __m256i in_service =
            _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(0x5C), state), one), one);
        const __m256i known = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(first_unknown_model)), model);
        const __m256i index = _mm256_and_si256(model, _mm256_set1_epi32(63));
        const __m256i control = _mm256_or_si256(index, _mm256_set1_epi32(static_cast<int>(0x80808000u)));
        const __m256i bit4 = _mm256_slli_epi32(index, 3); // bit 4 of the index to the byte's top
        const __m256i bit5 = _mm256_slli_epi32(index, 2);
        const __m256i capacity = _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_shuffle_epi8(quarter[0], control),
                                                                       _mm256_shuffle_epi8(quarter[1], control), bit4),
                                                    _mm256_blendv_epi8(_mm256_shuffle_epi8(quarter[2], control),
                                                                       _mm256_shuffle_epi8(quarter[3], control), bit4),
                                                    bit5);
        const __m256i cars =
            _mm256_min_epu32(_mm256_max_epu32(_mm256_and_si256(cargo, byte), one), _mm256_set1_epi32(5));
        // max(1, capacity x cars x 2 / 10): the quotient by 5 as a multiply and shift, exact below 2^14.
        const __m256i divisor = _mm256_max_epu32(
            _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_mullo_epi32(capacity, cars), _mm256_set1_epi32(13108)), 16),
            one);
        const __m256i reads =
            _mm256_andnot_si256(_mm256_cmpeq_epi32(capacity, zero),
                                _mm256_and_si256(_mm256_and_si256(fast, on_map), _mm256_and_si256(in_service, known)));
        // At most 255000 over at most 255 in single precision: the rounding stays far below the
        // 1 / 255 a quotient under 1001 lies from the next whole number, and above 1000 it is cut.
        const __m256i carried =
            _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(cargo, 8), byte), _mm256_set1_epi32(1000));
        const __m256i quotient =
            _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(carried), _mm256_cvtepi32_ps(divisor)));
        const __m256i load = _mm256_min_epi32(quotient, _mm256_set1_epi32(1000));
        alignas(32) std::array<std::uint32_t, 8> load_add;
        _mm256_store_si256(reinterpret_cast<__m256i*>(load_add.data()),
                           _mm256_or_si256(load, _mm256_set1_epi32(0x10000)));

        // The counters' growth since the previous reading: all of it on a new day, none on the first.
        const __m256i was_valid = _mm256_cmpeq_epi32(
            _mm256_and_si256(_mm256_set1_epi32(static_cast<int>((valid >> first) & 0xFF)), lane_bit), lane_bit);
        auto* reading_at = reinterpret_cast<__m256i*>(readings + first);
        const __m256i seen = _mm256_load_si256(reading_at);
        const __m256i before = _mm256_blendv_epi8(tallies, _mm256_and_si256(seen, keep_day), was_valid);
        const __m256i growth_of = _mm256_sub_epi16(tallies, before);
        alignas(32) std::array<std::uint32_t, 8> growth;
        _mm256_store_si256(reinterpret_cast<__m256i*>(growth.data()), growth_of);
        _mm256_store_si256(reading_at, _mm256_blendv_epi8(_mm256_andnot_si256(empty, seen), tallies, fast));

        const std::uint64_t fast_bits = bits(fast);
        valid_after = (valid_after & ~(bits(empty) << first)) | fast_bits << first;
        restart |= bits(starts) << first;
        empty_slots |= bits(empty) << first;
        // Most ticks a vehicle earns and spends nothing: only the slots whose counters grew are added to.
        add_halves<&VehicleInsight::revenue>(records + first, growth,
                                             bits(_mm256_andnot_si256(_mm256_cmpeq_epi32(growth_of, zero), fast)));
        add_halves<&VehicleInsight::load_sum>(records + first, load_add, bits(reads));
        for (std::uint64_t b =
                 bits(empty) & (first + 8 <= Insights::slots ? 0xFF : 0xFF >> (first + 8 - Insights::slots));
             b != 0; b &= b - 1)
            records[first + static_cast<std::size_t>(std::countr_zero(b))] = VehicleInsight{};
    }
    valid = valid_after;
    empty_slots &= ~std::uint64_t{0} >> (64 - Insights::slots); // the lanes past the last slot
    return restart;
}
#endif

} // namespace

std::int64_t InsightSample::value(InsightCurve curve) const {
    switch (curve) {
    case InsightCurve::cash:
        return cash;
    case InsightCurve::profit:
        return profit;
    case InsightCurve::population:
        return population;
    case InsightCurve::price:
        return price;
    }
    return 0;
}

void Insights::observe(const sim::GameState& state, const sim::transport::Network* network, render::SimdPath path) {
    if (state.year == 0 || state.month < 1 || state.month > 12) return;
    const auto year = static_cast<std::int16_t>(state.year);
    const auto month = static_cast<std::uint8_t>(state.month);
    const std::int32_t date = state.year * 512 + state.month * 32 + state.day;
    const std::int32_t previous_date = last_date;
    const bool new_month = year != last_year || month != last_month;

    if (last_month != 0 && new_month && month == 4) {
        for (VehicleInsight& record : vehicles) {
            record.last_revenue = record.revenue;
            record.last_costs = record.costs;
            record.revenue = record.costs = 0;
        }
        VLM_LOG("app", debug, "insights: fiscal year rolled over at {}/{}", year, month);
    }
    if ((samples.empty() || samples.back().year != year || samples.back().month != month) &&
        samples.size() < max_samples) {
        samples.push_back(
            InsightSample{year, month, state.cash, state.profit, state.population[0], state.share_price[0]});
        VLM_LOG("app", debug, "insights: sample {} at {}/{}: cash {} profit {} population {} price {}", samples.size(),
                year, month, state.cash, state.profit, state.population[0], state.share_price[0]);
    }
    last_year = year;
    last_month = month;
    last_date = date;
    if (!network) return;

    const std::span<const std::uint8_t> capacities = network->tables.run(capacity_table, first_unknown_model);
    // The counters start again from 0 each day: on a new day all they hold is new.
    const bool same_day = date == previous_date;
#if defined(__x86_64__)
    // The vector path reads the capacities from a copy padded for whole-word reads; a table whose
    // capacities do not lie in one run takes the plain path.
    // With few vehicles the plain path is quicker: it passes an empty slot in a few steps, where
    // the vector path reads every slot alike.
    if (render::usable_simd_path(path) == render::SimdPath::avx2 && !capacities.empty() &&
        hint_.occupied >= vector_path_from && !hint_.large_loads) {
        std::array<std::uint8_t, 64> padded{};
        std::copy(capacities.begin(), capacities.end(), padded.begin());
        std::uint64_t empty = 0;
        std::uint64_t restart = observe_lanes_avx2(network->vehicles.data(), vehicles.data(), readings_.data(),
                                                   reading_valid_, same_day, padded, empty);
        hint_.occupied = slots - static_cast<std::size_t>(std::popcount(empty));
        for (; restart != 0; restart &= restart - 1) {
            const auto slot = static_cast<std::size_t>(std::countr_zero(restart));
            observe_slot(slot, network->vehicles[slot], same_day, capacities, network->tables);
        }
        return;
    }
#else
    (void)path;
#endif
    // An empty slot is cleared here, without the call: most slots of a small network are empty.
    std::size_t occupied = 0;
    std::uint64_t empty = 0;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        if (network->vehicles[slot].model == 0) {
            vehicles[slot] = VehicleInsight{};
            readings_[slot] = 0;
            empty |= std::uint64_t{1} << slot;
            continue;
        }
        ++occupied;
        observe_slot(slot, network->vehicles[slot], same_day, capacities, network->tables);
    }
    reading_valid_ &= ~empty;
    hint_.occupied = occupied;
}

void Insights::observe_slot(std::size_t slot, const sim::transport::Vehicle& vehicle, bool same_day,
                            std::span<const std::uint8_t> capacities, const sim::transport::Tables& tables) {
    VehicleInsight& record = vehicles[slot];
    const std::uint64_t bit = std::uint64_t{1} << slot;
    bool valid = (reading_valid_ & bit) != 0;
    if (vehicle.model == 0 || !record.present || record.model != vehicle.model) {
        record = VehicleInsight{};
        readings_[slot] = 0;
        reading_valid_ &= ~bit;
        valid = false;
        if (vehicle.model == 0) return;
        record.present = true;
        record.model = vehicle.model;
        record.since_year = last_year;
        record.since_month = last_month;
    }
    const std::uint32_t reading = readings_[slot];
    const auto seen_revenue = static_cast<std::uint16_t>(reading);
    const auto seen_costs = static_cast<std::uint16_t>(reading >> 16);
    const std::uint16_t before_revenue = !valid ? vehicle.tally_a : same_day ? seen_revenue : 0;
    const std::uint16_t before_costs = !valid ? vehicle.tally_b : same_day ? seen_costs : 0;
    record.revenue += static_cast<std::uint16_t>(vehicle.tally_a - before_revenue);
    record.costs += static_cast<std::uint16_t>(vehicle.tally_b - before_costs);
    readings_[slot] = std::uint32_t{vehicle.tally_a} | std::uint32_t{vehicle.tally_b} << 16;
    reading_valid_ |= bit;

    if (const std::int64_t load = load_reading(vehicle, capacities, tables); load >= 0) {
        // Halving both keeps their quotient, the average load, to within a reading.
        if (record.load_sum > load_limit || record.load_count > load_limit) {
            record.load_sum /= 2;
            record.load_count /= 2;
        }
        record.load_sum += load;
        record.load_count += 1;
    }
}

Insights Insights::from_json(const Json& value, std::vector<std::string>* warnings) {
    const auto report = [&](const std::string& message) {
        VLM_LOG("app", warn, "sidecar '{}': {}", "history", message);
        if (warnings) warnings->push_back(message);
    };
    Insights insights;
    if (!value.is_object()) {
        report("not an object; ignored");
        return insights;
    }
    if (const Json* samples = value.find("samples"); samples && samples->is_array()) {
        std::size_t dropped = 0;
        for (const Json& element : samples->items()) {
            const auto row = integers<6>(element);
            if (!row || (*row)[0] < 1 || (*row)[0] > 999 || (*row)[1] < 1 || (*row)[1] > 12 ||
                insights.samples.size() >= max_samples) {
                ++dropped;
                continue;
            }
            insights.samples.push_back(InsightSample{
                static_cast<std::int16_t>((*row)[0]), static_cast<std::uint8_t>((*row)[1]), clamp_money((*row)[2]),
                clamp_money((*row)[3]), static_cast<std::int32_t>(std::clamp<std::int64_t>((*row)[4], 0, figure_limit)),
                static_cast<std::int32_t>(std::clamp<std::int64_t>((*row)[5], 0, figure_limit))});
        }
        if (dropped) report(fmt::format("{} sample(s) dropped (malformed or too many)", dropped));
    }
    if (const Json* vehicles = value.find("vehicles"); vehicles && vehicles->is_array()) {
        std::size_t dropped = 0;
        for (const Json& element : vehicles->items()) {
            const auto row = integers<10>(element);
            if (!row) {
                ++dropped;
                continue;
            }
            const auto [slot, model, since_year, since_month, revenue, costs, last_revenue, last_costs, load_sum,
                        load_count] = *row;
            if (slot < 0 || slot >= static_cast<std::int64_t>(slots) || model < 1 || model > 54 || since_year < 0 ||
                since_year > 999 || since_month < 0 || since_month > 12 || load_sum < 0 || load_count < 0) {
                ++dropped;
                continue;
            }
            // The load sum and count are kept as they are: only their quotient is shown, and
            // observation halves both before an addition would pass the 64-bit limit.
            insights.vehicles[static_cast<std::size_t>(slot)] = VehicleInsight{true,
                                                                               static_cast<std::uint8_t>(model),
                                                                               static_cast<std::int16_t>(since_year),
                                                                               static_cast<std::uint8_t>(since_month),
                                                                               clamp_money(revenue),
                                                                               clamp_money(costs),
                                                                               clamp_money(last_revenue),
                                                                               clamp_money(last_costs),
                                                                               load_sum,
                                                                               load_count};
            if (load_sum > large_load || load_count > large_load) insights.hint_.large_loads = true;
        }
        if (dropped) report(fmt::format("{} vehicle record(s) dropped (malformed)", dropped));
    }
    if (!insights.samples.empty()) {
        insights.last_year = insights.samples.back().year;
        insights.last_month = insights.samples.back().month;
    }
    return insights;
}

Json Insights::to_json() const {
    Json root = Json::object();
    root.set("version", Json::from_int(1));
    std::vector<Json> rows;
    rows.reserve(samples.size());
    for (const InsightSample& s : samples)
        rows.push_back(integer_row({s.year, s.month, s.cash, s.profit, s.population, s.price}));
    root.set("samples", Json::array(std::move(rows)));
    rows.clear();
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const VehicleInsight& v = vehicles[slot];
        if (!v.present) continue;
        rows.push_back(integer_row({static_cast<std::int64_t>(slot), v.model, v.since_year, v.since_month, v.revenue,
                                    v.costs, v.last_revenue, v.last_costs, v.load_sum, v.load_count}));
    }
    root.set("vehicles", Json::array(std::move(rows)));
    return root;
}

void Insights::append_json(std::string& out, bool pretty, int depth) const {
    namespace text = json_text;
    const int inner = depth + 1;
    out.push_back('{');
    text::key(out, pretty, inner, true, "version");
    text::integer(out, 1);
    text::key(out, pretty, inner, false, "samples");
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const InsightSample& s = samples[i];
        text::element(out, pretty, inner, i);
        text::integer_row(out, pretty, inner + 1, {s.year, s.month, s.cash, s.profit, s.population, s.price});
    }
    text::end_array(out, pretty, inner, samples.size());
    text::key(out, pretty, inner, false, "vehicles");
    std::size_t count = 0;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const VehicleInsight& v = vehicles[slot];
        if (!v.present) continue;
        text::element(out, pretty, inner, count++);
        text::integer_row(out, pretty, inner + 1,
                          {static_cast<std::int64_t>(slot), v.model, v.since_year, v.since_month, v.revenue, v.costs,
                           v.last_revenue, v.last_costs, v.load_sum, v.load_count});
    }
    text::end_array(out, pretty, inner, count);
    text::line(out, pretty, depth);
    out.push_back('}');
}

bool Insights::empty() const {
    return samples.empty() && std::none_of(vehicles.begin(), vehicles.end(), [](const auto& v) { return v.present; });
}

std::span<const InsightSample> recent_samples(std::span<const InsightSample> samples, InsightRange range) {
    std::size_t count = samples.size();
    if (range == InsightRange::one_year) count = std::min<std::size_t>(count, 12);
    if (range == InsightRange::five_years) count = std::min<std::size_t>(count, 60);
    return samples.last(count);
}

std::span<const InsightSample> Insights::recent(InsightRange range) const {
    return recent_samples(samples, range);
}

} // namespace vlm::app
