// The game's ground against its peers, in one run:
//   load:      load_settings of a settings file  vs  formats::Json::parse of its text
//   save:      save_settings of those settings   vs  os::write_file_replacing of the same bytes
//   texts:     178 builtin_text calls (one of each own text)  vs  a frame of 16.7 ms
//   discovery: discover_game_data of three imported editions of ten maps each
//              vs  reading every file of their map folders
//   app_ground_bench [rounds]    prints min and median of each side and the median ratio
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <vlm/app/game_data.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/formats/json.hpp>
#include <vlm/viewer/data_set.hpp>

#include "bench_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::bench::median;
using vlm::bench::seconds_of;

constexpr double frame_seconds = 0.0167;

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary that closes at the end of its statement, so a reader finds the file complete once the
// function returns.
void write(const fs::path& path, std::size_t size, char fill) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

/// Settings as a player who uses everything has them: rules, key overrides and mod defaults.
vlm::app::Settings busy_settings() {
    vlm::app::Settings s;
    s.language = vlm::app::Language::de;
    s.rules.fix_land_last_row = true;
    s.rules.tweak_start_capital = true;
    // The letters wrap after 26: action_0 and action_26 both get Ctrl+A, and action_39 gets Ctrl+N
    // (39 % 26 = 13).
    for (int i = 0; i < 40; ++i)
        s.keys[fmt::format("action_{}", i)] = fmt::format("Ctrl+{}", static_cast<char>('A' + i % 26));
    // The empty list has to be assigned before the loop, which appends to it through the arrow.
    s.mods.enabled = std::vector<std::string>{};
    // Twenty mods with ten settings each make 200 defaults, with values from 0 to 900.
    for (int m = 0; m < 20; ++m) {
        s.mods.enabled->push_back(fmt::format("mod_{}", m));
        for (int k = 0; k < 10; ++k)
            s.mods.defaults[fmt::format("mod_{}", m)][fmt::format("setting_{}", k)] = std::int64_t{k * 100};
    }
    return s;
}

/// Three editions, each a whole game folder with MAP01..MAP10 of the standard sizes.
std::vector<fs::path> write_editions(const fs::path& root) {
    // Each of these files gets 64 bytes of 'g', so it is present by name without usable contents.
    // They stay out of the returned list, so the reading side of the comparison does not open
    // them.
    static const char* const game_files[] = {
        "R9.FMT",       "ASC16L.M16",   "ASC16S.M16",   "ASC08L.M08",   "ASC08S.M08",   "DIALH.TXT",    "PNAME.TXT",
        "OVER05.256",   "MENUSYS2.256", "MENUTTL1.256", "MENUSYS1.256", "MENUDAY.256",  "MENUC1A.256",  "MENUC3A.256",
        "MENUSAT1.256", "MENUSAT2.256", "MENUSAT3.256", "MENUSATA.256", "MENUSATB.256", "MENUSATC.256", "MENURPT.256",
        "PLTI.COL",     "PLT1.COL",     "PLT2.COL",     "PLT3.COL",     "TILE.DAT",     "T01.X32",      "T02.X32",
        "T03.X32",      "T04.X32",      "T05.X32",      "T06.X32",      "T07.X32",      "T08.X32",      "MT.X32",
        "TV.DAT",       "_.EXE"};
    std::vector<fs::path> map_files;
    for (int e = 0; e < 3; ++e) {
        const fs::path edition = root / "editions" / fmt::format("ed{}", e);
        // The manifest is opened directly and not through write(), so its folder must exist by
        // then.
        fs::create_directories(edition);
        // The priorities come out as 10, 20 and 30, so no two editions tie.
        std::ofstream(edition / "manifest.tsv") << "priority\t" << 10 * (e + 1) << "\nlanguage\tde\n";
        for (const char* name : game_files)
            write(edition / "files" / name, 64, 'g');
        for (int map = 1; map <= 10; ++map) {
            const fs::path folder = edition / "files" / fmt::format("MAP{:02}", map);
            // A map number has different contents in the three editions: MAP01 is filled with 'b',
            // 'l' and 'v' (1, 11 and 21). The letters wrap at 26, so MAP07 of ed2 (27 % 26 = 1) is
            // filled like MAP01 of ed0.
            const char fill = static_cast<char>('a' + (e * 10 + map) % 26);
            // The first element spells out the pair type, from which the type of the whole list is
            // deduced. The five sizes add up to 89,088 bytes a map, so the reading side goes
            // through 150 files and 2,672,640 bytes a round.
            for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"MA.DAT", 16384},
                                             {"MB.DAT", 16384},
                                             {"MH.DAT", 16384},
                                             {"MR.DAT", 32768},
                                             {"AV.DAT", 7168}}) {
                write(folder / name, size, fill);
                map_files.push_back(folder / name);
            }
        }
    }
    return map_files;
}

