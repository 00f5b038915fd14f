#include <vlm/sim/transport/cell_catalogue.hpp>

#include <algorithm>
#include <bit>

namespace vlm::sim::transport {

namespace {

/// The smallest bucket count; a catalogue of the original 512 rows gets as many buckets.
constexpr std::size_t least_buckets = 512;

} // namespace

CellCatalogue& CellCatalogue::operator=(std::vector<std::uint8_t> bytes) {
    bytes_ = std::move(bytes);
    rebuild();
    return *this;
}

void CellCatalogue::set(std::size_t offset, std::uint8_t value) {
    if (bytes_[offset] == value) return;
    const std::size_t row = offset / row_bytes;
    const bool indexed = row < indexed_rows();
    if (indexed) unlink(row);
    bytes_[offset] = value;
    if (indexed) link(row);
}

void CellCatalogue::write(std::size_t offset, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const std::size_t first = offset / row_bytes;
    const std::size_t last = std::min((offset + bytes.size() - 1) / row_bytes + 1, indexed_rows());
    // Rewriting much of the catalogue at once is cheaper as a fresh index.
    if (last > first && last - first > indexed_rows() / 4) {
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
        rebuild();
        return;
    }
    for (std::size_t row = first; row < last; ++row)
        unlink(row);
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    for (std::size_t row = first; row < last; ++row)
        link(row);
}

void CellCatalogue::fill(std::size_t offset, std::size_t count, std::uint8_t value) {
    if (count == 0) return;
    const std::size_t first = offset / row_bytes;
    const std::size_t last = std::min((offset + count - 1) / row_bytes + 1, indexed_rows());
    for (std::size_t row = first; row < last; ++row)
        unlink(row);
    std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, value);
    for (std::size_t row = first; row < last; ++row)
        link(row);
}

void CellCatalogue::resize(std::size_t size, std::uint8_t fill) {
    const std::size_t before = indexed_rows();
    const std::size_t after = std::min(size / row_bytes, max_indexed);
    if (after > heads_.size()) {
        bytes_.resize(size, fill);
        rebuild();
        return;
    }
    for (std::size_t row = before; row > after; --row)
        unlink(row - 1);
    links_.resize(after, {none, none});
    bytes_.resize(size, fill);
    for (std::size_t row = before; row < after; ++row)
        link(row);
}

void CellCatalogue::assign(std::size_t size, std::uint8_t fill) {
    bytes_.assign(size, fill);
    rebuild();
}

void CellCatalogue::append(std::span<const std::uint8_t> bytes) {
    const std::size_t offset = bytes_.size();
    resize(offset + bytes.size());
    write(offset, bytes);
}

void CellCatalogue::link(std::size_t row) {
    const auto r = static_cast<std::uint16_t>(row);
    std::uint16_t& head = heads_[bucket(bytes_.data() + row * row_bytes)];
    Links& links = links_[row];
    if (head == 0 && r != 0) {
        // Row 0 stays first in its chain, so that a search ends as soon as it is found.
        Links& zero = links_[0];
        links = {zero.next, 0};
        if (zero.next != none) links_[zero.next].previous = r;
        zero.next = r;
        return;
    }
    links = {head, none};
    if (head != none) links_[head].previous = r;
    head = r;
}

void CellCatalogue::unlink(std::size_t row) {
    const Links links = links_[row];
    if (links.previous == none)
        heads_[bucket(bytes_.data() + row * row_bytes)] = links.next;
    else
        links_[links.previous].next = links.next;
    if (links.next != none) links_[links.next].previous = links.previous;
}

void CellCatalogue::rebuild() {
    const std::size_t rows = indexed_rows();
    // A bucket per row on average at most; a catalogue growing row by row rebuilds as it doubles.
    const std::size_t buckets = std::bit_ceil(std::max(least_buckets, rows));
    shift_ = 64 - std::countr_zero(buckets);
    heads_.assign(buckets, none);
    links_.assign(rows, {none, none});
    // Linked from the last row down, every chain lists its rows in order.
    for (std::size_t row = rows; row > 0; --row)
        link(row - 1);
}

} // namespace vlm::sim::transport
