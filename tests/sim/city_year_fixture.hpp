#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/sim/city/city.hpp>
#include <vlm/sim/city/city_world.hpp>
#include <vlm/sim/city/growth.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/city/planes.hpp>
#include <vlm/sim/city/ship_lanes.hpp>
#include <vlm/sim/city/ships.hpp>
#include <vlm/sim/clock.hpp>
#include <vlm/sim/commands/command.hpp>
#include <vlm/sim/rule_catalogue.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/transport_world.hpp>

#include "transport_world_fixture.hpp"

namespace vlm::test {

/// Free of the test framework, so that the benchmark runs the same game.
/// The busy loop game with a city on its network, through the whole world chain (city world, transport
/// world, default world), its random source shared with the city:
/// - growth sites: the 60 station and 40 bus-stop rows in use, each with a growth budget, inside the two
///   loops on open land with material piles beside them;
/// - 512 subsidiaries spread over the categories along the top rows;
/// - two airports whose planes fly, and five ports on a sea between the top rows and the rail loop;
/// - city tables with plain values that give every job work: block classes, growth types and chances,
///   tower heights, turnover weights, values and margins, price words and news memory.
/// A few loan commands at fixed ticks keep the journal from being empty.
struct CityYear {
    static constexpr std::uint64_t day_ticks = 24 * sim::clock::ticks_per_hour;
    static constexpr std::uint64_t week_ticks = 7 * day_ticks;
    /// April of year 1 to March of year 2: no 29 February.
    static constexpr std::uint64_t year_days = 365;
    static constexpr std::uint64_t year_ticks = year_days * day_ticks;
    static constexpr std::uint64_t rng_seed = 26;

    // The map's parts, clear of the loops of the vehicle map and of the busy game.
    static constexpr int ground = VehicleMap::level;
    static constexpr int sea_top = 28, sea_bottom = 44, sea_left = 25;
    static constexpr int dock_y = sea_bottom, dock_direction = 7;
    static constexpr std::array<int, 5> dock_x = {30, 50, 70, 90, 110};
    static constexpr std::array<std::array<int, 2>, 2> airports = {{{50, 18}, {100, 18}}};
    static constexpr std::uint8_t water = sim::city::sea_piece_water, factory_yard = sim::city::sprites::factory_yard;
    static constexpr std::uint8_t full_pile = 254; ///< a yard's track byte holding four units
    static constexpr std::uint16_t site_budget = 20'000;
    /// The news that ends the game, which the year's news tables keep from firing.
    static constexpr unsigned hostile_takeover = 23;
    // Where the city tables hold the block class of each sprite, the turnover weight of each subsidiary
    // category, and each category's value byte followed by its margin.
    static constexpr std::uint32_t block_classes = 14428, turnover_weights = 5680, value_bytes = 15874;

    CityYear() : ready(build()), sim(game.m.state, world, sim::Rng(rng_seed, sim::RngClock::game), game.rules) {
        sim.attach(&game.m.network, &city);
        city.rng = &sim.rng;
    }
    CityYear(const CityYear&) = delete;
    CityYear& operator=(const CityYear&) = delete;

