/*
 * Moves a map's layers between memory and a save set, putting what the original DAT files cannot
 * hold into the JSON sidecar. Saving stores the catalogue first, as plain files or as files plus a
 * "catalogue" member, then the piece layer: the first step may clear the remake_only mark that the
 * second sets again. Loading keeps the same order, because piece entries are checked against the
 * catalogue just loaded. In the load functions an empty optional means success and a string is the
 * reason for refusing. The lookups near the end fetch just the row count and scenario, without
 * building a map.
 */
#include <vlm/save/catalogue_extension.hpp>

#include <algorithm>
#include <array>
#include <exception>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <vlm/core/log.hpp>
#include <vlm/save/file_read.hpp>
#include <vlm/save/sidecar.hpp>

#include "sidecar_notes.hpp"

namespace vlm::save {

namespace {

using sim::transport::MapLayers;

constexpr std::string_view member_catalogue = "catalogue";
constexpr std::string_view member_piece_layer = "piece_layer";
constexpr std::string_view member_remake_extras = "remake_extras";

constexpr std::size_t mx_lines = MapLayers::size;
constexpr std::size_t row_bytes = MapLayers::cell_levels;
// Rows below this index live in DB.DAT, the rows from it on in the sidecar's "db" list. It is also
// the weight of one step in an "mx" byte when a cell's full index is put together.
constexpr std::size_t first_extension_row = MapLayers::original_rows;
// The sidecar is text and can hold any integer, so the reported numbers are clamped to these
// limits before they are cast to the narrower or unsigned fields of CatalogueExtensionInfo.
constexpr std::uint64_t max_info_rows = 1'000'000;
constexpr std::int64_t max_info_scenario = 65535;

// Piece words: bit 15 marks an entry; the level, sv and su below it. Only the sprites of
// multi-cell buildings carry one.
constexpr std::uint16_t piece_flag = 0x8000;
constexpr std::uint8_t first_building_sprite = 0xA8;
constexpr std::uint8_t last_building_sprite = 0xBF;
// A cell's row number is spread over three places: the MB byte gives bits 0 to 7, this MR bit
// gives bit 8, and the "mx" byte gives the bits from 9 up.
constexpr std::uint16_t mr_row_bit8 = 1u << 12;
// Has to be clear in each cell of a map that comes with the extension; load_catalogue refuses the
// map otherwise.
constexpr std::uint16_t mr_foreign_bit = 1u << 13;

constexpr char hex_digits[] = "0123456789ABCDEF";

// The two digits of every byte value, high digit first.
constexpr std::array<std::array<char, 2>, 256> hex_pairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t b = 0; b < pairs.size(); ++b)
        pairs[b] = {hex_digits[b >> 4], hex_digits[b & 15]};
    return pairs;
}();

// Hexadecimal text is converted sixteen digits (eight bytes) at a time where SSE2 is there, a byte
// at a time for the rest: a catalogue extension holds a megabyte of digits.
// Writes the two digits of each byte to `at`.
void write_hex(std::span<const std::uint8_t> bytes, char* at) {
    // The caller provides room for two characters per byte at `at`; no terminating zero is
    // written. The index is shared by both loops, so the second one finishes the up to seven bytes
    // that the first leaves over.
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i low_bits = _mm_set1_epi8(0x0F);
    for (; i + 8 <= bytes.size(); i += 8, at += 16) {
        const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes.data() + i));
        // SSE2 has no shift for single bytes. The 16-bit shift drags the low bits of the upper
        // byte into the lower one, and the mask removes them again.
        const __m128i high = _mm_and_si128(_mm_srli_epi16(eight, 4), low_bits);
        const __m128i low = _mm_and_si128(eight, low_bits);
        // Each byte's high digit, then its low one; '0' + value, and 7 more from 10 on ('A').
        const __m128i values = _mm_unpacklo_epi8(high, low);
        // The comparison gives 0xFF or 0 per byte, which the mask turns into 7 or 0. The byte 0x3C
        // splits into 3 and 12: 3 + 48 is '3', and 12 + 48 + 7 is 67, 'C'.
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(values, _mm_set1_epi8(9)), _mm_set1_epi8(7));
        const __m128i digits = _mm_add_epi8(_mm_add_epi8(values, _mm_set1_epi8('0')), letters);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), digits);
    }
