// The timetable, purchase, placement, Super Project and programmed pause windows played through the
// program's input road on the generated game folder: the timetable's stop box, the vehicles it
// chooses and its scroll thumb, the placement tool's removal price, the purchase window's model
// frames and its sell mode over an empty slot, a main-map pick of a Super Project line that starts
// at the side edge, and texts that read in the language of their own window.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <vlm/app/app_window_context.hpp>
#include <vlm/app/original_texts.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/tools/tool_grid.hpp>
#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/number_field.hpp>

#include "log_capture.hpp"
#include "window_language_play.hpp"

namespace vlm {
namespace {

using test::click_at;
using test::pixels_of;
using test::window_name;

constexpr render::Size sizes[] = {{640, 480}, {1280, 960}};

constexpr std::uint16_t trains_schedule = 260, train_purchase = 258, bus_purchase = 263, hgv = 281, maglev = 282,
                        pause_item = 166, train_placement = 257, buses_schedule = 265;

class ToolWindowsPlay : public test::WindowLanguagePlay {
protected:
    void SetUp() override {
        app::tools::vehicle_choices() = {};
        app::tools::schedule_choices() = {};
    }
    void TearDown() override {
        app::tools::vehicle_choices() = {};
        app::tools::schedule_choices() = {};
    }

    sim::transport::Network& network() { return *game->session->network(); }
    sim::GameState& state() { return game->session->simulation().state; }

