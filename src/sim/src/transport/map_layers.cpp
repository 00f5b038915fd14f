/*
 * Stores the map's cells as indexes into shared tables of level stacks, one table for contents and
 * one for track, with a use count per row. Changing one level of a cell looks for a row that
 * already holds the new stack, or claims a free one, and then moves the cell's count over. The
 * contents table can grow past its base rows; those extra rows, their counts and the high index
 * parts travel in a separate extension block. assign_files must run before load_extension, which
 * checks the cells against the block. The setters rely on correct use counts, which recount_uses
 * can rebuild from the cells.
 */
#include <vlm/sim/transport/map_layers.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>

namespace vlm::sim::transport {

namespace {

constexpr std::uint8_t magic[4] = {'V', 'L', 'M', 'X'};
constexpr std::size_t piece_bytes = MapLayers::cells * 2;

// Low byte first, the order core::le16 reads back.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

bool check_size(const char* name, std::size_t actual, std::size_t expected) {
    if (actual == expected) return true;
    VLM_LOG("transport", error, "MapLayers: {} has {} bytes, expected {}", name, actual, expected);
    return false;
}

// A row past the base ones adds 18 bytes, its level bytes and a two-byte count. At 512 rows the
// formula gives 18 * 512 + 7176 = 16392, and 513 rows take 16410.
std::size_t extension_size(std::size_t rows) {
    return rows <= MapLayers::original_rows ? MapLayers::extension_header : 18 * rows + 7176;
}

} // namespace

// Height 12 puts the ground of a blank map at level 3, as ground_level divides by 4.
MapLayers::MapLayers() : catalogue(original_rows * cell_levels, 0xFF) {
    mh.fill(12);
    track_rows.fill(0xFF);
}

bool MapLayers::assign_files(std::span<const std::uint8_t> mb_file, std::span<const std::uint8_t> mr_file,
                             std::span<const std::uint8_t> mh_file, std::span<const std::uint8_t> ma_file,
                             std::span<const std::uint8_t> db_file, std::span<const std::uint8_t> dr_file,
                             std::span<const std::uint8_t> dc_file) {
    // The sizes are all checked before the first write, so a wrong file leaves the map as it was.
    if (!check_size("MB", mb_file.size(), cells) || !check_size("MR", mr_file.size(), cells * 2) ||
        !check_size("MH", mh_file.size(), cells) || !check_size("MA", ma_file.size(), cells) ||
        !check_size("DB", db_file.size(), original_rows * cell_levels) ||
        !check_size("DR", dr_file.size(), track_rows.size()) || !check_size("DC", dc_file.size(), uses.size() * 2))
        return false;
    // The seven files carry neither extra rows nor pieces. Leftovers from an earlier map would
    // give the new cells wrong high index parts, so both are dropped here and have to be loaded
    // afterwards.
    reset_extension();
    pieces.clear();
    std::copy(mb_file.begin(), mb_file.end(), mb.begin());
    std::copy(mh_file.begin(), mh_file.end(), mh.begin());
    std::copy(ma_file.begin(), ma_file.end(), ma.begin());
    catalogue.write(0, db_file);
    std::copy(dr_file.begin(), dr_file.end(), track_rows.begin());
    for (std::size_t i = 0; i < cells; ++i)
        mr[i] = core::le16(mr_file, 2 * i);
    for (std::size_t i = 0; i < uses.size(); ++i)
        uses[i] = core::le16(dc_file, 2 * i);
    return true;
}

// The block holds the magic, the row count in four bytes, the high index part of each cell, the
// extra rows and then their counts. It is empty when the map needs no extension, and
// load_extension accepts that as a plain map.
std::vector<std::uint8_t> MapLayers::extension_block() const {
    const std::size_t n = row_count();
    if (n <= original_rows && extra_uses.empty()) return {};
    std::vector<std::uint8_t> out(std::begin(magic), std::end(magic));
    out.reserve(extension_size(n));
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(n >> shift));
    out.insert(out.end(), index_high.begin(), index_high.end());
    if (n > original_rows)
        out.insert(out.end(), catalogue.begin() + static_cast<std::ptrdiff_t>(original_rows * cell_levels),
                   catalogue.end());
    for (std::size_t row = original_rows; row < n; ++row)
        put16(out, row_uses(row));
    return out;
}