#endif
    for (; i < bytes.size(); ++i) {
        *at++ = hex_pairs[bytes[i]][0];
        *at++ = hex_pairs[bytes[i]][1];
    }
}

// The value of each hexadecimal digit of either case; 16 for every other byte.
constexpr std::array<std::uint8_t, 256> hex_values = [] {
    std::array<std::uint8_t, 256> values{};
    // 16 is the lowest value with bit 4 set, a bit that no digit value 0..15 has. from_hex relies
    // on this to find a bad character after its loop instead of testing inside it.
    values.fill(16);
    for (int digit = 0; digit < 16; ++digit) {
        values[static_cast<unsigned char>(hex_digits[digit])] = static_cast<std::uint8_t>(digit);
        values[static_cast<unsigned char>("0123456789abcdef"[digit])] = static_cast<std::uint8_t>(digit);
    }
    return values;
}();

/// Exactly `out.size()` bytes from twice as many hexadecimal digits, or false.
bool from_hex(std::string_view text, std::span<std::uint8_t> out) {
    // With the length settled here, neither loop needs a bounds check on the text. After a later
    // failure `out` may already be partly overwritten, so callers must drop its contents when the
    // result is false.
    if (text.size() != out.size() * 2) return false;
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= out.size(); i += 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + 2 * i));
        // A digit lies 0..9 above '0', a letter of either case 0..5 above 'a' once bit 5 is set;
        // an unsigned minimum that leaves the difference as it is tells it is within.
        const __m128i digit = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
        const __m128i letter = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
        const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
        // The mask has one bit for each of the sixteen characters. Anything but all ones means
        // that at least one is neither a digit nor a letter a to f.
        if (_mm_movemask_epi8(_mm_or_si128(is_digit, is_letter)) != 0xFFFF) return false;
        // Where a character is a digit its distance from '0' is taken, elsewhere its distance from
        // 'a' plus 10; the test above leaves no third case.
        const __m128i values = _mm_or_si128(_mm_and_si128(is_digit, digit),
                                            _mm_andnot_si128(is_digit, _mm_add_epi8(letter, _mm_set1_epi8(10))));
        // Each pair of digits, the high one first, into one byte of a 16-bit lane, then packed.
        const __m128i pairs =
            _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x00FF)), 4), _mm_srli_epi16(values, 8));
        // The first character of a pair sits in the low half of its little-endian lane. "3C" gives
        // the lane 0x0C03, whose low byte moved up by four is 0x30, and 0x30 | 0x0C is 0x3C. Lanes
        // stay at or below 255, so the saturating pack changes nothing.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out.data() + i), _mm_packus_epi16(pairs, pairs));
    }
#endif
    unsigned bad = 0;
    for (; i < out.size(); ++i) {
        const unsigned high = hex_values[static_cast<unsigned char>(text[2 * i])];
        const unsigned low = hex_values[static_cast<unsigned char>(text[2 * i + 1])];
        // Collects the marker bit of both digits over the whole rest; the answer is read once,
        // after the loop.
        bad |= high | low;
        out[i] = static_cast<std::uint8_t>(high << 4 | (low & 15));
    }
    return (bad & 16) == 0;
}

// An array of one hexadecimal string per `line` bytes.
Json hex_lines(std::span<const std::uint8_t> bytes, std::size_t line) {
    // `line` must not be zero, as it divides the size. Bytes at the end that do not fill a line
    // are left out, so callers pass a multiple of it. The digit buffer is reused, each string
    // being a copy of it.
    std::vector<Json> lines;
    lines.reserve(bytes.size() / line);
    std::vector<char> digits(2 * line);
    for (std::size_t at = 0; at + line <= bytes.size(); at += line) {
        write_hex(bytes.subspan(at, line), digits.data());
        lines.push_back(Json::from_string(std::string(digits.data(), digits.size())));
    }
    return Json::array(std::move(lines));
}