    /// The top-left corner of the open window `name`.
    render::Point corner_of(std::string_view name) const {
        for (const app::OpenWindow& w : game->window_manager->stack())
            if (w.entry->name == name) {
                const std::vector<render::Rect> rects = w.window->covered_rects();
                if (!rects.empty()) return {rects.front().x, rects.front().y};
            }
        ADD_FAILURE() << "window " << name << " is not open";
        return {};
    }
    void press(std::uint16_t code) { play(fmt::format(R"({{"do":"press","code":{}}})", code) + "\n"); }
    void escape() { play(test::key_tap("escape")); }
};

// A stop's figures as the station window's fields: passengers (the 16-bit column at byte 6, times
// 10), freight (the 16-bit column at byte 10, times 10) and the rank among the used stations by
// revenue (the 16-bit column at byte 8).
struct StopFigures {
    std::uint16_t passengers;
    std::uint8_t freight;
    int better; ///< used stations after the first with a larger revenue
};

void set_figures(sim::transport::Network& network, const StopFigures& f) {
    auto& stations = network.stations;
    stations.set_word_be(0, 6, f.passengers);
    stations.set_word_be(0, 10, f.freight);
    stations.set_word_be(0, 8, 10);
    // Two more used records, with a larger revenue when they count as better.
    for (std::uint64_t r = 1; r <= 2; ++r) {
        stations.set_byte(r, 0, static_cast<std::uint8_t>(40 + r));
        stations.set_byte(r, 1, 40);
        stations.set_word_be(r, 8, static_cast<int>(r) <= f.better ? std::uint16_t{200} : std::uint16_t{0});
    }
}

// The three fields of the stop box, right-aligned at x + 552: passengers, freight, rank.
std::vector<std::uint8_t> stop_fields(const render::Framebuffer8& fb, std::int32_t x) {
    std::vector<std::uint8_t> out;
    for (const std::int32_t y : {53, 72, 91}) {
        const std::vector<std::uint8_t> field = pixels_of(fb, {x + 552 - 32, y, 40, 14});
        out.insert(out.end(), field.begin(), field.end());
    }
    return out;
}

// Each figure is a number field whose cells are cleared: a figure drawn over the last stop's
// reads as a freshly opened window shows it, and the passengers are the station's 16-bit column.
TEST_F(ToolWindowsPlay, TheStopBoxShowsEachStopsFiguresAsAFreshWindowDoes) {
    const StopFigures many{10, 99, 2}, few{0, 0, 0};
    for (const render::Size size : sizes) {
        SCOPED_TRACE(window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        set_figures(network(), many);
        press(trains_schedule);
        ASSERT_TRUE(game->window_manager->is_open("tool_train_schedule"));
        const std::int32_t x = corner_of("tool_train_schedule").x;
        const std::vector<std::uint8_t> first = stop_fields(game->framebuffer, x);
        // The row clicked again after the stop's figures fell: fewer digits in every field.
        set_figures(network(), few);
        click_in_modal(256);
        const std::vector<std::uint8_t> redrawn = stop_fields(game->framebuffer, x);
        escape();
        press(trains_schedule);
        const std::vector<std::uint8_t> fresh = stop_fields(game->framebuffer, x);
        EXPECT_NE(first, fresh) << "the figures differ";
        EXPECT_EQ(redrawn, fresh);
        escape();

        // The passengers' column is big-endian: (0, 37) are 37 passengers, shown as 370.
        network().stations.set_byte(0, 6, 0);
        network().stations.set_byte(0, 7, 37);
        press(trains_schedule);
        const ui::Desktop& desktop = *game->screen_desktop;
        ASSERT_NE(desktop.resources.fonts.large16, nullptr);
        render::Framebuffer8 scratch(game->framebuffer.size());
        ui::Canvas canvas(scratch);
        ui::draw_number(canvas, *desktop.resources.fonts.large16, 370, x + 552, 53, 5, {}, 14);
        EXPECT_EQ(pixels_of(game->framebuffer, {x + 520, 53, 40, 14}), pixels_of(scratch, {x + 520, 53, 40, 14}));
        escape();

        // Freight and revenue are 16-bit columns too: 37 tons of freight show as 370, and a used
        // station whose revenue is larger only in its low byte still ranks before this one.
        network().stations.set_word_be(0, 10, 37);
        network().stations.set_word_be(0, 8, 200);
        network().stations.set_word_be(1, 8, 250);
        network().stations.set_word_be(2, 8, 100);
        press(trains_schedule);
        ui::draw_number(canvas, *desktop.resources.fonts.large16, 370, x + 552, 72, 5, {}, 14);
        ui::draw_number(canvas, *desktop.resources.fonts.large16, 2, x + 552, 91, 5, {}, 14);
        for (const std::int32_t y : {72, 91})
            EXPECT_EQ(pixels_of(game->framebuffer, {x + 520, y, 40, 14}), pixels_of(scratch, {x + 520, y, 40, 14}))
                << "the field at y " << y;
        escape();
    }
}

// In remove mode the placement tool's price is what taking the chosen train off books, with the
// fee rule off (twice the fee) and on (the single fee).
TEST_F(ToolWindowsPlay, TheRemovalPriceShownIsWhatTheRemovalBooks) {
    for (const render::Size size : sizes)
        for (const bool single_fee : {false, true}) {
            SCOPED_TRACE(testing::Message() << "single fee " << single_fee << ", " << window_name(size));
            app::tools::vehicle_choices() = {};
            ASSERT_NO_FATAL_FAILURE(start(size));
            // The clock held, so that the generated folder's train stays on its cell.
            window->elapsed_us = 0;
            network().rules.fix_transport_removal_fee = single_fee;
            const sim::transport::Vehicle& train = network().vehicles[0];
            ASSERT_EQ(train.flags & 1, 1) << "the train stands on the map";
            const int x = train.cars[0].x, y = train.cars[0].y, level = train.cars[0].level_dir & 15;
            game->centre_main_view(x, y, level);
            window->frames(2);
            press(train_placement);
            ASSERT_TRUE(game->window_manager->is_open("tool_train_placement"));
            click_in_modal(306);
            click_in_modal(1001);
            const render::Framebuffer8 shown = game->framebuffer;
            const std::int64_t cash = state().cash;
            play(fmt::format(R"({{"do":"click_cell","cell_x":{},"cell_y":{},"level":{}}})", x, y, level) + "\n");
            ASSERT_EQ(train.flags & 1, 0) << "the train is taken off";
            const std::int64_t booked = cash - state().cash;
            ASSERT_GT(booked, 0);
            // The price field drawn again over the shown screen with an amount (in the field's
            // style, placed from 16 pixels left of the window's corner): unchanged when the amount
            // is the one shown.
            const std::int32_t wx = corner_of("tool_train_placement").x - 16;
            const render::Rect field{wx, 390, 200, 30};
            const auto over = [&](std::int64_t amount) {
                render::Framebuffer8 scratch = shown;
                ui::Canvas canvas(scratch);
                ui::draw_number(canvas, *game->screen_desktop->resources.fonts.large16, amount, wx + 104, 402, 10,
                                ui::NumberStyle::from_word(0x1000101), 14);
                return pixels_of(scratch, field);
            };
            EXPECT_NE(over(booked * 2), pixels_of(shown, field)) << "another amount reads otherwise";
            EXPECT_EQ(over(booked), pixels_of(shown, field)) << "the shown price is the booked " << booked;
            escape();
        }
}

// Outside Classic the timetable window chooses a vehicle bought but not yet placed; in Classic it
// keeps the placed one shown before (the generated folder's train in slot 0, its bus in slot 30).
TEST_F(ToolWindowsPlay, TheTimetableChoosesABoughtVehicleNotYetPlacedOutsideClassic) {
    struct Case {
        const char* what;
        bool classic;
        std::uint16_t purchase, schedule;
        const char* name;
        std::uint16_t list_code, model_code, buy_code;
        int bought_slot;
        int edited; ///< the slot the stop edit goes to
    };
    // clang-format off
    const Case cases[] = {
        {"a Modern train",  false, train_purchase, trains_schedule, "tool_train_schedule", 310, 456, 1006, 4,  4},
        {"a Classic train", true,  train_purchase, trains_schedule, "tool_train_schedule", 310, 456, 1006, 4,  0},
        {"a Modern bus",    false, bus_purchase,   buses_schedule,  "tool_bus_schedule",   307, 498, 1002, 31, 31},
        {"a Classic bus",   true,  bus_purchase,   buses_schedule,  "tool_bus_schedule",   307, 498, 1002, 31, 30},
    };
    // clang-format on
    for (const render::Size size : sizes)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << window_name(size));
            app::tools::vehicle_choices() = {};
            app::tools::schedule_choices() = {};
            app::Settings settings = first_start();
            if (c.classic) app::apply_classic(settings);
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            window->elapsed_us = 0;
            press(c.purchase);
            click_in_modal(c.list_code);
            click_in_modal(c.model_code);
            click_in_modal(c.buy_code);
            escape();
            const sim::transport::Vehicle& bought = network().vehicles[static_cast<std::size_t>(c.bought_slot)];
            ASSERT_NE(bought.model, 0) << "bought";
            ASSERT_EQ(bought.flags & 1, 0) << "not on the map";
            const test::LogCapture log("app=info");
            press(c.schedule);
            ASSERT_TRUE(game->window_manager->is_open(c.name));
            click_in_modal(c.list_code);
            click_in_modal(1006);
            EXPECT_EQ(log.lines_with(fmt::format("schedule: schedule_stop slot={} ", c.edited)).size(), 1u);
            EXPECT_EQ(log.lines_with("schedule: schedule_stop ").size(), 1u);
            escape();
        }
}

// At the timetable's last scroll position the thumb ends inside the bar: nothing below the bar's
// bottom line changes, and scrolling back leaves the rows under it as a fresh window shows them.
TEST_F(ToolWindowsPlay, TheTimetablesScrollThumbStaysInsideItsBar) {
    for (const render::Size size : sizes)
        for (const bool classic : {false, true}) {
            SCOPED_TRACE(testing::Message() << (classic ? "Classic" : "Modern") << ", " << window_name(size));
            app::tools::schedule_choices() = {};
            app::Settings settings = first_start();
            if (classic) app::apply_classic(settings);
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            window->elapsed_us = 0;
            press(trains_schedule);
            ASSERT_TRUE(game->window_manager->is_open("tool_train_schedule"));
            const render::Point at = corner_of("tool_train_schedule");
            const render::Rect bar{at.x + 8, 224, 13, 112}, below{at.x + 8, 336, 13, 15};
            const std::vector<std::uint8_t> fresh_bar = pixels_of(game->framebuffer, bar),
                                            fresh_below = pixels_of(game->framebuffer, below);
            const auto wheel = [&](int dy) {
                play(fmt::format(R"({{"do":"wheel","dx":0,"dy":{},"x":{},"y":{}}})", dy, at.x + 164, at.y + 264) +
                     "\n");
            };
            wheel(-1);
            ASSERT_NE(app::tools::schedule_choices().first_row, 0) << "scrolled";
            EXPECT_NE(pixels_of(game->framebuffer, bar), fresh_bar) << "the thumb moved";
            EXPECT_EQ(pixels_of(game->framebuffer, below), fresh_below) << "at the last position";
            EXPECT_EQ(game->framebuffer.at({at.x + 14, 335}), 144) << "the thumb's bottom edge on the bar's last row";
            wheel(1);
            ASSERT_EQ(app::tools::schedule_choices().first_row, 0) << "scrolled back";
            EXPECT_EQ(pixels_of(game->framebuffer, below), fresh_below) << "scrolled back";
            escape();
        }
}

// The chosen model's frame lies one pixel outside its cell on every side, the right edge at the
// cell's left edge plus its width.
TEST_F(ToolWindowsPlay, TheChosenModelsFrameLiesOnePixelOutsideItsCell) {
    struct Case {
        const char* what;
        std::uint16_t window;
        const char* name;
        std::uint16_t model_code;
        std::int32_t x0, y0, width;
    };
    // clang-format off
    const Case cases[] = {
        {"train model 1",  train_purchase, "tool_train_purchase", 456,     9,  34, 135},
        {"train model 25", train_purchase, "tool_train_purchase", 476 + 4, 281, 34 + 19 * 4, 134},
        {"train model 32", train_purchase, "tool_train_purchase", 487,     133, 226, 122},
        {"bus model 45",   bus_purchase,   "tool_bus_purchase",   498 + 2, 9,  33 + 19 * 2, 102},
    };
    // clang-format on
    constexpr std::uint8_t chosen = 204;
    for (const render::Size size : sizes) {
        ASSERT_NO_FATAL_FAILURE(start(size));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << window_name(size));
            press(c.window);
            ASSERT_TRUE(game->window_manager->is_open(c.name));
            click_in_modal(c.model_code);
            const render::Point at = corner_of(c.name);
            const std::int32_t left = at.x + c.x0 - 1, right = at.x + c.x0 + c.width;
            const std::int32_t top = at.y + c.y0 - 1, bottom = at.y + c.y0 + 18;
            const render::Framebuffer8& fb = game->framebuffer;
            for (const std::int32_t y : {top, top + 9, bottom}) {
                EXPECT_EQ(fb.at({left, y}), chosen) << "left edge, y " << y;
                EXPECT_EQ(fb.at({right, y}), chosen) << "right edge, y " << y;
            }
            for (const std::int32_t x : {left + 1, right - 1}) {
                EXPECT_EQ(fb.at({x, top}), chosen) << "top edge, x " << x;
                EXPECT_EQ(fb.at({x, bottom}), chosen) << "bottom edge, x " << x;
            }
            EXPECT_NE(fb.at({right - 1, top + 9}), chosen) << "the cell itself is not framed";
            escape();
        }
    }
}

