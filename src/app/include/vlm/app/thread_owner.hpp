#pragma once
#include <atomic>
#include <cstdint>

namespace vlm::app {

/// Remembers the first thread that touches a process-wide table and, in debug builds, stops the
/// program when another thread touches it later: such tables have no lock, by design.
class ThreadOwner {
public:
    /// `what` names the table in the message; it must be a constant text.
    explicit constexpr ThreadOwner(const char* what) : what_(what) {}
    void check() const noexcept {
#ifndef NDEBUG
        check_slow();
#endif
    }

private:
    void check_slow() const noexcept;
    const char* what_;
    mutable std::atomic<std::uint64_t> owner_{0};
};

} // namespace vlm::app
