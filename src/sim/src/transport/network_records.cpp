/*
 * Converts vehicles between fixed-size byte records and fields, and gives the record tables,
 * freight stops and extra bus data their bounds-checked edits. decode and encode must agree on
 * each field's offset and byte order. The table accessors go through position, which throws on a
 * bad index, while the freight stop and extra bus edits ignore one. Removing a record closes the
 * gap by moving later ones down and then clears the place left at the end.
 */
#include <algorithm>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::sim::transport {

namespace {

constexpr std::size_t name_offset = 46;

void put_be16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

template <typename Array>
std::uint8_t* copy_out(const Array& field, std::uint8_t* at) {
    return std::copy(field.begin(), field.end(), at);
}
template <typename Array>
const std::uint8_t* copy_in(Array& field, const std::uint8_t* at) {
    std::copy(at, at + field.size(), field.begin());
    return at + field.size();
}

/// Moves rows from+1..last of a table of `width`-byte rows one place down; row `last` is then free.
template <typename Array>
void shift_rows_down(Array& bytes, std::size_t width, std::uint64_t from, std::uint64_t last) {
    // With width 4, from 1 and last 3, bytes 8 to 15 move to 4 to 11. Row 3 still holds its old
    // bytes afterwards, so the caller has to clear it. When from equals last, nothing moves.
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>((from + 1) * width);
    const auto end = bytes.begin() + static_cast<std::ptrdiff_t>((last + 1) * width);
    std::copy(begin, end, begin - static_cast<std::ptrdiff_t>(width));
}

} // namespace

// Vehicles.

Vehicle Vehicle::decode(std::span<const std::uint8_t> record) {
    if (record.size() != record_size)
        throw std::invalid_argument(fmt::format("vehicle record of {} bytes, expected {}", record.size(), record_size));
    Vehicle v;
    const std::uint8_t* p = record.data();
    v.flags = p[0];
    v.model = p[1];
    // Car i starts at 2 + 3 * i, so car 4 takes bytes 14 to 16, right before motion at 17.
    for (std::size_t i = 0; i < v.cars.size(); ++i)
        v.cars[i] = Car{p[2 + 3 * i], p[3 + 3 * i], p[4 + 3 * i]};
    copy_in(v.motion, p + 17);
    v.car_count = p[23];
    v.load = p[24];
    v.dwell = p[25];
    v.last_stop_x = p[26];
    v.last_stop_y = p[27];
    v.state = p[28];
    copy_in(v.trade, p + 29);
    // The tallies are stored high byte first but months low byte first; encode has to keep the
    // same mix.
    v.tally_a = core::be16(record, 31);
    v.tally_b = core::be16(record, 33);
    v.months = core::le16(record, 35);
    copy_in(v.schedule, p + 37);
    v.stop_data = p[44];
    v.step_counter = p[45];
    copy_in(v.name, p + name_offset);
    // Readers of the name stop at its NUL; a full field from a file must not run into the next record.
    v.name.back() = 0;
    return v;
}

Vehicle::Record Vehicle::encode() const {
    Record r{};
    std::uint8_t* p = r.data();
    p[0] = flags;
    p[1] = model;
    for (std::size_t i = 0; i < cars.size(); ++i) {
        p[2 + 3 * i] = cars[i].x;
        p[3 + 3 * i] = cars[i].y;
        p[4 + 3 * i] = cars[i].level_dir;
    }
    copy_out(motion, p + 17);
    p[23] = car_count;
    p[24] = load;
    p[25] = dwell;
    p[26] = last_stop_x;
    p[27] = last_stop_y;
    p[28] = state;
    copy_out(trade, p + 29);
    put_be16(p + 31, tally_a);
    put_be16(p + 33, tally_b);
    p[35] = static_cast<std::uint8_t>(months);
    p[36] = static_cast<std::uint8_t>(months >> 8);
    copy_out(schedule, p + 37);
    p[44] = stop_data;
    p[45] = step_counter;
    copy_out(name, p + name_offset);
    return r;
}

// Record tables.

RecordTable::RecordTable(std::uint64_t rows_, std::uint64_t width_) : rows(rows_), width(width_) {
    std::uint64_t size = 0;
    // The product is checked for 64-bit overflow before use, as a wrapped size would give a small
    // table that claims many rows.
    if (__builtin_mul_overflow(rows_, width_, &size) || size > bytes.max_size())
        throw std::invalid_argument(fmt::format("record table of {} rows of {} bytes is too large", rows_, width_));
    bytes.assign(static_cast<std::size_t>(size), 0);
}

// Turns row and column into an index, throwing out_of_range on overflow or past the end. Just the
// final position is checked: with width 10, row 0 and column 12 address row 1, column 2.
std::size_t RecordTable::position(std::uint64_t row, std::uint64_t column) const {
    std::uint64_t at = 0;
    if (__builtin_mul_overflow(row, width, &at) || __builtin_add_overflow(at, column, &at) || at >= bytes.size())
        throw std::out_of_range("invalid vector subscript");
    return static_cast<std::size_t>(at);
}

