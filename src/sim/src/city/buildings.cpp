#include <vlm/sim/city/buildings.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>

namespace vlm::sim::city {

namespace {

bool covers(const Reservation& reservation, transport::Cell cell) {
    return std::find(reservation.cells.begin(), reservation.cells.end(), cell) != reservation.cells.end();
}

/// The index of the first reservation that `match` accepts, or -1.
template <typename Match>
int first_reservation(const City& city, Match match) {
    const auto& list = city.state.reservations;
    const auto it = std::find_if(list.begin(), list.end(), match);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

} // namespace

int reservation_at(const City& city, int x, int ys) {
    return first_reservation(city, [&](const Reservation& r) { return covers(r, {x, ys + 2 * r.level}); });
}

bool unreserve_at(City& city, int x, int ys) {
    const int i = reservation_at(city, x, ys);
    if (i < 0) return false;
    auto& list = city.state.reservations;
    const Reservation& r = list[static_cast<std::size_t>(i)];
    VLM_LOG("city", info, "reservation of tool {} variant {} at ({}, {}) L{} removed", r.tool, r.variant, x, ys,
            r.level);
    list.erase(list.begin() + i);
    return true;
}

bool cell_reserved(const City& city, int x, int y) {
    return first_reservation(city, [&](const Reservation& r) { return covers(r, {x, y}); }) >= 0;
}

int reservation_overlapping(const City& city, std::span<const transport::Cell> cells, int level) {
    return first_reservation(city, [&](const Reservation& r) {
        return r.level == level &&
               std::any_of(cells.begin(), cells.end(), [&](transport::Cell cell) { return covers(r, cell); });
    });
}

} // namespace vlm::sim::city
