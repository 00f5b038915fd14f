#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace vlm::core {

/// Threads for hashing and copying independent files: one per hardware thread, at most 8, since
/// more only queue on the same disk.
std::size_t work_threads();
/// Threads for work of `bytes` in all: work_threads(), but no more than leave each thread
/// `least_per_thread` bytes, so that small work stays on the calling thread, in plain order.
std::size_t work_threads(std::uint64_t bytes, std::uint64_t least_per_thread);

/// Thrown by a piece of work that sees a stop request; the pool discards it.
struct WorkStopped : std::exception {
    const char* what() const noexcept override { return "work stopped"; }
};

/// Throws WorkStopped once the pool has asked its work to stop; long work calls it between pieces.
inline void stop_point(const std::stop_token& stop) {
    if (stop.stop_requested()) throw WorkStopped();
}

/// What one piece of work gave: its result, or the exception it threw.
template <class Result>
class Outcome {
public:
    /// The result; rethrows what the work threw.
    Result& get() {
        if (error_) std::rethrow_exception(error_);
        return *result_;
    }

private:
    template <class R, class Start, class Work, class Take>
    friend void for_each_in_order(std::size_t, std::size_t, Start&&, Work&&, Take&&);

    std::optional<Result> result_;
    std::exception_ptr error_;
};

namespace detail {
/// The scheduling under for_each_in_order, with the items' outcomes kept by the caller in slots.
void run_in_order(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& start,
                  const std::function<void(std::size_t, std::size_t, const std::stop_token&)>& run,
                  const std::function<void(std::size_t, std::size_t)>& take);
} // namespace detail

/// Works through items 0 to count - 1 as a loop would, but with their work on up to `threads`
/// threads: start(i) and take(i, outcome) run on the calling thread in index order, start(i)
/// before work(i, stop) begins and take(i) once it has ended, so that what the caller emits in
/// them comes out in the loop's order. At most `threads` items are started and not yet taken,
/// which bounds the memory to what that many items hold. With one thread or one item it is the
/// loop itself, on the calling thread. When start or take throws, no further item starts, the
/// running ones are asked to stop (stop_point throws), every thread is joined, and the exception
/// passes out unchanged.
template <class Result, class Start, class Work, class Take>
void for_each_in_order(std::size_t count, std::size_t threads, Start&& start, Work&& work, Take&& take) {
    std::vector<Outcome<Result>> slots(std::max<std::size_t>(1, std::min(threads, count)));
    detail::run_in_order(
        count, slots.size(), [&](std::size_t i) { start(i); },
        [&](std::size_t i, std::size_t slot, const std::stop_token& stop) {
            Outcome<Result>& outcome = slots[slot];
            try {
                outcome.result_.emplace(work(i, stop));
            } catch (...) {
                outcome.error_ = std::current_exception();
            }
        },
        [&](std::size_t i, std::size_t slot) {
            Outcome<Result> outcome = std::exchange(slots[slot], {});
            take(i, outcome);
        });
}

} // namespace vlm::core
