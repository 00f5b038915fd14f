#include <vlm/app/insights.hpp>

#include <algorithm>
#include <initializer_list>
#include <optional>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

#include "json_text.hpp"

namespace vlm::app {

using save::Json;

namespace {

constexpr std::int64_t money_limit = std::int64_t{1} << 52;
constexpr std::int64_t figure_limit = std::int64_t{1} << 30;
constexpr std::uint32_t capacity_table = 454;
constexpr unsigned first_unknown_model = 55;

/// The value of a number whose whole text is a 64-bit integer.
std::optional<std::int64_t> integer(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    const std::int64_t a = value.as_int(0);
    if (a != value.as_int(1)) return std::nullopt; // the fallback came back: not an integer
    return a;
}

/// The elements of an array of exactly `count` integers.
template <std::size_t count>
std::optional<std::array<std::int64_t, count>> integers(const Json& value) {
    if (!value.is_array() || value.items().size() != count) return std::nullopt;
    std::array<std::int64_t, count> out{};
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = integer(value.items()[i]);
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

void reset(VehicleInsight& record, VehicleReading& reading) {
    record = VehicleInsight{};
    reading = VehicleReading{};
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

void Insights::observe(const sim::GameState& state, const sim::transport::Network* network) {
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
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const sim::transport::Vehicle& vehicle = network->vehicles[slot];
        VehicleInsight& record = vehicles[slot];
        VehicleReading& reading = readings[slot];
        if (vehicle.model == 0) {
            reset(record, reading);
            continue;
        }
        if (!record.present || record.model != vehicle.model) {
            reset(record, reading);
            record.present = true;
            record.model = vehicle.model;
            record.since_year = year;
            record.since_month = month;
        }
        const std::uint16_t before_revenue = !reading.valid ? vehicle.tally_a : same_day ? reading.revenue : 0;
        const std::uint16_t before_costs = !reading.valid ? vehicle.tally_b : same_day ? reading.costs : 0;
        record.revenue += static_cast<std::uint16_t>(vehicle.tally_a - before_revenue);
        record.costs += static_cast<std::uint16_t>(vehicle.tally_b - before_costs);
        reading = VehicleReading{true, vehicle.tally_a, vehicle.tally_b};

        if (const std::int64_t load = load_reading(vehicle, capacities, network->tables); load >= 0) {
            record.load_sum += load;
            record.load_count += 1;
        }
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
            // The load sums are clamped as well: observation adds to them, and a sum near the
            // 64-bit limit would overflow.
            insights.vehicles[static_cast<std::size_t>(slot)] = VehicleInsight{true,
                                                                               static_cast<std::uint8_t>(model),
                                                                               static_cast<std::int16_t>(since_year),
                                                                               static_cast<std::uint8_t>(since_month),
                                                                               clamp_money(revenue),
                                                                               clamp_money(costs),
                                                                               clamp_money(last_revenue),
                                                                               clamp_money(last_costs),
                                                                               std::min(load_sum, money_limit),
                                                                               std::min(load_count, money_limit)};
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

std::span<const InsightSample> Insights::recent(InsightRange range) const {
    std::size_t count = samples.size();
    if (range == InsightRange::one_year) count = std::min<std::size_t>(count, 12);
    if (range == InsightRange::five_years) count = std::min<std::size_t>(count, 60);
    return std::span(samples).last(count);
}

} // namespace vlm::app
