#pragma once
#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include <vlm/sim/city/city_tables.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/sim/rng.hpp>
#include <vlm/sim/transport/map_layers.hpp>

namespace vlm::sim::transport {
class Network;
} // namespace vlm::sim::transport

namespace vlm::sim::city {

/// The subsidiaries the player owns: one flat table of at most 512 entries, grouped by category in
/// category order, so that the entries of category c follow those of every category below it.
/// Entries at and past `count_all` hold nothing meaningful.
struct Subsidiaries {
    static constexpr std::uint32_t categories = 21;
    static constexpr std::uint32_t capacity = 512;
    /// The tower categories, whose entries mark their cell as the player's.
    static constexpr std::uint32_t first_tower = 18;

    std::array<std::uint16_t, categories> count{};
    std::array<std::uint8_t, capacity> x{};
    std::array<std::uint8_t, capacity> y{};
    std::array<std::int16_t, capacity> this_year{}; ///< result of the current fiscal year
    std::array<std::int16_t, capacity> last_year{}; ///< result of the previous fiscal year

    /// A new entry of a category at a cell, right after the category's last entry; its flat index,
    /// or -1 for a category above 20 or a full table.
    std::int32_t alloc(std::uint32_t category, std::uint8_t cell_x, std::uint8_t cell_y);
    /// Removes entry n (0-based within the category); a tower's cell loses its player mark in `layers`.
    /// Refused (logged, nothing changed) for an entry past the category's count or past the table.
    bool remove(std::uint32_t category, std::uint32_t n, transport::MapLayers& layers);
    /// The flat index of a category's first entry; a category past 20 gives `count_all`.
    std::uint32_t first_of(std::uint32_t category) const;
    /// The flat index of place n of a category (not held to the category's count); none for a
    /// category past 20 or an index past the table's last place, where the counts of a damaged save
    /// add up past 512.
    std::optional<std::uint32_t> index_of(std::uint32_t category, std::uint32_t n) const;
    std::uint32_t count_all() const;

    bool operator==(const Subsidiaries&) const = default;
};

/// A subsidiary site the market offers for sale.
struct SubsidiaryOffer {
    std::int16_t turnover = 0; ///< the site's turnover scaled to the fiscal year's months so far
    std::int16_t second = 0;   ///< becomes the entry's `last_year` when bought
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint8_t mark = 0; ///< moves into `entry_marks` when bought
    bool operator==(const SubsidiaryOffer&) const = default;
};

/// The inputs from which the share market draws its base prices: 72 bytes of palette data picked by
/// season and hour, or the words of the price file.
struct BasePriceSource {
    static constexpr std::size_t slice_size = 68;
    static constexpr std::size_t slice_count = 24; ///< palette file f, slot s at 8 f + s

    std::uint32_t pointer_word = 0x7629u << 16;
    std::array<std::array<std::uint8_t, slice_size>, slice_count> slices{};
    bool day_night = false;
    std::array<std::uint16_t, 36> file_prices{};

    bool operator==(const BasePriceSource&) const = default;
};

/// Land held for a building the player means to place later.
struct Reservation {
    std::int32_t tool = 0;
    std::int32_t variant = 0;
    std::int32_t group = 0;
    std::int32_t storeys = 0;
    std::int32_t x = 0; ///< the view position and level the request was made with
    std::int32_t ys = 0;
    std::int32_t view_level = 0;
    std::int32_t level = 0; ///< the level the building stands on
    std::vector<transport::Cell> cells;
    bool operator==(const Reservation&) const = default;
};

/// The reservations in insertion order, with one bit per map cell that any of them covers, so that
/// town growth and the goods piles ask about a cell without walking the list. Entries change only
/// through the list, which keeps the bits with them.
class ReservationList {
public:
    ReservationList() = default;
    ReservationList(std::initializer_list<Reservation> entries) : ReservationList(std::vector<Reservation>(entries)) {}
    explicit ReservationList(std::vector<Reservation> entries);

    const std::vector<Reservation>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Reservation& operator[](std::size_t i) const { return entries_[i]; }
    std::vector<Reservation>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Reservation>::const_iterator end() const { return entries_.end(); }

    void push_back(Reservation reservation);
    /// Removes entry i, keeping the order of the others; nothing for an index past the end.
    void erase(std::size_t i);
    void clear();

    /// Whether any reservation covers the cell, on whatever level.
    bool covers(int x, int y) const;

    bool operator==(const ReservationList& other) const { return entries_ == other.entries_; }

private:
    void mark(const Reservation& reservation);

