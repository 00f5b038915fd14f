#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <vlm/sim/game_state.hpp>

namespace vlm::save {

// The 16-bit records of the game state as the saved state lays them out, word by word. AV.DAT and
// the sidecar's further ship and plane records both use these orders. Each list takes a const or a
// mutable record and gives pointers of the same constness.

static_assert(sizeof(sim::ShipRecord) == 10 * sizeof(std::int16_t), "ship_record_words lists every field");
static_assert(sizeof(sim::PlaneRecord) == 24 * sizeof(std::int16_t), "plane_record_words lists every field");
static_assert(sizeof(sim::SuperProject) == 12 * sizeof(std::int16_t), "super_project_words lists every field");

inline constexpr std::size_t ship_record_size = 10;
inline constexpr std::size_t plane_record_size = 24;

template <typename Record>
constexpr auto ship_record_words(Record& r) {
    return std::array{&r.in_use,  &r.dock_x,          &r.dock_y, &r.dock_direction, &r.entry_x,
                      &r.entry_y, &r.inbound_heading, &r.edge_x, &r.edge_y,         &r.cargo};
}

template <typename Record>
constexpr auto plane_record_words(Record& r) {
    return std::array{&r.active,     &r.heading,    &r.state,      &r.timer,          &r.x,           &r.y,
                      &r.level,      &r.previous_x, &r.previous_y, &r.previous_level, &r.park_x,      &r.park_y,
                      &r.ground,     &r.entry_x,    &r.entry_y,    &r.entry_level,    &r.after_entry, &r.taxi_end_x,
                      &r.taxi_end_y, &r.descent_x,  &r.descent_y,  &r.step_count,     &r.spare[0],    &r.spare[1]};
}

template <typename Project>
constexpr auto super_project_words(Project& p) {
    return std::array{&p.state,  &p.direction, &p.level,    &p.start_x,  &p.start_y,  &p.head_x,
                      &p.head_y, &p.lines[0],  &p.lines[1], &p.lines[2], &p.lines[3], &p.lines[4]};
}

/// The ships' movement state before the records: the phase, the cells and `ship_current` last.
template <typename Ships>
constexpr auto ship_state_words(Ships& s) {
    return std::array{&s.phase,
                      &s.middle.x,
                      &s.middle.y,
                      &s.heading,
                      &s.units,
                      &s.dock_counter,
                      &s.front.x,
                      &s.front.y,
                      &s.back.x,
                      &s.back.y,
                      &s.previous_middle.x,
                      &s.previous_middle.y,
                      &s.previous_front.x,
                      &s.previous_front.y,
                      &s.previous_back.x,
                      &s.previous_back.y,
                      &s.ship_current};
}

static_assert(std::tuple_size_v<decltype(ship_record_words(std::declval<sim::ShipRecord&>()))> == ship_record_size);
static_assert(std::tuple_size_v<decltype(plane_record_words(std::declval<sim::PlaneRecord&>()))> == plane_record_size);

} // namespace vlm::save