// Nothing is changed until the header, the size and the cell indexes have passed, so a refused
// block leaves the present state in place.
bool MapLayers::load_extension(std::span<const std::uint8_t> block) {
    if (block.empty()) {
        reset_extension();
        return true;
    }
    if (block.size() < extension_header || !std::equal(std::begin(magic), std::end(magic), block.begin())) {
        VLM_LOG("transport", error, "load_extension: {} bytes without the VLMX header", block.size());
        return false;
    }
    const std::uint32_t n = core::le32(block, 4);
    // The row count is checked before any size is computed from it, and the sizes are taken in size_t.
    if (n > max_rows || block.size() != extension_size(n)) {
        VLM_LOG("transport", error, "load_extension: {} rows do not fit {} bytes", n, block.size());
        return false;
    }
    // The base rows exist whatever the block says, so a smaller count still allows indexes up to
    // the last base row.
    const std::size_t rows = std::max<std::size_t>(n, original_rows);
    const std::uint8_t* high = block.data() + 8;
    // Every cell must name a row of this catalogue, or later lookups and compaction leave it.
    for (std::size_t i = 0; i < cells; ++i) {
        const std::size_t index = mb[i] + 256u * ((mr[i] >> 12) & 3u) + 512u * high[i];
        if (index >= rows) {
            VLM_LOG("transport", error, "load_extension: cell ({}, {}) uses row {} of a catalogue of {} rows", i % size,
                    i / size, index, rows);
            return false;
        }
    }
    std::copy(high, high + cells, index_high.begin());
    // Cuts off extra rows of an earlier load, so that the appended rows start right after the base
    // rows and match their counts.
    catalogue.resize(original_rows * cell_levels);
    extra_uses.clear();
    if (n > original_rows) {
        const std::uint8_t* row_bytes = block.data() + extension_header;
        const std::size_t extra = n - original_rows;
        catalogue.append({row_bytes, extra * cell_levels});
        const std::size_t counts = extension_header + extra * cell_levels;
        for (std::size_t i = 0; i < extra; ++i)
            extra_uses.push_back(core::le16(block, counts + 2 * i));
    }
    return true;
}

std::vector<std::uint8_t> MapLayers::piece_layer_bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(pieces.size() * 2);
    for (std::uint16_t word : pieces)
        put16(out, word);
    return out;
}

// The old pieces are dropped first, so a block of the wrong size leaves the layer empty.
bool MapLayers::load_piece_bytes(std::span<const std::uint8_t> bytes) {
    pieces.clear();
    if (bytes.empty()) return true;
    if (bytes.size() != piece_bytes) {
        VLM_LOG("transport", error, "load_piece_bytes: {} bytes, expected {} or none", bytes.size(), piece_bytes);
        return false;
    }
    pieces.resize(cells);
    for (std::size_t i = 0; i < cells; ++i)
        pieces[i] = core::le16(bytes, 2 * i);
    // A layer of zeros is stored as an empty vector, the same state set_piece_entry returns to
    // when the last entry goes.
    if (std::all_of(pieces.begin(), pieces.end(), [](std::uint16_t w) { return w == 0; })) pieces.clear();
    return true;
}

// The index is split: the low byte in mb, the next part in bits 12 and 13 of mr, and the rest in
// index_high. Parts 5, 1 and 1 give 5 + 256 + 512 = 773. A cell outside the map reads as row 0.
std::uint16_t MapLayers::catalogue_index(int x, int y) const {
    if (!on_map(x, y)) return 0;
    const std::size_t i = cell_index(x, y);
    return static_cast<std::uint16_t>(mb[i] + 256u * ((mr[i] >> 12) & 3u) + 512u * index_high[i]);
}

void MapLayers::set_catalogue_index(int x, int y, std::uint16_t index) {
    if (!on_map(x, y)) return;
    const std::size_t i = cell_index(x, y);
    mb[i] = static_cast<std::uint8_t>(index);
    // Bit 8 of the index goes to bit 12 and bit 13 is cleared, because index_high already carries
    // everything from 512 up; a set bit 13 would add 512 twice. The low bits of mr, the cell's
    // track row, stay untouched.
    mr[i] = static_cast<std::uint16_t>((mr[i] & ~0x3000u) | ((index & 0x100u) << 4));
    index_high[i] = static_cast<std::uint8_t>(index >> 9);
}

