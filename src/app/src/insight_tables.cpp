/*
 * Builds the station and vehicle rows of the insight tables, sorts them by a chosen column and
 * words amounts and vehicle states. Station rows are decoded from the bytes of the network's
 * record tables; vehicle rows join a network slot with the insight record of the same slot. The
 * rows hold copies, so sorting does not touch the game state. Sorting always starts from a fixed
 * base order, which makes the result independent of how the rows were sorted before.
 */
#include <vlm/app/insight_tables.hpp>

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

namespace vlm::app {

namespace {

constexpr std::size_t station_name_column = 16;
constexpr std::size_t station_name_bytes = 17;
constexpr std::size_t vehicle_name_bytes = 18;

/// Bytes up to the first control byte.
template <typename Byte>
std::string printable_prefix(const Byte* bytes, std::size_t count) {
    // Stops after count bytes even without a control byte, so a name that fills its field needs no
    // terminator. The unsigned comparison keeps bytes from 128 up, which could be negative as
    // plain char.
    std::string name;
    for (std::size_t i = 0; i < count && static_cast<std::uint8_t>(bytes[i]) >= 32; ++i)
        name.push_back(static_cast<char>(bytes[i]));
    return name;
}

void add_station_rows(std::vector<StationRow>& rows, const sim::transport::RecordTable& table, std::uint8_t kind,
                      const sim::GameState& state, const sim::transport::Network& network) {
    for (std::uint64_t r = 0; r < table.rows; ++r) {
        // A zero in byte 0 ends the table rather than skipping one record. The same byte is the x
        // position, so no row has x = 0.
        if (table.byte(r, 0) == 0) return;
        StationRow row;
        row.index = static_cast<std::size_t>(r);
        row.kind = kind;
        // The name is cut where the record ends: a record 30 bytes wide leaves 14 bytes after
        // column 16. The subtraction is unsigned, so records must be at least 16 bytes wide.
        const std::size_t name_bytes =
            static_cast<std::size_t>(std::min<std::uint64_t>(station_name_bytes, table.width - station_name_column));
        row.name = printable_prefix(table.bytes.data() + r * table.width + station_name_column, name_bytes);
        row.passengers = std::int64_t{table.word_be(r, 6)} * 10;
        // Only tables passed as kind 0 have their freight word read; the others get zero. The
        // stored word is doubled, as the passenger word above is multiplied by ten.
        row.freight = kind == 0 ? std::int64_t{table.word_be(r, 10)} * 2 : 0;
        // The word is read as signed, so that losses come out negative: 0xFFFE becomes -2.
        row.revenue = static_cast<std::int16_t>(table.word_be(r, 8));
        row.x = table.byte(r, 0);
        row.y = table.byte(r, 1);
        // The level is in the lower four bits; 0x23 gives 3.
        row.level = table.byte(r, 2) & 0x0F;
        row.demand = static_cast<std::int16_t>(network.cell_demand(state, row.x, row.y));
        rows.push_back(std::move(row));
    }
}

/// Sorts by the base key, then stably by the column's key in the chosen direction.
template <typename Row, typename Base, typename Key>
void sort_rows(std::vector<Row>& rows, Base base, Key key, bool descending) {
    // The base key must be unique per row, because std::sort may reorder equal elements.
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return base(a) < base(b); });
    // Descending order swaps the comparison instead of reversing the list, so rows with equal keys
    // keep the ascending base order in both directions.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return descending ? key(b) < key(a) : key(a) < key(b); });
}

/// Names compare as unsigned bytes.
std::basic_string_view<unsigned char> bytes_of(const std::string& text) {
    // The view borrows the string's bytes, so text must outlive it. As a sort key it refers to a
    // name in the row being compared.
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

} // namespace

// The index starts again at 0 for the second table, so only kind and index together identify a
// row.
std::vector<StationRow> station_rows(const sim::GameState& state, const sim::transport::Network& network) {
    std::vector<StationRow> rows;
    add_station_rows(rows, network.stations, 0, state, network);
    add_station_rows(rows, network.bus_stops, 1, state, network);
    return rows;
}

