#include "game_info_diagram.hpp"

namespace vlm::app {

void DiagramPage::open(WindowContext&) {
    scroll = 0;
}

std::vector<ui::HitEntry> DiagramPage::vehicle_hits(WindowContext&) const {
    return {ui::HitEntry{}};
}

bool DiagramPage::on_event(WindowContext&, std::uint16_t) {
    return false;
}

void DiagramPage::draw(WindowContext&, render::Point) {}

} // namespace vlm::app
