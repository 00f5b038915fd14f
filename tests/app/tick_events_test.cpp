/*
 * Tests how the events of a simulation tick become messages for the player. handle_events receives
 * a FakeHost, asks it for texts from the game's executable, and hands back messages and news,
 * which the host stores in one list in order of arrival. The table test compares that list and the
 * log with the expected outcome of each row. A separate test covers how the bits of a number
 * select portrait swaps.
 */
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/session.hpp>
#include <vlm/app/tick_events.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

using namespace vlm;
using app::LogKind;
using sim::Event;
using sim::EventKind;

namespace {

// Holds either kind of call. For news the id is stored in dialog, speaker stays 0, and news is
// true, so a news item cannot pass for a message.
struct Queued {
    std::int32_t speaker = 0;
    std::int32_t dialog = 0;
    std::optional<std::string> argument;
    std::optional<LogKind> kind;
    std::optional<ui::PortraitRemap> remap;
    bool news = false;
};

bool same_remap(const std::optional<ui::PortraitRemap>& a, const std::optional<ui::PortraitRemap>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Past the first check both sides are set or both are empty, so an empty a settles the result
    // before anything is dereferenced. An empty remap differs from one whose swaps are all false.
    return !a || (a->swap_17 == b->swap_17 && a->swap_19 == b->swap_19 && a->swap_28 == b->swap_28 &&
                  a->swap_30 == b->swap_30);
}

struct FakeHost final : app::TickEventHost {
    app::GameSession* game = nullptr;
    std::map<std::uint32_t, std::string> texts;
    std::vector<Queued> queued;

    app::GameSession* session() override { return game; }
    std::string exe_text(std::uint32_t offset) override {
        const auto it = texts.find(offset);
        // An unknown offset gives an empty string, which is how a row leaves a text out of the
        // executable.
        return it == texts.end() ? std::string() : it->second;
    }
    void queue_message(std::int32_t speaker, std::int32_t dialog, std::optional<std::string> argument,
                       std::optional<LogKind> kind, std::optional<ui::PortraitRemap> remap) override {
        queued.push_back({speaker, dialog, std::move(argument), kind, remap, false});
    }
    void queue_news(std::int32_t id, ui::PortraitRemap remap) override {
        queued.push_back({0, id, std::nullopt, std::nullopt, remap, true});
    }
};

} // namespace

TEST(TickEvents, PortraitRemapBits) {
    // The bits do not follow the order of the members in the initializer: 0b0010 sets the first,
    // 0b1000 the second, 0b0100 the third and 0b0001 the fourth.
    struct Row {
        std::int32_t value;
        ui::PortraitRemap remap;
    };
    // clang-format off
    const Row rows[] = {
        {0b0010, {true, false, false, false}},
        {0b1000, {false, true, false, false}},
        {0b0100, {false, false, true, false}},
        {0b0001, {false, false, false, true}},
        {0b1111, {true, true, true, true}},
        {0,      {}},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_TRUE(same_remap(app::portrait_remap_of(r.value), r.remap));
    }
}

