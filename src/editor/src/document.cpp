/*
 * Keeps one map or save as a working model beside `parts_`, the bytes that model encodes to.
 * `execute` journals a command, runs it on the model, refreshes the parts it can have written and
 * makes an undo step from the byte differences; `begin`, `commit` and `rollback` group several
 * commands. Undo, redo and rollback go the other way: `restore` loads bytes back into the model.
 * Hash, diffs and saved files are taken from `parts_`, so a change to the model needs
 * `refresh_files` before any of them is used. The rest builds blank maps, writes folders and
 * prepares names for display.
 */
#include <vlm/editor/document.hpp>
#include <vlm/editor/shown_text.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/core/version.hpp>
#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/terrain.hpp>
#include <vlm/editor/transport.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/extended_records.hpp>
#include <vlm/sim/city/growth.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include "catalogue_ops.hpp"
#include "folder_writer.hpp"
#include "operations.hpp"

namespace vlm::editor {
namespace {

using sim::transport::MapLayers;

constexpr std::uint64_t run_gap = 8;
constexpr std::size_t original_catalogue_bytes = 8207;
// These follow the game files 0 to 12 in a `Parts` array and also serve as bit numbers in the
// `whole` masks.
constexpr std::size_t extension_part = 13, pieces_part = 14, buses_part = 15;

/// The freight stops as the compact JSON text of their VELMORA.JSON member; empty when there are none.
std::string stops_text(const sim::transport::FreightStops& stops) {
    const save::Json json = save::freight_stops_to_json(stops);
    return json.is_object() ? json.dump() : std::string{};
}

/// A part the layers hold as one array: bytes, or 16-bit words stored low byte first.
struct LayerBytes {
    // One of the two pointers is set, never both, and `size` counts bytes even when the part is
    // held as words.
    const std::uint8_t* bytes = nullptr;
    const std::uint16_t* words = nullptr;
    std::size_t size = 0;

    void copy(std::size_t offset, std::size_t count, std::uint8_t* out) const {
        if (count == 0) return; // an empty part has no buffer to copy into
        // On a little-endian machine the words already lie in memory in file order, so both kinds
        // can be copied as plain bytes.
        if (bytes || std::endian::native == std::endian::little) {
            std::memcpy(out, (bytes ? bytes : reinterpret_cast<const std::uint8_t*>(words)) + offset, count);
            return;
        }
        // Elsewhere each byte is cut out of its word: byte 5 is in word 2, and as 5 is odd the
        // shift by 8 gives the high half.
        for (std::size_t k = offset; k < offset + count; ++k)
            *out++ = static_cast<std::uint8_t>(words[k / 2] >> (k % 2 * 8));
    }
};

/// The layers' view of a part, when they hold it as one array.
std::optional<LayerBytes> layer_bytes(const MapLayers& l, std::size_t part) {
    // The parts without a case here, such as the vehicles or AV.DAT, have to be encoded as a
    // whole. `refresh_files` can patch single ranges of a part only when this function gives a
    // view of it.
    switch (part) {
    case 0:
        return LayerBytes{l.mb.data(), nullptr, l.mb.size()};
    case 1:
        return LayerBytes{nullptr, l.mr.data(), 2 * l.mr.size()};
    case 2:
        return LayerBytes{l.mh.data(), nullptr, l.mh.size()};
    case 3:
        return LayerBytes{l.ma.data(), nullptr, l.ma.size()};
    case 4:
        return LayerBytes{nullptr, l.uses.data(), 2 * l.uses.size()};
    case 5:
        // Cut to the size of the game's file: with an unlimited catalogue the array is longer, and
        // the rows past the cut travel in the extension block.
        return LayerBytes{l.catalogue.data(), nullptr,
                          std::min<std::size_t>(l.catalogue.size(), save::save_file_table[5].size)};
    case 6:
        return LayerBytes{l.track_rows.data(), nullptr, l.track_rows.size()};
    case pieces_part:
        return LayerBytes{nullptr, l.pieces.data(), 2 * l.pieces.size()};
    default:
        return std::nullopt;
    }
}

bool beyond_original(const MapLayers& layers) {
    // Either sign is enough: more catalogue bytes than the original format holds, or counters for
    // extra rows. `restore` and `set_unlimited_catalogue` use this to decide whether the unlimited
    // mode is needed, not whether it is switched on.
    return layers.catalogue.size() > original_catalogue_bytes || !layers.extra_uses.empty();
}

/// Upper limits are tested on the unsigned value, so a negative argument fails them.
bool at_most(std::int32_t value, std::uint32_t limit) {
    // For example -1 becomes 4294967295 and is above any limit used here, so callers need no
    // separate test for negative values.
    return static_cast<std::uint32_t>(value) <= limit;
}
bool within(std::int32_t value, std::uint32_t low, std::uint32_t high) {
    // Shifting by `low` makes one comparison test both ends. With 1..10, the value 10 gives 9 <= 9
    // and passes, while 0 wraps round to 4294967295 and fails.
    return static_cast<std::uint32_t>(value) - low <= high - low;
}
bool on_map(std::int32_t x, std::int32_t y) {
    return at_most(x, 127) && at_most(y, 127);
}

Result refuse(Refusal refusal, std::string message) {
    return detail::refused(refusal, std::move(message));
}

// Gives the position of `T` among the alternatives of `Command`. `run` and `dry_run` compare it
// with the position of `TerrainEdit`, so reordering the alternatives changes which commands reach
// `run_operation`.
template <typename T, std::size_t I = 0>
constexpr std::size_t variant_index() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Command>, T>)
        return I;
    else
        return variant_index<T, I + 1>();
}

/// The parts a command of this kind can change: the cell layers with the catalogue (the commands
/// that are handed only the layers), or the AV.DAT image; any other command may change anything.
std::uint32_t touched_parts(const Command& command) {
    // 0x7F sets bits 0 to 6, the cell layers and both catalogues; the extension and piece parts
    // are added because a change of rows can reach them too.
    constexpr std::uint32_t layers = 0x7Fu | 1u << extension_part | 1u << pieces_part;
    constexpr std::uint32_t av = 1u << 12;
    return std::visit(
        [](const auto& c) -> std::uint32_t {
            using T = std::decay_t<decltype(c)>;
            // A type named in neither list falls through to the mask of all parts. That costs time
            // but loses nothing, while a command listed under too few parts would leave `parts_`
            // behind the model.
            if constexpr (std::is_same_v<T, SetHeight> || std::is_same_v<T, SetCellSprite> ||
                          std::is_same_v<T, SetTrackSprite> || std::is_same_v<T, SetBuildingState> ||
                          std::is_same_v<T, SetCellStack> || std::is_same_v<T, SetCropStage> ||
                          std::is_same_v<T, SetMaterialPile> || std::is_same_v<T, TerrainEdit>)
                return layers;
            else if constexpr (std::is_same_v<T, SetMapName> || std::is_same_v<T, SetScenarioProfile> ||
                               std::is_same_v<T, SetStartCamera> || std::is_same_v<T, SetLoan> ||
                               std::is_same_v<T, SetStammkapital> || std::is_same_v<T, SetEconomyIndex>)
                return av;
            else
                return (1u << part_count) - 1;
        },
        command);
}

Result terrain_result(terrain::Plan plan) {
    using terrain::Status;
    // The index is the numeric value of the terrain status, so this array has to keep the order of
    // that enumeration. A status beyond the array is reported as an invalid argument.
    constexpr std::array<Refusal, 5> codes{Refusal::none, Refusal::invalid_argument, Refusal::occupied,
                                           Refusal::catalogue_full, Refusal::terrain_conflict};
    const auto i = static_cast<std::size_t>(plan.status);
    return refuse(i < codes.size() ? codes[i] : Refusal::invalid_argument, std::move(plan.message));
}

