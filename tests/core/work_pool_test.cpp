#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/core/work_pool.hpp>

namespace {

using vlm::core::for_each_in_order;
using vlm::core::Outcome;
using namespace std::chrono_literals;

// Later items finish first, so an order that follows completion would show.
std::chrono::microseconds delay_of(std::size_t i) {
    return std::chrono::microseconds(((i * 7919) % 13) * 100);
}

TEST(WorkPool, StartsAndTakesInIndexOrderWithBoundedItemsInFlight) {
    for (const std::size_t threads : {1u, 2u, 5u}) {
        SCOPED_TRACE(threads);
        constexpr std::size_t count = 40;
        std::atomic<int> running = 0, most_running = 0;
        std::vector<std::atomic<bool>> started(count);
        std::vector<std::string> calls; // "s<i>" and "t<i>" as the calling thread saw them
        const auto position = [&](const std::string& call) {
            return std::find(calls.begin(), calls.end(), call) - calls.begin();
        };
        for_each_in_order<std::string>(
            count, threads,
            [&](std::size_t i) {
                calls.push_back("s" + std::to_string(i));
                started[i] = true;
            },
            [&](std::size_t i, const std::stop_token&) {
                EXPECT_TRUE(started[i]);
                const int now = ++running;
                most_running = std::max(most_running.load(), now);
                std::this_thread::sleep_for(delay_of(i));
                --running;
                return std::to_string(i * i);
            },
            [&](std::size_t i, Outcome<std::string>& outcome) {
                EXPECT_EQ(outcome.get(), std::to_string(i * i));
                calls.push_back("t" + std::to_string(i));
            });
        ASSERT_EQ(calls.size(), 2 * count);
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EXPECT_LT(position("s" + std::to_string(i)), position("t" + std::to_string(i)));
            if (i > 0) {
                EXPECT_LT(position("s" + std::to_string(i - 1)), position("s" + std::to_string(i)));
                EXPECT_LT(position("t" + std::to_string(i - 1)), position("t" + std::to_string(i)));
            }
            // An item starts only when the one `threads` before it has been taken.
            if (i >= threads) {
                EXPECT_LT(position("t" + std::to_string(i - threads)), position("s" + std::to_string(i)));
            }
        }
        EXPECT_LE(most_running.load(), static_cast<int>(threads));
    }
}

TEST(WorkPool, OneThreadWorksOnTheCallingThread) {
    const auto caller = std::this_thread::get_id();
    for_each_in_order<int>(
        3, 1, [](std::size_t) {},
        [&](std::size_t, const std::stop_token&) { return static_cast<int>(std::this_thread::get_id() == caller); },
        [](std::size_t, Outcome<int>& outcome) { EXPECT_EQ(outcome.get(), 1); });
}

TEST(WorkPool, TheFirstFailingItemInOrderIsReportedAtItsTurn) {
    std::vector<std::size_t> taken;
    try {
        for_each_in_order<int>(
            12, 4, [](std::size_t) {},
            [](std::size_t i, const std::stop_token&) {
                // Item 5 fails at once, item 3 only after a while: item 3 must still win.
                if (i == 3) {
                    std::this_thread::sleep_for(20ms);
                    throw std::runtime_error("item 3");
                }
                if (i == 5) throw std::runtime_error("item 5");
                return static_cast<int>(i);
            },
            [&](std::size_t i, Outcome<int>& outcome) {
                taken.push_back(i);
                outcome.get();
            });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "item 3");
    }
    EXPECT_EQ(taken, (std::vector<std::size_t>{0, 1, 2, 3}));
}

struct Cancelled {};

TEST(WorkPool, AnExceptionFromStartOrTakeStopsTheRunningWorkAndPassesOut) {
    for (const bool in_start : {true, false}) {
        SCOPED_TRACE(in_start);
        std::atomic<std::size_t> started = 0, stopped = 0, first_ran = 0;
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_THROW(for_each_in_order<int>(
                         100, 4,
                         [&](std::size_t i) {
                             if (in_start && i == 3) throw Cancelled();
                         },
                         [&](std::size_t i, const std::stop_token& stop) {
                             ++started;
                             if (i == 0) {
                                 first_ran = 1;
                                 return 0;
                             }
                             // Long work that ends only when asked to stop, or after 10 s.
                             for (int n = 0; n < 10'000; ++n) {
                                 if (stop.stop_requested()) ++stopped;
                                 vlm::core::stop_point(stop);
                                 std::this_thread::sleep_for(1ms);
                             }
                             return 1;
                         },
                         [](std::size_t, Outcome<int>&) { throw Cancelled(); }),
                     Cancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
        EXPECT_LE(started.load(), in_start ? 3u : 4u);
        // Item 0 ends by itself; every other one that began was stopped.
        EXPECT_EQ(stopped.load(), started.load() - first_ran.load());
    }
}

} // namespace