// Reads the summary without checking that the extension can be loaded. A null pointer or a value
// that is not an object gives none; a missing number leaves the field as the struct initialises
// it. Out-of-range values are clamped: rows of -5 become 0.
std::optional<CatalogueExtensionInfo> catalogue_info_from_json(const Json* value) {
    if (!value || !value->is_object()) return std::nullopt;
    CatalogueExtensionInfo info;
    if (const Json* rows = value->find("rows"))
        info.rows = static_cast<std::uint64_t>(std::clamp<std::int64_t>(rows->as_int(0), 0, max_info_rows));
    if (const Json* scenario = value->find("scenario"))
        info.scenario = static_cast<std::int32_t>(std::clamp<std::int64_t>(scenario->as_int(0), 0, max_info_scenario));
    return info;
}

// A member written by a newer release, or without a format number that this one reads (0 when missing).
std::optional<std::string> format_refusal(const Json& object, std::string_view what, std::int64_t known) {
    // A missing number counts as 0 and so falls into the "no valid format" case, while a higher
    // one gets its own message because the data may be sound but unknown to this reader.
    const Json* member = object.find("format");
    const std::int64_t format = member ? member->as_int(0) : 0;
    if (format > known)
        return fmt::format("VELMORA.JSON: {} has format {} (this release reads {}); it was written by a newer release",
                           what, format, known);
    if (format < known) return fmt::format("VELMORA.JSON: {} has no valid format number ({})", what, format);
    return std::nullopt;
}

// A rewritten object keeps the scenario the save set stored in the one it replaces, as its last member.
void carry_scenario(const Sidecar* sidecar, std::string_view key, Json& object) {
    // Must run before the new object replaces the stored one, since it reads the old value out of
    // the sidecar. A set without a sidecar, a missing member or one without a scenario leaves
    // `object` as it is.
    if (!sidecar) return;
    const Json* old = sidecar->extra.find(key);
    if (const Json* scenario = old ? old->find("scenario") : nullptr) object.set("scenario", *scenario);
}

