// The map overlays of the running game: their grids through the hours, the overlay button and key,
// the catchment following the pointer, the button icons and the legend, over the generated folder.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/game_app.hpp>
#include <vlm/app/map_overlay.hpp>
#include <vlm/app/panel_events.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"

using namespace vlm;
using render::OverlayKind;

namespace {

constexpr std::int64_t frame_us = 16'667;
constexpr std::uint64_t ticks_per_hour = 312;

class MapOverlays : public test::GameAppOverGeneratedData {
protected:
    /// MAP01's map screen after a frame. The generated folder's palettes are one colour each: the
    /// screen gets one that tells the overlay colours apart.
    std::unique_ptr<app::GameApp> make_app(app::Settings settings = first_start()) {
        auto made = GameAppOverGeneratedData::make_app(settings);
        for (std::size_t i = 0; i < formats::Palette::entries; ++i)
            varied_.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                              static_cast<std::uint8_t>(i * 37));
        made->palette_lookup = [this](const app::PaletteChoice&) { return &varied_; };
        made->frame(frame_us, false);
        EXPECT_TRUE(made->new_game(0));
        made->frame(frame_us, false);
        return made;
    }
    formats::Palette varied_;
};

using test::pixels_of;

/// A pixel of the main view that shows `cell`; none when the view does not show it.
std::optional<render::Point> pixel_showing(const app::GameApp& a, render::Point cell) {
    const render::MapViewport viewport = a.view_viewport(0);
    const render::Rect r = a.view_rect(0);
    for (std::int32_t y = r.y; y < r.y + r.height; y += 2)
        for (std::int32_t x = r.x; x < r.x + r.width; x += 2)
            if (const auto pick = render::pick_cell(viewport, a.session->network()->layers.mh, {x, y}, {});
                pick && pick->cell == cell)
                return render::Point{x, y};
    return std::nullopt;
}

void run_hour(app::GameApp& a) {
    for (std::uint64_t i = 0; i < ticks_per_hour; ++i)
        a.session->step();
}

} // namespace

TEST_F(MapOverlays, AGridIsComputedOncePerGameHourAndCopiedByALaterView) {
    const auto a = make_app();
    const app::GameSession& session = *a->session;
    app::MapOverlay first;
    EXPECT_FALSE(first.refresh(session, std::nullopt, nullptr));
    EXPECT_EQ(first.refreshes, 0u);

    first.set_kind(OverlayKind::land_value);
    EXPECT_TRUE(first.refresh(session, app::StationRef{}, nullptr));
    EXPECT_EQ(first.refreshes, 1u);
    EXPECT_FALSE(first.station) << "only the catchment keeps a station";
    EXPECT_FALSE(first.refresh(session, std::nullopt, nullptr)) << "the same hour again";

    // A second view of the same kind copies the grid without computing it.
    app::MapOverlay second;
    second.set_kind(OverlayKind::land_value);
    EXPECT_TRUE(second.refresh(session, std::nullopt, &first));
    EXPECT_EQ(second.refreshes, 0u);
    EXPECT_EQ(second.grid.levels, first.grid.levels);
    EXPECT_TRUE(second.valid);

    run_hour(*a);
    EXPECT_TRUE(first.refresh(session, std::nullopt, nullptr)) << "a new game hour";
    EXPECT_EQ(first.refreshes, 2u);
    // A stale grid of another hour is not copied.
    app::MapOverlay third;
    third.set_kind(OverlayKind::land_value);
    EXPECT_TRUE(third.refresh(session, std::nullopt, &second));
    EXPECT_EQ(third.refreshes, 1u);

    // The catchment is computed again for another station, and around one it is a single station's.
    app::MapOverlay catchment;
    catchment.set_kind(OverlayKind::catchment);
    EXPECT_TRUE(catchment.refresh(session, std::nullopt, nullptr));
    EXPECT_FALSE(catchment.single_station);
    EXPECT_TRUE(catchment.refresh(session, app::StationRef{app::StationRef::station, 0}, nullptr));
    EXPECT_TRUE(catchment.single_station);
    EXPECT_FALSE(catchment.refresh(session, app::StationRef{app::StationRef::station, 0}, nullptr));
    EXPECT_EQ(catchment.refreshes, 2u);
}

