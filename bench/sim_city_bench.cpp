#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlm/core/sha256.hpp>
#include <vlm/save/av.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/city/market.hpp>

#include "../tests/sim/city_parts.hpp"
#include "../tests/sim/city_year_fixture.hpp"

namespace {

using vlm::sim::city::Statistic;
using vlm::test::CityYear;

/// The fast-forward budget of one tick: 12 ms of a frame over the 379 ticks due at speed 80 x 5.
constexpr double frame_us = 12'000.0;
constexpr double budget_us = frame_us / 379.0;

// The city's saved state as bytes: integers little-endian, containers element by element, a
// reservation list with its length. The save files hold no city part, so the digest adds these.
template <class T>
void append(std::string& out, const T& value);

template <class T>
void append_range(std::string& out, const T& values) {
    append(out, static_cast<std::uint64_t>(values.size()));
    for (const auto& v : values)
        append(out, v);
}

template <class T>
void append(std::string& out, const T& value) {
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        const auto bits = static_cast<std::uint64_t>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            out.push_back(static_cast<char>(bits >> (8 * i) & 0xFF));
    } else if constexpr (std::is_same_v<T, vlm::sim::city::SubsidiaryOffer>) {
        append(out, value.turnover);
        append(out, value.second);
        append(out, value.x);
        append(out, value.y);
        append(out, value.mark);
    } else if constexpr (std::is_same_v<T, vlm::sim::transport::Cell>) {
        append(out, value.x);
        append(out, value.y);
    } else if constexpr (std::is_same_v<T, vlm::sim::city::Reservation>) {
        for (const std::int32_t v :
             {value.tool, value.variant, value.group, value.storeys, value.x, value.ys, value.view_level, value.level})
            append(out, v);
        append_range(out, value.cells);
    } else if constexpr (std::is_same_v<T, vlm::sim::city::ReservationList>) {
        append_range(out, value.entries());
    } else {
        append_range(out, value);
    }
}

std::string city_bytes(const vlm::sim::city::CityState& state) {
    std::string out;
    vlm::test::city_parts(state, state, [&out](const char* name, const auto& field, const auto&) {
        out.append(name);
        append(out, field);
    });
    return out;
}

/// The SHA-256 of the running game as the saves library writes it (AV.DAT from the game state, the
/// network's tables, the map layers and the sidecar's JSON text), followed by the city's saved state;
/// its first 16 hex digits.
std::string digest(const CityYear& year) {
    vlm::save::SaveSet set(vlm::save::SetKind::save);
    vlm::save::AvImage image;
    image.state = year.sim.state;
    set.set_av(image, vlm::save::AvWriteMode::finish);
    set.write_network(year.game.m.network);
    vlm::save::store_map_layers(year.game.m.network.layers, set);
    std::string bytes;
    for (const auto& info : vlm::save::save_file_table) {
        const auto& file = set.file(info.file);
        bytes.append(file.begin(), file.end());
    }
    bytes += set.sidecar().to_json();
    bytes += city_bytes(year.city.state);
    return vlm::core::sha256_hex(bytes).substr(0, 16);
}

/// One game year of the city fixture through the city world, the transport world and the default world.
/// The slowest tick of each kind in microseconds of processor time: the ticks that start an hour (the
/// city's hourly jobs), a week and a month.
void BM_CityYear(benchmark::State& state) {
    double slowest_hour = 0, slowest_week = 0, slowest_month = 0, total_us = 0, cpu_us = 0;
    std::string label;
    std::array<std::uint64_t, 4> counts{};
    double market_list_us = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto year = std::make_unique<CityYear>();
        year->schedule(CityYear::commands());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu_start = std::clock();
        for (std::uint64_t t = 0; t < CityYear::year_ticks; ++t) {
            const auto& s = year->sim.state;
            const bool new_hour = s.sub_tick == 311;
            const bool new_day = new_hour && s.hour == 23;
            // The clock runs the weekly jobs as the weekday passes 6, the monthly ones past a month's last day.
            const bool new_week = new_day && s.weekday == 6;
            const bool new_month = new_day && s.day == vlm::sim::days_in_month(s.year, s.month);
            if (!new_hour) {
                year->sim.tick();
                continue;
            }
            // The processor time of the tick, so that the machine's other work does not count.
            const std::clock_t before = std::clock();
            year->sim.tick();
            const double us = static_cast<double>(std::clock() - before) * 1e6 / CLOCKS_PER_SEC;
            slowest_hour = std::max(slowest_hour, us);
            if (new_week) slowest_week = std::max(slowest_week, us);
            if (new_month) slowest_month = std::max(slowest_month, us);
        }
        total_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        cpu_us += static_cast<double>(std::clock() - cpu_start) * 1e6 / CLOCKS_PER_SEC;
        state.PauseTiming();
        label = "digest=" + digest(*year);
        counts = {year->statistic(Statistic::news_fired), year->statistic(Statistic::buildings_grown),
                  year->statistic(Statistic::plane_landings), year->statistic(Statistic::ship_voyages)};
        // The market list the player opens on the year's town, after the digest: it draws offers.
        const auto list_start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(vlm::sim::city::subsidiary_market_list(year->city, year->sim.state));
        market_list_us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - list_start).count();
        state.ResumeTiming();
    }
    state.SetLabel(label);
    const double ticks = static_cast<double>(state.iterations() * CityYear::year_ticks);
    state.counters["us_per_tick"] = total_us / ticks;
    state.counters["budget_ratio"] = total_us / ticks / budget_us;
    // The same in processor time: what the game costs on a machine that is not busy otherwise.
    state.counters["cpu_us_per_tick"] = cpu_us / ticks;
    state.counters["news"] = static_cast<double>(counts[0]);
    state.counters["grown"] = static_cast<double>(counts[1]);
    state.counters["landings"] = static_cast<double>(counts[2]);
    state.counters["voyages"] = static_cast<double>(counts[3]);
    state.counters["slowest_hour_cpu_us"] = slowest_hour;
    state.counters["slowest_week_cpu_us"] = slowest_week;
    state.counters["slowest_month_cpu_us"] = slowest_month;
    state.counters["market_list_frame_ratio"] = market_list_us / frame_us;
}
BENCHMARK(BM_CityYear)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