// The cards of the models, made here: the generated folder has none.
class CardPictures final : public ui::PictureSource {
public:
    explicit CardPictures(ui::PictureSource* inner) : inner_(inner) {}
    const formats::IndexedImage* picture(std::string_view name) override {
        if (name.starts_with("TCARD")) return &card_;
        return inner_ != nullptr ? inner_->picture(name) : nullptr;
    }
    std::vector<std::uint8_t> data_file(std::string_view name) override {
        return inner_ != nullptr ? inner_->data_file(name) : std::vector<std::uint8_t>{};
    }

    ui::PictureSource* inner() const { return inner_; }

private:
    ui::PictureSource* inner_;
    formats::IndexedImage card_{150, 96, std::vector<std::uint8_t>(150 * 96, 77)};
};

// Switched to sell mode over an empty slot, the window shows no card and no figures where the
// chosen model's stood, as a window opened in that state shows.
TEST_F(ToolWindowsPlay, SellModeOverAnEmptySlotShowsNoCardAndNoFigures) {
    struct Case {
        const char* what;
        std::uint16_t window;
        const char* name;
        std::uint16_t slot_code, model_code;
        std::int32_t card_x;
    };
    // clang-format off
    const Case cases[] = {
        {"a train window", train_purchase, "tool_train_purchase", 306 + 5, 456 + 2, 8 + 256},
        {"a bus window",   bus_purchase,   "tool_bus_purchase",   306 + 4, 498 + 1, 8},
    };
    // clang-format on
    for (const render::Size size : sizes)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << window_name(size));
            app::tools::vehicle_choices() = {};
            ASSERT_NO_FATAL_FAILURE(start(size));
            // The windows large enough to hold the card and its figures, as the game's are.
            ui::Desktop& desktop = *game->screen_desktop;
            formats::R9Fmt own = data_->assets.fmt;
            own.windows[32].width = 440;
            own.windows[37].width = 250;
            for (const std::size_t w : {32u, 37u})
                own.windows[w].height = 350;
            desktop.set_texts(&own, desktop.resources.dialogs, desktop.resources.names);
            CardPictures cards(desktop.resources.pictures);
            desktop.resources.pictures = &cards;
            press(c.window);
            ASSERT_TRUE(game->window_manager->is_open(c.name));
            const render::Point at = corner_of(c.name);
            const render::Rect card{at.x + c.card_x, at.y + 240, 176, 104};
            click_in_modal(c.slot_code);
            click_in_modal(c.model_code);
            const std::vector<std::uint8_t> bought = pixels_of(game->framebuffer, card);
            click_in_modal(1001);
            const std::vector<std::uint8_t> sold = pixels_of(game->framebuffer, card);
            escape();
            // Opened again in sell mode over the same empty slot.
            app::tools::vehicle_choices().sell[c.window == bus_purchase] = true;
            press(c.window);
            ASSERT_TRUE(game->window_manager->is_open(c.name));
            const std::vector<std::uint8_t> fresh = pixels_of(game->framebuffer, card);
            EXPECT_NE(bought, fresh) << "the card and the figures stood there";
            EXPECT_EQ(sold, fresh);
            escape();
            desktop.resources.pictures = cards.inner();
            desktop.set_texts(&data_->assets.fmt, desktop.resources.dialogs, desktop.resources.names);
        }
}