std::uint8_t RecordTable::byte(std::uint64_t row, std::uint64_t column) const {
    return bytes[position(row, column)];
}

void RecordTable::set_byte(std::uint64_t row, std::uint64_t column, std::uint8_t value) {
    bytes[position(row, column)] = value;
}

std::uint16_t RecordTable::word_be(std::uint64_t row, std::uint64_t column) const {
    return static_cast<std::uint16_t>(byte(row, column) << 8 | byte(row, column + 1));
}

void RecordTable::set_word_be(std::uint64_t row, std::uint64_t column, std::uint16_t value) {
    // Both positions are checked before either byte changes.
    const std::size_t high = position(row, column);
    const std::size_t low = position(row, column + 1);
    bytes[high] = static_cast<std::uint8_t>(value >> 8);
    bytes[low] = static_cast<std::uint8_t>(value);
}

// Adds to a big-endian counter. With fixed set, the sum is formed in 64 bits and stops at 30000
// however large amount is.
void RecordTable::add_word_capped(std::uint64_t row, std::uint64_t column, unsigned amount, bool fixed) {
    constexpr std::uint32_t cap = 30000;
    const std::uint16_t word = word_be(row, column);
    if (fixed) {
        const std::uint64_t sum = std::uint64_t{word} + amount;
        set_word_be(row, column, static_cast<std::uint16_t>(std::min<std::uint64_t>(sum, cap)));
        return;
    }
    // The original's arithmetic: a 16-bit sum, capped only between 30000 and 32767, whose bytes are
    // the truncating quotient and remainder of the signed value by 256.
    auto v = static_cast<std::uint16_t>(word + amount);
    // 29990 + 20 = 30010 becomes 30000, but 29990 + 3010 = 33000 is past the window. As a signed
    // value it is -32536, giving quotient -127 and remainder -24, stored as 0x81 0xE8.
    if (v > cap && v < 32768) v = cap;
    const auto signed_v = static_cast<std::int16_t>(v);
    // word_be has already checked both positions, so the second write cannot throw after the first
    // was made.
    set_byte(row, column, static_cast<std::uint8_t>(signed_v / 256));
    set_byte(row, column + 1, static_cast<std::uint8_t>(signed_v % 256));
}

// Freight stops.

void FreightStops::clear_train(unsigned slot) {
    if (slot >= stops.size()) return;
    stops[slot].fill(0);
    origins[slot].fill(0);
}

// Clears one station's column for all trains; origins stay as they are.
void FreightStops::clear_station(std::uint64_t record) {
    if (record >= stops[0].size()) return;
    for (auto& row : stops)
        row[static_cast<std::size_t>(record)] = 0;
}

// Moves later stations one column down in each train's row: {4, 5, 6, 7} without station 1 becomes
// {4, 6, 7, 0}. Record numbers above the removed one therefore shift by one.
void FreightStops::remove_station(std::uint64_t record) {
    if (record >= stops[0].size()) return;
    for (auto& row : stops) {
        std::copy(row.begin() + static_cast<std::ptrdiff_t>(record) + 1, row.end(),
                  row.begin() + static_cast<std::ptrdiff_t>(record));
        row.back() = 0;
    }
}

bool FreightStops::is_default() const {
    return *this == FreightStops{};
}

// Extra buses.

ExtraBusData::ExtraBusData() {
    // Unlike the other arrays, nibble does not reset to 0; reset_stop_record has to use the same
    // default or is_default would fail for a cleared record.
    nibble.fill(default_nibble);
}

void ExtraBusData::reset_stop_record(std::uint64_t s) {
    if (s >= stop_records) return;
    const auto at = static_cast<std::ptrdiff_t>(s * buses);
    const auto n = static_cast<std::ptrdiff_t>(buses);
    std::fill(turn.begin() + at, turn.begin() + at + n, 0);
    std::fill(pm.begin() + at, pm.begin() + at + n, 0);
    std::fill(nibble.begin() + at, nibble.begin() + at + n, default_nibble);
}

// last is the index of the last record in use before the removal, not a count. The three arrays
// must shift together, since one index addresses the same bus and stop in each.
void ExtraBusData::remove_stop_record(std::uint64_t s, std::uint64_t last) {
    if (s > last || last >= stop_records) return;
    shift_rows_down(turn, buses, s, last);
    shift_rows_down(pm, buses, s, last);
    shift_rows_down(nibble, buses, s, last);
    reset_stop_record(last);
}

void ExtraBusData::clear_junction_record(std::uint64_t r) {
    if (r >= junction_records) return;
    const auto at = junction_choice.begin() + static_cast<std::ptrdiff_t>(r * buses);
    std::fill(at, at + static_cast<std::ptrdiff_t>(buses), 0);
}

// Works like remove_stop_record, on the junction choices alone.
void ExtraBusData::remove_junction_record(std::uint64_t r, std::uint64_t last) {
    if (r > last || last >= junction_records) return;
    shift_rows_down(junction_choice, buses, r, last);
    clear_junction_record(last);
}

bool ExtraBusData::is_default() const {
    return *this == ExtraBusData{};
}

} // namespace vlm::sim::transport