// 255 also answers for a cell whose index lies past the catalogue, so a reader cannot tell that
// from a stored 255.
std::uint8_t MapLayers::catalogue_byte(int x, int y, int level) const {
    if (!on_map(x, y) || level < 0 || level >= static_cast<int>(cell_levels)) return 255;
    const std::size_t row = catalogue_index(x, y);
    if (row >= row_count()) return 255;
    return catalogue[row * cell_levels + static_cast<std::size_t>(level)];
}

std::uint8_t MapLayers::track_byte(int x, int y, int level) const {
    if (!on_map(x, y) || level < 0 || level >= static_cast<int>(track_levels)) return 255;
    const std::size_t row = mr[cell_index(x, y)] & 0x3FFu;
    return track_rows[row * track_levels + static_cast<std::size_t>(level)];
}

// Rows of cells are staggered, so on odd y the upper and lower corners lie one column further
// right: cell (5, 3) uses (6, 2), (5, 3), (6, 3) and (6, 4). Neighbours beyond the border take the
// height of the nearest border cell.
std::array<int, 4> MapLayers::corner_heights(int x, int y) const {
    const auto height = [this](int cx, int cy) {
        cx = std::clamp(cx, 0, size - 1);
        cy = std::clamp(cy, 0, size - 1);
        return mh[cell_index(cx, cy)] & 0x3F;
    };
    const int odd = y & 1;
    return {height(x + odd, y - 1), height(x, y), height(x + 1, y), height(x + odd, y + 1)};
}

// The lowest corner decides: corners 12, 13, 16 and 12 give level 3, while top_corner_height gives
// 16.
int MapLayers::ground_level(int x, int y) const {
    const auto corners = corner_heights(x, y);
    return *std::min_element(corners.begin(), corners.end()) / 4;
}

int MapLayers::top_corner_height(int x, int y) const {
    const auto corners = corner_heights(x, y);
    return *std::max_element(corners.begin(), corners.end());
}

std::uint16_t MapLayers::piece_word(int x, int y) const {
    if (pieces.empty() || !on_map(x, y)) return 0;
    return pieces[cell_index(x, y)];
}

// Bits 8 to 11 of the word name its level, so 0x0345 is found on level 3 only. A cell has one word
// and thus a piece on one level at most.
std::uint16_t MapLayers::piece_on_level(int x, int y, int level) const {
    const std::uint16_t word = piece_word(x, y);
    return word != 0 && ((word >> 8) & 0xF) == level ? word : 0;
}

bool MapLayers::set_piece_entry(int x, int y, std::uint16_t word) {
    if (!on_map(x, y)) {
        VLM_LOG("transport", error, "set_piece_entry: cell ({}, {}) outside the map", x, y);
        return false;
    }
    // The layer is allocated at the first nonzero word; clearing a cell of an empty layer needs no
    // storage.
    if (pieces.empty()) {
        if (word == 0) return true;
        pieces.assign(cells, 0);
    }
    pieces[cell_index(x, y)] = word;
    if (word == 0 && std::all_of(pieces.begin(), pieces.end(), [](std::uint16_t w) { return w == 0; })) pieces.clear();
    return true;
}

// `uses` holds the catalogue counts first and the track counts behind them, from original_rows on.
// Row numbers past the base rows must therefore go to extra_uses, or they would hit track counts.
std::uint16_t MapLayers::row_uses(std::size_t row) const {
    if (row < original_rows) return uses[row];
    const std::size_t extra = row - original_rows;
    return extra < extra_uses.size() ? extra_uses[extra] : 0;
}

void MapLayers::set_row_uses(std::size_t row, std::uint16_t count) {
    if (row < original_rows)
        uses[row] = count;
    else if (row - original_rows < extra_uses.size())
        extra_uses[row - original_rows] = count;
}

int MapLayers::used_catalogue_rows() const {
    int used = 0;
    for (std::size_t row = 1; row < row_count(); ++row)
        used += row_uses(row) != 0 ? 1 : 0;
    return used;
}

