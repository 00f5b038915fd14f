/*
 * Keeps copies of chosen stretches of a data segment and serves them by segment offset. fill
 * copies in whatever part of a block falls inside a range and marks those bytes as loaded, and
 * complete tells whether none is still missing. A read outside the ranges gives zero or an empty
 * span instead of failing, and u8 logs each such offset only once.
 */
#include <vlm/sim/table_ranges.hpp>

#include <algorithm>
#include <mutex>
#include <set>
#include <source_location>

#include <vlm/core/log.hpp>

namespace vlm::sim::detail {

struct TableRanges::Misses {
    std::mutex lock;
    std::set<std::uint32_t> offsets;
};

// Keeps a view of the ranges and a pointer to the messages, so both must outlive this object. The
// end of a range is exclusive: 0x10 to 0x20 holds 16 bytes.
TableRanges::TableRanges(std::span<const DsRange> ranges, const RangeMessages& messages)
    : ranges_(ranges), messages_(&messages), misses_(std::make_shared<Misses>()) {
    for (const DsRange& range : ranges_) {
        bytes_.emplace_back(range.end - range.start, std::uint8_t{0});
        loaded_.emplace_back(range.end - range.start, false);
    }
}

void TableRanges::fill(std::uint16_t offset, std::span<const std::uint8_t> bytes) {
    // Offsets past 0xFFFF do not wrap to the start of the segment; they lie in no range.
    const std::uint64_t first = offset;
    const std::uint64_t end = first + bytes.size();
    for (std::size_t r = 0; r < ranges_.size(); ++r) {
        // A block of 0x20 bytes at 0x100 against the range 0x110 to 0x140 copies 0x110 to 0x11F,
        // starting at bytes[0x10]. Without overlap from is not below to, and the loop does
        // nothing.
        const std::uint64_t from = std::max<std::uint64_t>(first, ranges_[r].start);
        const std::uint64_t to = std::min<std::uint64_t>(end, ranges_[r].end);
        for (std::uint64_t at = from; at < to; ++at) {
            bytes_[r][at - ranges_[r].start] = bytes[at - first];
            loaded_[r][at - ranges_[r].start] = true;
        }
    }
}

bool TableRanges::complete() const {
    return std::all_of(loaded_.begin(), loaded_.end(), [](const std::vector<bool>& bits) {
        return std::find(bits.begin(), bits.end(), false) == bits.end();
    });
}

const std::uint8_t* TableRanges::find(std::uint32_t offset) const {
    for (std::size_t r = 0; r < ranges_.size(); ++r)
        if (offset >= ranges_[r].start && offset < ranges_[r].end) return &bytes_[r][offset - ranges_[r].start];
    return nullptr;
}

std::uint8_t TableRanges::u8(std::uint32_t offset) const {
    if (const std::uint8_t* byte = find(offset)) return *byte;
    bool first = false;
    {
        // Guards only the set, which const reads change; the logging happens after the lock is
        // released.
        std::lock_guard guard(misses_->lock);
        first = misses_->offsets.insert(offset).second;
    }
    if (first) report(messages_->outside_read, offset);
    return 0;
}

// The cast removes only the const that find adds. loaded_ is not touched, so a write does not
// count towards complete.
void TableRanges::set_u8(std::uint32_t offset, std::uint8_t value) {
    if (const std::uint8_t* byte = find(offset))
        *const_cast<std::uint8_t*>(byte) = value;
    else
        report(messages_->outside_write, offset);
}

std::span<const std::uint8_t> TableRanges::run(std::uint32_t offset, std::size_t count) const {
    // The run must fit in a single range, even if another follows directly. Testing count against
    // the length first keeps the subtraction after it from wrapping: 4 bytes in a range of 16 may
    // start at most 12 past its start.
    for (std::size_t r = 0; r < ranges_.size(); ++r)
        if (offset >= ranges_[r].start && count <= static_cast<std::size_t>(ranges_[r].end - ranges_[r].start) &&
            offset - ranges_[r].start <= ranges_[r].end - ranges_[r].start - count)
            return std::span(bytes_[r]).subspan(offset - ranges_[r].start, count);
    return {};
}

void TableRanges::report(std::string_view format, std::uint32_t offset) const {
    log::Category& category = log::category(messages_->category);
    if (category.threshold.load(std::memory_order_relaxed) <= log::Level::error)
        log::detail::emit(category, log::Level::error, VLM_CURRENT_LOCATION, format, offset);
}

} // namespace vlm::sim::detail