// The bytes are split by shifting, so the result is low byte first whatever the byte order of the
// machine: 0x1234 becomes 34 12.
std::vector<std::uint8_t> words_le(std::span<const std::uint16_t> words) {
    std::vector<std::uint8_t> out(words.size() * 2);
    for (std::size_t i = 0; i < words.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(words[i]);
        out[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return out;
}

// Once the extension is gone only a saved remake-only mod keeps the set from the original game; a
// piece layer still stored sets the mark again when it is written, and a "remake_extras" mark alone
// names a feature, not one that the map uses.
bool keeps_remake_only(const Sidecar& sidecar) {
    return std::any_of(sidecar.mods.begin(), sidecar.mods.end(), [](const SavedMod& mod) { return mod.remake_only; });
}

// "rows" counts the whole table, the DB.DAT part included, while "db" lists just the rows after
// that part. With 515 rows and 512 of them in DB.DAT, "db" has 3 strings. load_catalogue checks
// this relation. The catalogue must be at least as long as the original part, or the subspan is
// out of range.
Json catalogue_to_json(const MapLayers& layers) {
    Json object = Json::object();
    object.set("format", Json::from_int(catalogue_format));
    object.set("rows", Json::from_int(static_cast<std::int64_t>(layers.row_count())));
    object.set("db", hex_lines(std::span(layers.catalogue).subspan(first_extension_row * row_bytes), row_bytes));
    object.set("mx", hex_lines(layers.index_high, MapLayers::size));
    return object;
}

Json piece_layer_to_json(const MapLayers& layers) {
    Json object = Json::object();
    object.set("format", Json::from_int(piece_layer_format));
    Json cells = Json::array();
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x) {
            // The word is unpacked into the order [x, y, level, su, sv]. 0x8321 gives level 3, su
            // 1 and sv 2, which take_piece_cell packs back into the same word.
            const std::uint16_t word = layers.piece_word(x, y);
            if (word == 0) continue;
            Json cell = Json::array();
            for (const int value : {x, y, (word >> 8) & 15, word & 15, (word >> 4) & 15})
                cell.push_back(Json::from_int(value));
            cells.push_back(std::move(cell));
        }
    object.set("cells", std::move(cells));
    return object;
}

// Writes the map files except DC.DAT, which store_catalogue adds itself because the extended case
// recounts the uses first. DB.DAT gets exactly its fixed size from the start of the catalogue;
// further rows are left to the sidecar.
void write_map_files(const MapLayers& layers, SaveSet& set) {
    set.file(SaveFile::mb).assign(layers.mb.begin(), layers.mb.end());
    set.file(SaveFile::mr) = words_le(layers.mr);
    set.file(SaveFile::mh).assign(layers.mh.begin(), layers.mh.end());
    set.file(SaveFile::ma).assign(layers.ma.begin(), layers.ma.end());
    const auto original_end = layers.catalogue.begin() + static_cast<std::ptrdiff_t>(save_file_info(SaveFile::db).size);
    set.file(SaveFile::db).assign(layers.catalogue.begin(), original_end);
    set.file(SaveFile::dr).assign(layers.track_rows.begin(), layers.track_rows.end());
}

// Returns true when the extension was written. The caller's layers stay untouched, as trimming and
// compacting work on a copy. All files are taken from the same source, so the row numbers in the
// cells match the rows in the table.
bool store_catalogue(const MapLayers& layers, SaveSet& set) {
    // A catalogue beyond DB.DAT is first trimmed and compacted on a copy: the original format is
    // kept whenever the used stacks fit into it.
    std::optional<MapLayers> compacted;
    const MapLayers* source = &layers;
    if (layers.row_count() > MapLayers::original_rows || !layers.extra_uses.empty()) {
        compacted = layers;
        compacted->trim_catalogue();
        compacted->compact_catalogue();
        source = &*compacted;
    }
    write_map_files(*source, set);

    if (source->row_count() <= MapLayers::original_rows && source->extra_uses.empty()) {
        set.file(SaveFile::dc) = words_le(source->uses);
        // Asking has_sidecar first keeps sidecar() from being called on a set without one. The
        // remake_only mark is worked out anew just when an extension was really removed.
        if (set.has_sidecar() && set.sidecar().extra.erase(member_catalogue)) {
            Sidecar& sidecar = set.sidecar();
            sidecar.remake_only = keeps_remake_only(sidecar);
            VLM_LOG("save", info, "the catalogue fits the original's 511 stacks again: extension removed");
        }
        return false;
    }

    // The extension always comes from the trimmed copy, which is recounted in place.
    MapLayers& counted = *compacted;
    // `compacted` holds a value here: had the copy not been made, the layers would have met the
    // condition above and the function would have returned.
    counted.recount_uses();
    set.file(SaveFile::dc) = words_le(counted.uses);
    Json object = catalogue_to_json(counted);
    carry_scenario(set.find_sidecar(), member_catalogue, object);
    Sidecar& sidecar = set.sidecar();
    sidecar.extra.set(std::string(member_catalogue), std::move(object));
    sidecar.vanilla = false;
    sidecar.remake_only = true;
    VLM_LOG("save", debug, "catalogue extension: {} DB rows, {} stacks in use", counted.row_count(),
            counted.used_catalogue_rows());
    return true;
}

// With piece entries present, the member is rewritten and the set marked as remake-only; without
// any, a stored member is removed. Runs after store_catalogue, whose removal branch works out
// remake_only from the mods alone.
void store_piece_layer(const MapLayers& layers, SaveSet& set) {
    if (!layers.pieces.empty()) {
        Json object = piece_layer_to_json(layers);
        carry_scenario(set.find_sidecar(), member_piece_layer, object);
        Sidecar& sidecar = set.sidecar();
        sidecar.extra.set(std::string(member_piece_layer), std::move(object));
        const Json* old = sidecar.extra.find(member_remake_extras);
        // Marks of other features are kept and this one is added once, however often the map is
        // saved. A "remake_extras" value that is not an array is replaced by a new one.
        Json extras = old && old->is_array() ? *old : Json::array();
        const auto& marks = extras.items();
        if (std::none_of(marks.begin(), marks.end(),
                         [](const Json& mark) { return mark.is_string() && mark.text() == free_building_mark; }))
            extras.push_back(Json::from_string(std::string(free_building_mark)));
        sidecar.extra.set(std::string(member_remake_extras), std::move(extras));
        sidecar.vanilla = false;
        sidecar.remake_only = true;
        return;
    }
    if (set.has_sidecar() && set.sidecar().extra.erase(member_piece_layer))
        VLM_LOG("save", info, "no freely placed building left: piece layer removed (\"remake_extras\" keeps the mark)");
}

// Fills the layers from the DAT files, then widens them with the extension if the sidecar has one.
// The files go in first because the first 512 rows and the low index bits come from them. After a
// refusal the layers may therefore already hold the file contents and must not be used as a loaded
// map.
std::optional<std::string> load_catalogue(const SaveSet& set, MapLayers& layers, bool unlimited_allowed) {
    if (!layers.assign_files(set.file(SaveFile::mb), set.file(SaveFile::mr), set.file(SaveFile::mh),
                             set.file(SaveFile::ma), set.file(SaveFile::db), set.file(SaveFile::dr),
                             set.file(SaveFile::dc)))
        return "the map layers have the wrong size (see the log)";
    const Sidecar* sidecar = set.find_sidecar();
    const Json* object = sidecar ? sidecar->extra.find(member_catalogue) : nullptr;
    if (!object) return std::nullopt;
    if (!object->is_object()) return "VELMORA.JSON: \"catalogue\" is not an object";
    if (auto refusal = format_refusal(*object, "the catalogue extension", catalogue_format)) return refusal;
    // The optional has a value here, because the object test above excludes the one case that
    // gives none.
    const CatalogueExtensionInfo info = *catalogue_info_from_json(object);
    if (!unlimited_allowed) return unlimited_catalogue_note("the map", info);

    const std::uint64_t rows = info.rows;
    // Checked before the table is allocated, so the number in the text cannot ask for more than
    // max_rows rows. A count that fits DB.DAT alone is refused too, as an extension has to add at
    // least one row.
    if (rows < first_extension_row + 1 || rows > MapLayers::max_rows)
        return fmt::format("VELMORA.JSON: catalogue rows {} outside {}..{}", rows, first_extension_row + 1,
                           MapLayers::max_rows);
    const Json* db = object->find("db");
    if (!db || !db->is_array() || db->items().size() != rows - first_extension_row)
        return fmt::format("VELMORA.JSON: catalogue \"db\" must list the {} rows 512..{}", rows - first_extension_row,
                           rows - 1);
    const Json* mx = object->find("mx");
    if (!mx || !mx->is_array() || mx->items().size() != mx_lines)
        return fmt::format("VELMORA.JSON: catalogue \"mx\" must have {} lines", mx_lines);

    // The table and the high bytes are built in locals and moved into the layers after all checks,
    // so a bad row or cell does not leave a half-extended catalogue behind.
    std::vector<std::uint8_t> table(static_cast<std::size_t>(rows) * row_bytes);
    std::copy_n(layers.catalogue.begin(), first_extension_row * row_bytes, table.begin());
    for (std::size_t i = 0; i < db->items().size(); ++i) {
        const std::span row(table.data() + (first_extension_row + i) * row_bytes, row_bytes);
        if (!from_hex(string_or_empty(&db->items()[i]), row))
            return fmt::format("VELMORA.JSON: catalogue row {} is not {} hex digits", first_extension_row + i,
                               row_bytes * 2);
    }
    std::array<std::uint8_t, MapLayers::cells> high{};
    for (std::size_t y = 0; y < mx_lines; ++y)
        if (!from_hex(string_or_empty(&mx->items()[y]), std::span(high).subspan(y * MapLayers::size, MapLayers::size)))
            return fmt::format("VELMORA.JSON: catalogue \"mx\" line {} is not {} hex digits", y, MapLayers::size * 2);
    // Each cell must point to an existing row, since later lookups use this index into the table.
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x) {
            const std::size_t i = MapLayers::cell_index(x, y);
            if (layers.mr[i] & mr_foreign_bit)
                return fmt::format("cell ({}, {}): MR bit 13 is set in a map with the catalogue extension", x, y);
            // An MB byte of 16 with MR bit 12 set and a high byte of 2 gives 16 + 256 + 512 * 2 =
            // 1296, which is accepted from 1297 rows on.
            const std::uint64_t index =
                layers.mb[i] + ((layers.mr[i] & mr_row_bit8) != 0 ? 256u : 0u) + first_extension_row * high[i];
            if (index >= rows)
                return fmt::format("cell ({}, {}): cell type {} outside the {} catalogue rows", x, y, index, rows);
        }

    layers.catalogue = std::move(table);
    layers.index_high = high;
    layers.unlimited = true;
    // Counted after both the table and the high bytes are in place, so that the counts belong to
    // the merged catalogue.
    layers.recount_uses();
    layers.trim_catalogue();
    VLM_LOG("save", info, "unlimited catalogue: {} DB rows, {} stacks in use", layers.row_count(),
            layers.used_catalogue_rows());
    return std::nullopt;
}

