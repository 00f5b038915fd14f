/*
 * Builds a playable game session from a set of save files, either as a new game or by loading a
 * saved one, and turns it back into such a set. Both routes set up the transport network, then the
 * effective rules, then the city on top of the network, and last the simulation that drives them,
 * since each step uses the results of the earlier ones. While the game runs, the simulation, city
 * and network hold the current data, and the AV.DAT image and the file set lag behind until
 * store_into_set copies everything over, which a save and a state hash both do first. View
 * settings are the exception: they are read from and written to the AV.DAT image directly. Map
 * pictures and previews are drawn from the network or from copies of it, so drawing leaves the
 * running game unchanged.
 */
#include <vlm/app/session.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/core/version.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/file_read.hpp>
#include <vlm/save/new_game.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/growth.hpp>
#include <vlm/sim/city/market.hpp>
#include <vlm/sim/city/news.hpp>
#include <vlm/sim/city/subsidiaries.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/currency.hpp>
#include <vlm/sim/economy.hpp>
#include <vlm/sim/transport/station_build.hpp>
#include <vlm/sim/world.hpp>

namespace vlm::app {

namespace fs = std::filesystem;
namespace city_ns = sim::city;
namespace transport = sim::transport;

namespace {

// Source of the session serials. It is atomic so that sessions created on different threads still
// get different numbers, and it starts at 1, so the first session does not get 0.
std::atomic<std::uint64_t> next_serial{1};

// Folder names, save names and stored texts pass through here on their way into a log line. The
// messages of SessionError carry the raw text instead.
std::string shown(std::string_view text) {
    return log::printable(text, 1024);
}

std::string path_text(const fs::path& path) {
    return log::to_utf8(path);
}

// Names of the sidecar members the session keeps.
constexpr std::string_view member_rng = "rng";
constexpr std::string_view member_history = "history";
constexpr std::string_view member_message_log = "message_log";
constexpr std::string_view member_reservations = "reservations";
constexpr std::string_view member_remake_extras = "remake_extras";
// The session only looks this member up, during a load, to decide whether tweak_more_buses has to
// be on. It is also one of the members that state_hash covers.
constexpr std::string_view member_extra_buses = "extra_buses";

// Reads a folder and turns every standard exception into a SessionError that names the folder, so
// callers handle one error type. A report marked failed ends the read, while mere problems are
// logged and the set is still returned.
save::SaveSet read_set(const fs::path& folder, save::SetKind kind) {
    const std::string text = path_text(folder);
    try {
        save::IoReport report;
        save::SaveSet set = save::SaveSet::read(folder, kind, report);
        if (report.failed) throw SessionError(fmt::format("{} cannot be read: {}", text, report.summary()));
        if (!report.problems.empty())
            VLM_LOG("app", warn, "{}: {}", shown(text), log::printable(report.summary(), 4096));
        return set;
    } catch (const SessionError&) {
        // Passes on the error thrown above as it is. Without this handler the next one would catch
        // it and wrap the folder name and the "cannot be read" text around it a second time.
        throw;
    } catch (const std::exception& error) {
        throw SessionError(fmt::format("{} cannot be read: {}", text, error.what()));
    }
}

/// The rule set of the game: the program file's vanilla rules, the caller's hook on them; the options
/// take its parameters. Returns the rules' fingerprint.
std::string apply_effective_rules(const world::GameTables* tables, const GameSession::RuleHook& hook,
                                  const SessionMods* mods, transport::Network* network, sim::RuleOptions& options,
                                  std::optional<sim::RuleSet>& rules) {
    // The tables filled here are working copies made from the program file's windows. The rule set
    // is thus built from untouched values, whatever the network's own tables already hold.
    std::optional<sim::RuleSet> rule_set;
    transport::Tables transport_tables;
    city_ns::CityTables city_tables;
    if (tables) {
        for (const auto& window : tables->transport_windows)
            transport_tables.fill(window.ds, window.bytes);
        for (const auto& window : tables->city_windows)
            city_tables.fill(window.ds, window.bytes);
        const sim::Currency currency = sim::currency_for_edition(tables->build);
        rule_set = sim::RuleSet::vanilla(&transport_tables, &city_tables, currency);
        VLM_LOG("app", info, "rules of the {} build: money in {}", shown(tables->build), sim::currency_name(currency));
    } else {
        // Without the program file's tables the rule set is built from null tables, and the money
        // unit is fixed to dm because there is no build to derive it from.
        rule_set = sim::RuleSet::vanilla(nullptr, nullptr, sim::Currency::dm);
    }
    // The hook runs before the mods, so a mod patches what the hook left and has the last word
    // where both change the same rule.
    if (hook) hook(*rule_set);
    if (mods) mods->patch_rules(*rule_set);
    // Brings the patched rules into the network's live tables. The city does not exist yet at this
    // point, so its side goes into the local copy, and setup_city applies the rules again to the
    // tables of the real city.
    if (tables && network) rule_set->apply(&network->tables, &city_tables);
    // Only the parameters come from the rule set; the switches the caller put into the options
    // stay as they were. This has to precede the fingerprint, which is taken over these options.
    options.params = rule_set->params();
    rules = std::move(rule_set);
    // The rule set was moved out on the line above, so the fingerprint is taken through the output
    // parameter, not through the emptied local.
    return rules->fingerprint(options);
}

/// The city keeps live copies of AV.DAT fields that the game state does not hold.
void city_from_av(const save::AvImage& image, city_ns::City& city) {
    namespace at = save::av_offset;
    const auto& av = image.raw;
    const auto word = [&](std::size_t offset) { return core::le16(av, offset); };
    // Trend and index can be below zero, so their words are read as signed: 0xFFFF becomes -1, not
    // 65535.
    const auto signed_word = [&](std::size_t offset) { return static_cast<std::int16_t>(word(offset)); };
    auto& c = city.state;
    save::subsidiaries_from_av(av, c.subsidiaries);
    c.scenario = word(at::scenario);
    c.port_count = word(at::ports);
    c.tower_scan = word(at::tower_scan);
    c.market_trend = signed_word(at::market_trend);
    c.reference_index = signed_word(at::reference_index);
    c.forest_scan = word(at::forest_scan);
    c.factory_phase = word(at::factory_phase);
    c.outside_holder = word(at::outside_holder);
    // The lowest bit of word 20 is not part of the majority flags and is masked off, so a stored 7
    // gives 6. city_to_av puts that bit back from the image.
    c.majority_flags = {static_cast<std::uint16_t>(word(20) & ~1u), word(24)};
    // Two plane records serve one airport; a stored count stands for the first.
    const std::uint16_t airports = word(at::airports);
    // The count is signed so that the subtraction below may go below zero. With an unsigned size,
    // fewer than two planes would wrap round to a huge number.
    const auto planes = static_cast<std::int64_t>(image.state.planes.size());
    // A stored 0 stays 0. Otherwise the pairs of planes beyond the first are added: a stored 1
    // with 6 planes gives 1 + (6 - 2) / 2 = 3 airports, and with 2 planes it stays 1.
    c.airport_count = airports == 0 ? 0 : static_cast<std::uint16_t>(airports + (planes - 2) / 2);
}

/// Writes what `city_from_av` reads back into AV.DAT, all but the scenario.
void city_to_av(const city_ns::City& city, save::AvImage& image) {
    namespace at = save::av_offset;
    auto& av = image.raw;
    // Words go through av_set_word, which gets the whole image, while the single bytes of the
    // subsidiary cells are written to the raw array directly.
    const auto put = [&](std::size_t offset, std::uint16_t value) { save::av_set_word(image, offset, value); };
    const auto& c = city.state;
    const auto& table = c.subsidiaries;
    for (std::size_t i = 0; i < city_ns::Subsidiaries::capacity; ++i) {
        put(at::subsidiary_this_year + 2 * i, static_cast<std::uint16_t>(table.this_year[i]));
        put(at::subsidiary_last_year + 2 * i, static_cast<std::uint16_t>(table.last_year[i]));
        // Each cell takes two bytes, y before x. Swapping them would mirror every subsidiary's
        // place on the next load.
        av[at::subsidiary_cells + 2 * i] = table.y[i];
        av[at::subsidiary_cells + 2 * i + 1] = table.x[i];
    }
    for (std::size_t k = 0; k < table.count.size(); ++k)
        put(at::subsidiary_counts + 2 * k, table.count[k]);
    put(at::ports, c.port_count);
    put(at::tower_scan, c.tower_scan);
    put(at::market_trend, static_cast<std::uint16_t>(c.market_trend));
    put(at::reference_index, static_cast<std::uint16_t>(c.reference_index));
    put(at::forest_scan, c.forest_scan);
    put(at::factory_phase, c.factory_phase);
    put(at::outside_holder, c.outside_holder);
    // Merges two owners of one word: bit 0 is kept from the image, the other bits come from the
    // city. With 5 in the image and flags of 8 the result is 1 | 8 = 9.
    put(20, static_cast<std::uint16_t>((core::le16(av, 20) & 1u) | (c.majority_flags[0] & ~1u)));
    put(24, c.majority_flags[1]);
    // At most 1 is stored, because city_from_av derives the further airports from the number of
    // planes. Three airports are written as 1 and come back as 3 when there are six plane records;
    // storing 3 would count them twice.
    put(at::airports, c.airport_count > 1 ? 1 : c.airport_count);
}

// Both name fields are 20 bytes long, so the city name covers bytes 32 to 51 and ends right before
// the word that codes_word reads.
constexpr std::size_t city_name_offset = 32;
constexpr std::size_t company_name_offset = 3646;

/// The state's name fields hold what a rename command gave them; AV.DAT holds the names until then.
void names_from_av(save::AvImage& image) {
    // Fills a field only if its 20 characters are all zero. A single non-zero character counts as
    // a name given by a command and keeps the image's name out.
    const auto take = [&](std::array<char, 20>& field, std::size_t offset) {
        if (std::all_of(field.begin(), field.end(), [](char c) { return c == 0; }))
            std::copy_n(image.raw.begin() + static_cast<std::ptrdiff_t>(offset), field.size(), field.begin());
    };
    take(image.state.city_name, city_name_offset);
    take(image.state.company_name, company_name_offset);
}

// Copies the full 20 bytes of each field. Both construction routes call names_from_av first; in
// the opposite order a field that is still all zero would wipe out the name in the image.
void copy_names_to_av(save::AvImage& image) {
    std::copy(image.state.city_name.begin(), image.state.city_name.end(), image.raw.begin() + city_name_offset);
    std::copy(image.state.company_name.begin(), image.state.company_name.end(),
              image.raw.begin() + company_name_offset);
}

// CI.DAT, CE.DAT and CJ.DAT keep entries 1..149 of three of the city's news tables.
constexpr std::size_t news_entries = 149;
// The position in this list is the table index that the helpers below pass around, and it has to
// match news_files: index 0 goes with ci, 1 with ce and 2 with cj.
constexpr city_ns::NewsTable news_tables[] = {city_ns::NewsTable::follow_up_countdown,
                                              city_ns::NewsTable::running_countdown, city_ns::NewsTable::control};
/// The news the network keeps a copy of: the blocked vehicles.
constexpr unsigned blocked_vehicles_news = 3;

// Returns a reference into the city's news memory, so the same helper serves reading and writing.
// The entry is the news number itself, counted from 1.
std::uint8_t& news_entry(city_ns::City& city, std::size_t table, std::size_t entry) {
    return city.state.news_memory[city_ns::news_index(news_tables[table], static_cast<unsigned>(entry))];
}

// Kept in step with news_tables; reordering one list alone would load countdowns into the wrong
// table.
constexpr save::SaveFile news_files[] = {save::SaveFile::ci, save::SaveFile::ce, save::SaveFile::cj};

/// The entries 1..n of the city's three news tables and the n first bytes of CI, CE and CJ.DAT.
template <typename Copy>
void each_news_entry(const save::SaveSet& set, Copy copy) {
    // The shortest of the three files limits all of them. If one holds only 100 bytes, entries 1
    // to 100 are copied in each table and 101 to 149 are left alone, so no index passes the end of
    // a file.
    std::size_t n = news_entries;
    for (const auto file : news_files)
        n = std::min(n, set.file(file).size());
    for (std::size_t t = 0; t < std::size(news_files); ++t)
        for (std::size_t i = 1; i <= n; ++i)
            copy(t, i);
}

// Clears the city's news before copying, so entries that a short file does not cover start out
// cleared and keep nothing from before. Entry i comes from byte i - 1. The network is optional
// here.
void load_news_tables(const save::SaveSet& set, city_ns::City& city, transport::Network* network) {
    // Clearing the flags also takes a game state. On a load the real one is still being put
    // together, so a throwaway state is passed and whatever is done to it is dropped.
    sim::GameState scratch;
    city_ns::clear_news_flags(city, scratch);
    each_news_entry(set,
                    [&](std::size_t t, std::size_t i) { news_entry(city, t, i) = set.file(news_files[t])[i - 1]; });
    if (network) {
        // The network keeps its own copy of this one news, so it must be refreshed together with
        // the tables: the active flag comes from table 2 and the weeks from table 1.
        network->blocked_news = (news_entry(city, 2, blocked_vehicles_news) & city_ns::news_active) != 0 ? 1 : 0;
        network->blocked_news_weeks = news_entry(city, 1, blocked_vehicles_news);
    }
    // An event counts once if either of its two countdowns is non-zero. The number only goes into
    // the log.
    std::size_t running = 0;
    for (std::size_t i = 1; i <= news_entries; ++i)
        if (news_entry(city, 0, i) != 0 || news_entry(city, 1, i) != 0) ++running;
    VLM_LOG("app", debug, "news memory restored: {} event(s) with a running countdown", running);
}

// Counterpart of load_news_tables. It overwrites bytes in place and never resizes a file, so bytes
// past entry 149 stay as they were read.
void store_news_tables(city_ns::City& city, save::SaveSet& set) {
    each_news_entry(set,
                    [&](std::size_t t, std::size_t i) { set.file(news_files[t])[i - 1] = news_entry(city, t, i); });
}

// Accepts only whole numbers written as such. A missing member or a non-number fails at once, and
// texts such as 5.0 or 1e1 fail on their characters even when their value would fit.
bool in_range(const save::Json* value, std::int64_t low, std::int64_t high) {
    if (!value || !value->is_number()) return false;
    // The fallback lies just below the range, so a number that cannot be given as an integer fails
    // the comparison that follows.
    const std::int64_t v = value->as_int(low - 1);
    return v >= low && v <= high && value->text().find_first_of(".eE") == std::string::npos;
}

} // namespace

// Replaces the city's list of reserved sites with the entries of a sidecar value. An entry is
// taken whole or dropped whole with a warning, so one bad site does not cost the player the
// others. The flag has_reservations always ends up matching the list: 1 if at least one site was
// taken, otherwise 0.
void reservations_from_json(const save::Json& value, city_ns::CityState& state) {
    state.reservations.clear();
    if (!value.is_array()) {
        VLM_LOG("app", warn, "sidecar 'reservations' is not a list; ignored");
        state.has_reservations = 0;
        return;
    }
    for (const save::Json& item : value.items()) {
        city_ns::Reservation site;
        bool valid = item.is_object();
        // Reads one number into the site and marks the entry invalid if it is missing or out of
        // range. The remaining fields are still read after a failure; the flag alone decides at
        // the end whether the site counts.
        const auto take = [&](std::string_view key, std::int64_t low, std::int64_t high, std::int32_t& out) {
            const save::Json* member = item.find(key);
            if (!in_range(member, low, high)) {
                valid = false;
                return;
            }
            out = static_cast<std::int32_t>(member->as_int(0));
        };
        if (valid) {
            take("tool", 10, 23, site.tool);
            take("variant", 0, 31, site.variant);
            take("group", 0, 2, site.group);
            take("storeys", 0, 16, site.storeys);
            take("x", 0, 127, site.x);
            // The one field that may be negative, down to -30; the others start at 0 or above.
            take("ys", -30, 127, site.ys);
            take("view_level", 0, 15, site.view_level);
            take("level", 0, 15, site.level);
            const save::Json* cells = item.find("cells");
            // A site without cells is refused, and so is one whose cells member is not a list.
            valid = valid && cells && cells->is_array() && !cells->items().empty();
            if (valid)
                for (const save::Json& cell : cells->items()) {
                    // Each cell must be a list of exactly two whole numbers from 0 to 127, x first
                    // and then y, in the order that reservations_to_json writes them.
                    if (!cell.is_array() || cell.items().size() != 2 || !in_range(&cell.items()[0], 0, 127) ||
                        !in_range(&cell.items()[1], 0, 127)) {
                        valid = false;
                        // Ends the walk over the cells only. Cells already collected are discarded
                        // with the site, because the entry is now marked invalid.
                        break;
                    }
                    site.cells.push_back(
                        {static_cast<int>(cell.items()[0].as_int(0)), static_cast<int>(cell.items()[1].as_int(0))});
                }
        }
        if (valid)
            state.reservations.push_back(std::move(site));
        else
            VLM_LOG("app", warn, "sidecar 'reservations': an entry is not a valid site; dropped");
    }
    // Derived from the list rather than from the input, so a value whose entries were all dropped
    // counts as having no reservations.
    state.has_reservations = state.reservations.empty() ? 0 : 1;
}

namespace {

// Writes the member names and the x-before-y cell order that reservations_from_json expects. A key
// renamed on one side alone would make the reader drop every site.
save::Json reservations_to_json(const city_ns::ReservationList& list) {
    save::Json out = save::Json::array();
    for (const auto& site : list) {
        save::Json item = save::Json::object();
        const std::pair<std::string_view, std::int32_t> fields[] = {
            {"tool", site.tool}, {"variant", site.variant},       {"group", site.group}, {"storeys", site.storeys},
            {"x", site.x},       {"view_level", site.view_level}, {"level", site.level},
        };
        // The loop is split so that ys is set right after x: the first five fields end with x,
        // then comes ys, then view_level and level.
        for (std::size_t i = 0; i < 5; ++i)
            item.set(std::string(fields[i].first), save::Json::from_int(fields[i].second));
        item.set("ys", save::Json::from_int(site.ys));
        for (std::size_t i = 5; i < std::size(fields); ++i)
            item.set(std::string(fields[i].first), save::Json::from_int(fields[i].second));
        save::Json cells = save::Json::array();
        for (const auto& cell : site.cells)
            cells.push_back(save::Json::array({save::Json::from_int(cell.x), save::Json::from_int(cell.y)}));
        item.set("cells", std::move(cells));
        out.push_back(std::move(item));
    }
    return out;
}

// Adds a name at most once. The list a save starts from already holds the names of the earlier
// save, so each further save would otherwise repeat them.
void add_extra(save::Json& extras, std::string_view name) {
    for (const save::Json& item : extras.items())
        if (item.is_string() && item.text() == name) return;
    extras.push_back(save::Json::from_string(std::string(name)));
}

/// Where the program file keeps the greeting of the first game after the start.
constexpr std::uint32_t greeting_offset = 0x52D3;
constexpr unsigned greeting_news = 0x38;

/// The greeting of the first game, looked up like every other text of the program file; an empty
/// text greets with nothing.
std::optional<std::string> greeting_text(const world::GameTables& tables) {
    // A text that cannot be found and a text that is empty both come back as no value, so the
    // caller has a single case in which nothing is written.
    auto text = world::dgroup_text(tables.text_windows, greeting_offset);
    if (text && text->empty()) return std::nullopt;
    return text;
}

} // namespace

GameSession::GameSession() : serial_(next_serial.fetch_add(1)) {}

GameSession::~GameSession() = default;

// Picks the fullest world there is: the city's, else the network's, else the default one for a
// session with the economy only. The answer changes during construction, so the new-game and load
// code asks for it after the network and city are set up.
sim::World& GameSession::world() const {
    if (city_world_) return *city_world_;
    if (transport_world_) return *transport_world_;
    return sim::default_world();
}

// Puts the generator's state into the upper 32 bits and the scenario word into the lowest 16; the
// bits between stay zero. State 2 and scenario 5 give 2 * 4294967296 + 5 = 8589934597. It needs
// the simulation, so it may be called only once that exists.
std::uint64_t GameSession::mod_seed() const {
    return std::uint64_t{simulation_->rng.state} << 32 | core::le16(state_.raw, save::av_offset::scenario);
}

// Creates the network and fills it in dependency order: tables, name templates, the catalogue,
// then the transport records. Each failure throws a SessionError, which leaves the half-built
// session to be destroyed by the caller's unique_ptr.
void GameSession::setup_transport(const world::GameTables& tables, const std::string& source,
                                  bool unlimited_catalogue) {
    network_ = std::make_unique<transport::Network>();
    for (const auto& window : tables.transport_windows)
        network_->tables.fill(window.ds, window.bytes);
    if (!network_->tables.complete())
        throw SessionError("the executable's transport tables are incomplete (see the log)");
    // The order must match that of tables.name_templates, since the loop pairs them by index:
    // train, station, bus stop.
    std::string* const names[] = {&network_->tables.train_name, &network_->tables.station_name,
                                  &network_->tables.bus_stop_name};
    // An empty template leaves the name that the tables already have.
    for (std::size_t i = 0; i < tables.name_templates.size(); ++i)
        if (!tables.name_templates[i].empty()) *names[i] = tables.name_templates[i];
    if (const auto problem = save::load_catalogue_checked(set_, network_->layers, unlimited_catalogue))
        throw SessionError(fmt::format("{}: {}", source, *problem));
    if (!set_.load_network(*network_)) throw SessionError("the transport records have the wrong size (see the log)");
    transport_world_ = std::make_unique<transport::TransportWorld>(*network_, sim::default_world());
}

// Builds the city over an existing network, which it dereferences, and expects the effective rules
// to be in place. Both construction routes therefore call it after setup_transport and
// apply_effective_rules, and only when there is a network.
void GameSession::setup_city(const world::GameTables& tables, const save::AvImage& image,
                             const city_ns::BasePriceSource* bases, sim::Rng& rng) {
    city_ = std::make_unique<city_ns::City>(network_.get());
    for (const auto& window : tables.city_windows)
        city_->tables.fill(window.ds, window.bytes);
    // The windows just filled the city's tables with vanilla values, so the patched rules have to
    // be written over them. It comes before refresh_tables, so that the refresh works on the
    // patched values.
    if (rules_) rules_->apply(&network_->tables, &city_->tables);
    city_->refresh_tables();
    if (bases) {
        city_->state.base_prices = *bases;
    } else {
        VLM_LOG("app", info, "no stock base-price inputs (PLT1..3.COL, BASE.DAT); the market moves against zero bases");
        // Assigns a default value explicitly, so a missing price source gives a defined starting
        // point.
        city_->state.base_prices = city_ns::BasePriceSource{};
    }
    // Points at a local of the caller for the time of construction. attach_simulation must replace
    // it before that caller returns, or the pointer would outlive its target.
    city_->rng = &rng;
    city_from_av(image, *city_);
    city_world_ = std::make_unique<city_ns::CityWorld>(city_.get(), transport_world_.get());
}

// Callbacks that the new-game and load code runs at set points to bring network and city in line
// with the game state. They capture plain pointers, so they must not be kept beyond the life of
// this session's network and city. Without a network they are left empty.
save::LoadHooks GameSession::load_hooks() {
    save::LoadHooks hooks;
    if (!network_) return hooks;
    hooks.after_economy = [network = network_.get()] { network->city_inputs.build(network->layers, *network); };
    // The city is rebuilt from the state first and the network takes its copy afterwards, so that
    // it sees what the rebuild changed in the state.
    if (city_)
        hooks.with_state = [network = network_.get(), city = city_.get()](sim::GameState& state) {
            city_ns::rebuild_on_load(*city, state);
            network->sync_state(state);
        };
    return hooks;
}

// Ties the finished simulation to network and city. From here on the city draws its random numbers
// from the simulation's generator, the one that is saved and hashed.
void GameSession::attach_simulation() {
    if (city_) {
        city_->rng = &simulation_->rng;
    }
    simulation_->attach(network_.get(), city_.get());
}

// Runs after attach_simulation, because the view handed to the scripts points at the live network,
// city and rules. Both routes call game_init or game_load next, once the scripts have been
// started.
void GameSession::start_mods() {
    if (!mods_) return;
    const scripting::WorldView view{network_.get(), city_.get(), &simulation_->rules, rules_ ? &*rules_ : nullptr};
    // The scripts may give back no hooks, in which case the simulation keeps running without them.
    if (sim::ModHooks* hooks = mods_->start_scripts(view)) simulation_->set_mod_hooks(hooks);
    mods_->start_ui(player_command_sink(*simulation_), view);
}

// Without mods there is nothing to take and the result is empty, so callers need not ask whether
// mods are on. The two functions below behave the same way.
std::vector<scripting::DialogRequest> GameSession::take_dialogs() {
    return mods_ ? mods_->take_dialogs() : std::vector<scripting::DialogRequest>{};
}

std::vector<scripting::ModText> GameSession::take_mod_messages() {
    return mods_ ? mods_->take_mod_messages() : std::vector<scripting::ModText>{};
}

std::vector<ModNotice> GameSession::take_notices() {
    return mods_ ? mods_->take_notices() : std::vector<ModNotice>{};
}

// Does nothing in a session without mods.
void GameSession::notify_mods(scripting::UiEvent event, std::string_view name, std::int64_t id) {
    if (mods_) mods_->notify(event, name, *simulation_, id);
}

save::ModComparison GameSession::mod_changes() const {
    return mods_ ? mods_->changes() : save::ModComparison{};
}

std::unique_ptr<GameSession> GameSession::new_game(const fs::path& folder, std::uint32_t scenario,
                                                   const world::GameTables* tables, const sim::RuleOptions& options,
                                                   const RuleHook& hook, const GameMods* mods,
                                                   const city_ns::BasePriceSource* bases, bool first_of_run) {
    const std::string source = path_text(folder);
    VLM_LOG_SCOPE("GameSession::new_game", "folder={} scenario={} transport={}", shown(source), scenario,
                  tables != nullptr);
    // The folder is read as a map set, not as a save; the other overload then does the work on the
    // set in memory.
    return new_game(read_set(folder, save::SetKind::map), source, scenario, tables, options, hook, mods, bases,
                    first_of_run);
}

std::unique_ptr<GameSession> GameSession::new_game(save::SaveSet set, std::string source, std::uint32_t scenario,
                                                   const world::GameTables* tables, const sim::RuleOptions& options,
                                                   const RuleHook& hook, const GameMods* mods,
                                                   const city_ns::BasePriceSource* bases, bool first_of_run) {
    std::unique_ptr<GameSession> session(new GameSession());
    GameSession& s = *session;
    // Takes a copy of the files as they were handed in. It has to happen before the next line
    // moves the set away; the other way round an emptied set would be recorded. A null price
    // source counts as day and night off.
    s.start_ = {false, set, source, scenario, options, first_of_run, bases && bases->day_night, std::nullopt};
    s.set_ = std::move(set);
    // Needed before the rules are worked out, since the mods patch the rule set.
    if (mods) s.mods_ = SessionMods::for_new_game(*mods);
    const std::string failed = fmt::format("new game on {} (scenario {}) failed: ", source, scenario);

    // The network comes first because the effective rules are written into its tables.
    if (tables) s.setup_transport(*tables, source, options.tweak_unlimited_catalogue);
    sim::RuleOptions rules = options;
    s.rules_hash_ = apply_effective_rules(tables, hook, s.mods_.get(), s.network_.get(), rules, s.rules_);
    // Built from the same constants in both routes, so no outside randomness enters here. A new
    // game keeps it as it is, while a load overwrites its fields with those saved.
    sim::Rng rng(1, sim::RngClock::nominal);
    if (s.network_) {
        // Copied after apply_effective_rules, so the network gets the parameters that hook and
        // mods changed and not the caller's.
        s.network_->rules = rules;
        save::AvImage image;
        try {
            image = s.set_.av();
        } catch (const std::exception& error) {
            throw SessionError(failed + error.what());
        }
        s.setup_city(*tables, image, bases, rng);
        // A new game starts with cleared news and ignores the news files of the map, unlike a
        // load, which reads them.
        sim::GameState scratch;
        city_ns::clear_news_flags(*s.city_, scratch);
        // setup_city took scenario and majority flags from the map's own AV.DAT. The scenario
        // chosen by the caller replaces the first, and the flags start empty.
        s.city_->state.scenario = static_cast<std::uint16_t>(scenario);
        s.city_->state.majority_flags = {};
    }
    save::LoadHooks hooks = s.load_hooks();
    // A city exists only if there are tables, so the test for it also covers the dereference of
    // tables in the capture below.
    if (first_of_run && s.city_) {
        // The first new game after the start greets the player and fires its news.
        hooks.with_state = [previous = std::move(hooks.with_state), city = s.city_.get(), rules,
                            greeting = greeting_text(*tables)](sim::GameState& state) {
            // The wrapped hook goes first, since it rebuilds the city and syncs the network, and
            // the greeting news must act on that finished state.
            if (previous) previous(state);
            if (greeting)
                city_ns::write_message_buffer(*city, *greeting, rules);
            else
                VLM_LOG("app", debug, "no greeting text DS:{:#06x} in the executable tables", greeting_offset);
            // The text was written to the message buffer before this call, so it is in place when
            // the news fires. A result of 0 means that the event did not take place.
            const bool fired = city_ns::news_event(*city, state, greeting_news) != 0;
            VLM_LOG("app", info, "first new game after the start: news 0x38 {}", fired ? "fired" : "cancelled");
        };
    }
    save::NewGameResult result;
    try {
        // The world is asked for only now, after the set-up, so the start runs against the city's
        // or the network's world when there is one.
        result = save::start_new_game(s.set_, scenario, s.world(), hooks, rules, {});
    } catch (const std::exception& error) {
        throw SessionError(failed + error.what());
    }
    s.state_ = std::move(result.image);
    // Empty name fields are filled from the image first and then all names are written back, so
    // that state and image agree from the start.
    names_from_av(s.state_);
    copy_names_to_av(s.state_);
    if (s.network_) s.network_->sync_state(s.state_.state);
    // The simulation gets a state of its own. From now on the state inside state_ falls behind
    // until store_into_set copies the current one back.
    s.simulation_ = std::make_unique<sim::Simulation>(s.state_.state, s.world(), rng, rules);
    s.attach_simulation();
    // Events from the start are held here and come out ahead of everything else at the first
    // take_events.
    s.pending_events_ = std::move(result.events);
    s.name_ = save::av_name(s.state_);
    s.scenario_ = scenario;
    s.start_mods();
    if (s.mods_) s.mods_->game_init(s.simulation_->state, s.mod_seed());
    VLM_LOG("app", info, "new game '{}' (scenario {}) from {}: cash {} units, {}", shown(s.name_), scenario,
            shown(source), s.simulation_->state.cash, s.network_ ? "with transport" : "economy only");
    return session;
}

std::unique_ptr<GameSession> GameSession::load_folder(const fs::path& folder, const world::GameTables* tables,
                                                      const sim::RuleOptions& options, const RuleHook& hook,
                                                      const GameMods* mods, const city_ns::BasePriceSource* bases) {
    // Reads the folder as a save set, where a new game reads it as a map set.
    return load(read_set(folder, save::SetKind::save), path_text(folder), tables, options, hook, mods, bases);
}

std::unique_ptr<GameSession> GameSession::load(save::SaveSet set, std::string source, const world::GameTables* tables,
                                               const sim::RuleOptions& options, const RuleHook& hook,
                                               const GameMods* mods, const city_ns::BasePriceSource* bases) {
    VLM_LOG_SCOPE("GameSession::load", "folder={} transport={}", shown(source), tables != nullptr);
    std::unique_ptr<GameSession> session(new GameSession());
    GameSession& s = *session;
    // As in new_game, the copy is taken before the set is moved. The scenario is recorded as 0,
    // since a loaded game takes it from its files.
    s.start_ = {true, set, source, 0, options, false, bases && bases->day_night, std::nullopt};
    s.set_ = std::move(set);
    // This pointer leads into s.set_, so it is fetched after the move above. It is null for a save
    // without a sidecar, and each later use checks for that or passes it on.
    const save::Sidecar* sidecar = s.set_.find_sidecar();
    const std::string shown_source = shown(source);

    if (mods)
        s.mods_ = SessionMods::for_load(*mods, sidecar);
    else if (sidecar && !sidecar->mods.empty())
        VLM_LOG("app", warn, "{}: the game uses {} mod(s), but this session runs without mods; their records are kept",
                shown_source, sidecar->mods.size());
    // A newer save version only gives a warning; the load goes on.
    if (sidecar && sidecar->file_version > save::sidecar_version)
        VLM_LOG("app", warn, "{} was saved by a newer release ({}, save version {}); it may not work correctly",
                shown_source, shown(sidecar->release), sidecar->file_version);

    // The caller's options hold only for a save without a sidecar. Otherwise the options stored
    // with the game win, so that it continues under the rules it was played with.
    sim::RuleOptions rules = options;
    if (sidecar) {
        rules = save::options_from_json(sidecar->options, nullptr);
        // The one setting that always comes from the caller, even if the save holds another value.
        rules.modern = options.modern;
        // Compares both sets in their stored form, purely to tell the player that the game uses
        // other options than those asked for.
        if (save::options_to_json(rules) != save::options_to_json(options)) {
            const auto active = sim::active_options_text(rules);
            VLM_LOG("app", info, "{}: using the rule options stored with the game: {}", shown_source,
                    active.empty() ? std::string("none (vanilla)") : fmt::format("{}", fmt::join(active, ", ")));
        }
        if (const save::Json* buses = sidecar->extra.find(member_extra_buses))
            if (const save::Json* vehicles = buses->find("vehicles");
                vehicles && vehicles->is_array() && !vehicles->items().empty() && !rules.tweak_more_buses) {
                // The vehicles in the save outrank the stored option: a game that already has
                // extra buses needs the rule that allows them.
                rules.tweak_more_buses = true;
                VLM_LOG("app", info, "{}: the save holds buses 21..30; tweak.more_buses is turned on", shown_source);
            }
        // The retired option is replaced only if the save needs it. If cash, lowest cash and the
        // whole cash history lie within the cap, or the 64-bit option is already on, nothing
        // changes.
        if (save::has_higher_cash_cap(sidecar->options)) {
            const std::int64_t cap = rules.params.economy_cash_max;
            bool over = false;
            try {
                // Decodes AV.DAT just for this test. The main decoding comes later, but the answer
                // is needed now because the rules are settled before the network is built.
                const sim::GameState money = s.set_.av().state;
                over = money.cash > cap || money.min_cash > cap;
                for (const auto& row : money.cash_hist)
                    over = over || std::any_of(row.begin(), row.end(), [&](std::int64_t v) { return v > cap; });
            } catch (const std::exception&) {
                // An AV.DAT that cannot be decoded fails the load below with its own message.
            }
            if (over && !rules.tweak_cash_64bit) {
                rules.tweak_cash_64bit = true;
                VLM_LOG("app", info,
                        "{}: the retired option tweak.higher_cash_cap was on and the cash exceeds the original cap; "
                        "tweak.cash_64bit is turned on instead",
                        shown_source);
            } else {
                VLM_LOG("app", debug, "{}: the retired option tweak.higher_cash_cap is ignored", shown_source);
            }
        }
    }

    // Uses the adjusted rules and not the caller's options, so the catalogue is loaded under the
    // setting that belongs to the save.
    if (tables) s.setup_transport(*tables, source, rules.tweak_unlimited_catalogue);
    s.rules_hash_ = apply_effective_rules(tables, hook, s.mods_.get(), s.network_.get(), rules, s.rules_);
    if (s.network_) s.network_->rules = rules;

    sim::Rng rng(1, sim::RngClock::nominal);
    const save::Json* rng_record = sidecar ? sidecar->extra.find(member_rng) : nullptr;
    if (rng_record && rng_record->is_object()) {
        // Gives the fallback for a member that is missing or not a number, so an incomplete record
        // still yields a usable generator: state 1, no actions, clock at 0.
        const auto member = [&](std::string_view key, std::int64_t fallback) {
            const save::Json* value = rng_record->find(key);
            return value && value->is_number() ? value->as_int(fallback) : fallback;
        };
        rng.state = static_cast<std::uint32_t>(member("state", 1));
        rng.actions = static_cast<std::int16_t>(member("actions", 0));
        // A negative clock is raised to 0 before the conversion. Without that, -1 would turn into
        // the largest 64-bit number.
        rng.ticks = static_cast<std::uint64_t>(std::max<std::int64_t>(member("ticks", 0), 0));
    }
    if (!rng_record || !rng_record->is_object() || !rng_record->find("ticks"))
        VLM_LOG("app", info, "{}: no random clock in the save; the nominal clock starts at 0", shown_source);
    if (sidecar) {
        if (const save::Json* log = sidecar->extra.find(member_message_log)) s.message_log_.from_json(*log);
        if (const save::Json* history = sidecar->extra.find(member_history))
            s.insights_ = Insights::from_json(*history);
    }

    try {
        // The order in this block matters. The decoded image feeds the city, news and reservations
        // go into the city, the other files complete the state, and then the load rules run with
        // hooks that rebuild the city. Asking for the hooks before the city exists would leave
        // that rebuild out.
        s.state_ = s.set_.av();
        if (s.network_) {
            s.setup_city(*tables, s.state_, bases, rng);
            // The network is passed along so that its copy of the blocked-vehicles news matches
            // the table just read.
            load_news_tables(s.set_, *s.city_, s.network_.get());
            if (sidecar)
                if (const save::Json* sites = sidecar->extra.find(member_reservations))
                    reservations_from_json(*sites, s.city_->state);
        }
        s.set_.to_state(s.state_.state);
        save::apply_load_rules(s.state_, s.load_hooks(), true, s.world(), rules);
        names_from_av(s.state_);
        copy_names_to_av(s.state_);
    } catch (const SessionError&) {
        // Errors that already carry their message pass unchanged; the next handler adds the source
        // name to the others.
        throw;
    } catch (const std::exception& error) {
        throw SessionError(fmt::format("{} cannot be loaded: {}", source, error.what()));
    }
    // Checked after the load rules, which may still alter the state, and before a simulation is
    // built on it.
    if (const auto problem = sim::check_game_state(s.state_.state))
        throw SessionError(fmt::format("{} holds an invalid game state: {}", source, *problem));
    if (s.network_) s.network_->sync_state(s.state_.state);
    // Done once per load, after the city has been rebuilt by the hooks. The new-game route has no
    // such call.
    if (s.city_) city_ns::scale_offered_for_scenario(*s.city_);
    s.simulation_ = std::make_unique<sim::Simulation>(s.state_.state, s.world(), rng, rules);
    s.attach_simulation();
    s.start_mods();
    if (s.mods_) s.mods_->game_load(s.simulation_->state, sidecar, s.mod_seed());

    // Differing rules do not stop the load, they only leave a warning. A save without a stored
    // hash is not compared at all.
    if (sidecar && !sidecar->rules_hash.empty() && sidecar->rules_hash != s.rules_hash_)
        VLM_LOG("app", warn, "{}: the rules differ from those the game was saved with (hash {} now, {} then)",
                shown_source, s.rules_hash_, shown(sidecar->rules_hash));
    s.name_ = save::av_name(s.state_);
    s.scenario_ = core::le16(s.state_.raw, save::av_offset::scenario);
    const auto& state = s.simulation_->state;
    VLM_LOG("app", info, "loaded '{}' (scenario {}) from {}: {:03}-{:02}-{:02} {:02}:00, cash {} units", shown(s.name_),
            s.scenario_, shown_source, state.year, state.month, state.day, state.hour, state.cash);
    return session;
}

// Runs one tick. In modern mode it also feeds the statistics and, each time ticks_ is a multiple
// of checkpoint_interval, records a shortened state hash for replays. That hash goes through
// store_into_set, so state_ and set_ are refreshed as a side effect.
sim::Outcome GameSession::step() {
    ++ticks_;
    const sim::Outcome outcome = simulation_->tick();
    if (simulation_->rules.modern) {
        insights_.observe(simulation_->state, network_.get());
        if (ticks_ % checkpoint_interval == 0)
            checkpoints_.push_back({ticks_, state_hash().substr(0, replay_checkpoint_digits)});
    }
    return outcome;
}

// Remembers for good that a large project was started over existing buildings. The city's mark
// alone does not tell which command caused it, so the executed commands are searched for a
// successful project start with build_over set to 1. The search is skipped once the answer is yes,
// or while the mark is still 0.
void GameSession::note_project_build_over(std::span<const sim::ExecutedCommand> executed) {
    using sim::city::BuildingMark;
    if (project_built_over_ || !city_ ||
        city_->state.building_marks[static_cast<std::size_t>(BuildingMark::built_over)] == 0)
        return;
    project_built_over_ = std::any_of(executed.begin(), executed.end(), [](const sim::ExecutedCommand& done) {
        const auto* start = std::get_if<sim::cmd::SuperProjectStart>(&done.issued.command);
        return start && start->build_over == 1 && done.result.code == sim::cmd::Code::ok;
    });
}

// Hands out the waiting events in a fixed order: those left from construction, then the
// simulation's, the city's and the network's. Each source is emptied, so an event is delivered
// once.
std::vector<sim::Event> GameSession::take_events() {
    // Taking the executed commands removes them from the simulation, so they have to be examined
    // here; afterwards store_into_set could no longer find them.
    note_project_build_over(simulation_->take_executed());
    std::vector<sim::Event> events = std::move(pending_events_);
    // A vector that was moved from is valid but its content is unspecified, hence the explicit
    // clear. The network's events get the same treatment below.
    pending_events_.clear();
    const auto append = [&](std::vector<sim::Event> more) {
        events.insert(events.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    append(simulation_->take_events());
    if (city_) append(city_->take_events());
    if (network_) {
        append(std::move(network_->events));
        network_->events.clear();
    }
    return events;
}

namespace {

/// The layers of a network whose map files the hash reads straight from memory: those in the
/// original files' form (no catalogue to compact first) on a little-endian machine, where the
/// words are already held as the files' bytes. Null when the files must be encoded first.
const transport::MapLayers* layers_hashed_in_place(const transport::Network* network) {
    // On a big-endian machine the words in memory have their bytes the other way round from the
    // files, so the in-place route would give a different hash there.
    if (std::endian::native != std::endian::little || !network) return nullptr;
    const transport::MapLayers& layers = network->layers;
    if (layers.row_count() > transport::MapLayers::original_rows || !layers.extra_uses.empty() ||
        layers.catalogue.size() < save::save_file_info(save::SaveFile::db).size)
        return nullptr;
    return &layers;
}

template <typename T, std::size_t N>
std::span<const std::uint8_t> bytes_of(const std::array<T, N>& values) {
    // The length is in bytes, not elements: 100 words of 16 bits give a span of 200. The span
    // points into the array, so it is valid only while the layers exist and do not change.
    return {reinterpret_cast<const std::uint8_t*>(values.data()), N * sizeof(T)};
}

/// The bytes of a map file as the layers hold them; empty for the files they do not hold.
std::span<const std::uint8_t> layer_file_bytes(const transport::MapLayers& layers, save::SaveFile file) {
    switch (file) {
    case save::SaveFile::mb:
        return bytes_of(layers.mb);
    case save::SaveFile::mr:
        return bytes_of(layers.mr);
    case save::SaveFile::mh:
        return bytes_of(layers.mh);
    case save::SaveFile::ma:
        return bytes_of(layers.ma);
    case save::SaveFile::db:
        // The catalogue in memory may be longer than the file, so just the file's length is taken.
        // layers_hashed_in_place has already made sure that it is not shorter.
        return {layers.catalogue.data(), save::save_file_info(save::SaveFile::db).size};
    case save::SaveFile::dr:
        return bytes_of(layers.track_rows);
    case save::SaveFile::dc:
        return bytes_of(layers.uses);
    default:
        // Files the layers do not hold give an empty span, which tells state_hash to take the
        // bytes from the set.
        return {};
    }
}

} // namespace

// Brings image, file set and sidecar up to date with the running game. The hashed part stops early
// and leaves out what the hash does not cover; a save needs the full one. It also changes members,
// so a hash is not a mere read.
void GameSession::store_into_set(SidecarPart part) {
    // Replaces the state wholesale; names and city values are then laid over the raw bytes, and
    // only after that is the image written to the set. An earlier set_av would store the old
    // values.
    state_.state = simulation_->state;
    copy_names_to_av(state_);
    if (city_) city_to_av(*city_, state_);
    set_.set_av(state_, save::AvWriteMode::finish);
    if (city_) store_news_tables(*city_, set_);
    // With a network the transport records are written from it; without one the game state is the
    // source.
    if (network_)
        set_.write_network(*network_);
    else
        set_.from_state(simulation_->state);

    save::Sidecar& sidecar = set_.sidecar();
    sidecar.release = std::string(core::version_text());
    // Never lowers the number: a save that came from a newer release keeps its higher one when
    // stored again.
    sidecar.version = std::max(sidecar.version, save::sidecar_version);
    sidecar.options = save::options_to_json(simulation_->rules);
    sidecar.rules_hash = rules_hash_;
    save::Json rng = save::Json::object();
    // State, actions and ticks are the three members that load reads back; together they let the
    // random sequence go on where it stopped.
    rng.set("state", save::Json::from_int(simulation_->rng.state));
    rng.set("actions", save::Json::from_int(simulation_->rng.actions));
    rng.set("ticks", save::Json::from_int(static_cast<std::int64_t>(simulation_->rng.ticks)));
    sidecar.extra.set(std::string(member_rng), std::move(rng));
    // The hash covers none of the members below; building them every week of a replay would cost
    // more than the hash itself.
    if (part == SidecarPart::hashed) {
        // Layers the hash reads in place need no copy: the next full store writes them.
        if (network_ && !layers_hashed_in_place(network_.get())) save::store_map_layers(network_->layers, set_);
        // Log, history, mod records and extras in the sidecar stay as the last full store left
        // them, so a set in this condition is ready for hashing but not for writing to disk.
        return;
    }
    // Log and history are written straight to text: as values they would be tens of thousands.
    if (!insights_.empty()) {
        std::string text;
        insights_.append_json(text, true, 1);
        sidecar.set_member_text(std::string(member_history), std::move(text));
    } else {
        // An empty history removes the member. Otherwise the record of an earlier save would stay
        // in the sidecar and come back with the next load. The message log is handled alike.
        sidecar.extra.erase(member_history);
    }
    if (message_log_.size() != 0) {
        std::string text;
        message_log_.append_json(text, true, 1);
        sidecar.set_member_text(std::string(member_message_log), std::move(text));
    } else {
        sidecar.extra.erase(member_message_log);
    }
    // Comes before the vanilla flag is worked out, since that looks at the sidecar's list of mods.
    if (mods_) mods_->game_save(sidecar, simulation_->state);

    save::Json extras = save::Json::array();
    // Starts from the names stored earlier, so a feature once used stays on record even if nothing
    // in the game shows it any more.
    if (const save::Json* earlier = sidecar.extra.find(member_remake_extras); earlier && earlier->is_array())
        extras = *earlier;
    // Looks at commands that were executed but not yet collected by take_events; a save in between
    // would otherwise miss them.
    note_project_build_over(simulation_->executed);
    if (city_) {
        const auto& c = city_->state;
        const auto marked = [&c](sim::city::BuildingMark mark) {
            return c.building_marks[static_cast<std::size_t>(mark)] != 0;
        };
        // An empty list is written too if the member already exists, so that sites which are gone
        // do not reappear from the older record.
        if (!c.reservations.empty() || sidecar.extra.find(member_reservations))
            sidecar.extra.set(std::string(member_reservations), reservations_to_json(c.reservations));
        if (marked(sim::city::BuildingMark::built_over)) add_extra(extras, "build_over");
        if (project_built_over_) add_extra(extras, "sp_build_over");
        if (marked(sim::city::BuildingMark::town_building_bought)) add_extra(extras, "demolish");
        if (c.has_reservations != 0 || !c.reservations.empty()) add_extra(extras, "reservations");
        if (marked(sim::city::BuildingMark::town_cell_removed)) add_extra(extras, "demolish_town");
        if (sim::city::ports_beyond_five(*city_, simulation_->state)) add_extra(extras, "more_ports");
        if (sim::city::several_airports(*city_)) add_extra(extras, "more_airports");
    }
    if (network_) {
        if (network_->has_extra_buses()) add_extra(extras, "more_buses");
        if (network_->player_portal_built != 0) add_extra(extras, "player_portals");
        if (network_->monorail_station_track != 0) add_extra(extras, "monorail_station_track");
    }
    // Worked out before the list is moved into the sidecar, because the flags below still need the
    // answer.
    const bool has_extras = !extras.items().empty();
    if (has_extras) sidecar.extra.set(std::string(member_remake_extras), std::move(extras));
    // Set but never cleared here, in keeping with the extras, whose names are not removed either.
    if (has_extras) sidecar.remake_only = true;
    // True only if no rule option is active, no mod is recorded and no extra was ever used; a
    // single one of these ends it.
    sidecar.vanilla = sim::active_options_text(simulation_->rules).empty() && sidecar.mods.empty() && !has_extras;
    if (network_) save::store_map_layers(network_->layers, set_);
}

// Stores the full state and writes the set. Write problems are logged and handed back in the
// report, so the caller has to look at it to learn whether the save succeeded.
save::IoReport GameSession::save(const fs::path& folder) {
    VLM_LOG_SCOPE("GameSession::save", "folder={} ticks={}", shown(path_text(folder)), ticks_);
    store_into_set();
    save::IoReport report;
    set_.write(folder, save::WriteKind::save, report);
    const auto& s = simulation_->state;
    if (report.problems.empty())
        VLM_LOG("app", info, "saved '{}' to {}: {:03}-{:02}-{:02} {:02}:00, cash {} units", shown(name_),
                shown(path_text(folder)), s.year, s.month, s.day, s.hour, s.cash);
    else
        VLM_LOG("app", error, "saving to {} failed: {}", shown(path_text(folder)),
                log::printable(report.summary(), 4096));
    return report;
}

namespace {

// The AV.DAT bytes of the map windows, the tool choices, the subsidiaries window's choice and the
// diagram vehicle.
constexpr std::pair<std::size_t, std::size_t> view_ranges[] = {
    {62, 132}, {200, 202}, {262, 282}, {380, 388}, {4894, 4896}};
// Must equal one entry of view_ranges exactly, since ViewBytesZeroed finds it by comparing the
// pairs.
constexpr std::pair<std::size_t, std::size_t> subsidiaries_choice_range{380, 388};
// Counted at compile time from the half-open ranges: 70 + 2 + 20 + 8 + 2 = 102 bytes. A new range
// changes the size of the backup buffer by itself.
constexpr std::size_t view_byte_count = [] {
    std::size_t n = 0;
    for (const auto& [begin, end] : view_ranges)
        n += end - begin;
    return n;
}();

/// Zeroes the view settings' bytes of an AV.DAT image for its lifetime; the older rule keeps the
/// subsidiaries window's choice.
class ViewBytesZeroed {
public:
    // Takes a backup and zeroes in one pass. The image must outlive this object, which holds a
    // reference to it.
    ViewBytesZeroed(save::AvImage& image, GameSession::HashRule rule)
        : image_(image), words_(image.state.carried_words) {
        const bool choice_kept = rule == GameSession::HashRule::with_subsidiaries_choice;
        std::size_t at = 0;
        for (const auto& range : view_ranges)
            for (std::size_t i = range.first; i < range.second; ++i) {
                // Every byte is backed up, including those the older rule does not zero, so the
                // destructor can restore them all by the same simple count.
                kept_[at++] = image_.raw[i];
                if (!choice_kept || range != subsidiaries_choice_range) image_.raw[i] = 0;
            }
        // The subsidiaries window's choice is a state field that the encoder writes over its bytes.
        if (!choice_kept) image_.state.carried_words = {};
    }
    // Walks the ranges in the same order as the constructor, so each byte returns to its place. As
    // a destructor it also runs when the encoding throws, and the player's view settings survive
    // that.
    ~ViewBytesZeroed() {
        std::size_t at = 0;
        for (const auto& [begin, end] : view_ranges)
            for (std::size_t i = begin; i < end; ++i)
                image_.raw[i] = kept_[at++];
        image_.state.carried_words = words_;
    }
    // Not copyable: a copy would write its backup back a second time, over whatever the image held
    // by then.
    ViewBytesZeroed(const ViewBytesZeroed&) = delete;
    ViewBytesZeroed& operator=(const ViewBytesZeroed&) = delete;

private:
    save::AvImage& image_;
    std::array<std::uint8_t, view_byte_count> kept_{};
    decltype(sim::GameState::carried_words) words_;
};

} // namespace

// Feeds the hash in a fixed order: AV.DAT, the other files as listed in save_file_table, some
// sidecar members, then generator and tick count. The order is part of the result, so changing it
// would make recorded hashes no longer match. An older rule leaves out what that rule did not
// know.
std::string GameSession::state_hash(HashRule rule) {
    store_into_set(SidecarPart::hashed);
    core::Sha256 hash;
    {
        // The view settings change without changing the game: they are hashed as zeros, in place
        // rather than in a copy of the whole state.
        const ViewBytesZeroed zeroed(state_, rule);
        hash.update(save::encode_av(state_, save::AvWriteMode::finish));
    }
    const transport::MapLayers* layers = layers_hashed_in_place(network_.get());
    for (const auto& info : save::save_file_table) {
        // AV.DAT was hashed above with its view settings zeroed; hashing the set's copy here would
        // bring them back in.
        if (info.file == save::SaveFile::av) continue;
        const std::span<const std::uint8_t> held =
            layers ? layer_file_bytes(*layers, info.file) : std::span<const std::uint8_t>{};
        // Takes the layers' own memory where possible and the set's file otherwise. store_into_set
        // uses the same test to decide whether to copy the layers, so the two have to agree, or
        // outdated map files would be hashed.
        hash.update(held.empty() ? std::span<const std::uint8_t>(set_.file(info.file)) : held);
    }
    // Game state the original files cannot hold lives in these members: money past the 32-bit
    // range (AV.DAT keeps the clamped value) and the trains' freight stops among them. Each is
    // present only when needed, so a game without it hashes as before.
    const save::Sidecar& sidecar = set_.sidecar();
    // These two members count only under the current rule, so hashes made under an older one can
    // still be reproduced.
    const bool money_and_freight = rule == HashRule::current;
    for (const std::string_view key : {"count_limits", "extra_buses", "money64", "freight_stops"}) {
        if (!money_and_freight && (key == "money64" || key == "freight_stops")) continue;
        if (const save::Json* value = sidecar.extra.find(key)) hash.update(value->dump());
    }
    const auto& rng = simulation_->rng;
    // Uses the simulation's tick count and not the session's own counter, together with the full
    // generator, so games that look alike but would continue differently get different hashes.
    hash.update(fmt::format("rng {} {} {} ticks {}", rng.state, rng.actions, rng.ticks, simulation_->tick_count));
    return core::to_hex(hash.finish());
}

namespace {

/// The layers the map picture is drawn from: the network's own, or, where expanded small stations
/// need their picture corrections, a copy in `edited` that carries them, so that the game itself,
/// its hash and its saves never see them.
const transport::MapLayers& drawn_layers(const transport::Network& network,
                                         std::optional<transport::MapLayers>& edited) {
    const std::vector<transport::CellEdit> edits = transport::country_station_edits(network);
    // The common case costs no copy: the network's own layers are returned. In both cases the
    // result is a reference, so network and `edited` must outlive its use.
    if (edits.empty()) return network.layers;
    edited = network.layers;
    for (const transport::CellEdit& edit : edits) {
        // A catalogue value of 255 leaves the cell's sprite alone, as a negative track value
        // leaves the track alone, so an edit can change one of the two without the other.
        if (edit.catalogue != 255) edited->set_cell_sprite(edit.x, edit.y, edit.level, edit.catalogue);
        if (edit.track >= 0)
            edited->set_track_sprite(edit.x, edit.y, edit.level, static_cast<std::uint8_t>(edit.track));
    }
    return *edited;
}

/// The map files of the set, with those of a network's layers and vehicles in place of its own.
world::MapData make_map_data(const transport::Network* network, const save::SaveSet& set, const std::string& name) {
    // The map files alone, without the sidecar: that can hold far more than the map, and the map
    // views ask for the map at every redraw. A network writes its own layers and vehicles.
    save::SaveSet copy;
    // Declared next to the pointer that may lead into it, so that corrected layers live until the
    // files have been filled.
    std::optional<transport::MapLayers> edited;
    const transport::MapLayers* drawn = network ? &drawn_layers(*network, edited) : nullptr;
    if (network) {
        save::store_map_layers(*drawn, copy);
        // Vehicles are encoded from the network as it is now, while AV.DAT comes from the set and
        // is thus as recent as the last store_into_set.
        copy.file(save::SaveFile::at) = network->encode_vehicles();
        copy.file(save::SaveFile::av) = set.file(save::SaveFile::av);
    } else {
        for (const save::SaveFile file :
             {save::SaveFile::mb, save::SaveFile::mr, save::SaveFile::mh, save::SaveFile::ma, save::SaveFile::db,
              save::SaveFile::dr, save::SaveFile::dc, save::SaveFile::av, save::SaveFile::at})
            copy.file(file) = set.file(file);
    }
    // The copy is ours alone: its files move over instead of being copied once more.
    world::MapFiles files;
    files.mb = std::move(copy.file(save::SaveFile::mb));
    files.mr = std::move(copy.file(save::SaveFile::mr));
    files.mh = std::move(copy.file(save::SaveFile::mh));
    files.ma = std::move(copy.file(save::SaveFile::ma));
    files.db = std::move(copy.file(save::SaveFile::db));
    files.dr = std::move(copy.file(save::SaveFile::dr));
    files.dc = std::move(copy.file(save::SaveFile::dc));
    files.av = std::move(copy.file(save::SaveFile::av));
    files.at = std::move(copy.file(save::SaveFile::at));
    if (network) {
        // What the original files cannot hold: the catalogue's further rows, the freely placed
        // buildings and the extra buses.
        const auto& layers = *drawn;
        if (layers.catalogue.rows() > transport::MapLayers::original_rows) {
            // Replaces the file moved in above by the whole catalogue. The high parts of the
            // indices go along in type_layer, since row numbers past the original limit do not fit
            // the original map files.
            files.db = layers.catalogue.bytes();
            files.type_layer.assign(layers.index_high.begin(), layers.index_high.end());
        }
        files.piece_layer = layers.pieces;
        if (network->has_extra_buses())
            for (std::size_t slot = transport::Network::first_extra_bus;
                 slot < transport::Network::first_extra_bus + transport::ExtraBusData::buses; ++slot) {
                // The records are appended one after another in slot order, so the first record
                // belongs to slot first_extra_bus.
                const auto record = network->vehicles[slot].encode();
                files.extra_vehicles.insert(files.extra_vehicles.end(), record.begin(), record.end());
            }
    }
    return world::MapData(std::move(files), name);
}

} // namespace

world::MapData GameSession::current_map() const {
    return make_map_data(network_.get(), set_, name_);
}

// Tries a command on a copy and keeps the last answer, as the same preview may be asked for
// repeatedly. The returned reference points to that stored answer and holds only until the next
// call that computes another one.
const GameSession::MapPreview& GameSession::preview_map(const sim::cmd::Command& command, bool free) {
    // Tick count and journal length stand for the state of the game: after a tick, or once the
    // journal has grown, the key differs and the preview is worked out anew.
    PreviewKey key{command, free, simulation_->tick_count, simulation_->journal.size()};
    if (preview_key_ == key) return preview_;
    // Dropped before the work starts. If the preview throws, no key is left that would pass off
    // the older answer as valid.
    preview_key_.reset();
    MapPreview preview;
    preview.result = simulation_->preview(command, free, [&](sim::cmd::Target& target) {
        // Without a network there is no map to draw, but the command's result is still returned.
        if (!target.network) return;
        try {
            preview.map = make_map_data(target.network, set_, name_);
        } catch (const std::exception& error) {
            VLM_LOG("app", error, "preview of {}: map of the copy not readable ({})",
                    log::printable(sim::cmd::describe(command), 1024), log::printable(error.what(), 1024));
        }
    });
    preview_ = std::move(preview);
    // Set last, when the matching preview is in place.
    preview_key_ = std::move(key);
    return preview_;
}

std::optional<world::MapData>
GameSession::preview_network(const std::function<void(transport::Network&)>& change) const {
    return preview_change(change).map;
}

// Applies a change to a full copy of the network and draws the map from it; the live network is
// never passed to the callback. Without a network, or when something throws, the preview comes
// back without a map and the error goes to the log.
GameSession::MapPreview GameSession::preview_change(const std::function<void(transport::Network&)>& change) const {
    MapPreview preview;
    if (!network_) return preview;
    try {
        auto copy = std::make_unique<transport::Network>(*network_);
        change(*copy);
        preview.map = make_map_data(copy.get(), set_, name_);
    } catch (const std::exception& error) {
        VLM_LOG("app", error, "network preview: map of the copy not readable ({})", log::printable(error.what(), 1024));
        preview.map.reset();
    }
    return preview;
}

GameSession::MapPreview GameSession::preview_reservations() const {
    if (!city_ || city_->state.reservations.empty()) return {};
    return preview_change([this](transport::Network& network) {
        // The buildings are drawn into copies of the city and the game state over the copied network.
        sim::city::City city = *city_;
        // The copied city still points at the live network. Without this line the sketched
        // buildings would be put into the running game.
        city.network = &network;
        sim::GameState state = simulation_->state;
        sim::city::sketch_reservations(city, state);
    });
}

namespace {

// Where the view settings lie in AV.DAT, as byte offsets of 16-bit words.
namespace view_at {
// Outside view_ranges, so unlike the settings below this word remains part of the state hash.
constexpr std::size_t codes = 52;
// In these pairs index 0 is the first map window and index 1 the second.
constexpr std::array<std::size_t, 2> x = {62, 64};
constexpr std::array<std::size_t, 2> y = {66, 68};
constexpr std::array<std::size_t, 2> zoom = {84, 86};
constexpr std::array<std::size_t, 2> level = {92, 94};
constexpr std::size_t split = 102;
constexpr std::size_t second_shown = 106;
constexpr std::array<std::size_t, 2> mode = {108, 110};
constexpr std::array<std::size_t, 2> second_mode = {112, 114};
constexpr std::array<std::size_t, 2> extent = {124, 126};
constexpr std::size_t tool_group = 200;
constexpr std::size_t tool_variants = 262;
constexpr std::size_t diagram_vehicle = 0x131E;
} // namespace view_at

/// How many variants each building tool 10..19 has.
constexpr std::array<std::int32_t, 10> tool_variant_limits = {2, 4, 9, 6, 5, 8, 3, 9, 5, 1};
constexpr std::int32_t first_building_tool = 10;
// Limits for the stored split, both included. A value outside them is not clamped to the nearer
// end but read as the default, so 500 gives 352.
constexpr std::int32_t split_min = 320, split_max = 448, split_default = 352;
constexpr std::int32_t original_vehicles = 50;

// Lets the modes 1 to 3 through and gives the fallback for everything else, 0 included.
std::int32_t panel_mode(std::uint16_t word, std::int32_t fallback) {
    return word >= 1 && word <= 3 ? word : fallback;
}

} // namespace

GameSession::MapWindows GameSession::map_windows() const {
    return map_windows_from_av(state_.raw);
}

// Works on the bare bytes of an image, so it needs no session. Each value is brought into its
// range on reading, which lets odd or damaged files open with usable windows.
GameSession::MapWindows map_windows_from_av(std::span<const std::uint8_t, save::av_size> av) {
    using MapWindow = GameSession::MapWindow;
    const auto word = [&](std::size_t offset) { return core::le16(av, offset); };
    GameSession::MapWindows out;
    for (std::size_t w = 0; w < 2; ++w) {
        MapWindow& window = out.windows[w];
        // Read as signed, as in map_position: 0xFFFE is -2, a place just outside the map's edge.
        window.x = static_cast<std::int16_t>(word(view_at::x[w]));
        window.y = static_cast<std::int16_t>(word(view_at::y[w]));
        const std::uint16_t zoom = word(view_at::zoom[w]);
        window.zoom = zoom == 2 ? 2 : 1;
        window.level = std::min<std::uint16_t>(word(view_at::level[w]), 15);
        if (zoom != 1 && zoom != 2) {
            // With an unreadable zoom the level is not trusted either and goes to 15, the highest
            // value.
            window.level = 15;
            VLM_LOG("app", warn, "AV zoom of map window {} is {}, read as 1", w, zoom);
        }
        window.mode = panel_mode(word(view_at::mode[w]), w == 0 ? 3 : 1);
        // Falls back to the mode just settled for the same window, so this line has to follow the
        // one above.
        window.second_mode = panel_mode(word(view_at::second_mode[w]), window.mode);
        // Converted to signed before clamping: 0xFFFF is taken as -1 and becomes 0, where an
        // unsigned reading would give 127.
        window.extent = std::clamp<std::int32_t>(static_cast<std::int16_t>(word(view_at::extent[w])), 0, 127);
    }
    out.second_shown = word(view_at::second_shown) != 0;
    const std::uint16_t split = word(view_at::split);
    out.split = split >= split_min && split <= split_max ? split : split_default;
    return out;
}

// Stores the values as given, without range checks; map_windows puts them right on reading. The
// words go into the image alone, so they reach the file set with the next store.
void GameSession::set_map_windows(const MapWindows& windows) {
    const auto put = [&](std::size_t offset, std::int32_t value) {
        save::av_set_word(state_, offset, static_cast<std::uint16_t>(value));
    };
    for (std::size_t w = 0; w < 2; ++w) {
        const MapWindow& window = windows.windows[w];
        put(view_at::zoom[w], window.zoom);
        put(view_at::level[w], window.level);
        put(view_at::mode[w], window.mode);
        put(view_at::second_mode[w], window.second_mode);
        put(view_at::extent[w], window.extent);
    }
    // The first window's position is the map position.
    put(view_at::x[1], windows.windows[1].x);
    put(view_at::y[1], windows.windows[1].y);
    put(view_at::second_shown, windows.second_shown ? 1 : 0);
    put(view_at::split, windows.split);
}

GameSession::MapPosition GameSession::map_position() const {
    // Signed as written: a main view scrolled past the map's left or top edge stores a negative place.
    return {static_cast<std::int16_t>(core::le16(state_.raw, view_at::x[0])),
            static_cast<std::int16_t>(core::le16(state_.raw, view_at::y[0])), 0};
}

// Negative places are stored as 16-bit two's complement, so -2 is written as 65534 and
// map_position gives back -2.
void GameSession::set_map_position(std::int32_t x, std::int32_t y) {
    save::av_set_word(state_, view_at::x[0], static_cast<std::uint16_t>(x));
    save::av_set_word(state_, view_at::y[0], static_cast<std::uint16_t>(y));
}

GameSession::ToolChoices GameSession::tool_choices() const {
    return tool_choices_from_av(state_.raw);
}

GameSession::ToolChoices tool_choices_from_av(std::span<const std::uint8_t, save::av_size> av) {
    GameSession::ToolChoices out;
    // Word i belongs to tool 10 + i. For i = 2 that is tool 12 at offset 262 + 4 = 266, where the
    // limit of 9 allows variants 0 to 8.
    for (std::size_t i = 0; i < out.variant.size(); ++i) {
        const std::size_t offset = view_at::tool_variants + 2 * i;
        const std::uint16_t value = core::le16(av, offset);
        // The limit is a count, so the value has to be below it. A refused value leaves the entry
        // at its initial one and is logged.
        if (value < tool_variant_limits[i]) {
            out.variant[i] = value;
        } else {
            VLM_LOG("app", warn, "AV {:#06x}: variant {} of tool {} is outside 0..{}, read as 0", offset, value,
                    first_building_tool + static_cast<std::int32_t>(i), tool_variant_limits[i] - 1);
        }
    }
    const std::uint16_t group = core::le16(av, view_at::tool_group);
    out.group = group <= 2 ? group : 0;
    return out;
}

// Writes unchecked; tool_choices_from_av sorts out values beyond the limits when it reads them.
void GameSession::set_tool_choices(const ToolChoices& choices) {
    for (std::size_t i = 0; i < choices.variant.size(); ++i)
        save::av_set_word(state_, view_at::tool_variants + 2 * i, static_cast<std::uint16_t>(choices.variant[i]));
    save::av_set_word(state_, view_at::tool_group, static_cast<std::uint16_t>(choices.group));
}

// An extra bus has a slot that AV.DAT's word is not used for, so it is kept with the network. A
// non-zero value there takes precedence over the word.
std::int32_t GameSession::diagram_vehicle() const {
    if (network_ && network_->extra_bus_data.diagram_vehicle != 0) return network_->extra_bus_data.diagram_vehicle;
    const std::uint16_t slot = core::le16(state_.raw, view_at::diagram_vehicle);
    if (slot < original_vehicles) return slot;
    VLM_LOG("app", warn, "AV 0x131E holds diagram vehicle {}, outside 0..49: train 1 is shown", slot);
    return 0;
}

// Stores the slot where diagram_vehicle will look for it. An extra bus goes into the network's
// data, slots 0 to 49 into AV.DAT, and other numbers are refused with an error in the log.
void GameSession::set_diagram_vehicle(std::int32_t slot) {
    const auto first_extra = static_cast<std::int32_t>(transport::Network::first_extra_bus);
    const auto extra_end = first_extra + static_cast<std::int32_t>(transport::ExtraBusData::buses);
    if (network_ && slot >= first_extra && slot < extra_end) {
        network_->extra_bus_data.diagram_vehicle = static_cast<std::uint8_t>(slot);
    } else if (slot >= 0 && slot < original_vehicles) {
        // Clears the extra bus first. Left in place it would keep its precedence, and the newly
        // chosen vehicle would never be shown.
        if (network_) network_->extra_bus_data.diagram_vehicle = 0;
        save::av_set_word(state_, view_at::diagram_vehicle, static_cast<std::uint16_t>(slot));
    } else {
        VLM_LOG("app", error, "set_diagram_vehicle: slot {} outside 0..49, not stored", slot);
    }
}

std::uint16_t GameSession::codes_word() const {
    return core::le16(state_.raw, view_at::codes);
}

// The setting is part of the city's base prices, so it has no effect in a session without a city.
void GameSession::set_day_night(bool on) {
    if (city_) city_->state.base_prices.day_night = on;
}

// Written twice on purpose: the running state takes effect now, and the start record has to know
// the value if the game is to be begun again in the same way.
void GameSession::set_new_game_setup(bool value) {
    simulation_->state.no_report = value;
    start_.new_game_setup = value;
}

void GameSession::write_message_buffer(std::string_view text) {
    if (city_) city_ns::write_message_buffer(*city_, text, simulation_->rules);
}

// Changes a rule through a command, like every other action, so the simulation decides whether it
// may be changed now. A refusal is logged and returned, and rules and hash stay as they were.
sim::cmd::Result GameSession::change_rule(const sim::OptionInfo& option, std::int32_t value) {
    const sim::cmd::SetRule command = sim::cmd::make_set_rule(option.key, value);
    const sim::cmd::Result result = simulation_->execute_now(command, false);
    if (result.code != sim::cmd::Code::ok) {
        // The detail number means a lock reason only with the code rule_locked. For other refusals
        // it may mean something else, so no reason is given.
        const auto lock = result.code == sim::cmd::Code::rule_locked ? static_cast<sim::cmd::LockReason>(result.detail)
                                                                     : sim::cmd::LockReason::none;
        VLM_LOG("app", warn, "rule option {} = {} refused in the running game: {} (lock {})", option.key, value,
                sim::cmd::code_name(result.code), sim::cmd::lock_reason_name(lock));
        return result;
    }
    // The hash covers the options, so it has to be renewed. It is stored with the next save and
    // compared on loading, where an old one would raise a false warning.
    if (rules_) rules_hash_ = rules_->fingerprint(simulation_->rules);
    VLM_LOG("app", info, "rule option {} = {} in the running game (tick {}): {} active, rules hash {}", option.key,
            value, simulation_->tick_count, sim::active_options_text(simulation_->rules).size(), rules_hash_);
    return result;
}

// Collects what a slot list shows without building a session. It does not throw for an AV.DAT or
// sidecar that fails to decode: a bad AV.DAT makes the slot look empty, a bad sidecar only costs
// the details it would add.
SlotInfo read_slot_info(const fs::path& slot) {
    SlotInfo info;
    const std::string shown_slot = shown(path_text(slot));
    const save::BoundedRead read = save::read_bounded(slot / "AV.DAT", save::av_size);
    // A slot whose file cannot be read is shown as empty without a log entry, as an unused slot is
    // nothing unusual.
    if (read.error) return info;
    if (read.size != save::av_size || read.over_limit) {
        VLM_LOG("app", warn, "{}: AV.DAT has {} bytes, expected {}; slot shown as empty", shown_slot, read.size,
                save::av_size);
        return info;
    }
    try {
        const save::AvImage image = save::decode_av(read.bytes);
        const auto& s = image.state;
        info.scenario = core::le16(image.raw, save::av_offset::scenario);
        // A scenario number of 0 marks the slot as unused for now; the sidecar may still correct
        // that below.
        info.used = info.scenario != 0;
        info.year = s.year;
        info.month = s.month;
        info.day = s.day;
        info.hour = s.hour;
        // Five sub-ticks make a minute, so 125 gives 25 and 299 gives 59. Values from 300 on would
        // lead past minute 59 and are shown as 0.
        info.minute = s.sub_tick < 300 ? static_cast<std::uint16_t>(s.sub_tick / 5) : 0;
        info.name = save::av_name(image);
        info.company_value = s.aktiva[sim::economy::balance_column(s.month)];
    } catch (const std::exception& error) {
        VLM_LOG("app", warn, "{}: AV.DAT cannot be decoded ({}); slot shown as empty", shown_slot,
                log::printable(error.what(), 1024));
        // Returns a fresh value and not `info`, which may already be partly filled when the
        // exception arrives.
        return {};
    }
    const save::SidecarText text = save::read_sidecar_text(slot / save::sidecar_file_name);
    // Without a readable sidecar the details from AV.DAT are all there is, and the flags keep
    // their defaults.
    if (text.status != save::SidecarText::Status::read) return info;
    try {
        const save::Sidecar sidecar = save::Sidecar::from_json_text(text.text());
        info.has_mods = !sidecar.mods.empty();
        info.remake_only = sidecar.remake_only;
        info.plain = sidecar.vanilla && !sidecar.remake_only && sidecar.mods.empty();
        // A game on an added scenario can have 0 in AV.DAT and its real number in the sidecar, so
        // an apparently empty slot gets a second chance here.
        if (!info.used) {
            info.scenario = save::extension_scenario(sidecar);
            info.used = info.scenario != 0;
        }
    } catch (const std::exception& error) {
        VLM_LOG("app", debug, "{}: VELMORA.JSON not readable for the slot list: {}", shown_slot,
                log::printable(error.what(), 1024));
    }
    return info;
}

} // namespace vlm::app
