#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include <vlm/sim/table_ranges.hpp>

namespace vlm::sim::transport {

/// The transport simulation's copy of six stretches of the original program's data segment, read and
/// written by their original offsets, and the name templates of trains, stations and bus stops. Reads
/// outside the stretches give 0 and writes there change nothing; both are logged.
class Tables {
public:
    static constexpr std::size_t range_count = 6;
    static constexpr std::array<detail::DsRange, range_count> ranges = {{
        {0x0070, 0x0310},
        {0x0F02, 0x0FA6},
        {0x1C32, 0x1E32},
        {0x3800, 0x3BD0},
        {0x3DC4, 0x3E00},
        {0x47C0, 0x4C10},
    }};
    /// Price words of the building tools, and the number of variants of each tool.
    static constexpr std::uint32_t price_words = 0x0F02;
    static constexpr int price_count = 82;
    static constexpr std::uint32_t variant_counts = 0x3DC4;
    static constexpr int tool_count = 30;
    /// The content class of each cell sprite, by which construction tells ground, water, buildings and
    /// supports apart.
    static constexpr std::uint32_t content_classes = 0x1C32;

    static constexpr detail::RangeMessages messages = {
        "transport", "Tables: DGROUP offset {:#06x} is outside the loaded transport ranges, reading 0",
        "Tables: cannot write DGROUP offset {:#06x} (outside the transport ranges)"};

    Tables() : store_(ranges, messages) {}

    /// Copies a window of the program file's data segment; bytes outside the ranges are skipped.
    void fill(std::uint16_t offset, std::span<const std::uint8_t> bytes) { store_.fill(offset, bytes); }
    /// Whether every byte of the six ranges has been filled.
    bool complete() const { return store_.complete(); }

    /// The byte or little-endian word at an offset; 0 outside the ranges.
    std::uint8_t u8(std::uint32_t offset) const { return store_.u8(offset); }
    std::uint16_t u16(std::uint32_t offset) const { return store_.u16(offset); }
    /// The `count` bytes from an offset when they lie whole in one range, else an empty span.
    std::span<const std::uint8_t> run(std::uint32_t offset, std::size_t count) const {
        return store_.run(offset, count);
    }
    /// Stores a byte or a word (low byte first); bytes outside the ranges are dropped.
    void set_u8(std::uint32_t offset, std::uint8_t value) { store_.set_u8(offset, value); }
    void set_u16(std::uint32_t offset, std::uint16_t value) { store_.set_u16(offset, value); }

    /// Index of a tool variant's price word: the variants of the tools before it come first.
    int price_index(int tool, int variant) const;
    /// The price of a tool variant, from `overrides` when it holds that index, else from the price words;
    /// 0 (logged) for a variant without a price word.
    int tool_price(int tool, int variant, std::span<const std::int16_t> overrides) const;

    std::string train_name = "ZUG   00";
    std::string station_name = "BAHNHOF  00";
    std::string bus_stop_name = "BUSSTAT. 00";

private:
    detail::TableRanges store_;
};

} // namespace vlm::sim::transport