// A cell entry's reason for being skipped, or none when its word was stored.
std::optional<std::string> take_piece_cell(const Json& cell, MapLayers& layers) {
    if (!cell.is_array() || cell.items().size() != 5) return "not [x, y, level, su, sv]";
    std::array<std::int64_t, 5> v{};
    for (std::size_t k = 0; k < v.size(); ++k) {
        const Json& item = cell.items()[k];
        // Anything that is not a number becomes -1 and is refused by the range test below, with no
        // error path of its own.
        v[k] = item.is_number() ? item.as_int(-1) : -1;
    }
    // As an unsigned value a negative number becomes huge, so a single upper comparison refuses it
    // as well.
    const auto u = [&](std::size_t k) { return static_cast<std::uint64_t>(v[k]); };
    if (u(0) >= MapLayers::size || u(1) >= MapLayers::size || u(2) > 15 || u(3) > 15 || u(4) > 15 ||
        (v[3] == 0 && v[4] == 0))
        return fmt::format("values [{}, {}, {}, {}, {}] out of range", v[0], v[1], v[2], v[3], v[4]);
    const int x = static_cast<int>(v[0]);
    const int y = static_cast<int>(v[1]);
    const int level = static_cast<int>(v[2]);
    // Reads the catalogue in the layers, which therefore has to be loaded before the piece layer
    // is taken.
    const std::uint8_t sprite = layers.catalogue_byte(x, y, level);
    if (sprite < first_building_sprite || sprite > last_building_sprite)
        return fmt::format("cell ({}, {}) L{} holds sprite {:#04x}, not a multi-cell building", x, y, level, sprite);
    // su is the fourth number and goes into the lowest four bits, sv is the fifth and goes into
    // the next four. Level 3, su 1, sv 2 gives 0x8000 + 0x300 + 0x20 + 1 = 0x8321.
    layers.set_piece_entry(x, y, static_cast<std::uint16_t>(piece_flag + 256 * v[2] + 16 * v[4] + v[3]));
    return std::nullopt;
}

} // namespace

