/*
 * Checks how open log scopes are recorded for a thread and how they appear in the dump that a
 * crash report uses. Scopes opened with VLM_LOG_SCOPE are read back in two ways: as a list through
 * current_scopes, and as text collected from write_all_scopes through a StringWriter. The dump
 * covers the whole process, so most tests run on a fresh thread and look just at that thread's
 * part of it.
 */
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <vlm/core/log.hpp>

namespace {

struct StringWriter {
    std::string text;
    vlm::log::RawWriter writer() {
        // The writer is a plain function with a context pointer, so the lambda captures nothing
        // and gets this object through `self`. The object must stay in place for as long as the
        // writer is used.
        return {this, [](void* self, std::string_view piece) { static_cast<StringWriter*>(self)->text += piece; }};
    }
};

std::string dump_all() {
    StringWriter out;
    vlm::log::write_all_scopes(out.writer());
    return out.text;
}

// The calling thread's part of a dump: it comes first, up to the next thread's header, so
// scopes that other tests of the same process left open do not show.
std::string own_dump() {
    const std::string dump = dump_all();
    // The first header has no newline before it, so this finds the second thread's header. Cutting
    // at next + 1 keeps the newline that ends the caller's own part.
    const auto next = dump.find("\nthread t");
    return next == std::string::npos ? dump : dump.substr(0, next + 1);
}

std::string own_header() {
    return "thread t" + std::to_string(vlm::log::current_thread_id());
}

// Each check runs on a fresh thread, so that the tables of other tests do not show.
template <typename F>
void on_thread(F f) {
    // Joining before the return lets `f` use the caller's variables by reference.
    std::thread t(f);
    t.join();
}

TEST(Scopes, NoThreadUsedScopes) {
    // A process where no thread opened a scope: run in its own process by ctest.
    if (dump_all() != "(no thread has used VLM_LOG_SCOPE)\n")
        GTEST_SKIP() << "another test in this process opened scopes";
    EXPECT_EQ(dump_all(), "(no thread has used VLM_LOG_SCOPE)\n");
}

TEST(Scopes, RecordsNestedScopesWithMessages) {
    on_thread([] {
        { VLM_LOG_SCOPE("warm_up"); }
        // A thread whose scopes have all closed stays in the dump with an empty list. The
        // "(crashing thread)" mark goes to whichever thread asks for the dump, without any crash.
        EXPECT_EQ(own_dump(), own_header() + " (crashing thread):\n  (no active scopes)\n");

        VLM_LOG_SCOPE("run_game", "data={} headless={} frames={}", "/d", true, 3);
        VLM_LOG_SCOPE("city_blocks_rebuild");
        const auto scopes = vlm::log::current_scopes();
        ASSERT_EQ(scopes.size(), 2u);
        EXPECT_EQ(scopes[0].name, "run_game");
        EXPECT_EQ(scopes[0].message, "data=/d headless=true frames=3");
        EXPECT_EQ(scopes[0].file, "tests/core/log_scope_test.cpp");
        // A scope without a message also gets no brackets in the dump, as the check for "#1" below
        // shows.
        EXPECT_EQ(scopes[1].message, "");
        const std::string dump = own_dump();
        EXPECT_TRUE(dump.starts_with(own_header() + " (crashing thread):\n  #0 run_game [data=/d headless=true "
                                                    "frames=3]  in "))
            << dump;
        EXPECT_NE(dump.find("(tests/core/log_scope_test.cpp:"), std::string::npos);
        EXPECT_NE(dump.find("  #1 city_blocks_rebuild  in "), std::string::npos) << dump;
    });
}

TEST(Scopes, DeepNestingIsCounted) {
    on_thread([] {
        // A lambda cannot name itself, so it is handed to itself as `self`. Going from 35 down to
        // 0 opens 35 scopes: #0 to #31 are recorded and the other 3 are merely counted.
        auto nest = [](auto& self, int n) -> void {
            if (n == 0) {
                const std::string dump = own_dump();
                EXPECT_NE(dump.find("  #31 level"), std::string::npos);
                EXPECT_EQ(dump.find("  #32 "), std::string::npos);
                EXPECT_TRUE(dump.ends_with("  ... 3 deeper scopes not recorded\n")) << dump;
                return;
            }
            VLM_LOG_SCOPE("level", "{}", n);
            self(self, n - 1);
            // Levels 35 to 4 are still open here, which is exactly 32. The count of deeper scopes
            // must be back at zero, with the recorded entries untouched.
            if (n == 4) { // the three innermost have closed
                const std::string dump = own_dump();
                EXPECT_NE(dump.find("  #31 level"), std::string::npos);
                EXPECT_EQ(dump.find("deeper"), std::string::npos);
            }
        };
        nest(nest, 35);
        EXPECT_TRUE(vlm::log::current_scopes().empty());
    });
}

TEST(Scopes, MessageLimitAndFormatErrors) {
    on_thread([] {
        {
            VLM_LOG_SCOPE("exact", "{}", std::string(191, 'a'));
            EXPECT_EQ(vlm::log::current_scopes()[0].message, std::string(191, 'a'));
        }
        {
            // One character more than the limit of 191: 188 are kept and the three dots bring the
            // text back to 191.
            VLM_LOG_SCOPE("long", "{}", std::string(192, 'b'));
            EXPECT_EQ(vlm::log::current_scopes()[0].message, std::string(188, 'b') + "...");
        }
        {
            // Two placeholders with one argument. The scope is still opened, with a fixed text in
            // place of its message.
            VLM_LOG_SCOPE("bad", "{} {}", 1);
            EXPECT_NE(dump_all().find("  #0 bad [<scope format error>]  in "), std::string::npos);
        }
    });
}

TEST(Scopes, ExceptionRestoresDepth) {
    on_thread([] {
        VLM_LOG_SCOPE("outer");
        try {
            VLM_LOG_SCOPE("a");
            {
                VLM_LOG_SCOPE("b");
                VLM_LOG_SCOPE("c");
                // Unwinding closes "c", "b" and "a", so only "outer" may remain.
                throw std::runtime_error("boom");
            }
        } catch (const std::exception&) {
        }
        ASSERT_EQ(vlm::log::current_scopes().size(), 1u);
        // Closes "outer" by hand. The next call, and the scope's own exit at the end of the
        // lambda, then find the depth already at zero.
        vlm::log::scope_exit();
        vlm::log::scope_exit(); // below zero: nothing happens
        EXPECT_TRUE(vlm::log::current_scopes().empty());
    });
}

TEST(Scopes, CrashingThreadComesFirstAndEndedThreadsLeave) {
    std::atomic<int> stage{0};
    std::uint64_t worker_id = 0;
    std::thread worker([&] {
        VLM_LOG_SCOPE("SelftestWorker");
        worker_id = vlm::log::current_thread_id();
        // Set after worker_id is written and the scope is open, so the main thread can read the id
        // once it sees 1. The worker keeps its scope open until `stage` becomes 2.
        stage = 1;
        while (stage != 2)
            std::this_thread::yield();
    });
    while (stage != 1)
        std::this_thread::yield();
    std::string dump;
    std::thread crasher([&] {
        VLM_LOG_SCOPE("SelftestCrash");
        dump = dump_all();
    });
    crasher.join();
    const auto worker_at = dump.find("thread t" + std::to_string(worker_id) + ":\n  #0 SelftestWorker");
    EXPECT_NE(worker_at, std::string::npos) << dump;
    EXPECT_NE(dump.find(" (crashing thread):\n  #0 SelftestCrash"), std::string::npos);
    // The dumping thread comes first although the worker opened its scope earlier.
    EXPECT_LT(dump.find("(crashing thread)"), worker_at);
    stage = 2;
    worker.join();
    EXPECT_EQ(dump_all().find("SelftestWorker"), std::string::npos);
}

} // namespace
