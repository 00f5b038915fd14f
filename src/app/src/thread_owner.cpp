/*
 * The first thread to check while owner_ is 0 claims the object; a later check from another thread
 * prints both ids and aborts.
 */
#include <vlm/app/thread_owner.hpp>

#include <cstdio>
#include <cstdlib>

#include <vlm/core/log.hpp>

namespace vlm::app {

void ThreadOwner::check_slow() const noexcept {
    const std::uint64_t self = log::current_thread_id();
    std::uint64_t expected = 0;
    // A failed exchange loads the current owner into expected.
    if (owner_.compare_exchange_strong(expected, self) || expected == self) return;
    std::fprintf(stderr, "%s used on thread %llu, owned by thread %llu\n", what_, static_cast<unsigned long long>(self),
                 static_cast<unsigned long long>(expected));
    std::abort();
}

} // namespace vlm::app
