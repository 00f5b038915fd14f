#include <csignal>
#include <optional>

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

// A catcher that spans a run holds where the run's work ends, so that its last writes are made
// whatever comes, also by work that makes a catcher of its own; the request is kept for the run's
// end and stops the work again once the hold is taken off.
TEST(InterruptCatcher, AHoldLetsTheWorkGoOnAndKeepsTheRequest) {
    using vlm::os::CatcherSpan;
    using vlm::os::NotedRequest;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::optional<InterruptCatcher> work(std::in_place);
        vlm::os::end_work(work);
        EXPECT_FALSE(work) << "a catcher of one task goes";

        struct Case {
            const char* what;
            bool before; // raised before the hold, else within it
            bool inner;  // by work within the hold that makes its own catcher
        };
        for (const Case c : {Case{"before the hold", true, false}, Case{"while held", false, false},
                             Case{"while held, within the work's catcher", false, true}}) {
            SCOPED_TRACE(c.what);
            std::optional<InterruptCatcher> run(std::in_place, NotedRequest::dropped, CatcherSpan::run);
            EXPECT_FALSE(run->noted());
            if (c.before) std::raise(signal);
            vlm::os::end_work(run);
            ASSERT_TRUE(run) << "held, not ended";
            if (c.inner) {
                const InterruptCatcher inner(NotedRequest::handed_back);
                std::raise(signal);
                EXPECT_FALSE(caught_interrupt()) << "the work goes on";
            } else if (!c.before) {
                std::raise(signal);
            }
            EXPECT_FALSE(caught_interrupt()) << "no work stops while held";
            ASSERT_TRUE(run->noted());
            EXPECT_EQ(run->noted()->exit_status, 128 + signal);
            run->resume();
            EXPECT_TRUE(caught_interrupt()) << "the request stops the work after the hold";
        }
        EXPECT_FALSE(caught_interrupt());
    }
}

TEST(InterruptCatcherDeath, TheSecondSignalEndsTheProgramAlsoWhileHeld) {
    using vlm::os::CatcherSpan;
    using vlm::os::NotedRequest;
    EXPECT_EXIT(
        {
            InterruptCatcher catcher(NotedRequest::dropped, CatcherSpan::run);
            std::raise(SIGINT);
            catcher.hold();
            std::raise(SIGTERM);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    // The request of the work within the hold comes to the held one as a second.
    EXPECT_EXIT(
        {
            InterruptCatcher catcher(NotedRequest::dropped, CatcherSpan::run);
            catcher.hold();
            std::raise(SIGINT);
            {
                const InterruptCatcher inner(NotedRequest::handed_back);
                std::raise(SIGTERM);
            }
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}
