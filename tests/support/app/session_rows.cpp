/*
 * Reports a running game session as text rows on stdout and stores it into a save slot, for
 * callers that step the game themselves. The caller takes a snapshot with counter_values, steps
 * the simulation, takes a second one and hands both to print_day_row, which prints the
 * differences. A snapshot is a bare vector whose positions follow day_counters, so the two must
 * come from the same list.
 */
#include "session_rows.hpp"

#include <cstdio>

#include <fmt/format.h>

#include <vlm/app/preview_graphics.hpp>
#include <vlm/app/save_store.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::test {

namespace {

void out(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

// The order is the column order of the daily row: print_day_row reads positions 0 to 4 by number
// and day_row_heading names them in this order, so all three change together.
constexpr sim::transport::Counter day_counters[] = {
    sim::transport::Counter::cells_moved,      sim::transport::Counter::station_stops,
    sim::transport::Counter::boarding_runs,    sim::transport::Counter::portal_arrivals,
    sim::transport::Counter::blocked_vehicles,
};

// The picture shows the map as it stands at the call. Just the low byte of a cell's type is passed
// on, so a type of 0x0123 becomes 0x23.
std::vector<std::uint8_t> thumbnail_of(const app::GameSession& session, const std::filesystem::path& files) {
    const formats::Palette palette = formats::read_col(formats::FileSource(files / "PLT1.COL")).bank(0);
    const world::MapData map = session.current_map();
    return app::make_thumbnail_png([&](int x, int y) { return static_cast<std::uint8_t>(map.cell_type(x, y) & 0xFF); },
                                   palette.bytes.data());
}

} // namespace

std::vector<std::uint64_t> counter_values(sim::transport::Network* network) {
    std::vector<std::uint64_t> values;
    for (const auto counter : day_counters)
        values.push_back(network ? network->counter(counter) : 0);
    return values;
}

void print_day_row(const sim::GameState& s, const std::vector<std::uint64_t>& now,
                   const std::vector<std::uint64_t>& before) {
    constexpr std::size_t closed_day = 1;
    const auto trains = static_cast<std::size_t>(sim::Category::trains);
    const auto buses = static_cast<std::size_t>(sim::Category::buses);
    // The counters are unsigned and `now` must be the later snapshot: 120 after 95 prints 25,
    // while swapped arguments would wrap to a huge number.
    out(fmt::format("{:04}-{:02}-{:02}  {:5}  {:8}  {:9}  {:7}  {:7}  {:7}  {:7}  {:5}  {:5}  {}\n", s.year, s.month,
                    s.day, now[0] - before[0], now[1] - before[1], now[2] - before[2], now[3] - before[3],
                    now[4] - before[4], s.income[trains][closed_day], s.income[buses][closed_day],
                    s.expenses[trains][closed_day], s.expenses[buses][closed_day], s.cash));
}

// The date and the cash are those of the state at the time of printing, and the tick is the
// command's own. Two commands taken in one call therefore show the same cash, so callers print
// after each step.
void print_executed(sim::Simulation& simulation) {
    const auto& s = simulation.state;
    for (const auto& entry : simulation.take_executed())
        out(fmt::format("cmd tick {} {:04}-{:02}-{:02} {:02}:{:03}  {} -> {} code {} amount {}; cash {}\n",
                        entry.issued.tick, s.year, s.month, s.day, s.hour, s.sub_tick,
                        log::printable(sim::cmd::describe(entry.issued.command), 1024),
                        sim::cmd::code_name(entry.result.code), static_cast<unsigned>(entry.result.code),
                        entry.result.amount, s.cash));
}

bool save_session_slot(app::GameSession& session, const std::filesystem::path& slot, const std::filesystem::path& files,
                       std::string& error) {
    const auto& state = session.simulation().state;
    const app::SlotMeta meta{"", session.name(), state.aktiva[sim::economy::balance_column(state.month)],
                             app::format_utc_timestamp(), 0};
    // The session writes into the folder that write_slot_atomic passes in, which need not be
    // `slot` itself.
    const auto writer = [&](const std::filesystem::path& folder) { return session.save(folder); };
    return app::write_slot_atomic(slot, writer, meta, thumbnail_of(session, files), &error);
}

} // namespace vlm::test
