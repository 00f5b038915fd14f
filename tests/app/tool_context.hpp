#pragma once
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/tools/map_tool.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/sim/world.hpp>

#include "station_fixture.hpp"
#include "window_fixtures.hpp"

namespace vlm::test {

/// A map screen with one view over a small network whose tool windows are rows of buttons; dry
/// runs answer `dry_answer` and are written down.
struct ToolContext : RecordingContext {
    StationMap map;
    render::MapViewport view;
    int level = 3;
    bool rails_setting = false;
    bool ctrl = false;
    sim::cmd::Result dry_answer{sim::cmd::Code::ok};
    /// Another network in place of the station map's.
    sim::transport::Network* other_network = nullptr;
    std::vector<sim::cmd::Command> dry_runs;
    /// A game for the removal plans, which read its state; none unless asked for.
    bool with_game = false;
    sim::World world;
    sim::Simulation game{sim::GameState{}, world, sim::Rng(1, sim::RngClock::game), sim::RuleOptions{}};

    explicit ToolContext(int buttons = 10) {
        view.origin = {16, 80};
        view.screen = {0, 0, 592, 448};
        auto& windows = bench.windows.windows;
        while (windows.size() < 64) {
            const auto n = static_cast<std::int32_t>(windows.size());
            std::vector<formats::FmtRecord> row;
            for (std::int32_t i = 0; i < buttons; ++i)
                row.push_back(fmt_record('B', {4 + 13 * i, 4, 12, 12}, "X"));
            windows.push_back(fmt_window(n, 4 + 13 * buttons, 40, std::move(row)));
        }
    }
    std::optional<render::MapViewport> map_view() override {
        render::MapViewport v = view;
        v.level = level;
        return v;
    }
    sim::transport::Network* network() override { return other_network != nullptr ? other_network : &map.network; }
    bool station_rails() override { return rails_setting; }
    bool ctrl_held() override { return ctrl; }
    bool modern_highlight() override { return modern; }
    sim::Simulation* simulation() override { return with_game ? &game : nullptr; }
    sim::cmd::Result try_command(const sim::cmd::Command& command) override {
        dry_runs.push_back(command);
        return dry_answer;
    }

    /// A point that the picking gives back as that cell.
    render::Point centre(app::tools::ScreenCell cell) {
        const render::Point map_cell{cell.x, cell.y + app::tools::view_row_offset};
        const auto& heights = network()->layers.mh;
        const render::CellQuad q = render::cell_quad(*map_view(), heights, map_cell, {});
        for (std::int32_t y = q.top.y; y <= q.bottom.y; ++y)
            for (std::int32_t x = q.left.x; x <= q.right.x; ++x) {
                const auto pick = render::pick_cell(*map_view(), heights, {x, y}, {});
                if (pick && pick->cell == map_cell) return {x, y};
            }
        ADD_FAILURE() << "cell " << cell.x << "," << cell.y << " cannot be picked";
        return {};
    }
    void click(app::tools::ScreenCell cell) {
        bench.desktop.input.move_to(centre(cell));
        bench.desktop.input.set_button(false, true);
        manager.update(*this);
        bench.desktop.input.set_button(false, false);
        manager.update(*this);
    }
    /// Hands a code to the top window as the manager does, closing it when it answers so.
    void button(std::uint16_t code) {
        if (manager.top_modal()->on_event(*this, code) == app::Step::close) manager.close_top(*this);
    }
    template <typename T>
    std::vector<T> issued_of() const {
        std::vector<T> out;
        for (const auto& c : commands)
            if (const auto* t = std::get_if<T>(&c)) out.push_back(*t);
        return out;
    }
};

} // namespace vlm::test
