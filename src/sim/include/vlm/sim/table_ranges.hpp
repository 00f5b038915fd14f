#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace vlm::sim::detail {

/// A half-open stretch [start, end) of the original program's data segment.
struct DsRange {
    std::uint16_t start;
    std::uint16_t end;
};

/// What a view logs, at level error, when it is read or written outside its ranges; each message takes
/// the offset.
struct RangeMessages {
    std::string_view category;
    std::string_view outside_read;
    std::string_view outside_write;
};

/// Copies of fixed stretches of the data segment, addressed by offset, with a record of which bytes were
/// filled. The storage behind the transport and city table views.
class TableRanges {
public:
    /// `ranges` must not overlap; both arguments must outlive the object (the views pass static tables).
    TableRanges(std::span<const DsRange> ranges, const RangeMessages& messages);

    /// Copies each byte that lands in a range and marks it filled; the rest is skipped.
    void fill(std::uint16_t offset, std::span<const std::uint8_t> bytes);
    bool complete() const;

    /// The byte at an offset; 0 outside the ranges, logged the first time for each offset, so that a table
    /// read every tick reports its miss once. Copies of a view share that record.
    std::uint8_t u8(std::uint32_t offset) const;
    std::uint16_t u16(std::uint32_t offset) const {
        return static_cast<std::uint16_t>(u8(offset) | u8(offset + 1) << 8);
    }
    /// The `count` bytes from an offset when they lie whole in one range, else an empty span: a
    /// reader of a whole table every tick finds it once instead of byte by byte.
    std::span<const std::uint8_t> run(std::uint32_t offset, std::size_t count) const;
    /// Stores a byte; outside the ranges nothing changes and the write is logged.
    void set_u8(std::uint32_t offset, std::uint8_t value);
    void set_u16(std::uint32_t offset, std::uint16_t value) {
        set_u8(offset, static_cast<std::uint8_t>(value));
        set_u8(offset + 1, static_cast<std::uint8_t>(value >> 8));
    }

private:
    struct Misses;
    const std::uint8_t* find(std::uint32_t offset) const;
    void report(std::string_view format, std::uint32_t offset) const;

    std::span<const DsRange> ranges_;
    const RangeMessages* messages_;
    std::vector<std::vector<std::uint8_t>> bytes_;
    std::vector<std::vector<bool>> loaded_;
    std::shared_ptr<Misses> misses_;
};

} // namespace vlm::sim::detail
