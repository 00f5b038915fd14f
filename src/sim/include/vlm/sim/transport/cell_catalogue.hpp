#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace vlm::sim::transport {

/// The bytes of the cell catalogue, 16 per row, read like a byte vector, with an index from a row's
/// contents to the rows that hold them. A cell change looks for an equal row in use, and an
/// unlimited catalogue has 32,768 rows: the index answers without reading them all. Every write
/// goes through this type and keeps the index, so the answer is always that of a scan of the bytes.
/// A trailing part of a row (a byte size not a multiple of 16) is held but is no row.
class CellCatalogue {
public:
    static constexpr std::size_t row_bytes = 16;
    using value_type = std::uint8_t;
    using size_type = std::size_t;
    using const_iterator = std::vector<std::uint8_t>::const_iterator;
    using iterator = const_iterator;

    /// One byte of a writable catalogue: assigning it keeps the index.
    class ByteRef {
    public:
        ByteRef& operator=(std::uint8_t value) {
            table_->set(offset_, value);
            return *this;
        }
        ByteRef& operator=(const ByteRef& other) { return *this = static_cast<std::uint8_t>(other); }
        operator std::uint8_t() const { return table_->bytes_[offset_]; }
        /// The byte's place, for reading from: a write must come through the catalogue.
        const std::uint8_t* operator&() const { return table_->bytes_.data() + offset_; }

    private:
        friend class CellCatalogue;
        ByteRef(CellCatalogue* table, std::size_t offset) : table_(table), offset_(offset) {}
        CellCatalogue* table_;
        std::size_t offset_;
    };

    CellCatalogue() { rebuild(); }
    CellCatalogue(std::size_t size, std::uint8_t fill) : bytes_(size, fill) { rebuild(); }
    CellCatalogue& operator=(std::vector<std::uint8_t> bytes);

    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    const_iterator begin() const { return bytes_.begin(); }
    const_iterator end() const { return bytes_.end(); }
    std::uint8_t operator[](std::size_t offset) const { return bytes_[offset]; }
    ByteRef operator[](std::size_t offset) { return {this, offset}; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t rows() const { return bytes_.size() / row_bytes; }

    /// The bytes alone: two catalogues that hold the same rows are equal whatever their history.
    bool operator==(const CellCatalogue& other) const { return bytes_ == other.bytes_; }
    bool operator==(const std::vector<std::uint8_t>& other) const { return bytes_ == other; }

    void set(std::size_t offset, std::uint8_t value);
    /// Bytes from `offset` on, which must lie inside the catalogue.
    void write(std::size_t offset, std::span<const std::uint8_t> bytes);
    void fill(std::size_t offset, std::size_t count, std::uint8_t value);
    void resize(std::size_t size, std::uint8_t fill = 0);
    void assign(std::size_t size, std::uint8_t fill);
    void append(std::span<const std::uint8_t> bytes);

    /// The first row holding exactly these 16 bytes for which `accept(row)` holds; rows() when none.
    template <class Accept>
    std::size_t first_row(const std::uint8_t* stack, Accept accept) const {
        std::size_t best = rows();
        // The chains list row 0 first where it belongs, and it is the first row there is.
        for (std::uint16_t row = heads_[bucket(stack)]; row != none && best != 0; row = links_[row].next)
            if (row < best && std::memcmp(bytes_.data() + std::size_t{row} * row_bytes, stack, row_bytes) == 0 &&
                accept(std::size_t{row}))
                best = row;
        for (std::size_t row = indexed_rows(); row < best; ++row)
            if (std::memcmp(bytes_.data() + row * row_bytes, stack, row_bytes) == 0 && accept(row)) best = row;
        return best;
    }

private:
    static constexpr std::uint16_t none = 0xFFFF;
    /// Rows from here on are scanned, not indexed; the map never has so many.
    static constexpr std::size_t max_indexed = none;
    /// Trivial, so that a copy of the catalogue copies the links as one block.
    struct Links {
        std::uint16_t next;
        std::uint16_t previous;
    };

    std::size_t indexed_rows() const { return rows() < max_indexed ? rows() : max_indexed; }
    std::size_t bucket(const std::uint8_t* stack) const {
        std::uint64_t low, high;
        std::memcpy(&low, stack, 8);
        std::memcpy(&high, stack + 8, 8);
        const std::uint64_t mixed = ((low * 0x9E3779B97F4A7C15u) ^ high) * 0xBF58476D1CE4E5B9u;
        return static_cast<std::size_t>(mixed >> shift_);
    }
    void link(std::size_t row);
    void unlink(std::size_t row);
    /// The index afresh, with room for the rows there are.
    void rebuild();

    std::vector<std::uint8_t> bytes_;
    /// Per bucket of row contents the first row of its chain; per row its neighbours there.
    std::vector<std::uint16_t> heads_;
    std::vector<Links> links_;
    int shift_ = 64;
};

} // namespace vlm::sim::transport