TEST_F(MapOverlays, TheButtonCyclesTheKindsAndTheIconComesAndGoes) {
    const test::LogCapture log("app=debug");
    const auto a = make_app();
    const render::Rect button = a->overlay_button_rect(0);
    const std::vector<std::uint8_t> plain = pixels_of(a->framebuffer, button);
    const std::vector<std::string_view> names = {"land_value", "population", "demand", "catchment", "material", "none"};
    for (const std::string_view name : names) {
        a->press(app::panel_code::overlay_cycle);
        a->frame(frame_us, false);
        EXPECT_EQ(log.lines_with(fmt::format("map overlay of view 0: {}", name)).size(), 1u) << name;
        EXPECT_EQ(pixels_of(a->framebuffer, button) != plain, name != "none") << name;
        EXPECT_EQ(a->screen_desktop->press.exclusions.size(), name != "none" ? 1u : 0u) << name;
    }
    EXPECT_EQ(pixels_of(a->framebuffer, button), plain) << "the saved button picture is back";
    EXPECT_EQ(a->overlays[0].kind, OverlayKind::none);

    // The overlay menu's pick for its view, and a kind it already shows changes nothing.
    a->open_overlay_menu(0);
    app::AppWindowContext& context = *a->window_context();
    context.set_overlay(OverlayKind::passenger_demand);
    EXPECT_EQ(context.overlay_kind(), OverlayKind::passenger_demand);
    const std::size_t said = log.lines_with("map overlay of view 0:").size();
    a->set_overlay_kind(OverlayKind::passenger_demand, 0);
    EXPECT_EQ(log.lines_with("map overlay of view 0:").size(), said);
}

TEST_F(MapOverlays, TheOverlayMenuDrawsThePanelsOverlayButtonAgainAsItOpens) {
    const auto a = make_app();
    a->set_overlay_kind(OverlayKind::land_value, 0);
    a->frame(frame_us, false);
    const render::Rect button = a->overlay_button_rect(0);
    const std::vector<std::uint8_t> shown = pixels_of(a->framebuffer, button);
    // Whatever covered the button since it was drawn.
    a->screen_desktop->canvas.framebuffer().fill(button, 0);
    ASSERT_TRUE(a->open_overlay_menu(0));
    EXPECT_EQ(pixels_of(a->framebuffer, button), shown);
}

TEST_F(MapOverlays, OutsideModernNothingChangesAndAPressedCodeSaysWhy) {
    const test::LogCapture log("app=debug");
    app::Settings settings = first_start();
    app::apply_classic(settings);
    const auto a = make_app(settings);
    a->press(app::panel_code::overlay_cycle);
    a->set_overlay_kind(OverlayKind::land_value, 0);
    a->frame(frame_us, false);
    EXPECT_EQ(log.lines_with("map overlay not changed (classic true, screen 1, game true)").size(), 1u);
    EXPECT_EQ(a->overlays[0].kind, OverlayKind::none);
    EXPECT_FALSE(a->open_overlay_menu(0));
    EXPECT_FALSE(a->refresh_overlays());
}