// Takes seconds and prints milliseconds. The ratio divides the medians, so a value above 1 means
// that our side takes longer. Both vectors need at least one sample, because the result of
// min_element is dereferenced.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& peer, const char* peer_name) {
    std::printf("%s: ours min %.3f ms median %.3f ms, %s min %.3f ms median %.3f ms, ratio %.2f\n", what,
                *std::min_element(ours.begin(), ours.end()) * 1e3, median(ours) * 1e3, peer_name,
                *std::min_element(peer.begin(), peer.end()) * 1e3, median(peer) * 1e3, median(ours) / median(peer));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    vlm::log::Config config;
    // Logging is set to off before the first timed call, so that writing log lines does not count
    // into the measured times.
    config.default_levels = "off";
    config.use_environment = false;
    vlm::log::init(config);
    const vlm::bench::ScratchDir scratch("vlm-app-ground-bench");

    const fs::path settings_file = scratch.path() / "velmora.json";
    // This one text is the content of the file, the input of the parse peer and, as bytes, what
    // the save peer writes, so both sides handle the same settings.
    const std::string text = vlm::app::settings_text(busy_settings());
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // A true result means that the write failed. Without the file the load rounds would have
    // nothing to read.
    if (vlm::os::write_file_replacing(settings_file, bytes)) return 1;
    std::vector<double> load, parse, save, replace, texts, discover, read;
    bool found = false;
    for (int round = 0; round < rounds; ++round) {
        // The two sides differ in scope: load_settings starts from a path and ends with a Settings
        // value, while Json::parse gets text that is already in memory. The ratio therefore
        // includes reading the file.
        load.push_back(seconds_of([&] { benchmark::DoNotOptimize(vlm::app::load_settings(settings_file, found)); }));
        parse.push_back(seconds_of([&] { benchmark::DoNotOptimize(vlm::formats::Json::parse(text)); }));
    }
    // This untimed load supplies the settings for the save rounds, and its found flag ends the run
    // before any row is printed if the file was missed.
    const vlm::app::Settings settings = vlm::app::load_settings(settings_file, found);
    if (!found) return 1;
    // The first write of a pair waits for the disk more often: the order changes every round.
    for (int round = 0; round < rounds; ++round) {
        const auto ours = [&] {
            save.push_back(seconds_of([&] { vlm::app::save_settings(settings_file, settings); }));
        };
        const auto peer = [&] {
            replace.push_back(seconds_of([&] { (void)vlm::os::write_file_replacing(settings_file, bytes); }));
        };
        vlm::bench::alternate(round, ours, peer);
    }
    // The sum of the text lengths is printed at the end, so the calls have a visible result and
    // cannot be optimised away. It runs over all rounds and grows with their number.
    std::size_t shown = 0;
    for (int round = 0; round < rounds; ++round) {
        texts.push_back(seconds_of([&] {
            // The cast relies on the values of Text running from 0 to text_count - 1 without gaps.
            for (std::size_t i = 0; i < vlm::app::text_count; ++i)
                shown += vlm::app::builtin_text(static_cast<vlm::app::Text>(i), vlm::app::Language::de).size();
        }));
    }

    const fs::path root = scratch.path() / "data";
    // The editions must be on disk before the scan of root. Writing and scanning both stay outside
    // the timing, which covers discover_game_data alone.
    const std::vector<fs::path> map_files = write_editions(root);
    const vlm::viewer::DataSet data = vlm::viewer::DataSet::scan(root);
    // Overwritten in every round, not summed: the last count goes into the label of the row.
    std::size_t maps = 0;
    std::size_t read_bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        discover.push_back(seconds_of([&] { maps = vlm::app::discover_game_data(data).maps.size(); }));
        read.push_back(seconds_of([&] {
            for (const fs::path& file : map_files)
                read_bytes += vlm::bench::read_all(file).size();
        }));
    }

    report("load_settings", load, parse, "Json::parse");
    report("save_settings", save, replace, "write_file_replacing");
    // The share is the median over the frame time: a median of 16.7 us would print as 0.1 %.
    std::printf("builtin_text x %zu: min %.4f ms median %.4f ms, %.5f %% of a 16.7 ms frame (%zu bytes)\n",
                vlm::app::text_count, *std::min_element(texts.begin(), texts.end()) * 1e3, median(texts) * 1e3,
                median(texts) / frame_seconds * 100.0, shown);
    // The formatted label is a temporary that lives until report returns, so its c_str() stays
    // valid for the whole call.
    report(fmt::format("discover_game_data ({} maps listed)", maps).c_str(), discover, read, "reading the map files");
    return 0;
}