// With the project map on, a main-map cell picks the line through it also where that line starts at
// the map's side edge: the press picks a start in the edge column (or on row 6), and the line from
// that start runs through the cell.
TEST_F(ToolWindowsPlay, AMainMapCellPicksItsSuperProjectLineAlsoFromTheSideEdge) {
    struct Case {
        const char* what;
        int flag;
        app::tools::ScreenCell cell;
        bool edge;
    };
    // clang-format off
    const Case cases[] = {
        {"near the right edge column",      0, {124, 90}, true},
        {"below the right edge's corner",   0, {118, 100}, true},
        {"toward the left edge column", 1, {14, 110}, true},
        {"far below the left corner", 1, {20, 112}, true},
        {"a line from row 6",               0, {60, 40},  false},
    };
    // clang-format on
    constexpr int level = 3;
    const std::regex pick(R"(super project 0: pick P \((-?\d+), (-?\d+)\))");
    for (const render::Size size : sizes)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << window_name(size));
            app::Settings settings = first_start();
            settings.modern.project_map = true;
            ASSERT_NO_FATAL_FAILURE(start(size, settings));
            state().cash = 100'000'000;
            // The cell to the right of the view's middle, clear of the window beside the menu.
            game->centre_main_view(std::max(c.cell.x - 5, 0), c.cell.y, level);
            window->frames(2);
            press(hgv);
            ASSERT_TRUE(game->window_manager->is_open("tool_hgv"));
            click_in_modal(1000 + static_cast<std::uint32_t>(c.flag));
            const test::LogCapture log("app=info");
            play(fmt::format(R"({{"do":"click_cell","cell_x":{},"cell_y":{},"level":{}}})", c.cell.x, c.cell.y, level) +
                 "\n");
            const std::vector<std::string> lines = log.lines_with("super project 0: pick P (");
            ASSERT_EQ(lines.size(), 1u);
            std::smatch m;
            ASSERT_TRUE(std::regex_search(lines[0], m, pick)) << lines[0];
            const int x = std::stoi(m[1]), y = std::stoi(m[2]);
            if (c.edge) {
                EXPECT_EQ(x, c.flag == 0 ? 127 : 0);
                EXPECT_GT(y, 0);
            } else {
                EXPECT_EQ(y, 0);
            }
            // Down the line from its first cell, row y + 6 of the map.
            app::tools::ScreenCell cell{x, y + 6};
            const int along = c.flag == 0 ? app::tools::down_left : app::tools::down_right;
            while (cell.y < c.cell.y)
                cell = app::tools::step_cell(cell, along, 1);
            EXPECT_EQ(cell.x, c.cell.x) << "the picked line runs through the cell";
            EXPECT_EQ(cell.y, c.cell.y);
            escape();
        }
}

