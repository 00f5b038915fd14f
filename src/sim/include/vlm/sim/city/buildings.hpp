#pragma once
#include <cstdint>
#include <span>

#include <vlm/sim/city/city.hpp>

namespace vlm::sim::city {

/// The first reservation, in list order, with a cell under the view position at its own level; -1 for none.
int reservation_at(const City& city, int x, int ys);
/// Removes the reservation under a view position; false when there is none.
bool unreserve_at(City& city, int x, int ys);
/// Whether any reservation covers the cell, on whatever level.
bool cell_reserved(const City& city, int x, int y);
/// The first reservation on `level` that covers one of the cells; -1 for none.
int reservation_overlapping(const City& city, std::span<const transport::Cell> cells, int level);

} // namespace vlm::sim::city
