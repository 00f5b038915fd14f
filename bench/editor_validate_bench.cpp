// What checking and sharing a map costs: the validator on a busy map (every cell stacked, all 62
// vehicle slots in use, both projects building), one tick of the smoke run on the twin map, the
// map export against `cp -r` and `sync -f` of the same folder, and the package zip against
// `zip -q -r -9` of the same files. Each is also set against its peer followed by the flushes the
// export does itself (the folder's files, the written folder and the one holding it; the zip and
// its folder), which the plain peers skip. main prints min and median of each, and the ratios of
// the medians against their peers from this one run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/scenario.hpp>
#include <vlm/editor/validate.hpp>
#include <vlm/mods/original_files.hpp>
#include <vlm/save/av.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/world/exe_tables.hpp>

#include "bench_support.hpp"
#include "scratch_dir.hpp"
#include "twin_game.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::bench::times_of;
using vlm::editor::Document;
using vlm::sim::transport::MapLayers;

/// 500 catalogue rows of 16 sprites each spread over every cell, the 62 slots filled with vehicles
/// standing on the map, and both Super Projects under construction.
std::unique_ptr<Document> busy_map() {
    vlm::save::SaveSet set(vlm::save::SetKind::map);
    vlm::editor::blank_files(set);
    MapLayers layers;
    if (auto error = vlm::save::load_catalogue_checked(set, layers, false)) throw std::runtime_error(*error);
    for (std::size_t row = 1; row <= 500; ++row)
        for (std::size_t level = 0; level < MapLayers::cell_levels; ++level)
            layers.catalogue[row * MapLayers::cell_levels + level] =
                static_cast<std::uint8_t>(level < 4 ? 54 : (row * 7 + level) % 0x90);
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x)
            layers.set_catalogue_index(x, y, static_cast<std::uint16_t>(1 + (x * 31 + y * 17) % 500));
    layers.recount_uses();
    vlm::save::store_map_layers(layers, set);

    vlm::sim::transport::Network network;
    for (std::size_t s = 0; s < vlm::sim::transport::Network::vehicle_count; ++s) {
        auto& v = network.vehicles[s];
        v.flags = 1;
        v.model = static_cast<std::uint8_t>(s < 30 ? 1 + s % 30 : s == 50 ? 53 : s == 51 ? 54 : 43 + s % 10);
        v.car_count = 1;
        v.state = 2;
        v.cars[0] = {static_cast<std::uint8_t>(2 + s), static_cast<std::uint8_t>(40 + s % 7), 3};
    }
    network.vehicles[50] = network.vehicles[51] = {};
    set.write_network(network);
    vlm::save::AvImage av = vlm::save::decode_av(vlm::editor::blank_av(1, "BUSY"));
    for (int a = 0; a < 2; ++a) {
        auto& p = av.state.super_projects[static_cast<std::size_t>(a)];
        p = {1, static_cast<std::int16_t>(a), 3, static_cast<std::int16_t>(a == 0 ? 127 : 0), 20, 0, 0, {}};
        p.head_x = p.start_x;
        p.head_y = static_cast<std::int16_t>(p.start_y + 6);
    }
    set.file(vlm::save::SaveFile::av) = vlm::save::encode_av(av, vlm::save::AvWriteMode::patch);
    return Document::open_set(set, vlm::editor::Tables{}, "bench", vlm::save::Json::object());
}

double print(const char* what, std::vector<double> t, double scale, const char* unit) {
    std::sort(t.begin(), t.end());
    const double median = vlm::bench::median(t);
    std::printf("%-44s min %10.2f %s  median %10.2f %s\n", what, t.front() * scale, unit, median * scale, unit);
    return median;
}

} // namespace

