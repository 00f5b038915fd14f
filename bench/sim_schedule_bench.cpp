/*
 * Times the listing of a schedule and the replacement of one stop in it, each against a budget in
 * microseconds. The listing runs on a closed loop and reports its mean; the edit runs on one
 * winding line without branches, where the way to the last row leads through every row before it,
 * and reports its slowest call. Both map builders first make the station table full size, then lay
 * rails, add stations and put the train on the finished track.
 */
#include <algorithm>
#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

#include <vlm/sim/transport/schedule.hpp>

#include "../tests/sim/vehicle_fixture.hpp"

namespace {

using namespace vlm::sim::transport;
using vlm::test::VehicleMap;

/// The budgets the schedule window and the command executor have for one listing and one edit.
constexpr double view_budget_us = 1'000.0;
constexpr double edit_budget_us = 20'000.0;
constexpr int level = VehicleMap::level;
constexpr std::uint8_t buffer_piece = 22;

// Fills station record r for a stop on the track cell (x, y). The record keeps the row above the
// track: x 10 and y 50 are stored as 10 and 49. Both must fit into a byte, and r must lie within
// the table.
void station(Network& network, int r, int x, int y) {
    auto& s = network.stations;
    const auto row = static_cast<std::uint64_t>(r);
    s.set_byte(row, 0, static_cast<std::uint8_t>(x));
    s.set_byte(row, 1, static_cast<std::uint8_t>(y - 1));
    s.set_byte(row, 2, level);
    s.set_byte(row, 3, 3);
    s.set_byte(row, 58, 0x01);
    network.set_stop_entry(0, row, 0, 14, 0);
}

// The three cars take x, x - 1 and x - 2, so the two cells to the west need track as well: x 8 on
// the loop covers 8, 7 and 6, just clear of the corner at 5.
void place_train(VehicleMap& m, int x, int y) {
    Vehicle& v = m.place(0, 1, {{x, y}, {x - 1, y}, {x - 2, y}}, 1);
    v.schedule[1] = 255;
}

/// A 300-cell loop with 20 stations on its long sides and a three-car train.
VehicleMap loop_map() {
    VehicleMap m;
    m.network.rules.fix_transport_station_track_field = true;
    m.network.stations = RecordTable(Network::station_rows, Network::station_width);
    m.loop(5, 120, 50, 85, VehicleMap::rail_ew, VehicleMap::rail_ns, VehicleMap::rail_tr, VehicleMap::rail_br,
           VehicleMap::rail_bl, VehicleMap::rail_tl);
    // Even records go on the upper side at x 10, 21 and so on to 109, odd ones on the lower side
    // at x 12 to 111, all between the corners at 5 and 120.
    for (int k = 0; k < 10; ++k) {
        station(m.network, 2 * k, 10 + 11 * k, 50);
        station(m.network, 2 * k + 1, 12 + 11 * k, 85);
    }
    place_train(m, 8, 50);
    return m;
}

/// A maze: ten rows of 100 cells joined at alternate ends into one winding line with a buffer at
/// each end, six stations on every row (the table full) and the train at the first row's start.
VehicleMap maze_map() {
    VehicleMap m;
    m.network.rules.fix_transport_station_track_field = true;
    m.network.stations = RecordTable(Network::station_rows, Network::station_width);
    m.rail(buffer_piece, {});
    constexpr int rows = 10, west = 10, east = 110;
    for (int r = 0; r < rows; ++r) {
        const int y = 10 + 4 * r;
        for (int x = west + 1; x < east; ++x)
            m.put(x, y, VehicleMap::rail_ew);
        // Even rows turn at x 110 and odd rows at x 10, so each row starts below the point where
        // the one above it ended.
        const bool eastward = r % 2 == 0;
        const int turn_x = eastward ? east : west;
        const int other_x = eastward ? west : east;
        if (r + 1 < rows) {
            m.put(turn_x, y, eastward ? VehicleMap::rail_tr : VehicleMap::rail_tl);
            for (int k = 1; k < 4; ++k)
                m.put(turn_x, y + k, VehicleMap::rail_ns);
            // This corner is also the next row's first cell. The next pass leaves it alone,
            // because its straight pieces cover only the cells between west and east.
            m.put(turn_x, y + 4, eastward ? VehicleMap::rail_br : VehicleMap::rail_bl);
        } else {
            m.put(turn_x, y, buffer_piece);
        }
        if (r == 0) m.put(other_x, y, buffer_piece);
        for (int k = 0; k < 6; ++k)
            station(m.network, 6 * r + k, 15 + 15 * k, y);
    }
    place_train(m, 13, 10);
    return m;
}

void BM_ScheduleView(benchmark::State& state) {
    const VehicleMap m = loop_map();
    int rows = 0;
    double total_us = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ScheduleView view = schedule_view(m.network, 0, 10, 0);
        total_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        rows = view.count;
        benchmark::DoNotOptimize(view);
    }
    state.counters["rows"] = rows;
    state.counters["of_budget"] = total_us / static_cast<double>(state.iterations()) / view_budget_us;
}
BENCHMARK(BM_ScheduleView)->Unit(benchmark::kMicrosecond);

void BM_ScheduleEditWorst(benchmark::State& state) {
    const VehicleMap base = maze_map();
    double worst_us = 0;
    int worst_target = -1;
    int changed = 0;
    for (auto _ : state) {
        // Reset in every iteration, so routed_of_4 describes the last pass over the four targets
        // and cannot exceed 4.
        changed = 0;
        // With six stations to a row, these targets lie on maze rows 0, 3, 5 and 9.
        for (const int target : {1, 20, 35, 59}) {
            state.PauseTiming();
            // A fresh copy for each target keeps one edit's changes out of the next measurement,
            // and the pause keeps the copying out of the benchmark's own time.
            VehicleMap m = base;
            state.ResumeTiming();
            ScheduleRequest request;
            request.kind = ScheduleEditKind::replace_stop;
            request.row = 1;
            request.value = target;
            request.hour = 10;
            const auto start = std::chrono::steady_clock::now();
            const ScheduleEdit edit = edit_schedule(m.network, request);
            const double us =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize(edit);
            changed += edit.changed ? 1 : 0;
            if (us > worst_us) {
                worst_us = us;
                worst_target = target;
            }
        }
    }
    state.counters["worst_us"] = worst_us;
    state.counters["worst_of_budget"] = worst_us / edit_budget_us;
    state.counters["worst_target"] = worst_target;
    state.counters["routed_of_4"] = changed;
}
BENCHMARK(BM_ScheduleEditWorst)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
