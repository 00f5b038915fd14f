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
// whatever comes; the request is kept for the run's end, and the work of a catcher made within the
// hold still stops on one.
TEST(InterruptCatcher, AHoldLetsTheWorkGoOnAndKeepsTheRequest) {
    using vlm::os::CatcherSpan;
    using vlm::os::NotedRequest;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        std::optional<InterruptCatcher> work(std::in_place);
        vlm::os::end_work(work);
        EXPECT_FALSE(work) << "a catcher of a piece of work goes";

        std::optional<InterruptCatcher> run(std::in_place, NotedRequest::dropped, CatcherSpan::run);
        std::raise(signal);
        vlm::os::end_work(run);
        ASSERT_TRUE(run);
        EXPECT_FALSE(caught_interrupt()) << "the request noted before stops no work while held";
        ASSERT_TRUE(run->noted());
        run->resume();
        ASSERT_TRUE(caught_interrupt());
        run.reset();

        struct Case {
            NotedRequest inner;
            bool raise;
            bool kept;
        };
        for (const Case c : {Case{NotedRequest::handed_back, true, true}, Case{NotedRequest::dropped, true, false},
                             Case{NotedRequest::handed_back, false, false}}) {
            SCOPED_TRACE(testing::Message()
                         << "handed back " << (c.inner == NotedRequest::handed_back) << " raised " << c.raise);
            InterruptCatcher outer(NotedRequest::dropped, CatcherSpan::run);
            outer.hold();
            {
                const InterruptCatcher inner(c.inner);
                {
                    const InterruptCatcher innermost; // adds nothing: the one within the hold decides
                    if (c.raise) std::raise(signal);
                }
                EXPECT_EQ(caught_interrupt().has_value(), c.raise) << "the work within the hold stops";
                EXPECT_FALSE(outer.noted());
            }
            EXPECT_FALSE(caught_interrupt());
            EXPECT_EQ(outer.noted().has_value(), c.kept);
            if (c.kept) EXPECT_EQ(outer.noted()->exit_status, 128 + signal);
            outer.resume();
            EXPECT_EQ(caught_interrupt().has_value(), c.kept);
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