// Assumes the worst case of one new stack per cell. Row 0 is not among the used rows, which leaves
// 511 of 512: with 507 in use a 2 by 2 area still fits, with 508 it does not, as 508 + 4 = 512.
bool MapLayers::over_original_capacity(int w, int h) const {
    if (unlimited) return false;
    return used_catalogue_rows() + std::int64_t{w} * h >= static_cast<std::int64_t>(original_rows);
}

bool MapLayers::set_track_sprite(int x, int y, int level, std::uint8_t value) {
    if (!on_map(x, y) || level < 0 || level >= static_cast<int>(track_levels)) {
        VLM_LOG("transport", error, "set_track_sprite: cell ({}, {}) level {} outside the map", x, y, level);
        return false;
    }
    const std::size_t i = cell_index(x, y);
    const std::size_t old_row = mr[i] & 0x3FFu;
    std::array<std::uint8_t, track_levels> buffer;
    // Other cells may share the old row, so the change is made in a copy and the row itself is not
    // edited.
    std::copy_n(&track_rows[old_row * track_levels], track_levels, buffer.begin());
    if (buffer[static_cast<std::size_t>(level)] == value) return true;
    buffer[static_cast<std::size_t>(level)] = value;
    const auto count = [this](std::size_t row) -> std::uint16_t& { return uses[original_rows + row]; };
    const auto equal = [&](std::size_t row) {
        return std::equal(buffer.begin(), buffer.end(), &track_rows[row * track_levels]);
    };
    std::size_t chosen = track_row_count;
    // Unused rows are skipped, since their bytes are leftovers and match nothing meaningful. Row 0
    // may be shared even with a count of 0.
    for (std::size_t row = 0; row < track_row_count && chosen == track_row_count; ++row)
        if ((row == 0 || count(row) != 0) && equal(row)) chosen = row;
    const bool fresh = chosen == track_row_count;
    // The search for a free row comes before the old row is released. A full table therefore fails
    // with nothing changed, even if this cell was the last user of its row.
    for (std::size_t row = 1; row < track_row_count && chosen == track_row_count; ++row)
        if (count(row) == 0) chosen = row;
    if (chosen == track_row_count) {
        VLM_LOG("transport", error, "set_track_sprite: track catalogue full, cell ({}, {}) level {} keeps entry {}", x,
                y, level, old_row);
        return false;
    }
    auto& old_count = count(old_row);
    old_count = static_cast<std::uint16_t>(static_cast<std::int16_t>(old_count) - 1);
    // Read as signed, a count that was already 0 becomes -1 and is put back to 0 instead of
    // turning into 65535.
    if (static_cast<std::int16_t>(old_count) < 1) {
        std::fill_n(&track_rows[old_row * track_levels], track_levels, 0xFE);
        old_count = 0;
    }
    // Written after the old row is cleared, so the new stack survives even if both are the same
    // row.
    if (fresh) std::copy(buffer.begin(), buffer.end(), &track_rows[chosen * track_levels]);
    ++count(chosen);
    // The mask keeps the upper six bits, among them the cell's part of the catalogue index.
    mr[i] = static_cast<std::uint16_t>((mr[i] & 0xFC00u) | chosen);
    VLM_LOG("transport", trace, "set_track_sprite ({}, {}) L{} = {:#04x}: entry {} -> {}", x, y, level, value, old_row,
            chosen);
    return true;
}

namespace {

/// The first count from `from` on below `to` that is 0; `to` when none. Four counts are tested at
/// once: a catalogue of 32,768 rows that is nearly full is read whole for every new stack.
std::size_t first_zero(const std::uint16_t* counts, std::size_t from, std::size_t to) {
    constexpr std::uint64_t ones = 0x0001000100010001u, highs = 0x8000800080008000u;
    std::size_t i = from;
    for (; i + 4 <= to; i += 4) {
        std::uint64_t word;
        // memcpy reads the four counts as one word without breaking alignment or aliasing rules.
        std::memcpy(&word, counts + i, sizeof word);
        // Not 0 exactly when one of the four counts is 0.
        if (((word - ones) & ~word & highs) != 0) break;
    }
    // Finds the exact position in the group that stopped the loop above, and covers the last few
    // counts that do not fill a group.
    for (; i < to; ++i)
        if (counts[i] == 0) return i;
    return to;
}

} // namespace

