/*
 * Checks two start-up helpers against tables of rows: the lookup of a map from typed text, and the
 * confining of the mouse pointer. The lookup is a plain call per row. The confinement keeps state,
 * so its rows run in order on one object, and a fake platform records what it is asked.
 */
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/map_choice.hpp>
#include <vlm/app/mouse_confine.hpp>

#include "log_capture.hpp"

using namespace vlm;

TEST(FindMap, NumbersAndNames) {
    std::vector<app::GameMap> maps(3);
    maps[0].scenario = 1;
    maps[0].name = "KLEINSTADT";
    maps[1].scenario = 2;
    maps[1].name = "HAFEN AM SEE";
    // Scenario 10 sits at index 2, so "10" finds it by its number while "3", the count of maps,
    // finds nothing. Its name also contains "see", which makes the order of the maps decide that
    // row.
    maps[2].scenario = 10;
    maps[2].name = "SEENPLATTE";
    struct Row {
        std::string_view text;
        std::optional<std::size_t> index;
    };
    // clang-format off
    const Row rows[] = {
        {"1", 0}, {"01", 0}, {"10", 2}, {"3", std::nullopt}, {"0", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"18446744073709551617", std::nullopt},  // wraps to 1 in a parser without overflow checks
        {"99999999999999999999999", std::nullopt},
        {"see", 1},                              // the first in the data's order
        {"platte", 2}, {"NOPE", std::nullopt}, {"-1", std::nullopt}, {"1 ", std::nullopt},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(app::find_map(maps, r.text), r.index);
    }
}

namespace {

struct FakeGrabber final : app::MouseGrabber {
    bool accept = true;
    // Holds refused requests too, since the push comes before the answer.
    std::vector<bool> asked;
    bool grab(bool on) override {
        asked.push_back(on);
        return accept;
    }
};

} // namespace

TEST(MouseConfine, FollowsTheSituation) {
    FakeGrabber grabber;
    {
        app::MouseConfine confine(grabber);
        struct Row {
            app::ConfineSituation situation;
            bool applied;
        };
        // clang-format off
        const Row rows[] = {
            {{true,  true,  false, false}, true},
            {{true,  true,  false, false}, true},   // unchanged: the platform is not asked again
            {{true,  true,  false, true }, false},  // Ctrl+Alt frees the pointer
            {{true,  true,  false, false}, true},
            {{true,  false, false, false}, false},  // focus lost
            {{true,  true,  true,  false}, false},  // a dialog is up
            {{false, true,  false, false}, false},
            {{true,  true,  false, false}, true},
        };
        // clang-format on
        for (const Row& r : rows)
            confine.update(r.situation);
        // Eight updates make five requests: rows 1, 3, 4, 5 and 8 change the state, while 2, 6 and
        // 7 repeat it.
        EXPECT_EQ(grabber.asked, (std::vector<bool>{true, false, true, false, true}));
        EXPECT_TRUE(confine.applied());
    }
    // Readable here because the grabber is declared outside the block and outlives the
    // confinement.
    EXPECT_EQ(grabber.asked.back(), false); // the end lets go

    FakeGrabber refusing;
    refusing.accept = false;
    const test::LogCapture log;
    {
        app::MouseConfine confine(refusing);
        confine.update({true, true, false, false});
        EXPECT_FALSE(confine.applied());
    }
    EXPECT_EQ(log.lines_with("mouse confine on refused by the platform").size(), 1u);
    // The release at the block's end is asked for even though the grab was refused, so both
    // refusals are logged.
    EXPECT_EQ(log.lines_with("mouse confine off refused by the platform").size(), 1u);
}
