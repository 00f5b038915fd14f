/*
 * Puts the transport network in front of another world object, next_, so that each simulation hook
 * lands in one of three ways. Most calls are passed straight on to next_ with their arguments and
 * result untouched. The weekly, daily-start and month-start hooks first update the network's own
 * counters and then pass the call on. Vehicle prices, vehicle steps and project ticks are answered
 * from network_ alone, so next_ doesn't see them.
 */
#include <vlm/sim/transport/transport_world.hpp>

#include <vlm/sim/transport/commerce.hpp>
#include <vlm/sim/transport/movement.hpp>
#include <vlm/sim/transport/project.hpp>

namespace vlm::sim::transport {

namespace {

/// Station and stop columns: the hour of the last boarding, and the month's statistics.
constexpr std::uint64_t last_boarding_column = 33;
constexpr std::uint64_t first_month_column = 6, last_month_column = 11;

/// The bus slots after which an extra bus steps.
constexpr unsigned first_paired_bus = static_cast<unsigned>(Network::first_bus);
constexpr unsigned last_paired_bus = first_paired_bus + static_cast<unsigned>(ExtraBusData::buses) - 1;

// Both column bounds are inclusive: 6 to 11 clears six columns in each row, and equal bounds clear
// just one.
void clear_columns(RecordTable& table, std::uint64_t first, std::uint64_t last) {
    for (std::uint64_t row = 0; row < table.rows; ++row)
        for (std::uint64_t column = first; column <= last; ++column)
            table.set_byte(row, column, 0);
}

} // namespace

void Network::reset_daily_counters() {
    for (Vehicle& vehicle : vehicles) {
        vehicle.tally_a = 0;
        vehicle.tally_b = 0;
    }
    clear_columns(stations, last_boarding_column, last_boarding_column);
    clear_columns(bus_stops, last_boarding_column, last_boarding_column);
}

void Network::reset_month_statistics() {
    clear_columns(stations, first_month_column, last_month_column);
    clear_columns(bus_stops, first_month_column, last_month_column);
}

// Counts a news block down by one week. With blocked_news_weeks at 2, the first call leaves 1 and
// keeps the block, and the second reaches 0 and lifts it. The early return keeps a counter already
// at 0 from being decremented.
void Network::weekly_step() {
    if (blocked_news == 0 || blocked_news_weeks == 0) return;
    if (--blocked_news_weeks == 0) blocked_news = 0;
}

int TransportWorld::land_row_value(unsigned row) {
    return next_.land_row_value(row);
}

std::uint16_t TransportWorld::vehicle_price(std::uint8_t model) {
    return base_price_word(network_, model);
}

int TransportWorld::subsidiary_value_total() {
    return next_.subsidiary_value_total();
}

void TransportWorld::subsidiary_month_results(std::vector<SubsidiaryMonth>& results) {
    next_.subsidiary_month_results(results);
}

void TransportWorld::on_weekly(GameState& state) {
    network_.weekly_step();
    next_.on_weekly(state);
}

void TransportWorld::on_new_month(GameState& state) {
    next_.on_new_month(state);
}
void TransportWorld::on_season_changed(GameState& state) {
    next_.on_season_changed(state);
}
void TransportWorld::on_year_frozen(GameState& state) {
    next_.on_year_frozen(state);
}
void TransportWorld::on_hour(GameState& state) {
    next_.on_hour(state);
}
void TransportWorld::on_market_event(GameState& state) {
    next_.on_market_event(state);
}

void TransportWorld::on_daily_start(GameState& state) {
    // The counters are cleared before next_ runs, so its daily work already sees zeroed tallies.
    network_.reset_daily_counters();
    next_.on_daily_start(state);
}

void TransportWorld::on_weekday5(GameState& state) {
    next_.on_weekday5(state);
}

void TransportWorld::on_month_start(GameState& state) {
    network_.reset_month_statistics();
    next_.on_month_start(state);
}

void TransportWorld::on_fiscal_year_close(GameState& state) {
    next_.on_fiscal_year_close(state);
}

void TransportWorld::on_vehicle_step(GameState& state, unsigned slot) {
    vehicle_step(network_, state, slot);
    // Slots outside the paired range have no extra bus and end here, after their own step.
    if (slot < first_paired_bus || slot > last_paired_bus) return;
    const unsigned extra = slot + extra_bus_offset;
    // The extra bus moves right after its partner within the same call, and a model of 0 skips it.
    // The model is read after the partner's step, so a change made by that step already counts.
    if (network_.vehicles[extra].model != 0) vehicle_step(network_, state, extra);
}

void TransportWorld::on_projects_tick(GameState& state) {
    project_build_tick(network_, state);
}

void TransportWorld::on_town_growth(GameState& state) {
    next_.on_town_growth(state);
}

} // namespace vlm::sim::transport
