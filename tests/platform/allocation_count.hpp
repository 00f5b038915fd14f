#pragma once
// Counts the program's C++ heap allocations (operator new), so that a test can show that a path
// allocates nothing. SDL's own allocations go through malloc and are not counted.
#include <atomic>
#include <cstdint>

namespace vlm::test {

std::atomic<std::uint64_t>& allocation_counter();

/// The allocations made since it was made.
class AllocationCount {
public:
    AllocationCount() : start_(allocation_counter().load()) {}
    std::uint64_t calls() const { return allocation_counter().load() - start_; }

private:
    std::uint64_t start_;
};

} // namespace vlm::test