int main() {
    vlm::bench::quiet_logs();

    auto busy = busy_map();
    std::size_t findings = 0;
    const auto validate = times_of(20, [&](int) { findings = vlm::editor::validate(*busy, {}).size(); });
    print("validate, busy map", validate, 1e3, "ms");
    std::printf("  (%zu findings)\n", findings);

    const vlm::bench::ScratchDir scratch("editor-validate-bench");
    const fs::path game = scratch.path() / "G";
    vlm::cli::test::write_twin_game(game);
    const vlm::world::GameTables tables =
        vlm::world::read_exe_tables(vlm::cli::test::twin_exe(), "_.EXE", vlm::cli::test::sim_run_exe_builds());
    vlm::save::IoReport report;
    auto twin = Document::open(game / "MAP03", vlm::editor::tables_from_game(tables), report);
    constexpr std::uint32_t day_ticks = 24 * 312;
    const auto tick = times_of(5, [&](int) {
        const auto result = vlm::editor::smoke_run(*twin, 1, {});
        if (!result.ok || result.moves == 0) throw std::runtime_error("smoke run: " + result.message);
    });
    std::vector<double> per_tick;
    for (const double t : tick)
        per_tick.push_back(t / day_ticks);
    print("smoke run, one tick of the twin map (1 day)", per_tick, 1e6, "us");

    auto blank = Document::create_blank(vlm::editor::Tables{}, 3, "BENCH");
    const fs::path source = scratch.path() / "M";
    blank->save(source);
    constexpr int runs = 15;
    std::vector<double> exported, copied, copied_flushed;
    for (int i = 0; i < runs; ++i)
        vlm::bench::alternate(
            i,
            [&] {
                exported.push_back(vlm::bench::seconds_of([&] {
                    const auto result =
                        vlm::editor::export_map(*blank, scratch.path() / fmt::format("E{}/MAP03", i), {});
                    if (!result.ok) throw std::runtime_error(result.message);
                }));
            },
            [&] {
                const std::string to = fmt::format("{}/C{}", scratch.path().string(), i);
                copied.push_back(vlm::bench::seconds_of([&] {
                    vlm::bench::shell(fmt::format("cp -r '{}' '{}' && sync -f '{}'", source.string(), to, to));
                }));
                const std::string flushed = fmt::format("{}/F{}", scratch.path().string(), i);
                copied_flushed.push_back(vlm::bench::seconds_of([&] {
                    vlm::bench::shell(fmt::format("cp -r '{}' '{}' && sync -f '{}' && sync '{}' '{}'", source.string(),
                                                  flushed, flushed, flushed, scratch.path().string()));
                }));
            });
    // A map not exported since its last change also works out its land class: a new blank
    // document per run, made outside the timing.
    std::vector<double> first;
    for (int i = 0; i < runs; ++i) {
        auto fresh = Document::create_blank(vlm::editor::Tables{}, 3, "BENCH");
        first.push_back(vlm::bench::seconds_of([&] {
            const auto result = vlm::editor::export_map(*fresh, scratch.path() / fmt::format("N{}/MAP03", i), {});
            if (!result.ok) throw std::runtime_error(result.message);
        }));
    }
    const double e = print("export_map, MAPnn folder", exported, 1e3, "ms");
    const double n = print("export_map, first after a change", first, 1e3, "ms");
    const double c = print("cp -r + sync -f, same folder", copied, 1e3, "ms");
    const double cf = print("cp -r + sync -f + folder flushes", copied_flushed, 1e3, "ms");

    vlm::save::Json info = vlm::save::Json::object();
    info.set("author", vlm::save::Json::from_string("Bench"));
    info.set("license", vlm::save::Json::from_string("CC0-1.0"));
    blank->set_map_info(info);
    const vlm::mods::OriginalFiles originals;
    vlm::editor::PackageSettings settings;
    settings.version = "1.0.0";
    settings.zip = true;
    // The peer zips the folder package's own files: mod.json and the map's 14.
    vlm::editor::PackageSettings folder = settings;
    folder.zip = false;
    const fs::path tree = scratch.path() / "tree";
    if (!vlm::editor::export_package(*blank, tree, folder, originals, {}).ok) throw std::runtime_error("no tree");
    std::vector<double> zipped, peer, peer_flushed;
    for (int i = 0; i < runs; ++i)
        vlm::bench::alternate(
            i,
            [&] {
                zipped.push_back(vlm::bench::seconds_of([&] {
                    const auto result = vlm::editor::export_package(*blank, scratch.path() / fmt::format("p{}.zip", i),
                                                                    settings, originals, {});
                    if (!result.ok) throw std::runtime_error(result.message);
                }));
            },
            [&] {
                peer.push_back(vlm::bench::seconds_of([&] {
                    vlm::bench::shell(fmt::format("cd '{}' && zip -q -r -9 '{}/z{}.zip' .", tree.string(),
                                                  scratch.path().string(), i));
                }));
                peer_flushed.push_back(vlm::bench::seconds_of([&] {
                    vlm::bench::shell(fmt::format("cd '{}' && zip -q -r -9 '{}/y{}.zip' . && sync '{}/y{}.zip' '{}'",
                                                  tree.string(), scratch.path().string(), i, scratch.path().string(), i,
                                                  scratch.path().string()));
                }));
            });
    const double z = print("export_package, zip", zipped, 1e3, "ms");
    const double p = print("zip -q -r -9, same files", peer, 1e3, "ms");
    const double pf = print("zip -q -r -9 + zip and folder flushes", peer_flushed, 1e3, "ms");
    std::printf("export_map / (cp -r + sync -f), medians: %.3f\n", e / c);
    std::printf("export_map / (cp -r + sync -f + folder flushes), medians: %.3f\n", e / cf);
    std::printf("export_map first after a change / (cp -r + sync -f), medians: %.3f\n", n / c);
    std::printf("export_package zip / zip -q -r -9, medians: %.3f\n", z / p);
    std::printf("export_package zip / (zip -q -r -9 + flushes), medians: %.3f\n", z / pf);
    return 0;
}