// Tries base rows from 1, then the extra ones, so low rows fill up first. Row 0 is not handed out.
// A result equal to row_count() means that no row is free.
std::size_t MapLayers::first_free_row() const {
    const std::size_t rows = row_count();
    const std::size_t original = std::min(rows, original_rows);
    if (original > 1)
        if (const std::size_t row = first_zero(uses.data(), 1, original); row < original) return row;
    if (rows <= original_rows) return rows;
    // Rows past the counts have none.
    const std::size_t counted = std::min(rows - original_rows, extra_uses.size());
    return original_rows + first_zero(extra_uses.data(), 0, counted);
}

// Released rows are filled with 0xFF and would match an empty stack, so a row must be in use to be
// shared; row 0 is exempt.
std::size_t MapLayers::shared_row(const std::array<std::uint8_t, cell_levels>& stack) const {
    static_assert(cell_levels == CellCatalogue::row_bytes);
    return catalogue.first_row(stack.data(), [this](std::size_t row) { return row == 0 || row_uses(row) != 0; });
}

bool MapLayers::set_cell_sprite(int x, int y, int level, std::uint8_t value) {
    if (!on_map(x, y) || level < 0 || level >= static_cast<int>(cell_levels)) {
        VLM_LOG("transport", error, "set_cell_sprite: cell ({}, {}) level {} outside the map", x, y, level);
        return false;
    }
    const std::size_t old_row = catalogue_index(x, y);
    std::size_t rows = row_count();
    if (old_row >= rows) {
        VLM_LOG("transport", error, "set_cell_sprite: cell ({}, {}) has type {} outside the catalogue", x, y, old_row);
        return false;
    }
    std::array<std::uint8_t, cell_levels> buffer;
    std::copy_n(catalogue.data() + old_row * cell_levels, cell_levels, buffer.begin());
    const std::uint8_t old_byte = buffer[static_cast<std::size_t>(level)];
    buffer[static_cast<std::size_t>(level)] = value;
    std::size_t chosen = shared_row(buffer);
    if (chosen == old_row) return true;
    const bool fresh = chosen == rows;
    if (fresh) chosen = first_free_row();
    if (chosen == rows) {
        if (!unlimited || rows >= max_rows) {
            VLM_LOG("transport", error, "set_cell_sprite: cell catalogue full, cell ({}, {}) level {} keeps type {}", x,
                    y, level, old_row);
            return false;
        }
        // The row and its count are added together, because trim_catalogue and extension_block
        // pair them by position.
        catalogue.resize(catalogue.size() + cell_levels, 0xFF);
        extra_uses.push_back(0);
        ++rows;
    }
    const auto old_count = static_cast<std::int16_t>(row_uses(old_row) - 1);
    // The last user releases the row: its bytes are blanked and its count set to 0, so
    // first_free_row can offer it again. A count of 3 just drops to 2.
    if (old_count < 1) {
        catalogue.fill(old_row * cell_levels, cell_levels, 0xFF);
        set_row_uses(old_row, 0);
    } else {
        set_row_uses(old_row, static_cast<std::uint16_t>(old_count));
    }
    if (fresh) {
        catalogue.write(chosen * cell_levels, buffer);
        set_row_uses(chosen, 1);
    } else {
        set_row_uses(chosen, static_cast<std::uint16_t>(row_uses(chosen) + 1));
    }
    // A piece entry describes the byte it lies on, so it goes when that byte changes. The
    // comparison is needed because a cell can also move to an equal row with the same value, and
    // then the entry stays.
    if (const std::uint16_t piece = piece_on_level(x, y, level); piece != 0 && old_byte != value) {
        VLM_LOG("transport", trace, "set_cell_sprite ({}, {}) L{}: piece entry {:#06x} dropped", x, y, level, piece);
        set_piece_entry(x, y, 0);
    }
    set_catalogue_index(x, y, static_cast<std::uint16_t>(chosen));
    // Must follow the count update above, or a row just added at the end would still count as free
    // and be cut off.
    trim_catalogue();
    VLM_LOG("transport", trace, "set_cell_sprite ({}, {}) L{} = {:#04x}: type {} -> {}", x, y, level, value, old_row,
            chosen);
    return true;
}