TEST_F(MapOverlays, ASecondViewOfTheSameKindCopiesTheFirstsGrid) {
    const auto a = make_app();
    a->set_dual(true);
    a->frame(frame_us, false);
    a->set_overlay_kind(OverlayKind::population_density, 0);
    a->set_overlay_kind(OverlayKind::population_density, 1);
    EXPECT_EQ(a->overlays[0].refreshes, 1u);
    EXPECT_EQ(a->overlays[1].refreshes, 0u);
    EXPECT_EQ(a->overlays[1].grid.levels, a->overlays[0].grid.levels);
    EXPECT_TRUE(a->any_overlay_on());
    // Both icon boxes stay out of the pressed look.
    EXPECT_EQ(a->screen_desktop->press.exclusions.size(), 2u);
    run_hour(*a);
    EXPECT_TRUE(a->refresh_overlays());
    EXPECT_EQ(a->overlays[0].refreshes, 2u);
    EXPECT_EQ(a->overlays[1].refreshes, 0u);
    EXPECT_FALSE(a->refresh_overlays()) << "nothing new within the hour";
}

TEST_F(MapOverlays, TheCatchmentFollowsTheStationUnderThePointerAndKeepsIt) {
    const auto a = make_app();
    const sim::transport::Network& network = *a->session->network();
    std::optional<std::uint64_t> row;
    for (std::uint64_t r = 0; r < network.stations.rows && !row; ++r)
        if (network.stations.byte(r, 0) != 0) row = r;
    ASSERT_TRUE(row) << "MAP01 has a station";
    const render::Point cell{network.stations.byte(*row, 0), network.stations.byte(*row, 1)};
    a->centre_main_view(cell.x, cell.y, 15);
    a->frame(frame_us, false);
    const std::optional<render::Point> over = pixel_showing(*a, cell);
    ASSERT_TRUE(over);

    a->screen_desktop->input.pointer = *over;
    a->set_overlay_kind(OverlayKind::catchment, 0);
    EXPECT_EQ(a->overlay_stations[0], (app::StationRef{app::StationRef::station, *row}));
    EXPECT_TRUE(a->overlays[0].single_station);
    const std::uint64_t computed = a->overlays[0].refreshes;
    EXPECT_FALSE(a->refresh_overlays()) << "the pointer did not move";

    // Open land far from every station keeps the station's catchment.
    const render::Rect view = a->view_rect(0);
    for (const render::Point corner :
         {render::Point{view.x + 2, view.y + 2}, render::Point{view.x + view.width - 3, view.y + view.height - 3}}) {
        a->screen_desktop->input.pointer = corner;
        a->refresh_overlays();
    }
    EXPECT_EQ(a->overlay_stations[0], (app::StationRef{app::StationRef::station, *row}));
    EXPECT_EQ(a->overlays[0].refreshes, computed);
}

TEST_F(MapOverlays, TheLegendShowsOverTheButtonOfAViewWithAnOverlay) {
    const test::LogCapture log("app=debug");
    const auto a = make_app();
    const render::Rect button = a->overlay_button_rect(0);
    a->screen_desktop->input.pointer = {button.x + 3, button.y + 3};
    a->frame(frame_us, false);
    EXPECT_EQ(a->legend_view, -1) << "a view without an overlay shows no legend";

    a->set_overlay_kind(OverlayKind::land_value, 0);
    a->frame(frame_us, false);
    ASSERT_EQ(a->legend_view, 0);
    EXPECT_EQ(a->legend_kind, OverlayKind::land_value);
    const render::Rect r = a->legend_rect;
    EXPECT_GE(r.width, 98) << "a scale is at least 90 + 8 wide";
    // Left of the panel, four pixels off the view's right edge, its lower edge level with the button's.
    EXPECT_EQ(r.x + r.width, a->view_rect(0).x + a->view_rect(0).width - 4);
    EXPECT_EQ(r.y + r.height, button.y + button.height);
    EXPECT_EQ(
        log.lines_with(fmt::format("overlay legend of view 0 at {},{} {}x{}", r.x, r.y, r.width, r.height)).size(), 1u);
    // Drawn over the map: the box's frame colour at its corner.
    EXPECT_EQ(a->framebuffer.at({r.x, r.y}), 187);

    // Placed only when something changes; gone when the pointer leaves.
    a->frame(frame_us, false);
    EXPECT_EQ(log.lines_with("overlay legend of view 0 at").size(), 1u);
    a->screen_desktop->input.pointer = {button.x - 40, button.y};
    a->frame(frame_us, false);
    EXPECT_EQ(a->legend_view, -1);
    EXPECT_EQ(a->legend_rect, render::Rect{});

    // A box that fits nowhere goes to the first place anyway.
    const render::Rect huge = a->place_overlay_legend(0, {2000, 2000});
    EXPECT_EQ(huge.x, a->view_rect(0).x);
    EXPECT_EQ(huge.y, a->view_rect(0).y);
}

