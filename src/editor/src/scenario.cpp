/*
 * Carries a document's extra start options between its map info JSON and a running game. Options
 * are parsed leniently, with bad values noted and dropped, then checked strictly before new_game
 * turns them into start overrides. new_game assembles a save set from the document's current files
 * and layers and hands it to the save library. smoke_run builds on that: it starts a game on its
 * own copy of the network, ticks it day by day and reports how far it got, turning exceptions into
 * a failed result.
 */
#include <vlm/editor/scenario.hpp>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/transport/transport_world.hpp>

namespace vlm::editor {
namespace {

// Below the int32 limit of 2147483647, so the cast of an accepted start cash loses nothing.
constexpr std::int64_t max_start_cash = 2'000'000'000;
constexpr std::int64_t max_date_part = 65535;

// The text is logged even when the caller passes no list; new_game relies on this by passing null.
void note(std::vector<std::string>* notes, std::string text) {
    VLM_LOG("editor.scenario", warn, "{}", text);
    if (notes) notes->push_back(std::move(text));
}

/// The member's value when it is a whole number in 0..limit: the JSON text is digits only.
std::optional<std::int64_t> whole_number(const save::Json* value, std::int64_t limit) {
    if (!value || !value->is_number()) return std::nullopt;
    const std::int64_t n = value->as_int(-1);
    // as_int is asked twice with different fallbacks: a number it cannot convert gives -1 and then
    // -2, and the mismatch rejects it.
    if (n != value->as_int(-2) || n < 0 || n > limit) return std::nullopt;
    return n;
}

save::Json int_json(std::int64_t value) {
    return save::Json::from_int(value);
}

} // namespace

RemakeOnly remake_only_from_json(const save::Json& info, std::vector<std::string>* notes) {
    RemakeOnly out;
    // Map info that is not an object yields the defaults without a note.
    if (!info.is_object()) return out;
    if (const save::Json* r = info.find("remake_only"); r && r->is_object()) {
        if (const save::Json* cash = r->find("start_cash")) {
            if (const auto n = whole_number(cash, max_start_cash))
                out.start_cash = static_cast<std::int32_t>(*n);
            else
                note(notes, "remake_only.start_cash is not a number in 0..2000000000; ignored");
        }
        if (const save::Json* date = r->find("start_date")) {
            const auto part = [&](std::string_view key) {
                return date->is_object() ? whole_number(date->find(key), max_date_part) : std::nullopt;
            };
            // The date is taken whole or not at all. Only the range 0..65535 is tested here, so
            // month 13 gets through and is left to check_scenario_start.
            const auto year = part("year"), month = part("month"), day = part("day");
            if (year && month && day)
                out.start_date = RemakeOnly::Date{static_cast<std::int32_t>(*year), static_cast<std::int32_t>(*month),
                                                  static_cast<std::int32_t>(*day)};
            else
                note(notes, "remake_only.start_date needs integer year, month and day; ignored");
        }
    }
    if (const save::Json* d = info.find("description"); d && d->is_object()) {
        // Each language is read on its own; a value that is not a string is skipped without a
        // note.
        if (const save::Json* de = d->find("de"); de && de->is_string()) out.description_de = de->text();
        if (const save::Json* en = d->find("en"); en && en->is_string()) out.description_en = en->text();
    }
    return out;
}

// Keeps the other keys of the base and rebuilds the two option keys from the options alone.
// Clearing an option therefore removes it from the output, and unknown members inside an old
// remake_only or description object are not carried over.
save::Json map_info_to_json(save::Json base, const RemakeOnly& options) {
    save::Json out = save::Json::object();
    if (base.is_object())
        for (const std::string& key : base.keys())
            if (key != "remake_only" && key != "description") out.set(key, *base.find(key));
    if (options.start_cash || options.start_date) {
        save::Json r = save::Json::object();
        if (options.start_cash) r.set("start_cash", int_json(*options.start_cash));
        if (options.start_date) {
            save::Json date = save::Json::object();
            date.set("year", int_json(options.start_date->year));
            date.set("month", int_json(options.start_date->month));
            date.set("day", int_json(options.start_date->day));
            r.set("start_date", std::move(date));
        }
        r.set("dosbox_ignores", save::Json::from_bool(true));
        out.set("remake_only", std::move(r));
    }
    // One filled language is enough to write both, the other as an empty string.
    if (!options.description_de.empty() || !options.description_en.empty()) {
        save::Json d = save::Json::object();
        d.set("de", save::Json::from_string(options.description_de));
        d.set("en", save::Json::from_string(options.description_en));
        d.set("dosbox_ignores", save::Json::from_bool(true));
        out.set("description", std::move(d));
    }
    return out;
}

std::optional<std::string> check_scenario_start(const RemakeOnly& options) {
    // The cast folds both bounds into one test: -1 becomes 4294967295, and even the lowest int32
    // becomes 2147483648, above the limit.
    if (options.start_cash && static_cast<std::uint32_t>(*options.start_cash) > max_start_cash)
        return fmt::format("start cash {} outside 0..{}", *options.start_cash, max_start_cash);
    if (options.start_date) {
        // Out-of-range parts become 65535 instead of being narrowed: a month of 65537 would
        // otherwise turn into 1 and pass as a valid month. The message below still prints the
        // values as given.
        const auto clamp = [](std::int32_t v) {
            return static_cast<std::uint16_t>(v < 0 || v > max_date_part ? max_date_part : v);
        };
        sim::GameState state;
        state.year = clamp(options.start_date->year);
        state.month = clamp(options.start_date->month);
        state.day = clamp(options.start_date->day);
        if (auto error = sim::check_game_state(state))
            return fmt::format("start date {}-{}-{}: {}", options.start_date->year, options.start_date->month,
                               options.start_date->day, *error);
    }
    return std::nullopt;
}

namespace {

/// The document's current files as a set, its map layers stored into them; the document's own set
/// is left as it is.
save::SaveSet current_set(const Document& document) {
    save::SaveSet set = document.set();
    for (std::size_t i = 0; i < save::map_file_count; ++i)
        set.file(static_cast<save::SaveFile>(i)) = document.parts()[i];
    // Must follow the loop, which would otherwise overwrite the stored layers with the document's
    // file contents.
    save::store_map_layers(document.network().layers, set);
    return set;
}

} // namespace

save::NewGameResult new_game(const Document& document, bool remake_only, sim::World& world,
                             const sim::RuleOptions& rules) {
    const std::uint16_t scenario = core::le16(document.parts()[12], save::av_offset::scenario);
    VLM_LOG_SCOPE("editor::new_game", "map={} scenario={} remake_only={}", log::printable(document.raw_name()),
                  scenario, remake_only);
    save::StartOverrides overrides;
    if (remake_only) {
        const RemakeOnly options = remake_only_from_json(document.map_info(), nullptr);
        // Thrown before anything is started; smoke_run catches it and reports it as its message.
        if (auto error = check_scenario_start(options)) throw EditorError("remake-only options: " + *error);
        overrides.start_cash = options.start_cash;
        if (options.start_date)
            overrides.start_date =
                sim::economy::StartDate{options.start_date->year, options.start_date->month, options.start_date->day};
    }
    if (scenario < save::first_scenario || scenario > save::last_scenario)
        throw EditorError(fmt::format("scenario number {} outside 1..10", scenario));
    // The game starts from this local set, so the document itself stays unedited.
    save::SaveSet set = current_set(document);
    return save::start_new_game(set, scenario, world, {}, rules, overrides);
}

SmokeResult smoke_run(const Document& document, std::uint32_t days, const sim::RuleOptions& rules) {
    const std::string name = log::printable(document.map_name());
    VLM_LOG_SCOPE("editor::smoke_run", "map={} days={}", name, days);
    SmokeResult result;
    // The run works on this copy, under the caller's rules. World and simulation refer to it, so
    // it is declared ahead of them and outlives them.
    sim::transport::Network network = document.network();
    network.rules = rules;
    sim::transport::TransportWorld world(network, sim::default_world());
    using sim::transport::Counter;
    try {
        const save::NewGameResult game = new_game(document, true, world, rules);
        // The seed is fixed at 1, so the generator starts alike in each run.
        sim::Simulation simulation(game.image.state, world, sim::Rng(1, sim::RngClock::game), rules);
        simulation.attach(&network, nullptr);
        // Counter values from before the first tick; the results are differences against them, so
        // counts already in the document's network are left out.
        const std::uint64_t moves = network.counter(Counter::cells_moved);
        const std::uint64_t arrivals = network.counter(Counter::station_stops);
        const std::uint64_t boardings = network.counter(Counter::boarding_runs);
        while (result.days < days) {
            const sim::Outcome outcome = simulation.tick();
            result.outcome = static_cast<std::uint8_t>(outcome);
            if (outcome != sim::Outcome::running) break;
            // Events are taken and dropped after each running tick. The call after the loop covers
            // the tick that ended the game, which the break skips.
            simulation.take_events();
            // A day counts when a tick lands on midnight, so a game that started at hour 8 would
            // score its first day after 16 hours.
            if (simulation.state.hour == 0 && simulation.state.sub_tick == 0) ++result.days;
        }
        simulation.take_events();
        result.moves = network.counter(Counter::cells_moved) - moves;
        result.arrivals = network.counter(Counter::station_stops) - arrivals;
        result.boardings = network.counter(Counter::boarding_runs) - boardings;
        result.cash = simulation.state.cash;
        result.ok = result.outcome == 0;
        if (!result.ok)
            result.message =
                fmt::format("the game ended on {:04}-{:02}-{:02} after {} days (outcome {})", simulation.state.year,
                            simulation.state.month, simulation.state.day, result.days, result.outcome);
    } catch (const std::exception& e) {
        // Days counted so far are kept, while moves, arrivals, boardings and cash are not filled
        // in, because they are set only after the loop.
        result.ok = false;
        result.message = fmt::format("the run stopped after {} days: {}", result.days, e.what());
    }
    if (result.ok)
        VLM_LOG("editor.scenario", info, "smoke run: {} days, {} moves, cash {}", result.days, result.moves,
                result.cash);
    else
        VLM_LOG("editor.scenario", error, "smoke run of {}: {}", name, log::printable(result.message));
    return result;
}

} // namespace vlm::editor