// Counts from the cells alone and ignores the stored counts. It also sizes extra_uses to the
// catalogue, so each extra row has a count again.
void MapLayers::recount_uses() {
    uses.fill(0);
    const std::size_t rows = row_count();
    extra_uses.assign(rows > original_rows ? rows - original_rows : 0, 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // A cell past the catalogue belongs to an inconsistent map and counts for no row.
            const std::size_t row = catalogue_index(x, y);
            if (row < rows) set_row_uses(row, static_cast<std::uint16_t>(row_uses(row) + 1));
            ++uses[original_rows + (mr[cell_index(x, y)] & 0x3FFu)];
        }
}

// Only rows at the end can go, because cells refer to rows by position. Extra counts 2, 0, 0 lose
// two rows, while 0, 2 keeps both.
void MapLayers::trim_catalogue() {
    while (row_count() > original_rows && !extra_uses.empty() && extra_uses.back() == 0) {
        catalogue.resize(catalogue.size() - cell_levels);
        extra_uses.pop_back();
    }
}

// Clearing index_high would turn index 773 into 261, so cells on extra rows must have been moved
// or replaced before this is called.
void MapLayers::reset_extension() {
    index_high.fill(0);
    extra_uses.clear();
    catalogue.resize(original_rows * cell_levels);
}

// Moves the used extra rows into free base rows. The moves are planned in `mapping` first, so when
// there are too few free rows the map is still unchanged.
bool MapLayers::compact_catalogue() {
    const std::size_t rows = row_count();
    if (rows <= original_rows && extra_uses.empty()) return true;
    std::vector<std::uint16_t> mapping(rows, 0);
    std::size_t next = 1;
    for (std::size_t j = original_rows; j < rows; ++j) {
        if (row_uses(j) == 0) continue;
        // `next` only moves forward and is advanced past each row it assigns, so two stacks cannot
        // get the same target. With rows 3 and 7 free, used rows 512 and 600 go there in that
        // order.
        while (next < original_rows && uses[next] != 0)
            ++next;
        if (next >= original_rows) {
            VLM_LOG("transport", debug, "compact_catalogue: {} stacks in use, more than the {} rows of DB.DAT",
                    used_catalogue_rows(), original_rows - 1);
            return false;
        }
        mapping[j] = static_cast<std::uint16_t>(next++);
    }
    // A mapping of 0 marks a row that does not move, which works because targets start at 1.
    for (std::size_t j = original_rows; j < rows; ++j)
        if (mapping[j] != 0) {
            catalogue.write(mapping[j] * cell_levels, {catalogue.data() + j * cell_levels, cell_levels});
            uses[mapping[j]] = row_uses(j);
        }
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (const std::size_t index = catalogue_index(x, y); index >= original_rows && index < rows)
                set_catalogue_index(x, y, mapping[index]);
    // Comes last, since it cuts off the rows that the copies and the cell indexes above still
    // needed.
    reset_extension();
    VLM_LOG("transport", debug, "compact_catalogue: {} DB rows -> 512, {} stacks in use", rows, used_catalogue_rows());
    return true;
}

// The x offset depends on whether y is odd, because the rows are staggered: two sets of signed
// words 18 bytes apart, followed at 710 by the y offsets. Only the low three bits of the direction
// count, and the result is not held to the map.
Cell step_cell(const Tables& tables, int x, int y, int direction) {
    const auto d = static_cast<std::uint32_t>(direction & 7);
    const auto dx = static_cast<std::int16_t>(tables.u16(674 + 18 * static_cast<std::uint32_t>(y & 1) + 2 * d));
    const auto dy = static_cast<std::int16_t>(tables.u16(710 + 2 * d));
    return {x + dx, y + dy};
}

Cell step_cells(const Tables& tables, Cell cell, int direction, std::int32_t n) {
    // The smallest 32-bit value has no positive counterpart, so negating it would overflow; the
    // cell is returned unmoved.
    if (n == 0 || n == std::numeric_limits<std::int32_t>::min()) return cell;
    const int dir = n < 0 ? (direction + 4) & 7 : direction & 7;
    // Goes cell by cell, as the x offset can change with each row and cannot be multiplied. A
    // count of -3 in direction 1 takes three steps in direction 5.
    for (std::int32_t i = 0, count = n < 0 ? -n : n; i < count; ++i)
        cell = step_cell(tables, cell.x, cell.y, dir);
    return cell;
}

} // namespace vlm::sim::transport