std::vector<VehicleRow> vehicle_rows(const Insights& insights, const sim::GameState& state,
                                     const sim::transport::Network& network) {
    std::vector<VehicleRow> rows;
    // The slot also indexes insights.vehicles, which must therefore have at least as many entries
    // as the network.
    for (std::size_t slot = 0; slot < network.vehicles.size(); ++slot) {
        const sim::transport::Vehicle& vehicle = network.vehicles[slot];
        // Model 0 skips only this slot; later ones may still be in use, unlike in the station
        // tables, where the first empty record ends the list.
        if (vehicle.model == 0) continue;
        VehicleRow row;
        row.slot = slot;
        row.bus = sim::transport::is_bus_slot(static_cast<unsigned>(slot));
        row.name = printable_prefix(vehicle.name.data(), vehicle_name_bytes);
        row.model = vehicle.model;
        row.state = vehicle.state;
        row.on_map = (vehicle.flags & 0x01) != 0;
        // On the map the first car gives the position. Otherwise the last stop stands in, and
        // level keeps its initial value.
        if (row.on_map) {
            row.x = vehicle.cars[0].x;
            row.y = vehicle.cars[0].y;
            row.level = vehicle.cars[0].level_dir & 0x0F;
        } else {
            row.x = vehicle.last_stop_x;
            row.y = vehicle.last_stop_y;
        }
        const VehicleInsight& record = insights.vehicles[slot];
        // The model must match as well, so that a record made for another model in this slot does
        // not lend its age and profit to this vehicle. Without a match these fields keep their
        // initial values.
        if (record.present && record.model == vehicle.model) {
            const std::int64_t now = std::int64_t{state.year} * 12 + state.month;
            const std::int64_t since = std::int64_t{record.since_year} * 12 + record.since_month;
            // Counts whole months: year 5, month 2 less year 3, month 11 is 62 - 47 = 15. A start
            // later than the current date gives 0 instead of a negative age.
            row.age_months = static_cast<std::int32_t>(std::max<std::int64_t>(0, now - since));
            row.profit = record.revenue - record.costs;
            row.last_profit = record.last_revenue - record.last_costs;
            // The average load, rounded down; without any count there is nothing to divide by and
            // load keeps its initial value.
            if (record.load_count != 0)
                row.load = static_cast<std::int32_t>(static_cast<std::uint64_t>(record.load_sum) /
                                                     static_cast<std::uint64_t>(record.load_count));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A column without a case uses a constant key. All rows then tie, so the base order of kind and
// index remains and descending has no effect.
void sort_station_rows(std::vector<StationRow>& rows, int column, bool descending) {
    const auto base = [](const StationRow& r) { return std::tuple(r.kind, r.index); };
    const auto by = [&](auto key) { sort_rows(rows, base, key, descending); };
    switch (column) {
    case 0:
        by([](const StationRow& r) { return bytes_of(r.name); });
        return;
    case 1:
        by([](const StationRow& r) { return r.kind; });
        return;
    case 2:
        by([](const StationRow& r) { return r.passengers; });
        return;
    case 3:
        by([](const StationRow& r) { return r.freight; });
        return;
    case 4:
        by([](const StationRow& r) { return r.revenue; });
        return;
    case 5:
        by([](const StationRow& r) { return r.demand; });
        return;
    default:
        by([](const StationRow&) { return 0; });
        return;
    }
}

// Works like the station sort, with the slot as the unique base key. An unknown column leaves the
// rows in ascending slot order.
void sort_vehicle_rows(std::vector<VehicleRow>& rows, int column, bool descending) {
    const auto base = [](const VehicleRow& r) { return r.slot; };
    const auto by = [&](auto key) { sort_rows(rows, base, key, descending); };
    switch (column) {
    case 0:
        by([](const VehicleRow& r) { return r.slot; });
        return;
    // False sorts before true, so ascending order puts the buses last.
    case 1:
        by([](const VehicleRow& r) { return r.bus; });
        return;
    case 2:
        by([](const VehicleRow& r) { return r.age_months; });
        return;
    case 3:
        by([](const VehicleRow& r) { return r.profit; });
        return;
    case 4:
        by([](const VehicleRow& r) { return r.last_profit; });
        return;
    case 5:
        by([](const VehicleRow& r) { return r.load; });
        return;
    case 6:
        by([](const VehicleRow& r) { return r.state; });
        return;
    default:
        by([](const VehicleRow&) { return 0; });
        return;
    }
}

std::string short_money(std::int64_t amount, bool german) {
    // The magnitude in 64 unsigned bits, so that the most negative amount has one as well.
    const std::uint64_t m = amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    const std::string_view sign = amount < 0 ? "-" : "";
    // The table must run from the largest unit to the smallest, as the first one that fits is
    // taken. One decimal is cut off, not rounded: -1,950,000 gives 1 and 950,000 / 100,000 = 9, so
    // "-1.9M" or "-1,9MIO".
    struct Unit {
        std::uint64_t size;
        std::string_view german, english;
    };
    // clang-format off
    constexpr Unit units[] = {
        {1'000'000'000'000, "BIO", "TN"},
        {1'000'000'000,     "MRD", "BN"},
        {1'000'000,         "MIO", "M"},
    };
    // clang-format on
    for (const Unit& unit : units)
        if (m >= unit.size)
            return fmt::format("{}{}{}{}{}", sign, m / unit.size, german ? "," : ".",
                               (m % unit.size) / (unit.size / 10), german ? unit.german : unit.english);
    // Thousands have no decimal: 12,999 becomes "12K". Below 10,000 the amount is written in full,
    // so 9,999 stays "9999".
    if (m >= 10'000) return fmt::format("{}{}{}", sign, m / 1000, german ? "T" : "K");
    return fmt::format("{}{}", sign, m);
}

// The views refer to string literals and stay valid for good. State 1 has two texts, depending on
// whether the vehicle is on the map; states 3 and 4 share one, and a state without a case gives
// "-".
std::string_view vehicle_state_text(const VehicleRow& row, bool german) {
    switch (row.state) {
    case 1:
        return row.on_map ? (german ? "BEREIT" : "READY") : (german ? "IM DEPOT" : "IN DEPOT");
    case 2:
        return german ? "FAEHRT" : "RUNNING";
    case 3:
    case 4:
        return german ? "HALT" : "STOPPED";
    case 6:
        return german ? "BLOCKIERT" : "BLOCKED";
    default:
        return "-";
    }
}

} // namespace vlm::app