TEST_F(MapOverlays, TheBlendColoursTheMainViewUntilTheKindIsOff) {
    const auto a = make_app();
    const render::Rect view = a->view_rect(0);
    const std::vector<std::uint8_t> plain = pixels_of(a->framebuffer, view);
    // Frames that take no time run no tick: the vehicles in the view stay where the plain picture has them.
    a->set_overlay_kind(OverlayKind::catchment, 0);
    a->frame(0, false);
    EXPECT_NE(pixels_of(a->framebuffer, view), plain);
    a->set_overlay_kind(OverlayKind::none, 0);
    a->frame(0, false);
    EXPECT_EQ(pixels_of(a->framebuffer, view), plain);
}

TEST_F(MapOverlays, WithoutAPaletteTheIconIsPlain) {
    const auto a = make_app();
    a->set_overlay_kind(OverlayKind::land_value, 0);
    const render::Rect b = a->overlay_button_rect(0);
    // The icon's last row holds the five levels.
    const std::vector<std::uint8_t> coloured = pixels_of(a->framebuffer, {b.x + 3, b.y + 11, 8, 1});
    EXPECT_NE(coloured, std::vector<std::uint8_t>(8, 144));
    a->palette_lookup = nullptr;
    a->draw_overlay_button(false, 0);
    EXPECT_EQ(pixels_of(a->framebuffer, {b.x + 3, b.y + 11, 8, 1}), std::vector<std::uint8_t>(8, 144));
    EXPECT_EQ(a->framebuffer.at({b.x + 2, b.y + 4}), 187) << "the frame";
}

TEST_F(MapOverlays, AViewOpenedFromAnotherOrMovedIntoItsPlaceShowsThatOnesOverlay) {
    const auto a = make_app();
    a->set_canvas({1920, 1080});
    a->frame(frame_us, false);
    const app::StationRef station{app::StationRef::station, 0};
    const auto kinds = [&] {
        return std::vector<OverlayKind>{a->overlays[0].kind, a->overlays[1].kind, a->overlays[2].kind};
    };

    a->set_overlay_kind(OverlayKind::land_value, 0);
    a->overlay_stations[0] = station;
    a->set_dual(true);
    EXPECT_EQ(a->overlays[1].kind, OverlayKind::land_value) << "the second view opens as the main view shows";
    EXPECT_EQ(a->overlay_stations[1], station);
    EXPECT_EQ(a->overlay_button_backgrounds[1], a->overlay_button_backgrounds[0]);

    a->set_overlay_kind(OverlayKind::population_density, 1);
    a->open_third_view();
    ASSERT_TRUE(a->third_view);
    EXPECT_EQ(kinds(),
              (std::vector{OverlayKind::land_value, OverlayKind::population_density, OverlayKind::population_density}));

    a->set_overlay_kind(OverlayKind::passenger_demand, 2);
    a->close_view(1);
    EXPECT_EQ(a->overlays[1].kind, OverlayKind::passenger_demand) << "the third view took the second's place";

    a->open_third_view();
    a->set_overlay_kind(OverlayKind::land_value, 2);
    // Too narrow for three: the main view gives way and the others move right.
    a->set_canvas({1200, 800});
    a->frame(frame_us, false);
    EXPECT_FALSE(a->third_view);
    EXPECT_EQ(a->overlays[0].kind, OverlayKind::passenger_demand);
    EXPECT_EQ(a->overlays[1].kind, OverlayKind::land_value);
}
