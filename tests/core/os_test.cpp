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
