#pragma once
// Counts the program's C++ heap allocations (operator new), so that a test can show that a path
// allocates nothing, and refuses large ones on demand, so that a test can show what a player reads
// when memory runs out. SDL's own allocations go through malloc and are neither counted nor refused.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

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

/// The size from which this thread's allocations fail with std::bad_alloc.
std::size_t& refused_allocation_size();

/// While it lives, every allocation of at least `bytes` on this thread fails as on a full memory.
class RefusedAllocations {
public:
    explicit RefusedAllocations(std::size_t bytes) : before_(refused_allocation_size()) {
        refused_allocation_size() = bytes;
    }
    ~RefusedAllocations() { refused_allocation_size() = before_; }
    RefusedAllocations(const RefusedAllocations&) = delete;
    RefusedAllocations& operator=(const RefusedAllocations&) = delete;

private:
    std::size_t before_;
};

} // namespace vlm::test
