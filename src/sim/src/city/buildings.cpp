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

ReservationList::ReservationList(std::vector<Reservation> entries) : entries_(std::move(entries)) {
    for (const Reservation& r : entries_)
        mark(r);
}

void ReservationList::push_back(Reservation reservation) {
    mark(reservation);
    entries_.push_back(std::move(reservation));
}

void ReservationList::erase(std::size_t i) {
    if (i >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    // Another entry may cover the same cells, so the bits are drawn again from what is left.
    on_map_.reset();
    off_map_.clear();
    for (const Reservation& r : entries_)
        mark(r);
}

void ReservationList::clear() {
    entries_.clear();
    on_map_.reset();
    off_map_.clear();
}

bool ReservationList::covers(int x, int y) const {
    if (transport::MapLayers::on_map(x, y)) return on_map_[transport::MapLayers::cell_index(x, y)];
    return std::find(off_map_.begin(), off_map_.end(), transport::Cell{x, y}) != off_map_.end();
}

void ReservationList::mark(const Reservation& reservation) {
    for (const transport::Cell cell : reservation.cells) {
        if (transport::MapLayers::on_map(cell.x, cell.y))
            on_map_.set(transport::MapLayers::cell_index(cell.x, cell.y));
        else
            off_map_.push_back(cell);
    }
}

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
    list.erase(static_cast<std::size_t>(i));
    return true;
}

bool cell_reserved(const City& city, int x, int y) {
    return city.state.reservations.covers(x, y);
}

int reservation_overlapping(const City& city, std::span<const transport::Cell> cells, int level) {
    return first_reservation(city, [&](const Reservation& r) {
        return r.level == level &&
               std::any_of(cells.begin(), cells.end(), [&](transport::Cell cell) { return covers(r, cell); });
    });
}

} // namespace vlm::sim::city
