/*
 * Picks a thread count for a job and runs numbered items in parallel while their results are taken
 * in order. The calling thread makes the start and take calls in item order; the workers, when
 * there are any, make the run calls in between. Each item borrows one of a fixed number of slots,
 * which limits how far starting gets ahead of taking.
 */
#include <vlm/core/work_pool.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vlm::core {

std::size_t work_threads() {
    // The hardware count may be 0 when it is unknown; the clamp makes that 1.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

std::size_t work_threads(std::uint64_t bytes, std::uint64_t least_per_thread) {
    // A minimum of 0 counts as one byte per thread and avoids a division by zero. 10 bytes with a
    // minimum of 4 give 2 shares; 3 bytes give 0, raised to 1 below.
    const std::uint64_t shares = least_per_thread == 0 ? bytes : bytes / least_per_thread;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(shares, 1, work_threads()));
}

namespace detail {

void run_in_order(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& start,
                  const std::function<void(std::size_t, std::size_t, const std::stop_token&)>& run,
                  const std::function<void(std::size_t, std::size_t)>& take) {
    std::stop_source stop;
    const auto one_after_another = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            start(i);
            run(i, 0, stop.get_token());
            take(i, 0);
        }
    };
    if (threads <= 1 || count <= 1) return one_after_another();

    // Item i uses slot i % threads, so it is started only once item i - threads has been taken.
    std::mutex lock;
    std::condition_variable startable, item_ready;
    std::vector<bool> ready(threads, false);
    std::size_t started = 0, next_run = 0;
    const auto work = [&] {
        std::unique_lock held(lock);
        for (;;) {
            startable.wait(held, [&] { return stop.stop_requested() || next_run < started; });
            if (stop.stop_requested()) return;
            const std::size_t i = next_run++;
            held.unlock();
            run(i, i % threads, stop.get_token());
            held.lock();
            ready[i % threads] = true;
            item_ready.notify_one();
        }
    };

    std::vector<std::thread> workers;
    const auto finish = [&] {
        {
            const std::lock_guard held(lock);
            stop.request_stop();
        }
        startable.notify_all();
        for (std::thread& worker : workers)
            worker.join();
    };
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (...) {
            break; // fewer threads do the same work; with none the calling thread does it all
        }
    }
    if (workers.empty()) return one_after_another();
    try {
        for (std::size_t i = 0; i < count; ++i) {
            // With 4 threads, items 0 to 3 start first; item 4 reuses slot 0 once item 0 is taken.
            for (std::size_t next = started; next < count && next < i + threads; ++next) {
                start(next);
                {
                    const std::lock_guard held(lock);
                    started = next + 1;
                }
                startable.notify_one();
            }
            {
                std::unique_lock held(lock);
                item_ready.wait(held, [&] { return ready[i % threads]; });
                ready[i % threads] = false;
            }
            take(i, i % threads);
        }
    } catch (...) {
        // The workers use this function's locals, and destroying an unjoined thread ends the
        // program, so they are joined before the exception leaves.
        finish();
        throw;
    }
    finish();
}

} // namespace detail

} // namespace vlm::core