    std::vector<Reservation> entries_;
    std::bitset<transport::MapLayers::cells> on_map_;
    /// Cells off the map match only themselves; a valid list holds none.
    std::vector<transport::Cell> off_map_;
};

/// Indexes of `CityState::statistics`.
enum class Statistic : std::size_t {
    growth_sites_visited = 0,
    passages_built,
    passages_removed,
    buildings_grown,
    decline_changes,
    towers_started,
    towers_removed,
    storeys_added,
    business_buildings_built,
    forest_steps,
    material_refusals,
    factory_units_placed,
    news_fired,
    plane_landings,
    ship_voyages, ///< trips begun from the map's edge toward a port
};

inline constexpr std::size_t statistic_count = static_cast<std::size_t>(Statistic::ship_voyages) + 1;

/// The places of `CityState::building_marks`. Byte 1 has no use: the build-over of a Super Project
/// sets `built_over` as a building's does.
enum class BuildingMark : std::size_t { built_over = 0, town_building_bought = 2, town_cell_removed = 3 };

/// The saved state of the city. The fields keep the original game's widths and ranges, so that a game
/// saved in the original format round-trips and the original's overflows happen where they did.
struct CityState {
    static constexpr std::uint32_t news_memory_begin = 0x5420;
    static constexpr std::size_t news_memory_size = 936;
    static constexpr std::uint32_t price_words_begin = 3842;
    static constexpr std::size_t price_word_count = 82;

    std::int16_t growth_site = 0;
    std::int16_t block_counter = 0;  ///< 0..255
    std::uint16_t tower_scan = 0;    ///< 0..16383
    std::uint16_t forest_scan = 0;   ///< 0..16383
    std::uint16_t factory_phase = 0; ///< 0..15
    std::uint16_t scenario = 1;      ///< 1..10
    std::int16_t dominant_category = 4;
    std::int16_t population = 0;
    std::int16_t class57_track_count = 0;
    std::int16_t elevated_track_count = 0;
    std::uint16_t airport_count = 0;
    std::uint16_t port_count = 0;
    std::int16_t stations_in_use = 0;
    std::int16_t trains_in_use = 0;
    std::int16_t bus_stops_in_use = 0;
    std::int16_t buses_in_use = 0;
    std::int16_t marked_buses_in_use = 0;
    std::array<std::int16_t, 4> percentages{};
    Subsidiaries subsidiaries;
    std::array<std::uint16_t, Subsidiaries::categories> offer_count{};
    std::array<std::array<SubsidiaryOffer, 64>, Subsidiaries::categories> offers{};
    std::array<std::uint8_t, Subsidiaries::capacity> entry_marks{};
    std::int16_t market_trend = 0;
    std::int16_t reference_index = 100;
    std::array<std::uint16_t, 36> offered{}; ///< entry 0 is the R-IX volume
    std::uint16_t outside_holder = 0;
    std::array<std::uint16_t, 2> majority_flags{};
    /// The news tables as the original data segment holds them from `news_memory_begin`.
    std::vector<std::uint8_t> news_memory = std::vector<std::uint8_t>(news_memory_size);
    std::array<std::int8_t, 3> news_group_count{};
    std::array<std::uint8_t, 29> news_flags{};
    std::uint16_t news28_year = 0;
    /// The last word is the original's scenario word.
    std::array<std::int16_t, price_word_count> price_words{};
    std::int16_t footprint_width = 1;
    std::int16_t footprint_height = 1;
    std::array<std::uint64_t, statistic_count> statistics{};
    /// What happened to buildings, by `BuildingMark`; nothing clears them.
    std::array<std::uint8_t, 4> building_marks{};
    ReservationList reservations;
    std::uint8_t has_reservations = 0;
    BasePriceSource base_prices;
    std::int32_t view_level = 3;

    std::uint64_t& statistic(Statistic s) { return statistics[static_cast<std::size_t>(s)]; }

    bool operator==(const CityState&) const = default;
};

/// The city model of one running game. A plain value: a copy shares the two pointers, which the copier
/// points at its own network and random source.
class City {
public:
    explicit City(transport::Network* network_ = nullptr) : network(network_) {}

    transport::Network* network = nullptr; ///< never null while the city is used
    CityTables tables;
    CityState state;
    Rng* rng = nullptr; ///< the game's random source; owned elsewhere
    std::vector<Event> events;

    /// Takes the news memory and the price words from the city tables.
    void refresh_tables();
    /// Moves the events out; `events` is empty afterwards.
    std::vector<Event> take_events();
};

namespace detail {

/// The first and last data segment positions of the news flags.
inline constexpr std::uint32_t first_news_flag = 0x253D;
inline constexpr std::uint32_t last_news_flag = 0x2559;

/// A news flag by its original data segment position; two of the positions live in the game state.
bool flag(const City& city, const GameState& state, std::uint32_t position);
void set_flag(City& city, GameState& state, std::uint32_t position, bool value);

/// Every random draw of the city: a value in lo..hi - 1 mixed with the time of day. Without an
/// attached generator it draws nothing and gives lo.
std::int16_t rr(const City& city, const GameState& state, std::int32_t lo, std::int32_t hi);

} // namespace detail

} // namespace vlm::sim::city
