// The records a running game keeps, against their peers, in one run:
//   observe:      Insights::observe over 62 occupied slots  vs  1 % of a 31.6 us tick
//   from_json:    MessageLog (500 entries) and Insights (12000 samples) from a parsed sidecar
//                 vs  Json::parse of the same text
//   to_json:      both to_json and dump  vs  dump of the same values
//   append_json:  both written straight to text, compact and indented as a save writes them
//                 vs  dump of the same values in the same form
//   replay:       write_replay and read_replay of a ten-year journal
//                 vs  writing and reading its JSON text and the start SaveSet alone
//   compute_*:    each overlay grid of a busy map  vs  3 % of a 16.7 ms frame
//   app_records_bench [rounds]    prints min and median of each side and the median ratio
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vlm/app/insights.hpp>
#include <vlm/app/map_overlay.hpp>
#include <vlm/app/message_log.hpp>
#include <vlm/app/replay.hpp>
#include <vlm/core/log.hpp>
#include <vlm/save/journal.hpp>

#include "bench_support.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::bench::median;
using vlm::bench::seconds_of;
using vlm::save::Json;

void report(const std::string& what, const std::vector<double>& ours, const std::vector<double>& peer,
            const std::string& peer_name, double unit = 1e3, const char* unit_name = "ms") {
    std::printf("%s: ours min %.3f %s median %.3f %s, %s min %.3f %s median %.3f %s, ratio %.2f\n", what.c_str(),
                *std::min_element(ours.begin(), ours.end()) * unit, unit_name, median(ours) * unit, unit_name,
                peer_name.c_str(), *std::min_element(peer.begin(), peer.end()) * unit, unit_name, median(peer) * unit,
                unit_name, median(ours) / median(peer));
}

void report_budget(const std::string& what, const std::vector<double>& ours, double budget, const char* budget_name) {
    std::printf("%s: min %.4f ms median %.4f ms, ratio %.3f of %s\n", what.c_str(),
                *std::min_element(ours.begin(), ours.end()) * 1e3, median(ours) * 1e3, median(ours) / budget,
                budget_name);
}

vlm::sim::transport::Network busy_network() {
    vlm::sim::transport::Network network;
    std::uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
    for (auto& plane : network.city_inputs.planes)
        for (auto& b : plane)
            b = next();
    for (std::size_t slot = 0; slot < vlm::sim::transport::Network::vehicle_count; ++slot) {
        auto& v = network.vehicles[slot];
        v.model = static_cast<std::uint8_t>(1 + slot % 54);
        v.flags = 0x01;
        v.state = 2;
        v.car_count = static_cast<std::uint8_t>(1 + slot % 5);
        v.load = next();
        network.tables.set_u8(454 + v.model, 40);
    }
    for (std::uint64_t r = 0; r < network.stations.rows; ++r) {
        network.stations.set_byte(r, 0, static_cast<std::uint8_t>(1 + next() % 126));
        network.stations.set_byte(r, 1, static_cast<std::uint8_t>(next() % 128));
        network.stations.set_byte(r, 3, next());
        network.stations.set_byte(r, 58, 0xFF);
        network.stations.set_byte(r, 59, 0x0F);
    }
    for (std::uint64_t r = 0; r < network.bus_stops.rows; ++r) {
        network.bus_stops.set_byte(r, 0, static_cast<std::uint8_t>(1 + next() % 126));
        network.bus_stops.set_byte(r, 1, static_cast<std::uint8_t>(next() % 128));
    }
    for (std::size_t i = 0; i < network.layers.track_rows.size(); ++i)
        network.layers.track_rows[i] = static_cast<std::uint8_t>(245 + next() % 11);
    for (auto& row : network.layers.mr)
        row = static_cast<std::uint16_t>(next() % 1000);
    return network;
}

