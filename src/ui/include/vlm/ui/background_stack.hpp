#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <vlm/render/geometry.hpp>

namespace vlm::ui {

class Canvas;

/// Leaves new elements uninitialised: a saved background is written in full right after it is
/// sized, and zeroing it first would double the cost of every save.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

/// The pixels (and layer-plane owner tags) under whatever is drawn over the screen, kept in 20
/// slots keyed by the id of what covers them, so that taking it away leaves no trace. Any id can
/// be restored at any time; a freed slot is reused by the next save.
class BackgroundStack {
public:
    static constexpr std::size_t slot_count = 20;

    struct Slot {
        bool used = false;
        std::int32_t id = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::uint64_t serial = 0;
        std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> pixels;
        /// The owner tags under the rectangle, one entry per row: a row of one tag throughout (as
        /// most rows under a window are) is that tag, any other row is stored whole in `tags` and
        /// its entry is -1 - its place there. Both are empty when no plane was attached at the save.
        std::vector<std::int32_t> row_tags;
        std::vector<std::uint16_t, UninitialisedAllocator<std::uint16_t>> tags;
    };

    std::array<Slot, slot_count> slots;
    std::array<std::int32_t, slot_count> xs{};
    std::array<std::int32_t, slot_count> ys{};

    /// The rectangle is kept at its full size, parts outside the framebuffer as 0. False (with an
    /// error log) when every slot is used or the rectangle is empty.
    bool save(const Canvas& canvas, std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t width,
              std::int32_t height);
    /// Writes the background of `id` back at (x, y), which need not be where it was saved.
    bool restore(Canvas& canvas, std::int32_t id, std::int32_t x, std::int32_t y);
    bool discard(std::int32_t id);
    bool contains(std::int32_t id) const;
    std::size_t slots_used() const;
    /// The bounding box of the backgrounds saved at or after `serial`.
    render::Rect covered_since(std::uint64_t serial) const;
    std::uint64_t next_serial() const { return next_serial_; }
    /// Every background back at its saved place, newest first.
    void restore_all(Canvas& canvas);

private:
    /// The lowest used slot of the id, or slot_count.
    std::size_t find(std::int32_t id) const;
    void put_back(Canvas& canvas, const Slot& slot, std::int32_t x, std::int32_t y) const;
    static void free(Slot& slot);

    std::uint64_t next_serial_ = 1;
};

} // namespace vlm::ui
