/*
 * Supplies the neutral base behaviour of the simulation's world hooks, so a game can run on it
 * without any subsystem behind it. No hook here reads or changes the game state it is given;
 * queries answer 0 or false. Many hooks also leave a trace line naming the job that was called
 * for, while others do nothing silently. A derived world replaces the hooks it handles and
 * inherits the rest.
 */
#include <vlm/sim/world.hpp>

#include <vlm/core/log.hpp>

namespace vlm::sim {

namespace {

// Logs at trace level only and returns normally, so callers carry on with the neutral result.
void unmodelled(const char* what) {
    VLM_LOG("sim", trace, "World: TODO({}) not modelled yet", what);
}

} // namespace

World::~World() = default;

int World::land_row_value(unsigned) {
    unmodelled("land_row_value M3");
    return 0;
}

std::uint16_t World::vehicle_price(std::uint8_t) {
    unmodelled("vehicle_price M6");
    return 0;
}

int World::subsidiary_value_total() {
    unmodelled("subsidiary_value_total M7");
    return 0;
}

void World::subsidiary_month_results(std::vector<SubsidiaryMonth>& results) {
    unmodelled("subsidiary_month_results M7");
    // Emptying the vector keeps a caller that reuses it from reading the previous call's entries
    // as this month's.
    results.clear();
}

void World::on_weekly(GameState&) {
    unmodelled("weekly jobs M7");
}
void World::on_new_month(GameState&) {
    unmodelled("new month news M7");
}
void World::on_season_changed(GameState&) {
    unmodelled("season change M3");
}
void World::on_year_frozen(GameState&) {}
void World::on_win_cash_reached(GameState&) {}
bool World::learning_mode() {
    return false;
}
void World::on_hour(GameState&) {
    unmodelled("hourly map/city/stock jobs M3/M7");
}
void World::on_market_event(GameState&) {
    unmodelled("market event M7");
}
void World::on_daily_start(GameState&) {
    unmodelled("clear vehicle daily counters M6");
}
void World::on_weekday5(GameState&) {
    unmodelled("stock weekly job M7");
}
void World::on_month_start(GameState&) {
    unmodelled("clear monthly station counters M6");
}
void World::on_fiscal_year_close(GameState&) {
    unmodelled("subsidiary year counters M7");
}
void World::on_vehicle_step(GameState&, unsigned) {
    unmodelled("vehicle_step M6");
}
void World::on_planes_tick(GameState&) {}
void World::on_ships_tick(GameState&) {}
void World::on_projects_tick(GameState&) {}
void World::on_town_growth(GameState&) {
    unmodelled("town growth M3");
}
void World::on_new_game_list(GameState&) {
    unmodelled("new game: subsidiary market list M7");
}
void World::on_new_game_prices(GameState&) {
    unmodelled("new game: first stock prices M7");
}
void World::on_new_game_shares(GameState&) {
    unmodelled("new game: outside holder and volume step M7");
}

// Built on the first call and shared by all callers, who get a reference and must not delete it.
World& default_world() {
    static World world;
    return world;
}

} // namespace vlm::sim