std::string sidecar_text() {
    std::string log = "[";
    for (int i = 0; i < 500; ++i)
        log += fmt::format(
            R"({}{{"date":"{:03}-{:02}-{:02} {:02}","kind":"bank","speaker":"BANK","text":"{}","at":[{},{},3]}})",
            i ? "," : "", i % 999, 1 + i % 12, 1 + i % 28, i % 24, std::string(60 + i % 100, 'x'), i % 128, i % 200);
    std::string samples = "[";
    for (int i = 0; i < 12000; ++i)
        samples += fmt::format("{}[{},{},{},{},{},{}]", i ? "," : "", 1 + i / 12, 1 + i % 12, 1000000 + i * 37,
                               -5000 + i, 20000 + i, 300 + i % 500);
    std::string vehicles = "[";
    for (int s = 0; s < 62; ++s)
        vehicles += fmt::format("{}[{},{},12,4,100000,4000,90000,3000,700000,900]", s ? "," : "", s, 1 + s % 54);
    return fmt::format(R"({{"message_log":{}],"history":{{"version":1,"samples":{}],"vehicles":{}]}}}})", log, samples,
                       vehicles);
}

/// A replay of ten years of play: a command every few game hours.
vlm::app::ReplayFile ten_years() {
    vlm::app::ReplayFile replay;
    replay.release = "Velmora 1.0.0";
    replay.map = "TWINTON";
    replay.ticks = 10ull * 365 * 24 * 312;
    for (std::uint64_t i = 0; i < 20000; ++i) {
        vlm::sim::cmd::TrackDrag drag;
        drag.x = static_cast<std::int32_t>(i % 128);
        drag.ys = static_cast<std::int32_t>(i % 200);
        drag.dir = static_cast<std::int32_t>(i % 8);
        drag.steps = 3;
        replay.journal.push_back({i * 1367, false, drag});
    }
    for (std::uint64_t t = 52416; t <= replay.ticks; t += 52416)
        replay.checkpoints.push_back({t, "0123456789abcdef"});
    replay.final_hash = std::string(64, 'a');
    return replay;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    vlm::log::Config config;
    config.default_levels = "off";
    config.use_environment = false;
    vlm::log::init(config);
    const vlm::bench::ScratchDir scratch("vlm-app-records-bench");

    // observe: two calls a day over the year, every slot occupied; the plain path beside it.
    const vlm::sim::transport::Network network = busy_network();
    std::vector<double> observe, observe_plain;
    constexpr int calls = 20000;
    for (int round = 0; round < rounds; ++round) {
        for (const auto path : {vlm::render::best_simd_path(), vlm::render::SimdPath::plain}) {
            vlm::app::Insights insights;
            vlm::sim::GameState state;
            state.year = 1;
            state.month = 1;
            state.day = 1;
            (path == vlm::render::SimdPath::plain ? observe_plain : observe)
                .push_back(seconds_of([&] {
                               for (int i = 0; i < calls; ++i) {
                                   state.month = static_cast<std::uint16_t>(1 + i / 600 % 12);
                                   state.day = static_cast<std::uint16_t>(1 + i / 20 % 28);
                                   insights.observe(state, &network, path);
                               }
                           }) /
                           calls);
        }
    }
    benchmark::DoNotOptimize(observe);
    std::printf("observe (62 slots): min %.3f us median %.3f us, ratio %.3f of 1 %% of a 31.6 us tick\n",
                *std::min_element(observe.begin(), observe.end()) * 1e6, median(observe) * 1e6,
                median(observe) / 0.316e-6);
    report("  observe against its plain path", observe, observe_plain, "plain", 1e6, "us");

    const std::string text = sidecar_text();
    const Json document = Json::parse(text);
    std::vector<double> read, parse, write, dump, write_log, dump_log, stream, stream_pretty, dump_pretty;
    for (int round = 0; round < rounds; ++round) {
        parse.push_back(seconds_of([&] { benchmark::DoNotOptimize(Json::parse(text)); }));
        read.push_back(seconds_of([&] {
            vlm::app::MessageLog log;
            benchmark::DoNotOptimize(log.from_json(*document.find("message_log")));
            benchmark::DoNotOptimize(vlm::app::Insights::from_json(*document.find("history")));
        }));
    }
    vlm::app::MessageLog log;
    log.from_json(*document.find("message_log"));
    const vlm::app::Insights insights = vlm::app::Insights::from_json(*document.find("history"));
    const Json log_json = log.to_json();
    const Json history_json = insights.to_json();
    for (int round = 0; round < rounds; ++round) {
        write.push_back(seconds_of([&] {
            benchmark::DoNotOptimize(log.to_json().dump());
            benchmark::DoNotOptimize(insights.to_json().dump());
        }));
        dump.push_back(seconds_of([&] {
            benchmark::DoNotOptimize(log_json.dump());
            benchmark::DoNotOptimize(history_json.dump());
        }));
        write_log.push_back(seconds_of([&] { benchmark::DoNotOptimize(log.to_json().dump()); }));
        dump_log.push_back(seconds_of([&] { benchmark::DoNotOptimize(log_json.dump()); }));
        for (const bool pretty : {false, true}) {
            (pretty ? stream_pretty : stream).push_back(seconds_of([&] {
                std::string written;
                log.append_json(written, pretty, 1);
                benchmark::DoNotOptimize(written);
                written.clear();
                insights.append_json(written, pretty, 1);
                benchmark::DoNotOptimize(written);
            }));
        }
        dump_pretty.push_back(seconds_of([&] {
            benchmark::DoNotOptimize(log_json.dump(true));
            benchmark::DoNotOptimize(history_json.dump(true));
        }));
    }
    report("from_json (500 entries, 12000 samples)", read, parse, "Json::parse");
    report("to_json + dump", write, dump, "dump");
    report("  of which the message log", write_log, dump_log, "dump");
    report("append_json", stream, dump, "dump");
    report("append_json (indented)", stream_pretty, dump_pretty, "dump (indented)");

    const vlm::app::ReplayFile replay = ten_years();
    std::vector<double> ours, peer;
    const fs::path folder = scratch.path() / "replay";
    const fs::path plain = scratch.path() / "plain";
    fs::create_directories(plain);
    for (int round = 0; round < rounds; ++round) {
        const auto our_side = [&] {
            ours.push_back(seconds_of([&] {
                vlm::app::write_replay(replay, folder);
                benchmark::DoNotOptimize(vlm::app::read_replay(folder));
            }));
        };
        const auto peer_side = [&] {
            peer.push_back(seconds_of([&] {
                const std::string journal = vlm::save::commands_to_json(replay.journal).dump();
                std::ofstream(plain / "JOURNAL.JSON", std::ios::binary) << journal;
                vlm::save::IoReport report;
                replay.start.files.write(plain / "START", vlm::save::WriteKind::map, report);
                benchmark::DoNotOptimize(vlm::save::read_commands_file(plain / "JOURNAL.JSON"));
                benchmark::DoNotOptimize(vlm::save::SaveSet::read(plain / "START", vlm::save::SetKind::map, report));
            }));
        };
        // The first of a pair waits for the disk more often: the order changes every round.
        if (round % 2 == 0) {
            our_side();
            peer_side();
        } else {
            peer_side();
            our_side();
        }
    }
    report(fmt::format("write_replay + read_replay ({} commands)", replay.journal.size()), ours, peer,
           "its JSON and SaveSet alone");

    vlm::sim::GameState state;
    state.hour = 8;
    vlm::sim::city::City city;
    city.state.subsidiaries.count[0] = 200;
    const std::vector<std::pair<std::string, std::function<void(vlm::render::OverlayGrid&)>>> grids = {
        {"compute_land_value", [&](auto& g) { vlm::app::compute_land_value(network, g); }},
        {"compute_population", [&](auto& g) { vlm::app::compute_population(network, g); }},
        {"compute_demand", [&](auto& g) { vlm::app::compute_demand(network, state, g); }},
        {"compute_catchment (all)", [&](auto& g) { vlm::app::compute_catchment(network, std::nullopt, g); }},
        {"compute_catchment (one)",
         [&](auto& g) {
             vlm::app::compute_catchment(network, vlm::app::StationRef{0, 3}, g);
         }},
        {"compute_material", [&](auto& g) { vlm::app::compute_material(network, &city, g); }},
    };
    vlm::render::OverlayGrid grid;
    for (const auto& [name, compute] : grids) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round)
            times.push_back(seconds_of([&] { compute(grid); }));
        benchmark::DoNotOptimize(grid);
        report_budget(name, times, 0.03 * 0.0167, "3 % of a 16.7 ms frame");
    }
    return 0;
}