TEST(TickEvents, EachKindQueuesItsMessage) {
    const test::TempDir dir;
    cli::test::write_twin_game(dir.path());
    const auto game =
        app::GameSession::new_game(dir / "MAP03", 3, &cli::test::twin_tables(), {}, {}, nullptr, nullptr, false);
    // The default texts hold no new year greeting, so that row gets its warning without a map of
    // its own. The %s in the milestone text shows that just the number is filled in here.
    const std::map<std::uint32_t, std::string> texts{
        {app::milestone_text_offset, "%ld Milliarden %s"},
        {app::track_milestone_text_offset, "Strecke %ld km"},
        {app::takeover_text_offset, "Jemand kauft Ihre Aktien"},
        {app::christmas_text_offset, "Frohe Weihnachten"},
    };
    // The two numbers of an event mean different things by kind. The broker's 4 and 31 become
    // dialog 4 from speaker 31, and the annual report uses its second number, 7, as the dialog.
    // Track milestone level 2 shows that level's 500 km rather than the 600 passed in, while level
    // 7 lies past the table and shows its own 333. Both numbers of a bank reminder are ignored.
    struct Row {
        const char* what;
        std::vector<Event> events;
        std::map<std::uint32_t, std::string> texts;
        std::vector<Queued> queued;
        const char* warning; // a line logged at warning level, or null
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"two bank reminders", {{EventKind::loan_reminder, 1, 2}, {EventKind::loan_reminder, 3, 4}}, texts,
         {{33, 9, {}, LogKind::bank, {}}, {33, 9, {}, LogKind::bank, {}}}, nullptr},
        {"annual report", {{EventKind::annual_report, 100, 7}}, texts, {{33, 7, {}, LogKind::advisor, {}}}, nullptr},
        {"milestone", {{EventKind::milestone, 5, 0}}, texts,
         {{1135, 1, "5 Milliarden %s", LogKind::advisor, {}}}, nullptr},
        {"milestone without a number", {{EventKind::milestone, 5, 0}}, {{app::milestone_text_offset, "ohne"}}, {},
         "milestone text without %ld; not shown"},
        {"milestone without a text", {{EventKind::milestone, 5, 0}}, {}, {}, nullptr},
        {"track milestone level 2", {{EventKind::track_milestone, 2, 600}}, texts,
         {{1135, 1, "Strecke 500 km", LogKind::advisor, {}}}, nullptr},
        {"track milestone past the levels", {{EventKind::track_milestone, 7, 333}}, texts,
         {{1135, 1, "Strecke 333 km", LogKind::advisor, {}}}, nullptr},
        {"news", {{EventKind::news_fired, 23, 0b0010}}, texts,
         {{0, 23, {}, {}, ui::PortraitRemap{true, false, false, false}, true}}, nullptr},
        {"broker", {{EventKind::broker_message, 4, 31}}, texts, {{31, 4, {}, LogKind::stock, {}}}, nullptr},
        {"takeover", {{EventKind::takeover_warning, 1, 50}}, texts,
         {{1035, 14, "Jemand kauft Ihre Aktien", LogKind::stock, {}}}, nullptr},
        {"takeover without a text", {{EventKind::takeover_warning, 1, 50}}, {}, {}, nullptr},
        {"christmas", {{EventKind::greeting, 2, 0b0001}}, texts,
         {{1135, 12, "Frohe Weihnachten", LogKind::news, ui::PortraitRemap{false, false, false, true}}}, nullptr},
        {"new year without a text", {{EventKind::greeting, 3, 0}}, texts, {},
         "greeting 3 not shown: no text DS:0x3259 in the executable tables"},
        {"lost and the rest only log", {{EventKind::lost, -5, 0}, {EventKind::tax_paid, 1, 0},
                                        {EventKind::season, 2, 0}}, texts, {}, nullptr},
    };
    // clang-format on
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        FakeHost host;
        host.game = game.get();
        host.texts = r.texts;
        // Started anew for each row and before the events are handled, so the line counts below
        // belong to this row alone.
        const test::LogCapture log;
        app::handle_events(host, r.events);
        // Stops on a wrong count, because the loop indexes both lists by the expected size.
        ASSERT_EQ(host.queued.size(), r.queued.size());
        for (std::size_t i = 0; i < r.queued.size(); ++i) {
            const Queued& got = host.queued[i];
            const Queued& want = r.queued[i];
            EXPECT_EQ(got.speaker, want.speaker);
            EXPECT_EQ(got.dialog, want.dialog);
            EXPECT_EQ(got.argument, want.argument);
            EXPECT_EQ(got.kind, want.kind);
            EXPECT_EQ(got.news, want.news);
            EXPECT_TRUE(same_remap(got.remap, want.remap));
        }
        // Every event logs one such line, even one that queues nothing: the last row has three
        // events, three lines and no message.
        EXPECT_EQ(log.lines_with("event ").size(), r.events.size());
        // A null warning means that the row makes no check, not that the log has to be free of
        // warnings.
        if (r.warning != nullptr) {
            EXPECT_EQ(log.lines_with(r.warning).size(), 1u);
        }
    }
}
