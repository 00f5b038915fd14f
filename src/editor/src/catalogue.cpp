/*
 * Maintains the catalogue of cell stacks, in which a map cell stores only a row number and a row
 * carries the count of cells that use it. A stack edit goes through set_cell_stack: find_stack_row
 * picks a shared, free or new row, then the counts and the cell's row number move together. Track
 * sprites have a second catalogue (DR in the messages), whose counts lie behind those of the first
 * (DB) in `uses`; check_catalogue recounts both from the map. The run_catalogue overloads check a
 * command's arguments before they write and report a failure as a refusal with its text. Placing a
 * factory changes both the stack and the subsidiary table.
 */
#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/cell_classes.hpp>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/sidecar.hpp>

#include "catalogue_ops.hpp"
#include "operations.hpp"

namespace vlm::editor {

using sim::transport::MapLayers;

namespace {

constexpr std::size_t levels = MapLayers::cell_levels;
/// A freed row keeps what lies above the track levels, as the game's own catalogue code leaves it.
constexpr std::size_t cleared_levels = MapLayers::track_levels;

// The branch matters because `uses` holds the track catalogue's counts from index original_rows
// on: a higher stack row written there would overwrite one of them. Such rows count in extra_uses
// instead. A row past the end of extra_uses is ignored, so that array must be resized before a new
// row gets its count.
void set_row_count(MapLayers& layers, std::size_t row, std::uint16_t count) {
    if (row < MapLayers::original_rows)
        layers.uses[row] = count;
    else if (row - MapLayers::original_rows < layers.extra_uses.size())
        layers.extra_uses[row - MapLayers::original_rows] = count;
}

// Takes both letter cases; -1 marks any other character, which parse_stack_hex tests for.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// A row outside the catalogue gives sixteen 255s, the same as a row that really is empty. Callers
// that must tell the two apart check the range themselves, as row_equals does.
Stack row_stack(const MapLayers& layers, std::size_t row) {
    Stack stack;
    stack.fill(255);
    if (row >= layers.row_count()) return stack;
    for (std::size_t level = 0; level < levels; ++level)
        stack[level] = layers.catalogue[row * levels + level];
    return stack;
}

Stack stack_at(const MapLayers& layers, int x, int y) {
    return row_stack(layers, layers.catalogue_index(x, y));
}

bool row_equals(const MapLayers& layers, std::size_t row, const Stack& stack) {
    return row < layers.row_count() && row_stack(layers, row) == stack;
}

// Tries three sources in order: a row that already holds the stack, the lowest row without users,
// and, for an unlimited catalogue below max_rows, the number one past the last row. That last
// number does not exist yet; the caller has to append the row. `is_new` is true for the second and
// third source, where the caller must write the stack, and false when nothing is found.
std::optional<std::size_t> find_stack_row(const MapLayers& layers, const Stack& stack, bool* is_new) {
    if (is_new) *is_new = false;
    const std::size_t rows = layers.row_count();
    if (const std::size_t shared = layers.shared_row(stack); shared < rows) return shared;
    if (is_new) *is_new = true;
    // Starts at 1 because row 0 is the void row and is not handed out as free, even with a count
    // of 0.
    for (std::size_t row = 1; row < rows; ++row)
        if (layers.row_uses(row) == 0) return row;
    if (layers.unlimited && rows < MapLayers::max_rows) return rows;
    if (is_new) *is_new = false;
    return std::nullopt;
}

// Returns false with the layers unchanged when the cell is off the map, its present row lies
// outside the catalogue, or no row can be had. True also covers a cell that already has the stack.
bool set_cell_stack(MapLayers& layers, int x, int y, const Stack& stack) {
    if (!MapLayers::on_map(x, y)) return false;
    const std::size_t old = layers.catalogue_index(x, y);
    if (old >= layers.row_count()) {
        VLM_LOG("editor.cmd", error, "set_cell_stack: cell ({}, {}) has type {} outside the catalogue", x, y, old);
        return false;
    }
    bool fresh = false;
    // The search runs before the old row is released, so a row that only this cell uses does not
    // count as free here.
    const auto found = find_stack_row(layers, stack, &fresh);
    if (!found) return false;
    const std::size_t row = *found;
    // Leaving early keeps the count right: the steps below would release the row and then count it
    // again.
    if (row == old) return true;
    // find_stack_row answered one past the end, so the row is made now. extra_uses has to grow
    // with it, or set_row_count would drop the new row's count.
    if (row == layers.row_count()) {
        layers.catalogue.append(Stack{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255});
        layers.extra_uses.resize(layers.row_count() - MapLayers::original_rows, 0);
    }
    const std::uint16_t old_uses = layers.row_uses(old);
    // The last user leaves, so the row becomes free. Taking 0 together with 1 also keeps a count
    // that was already 0 from wrapping to 65535 in the subtraction below.
    if (old_uses <= 1) {
        layers.catalogue.fill(old * levels, cleared_levels, 255);
        set_row_count(layers, old, 0);
    } else {
        set_row_count(layers, old, static_cast<std::uint16_t>(old_uses - 1));
    }
    if (fresh) {
        // All sixteen levels are written, since a freed row may still hold old bytes above the
        // track levels.
        layers.catalogue.write(row * levels, stack);
        set_row_count(layers, row, 1);
    } else {
        set_row_count(layers, row, static_cast<std::uint16_t>(layers.row_uses(row) + 1));
    }
    layers.set_catalogue_index(x, y, static_cast<std::uint16_t>(row));
    layers.trim_catalogue();
    VLM_LOG("editor.cmd", trace, "set_cell_stack ({}, {}): type {} -> {}{}", x, y, old, row, fresh ? " (new row)" : "");
    return true;
}

// The result is the entry's position within its category, not its index in the table;
// Subsidiaries::remove is called with the same position. -1 means no entry or a category out of
// range.
int find_subsidiary(const sim::city::Subsidiaries& table, unsigned category, int x, int y) {
    if (category >= sim::city::Subsidiaries::categories) return -1;
    // Entries the counts of a damaged table put past its last place are none; the table check reports it.
    for (std::uint32_t n = 0; n < table.count[category]; ++n) {
        const std::optional<std::uint32_t> i = table.index_of(category, n);
        if (!i) break;
        if (table.x[*i] == x && table.y[*i] == y) return static_cast<int>(n);
    }
    return -1;
}

// Row 0 is left out, so a full track catalogue gives track_row_count - 1, the limit that the
// set_material_pile refusal names.
std::size_t track_rows_in_use(const MapLayers& layers) {
    std::size_t in_use = 0;
    for (std::size_t row = 1; row < MapLayers::track_row_count; ++row)
        in_use += layers.uses[MapLayers::original_rows + row] != 0 ? 1 : 0;
    return in_use;
}

// Lists the levels from the top down and skips the empty ones (255). A stack with 0x3B at level 3
// and 0x01 at level 0 reads "L3 3B  L0 01".
std::string stack_label(const Stack& stack) {
    std::string label;
    for (int level = static_cast<int>(levels) - 1; level >= 0; --level) {
        const auto s = stack[static_cast<std::size_t>(level)];
        if (s == 255) continue;
        label += fmt::format("{}L{} {:02X}", label.empty() ? "" : "  ", level, s);
    }
    return label.empty() ? "empty" : label;
}

// Two digits per level, level 0 first: the 32-digit form that parse_stack_hex reads back.
std::string stack_hex(const Stack& stack) {
    std::string text;
    for (const auto b : stack)
        text += fmt::format("{:02X}", b);
    return text;
}

// The exact length is checked first, so the loop can index both digits of a level without a
// further test. "3B" gives 3 * 16 + 11 = 59.
std::optional<Stack> parse_stack_hex(std::string_view text) {
    if (text.size() != 2 * levels) return std::nullopt;
    Stack stack{};
    for (std::size_t i = 0; i < levels; ++i) {
        const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        stack[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return stack;
}

// Stack rows in use first, track rows in use second.
std::pair<std::size_t, std::size_t> catalogue_usage(const MapLayers& layers) {
    return {static_cast<std::size_t>(layers.used_catalogue_rows()), track_rows_in_use(layers)};
}

// Rows come in ascending order, without row 0 and without rows that no cell uses.
std::vector<CatalogueEntry> catalogue_entries(const MapLayers& layers) {
    std::vector<CatalogueEntry> out;
    for (std::size_t row = 1; row < layers.row_count(); ++row)
        if (const std::uint16_t n = layers.row_uses(row); n != 0)
            out.push_back({static_cast<std::uint16_t>(row), row_stack(layers, row), n});
    return out;
}

// The row is narrowed to 16 bits before the comparison, so a value outside 0..65535 wraps: -1
// looks for row 65535.
std::vector<MapCell> cells_with_row(const MapLayers& layers, int row) {
    std::vector<MapCell> out;
    const auto wanted = static_cast<std::uint16_t>(row);
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x)
            if (layers.catalogue_index(x, y) == wanted) out.push_back({x, y});
    return out;
}

// Reports at most 20 problems and silently drops the rest. Bad cells come first, then the stack
// rows, then the track rows, so many bad cells can crowd out the count errors.
std::vector<std::string> check_catalogue(const MapLayers& layers) {
    constexpr std::size_t cap = 20;
    std::vector<std::string> out;
    const auto add = [&](std::string text) {
        if (out.size() < cap) out.push_back(std::move(text));
    };
    const std::size_t rows = layers.row_count();
    // One array holds both recounts: the stack rows at 0..rows-1, the track rows from `rows` on.
    std::vector<std::uint32_t> recount(rows + MapLayers::track_row_count, 0);
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x) {
            const std::uint16_t mr = layers.mr[MapLayers::cell_index(x, y)];
            const std::size_t row = layers.catalogue_index(x, y);
            // A bad cell is skipped for both recounts, so the track row it names can show up below
            // as a count mismatch too.
            if ((mr & 0x2000u) != 0 || row >= rows) {
                add(fmt::format("cell ({}, {}): type {} outside the {} DB rows (MR 0x{:04x})", x, y, row, rows, mr));
                continue;
            }
            ++recount[row];
            // The low ten bits of an MR word are the cell's track row.
            ++recount[rows + (mr & 0x3FFu)];
        }
    for (std::size_t k = 0; k < recount.size(); ++k) {
        const bool db = k < rows;
        const std::size_t row = db ? k : k - rows;
        const std::uint32_t c = db ? layers.row_uses(row) : layers.uses[MapLayers::original_rows + row];
        const std::uint32_t d = recount[k];
        if (d != 0 && c == 0)
            add(fmt::format("{} row {}: used by {} cells but DC = 0", db ? "DB" : "DR", row, d));
        else if (c != d)
            add(fmt::format("{} row {}: DC = {}, recount = {}", db ? "DB" : "DR", row, c, d));
    }
    return out;
}

// Problems of reading the folder and of the catalogue itself end up in the same report.
std::vector<CatalogueEntry> read_catalogue(const std::filesystem::path& folder, save::IoReport& report) {
    VLM_LOG_SCOPE("read_catalogue", "folder={}", log::path_text(folder));
    return read_catalogue(save::SaveSet::read(folder, save::SetKind::detect, report), log::path_text(folder), report);
}

// An unreadable catalogue gives an empty list and one more problem in the report. An empty list
// alone can also mean that no row is in use, so a caller tells them apart by the report.
std::vector<CatalogueEntry> read_catalogue(const save::SaveSet& set, std::string_view name, save::IoReport& report) {
    MapLayers layers;
    if (auto error = save::load_catalogue_checked(set, layers, true)) {
        VLM_LOG("editor.io", warn, "catalogue of {}: {}", name, *error);
        // A problem of the sidecar names it as its file; any other names the map.
        const std::string prefix = fmt::format("{}: ", save::sidecar_file_name);
        save::IoProblem problem{std::string(name), save::IoProblemKind::unreadable, 0, 0, std::move(*error)};
        // The error is plain text, so its leading file name is the only sign that the sidecar is
        // at fault. The prefix is cut off because the problem's file field now carries it.
        if (problem.text.starts_with(prefix)) {
            problem.file = save::sidecar_file_name;
            problem.kind = save::IoProblemKind::malformed_sidecar;
            problem.text.erase(0, prefix.size());
        }
        report.problems.push_back(std::move(problem));
        return {};
    }
    std::vector<CatalogueEntry> entries = catalogue_entries(layers);
    VLM_LOG("editor.io", debug, "catalogue of {}: {} stacks", name, entries.size());
    return entries;
}

} // namespace vlm::editor

namespace vlm::editor::detail {

std::optional<std::string> type_outside_text(const MapLayers& layers, int x, int y, std::string_view what) {
    const std::size_t type = layers.catalogue_index(x, y);
    if (type < layers.row_count()) return std::nullopt;
    return fmt::format("{}: the cell's type {} (MR 0x{:04x}) lies outside the catalogue's {} rows", what, type,
                       layers.mr[MapLayers::cell_index(x, y)], layers.row_count());
}

// set_cell_stack returns the same false for a cell type outside the catalogue and for a full
// catalogue. This picks the text that fits; the refusal code is catalogue_full in both cases.
Result stack_refused(const MapLayers& layers, int x, int y, std::string_view what) {
    return refused(Refusal::catalogue_full,
                   type_outside_text(layers, x, y, what).value_or(catalogue_full_text(layers, what)));
}

Result run_catalogue(const SetCellStack& c, MapLayers& layers) {
    const auto stack = parse_stack_hex(c.stack);
    if (!MapLayers::on_map(c.x, c.y) || !stack)
        return refused(
            Refusal::invalid_argument,
            fmt::format("set_cell_stack ({}, {}) \"{}\": outside the map or not 32 hex digits", c.x, c.y, c.stack));
    // Only a cell that is already on row 0 may be given the void row's stack.
    if (row_equals(layers, 0, *stack) && layers.catalogue_index(c.x, c.y) != 0)
        return refused(Refusal::invalid_argument,
                       fmt::format("set_cell_stack ({}, {}): the stack equals the void row 0", c.x, c.y));
    // Searches upwards for the lowest tower sprite. Every level above it must be empty, so no
    // second tower can follow and the loop ends after the first.
    for (std::size_t i = 0; i < levels; ++i) {
        if (!is_tower_sprite((*stack)[i])) continue;
        for (std::size_t j = i + 1; j < levels; ++j)
            if ((*stack)[j] != 255)
                return refused(Refusal::invalid_argument,
                               fmt::format("set_cell_stack ({}, {}): sprite {:#04x} at level {} above the tower sprite "
                                           "{:#04x} at level {} (F-TOWER-STACK)",
                                           c.x, c.y, (*stack)[j], j, (*stack)[i], i));
        // The low three bits of the cell's MA byte hold the storeys less one: 0..7 stand for 1..8.
        const std::size_t storeys = (layers.ma[MapLayers::cell_index(c.x, c.y)] & 7u) + 1;
        if (i + storeys + 1 > 15)
            return refused(Refusal::invalid_argument,
                           fmt::format("set_cell_stack ({}, {}): a tower at level {} with the cell's {} storeys would "
                                       "put the roof at level {} (F-TOWER-RANGE, max 15)",
                                       c.x, c.y, i, storeys, i + storeys));
        break;
    }
    if (!set_cell_stack(layers, c.x, c.y, *stack))
        return stack_refused(layers, c.x, c.y,
                             fmt::format("set_cell_stack ({}, {}) {}", c.x, c.y, stack_label(*stack)));
    return {};
}

Result run_catalogue(const SetCropStage& c, MapLayers& layers) {
    if (!MapLayers::on_map(c.x, c.y) || c.stage < 0 || c.stage > 3)
        return refused(
            Refusal::invalid_argument,
            fmt::format("set_crop_stage ({}, {}) = {}: outside the map or stage outside 0..3", c.x, c.y, c.stage));
    auto& word = layers.mr[MapLayers::cell_index(c.x, c.y)];
    // The stage sits in the top two bits, and the mask keeps the other fourteen, among them the
    // track row, so no use count changes. Stage 2 turns 0x4123 into 0x8123.
    word = static_cast<std::uint16_t>((word & 0x3FFFu) | static_cast<unsigned>(c.stage) << 14);
    return {};
}

Result run_catalogue(const SetMaterialPile& c, MapLayers& layers) {
    if (!MapLayers::on_map(c.x, c.y) || c.level < 0 || c.level > 11 || c.units < 0 || c.units > 4)
        return refused(Refusal::invalid_argument,
                       fmt::format("set_material_pile ({}, {}) L{} = {} units: outside the map, levels 0..11 or units "
                                   "0..4",
                                   c.x, c.y, c.level, c.units));
    const std::uint8_t ground = layers.catalogue_byte(c.x, c.y, c.level);
    if (ground != 0x01 && ground != 0x0B)
        return refused(
            Refusal::invalid_argument,
            fmt::format("set_material_pile ({}, {}) L{}: piles lie only on sprite 0x01 or 0x0B (here {:#04x})", c.x,
                        c.y, c.level, ground));
    const std::uint8_t track = layers.track_byte(c.x, c.y, c.level);
    // Values 251..254 are piles and 255 is an empty level, so an existing pile can be changed or
    // cleared while track is left alone.
    if (track <= 250)
        return refused(Refusal::invalid_argument,
                       fmt::format("set_material_pile ({}, {}) L{}: the level holds track sprite {:#04x}", c.x, c.y,
                                   c.level, track));
    // One to four units become sprites 251..254: 1 - 6 = -5, which is 251 as a byte. No units
    // clears the level with 255.
    const auto sprite = static_cast<std::uint8_t>(c.units == 0 ? 255 : (c.units - 6) & 0xFF);
    if (!layers.set_track_sprite(c.x, c.y, c.level, sprite)) {
        return refused(Refusal::catalogue_full,
                       fmt::format("set_material_pile ({}, {}) L{}: the track catalogue is full ({} of {} entries in "
                                   "use, DR {} rows)",
                                   c.x, c.y, c.level, track_rows_in_use(layers), MapLayers::track_row_count - 1,
                                   MapLayers::track_row_count));
    }
    return {};
}

namespace {

Result table_full(std::string_view what, const sim::city::Subsidiaries& table) {
    return refused(Refusal::table_full, fmt::format("{}: the subsidiary table is full ({} of {} entries)", what,
                                                    table.count_all(), sim::city::Subsidiaries::capacity));
}

/// Coordinates and categories are compared unsigned, so a negative one is out of range too.
bool below(std::int32_t v, std::uint32_t end) {
    return static_cast<std::uint32_t>(v) < end;
}

} // namespace

Result run_catalogue(const PlaceFactory& c, sim::city::Subsidiaries& table, MapLayers& layers) {
    if (!MapLayers::on_map(c.x, c.y) || (c.large != 0 && c.large != 1))
        return refused(
            Refusal::invalid_argument,
            fmt::format("place_factory ({}, {}) large={}: outside the map or large not 0/1", c.x, c.y, c.large));
    const std::string what = fmt::format("place_factory ({}, {})", c.x, c.y);
    // Checked before the stack is changed: the alloc at the end comes after that change and its
    // result is not looked at, so a full table has to be caught here.
    if (table.count_all() >= sim::city::Subsidiaries::capacity) return table_full(what, table);
    if (find_subsidiary(table, 0, c.x, c.y) >= 0)
        return refused(Refusal::invalid_argument, what + ": the cell already has a factory entry");
    Stack stack = stack_at(layers, c.x, c.y);
    // Only the ground level's sprite is replaced; the other levels of the stack stay as they were.
    stack[static_cast<std::size_t>(layers.ground_level(c.x, c.y))] = c.large == 1 ? 0x3B : 0x38;
    if (!set_cell_stack(layers, c.x, c.y, stack)) return stack_refused(layers, c.x, c.y, what);
    table.alloc(0, static_cast<std::uint8_t>(c.x), static_cast<std::uint8_t>(c.y));
    return {};
}

// Adds the table entry alone and leaves the map layers untouched. Only an entry of the same
// category blocks the cell; one of another category does not.
Result run_catalogue(const AddSubsidiary& c, sim::city::Subsidiaries& table, MapLayers&) {
    const std::string what = fmt::format("add_subsidiary {} at ({}, {})", c.category, c.x, c.y);
    if (!MapLayers::on_map(c.x, c.y) || !below(c.category, sim::city::Subsidiaries::categories))
        return refused(Refusal::invalid_argument, what + ": outside the map or category outside 0..20");
    if (find_subsidiary(table, static_cast<unsigned>(c.category), c.x, c.y) >= 0)
        return refused(Refusal::invalid_argument, what + ": the cell already has an entry of this category");
    if (table.alloc(static_cast<std::uint32_t>(c.category), static_cast<std::uint8_t>(c.x),
                    static_cast<std::uint8_t>(c.y)) < 0)
        return table_full(what, table);
    return {};
}

// A cell off the map is treated like a cell without an entry, and both get the "no such entry"
// refusal.
Result run_catalogue(const RemoveSubsidiary& c, sim::city::Subsidiaries& table, MapLayers& layers) {
    const std::string what = fmt::format("remove_subsidiary {} at ({}, {})", c.category, c.x, c.y);
    if (!below(c.category, sim::city::Subsidiaries::categories))
        return refused(Refusal::invalid_argument, what + ": category outside 0..20");
    const auto category = static_cast<unsigned>(c.category);
    const int n = MapLayers::on_map(c.x, c.y) ? find_subsidiary(table, category, c.x, c.y) : -1;
    if (n < 0 || !table.remove(category, static_cast<std::uint32_t>(n), layers))
        return refused(Refusal::invalid_argument, what + ": no such entry");
    return {};
}

} // namespace vlm::editor::detail
