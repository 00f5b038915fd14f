#include "allocation_count.hpp"

#include <cstdlib>
#include <new>

// The replaced forms take and give back plain malloc blocks; every form that can free a block of
// another is replaced with them, so that a sanitizer sees matching pairs.

namespace vlm::test {

std::atomic<std::uint64_t>& allocation_counter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}

std::size_t& refused_allocation_size() {
    thread_local std::size_t refused = std::numeric_limits<std::size_t>::max();
    return refused;
}

} // namespace vlm::test

namespace {

void* counted_allocation(std::size_t size) noexcept {
    vlm::test::allocation_counter().fetch_add(1, std::memory_order_relaxed);
    if (size >= vlm::test::refused_allocation_size()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* counted_or_throw(std::size_t size) {
    if (void* block = counted_allocation(size)) return block;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return counted_or_throw(size);
}
void* operator new[](std::size_t size) {
    return counted_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