bool store_map_layers(const MapLayers& layers, SaveSet& set) {
    const bool extended = store_catalogue(layers, set);
    store_piece_layer(layers, set);
    return extended;
}

// A refused catalogue ends the load before the piece layer is looked at. With null for the notes,
// skipped piece cells appear in the log but are not handed to the caller.
std::optional<std::string> load_catalogue_checked(const SaveSet& set, MapLayers& layers, bool unlimited_allowed) {
    if (auto error = load_catalogue(set, layers, unlimited_allowed)) return error;
    const Sidecar* sidecar = set.find_sidecar();
    if (const Json* pieces = sidecar ? sidecar->extra.find(member_piece_layer) : nullptr)
        return piece_layer_from_json(*pieces, layers, nullptr);
    return std::nullopt;
}

// Clears the old entries first, so a refusal leaves an empty piece layer. A malformed member or
// format refuses the whole, while a bad cell is skipped with a note and the others are kept.
// `notes` may be null.
std::optional<std::string> piece_layer_from_json(const Json& value, MapLayers& layers,
                                                 std::vector<std::string>* notes) {
    layers.pieces.clear();
    if (!value.is_object()) return "VELMORA.JSON: \"piece_layer\" is not an object";
    if (auto refusal = format_refusal(value, "the piece layer", piece_layer_format)) return refusal;
    const Json* cells = value.find("cells");
    if (!cells || !cells->is_array()) return "VELMORA.JSON: the piece layer has no \"cells\" array";
    std::size_t stored = 0;
    for (std::size_t i = 0; i < cells->items().size(); ++i) {
        if (const auto reason = take_piece_cell(cells->items()[i], layers)) {
            std::string note = fmt::format("VELMORA.JSON: piece layer cell {} skipped: {}", i, *reason);
            VLM_LOG("save", warn, "{}", note);
            if (notes) notes->push_back(std::move(note));
            continue;
        }
        ++stored;
    }
    VLM_LOG("save", info, "piece layer: {} cell(s) of freely placed buildings", stored);
    return std::nullopt;
}