int month_length(std::int32_t year, std::int32_t month) {
    constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` is used as an index and must be 1..12 already; `SetLoan` tests it first in the same
    // `&&` chain. February has 29 days in every year divisible by four.
    return month == 2 && year % 4 == 0 ? 29 : days[static_cast<std::size_t>(month - 1)];
}

/// The parts of a model the transport, vehicle, Super Project and tower operations work on: the
/// document's own in a run, copies in a dry run.
struct Bound {
    // Plain pointers that own nothing: the model or the copies they point to must outlive the
    // call.
    sim::transport::Network* network;
    sim::city::City* city;
    sim::GameState* state;
    const sim::RuleOptions* rules;
};

template <typename T>
Result run_operation(const T& c, const Bound& b) {
    if constexpr (std::is_same_v<T, SetTrackPiece> || std::is_same_v<T, SetPortal> || std::is_same_v<T, SetStopName> ||
                  std::is_same_v<T, RepairJunctions>) {
        return detail::run_transport(c, *b.network);
    } else if constexpr (std::is_same_v<T, SetJunctionChoice>) {
        return detail::run_vehicle(c, *b.network);
    } else if constexpr (std::is_same_v<T, SetVehicleName>) {
        return detail::run_vehicle(c, sim::cmd::Target{b.state, b.rules, b.network, b.city, nullptr, nullptr});
    } else if constexpr (std::is_same_v<T, SetSuperProject> || std::is_same_v<T, ClearSuperProject>) {
        return detail::run_super_project(c, *b.network, *b.state);
    } else {
        // Ends the chain at compile time: a command type placed after `TerrainEdit` without a
        // branch of its own does not build.
        static_assert(std::is_same_v<T, SetTower> || std::is_same_v<T, RemoveTower>);
        return detail::run_tower(c, *b.city);
    }
}

} // namespace

Tables tables_from_game(const world::GameTables& game) {
    Tables tables;
    for (const auto& window : game.transport_windows)
        tables.transport.fill(window.ds, window.bytes);
    for (const auto& window : game.city_windows)
        tables.city.fill(window.ds, window.bytes);
    // The order of these pointers has to match the order of the game's name templates, since both
    // are read with one index. An empty template leaves the name that is already in the tables.
    std::string* const names[] = {&tables.transport.train_name, &tables.transport.station_name,
                                  &tables.transport.bus_stop_name};
    for (std::size_t i = 0; i < game.name_templates.size(); ++i)
        if (!game.name_templates[i].empty()) *names[i] = game.name_templates[i];
    // Missing tables do not stop the editor: they are logged, and the tables are returned as far
    // as they were filled.
    if (!tables.transport.complete() || !tables.city.complete())
        VLM_LOG("editor", warn,
                "the executable's tables are incomplete (transport {}, city {}); construction and vehicle commands "
                "work on zeros",
                tables.transport.complete() ? "complete" : "incomplete",
                tables.city.complete() ? "complete" : "incomplete");
    return tables;
}

std::string_view provenance_name(Provenance p) {
    switch (p) {
    case Provenance::blank:
        return "blank";
    case Provenance::cleared_copy:
        return "cleared_copy";
    default:
        return "original";
    }
}

Provenance provenance_from_name(std::string_view name) {
    if (name == "blank") return Provenance::blank;
    if (name == "cleared_copy") return Provenance::cleared_copy;
    // An unknown or misspelt name counts as original, which `open` reports as local only; nothing
    // becomes shareable by accident of spelling.
    return Provenance::original;
}

std::string_view refusal_name(Refusal r) {
    // Indexed by the numeric value of `Refusal`, so a new refusal needs its name at the same
    // place; a value past the end prints as "?".
    constexpr std::array<std::string_view, 8> names = {"none",           "invalid_argument", "not_in_editor",
                                                       "catalogue_full", "table_full",       "sim_refused",
                                                       "occupied",       "terrain_conflict"};
    const auto i = static_cast<std::size_t>(r);
    return i < names.size() ? names[i] : "?";
}

std::vector<Repair> recount_uses(MapLayers& layers) {
    // The recount runs on a copy, which leaves the stored counters available for comparison.
    MapLayers copy = layers;
    copy.recount_uses();
    std::vector<Repair> repairs;
    // In the original format each differing counter is listed with its stored and its recounted
    // value. Beyond it the counters are simply replaced and the list stays empty, so an empty
    // result does not mean that nothing changed.
    if (!beyond_original(layers)) {
        for (std::size_t i = 0; i < layers.uses.size(); ++i)
            if (layers.uses[i] != copy.uses[i]) repairs.push_back({i, layers.uses[i], copy.uses[i]});
        if (!repairs.empty()) layers.uses = copy.uses;
        return repairs;
    }
    layers.uses = copy.uses;
    layers.extra_uses = copy.extra_uses;
    return repairs;
}

std::string parts_hash(const Parts& parts, std::string_view freight_stops) {
    // The parts go in by index and the text of the freight stops last. `files_hash` fills its
    // parts in the same order, which is what makes its value comparable with that of a document.
    core::Sha256 sha;
    for (const auto& part : parts)
        sha.update(part);
    sha.update(std::span(reinterpret_cast<const std::uint8_t*>(freight_stops.data()), freight_stops.size()));
    return core::to_hex(sha.finish());
}

std::string catalogue_full_text(const MapLayers& layers, std::string_view what) {
    const std::size_t track_rows = track_rows_in_use(layers);
    if (layers.unlimited)
        return fmt::format("{}: the unlimited cell catalogue reached its cap ({} of {} rows; DR {} of {})", what,
                           layers.row_count(), 32768, track_rows, MapLayers::track_row_count - 1);
    return fmt::format("{}: the cell catalogue is full ({} of {} stacks in use, DB {} rows incl. the void row; DR {} "
                       "of {})",
                       what, layers.used_catalogue_rows(), 511, 512, track_rows, MapLayers::track_row_count - 1);
}

// Tables and rules are put in place before `load_model` runs. The rules exist twice, in the
// network and in `rules_`, and an option that matters to both has to be set in both.
Document::Document(const Tables& tables, save::SaveSet set) : set_(std::move(set)) {
    network_.tables = tables.transport;
    // The editor always offers the ten extra bus slots.
    network_.rules.tweak_more_buses = true;
    rules_.tweak_more_buses = true;
    city_.tables = tables.city;
    city_.refresh_tables();
    load_model();
}

void Document::load_model() {
    // The layers are loaded first, the other network records next and AV.DAT last; each step
    // throws when its data does not fit, so a document that was constructed has a complete model.
    if (auto error = save::load_catalogue_checked(set_, network_.layers, true)) throw EditorError(*error);
    if (!set_.load_network(network_)) throw EditorError("the transport records have the wrong size (see the log)");
    // The unlimited mode is found out from the loaded layers and copied to the rules; wherever the
    // flag changes later, both are set together.
    rules_.tweak_unlimited_catalogue = network_.layers.unlimited;
    try {
        state_ = set_.av();
    } catch (const std::exception& e) {
        throw EditorError(fmt::format("AV.DAT cannot be decoded: {}", e.what()));
    }
    network_.sync_state(state_.state);
    city_from_state();
    // The derived city data is not built here but on first use, by `city()` or by the first
    // command that needs it.
    city_stale_ = true;
    // Counters read from files may be wrong, so the next command checks them once in
    // `recount_if_stale`.
    counts_checked_ = false;
    refresh_files();
    // Compares the files as read with what the model encodes. A difference is only logged: hash,
    // undo and saving work from the encoded bytes from now on.
    for (std::size_t i = 0; i < save::map_file_count; ++i)
        if (set_.file(static_cast<save::SaveFile>(i)) != parts_[i])
            VLM_LOG("editor.io", error, "{} does not round-trip through the model; saving will change it",
                    slot_name(i));
}

void Document::city_from_state() {
    // Read from the raw AV.DAT bytes, not from the decoded state; `state_from_city` writes the
    // subsidiaries back to the same raw bytes.
    city_.state.scenario = core::le16(state_.raw, save::av_offset::scenario);
    save::subsidiaries_from_av(state_.raw, city_.state.subsidiaries);
}

// Counterpart of `city_from_state` for the subsidiaries: without it, changes made in the city's
// table would be missing from the encoded AV.DAT.
void Document::state_from_city() {
    namespace at = save::av_offset;
    const auto put = [this](std::size_t offset, std::uint16_t v) {
        state_.raw[offset] = static_cast<std::uint8_t>(v);
        state_.raw[offset + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    const auto& table = city_.state.subsidiaries;
    for (std::size_t i = 0; i < sim::city::Subsidiaries::capacity; ++i) {
        put(at::subsidiary_this_year + 2 * i, static_cast<std::uint16_t>(table.this_year[i]));
        put(at::subsidiary_last_year + 2 * i, static_cast<std::uint16_t>(table.last_year[i]));
        // A cell is stored as y, then x: the cell x 5, y 9 becomes the bytes 9, 5.
        state_.raw[at::subsidiary_cells + 2 * i] = table.y[i];
        state_.raw[at::subsidiary_cells + 2 * i + 1] = table.x[i];
    }
    for (std::size_t k = 0; k < table.count.size(); ++k)
        put(at::subsidiary_counts + 2 * k, table.count[k]);
}

void Document::rebuild_city() const {
    // The rebuild gets a copy of the game state, so whatever it alters there does not reach the
    // document.
    sim::GameState copy = state_.state;
    sim::city::rebuild_on_load(city_, copy);
    city_stale_ = false;
}

const sim::city::City& Document::city() const {
    if (city_stale_) rebuild_city();
    return city_;
}

bool Document::recompute_land_class() {
    // The attraction pass works on the derived city data, which must be up to date first.
    if (city_stale_) rebuild_city();
    const auto before = network_.layers.mr;
    constexpr int blocks = 256;
    for (int block = 0; block < blocks; ++block)
        sim::city::update_attraction(city_, block);
    // The result says whether the MR layer changed. `parts_` is not refreshed here: `save` does
    // that afterwards, while `save_set` puts the old layer back instead.
    return network_.layers.mr != before;
}

std::vector<std::uint8_t> Document::part_from_model(std::size_t part) {
    const MapLayers& l = network_.layers;
    // Parts held as one array are copied straight out; the switch below handles those that need an
    // encoder of their own.
    if (const auto layer = layer_bytes(l, part)) {
        std::vector<std::uint8_t> out(layer->size);
        layer->copy(0, out.size(), out.data());
        return out;
    }
    switch (part) {
    case 7:
        return network_.switches;
    case 8:
        return network_.junctions;
    case 9:
        return network_.stations.bytes;
    case 10:
        return network_.bus_stops.bytes;
    case 11:
        return network_.encode_vehicles();
    case 12:
        // The subsidiaries are edited in the city's table, so they must go into the raw image
        // before it is encoded.
        state_from_city();
        return save::encode_av(state_, save::AvWriteMode::patch);
    case extension_part:
        return l.extension_block();
    default: {
        // What remains is the part of the extra buses, kept as JSON text. Without extra buses it
        // is an empty part, which `restore` and `store_files` test for.
        std::vector<std::uint8_t> out;
        if (const save::Json buses = save::extra_buses_to_json(network_); buses.is_object()) {
            const std::string text = buses.dump();
            out.assign(text.begin(), text.end());
        }
        return out;
    }
    }
}

void Document::refresh_files(std::uint32_t touched) {
    refresh_files(Writes{touched, {}}, nullptr);
}

namespace {

/// Ranges (part, offset, size) by part, then offset.
template <typename R>
void sort_ranges(std::vector<R>& ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const R& a, const R& b) {
        // Comparing pairs orders by part first and by offset within a part; the walks below rely
        // on it to take the ranges of each part as one block.
        return std::pair{a.part, a.offset} < std::pair{b.part, b.offset};
    });
}

/// The ranges of one part in order, overlapping ones joined, cut to the part, with the bytes the
/// part holds there.
template <typename It>
std::vector<ChangedBytes> changed_bytes(const std::vector<std::uint8_t>& part, It from, It to) {
    std::vector<ChangedBytes> changed;
    for (auto r = from; r != to; ++r) {
        // Both ends are cut to the part, so a range that lies wholly beyond it becomes empty and
        // is dropped.
        const std::size_t lo = std::min(r->offset, part.size()), hi = std::min(r->offset + r->size, part.size());
        if (lo == hi) continue;
        // Ranges that overlap or touch are joined. Offset 10 with 4 bytes and offset 12 with 6
        // bytes give one entry at 10 with 8 bytes: the first ends at 14, the second at 18, and
        // only bytes 14 to 17 are added. This works only on sorted ranges.
        if (!changed.empty() && lo <= changed.back().offset + changed.back().before.size()) {
            auto& last = changed.back();
            const std::size_t end = last.offset + last.before.size();
            if (hi > end)
                last.before.insert(last.before.end(), part.begin() + static_cast<std::ptrdiff_t>(end),
                                   part.begin() + static_cast<std::ptrdiff_t>(hi));
            continue;
        }
        changed.push_back(
            {static_cast<std::uint32_t>(lo),
             {part.begin() + static_cast<std::ptrdiff_t>(lo), part.begin() + static_cast<std::ptrdiff_t>(hi)}});
    }
    return changed;
}

} // namespace

void Document::refresh_files(const Writes& writes, std::vector<FileDiff>* diffs) {
    // Brings `parts_` up to the model. A part marked whole is encoded anew, a part with ranges is
    // patched in place, and the others are not touched. With `diffs` the differences are returned
    // at once, as for a command outside a transaction; without it an open transaction collects the
    // writes for `commit`.
    std::vector<Writes::Range> ranges = writes.ranges;
    sort_ranges(ranges);
    // A transaction that `begin` opened diffs what its commands wrote when it is committed.
    if (depth_ > 0 && !diffs) {
        transaction_writes_.whole |= writes.whole;
        transaction_writes_.ranges.insert(transaction_writes_.ranges.end(), ranges.begin(), ranges.end());
    }
    auto next_range = ranges.begin();
    for (std::size_t p = 0; p < part_count; ++p) {
        const auto file = static_cast<std::uint8_t>(p);
        const auto from = next_range;
        while (next_range != ranges.end() && next_range->part == p)
            ++next_range;
        auto& part = parts_[p];
        // The first write to a part within a transaction saves its bytes. This must come before
        // the part is changed below, and the bit in `snapshot_taken_` keeps later commands from
        // replacing the saved state with a newer one.
        if (depth_ > 0 && !diffs && ((writes.whole >> p & 1u) != 0 || from != next_range) &&
            (snapshot_taken_ >> p & 1u) == 0) {
            snapshot_[p] = part;
            snapshot_taken_ |= 1u << p;
        }
        const auto layer = layer_bytes(network_.layers, p);
        // Ranges are of use only while the part is one array of unchanged size. Otherwise offsets
        // in the old and new bytes would not correspond, and the part is encoded as a whole.
        if ((writes.whole >> p & 1u) != 0 || (from != next_range && (!layer || layer->size != part.size()))) {
            std::vector<std::uint8_t> now = part_from_model(p);
            if (diffs)
                if (FileDiff d = diff_part(file, part, now, run_gap); !d.runs.empty()) diffs->push_back(std::move(d));
            // A part that had ranges but was encoded whole is marked whole in the transaction too,
            // so that its diff looks beyond those ranges.
            if (depth_ > 0 && !diffs) transaction_writes_.whole |= 1u << p;
            part = std::move(now);
            continue;
        }
        if (from == next_range) continue;
        // The old bytes are collected here, before the loop below overwrites them with those of
        // the layer; in the other order the diff would compare the new bytes with themselves.
        const std::vector<ChangedBytes> changed = changed_bytes(part, from, next_range);
        for (const ChangedBytes& c : changed)
            layer->copy(c.offset, c.before.size(), part.data() + c.offset);
        if (diffs)
            if (FileDiff d = diff_changed(file, changed, part, run_gap); !d.runs.empty())
                diffs->push_back(std::move(d));
    }
    // Set even when no byte changed, because the hash also covers the freight stops, which belong
    // to no part.
    hash_stale_ = true;
}

Parts Document::transaction_start() const {
    Parts start = snapshot_;
    // A part without a snapshot has not been written since the transaction began, so its current
    // bytes are also its first ones.
    for (std::size_t p = 0; p < part_count; ++p)
        if ((snapshot_taken_ >> p & 1u) == 0) start[p] = parts_[p];
    return start;
}

std::vector<FileDiff> Document::transaction_diffs() {
    sort_ranges(transaction_writes_.ranges);
    std::vector<FileDiff> diffs;
    auto next_range = transaction_writes_.ranges.begin();
    const auto end = transaction_writes_.ranges.end();
    for (std::size_t p = 0; p < part_count; ++p) {
        const auto file = static_cast<std::uint8_t>(p);
        const auto from = next_range;
        while (next_range != end && next_range->part == p)
            ++next_range;
        FileDiff d;
        // A whole comparison is needed when a command rewrote the part or its size changed.
        // Otherwise only the noted ranges are compared with the snapshot, and a part without
        // writes is not read at all.
        if ((transaction_writes_.whole >> p & 1u) != 0 ||
            (from != next_range && snapshot_[p].size() != parts_[p].size()))
            d = diff_part(file, snapshot_[p], parts_[p], run_gap);
        else if (from != next_range)
            d = diff_changed(file, changed_bytes(snapshot_[p], from, next_range), parts_[p], run_gap);
        if (!d.runs.empty()) diffs.push_back(std::move(d));
    }
    // Emptied once used, so that the ranges of this transaction cannot turn up in the next one.
    transaction_writes_ = Writes{};
    return diffs;
}

void Document::add_stack_writes(std::size_t cell, Writes& writes) {
    // The cell's row index (MB, and the high bit in MR) and its piece entry; the index's highest
    // bits are in the extension block.
    writes.ranges.insert(writes.ranges.end(), {{0, cell, 1}, {1, 2 * cell, 2}, {pieces_part, 2 * cell, 2}});
    writes.whole |= 1u << extension_part;
}

void Document::add_row_writes(std::size_t row, Writes& writes) {
    // A row's counter and its stack; rows past the original's are in the extension block.
    writes.ranges.insert(writes.ranges.end(),
                         {{4, 2 * row, 2}, {5, row * MapLayers::cell_levels, MapLayers::cell_levels}});
    writes.whole |= 1u << extension_part;
}

Document::Writes Document::writes_before(const Command& command) const {
    // Has to run before the command, because it notes the row a cell points to now. The command
    // may move the cell to another row, and then the counters of both change; `writes_after` adds
    // the new one. `TerrainEdit` gets nothing here, as `run` adds its ranges from the plan.
    const MapLayers& l = network_.layers;
    Writes writes;
    const auto cell_of = [](std::int32_t x, std::int32_t y) { return MapLayers::cell_index(x, y); };
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, SetHeight> || std::is_same_v<T, SetBuildingState> ||
                          std::is_same_v<T, SetCellSprite> || std::is_same_v<T, SetTrackSprite>) {
                // Such a command is refused by `run` and changes nothing, and the cell must not be
                // used as an index.
                if (!on_map(c.x, c.y)) return;
                const std::size_t cell = cell_of(c.x, c.y);
                if constexpr (std::is_same_v<T, SetHeight>) {
                    writes.ranges.push_back({2, cell, 1});
                } else if constexpr (std::is_same_v<T, SetBuildingState>) {
                    writes.ranges.push_back({3, cell, 1});
                } else if constexpr (std::is_same_v<T, SetCellSprite>) {
                    add_stack_writes(cell, writes);
                    add_row_writes(l.catalogue_index(c.x, c.y), writes);
                } else {
                    // The low ten bits of the MR word are the cell's track row. Track counters
                    // stand behind those of the cell rows in part 4, hence the offset by
                    // `original_rows`.
                    const std::size_t row = l.mr[cell] & 0x3FFu;
                    writes.ranges.insert(writes.ranges.end(),
                                         {{1, 2 * cell, 2},
                                          {4, 2 * (MapLayers::original_rows + row), 2},
                                          {6, row * MapLayers::track_levels, MapLayers::track_levels}});
                }
            } else if constexpr (!std::is_same_v<T, TerrainEdit>) {
                // For commands without exact ranges the coarser mask decides; their parts are
                // encoded whole and compared.
                writes.whole = touched_parts(command);
            }
        },
        command);
    return writes;
}

void Document::writes_after(const Command& command, Writes& writes) const {
    const MapLayers& l = network_.layers;
    // When the command was refused or kept its row, this repeats a range already noted, and
    // `changed_bytes` joins the two.
    if (const auto* c = std::get_if<SetCellSprite>(&command); c && on_map(c->x, c->y)) {
        add_row_writes(l.catalogue_index(c->x, c->y), writes);
    } else if (const auto* t = std::get_if<SetTrackSprite>(&command); t && on_map(t->x, t->y)) {
        const std::size_t row = l.mr[MapLayers::cell_index(t->x, t->y)] & 0x3FFu;
        writes.ranges.insert(writes.ranges.end(), {{4, 2 * (MapLayers::original_rows + row), 2},
                                                   {6, row * MapLayers::track_levels, MapLayers::track_levels}});
    }
}

const std::string& Document::hash() const {
    // Computed on demand and kept until the next refresh, so asking repeatedly costs nothing. The
    // text of the freight stops is read from the network, not from `parts_`.
    if (hash_stale_) {
        hash_ = parts_hash(parts_, stops_text(network_.freight_stops));
        hash_stale_ = false;
    }
    return hash_;
}

bool Document::modified() const {
    // Compares content, not actions: undoing back to the opened state makes this false again. A
    // map made by `create_blank` or `create_cleared_copy` has no opened hash and always counts as
    // modified.
    return opened_hash_.empty() || hash() != opened_hash_;
}

std::unique_ptr<Document> Document::open(const std::filesystem::path& folder, const Tables& tables,
                                         save::IoReport& report) {
    VLM_LOG_SCOPE("Document::open", "folder={}", log::path_text(folder));
    save::SaveSet set;
    try {
        set = save::SaveSet::read(folder, save::SetKind::detect, report);
    } catch (const std::exception& e) {
        throw EditorError(fmt::format("{} cannot be opened: {}", log::path_text(folder), e.what()));
    }
    // Reading can fail by an exception or by the report; both end as an `EditorError` with the
    // folder's name. Problems that did not fail the reading are logged, and the folder is opened
    // all the same.
    if (report.failed)
        throw EditorError(fmt::format("{} cannot be opened: {}", log::path_text(folder), report.summary()));
    if (!report.problems.empty()) VLM_LOG("editor.io", warn, "{}: {}", log::path_text(folder), report.summary());
    std::unique_ptr<Document> doc(new Document(tables, std::move(set)));
    // These are the values for a map without a provenance record: it is an original and its own
    // base. The sidecar may replace each of them below.
    doc->provenance_ = Provenance::original;
    doc->base_sha256_ = doc->hash();
    doc->base_name_ = doc->raw_name();
    if (const save::Sidecar* sidecar = doc->set_.find_sidecar()) {
        if (const save::Json* map = sidecar->extra.find("map"); map && map->is_object()) {
            // Provenance and editor entries are left out, because `store_into_set` writes both
            // anew; the other keys are carried through to the next save.
            for (const std::string& key : map->keys())
                if (key != "provenance" && key != "editor") doc->map_info_.set(key, *map->find(key));
            if (const save::Json* p = map->find("provenance"); p && p->is_object()) {
                if (const save::Json* v = p->find("origin")) doc->provenance_ = provenance_from_name(v->text());
                if (const save::Json* v = p->find("base_sha256")) doc->base_sha256_ = v->text();
                if (const save::Json* v = p->find("base_name")) doc->base_name_ = v->text();
            }
        }
    }
    // Four marks start equal: the last saved state, the opened state, the journal's base and the
    // current hash. Replaying the journal only makes sense on a document with this base.
    doc->saved_hash_ = doc->opened_hash_ = doc->journal_.base = doc->hash();
    doc->folder_ = folder;
    VLM_LOG("editor.io", info, "opened {} '{}' from {} ({}, {}): hash {}", doc->set_.is_save ? "save" : "map",
            log::printable(doc->map_name()), log::path_text(folder), provenance_name(doc->provenance_),
            doc->provenance_ == Provenance::blank ? "shareable" : "local only", doc->hash());
    return doc;
}

std::unique_ptr<Document> Document::open_set(save::SaveSet set, const Tables& tables, std::string_view origin,
                                             const save::Json& info) {
    VLM_LOG_SCOPE("Document::open_set", "source={}", origin);
    // Sizes are checked before anything is moved, so a wrong file is reported by its name and its
    // expected size.
    for (std::size_t i = 0; i < save::map_file_count; ++i) {
        const auto& row = save::save_file_table[i];
        const auto size = set.file(row.file).size();
        if (size != row.size)
            throw EditorError(
                fmt::format("{}: {} has {} bytes, the game needs exactly {}", origin, row.name, size, row.size));
    }
    // Files and block move into a fresh set, so a sidecar that came with the given set is not
    // taken over; what should be kept of the map's information is passed in `info`.
    save::SaveSet bare = set.is_save ? save::SaveSet(save::SetKind::save) : save::SaveSet(save::SetKind::map);
    bare.is_save = set.is_save;
    for (std::size_t i = 0; i < save::save_file_count; ++i)
        bare.file(static_cast<save::SaveFile>(i)) = std::move(set.file(static_cast<save::SaveFile>(i)));
    if (set.block_name()) bare.attach_block(*set.block_name(), set.block());
    std::unique_ptr<Document> doc(new Document(tables, std::move(bare)));
    doc->provenance_ = Provenance::blank;
    if (info.is_object()) doc->map_info_ = info;
    doc->saved_hash_ = doc->opened_hash_ = doc->journal_.base = doc->hash();
    VLM_LOG("editor.io", info, "opened '{}' from {}: hash {}", log::printable(doc->map_name()),
            log::printable(origin, 1024), doc->hash());
    return doc;
}

std::unique_ptr<Document> Document::create_blank(const Tables& tables, unsigned profile, std::string_view name) {
    VLM_LOG_SCOPE("Document::create_blank", "profile={} name={}", profile, log::printable(name));
    // The unsigned type leaves two cases to refuse, zero and anything above 10.
    if (profile == 0 || profile > 10)
        throw EditorError(fmt::format("new map: profile {} outside 1..10 (it is the MAPnn slot number)", profile));
    save::SaveSet set(save::SetKind::map);
    blank_files(set);
    // AV.DAT is set apart from the others because `blank_files` does not fill it, and only this
    // file depends on profile and name.
    set.file(save::SaveFile::av) = blank_av(static_cast<std::uint16_t>(profile), name);
    set.attach_block(std::string(save::map_marker), {});
    std::unique_ptr<Document> doc(new Document(tables, std::move(set)));
    doc->provenance_ = Provenance::blank;
    // The opened hash stays empty, which makes `modified` true: a new map gets its land class and
    // counters worked out on the first save.
    doc->saved_hash_ = doc->journal_.base = doc->hash();
    VLM_LOG("editor", info, "new blank map '{}' (profile {}): hash {}", log::printable(doc->map_name()), profile,
            doc->hash());
    return doc;
}

std::unique_ptr<Document> Document::create_cleared_copy(const Document& source) {
    VLM_LOG_SCOPE("Document::create_cleared_copy", "source={} hash={}", log::printable(source.raw_name()),
                  source.hash());
    save::SaveSet set(save::SetKind::map);
    blank_files(set);
    // The last game file is AV.DAT. Taking it from the source keeps the name, the scenario and the
    // other values there; only the subsidiaries are cleared, since their cells do not exist on the
    // blank ground.
    std::vector<std::uint8_t> av = source.parts_[save::map_file_count - 1];
    clear_av_content(av);
    set.file(save::SaveFile::av) = std::move(av);
    set.attach_block(std::string(save::map_marker), {});
    Tables tables{source.network_.tables, source.city_.tables};
    std::unique_ptr<Document> doc(new Document(tables, std::move(set)));
    // A copy of a blank map is as blank as its source. Any other copy stays marked by the original
    // it came from.
    if (source.provenance_ == Provenance::blank) {
        doc->provenance_ = Provenance::blank;
    } else {
        // A copy of a copy still names the first original.
        doc->provenance_ = Provenance::cleared_copy;
        doc->base_sha256_ = source.base_sha256_;
        doc->base_name_ = source.base_name_.empty() ? source.raw_name() : source.base_name_;
    }
    doc->map_info_ = source.map_info_;
    doc->saved_hash_ = doc->journal_.base = doc->hash();
    VLM_LOG("editor", info, "new map from '{}' with the content cleared ({}): hash {}",
            log::printable(source.map_name()), provenance_name(doc->provenance_), doc->hash());
    return doc;
}

// ---- Transactions and undo ----

void Document::begin(std::string label) {
    VLM_LOG_SCOPE("Document::begin", "label={} depth={}", log::printable(label), depth_);
    journal_.append({JournalOp::begin, label, std::nullopt});
    // Only the outermost call starts a transaction; nested ones raise the depth and are journaled.
    // No part is copied here: `refresh_files` takes a snapshot of each part when it is first
    // written.
    if (depth_++ <= 0) {
        depth_ = 1;
        snapshot_ = Parts{};
        snapshot_taken_ = 0;
        stops_start_ = stops_text(network_.freight_stops);
        transaction_writes_ = Writes{};
        transaction_ = HistoryStep{std::move(label), {}, {}, {}};
    }
}

bool Document::commit() {
    if (depth_ <= 0) {
        VLM_LOG("editor", warn, "commit without a transaction");
        return false;
    }
    journal_.append({JournalOp::commit, {}, std::nullopt});
    // An inner commit only lowers the depth: its commands become part of the outermost step and
    // can still be rolled back with it.
    if (--depth_ > 0) return true;
    VLM_LOG_SCOPE("Document::commit", "label={} commands={}", log::printable(transaction_.label),
                  transaction_.commands.size());
    // The diffs need the snapshots, so they are made before those are released.
    transaction_.diffs = transaction_diffs();
    note_stops_change();
    snapshot_ = Parts{};
    // Judged by the result: commands that cancel each other out leave no step, even if each
    // changed something.
    if (transaction_.diffs.empty() && !transaction_.freight_stops) {
        VLM_LOG("editor", debug, "transaction '{}' changed nothing; no undo step", log::printable(transaction_.label));
    } else {
        VLM_LOG("editor", debug, "transaction '{}': {} commands, {} files changed, {} bytes of undo data",
                log::printable(transaction_.label), transaction_.commands.size(), transaction_.diffs.size(),
                transaction_.bytes());
        history_.push(std::move(transaction_));
    }
    transaction_ = HistoryStep{};
    return true;
}

bool Document::rollback() {
    if (depth_ <= 0) {
        VLM_LOG("editor", warn, "rollback without a transaction");
        return false;
    }
    VLM_LOG_SCOPE("Document::rollback", "label={} commands={}", log::printable(transaction_.label),
                  transaction_.commands.size());
    journal_.append({JournalOp::rollback, {}, std::nullopt});
    // Ends all nested levels at once: from depth 3 it goes to 0, and a commit for an outer level
    // then returns false. It is cleared before `restore`, whose refresh would otherwise record the
    // return as writes of the transaction.
    depth_ = 0;
    // The model is loaded again only if parts or freight stops differ from the start. The stops
    // are compared apart because no part holds them.
    if (const Parts start = transaction_start(); start != parts_ || stops_text(network_.freight_stops) != stops_start_)
        restore(start, &stops_start_);
    snapshot_ = Parts{};
    transaction_ = HistoryStep{};
    return true;
}

bool Document::recount_if_stale() {
    // Commands keep the counters right; only parts that came from outside can hold stale ones.
    if (counts_checked_) return false;
    // Set before the comparison, so the recount is made once after each load or restore and not
    // for every command.
    counts_checked_ = true;
    MapLayers& layers = network_.layers;
    MapLayers copy = layers;
    copy.recount_uses();
    if (copy.uses == layers.uses && copy.extra_uses == layers.extra_uses) return false;
    VLM_LOG("editor", warn, "the stored use counters differ from a recount: recounted before the command");
    layers.uses = copy.uses;
    layers.extra_uses = copy.extra_uses;
    return true;
}

Result Document::execute(const Command& command) {
    const std::string text = describe_command(command);
    VLM_LOG_SCOPE("Document::execute", "cmd={} depth={}", log::printable(text), depth_);
    // Journaled before it runs, so a command that is refused or throws is in the journal as well
    // and a replay meets it at the same place.
    journal_.append({JournalOp::cmd, {}, command});
    // A command in a transaction of its own needs no snapshot: the parts are the state before it
    // until they are refreshed, and the undo step comes from the bytes the command can have written.
    const bool own = depth_ == 0;
    if (own) {
        transaction_ = HistoryStep{std::string(command_name(command)), {}, {}, {}};
        stops_start_ = stops_text(network_.freight_stops);
        depth_ = 1;
    }
    Result result;
    // The order matters: the old rows are noted, the command runs, the new rows are added, and
    // only then are the parts refreshed from the model.
    Writes writes = writes_before(command);
    try {
        // A recount can change counters anywhere, which the ranges of one command do not cover, so
        // the refresh is widened to all parts.
        if (recount_if_stale()) writes = Writes{all_parts, {}};
        result = run(command, writes);
    } catch (...) {
        VLM_LOG("editor.cmd", error, "{} threw; the transaction is rolled back", log::printable(text));
        depth_ = 0;
        if (own) {
            // `parts_` still holds the state before the command, because nothing has been
            // refreshed since. The copy is needed as `restore` rewrites `parts_` while reading
            // from its argument.
            const Parts before = parts_;
            restore(before, &stops_start_);
        } else {
            // Inside a transaction the earlier commands are undone too, back to the outermost
            // `begin`.
            const Parts start = transaction_start();
            restore(start, &stops_start_);
        }
        snapshot_ = Parts{};
        transaction_ = HistoryStep{};
        throw;
    }
    city_stale_ = true;
    writes_after(command, writes);
    std::vector<FileDiff> diffs;
    // This happens for a refused command as well: the recount may have changed counters before the
    // refusal.
    refresh_files(writes, own ? &diffs : nullptr);
    // A refusal is a normal result and leaves an open transaction open; it is only missing from
    // the step's list of commands.
    if (!result.ok()) {
        VLM_LOG("editor.cmd", warn, "{} ({})", log::printable(result.message), refusal_name(result.refusal));
    } else {
        transaction_.commands.push_back(text);
        VLM_LOG("editor.cmd", debug, "{}: ok", log::printable(text));
    }
    if (own) {
        depth_ = 0;
        transaction_.diffs = std::move(diffs);
        note_stops_change();
        // Follows the bytes, not the result: a refused command whose recount changed counters
        // still leaves an undo step.
        if (!transaction_.diffs.empty() || transaction_.freight_stops) history_.push(std::move(transaction_));
        transaction_ = HistoryStep{};
    }
    return result;
}

bool Document::step(bool forward) {
    const std::string_view word = forward ? "redo" : "undo";
    // A transaction's changes are not in the history yet, so a step taken now would be applied to
    // bytes it was not made for.
    if (depth_ >= 1) {
        VLM_LOG("editor", warn, "{} refused inside the transaction '{}'", word, log::printable(transaction_.label));
        return false;
    }
    const HistoryStep* s = forward ? history_.redo_step() : history_.undo_step();
    if (!s) return false;
    VLM_LOG_SCOPE(forward ? "Document::redo" : "Document::undo", "label={} cursor={}", log::printable(s->label),
                  history_.cursor());
    // The diffs are applied to a copy: if one does not fit, document and parts stay as they were.
    Parts copy = parts_;
    if (!apply(copy, s->diffs, forward)) {
        const std::string label = s->label;
        // Taking the step moved the cursor, so on failure the opposite call moves it back and the
        // history matches the document again.
        if (forward)
            history_.undo_step();
        else
            history_.redo_step();
        VLM_LOG("editor", error, "{} of '{}' failed: its data does not fit the current state", word,
                log::printable(label));
        return false;
    }
    const auto& stops = s->freight_stops;
    // A null pointer tells `restore` to leave the freight stops alone, which is right for a step
    // that did not change them.
    restore(copy, stops ? (forward ? &stops->after : &stops->before) : nullptr);
    journal_.append({forward ? JournalOp::redo : JournalOp::undo, {}, std::nullopt});
    VLM_LOG("editor", debug, "{} '{}': hash {}", word, log::printable(s->label), hash());
    return true;
}

bool Document::undo() {
    return step(false);
}
bool Document::redo() {
    return step(true);
}

void Document::note_stops_change() {
    // Compared as text against the state at the start of the transaction. It has to run before the
    // step is pushed, while `transaction_` is still being filled.
    if (std::string now = stops_text(network_.freight_stops); now != stops_start_)
        transaction_.freight_stops = HistoryStep::Stops{stops_start_, std::move(now)};
}

void Document::restore(const Parts& parts, const std::string* freight_stops) {
    MapLayers& layers = network_.layers;
    const auto misfit = [] {
        VLM_LOG("editor", fatal, "restore: buffer sizes changed; the document is inconsistent");
        return EditorError("undo data does not fit the document (see the log)");
    };
    // Every loader reports bytes that do not fit by returning false. The counters, part 4, are
    // passed last, behind both catalogues, so the arguments do not follow the part numbers.
    if (!layers.assign_files(parts[0], parts[1], parts[2], parts[3], parts[5], parts[6], parts[4])) throw misfit();
    if (!parts[extension_part].empty() && !layers.load_extension(parts[extension_part])) throw misfit();
    if (!layers.load_piece_bytes(parts[pieces_part])) throw misfit();
    if (!network_.load_files(parts[11], parts[9], parts[10], parts[7], parts[8])) throw misfit();
    if (freight_stops) {
        try {
            // An empty text stands for no stops at all and is passed on as an empty JSON value,
            // since it could not be parsed.
            save::apply_freight_stops(freight_stops->empty() ? save::Json{} : save::Json::parse(*freight_stops),
                                      network_.freight_stops, nullptr);
        } catch (const std::exception& e) {
            VLM_LOG("editor", fatal, "restore: the freight stops cannot be read: {}", log::printable(e.what(), 4096));
            throw EditorError("undo data does not fit the document (see the log)");
        }
    }
    if (!parts[buses_part].empty()) {
        try {
            const std::string_view text(reinterpret_cast<const char*>(parts[buses_part].data()),
                                        parts[buses_part].size());
            save::apply_extra_buses(save::Json::parse(text), network_, nullptr);
        } catch (const std::exception& e) {
            VLM_LOG("editor", fatal, "restore: the extra buses cannot be read: {}", log::printable(e.what(), 4096));
            throw EditorError("undo data does not fit the document (see the log)");
        }
    }
    try {
        state_ = save::decode_av(parts[12]);
    } catch (const std::exception&) {
        throw misfit();
    }
    // Undoing a step from before the catalogue was compacted brings the additional rows back. The
    // mode must then be on again, in the layers and in the rules, or the rows would exist without
    // being allowed.
    if (beyond_original(layers) && !layers.unlimited) {
        layers.unlimited = true;
        rules_.tweak_unlimited_catalogue = true;
        VLM_LOG("editor", info, "the restored state uses {} DB rows: unlimited catalogue switched on again",
                layers.row_count());
    }
    // Network, city and counters are brought in line with the restored image, and the refresh
    // encodes it all again, so that the comparison below shows whether the model gives back the
    // same bytes.
    network_.sync_state(state_.state);
    city_from_state();
    city_stale_ = true;
    counts_checked_ = false;
    refresh_files();
    if (parts_ != parts)
        VLM_LOG("editor", error, "restore: the model does not reproduce the restored files (hash {})", hash());
}

void Document::set_map_info(const save::Json& info) {
    // Map information is neither hashed nor undone; `info_dirty_` is what makes `save` write a map
    // whose content is unchanged.
    if (!info.is_object()) {
        VLM_LOG("editor", error, "map info must be a JSON object; ignored");
        return;
    }
    if (info == map_info_) return;
    map_info_ = info;
    info_dirty_ = true;
}

std::string Document::map_name() const {
    return formats::game_text_to_utf8(raw_name());
}

std::vector<std::pair<std::string, std::string>> Document::report() const {
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("editor.map", raw_name());
    lines.emplace_back("editor.provenance",
                       fmt::format("{} {} {}", provenance_name(provenance_), base_name_, base_sha256_));
    lines.emplace_back("editor.hash", hash());
    lines.emplace_back("editor.transaction", depth_ < 1 ? std::string("-") : transaction_.label);
    lines.emplace_back("editor.history",
                       fmt::format("{} of {} steps applied", history_.cursor(), history_.steps().size()));
    const auto tail = journal_.tail(20);
    // Entries are numbered back from the newest: of 20 the first line is [-20] and the last, the
    // latest command, is [-1].
    for (std::size_t i = 0; i < tail.size(); ++i)
        lines.emplace_back(fmt::format("editor.journal[-{}]", tail.size() - i), tail[i]);
    return lines;
}

// ---- The commands that set single values ----

Result Document::run(const Command& command, Writes& writes) {
    MapLayers& layers = network_.layers;
    auto& av = state_;
    auto& state = state_.state;
    // Each branch tests its arguments before it writes, and a refusal returns at once; a branch
    // that falls through to the end counts as done.
    return std::visit(
        [&](const auto& c) -> Result {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, SimCommand>) {
                // Player commands read the derived city data, which each earlier command has
                // marked stale.
                if (city_stale_) rebuild_city();
                const sim::cmd::Target target{&state_.state, &rules_, &network_, &city_, nullptr, nullptr};
                return run_sim_command(c.command, target);
            } else if constexpr (std::is_same_v<T, SetCellStack> || std::is_same_v<T, SetCropStage> ||
                                 std::is_same_v<T, SetMaterialPile>) {
                return detail::run_catalogue(c, layers);
            } else if constexpr (std::is_same_v<T, PlaceFactory> || std::is_same_v<T, AddSubsidiary> ||
                                 std::is_same_v<T, RemoveSubsidiary>) {
                // The subsidiaries are changed in the city's table; the refresh after the command
                // carries them into AV.DAT.
                return detail::run_catalogue(c, city_.state.subsidiaries, layers);
            } else if constexpr (std::is_same_v<T, TerrainEdit>) {
                terrain::StackWrites stacks;
                terrain::Plan plan = terrain::apply(layers, c, &stacks);
                // Heights move only at the corners of a plan that went in; a refused one has left
                // every layer as it was.
                if (plan.status == terrain::Status::ok)
                    for (const auto& corner : plan.corners)
                        writes.ranges.push_back({2, terrain::point_index(corner.point), 1});
                // Many cells leave and take the same few rows: each is one range.
                std::sort(stacks.rows.begin(), stacks.rows.end());
                stacks.rows.erase(std::unique(stacks.rows.begin(), stacks.rows.end()), stacks.rows.end());
                for (const auto& cell : stacks.cells)
                    add_stack_writes(MapLayers::cell_index(cell.x, cell.y), writes);
                for (const std::size_t row : stacks.rows)
                    add_row_writes(row, writes);
                return terrain_result(std::move(plan));
            } else if constexpr (variant_index<T>() > variant_index<TerrainEdit>()) {
                // Taken by position: alternatives behind `TerrainEdit` in `Command` come here, the
                // simple ones before it are handled in the branches below.
                return run_operation(c, Bound{&network_, &city_, &state_.state, &rules_});
            } else if constexpr (std::is_same_v<T, SetHeight>) {
                if (!on_map(c.x, c.y) || !at_most(c.height, 63))
                    return refuse(Refusal::invalid_argument,
                                  fmt::format("set_height ({}, {}) = {}: cell outside the map or height outside 0..63",
                                              c.x, c.y, c.height));
                auto& b = layers.mh[MapLayers::cell_index(c.x, c.y)];
                // The upper two bits of the byte are not part of the height and are kept: 0xC5 set
                // to height 12 becomes 0xCC.
                b = static_cast<std::uint8_t>((b & 0xC0) | c.height);
            } else if constexpr (std::is_same_v<T, SetCellSprite>) {
                if (!on_map(c.x, c.y) || !at_most(c.level, 15) || !at_most(c.sprite, 255))
                    return refuse(Refusal::invalid_argument,
                                  fmt::format("set_cell_sprite ({}, {}) L{} = {:#x}: outside the map, levels 0..15 or "
                                              "sprites 0..255",
                                              c.x, c.y, c.level, c.sprite));
                // A change of one level needs a catalogue row with the new stack and fails when
                // none can be had. The more specific text is used if there is one, else the one
                // about the full catalogue.
                if (!layers.set_cell_sprite(c.x, c.y, c.level, static_cast<std::uint8_t>(c.sprite))) {
                    const std::string what =
                        fmt::format("set_cell_sprite ({}, {}) L{} = {:#x}", c.x, c.y, c.level, c.sprite);
                    return refuse(Refusal::catalogue_full,
                                  detail::type_outside_text(layers, c.x, c.y, what)
                                      .value_or(fmt::format("{}: the cell catalogue is full ({} of 511 types in use)",
                                                            what, layers.used_catalogue_rows())));
                }
            } else if constexpr (std::is_same_v<T, SetTrackSprite>) {
                if (!on_map(c.x, c.y) || !at_most(c.level, 11) || !at_most(c.sprite, 255))
                    return refuse(Refusal::invalid_argument,
                                  fmt::format("set_track_sprite ({}, {}) L{} = {:#x}: outside the map, levels 0..11 "
                                              "or sprites 0..255",
                                              c.x, c.y, c.level, c.sprite));
                if (!layers.set_track_sprite(c.x, c.y, c.level, static_cast<std::uint8_t>(c.sprite)))
                    return refuse(Refusal::catalogue_full,
                                  fmt::format("set_track_sprite ({}, {}) L{} = {:#x}: the track catalogue is full", c.x,
                                              c.y, c.level, c.sprite));
            } else if constexpr (std::is_same_v<T, SetBuildingState>) {
                if (!on_map(c.x, c.y) || !at_most(c.value, 255))
                    return refuse(Refusal::invalid_argument,
                                  fmt::format("set_building_state ({}, {}) = {}: outside the map or not a byte", c.x,
                                              c.y, c.value));
                layers.ma[MapLayers::cell_index(c.x, c.y)] = static_cast<std::uint8_t>(c.value);
            } else if constexpr (std::is_same_v<T, SetMapName>) {
                // The name is converted to the game's characters first; if that fails, the message
                // shows it with its invisible characters escaped.
                const std::optional<std::string> name = game_map_name(c.name);
                if (!name)
                    return refuse(Refusal::invalid_argument,
                                  fmt::format("set_map_name \"{}\": {}", shown_map_name(c.name), map_name_rule));
                write_av_name(av.raw, *name);
            } else if constexpr (std::is_same_v<T, SetScenarioProfile>) {
                if (!within(c.slot, 1, 10))
                    return refuse(Refusal::invalid_argument,
                                  fmt::format("set_scenario_profile {}: the slot is 1..10", c.slot));
                save::av_set_word(av, save::av_offset::scenario, static_cast<std::uint16_t>(c.slot));
            } else if constexpr (std::is_same_v<T, SetStartCamera>) {
                if (!at_most(c.window, 1) || !at_most(c.x, 127) || !at_most(c.y, 127) || !within(c.zoom, 1, 2) ||
                    !at_most(c.level, 15))
                    return refuse(Refusal::invalid_argument,
                                  fmt::format("set_start_camera window {} ({}, {}) zoom {} level {}: window 0..1, cell "
                                              "0..127, zoom 1..2, level 0..15",
                                              c.window, c.x, c.y, c.zoom, c.level));
                // The words of the two windows alternate: window 0 has its x at 62 and its y at
                // 66, window 1 at 64 and 68.
                const std::size_t w = 2 * static_cast<std::size_t>(c.window);
                save::av_set_word(av, 62 + w, static_cast<std::uint16_t>(c.x));
                save::av_set_word(av, 66 + w, static_cast<std::uint16_t>(c.y));
                save::av_set_word(av, 84 + w, static_cast<std::uint16_t>(c.zoom));
                save::av_set_word(av, 92 + w, static_cast<std::uint16_t>(c.level));
            } else if constexpr (std::is_same_v<T, SetLoan>) {
                // The tests run from left to right, so `month_length` is called only with a month
                // from 1 to 12.
                const bool date_ok = within(c.year, 1, 999) && within(c.month, 1, 12) && c.day >= 1 &&
                                     c.day <= month_length(c.year, c.month);
                if (!at_most(c.slot, 4) || !at_most(c.amount, 100000000) || !at_most(c.rate, 1000) || !date_ok)
                    return refuse(Refusal::invalid_argument,
                                  fmt::format("set_loan slot {} amount {} rate {} due {}-{}-{}: slot 0..4, amount "
                                              "0..{}, rate 0..1000, a calendar date in years 1..999",
                                              c.slot, c.amount, c.rate, c.year, c.month, c.day, 100000000));
                auto& loan = state.loans[static_cast<std::size_t>(c.slot)];
                // An amount of zero clears the slot, including date and rate. They are checked all
                // the same, so clearing a loan also needs a valid date.
                if (c.amount == 0)
                    loan = sim::Loan{};
                else
                    loan = {c.amount * 4,
                            static_cast<std::uint32_t>(c.year) * 65536u + static_cast<std::uint32_t>(c.month) * 256u +
                                static_cast<std::uint32_t>(c.day),
                            static_cast<std::int16_t>(c.rate)};
                // The total is added up anew from the slots, not adjusted, so it is right whatever
                // it held before. Five loans at the limit give 2000000000, which still fits 32
                // bits.
                std::int64_t total = 0;
                for (const auto& l : state.loans)
                    total += l.amount;
                state.loans_total = static_cast<std::int32_t>(total);
            } else if constexpr (std::is_same_v<T, SetStammkapital>) {
                if (!at_most(c.amount, 100000000))
                    return refuse(Refusal::invalid_argument,
                                  fmt::format("set_stammkapital {}: 0..{}", c.amount, 100000000));
                // Stored times four, like the loans; the limit of 100000000 gives 400000000 and
                // stays within 32 bits.
                state.share_capital = c.amount * 4;
            } else if constexpr (std::is_same_v<T, SetEconomyIndex>) {
                if (!within(c.value, 5, 220))
                    return refuse(Refusal::invalid_argument, fmt::format("set_economy_index {}: 5..220", c.value));
                state.economy_index = static_cast<std::int16_t>(c.value);
            }
            return Result{};
        },
        command);
}

Result run_sim_command(const sim::cmd::Command& command, const sim::cmd::Target& target) {
    // Tested before the command is applied, so a command of the running game cannot touch the
    // model.
    if (!changes_map_content(command))
        return refuse(Refusal::not_in_editor, fmt::format("'{}' changes no map content and is not available in the "
                                                          "editor",
                                                          sim::cmd::name_of(command)));
    Result result;
    result.sim = sim::cmd::apply(command, target, true);
    if (result.sim.code == sim::cmd::Code::ok) return result;
    const std::string text = sim::cmd::describe(command);
    // The original's own catalogue-full message: the editor names the catalogue's state instead.
    constexpr std::uint32_t full_speaker = 35, full_dialog = 209;
    // The full catalogue is recognised by this pair of speaker and dialog, as the code alone does
    // not tell it from other refusals; both numbers must match.
    if (result.sim.speaker == full_speaker && result.sim.dialog == full_dialog) {
        result.refusal = Refusal::catalogue_full;
        result.message = catalogue_full_text(target.network->layers, text);
        return result;
    }
    result.refusal = Refusal::sim_refused;
    result.message =
        fmt::format("{}: refused ({}, message {:#x}/{:#x}, code {})", text, sim::cmd::code_name(result.sim.code),
                    result.sim.speaker, result.sim.dialog, result.sim.detail);
    return result;
}

DryRun Document::dry_run(const Command& command, MapLayers* out) const {
    VLM_LOG_SCOPE("Document::dry_run", "cmd={}", log::printable(describe_command(command)));
    auto network = std::make_unique<sim::transport::Network>(network_);
    // `city()` rebuilds stale data first. The copy would still refer to the document's network, so
    // the next line turns it to the copied one; without that the preview would change the real
    // map.
    sim::city::City city = this->city();
    city.network = network.get();
    save::AvImage state = state_;
    sim::RuleOptions rules = rules_;
    if (!counts_checked_) {
        // The copy gets the recount a real run would make, so that the preview matches it.
        MapLayers recounted = network->layers;
        recounted.recount_uses();
        network->layers.uses = recounted.uses;
        network->layers.extra_uses = recounted.extra_uses;
    }
    DryRun dry;
    dry.result = std::visit(
        [&](const auto& c) -> Result {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, SimCommand>) {
                const sim::cmd::Target target{&state.state, &rules, network.get(), &city, nullptr, nullptr};
                // A commands's own checks are the same as in a real run, as both go through
                // `run_sim_command`; only the targets differ.
                return run_sim_command(c.command, target);
            } else if constexpr (variant_index<T>() <= variant_index<TerrainEdit>()) {
                // The commands that set single values, and `TerrainEdit`, have no preview here;
                // the player command was taken out above.
                return refuse(Refusal::invalid_argument, fmt::format("{}: no dry run for this command", T::json_name));
            } else {
                return run_operation(c, Bound{network.get(), &city, &state.state, &rules});
            }
        },
        command);
    // The preview is the difference between the copy and the untouched layers. The caller's `out`
    // is filled even when the command was refused.
    dry.cells = changed_layer_cells(network_.layers, network->layers);
    if (out) *out = network->layers;
    return dry;
}

Result Document::set_unlimited_catalogue(bool on) {
    MapLayers& layers = network_.layers;
    if (on == layers.unlimited) return {};
    const std::string_view word = on ? "on" : "off";
    // Switching can replace the layers and push a history step of its own, which must not happen
    // while a transaction is collecting its changes.
    if (depth_ > 0)
        return refuse(Refusal::invalid_argument, fmt::format("unlimited catalogue {}: refused inside the transaction "
                                                             "'{}'",
                                                             word, log::printable(transaction_.label)));
    if (!on && beyond_original(layers)) {
        // Trimming and compacting are tried on a copy, so a refusal leaves the map alone. With 530
        // stacks in use the message asks for at least 19 to be removed.
        MapLayers copy = layers;
        copy.trim_catalogue();
        if (!copy.compact_catalogue()) {
            const int used = layers.used_catalogue_rows();
            return refuse(Refusal::catalogue_full,
                          fmt::format("unlimited catalogue off: {} stacks are in use, the original holds {}; remove at "
                                      "least {} first",
                                      used, 511, used - 511));
        }
        // The compaction becomes a step of its own and can be undone; `restore` switches the mode
        // on again if the old rows need it.
        const Parts before = parts_;
        layers = std::move(copy);
        refresh_files();
        history_.push(HistoryStep{"compact catalogue", {"unlimited catalogue off"}, diff(before, parts_, run_gap), {}});
    }
    layers.unlimited = on;
    rules_.tweak_unlimited_catalogue = on;
    VLM_LOG("editor", info, "unlimited catalogue {}: {} stacks in use, hash {}", word, layers.used_catalogue_rows(),
            hash());
    return {};
}

// Runs journal entries against a document, which journals them anew. It stops at the first entry
// that does not fit the document's state and names it by its index from 0; what ran before it
// stays applied.
bool replay(Document& document, std::span<const JournalEntry> entries, std::string* error) {
    VLM_LOG_SCOPE("editor_replay", "entries={} hash={}", entries.size(), document.hash());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const JournalEntry& e = entries[i];
        std::string_view reason;
        switch (e.op) {
        case JournalOp::begin:
            document.begin(e.label);
            break;
        case JournalOp::cmd:
            // The result is not looked at: a command that was refused when recorded is expected to
            // be refused again, and the replay goes on.
            if (e.command) document.execute(*e.command);
            break;
        case JournalOp::commit:
            if (!document.commit()) reason = "commit without a transaction";
            break;
        case JournalOp::rollback:
            if (!document.rollback()) reason = "rollback without a transaction";
            break;
        case JournalOp::undo:
            if (!document.undo()) reason = "nothing to undo";
            break;
        case JournalOp::redo:
            if (!document.redo()) reason = "nothing to redo";
            break;
        }
        if (!reason.empty()) {
            const std::string text =
                fmt::format("journal entry {} ({}): {}", i, log::printable(describe_entry(e)), reason);
            VLM_LOG("editor", error, "replay stopped: {}", text);
            if (error) *error = text;
            return false;
        }
    }
    VLM_LOG("editor", debug, "replayed {} journal entries: hash {}", entries.size(), document.hash());
    return true;
}

// ---- Saving ----

void Document::store_files(save::SaveSet& set) const {
    for (std::size_t i = 0; i < save::map_file_count; ++i)
        set.file(static_cast<save::SaveFile>(i)) = parts_[i];
    // Comes after the plain copies, so the layers have the last word on what they store in the
    // set.
    save::store_map_layers(network_.layers, set);
    if (parts_[buses_part].empty()) {
        // An entry from an earlier save must go once the last extra bus is gone, or it would come
        // back on the next opening.
        if (set.find_sidecar()) set.sidecar().extra.erase("extra_buses");
    } else {
        const std::string_view text(reinterpret_cast<const char*>(parts_[buses_part].data()),
                                    parts_[buses_part].size());
        set.sidecar().extra.set("extra_buses", save::Json::parse(text));
    }
    // The freight stops go out as the network holds them, so that the file says what the editor
    // works with: an entry the reader skipped as invalid stays out.
    if (const save::Json stops = save::freight_stops_to_json(network_.freight_stops); stops.is_object())
        set.sidecar().extra.set("freight_stops", stops);
    else if (set.find_sidecar())
        set.sidecar().extra.erase("freight_stops");
}

save::SaveSet Document::game_set() const {
    // The files are stored into a copy, so `set_` keeps what it had. Provenance and release are
    // not written here, and land class and counters stay as the document holds them.
    save::SaveSet result = set_;
    store_files(result);
    return result;
}

void Document::store_into_set() {
    // Unlike `game_set` this updates the document's own set, and it adds the map's record: the
    // information given by the caller, then provenance and editor release.
    store_files(set_);
    save::Sidecar& sidecar = set_.sidecar();
    sidecar.release = std::string(core::version_text());
    save::Json map = save::Json::object();
    for (const std::string& key : map_info_.keys())
        if (key != "provenance" && key != "editor") map.set(key, *map_info_.find(key));
    save::Json provenance = save::Json::object();
    provenance.set("origin", save::Json::from_string(std::string(provenance_name(provenance_))));
    provenance.set("base_sha256", save::Json::from_string(base_sha256_));
    provenance.set("base_name", save::Json::from_string(base_name_));
    map.set("provenance", std::move(provenance));
    save::Json editor = save::Json::object();
    editor.set("release", save::Json::from_string(std::string(core::version_text())));
    map.set("editor", std::move(editor));
    sidecar.extra.set("map", std::move(map));
}

save::SaveSet Document::save_set() {
    store_into_set();
    save::SaveSet result = set_;
    if (modified()) {
        // What is exported carries the land class and recounted use counters; the document keeps
        // its own. Both follow from the parts and the layers alone, so an unchanged map reuses them.
        if (!exported_ || exported_->hash != hash() || exported_->from != network_.layers) {
            auto exported = std::make_unique<ExportedLayers>();
            exported->hash = hash();
            exported->from = network_.layers;
            // This writes the land class into the document's own MR layer. The result is copied
            // out, and then the old layer is put back, so `parts_` and the hash stay true.
            recompute_land_class();
            exported->written = network_.layers;
            network_.layers.mr = exported->from.mr;
            recount_uses(exported->written);
            exported_ = std::move(exported);
        }
        // Only the returned set gets the worked-out layers; `set_` and the model keep the
        // document's state.
        save::store_map_layers(exported_->written, result);
    }
    return result;
}

save::IoReport write_set_folder(const save::SaveSet& set, const std::filesystem::path& target, save::WriteKind kind,
                                std::span<const CopyFile> also, std::span<const std::string_view> dropped) {
    save::IoReport report;
    // Through the exports' folder writer: a failure keeps the old folder, and a map written over a
    // map or save folder does not keep the other kind's files beside it.
    const auto fill = [&](const std::filesystem::path& folder) -> std::optional<std::string> {
        // The files go into `folder`, which the folder writer chooses, while `target` is the name
        // the reports should show.
        set.write(folder, kind, report, target);
        for (const CopyFile& file : also) {
            // The first failure ends the loop, and the text returned below tells the folder writer
            // that the filling failed.
            if (report.failed) break;
            const auto path = folder / std::filesystem::u8path(file.name);
            // As the set's own files: a link at the name is replaced, never followed out of the folder.
            os::ReplacingWrite write(false, os::LinkAtName::replaced);
            std::error_code error =
                write.add(path, std::span(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()));
            if (!error) error = write.commit();
            if (error) {
                report.problems.push_back({log::to_utf8(target / std::filesystem::u8path(file.name)),
                                           save::IoProblemKind::unreadable, 0, 0,
                                           fmt::format("cannot write {}: {}", file.name, error.message())});
                report.failed = true;
            }
        }
        return report.failed ? std::optional(report.summary()) : std::nullopt;
    };
    // `own` names the files this program may have put there, while `stale` names those that must
    // not remain: the dropped ones and those belonging only to the other kind of folder.
    std::vector<std::string_view> own(dropped.begin(), dropped.end());
    for (const CopyFile& file : also)
        own.push_back(file.name);
    std::vector<std::string_view> stale(dropped.begin(), dropped.end());
    if (kind == save::WriteKind::save)
        stale.insert(stale.end(), std::begin(detail::map_only_files), std::end(detail::map_only_files));
    else
        stale.insert(stale.end(), std::begin(detail::save_only_files), std::end(detail::save_only_files));
    const detail::FolderWrite written =
        detail::write_folder(target, fill, false, stale, detail::set_folder_layout(own), detail::set_file_names(own));
    // An error of the folder writer itself is not in the report yet. It is added as a problem,
    // because callers take an empty problem list as success.
    if (!written.error.empty() && report.problems.empty()) {
        report.problems.push_back({log::to_utf8(target), save::IoProblemKind::unreadable, 0, 0, written.error});
        report.failed = true;
    }
    return report;
}

save::IoReport Document::write_copy(const std::filesystem::path& target, std::span<const CopyFile> also) {
    VLM_LOG_SCOPE("Document::write_copy", "folder={} save={}", log::path_text(target), set_.is_save);
    const save::IoReport report =
        write_set_folder(save_set(), target, set_.is_save ? save::WriteKind::save : save::WriteKind::map, also);
    if (!report.problems.empty())
        VLM_LOG("editor.io", error, "writing '{}' to {} failed: {}", log::printable(map_name()), log::path_text(target),
                report.summary());
    return report;
}

save::IoReport Document::save(const std::filesystem::path& target) {
    VLM_LOG_SCOPE("Document::save", "folder={} edited={}", log::path_text(target), modified());
    std::error_code ec;
    // The opened folder is left alone only while it still holds this map: once this document has
    // written another state there, the map as it now stands must be written again.
    if (!modified() && !info_dirty_ && hash() == saved_hash_ && !folder_.empty() &&
        std::filesystem::equivalent(target, folder_, ec)) {
        VLM_LOG("editor.io", info, "'{}' is unchanged: {} is not rewritten", log::printable(map_name()),
                log::path_text(target));
        return {};
    }
    // Here the document itself takes the new land class, unlike in `save_set`, so the parts are
    // refreshed at once and the hash describes what is written.
    if (modified() && recompute_land_class()) {
        refresh_files();
        VLM_LOG("editor.io", info, "land class recomputed: hash {}", hash());
    }
    MapLayers& layers = network_.layers;
    // If the stacks in use fit the original's rows, the extra rows are given up. This comes before
    // the recount, which then works on the final rows.
    if (beyond_original(layers) && layers.compact_catalogue()) {
        refresh_files();
        VLM_LOG("editor.io", info, "catalogue compacted into 512 rows: the map is saved in the original's format");
    }
    repairs_.clear();
    if (modified()) {
        repairs_ = recount_uses(layers);
        // Beyond the original format the recount returns no list even if counters changed, so the
        // refresh cannot depend on `repairs_`.
        if (beyond_original(layers)) refresh_files();
        if (!repairs_.empty()) {
            refresh_files();
            for (const Repair& r : repairs_)
                VLM_LOG("editor.io", warn, "DC[{}] was {}, the recount gives {}: repaired on save", r.index, r.stored,
                        r.recount);
            VLM_LOG("editor.io", info, "{} catalogue counters repaired: hash {}", repairs_.size(), hash());
        }
    }
    save::IoReport report = write_copy(target);
    // The state counts as saved only after a write without problems; otherwise the next call must
    // not skip the writing.
    if (report.problems.empty()) {
        saved_hash_ = hash();
        info_dirty_ = false;
        VLM_LOG("editor.io", info, "saved '{}' to {}: hash {}", log::printable(map_name()), log::path_text(target),
                hash());
    }
    return report;
}

std::string Document::files_hash(const save::SaveSet& set) {
    // Builds the parts from the files of a set, without a document: the game files as they are,
    // then the additional parts from the sidecar if there are any.
    Parts parts;
    for (std::size_t i = 0; i < save::map_file_count; ++i)
        parts[i] = set.file(static_cast<save::SaveFile>(i));
    const save::Sidecar* sidecar = set.find_sidecar();
    // The layers are decoded only if the sidecar holds something for them; otherwise both parts
    // stay empty. Data that cannot be read is logged, and the hash is still given.
    if (sidecar && (save::catalogue_extension_of(set) || sidecar->extra.find("piece_layer"))) {
        MapLayers layers;
        if (auto error = save::load_catalogue_checked(set, layers, true))
            VLM_LOG("editor.io", warn, "files_hash: the catalogue extension or piece layer cannot be read: {}", *error);
        parts[extension_part] = layers.extension_block();
        parts[pieces_part] = layers.piece_layer_bytes();
    }
    if (const save::Json* buses = sidecar ? sidecar->extra.find("extra_buses") : nullptr) {
        const std::string text = buses->dump();
        parts[buses_part].assign(text.begin(), text.end());
    }
    // The stops as the editor holds them once read: an entry the reader skips counts for nothing.
    sim::transport::FreightStops stops;
    if (const save::Json* member = sidecar ? sidecar->extra.find("freight_stops") : nullptr)
        save::apply_freight_stops(*member, stops, nullptr);
    return parts_hash(parts, stops_text(stops));
}

// ---- Blank maps ----

void blank_files(save::SaveSet& set) {
    MapLayers layers;
    // All cells share catalogue row 1, lie at height 12 and have track row 0.
    layers.mb.fill(1);
    layers.mr.fill(0);
    layers.mh.fill(12);
    layers.ma.fill(0);
    layers.catalogue.assign(MapLayers::original_rows * MapLayers::cell_levels, 255);
    layers.catalogue.fill(16, 4, 54);
    layers.catalogue[19] = 0;
    layers.track_rows.fill(255);
    // The counters as a recount gives them (row 1 and track row 0 on every cell): with zeros the
    // first sprite change would find row 1 free and rewrite it under every cell.
    layers.recount_uses();
    save::store_map_layers(layers, set);
    // These files start as zeros in their exact sizes. AV.DAT is not among them, so the caller has
    // to provide it before a document is made from the set.
    for (const auto f :
         {save::SaveFile::ap, save::SaveFile::pb, save::SaveFile::as, save::SaveFile::sb, save::SaveFile::at}) {
        auto& buffer = set.file(f);
        buffer.assign(save::save_file_info(f).size, 0);
    }
}

void clear_av_content(std::span<std::uint8_t> av) {
    // The subsidiaries' yearly results and cells, then their counts per category.
    constexpr std::size_t tables_end = 3476, counts = 21;
    // Clears everything from the first yearly results up to `tables_end`, then 42 bytes for the 21
    // counts, which are words. The rest of the image is left alone.
    std::fill(av.begin() + save::av_offset::subsidiary_this_year, av.begin() + tables_end, std::uint8_t{0});
    std::fill_n(av.begin() + save::av_offset::subsidiary_counts, 2 * counts, std::uint8_t{0});
}

void write_av_name(std::span<std::uint8_t> av, std::string_view name) {
    // A longer name is cut, a shorter one is filled with spaces to the full field, so nothing of
    // an earlier name remains behind it.
    const std::size_t n = std::min(name.size(), save::av_offset::name_size);
    for (std::size_t i = 0; i < save::av_offset::name_size; ++i)
        av[save::av_offset::name + i] = i < n ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{0x20};
}

namespace {

/// Unicode's format characters (general category Cf).
bool format_character(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
        {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    // Both ends of a range belong to it, so a single character is listed with itself as its end.
    return std::ranges::any_of(ranges, [c](const auto& r) { return c >= r.first && c <= r.second; });
}

} // namespace

std::string shown_map_name(std::string_view utf8) {
    return shown_text(utf8, 256);
}

std::string shown_text(std::string_view utf8, std::size_t limit) {
    std::string escaped;
    // Replaces invisible format characters by the hex of their bytes, so that two names which
    // differ only in these do not look alike. The loop has no step of its own, as each turn moves
    // on by the bytes it took.
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // The mask drops the length bits of the lead byte. For E2 80 8B the length is 3 and the
        // mask 0x0F, which leaves 2; two steps of six bits give 0x80 and then 0x200B, a format
        // character.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        // A sequence cut off by the end of the text is not whole, and this test also keeps the
        // loop below from reading past the end.
        bool whole = i + length <= utf8.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            // Continuation bytes must have the form 10xxxxxx; the first that has not ends the loop
            // and marks the sequence as broken.
            whole = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        // A broken sequence goes on byte by byte; the printable text escapes its bytes itself.
        const std::size_t taken = whole ? length : 1;
        if (whole && length > 1 && format_character(c))
            for (std::size_t k = 0; k < length; ++k)
                escaped += fmt::format("\\x{:02x}", static_cast<unsigned char>(utf8[i + k]));
        else
            escaped.append(utf8.substr(i, taken));
        i += taken;
    }
    return log::printable(escaped, limit);
}

std::optional<std::string> game_map_name(std::string_view utf8) {
    // An empty name is allowed and gives a field of spaces in `write_av_name`; it is answered here
    // and never handed to `game_name`.
    if (utf8.empty()) return std::string();
    return game_name(utf8, save::av_offset::name_size);
}

std::vector<std::uint8_t> blank_av(std::uint16_t profile, std::string_view name) {
    std::vector<std::uint8_t> av(save::av_size, 0);
    // Offsets count bytes and the words are stored low byte first, so the offsets in the table
    // below step by two within a group.
    const auto put = [&av](std::size_t at, std::uint16_t v) {
        av[at] = static_cast<std::uint8_t>(v);
        av[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    // clang-format off
    constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 44> start_values = {{
        {6, 1}, {8, 4}, {10, 1}, {18, 1}, {58, 3}, {62, 56}, {64, 56}, {66, 56}, {68, 56},
        {84, 1}, {86, 1}, {92, 15}, {94, 15},
        {100, 640}, {102, 352}, {104, 1}, {106, 0}, {108, 3}, {110, 1}, {112, 3}, {114, 1},
        {160, 32}, {162, 32}, {164, 480}, {166, 592}, {168, 16}, {170, 448}, {172, 18}, {174, 54},
        {184, 1}, {186, 4}, {188, 1}, {308, 1},
        {316, 30}, {320, 1}, {330, 30}, {346, 30}, {362, 1}, {368, 6}, {370, 1},
        {3750, 100}, {4764, 10000}, {4774, 100}, {4836, 65535},
    }};
    // clang-format on
    put(0, profile);
    // Each pair is an offset and the word put there. Those at 62 to 68, 84, 86, 92 and 94 are the
    // fields `SetStartCamera` writes: both windows start at cell (56, 56) with zoom 1 and level
    // 15.
    for (const auto& [at, v] : start_values)
        put(at, v);
    put(4884, 1);
    put(4888, 1);
    write_av_name(av, name);
    // The check value is worked out from the finished image, so it has to come last; a word or
    // name written after this would no longer agree with it.
    const save::AvImage image = save::decode_av(av);
    put(save::av_offset::check_value, save::av_check_value(image));
    return av;
}

} // namespace vlm::editor
