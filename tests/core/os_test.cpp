#include <csignal>

#include <gtest/gtest.h>

#include <vlm/core/os.hpp>

namespace {

using vlm::os::caught_interrupt;
using vlm::os::InterruptCatcher;

TEST(Os, TheProcessAndItsProgram) {
    EXPECT_TRUE(vlm::os::process_running(vlm::os::process_id()));
    EXPECT_FALSE(vlm::os::process_running(0));
    EXPECT_FALSE(vlm::os::process_running(std::uint64_t{1} << 40)); // beyond any process id
    EXPECT_EQ(vlm::os::program_path().filename(), "core_test");
}

TEST(InterruptCatcher, NotesTheFirstSignalAndForgetsItAtTheEnd) {
    struct Case {
        int signal;
        std::string_view name;
        int exit_status;
    };
    for (const Case& c : {Case{SIGINT, "SIGINT", 130}, Case{SIGTERM, "SIGTERM", 143}}) {
        SCOPED_TRACE(c.name);
        {
            const InterruptCatcher catcher;
            EXPECT_FALSE(caught_interrupt());
            std::raise(c.signal);
            const auto caught = caught_interrupt();
            ASSERT_TRUE(caught);
            EXPECT_EQ(caught->name, c.name);
            EXPECT_EQ(caught->exit_status, c.exit_status);
        }
        EXPECT_FALSE(caught_interrupt());
    }
}

TEST(InterruptCatcherDeath, TheSecondSignalEndsTheProgramAtOnce) {
    EXPECT_EXIT(
        {
            const InterruptCatcher catcher;
            std::raise(SIGINT);
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    // Without a catcher the signal has its usual effect again.
    EXPECT_EXIT(
        {
            { const InterruptCatcher catcher; }
            std::raise(SIGINT);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}

} // namespace

namespace {

int handed_back = 0;
void count_handed_back(int) {
    ++handed_back;
}

} // namespace

// A request that a catcher noted while work went on to its end is dropped when the catcher goes, or,
// where the program's own handling must still see it (a window library's), handed back to that
// handling once it is back.
TEST(InterruptCatcher, DropsOrHandsBackTheNotedRequest) {
    struct Case {
        vlm::os::NotedRequest noted;
        bool raise;
        int handed;
    };
    const Case cases[] = {
        {vlm::os::NotedRequest::dropped, true, 0},
        {vlm::os::NotedRequest::handed_back, true, 1},
        {vlm::os::NotedRequest::handed_back, false, 0},
    };
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << signal << " handed back: " << (c.noted == vlm::os::NotedRequest::handed_back)
                         << " raised: " << c.raise);
            const auto before = std::signal(signal, count_handed_back);
            handed_back = 0;
            {
                const InterruptCatcher catcher(c.noted);
                {
                    const InterruptCatcher inner; // adds nothing: the outer one decides
                    if (c.raise) std::raise(signal);
                }
                EXPECT_EQ(handed_back, 0);
                EXPECT_EQ(caught_interrupt().has_value(), c.raise);
            }
            EXPECT_EQ(handed_back, c.handed);
            EXPECT_FALSE(caught_interrupt());
            std::signal(signal, before);
        }
    }
}