// Finds out whether a folder's save uses the extension, without loading the map. No sidecar, one
// that was not read, and text that fails to parse give the same empty result as a sidecar without
// the member, so an empty result does not prove a plain save.
std::optional<CatalogueExtensionInfo> catalogue_extension(const std::filesystem::path& folder) {
    const auto path = find_file(folder, sidecar_file_name);
    if (!path) return std::nullopt;
    SidecarText text = read_sidecar_text(*path);
    if (text.status != SidecarText::Status::read) return std::nullopt;
    try {
        const Sidecar sidecar = Sidecar::from_json_text(text.text());
        return catalogue_info_from_json(sidecar.extra.find(member_catalogue));
    } catch (const std::exception& e) {
        VLM_LOG("save", debug, "{}: VELMORA.JSON not readable for the catalogue check: {}", log::path_text(folder),
                log::printable(e.what(), 4096));
        return std::nullopt;
    }
}

// Same answer for a set already in memory; no disk access and no parsing are needed.
std::optional<CatalogueExtensionInfo> catalogue_extension_of(const SaveSet& set) {
    const Sidecar* sidecar = set.find_sidecar();
    return sidecar ? catalogue_info_from_json(sidecar->extra.find(member_catalogue)) : std::nullopt;
}

// `what` starts the sentence, so pass a subject such as "the map". load_catalogue returns this
// text as its refusal when the option is off.
std::string unlimited_catalogue_note(std::string_view what, const CatalogueExtensionInfo& info) {
    return fmt::format("{} uses the remake-only unlimited cell catalogue ({} DB rows; the original holds 512 incl. the "
                       "void row). Switch on the rule option tweak.unlimited_catalogue (Extras > Tweaks: Unlimited "
                       "catalogue) to load it; the original game lists it as an empty slot",
                       what, info.rows);
}

} // namespace vlm::save