// Window texts that the program writes into a window read in that window's language, which stays
// German under German window texts when English is chosen: the purchase window's OK caption, the
// Super Project's state boxes and its buy-out labels, and the programmed pause's date.
TEST_F(ToolWindowsPlay, TextsInAWindowReadInThatWindowsLanguage) {
    // The maglev's window, whose opening brings no news when the project is under way.
    constexpr std::uint32_t windows[] = {32, 56, 11}; // purchase, maglev, programmed pause
    expect_in_window_language(sizes, windows, [&](render::Size size, app::Settings settings) {
        settings.modern.sp_build_over = true;
        start(size, settings);
        state().cash = 100'000'000;
        ShownParts s;

        // The OK caption is written over the OK box (the window's last button) and beyond it.
        press(train_purchase);
        const render::Point p = corner_of("tool_train_purchase");
        s.emplace_back("OK caption", pixels_of(game->framebuffer, {p.x, p.y, 100, 40}));
        escape();

        // The buy-out panel of a project not yet accepted, then the state boxes of one under way.
        press(maglev);
        const render::Point h = corner_of("tool_maglev");
        s.emplace_back("buy-out labels", pixels_of(game->framebuffer, {h.x, h.y + 344, 288, 63}));
        escape();
        state().super_projects[1].state = 1;
        press(maglev);
        std::vector<std::uint8_t> boxes = pixels_of(game->framebuffer, {h.x + 8, 49, 256, 20});
        const std::vector<std::uint8_t> status = pixels_of(game->framebuffer, {h.x + 8, 331, 256, 20});
        boxes.insert(boxes.end(), status.begin(), status.end());
        s.emplace_back("state boxes", std::move(boxes));
        escape();

        press(pause_item);
        EXPECT_TRUE(game->window_manager->is_open("pause_program"));
        const render::Point d = corner_of("pause_program");
        s.emplace_back("pause date", pixels_of(game->framebuffer, {d.x + 24, d.y + 92, 96, 14}));
        escape();
        return s;
    });
}

} // namespace
} // namespace vlm
