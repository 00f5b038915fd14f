#include <vlm/sim/transport/construction.hpp>

namespace vlm::sim {

int days_in_month(int year, int month) {
    static constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    if (month == 2 && year % 4 == 0) return 29;
    return lengths[month - 1];
}

} // namespace vlm::sim
