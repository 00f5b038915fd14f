// A save folder whose files may hold any bytes is loaded as the game's Load loads one: over the
// same zero tables as a new game from a hostile map, then stepped up to one game day of ticks picked
// by the input, taking events, and asked for what the bank and subsidiaries windows show. The save
// the patches start from is a real one, made here by playing a new game for a while (loans, shares,
// subsidiaries, vehicles) and saving it through the session, so that most inputs load and run deep
// into the game. A save the game cannot load is refused with SessionError; one it loads runs without
// crashing.
//
// The input: a byte of choices (bit 7 the modern rules), a word of ticks, a count of patches, then
// each patch as a kind byte and its bytes. Most patches set one of AV.DAT's counts, indices, dates or
// sums to a chosen value; a few give the save further ship and plane records in its sidecar or change
// a rule option it was played with; the others overwrite bytes of any file of the save as the map
// target does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <vlm/app/session.hpp>
#include <vlm/core/bytes.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/formats/json.hpp>
#include <vlm/save/av.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/sim/bank.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/trading.hpp>
#include <vlm/sim/clock.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/simulation.hpp>

#include "fuzz_support.hpp"
#include "zero_tables.hpp"

using vlm::fuzz::check;

namespace {

namespace app = vlm::app;
namespace save = vlm::save;
namespace sim = vlm::sim;

constexpr std::uint64_t ticks_per_day = std::uint64_t{sim::clock::ticks_per_hour} * 24;

/// A new game on a blank map, played for a few days with a loan, shares and subsidiaries bought,
/// saved through the session into a folder of its own and read back as the Load reads it.
save::SaveSet played_save() {
    save::SaveSet map(save::SetKind::map);
    vlm::editor::blank_files(map);
    map.file(save::SaveFile::av) = vlm::editor::blank_av(1, "FUZZ");
    sim::RuleOptions options;
    auto game = app::GameSession::new_game(std::move(map), "fuzz", 1, &vlm::fuzz::zero_tables(), options, {}, nullptr,
                                           nullptr, false);
    (void)game->take_events();
    sim::Simulation& simulation = game->simulation();
    // A blank map has no town to buy from, and its starting cash is more than the bank lends to:
    // the subsidiaries are placed and the cash lowered by hand.
    sim::city::Subsidiaries& owned = game->city()->state.subsidiaries;
    for (std::uint32_t category = 0; category < sim::city::Subsidiaries::categories; ++category)
        for (std::uint32_t n = 0; n < 1 + category % 3; ++n)
            if (const std::int32_t at = owned.alloc(category, static_cast<std::uint8_t>(8 + 4 * category),
                                                    static_cast<std::uint8_t>(16 + 8 * n));
                at >= 0)
                owned.this_year[static_cast<std::size_t>(at)] = static_cast<std::int16_t>(40 * category + n);
    (void)simulation.execute_now(sim::cmd::SharesBuy{5, 10}, false);
    // Vehicles bought but never placed: the depot's records, their values and the vehicle windows.
    std::int32_t bought = 0;
    for (std::int32_t slot = 0; slot < 12; ++slot)
        bought +=
            simulation.execute_now(sim::cmd::VehicleBuy{slot, slot, 1 + slot % 4}, false).code == sim::cmd::Code::ok;
    check(bought > 0);
    simulation.state.cash = 400'000;
    // The bank opens in office hours only: each hour asks again until both loans are granted.
    const sim::cmd::LoanTake loans[] = {{200'000, 2}, {50'000, 1}};
    std::size_t granted = 0;
    for (std::uint64_t t = 0; t < 3 * ticks_per_day; ++t) {
        if (granted < std::size(loans) && t % sim::clock::ticks_per_hour == 0 &&
            simulation.execute_now(loans[granted], false).code == sim::cmd::Code::ok)
            ++granted;
        if (game->step() != sim::Outcome::running) break;
        (void)game->take_events();
    }
    check(granted == std::size(loans));

    std::string pattern = (std::filesystem::temp_directory_path() / "vlm-save-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const std::filesystem::path folder = pattern;
    save::IoReport written = game->save(folder);
    save::IoReport read;
    save::SaveSet set = save::SaveSet::read(folder, save::SetKind::save, read);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!written.problems.empty() || read.incomplete) std::abort();
    return set;
}

const save::SaveSet& base_save() {
    static const save::SaveSet set = played_save();
    return set;
}

/// An AV.DAT field the patches aim at: `count` values of `width` bytes, `stride` bytes apart.
struct AvField {
    std::size_t offset;
    std::size_t width;
    std::size_t count;
    std::size_t stride;
};

// clang-format off
constexpr AvField av_fields[] = {
    {0,    2, 1,   2},  // scenario
    {2,    2, 1,   2},  // vehicle slot
    {6,    2, 4,   2},  // year, month, day, hour
    {14,   2, 3,   2},  // sub-tick, weekday, economy phase
    {20,   2, 2,   2},  // year overflow, outside holder
    {54,   2, 4,   2},  // milestones, season
    {372,  2, 8,   2},  // valuation, the subsidiaries window's choice
    {404,  2, 512, 2},  // subsidiaries' results this year
    {1428, 2, 512, 2},  // and last year
    {2452, 2, 512, 2},  // subsidiaries' cells
    {3604, 2, 21,  2},  // subsidiary counts
    {3666, 2, 18,  2},  // population
    {3714, 2, 2,   2},  // airports, ports
    {3748, 2, 2,   2},  // market trend, reference index
    {3752, 2, 36,  26}, // share prices
    {3754, 2, 36,  26}, // last prices
    {4688, 2, 36,  2},  // shares held
    {4766, 2, 5,   2},  // interest rate, day type, office hours, economy index
    {4778, 2, 5,   2},  // loan rates
    {4810, 2, 22,  2},  // Super Projects
    {4854, 2, 2,   2},
    {5044, 4, 7,   4},  // cash, lowest cash, land, assets, portfolio
    {6176, 4, 14,  4},  // investments, expenses, interest, loans, taxes, capital, profit
    {6232, 4, 10,  4},  // loan amounts and due dates
    {6360, 4, 1,   4},  // year result
    {6444, 2, 48,  2},  // planes
    {6540, 2, 20,  2},  // ship state and the current ship
    {6580, 2, 50,  2},  // ship records
};
// clang-format on

/// Values that stand at the edges of counts, indices and sums, or one of the input's own.
std::uint32_t chosen_value(vlm::fuzz::Reader& in, std::uint32_t current) {
    const std::uint8_t how = in.byte();
    switch (how % 8) {
    case 0:
        return in.byte();
    case 1:
        return current + 1;
    case 2:
        return current - 1;
    case 3:
        return 0x7FFFu + (how >> 3) % 3u; // 0x7FFF, 0x8000, 0x8001
    case 4:
        return 0xFFFFu - (how >> 3) % 2u; // -1, -2 as words
    case 5:
        return 0x7FFFFFFFu + (how >> 3) % 3u; // the signed 32-bit edges
    case 6:
        return 0xFFFFFFFF;
    default:
        return in.word() | std::uint32_t{in.word()} << 16;
    }
}

void patch_av_field(vlm::fuzz::Reader& in, std::vector<std::uint8_t>& av) {
    const AvField& field = av_fields[in.byte() % std::size(av_fields)];
    const std::size_t at = field.offset + field.stride * (in.byte() % field.count);
    if (at + field.width > av.size()) return;
    const std::uint32_t current = field.width == 4 ? vlm::core::le32(av, at) : vlm::core::le16(av, at);
    const std::uint32_t value = chosen_value(in, current);
    for (std::size_t i = 0; i < field.width; ++i)
        av[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

/// Bytes of any file at an offset, or a file filled with the bytes repeated.
void patch_file(vlm::fuzz::Reader& in, std::uint8_t which, save::SaveSet& set) {
    std::vector<std::uint8_t>& file = set.file(static_cast<save::SaveFile>(which % save::save_file_count));
    if (file.empty()) return;
    const std::size_t offset = in.word() % file.size();
    std::vector<std::uint8_t> bytes(in.byte() % 64);
    for (auto& b : bytes)
        b = in.byte();
    if (bytes.empty()) return;
    if (which >= 224) {
        vlm::fuzz::Repeat repeat(bytes);
        file = repeat.take(file.size());
        return;
    }
    for (std::size_t i = 0; i < bytes.size() && offset + i < file.size(); ++i)
        file[offset + i] = bytes[i];
}

/// Further ship and plane records as the sidecar keeps them past AV.DAT's five and two, with the
/// ports and airports AV.DAT must count for the loader to take them; every word one of the input's.
void patch_further_records(vlm::fuzz::Reader& in, save::SaveSet& set) {
    const std::uint8_t counts = in.byte();
    const unsigned ships = counts % 16;
    const unsigned planes = 2 * (counts / 16 % 8);
    const auto records = [&](unsigned n, unsigned words) {
        vlm::formats::Json list = vlm::formats::Json::array();
        for (unsigned r = 0; r < n; ++r) {
            vlm::formats::Json record = vlm::formats::Json::array();
            for (unsigned w = 0; w < words; ++w)
                record.push_back(vlm::formats::Json::from_int(static_cast<std::int16_t>(in.word())));
            list.push_back(std::move(record));
        }
        return list;
    };
    vlm::formats::Json limits = vlm::formats::Json::object();
    limits.set("ships", records(ships, 10));
    limits.set("ship_current", vlm::formats::Json::from_int(in.byte() % 24));
    limits.set("planes", records(planes, 24));
    set.sidecar().extra.set("count_limits", std::move(limits));
    std::vector<std::uint8_t>& av = set.file(save::SaveFile::av);
    const auto put = [&](std::size_t at, unsigned value) {
        av[at] = static_cast<std::uint8_t>(value);
        av[at + 1] = static_cast<std::uint8_t>(value >> 8);
    };
    if (ships > 0) put(save::av_offset::ports, 5 + ships);
    if (planes > 0) put(save::av_offset::airports, 1 + planes / 2);
}

/// One rule option of those the save was played with: a switch turned on or off, or a number set
/// within its range (its ends more often than its middle).
void patch_option(vlm::fuzz::Reader& in, save::SaveSet& set) {
    const auto infos = sim::option_infos();
    const sim::OptionInfo& info = infos[in.byte() % infos.size()];
    save::Sidecar& sidecar = set.sidecar();
    sim::RuleOptions rules = save::options_from_json(sidecar.options, nullptr);
    const std::uint8_t how = in.byte();
    if (info.is_switch()) {
        rules.*info.switch_ref = (how & 1) != 0;
    } else {
        const std::int64_t span = std::int64_t{info.max} - info.min + 1;
        rules.*info.number_ref = how % 4 == 0   ? info.min
                                 : how % 4 == 1 ? info.max
                                                : static_cast<std::int32_t>(info.min + in.word() % span);
        if (const sim::OptionInfo* parent = sim::find_option(info.parent); parent && parent->is_switch())
            rules.*parent->switch_ref = true;
    }
    sidecar.options = save::options_to_json(rules);
}

constexpr unsigned max_patches = 24;

/// What the bank and subsidiaries windows ask of the state they show.
void ask_windows(app::GameSession& game) {
    const sim::Simulation& simulation = game.simulation();
    const sim::GameState& state = simulation.state;
    (void)sim::bank::loan_limit(state, simulation.rules);
    (void)sim::bank::loans_total(state);
    (void)sim::bank::bank_rate_of(state, simulation.rules.params);
    for (std::uint32_t term = 1; term <= 10; term += 3)
        (void)sim::bank::interest_amount(state, 100'000, state.interest_rate, term, simulation.rules.params);
    const sim::city::City* city = game.city();
    if (!city) return;
    (void)sim::city::land_class_counts(*city);
    for (unsigned category = 0; category < 21; ++category) {
        const std::int32_t owned = city->state.subsidiaries.count[category];
        const std::int32_t offered = city->state.offer_count[category];
        for (std::int32_t e = 0; e < owned && e < 8; ++e)
            (void)sim::city::offer_figures(*city, state, sim::city::TradeList::owned, category,
                                           static_cast<unsigned>(e));
        for (std::int32_t e = 0; e < offered && e < 8; ++e)
            (void)sim::city::offer_figures(*city, state, sim::city::TradeList::market, category,
                                           static_cast<unsigned>(e));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vlm::fuzz::quiet_logging();
    (void)base_save();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vlm::fuzz::Reader in{data, size};
    const std::uint8_t choice = in.byte();
    sim::RuleOptions options;
    options.modern = choice >= 128;
    const std::uint64_t ticks = in.word() % (ticks_per_day + 1);
    save::SaveSet set = base_save();
    for (unsigned n = in.byte() % max_patches; n > 0 && in.more(); --n) {
        const std::uint8_t kind = in.byte();
        if (kind < 160)
            patch_av_field(in, set.file(save::SaveFile::av));
        else if (kind < 168)
            patch_further_records(in, set);
        else if (kind < 184)
            patch_option(in, set);
        else
            patch_file(in, kind, set);
    }
    std::unique_ptr<app::GameSession> game;
    try {
        game = app::GameSession::load(std::move(set), "fuzz", &vlm::fuzz::zero_tables(), options, {}, nullptr, nullptr);
    } catch (const app::SessionError&) {
        return 0;
    }
    (void)game->take_events();
    ask_windows(*game);
    for (std::uint64_t t = 0; t < ticks; ++t) {
        const sim::Outcome outcome = game->step();
        (void)game->take_events();
        if (outcome != sim::Outcome::running) break;
    }
    ask_windows(*game);
    check(game->ticks() <= ticks);
    return 0;
}