    /// The commands of the year: loans at fixed ticks, in bank hours on the weekday of the first.
    static std::vector<sim::cmd::Issued> commands() {
        const auto at = [](std::uint64_t day, std::uint64_t hour) {
            return day * day_ticks + hour * sim::clock::ticks_per_hour + 5;
        };
        return {
            {at(2, 10), false, sim::cmd::LoanTake{100'000, 1}},
            {at(37, 11), false, sim::cmd::LoanTake{250'000, 2}},
            {at(149, 10), false, sim::cmd::LoanTake{80'000, 3}},
            {at(296, 12), false, sim::cmd::LoanTake{50'000, 1}},
        };
    }
    void schedule(const std::vector<sim::cmd::Issued>& issued) {
        for (const sim::cmd::Issued& i : issued)
            sim.schedule(i);
    }

    std::uint64_t statistic(sim::city::Statistic s) { return city.state.statistic(s); }

    BusyGame game;
    sim::city::City city{&game.m.network};
    sim::transport::TransportWorld transport{game.m.network, sim::default_world()};
    sim::city::CityWorld world{&city, &transport};
    bool ready; ///< the game is set up before the simulation takes its state
    sim::Simulation sim;

private:
    bool build() {
        auto& n = game.m.network;
        game.rules.tweak_more_airports = true;
        n.rules = game.rules;
        fill_tables();
        open_land();
        sea();
        growth_sites();
        subsidiaries();
        sim::GameState& state = game.m.state;
        for (const auto& [x, y] : airports) {
            ++city.state.airport_count;
            sim::city::planes_place(city, state, x, y);
        }
        for (const int x : dock_x) {
            ++city.state.port_count;
            sim::city::ship_add(city, state, x, dock_y, dock_direction);
        }
        n.layers.recount_uses();
        return true;
    }

    void fill_tables() {
        sim::city::CityTables& t = city.tables;
        // Block classes spread over the kinds A..E by sprite.
        for (std::uint32_t s = 0; s < 256; ++s)
            t.set_u8(block_classes + s, static_cast<std::uint8_t>(s % 100));
        // Growth: every level may grow small houses or apartment blocks, and towers on the blocks.
        constexpr std::array<std::uint8_t, 8> types = {189, 188, 189, 152, 188, 189, 153, 188};
        for (std::size_t j = 0; j < types.size(); ++j) {
            t.set_u8(table_offset("city.growth.type." + std::to_string(j)), types[j]);
            for (std::size_t level = 0; level < 8; ++level)
                t.set_u8(table_offset("city.growth.chance." + std::to_string(level) + "." + std::to_string(j)),
                         static_cast<std::uint8_t>(3 + (level + j) % 7));
        }
        for (std::size_t k = 0; k < 8; ++k)
            t.set_u8(table_offset("city.tower.height." + std::to_string(k)), static_cast<std::uint8_t>(5 + k));
        for (std::uint32_t c = 0; c < sim::city::Subsidiaries::categories; ++c) {
            t.set_u8(turnover_weights + c, static_cast<std::uint8_t>(4 + c % 9));
            t.set_u8(value_bytes + 2 * c, static_cast<std::uint8_t>(20 + 7 * c));
            t.set_u8(value_bytes + 2 * c + 1, static_cast<std::uint8_t>(10 + c));
        }
        for (std::uint32_t i = 0; i < sim::city::CityState::price_word_count; ++i)
            t.set_u16(sim::city::CityState::price_words_begin + 2 * i, static_cast<std::uint16_t>(100 + 3 * i));
        news_memory();
        city.refresh_tables();
    }

    /// Pool records for every season and group, each news with a follow-up of a few weeks and an effect
    /// of a few weeks; the hostile takeover neither in the pool nor due as a follow-up, so the game
    /// runs the whole year.
    void news_memory() {
        using sim::city::NewsTable;
        sim::city::CityTables& t = city.tables;
        const auto at = [](NewsTable table, unsigned n) {
            return sim::city::CityState::news_memory_begin +
                   static_cast<std::uint32_t>(sim::city::news_index(table, n));
        };
        for (unsigned k = 0; k < sim::city::news_pool_size; ++k) {
            unsigned event = 1 + k * 7 % sim::city::last_news_id;
            if (event == hostile_takeover) ++event;
            t.set_u8(at(NewsTable::pool, 3 * k), 0xFF);
            t.set_u8(at(NewsTable::pool, 3 * k + 1), static_cast<std::uint8_t>(event));
            t.set_u8(at(NewsTable::pool, 3 * k + 2), static_cast<std::uint8_t>((1 + k % 3) << 6));
        }
        for (unsigned n = 1; n <= sim::city::last_news_id; ++n) {
            t.set_u8(at(NewsTable::follow_up_weeks, n),
                     static_cast<std::uint8_t>(n == hostile_takeover ? 0 : 1 + n % 4));
            t.set_u8(at(NewsTable::duration_weeks, n), static_cast<std::uint8_t>(1 + n % 3));
        }
    }

    /// Where the rule set writes a city table's value, which the jobs read.
    static std::uint32_t table_offset(const std::string& key) {
        const sim::RuleParamInfo* row = sim::find_param_spec(key);
        return row == nullptr ? 0 : static_cast<std::uint32_t>(row->offset);
    }

    /// Open land wherever the ground holds nothing yet, for the town to grow on.
    void open_land() {
        auto& layers = game.m.network.layers;
        for (int y = 0; y < sim::transport::MapLayers::size; ++y)
            for (int x = 0; x < sim::transport::MapLayers::size; ++x)
                if (layers.catalogue_byte(x, y, ground) == sim::city::sprites::nothing &&
                    layers.track_byte(x, y, ground) == sim::city::sprites::nothing)
                    layers.set_cell_sprite(x, y, ground, sim::city::sprites::open_land);
    }

    void sea() {
        auto& layers = game.m.network.layers;
        for (int y = sea_top; y <= sea_bottom; ++y)
            for (int x = sea_left; x < sim::transport::MapLayers::size; ++x)
                layers.set_cell_sprite(x, y, ground, water);
    }

    /// Station rows 0 and 1 and bus-stop rows 0 and 1 are the loops' own; the others stand on their own.
    void growth_sites() {
        auto& n = game.m.network;
        for (int site = 0; site < sim::city::growth_sites; ++site) {
            const bool stop = site >= sim::city::first_bus_stop_site;
            auto& table = stop ? n.bus_stops : n.stations;
            const int row = stop ? site - sim::city::first_bus_stop_site : site;
            if (row >= 2) {
                // Rail loop inside: 10 x 6 sites; road loop inside: 10 x 4.
                const int x = 12 + 11 * (row % 10);
                const int y = stop ? 95 + 7 * (row / 10) : 55 + 5 * (row / 10);
                table.set_byte(static_cast<std::uint64_t>(row), 0, static_cast<std::uint8_t>(x));
                table.set_byte(static_cast<std::uint64_t>(row), 1, static_cast<std::uint8_t>(y));
                table.set_byte(static_cast<std::uint64_t>(row), 2, static_cast<std::uint8_t>(ground));
                for (const int d : {-2, 2})
                    pile(x + d, y + 1);
            }
            table.set_word_be(static_cast<std::uint64_t>(row), 4, site_budget);
        }
    }

    void pile(int x, int y) {
        auto& layers = game.m.network.layers;
        layers.set_cell_sprite(x, y, ground, factory_yard);
        layers.set_track_sprite(x, y, ground, full_pile);
    }

    /// 512 entries, the categories taking turns, on the rows above the sea.
    void subsidiaries() {
        auto& s = city.state.subsidiaries;
        for (std::uint32_t i = 0; i < sim::city::Subsidiaries::capacity; ++i) {
            const std::uint32_t category = i % sim::city::Subsidiaries::categories;
            const auto x = static_cast<std::uint8_t>(25 + i % 100);
            const auto y = static_cast<std::uint8_t>(2 * (i / 100));
            s.alloc(category, x, y);
        }
    }
};

} // namespace vlm::test
