/*
 * Recognises a program file by its content and copies the game's tables out of its data segment
 * into one GameTables value. Control runs from the signature check to the build lookup, whose
 * layout feeds an ExeDgroup, and then to read_tables, which calls one reader per group of tables.
 * The readers name each table by its reference offset and leave it to ExeDgroup to find the place
 * in the image. Bad values in the checked tables are refused during the read, so a returned
 * GameTables has passed those range checks.
 */
#include <vlm/world/exe_tables.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::world {
namespace {

using formats::ExeDgroup;
using formats::throw_format_error;

constexpr std::uint32_t piece_words_ds = 0x355C;
constexpr std::uint32_t footprints_ds = 0x3714;
constexpr std::uint32_t variant_modes_ds = 0x372C;
// (0x3714 - 0x355C) / 2 = 220 words. The piece words run up to the footprint table, so reading
// more would take footprints for pieces.
constexpr std::uint64_t max_piece_words = (footprints_ds - piece_words_ds) / 2;

// A half-open stretch of reference offsets: the byte at `end` is not copied.
struct Range {
    std::uint16_t begin;
    std::uint16_t end;
};

// Each window set is read by itself, so a stretch that two sets need, such as 0x0F02 to 0x0FA6,
// stands in both lists.
constexpr Range transport_ranges[] = {{0x0070, 0x0310}, {0x0F02, 0x0FA6}, {0x1C32, 0x1E32},
                                      {0x3800, 0x3BD0}, {0x3DC4, 0x3E00}, {0x47C0, 0x4C10}};
// The stretch from 0x355C to 0x372C takes in the piece words and the 24 footprint bytes, and ends
// where the variant modes begin.
constexpr Range city_ranges[] = {{0x01FE, 0x0290}, {0x0F02, 0x0FA6}, {0x0FDE, 0x1000}, {0x1630, 0x1646},
                                 {0x1AC2, 0x1B0A}, {0x1C32, 0x1E32}, {0x355C, 0x372C}, {0x385C, 0x395C},
                                 {0x3990, 0x39D8}, {0x3B8E, 0x3DC4}, {0x3E02, 0x3E2C}, {0x3E2C, 0x3E78},
                                 {0x5420, 0x57C8}};
constexpr Range tool_ranges[] = {{0x0215, 0x029C}, {0x3E78, 0x3EDC}};
constexpr Range reference_text_ranges[] = {{0x3222, 0x3280}, {0x52C8, 0x5330}, {0x5808, 0x5C98}};
// The position here is the index in name_templates and does not follow the addresses: the pointer
// at 0x0306 fills entry 0, the one at 0x02FE entry 1.
constexpr std::uint32_t name_template_pointers[] = {0x0306, 0x02FE, 0x0302};

std::uint8_t byte_at(const ExeDgroup& dg, std::uint32_t ds) {
    return dg.image()[dg.bytes(ds, 1)];
}

/// Element by element, each at its own reference offset, so that each is translated by itself.
template <std::size_t N>
void read_by_byte(const ExeDgroup& dg, std::uint32_t ds, std::array<std::uint8_t, N>& out) {
    for (std::size_t i = 0; i < N; ++i)
        out[i] = byte_at(dg, ds + static_cast<std::uint32_t>(i));
}
template <std::size_t N>
void read_by_word(const ExeDgroup& dg, std::uint32_t ds, std::array<std::uint16_t, N>& out) {
    for (std::size_t i = 0; i < N; ++i)
        out[i] = dg.u16(ds + 2 * static_cast<std::uint32_t>(i));
}
/// One stretch that must translate as a whole.
void read_block(const ExeDgroup& dg, std::uint32_t ds, std::span<std::uint8_t> out) {
    // The whole length is asked for in one call before anything is copied, unlike read_by_byte,
    // which looks up every byte anew.
    const std::uint64_t at = dg.bytes(ds, out.size());
    std::copy_n(dg.image().begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
}

DgroupWindow read_window(const ExeDgroup& dg, Range range) {
    DgroupWindow window{range.begin, {}};
    window.bytes.reserve(range.end - range.begin);
    for (std::uint32_t ds = range.begin; ds < range.end; ++ds)
        window.bytes.push_back(byte_at(dg, ds));
    return window;
}

template <std::size_t N>
std::vector<DgroupWindow> read_windows(const ExeDgroup& dg, const Range (&ranges)[N]) {
    std::vector<DgroupWindow> windows;
    for (const Range range : ranges)
        windows.push_back(read_window(dg, range));
    return windows;
}

/// The text behind the far pointer at `ds`, or empty (with a warning) when it does not look like a name.
std::string far_text(const ExeDgroup& dg, std::uint64_t ds) {
    const auto pointer = static_cast<std::uint32_t>(ds);
    // A far pointer is stored with its offset first and its segment two bytes later.
    const std::uint16_t offset = dg.u16(pointer);
    const std::uint16_t segment = dg.u16(pointer + 2);
    const auto image = dg.image();
    std::uint64_t at = dg.far_bytes(segment, offset, 1);
    std::string text;
    // The text ends at its NUL, at the end of the image or after 17 characters, so a longer one is
    // cut and can still be accepted below.
    while (at < image.size() && image[at] != 0 && text.size() < 17)
        text.push_back(static_cast<char>(image[at++]));
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    // Eight printable characters pass, seven do not. A rejected text leaves its template empty and
    // does not fail the whole read.
    if (text.size() >= 8 && printable) return text;
    VLM_LOG("world", warn, "name template at the far pointer DS:{:#06x} ({:04X}:{:04X}) is not text; ignored", ds,
            segment, offset);
    return {};
}

std::vector<DgroupWindow> read_text_windows(const ExeDgroup& dg) {
    const auto& layout = dg.layout();
    if (layout.ranges.empty()) return read_windows(dg, reference_text_ranges);
    // Other builds keep their texts elsewhere and in other lengths: each is copied from the build's own
    // offset up to its NUL and filed under the reference offset, so that an offset means one text everywhere.
    std::vector<DgroupWindow> windows;
    const auto image = dg.image();
    for (const auto& pair : layout.text_windows) {
        // An own offset of 0 marks a text this build lacks; it is logged and gets no window, and
        // the remaining texts are still read.
        if (pair.own == 0) {
            VLM_LOG("world", info, "the {} build has no text for DS:{:#06x}", layout.label, pair.reference);
            continue;
        }
        DgroupWindow window{pair.reference, {}};
        std::uint64_t at = dg.own_bytes(pair.own, 1);
        // The cap of 256 bytes is 255 characters and the NUL, the longest text dgroup_text
        // returns.
        while (window.bytes.size() < 256) {
            window.bytes.push_back(image[at]);
            // The NUL is stored before the loop stops, because dgroup_text needs it to find the
            // end. A text cut off by the cap or by the end of the image has none and reads as
            // nullopt.
            if (image[at] == 0 || ++at >= image.size()) break;
        }
        windows.push_back(std::move(window));
    }
    return windows;
}

// Joins the builds into one line for the message about an unknown file, whose own size and digest
// can then be compared with them.
std::string build_list(std::span<const formats::ExeBuild> builds) {
    std::string list;
    for (const auto& row : builds) {
        const char* separator = list.empty() ? "" : ", ";
        // A row nobody has measured yet has no size and digest to show.
        if (row.digest.empty())
            list += fmt::format("{}{} (size and SHA-256 not recorded)", separator, row.name);
        else
            list += fmt::format("{}{} (size {}, SHA-256 {})", separator, row.name, row.file_size, row.digest);
    }
    return list;
}

void check_art(const MapArtTables& art, const std::string& name) {
    // The entries index slope_shape_table, which has 9 elements, so 8 is the highest value let
    // through.
    for (std::size_t i = 0; i < art.slope_shapes.size(); ++i)
        if (art.slope_shapes[i] >= art.slope_shape_table.size())
            throw_format_error(name, ": slope shape entry ", i, " is ", art.slope_shapes[i], ", expected 0..",
                               art.slope_shape_table.size() - 1);
    // The message names the colour index and not the array position: entry 0 is index -40, entry
    // 80 is index 40.
    for (std::size_t i = 0; i < art.slope_colours.size(); ++i)
        if (art.slope_colours[i] > 16)
            throw_format_error(name, ": slope colour index ", static_cast<int>(i) - 40, " is ", art.slope_colours[i],
                               ", expected 0..16");
}

MapArtTables read_art(const ExeDgroup& dg) {
    MapArtTables art;
    read_by_byte(dg, 0x1D32, art.bytes_1d32);
    read_by_byte(dg, 0x32F4, art.bytes_32f4);
    read_by_word(dg, 0x3382, art.words_3382);
    read_by_word(dg, 0x3414, art.words_3414);
    // The rows lie 9 bytes apart: row 1 starts at 0x0207 and row 17 at 0x0297.
    for (std::size_t f = 0; f < art.rows_01fe.size(); ++f)
        read_by_byte(dg, 0x01FE + 9 * static_cast<std::uint32_t>(f), art.rows_01fe[f]);
    read_by_word(dg, 0x3328, art.words_3328);
    read_by_word(dg, 0x334C, art.words_334c);
    read_by_word(dg, 0x4524, art.slope_shapes);
    read_by_word(dg, 0x44DC, art.slope_shape_table);
    read_by_word(dg, 0x441E, art.words_441e);
    read_by_word(dg, 0x444C, art.words_444c);
    read_by_word(dg, 0x4456, art.words_4456);
    read_by_word(dg, 0x4460, art.words_4460);
    read_by_word(dg, 0x4556, art.words_4556);
    read_by_word(dg, 0x45DE, art.slope_colours);
    read_block(dg, 0x0042, art.vehicle_colour_codes);
    // Each row is a block of its own, so its four bytes must translate together while the rows are
    // looked up separately. The second table follows the 48 bytes of the first.
    for (std::size_t row = 0; row < 12; ++row) {
        read_block(dg, 0x4680 + 4 * static_cast<std::uint32_t>(row), art.colours_16_19[row]);
        read_block(dg, 0x46B0 + 4 * static_cast<std::uint32_t>(row), art.colours_236_239[row]);
    }
    art.word_0ee2 = dg.u16(0x0EE2);
    read_by_word(dg, 0x4500, art.words_4500);
    read_block(dg, 0x3454, art.bytes_3454);
    return art;
}

SatelliteTables read_satellite(const ExeDgroup& dg, const std::string& name) {
    SatelliteTables satellite;
    read_block(dg, 0x499E, satellite.bytes_499e);
    for (std::uint32_t i = 0; i < 3; ++i) {
        satellite.panel_width[i] = byte_at(dg, 0x489D + i);
        satellite.thumb_step[i] = byte_at(dg, 0x4899 + i);
        satellite.bytes_4891[i] = byte_at(dg, 0x4891 + i);
        satellite.bytes_4895[i] = byte_at(dg, 0x4895 + i);
        // Checked as soon as a stage is read, so the first bad one ends the read; the message
        // counts the stages from 1.
        if (satellite.thumb_step[i] == 0 || satellite.panel_width[i] < 48)
            throw_format_error(name, ": satellite stage ", i + 1, " has panel width ", satellite.panel_width[i],
                               " and thumb step ", satellite.thumb_step[i], " (expected a width >= 48, a step > 0)");
    }
    return satellite;
}

// The footprints must be read before the piece words, because only the sum of their areas tells
// how many piece words there are. The tables are then filled group by group, and an exception from
// any reader abandons them all.
GameTables read_tables(const ExeDgroup& dg, const std::string& name) {
    GameTables tables;
    tables.build = std::string(dg.layout().name);
    std::uint64_t pieces = 0;
    for (std::uint32_t k = 0; k < building_ids; ++k) {
        tables.variant_modes[k] = dg.u16(variant_modes_ds + 2 * k);
        tables.footprints[k] = byte_at(dg, footprints_ds + k);
        // A footprint byte of 0x23 is 3 wide and 2 high and adds 6 pieces. 0xFF is 16 by 16 and
        // adds 256, which alone is more than the 220 that fit.
        pieces += std::uint64_t{footprint_width(tables.footprints[k])} * footprint_height(tables.footprints[k]);
    }
    if (pieces > max_piece_words)
        throw_format_error(name, ": footprint table needs ", pieces, " piece words but only ", max_piece_words,
                           " fit before the footprint table");
    // The words are kept without gaps in building order, so the first piece of a building is found
    // by adding up the areas of the buildings before it.
    for (std::uint32_t i = 0; i < pieces; ++i)
        tables.piece_words.push_back(dg.u16(piece_words_ds + 2 * i));

    tables.art = read_art(dg);
    check_art(tables.art, name);
    tables.satellite = read_satellite(dg, name);

    tables.transport_windows = read_windows(dg, transport_ranges);
    for (std::size_t i = 0; i < 3; ++i)
        tables.name_templates[i] = far_text(dg, name_template_pointers[i]);
    tables.city_windows = read_windows(dg, city_ranges);
    tables.tool_windows = read_windows(dg, tool_ranges);
    tables.text_windows = read_text_windows(dg);
    return tables;
}

/// Throws unless the bytes begin with a DOS program's signature.
void check_mz_signature(std::span<const std::uint8_t> head, const std::string& name) {
    // The length is tested first, so an empty or one-byte input is refused without reading past
    // its end.
    if (head.size() < 2 || head[0] != 0x4D || head[1] != 0x5A)
        throw_format_error(name, ": not a DOS executable (no MZ signature)");
}

} // namespace

bool is_known_exe(std::span<const std::uint8_t> bytes, std::span<const formats::ExeBuild> builds) {
    return formats::find_exe_build(bytes, builds) != nullptr;
}

GameTables read_exe_tables(std::span<const std::uint8_t> exe, const std::string& name,
                           std::span<const formats::ExeBuild> builds) {
    VLM_LOG_SCOPE("read_exe_tables", "file={} size={}", name, exe.size());
    check_mz_signature(exe, name);
    // The layout has to be known before any offset can be translated, so a file that matches no
    // build is refused here and no table is read from it.
    const formats::ExeLayout* layout = formats::find_exe_build(exe, builds);
    if (!layout)
        throw_format_error(name, ": unknown _.EXE build (size ", exe.size(), ", SHA-256 ", core::sha256_hex(exe),
                           "); the tables are known for the unpatched builds ", build_list(builds));
    VLM_LOG("world", debug, "{}: {} build", name, layout->label);
    const ExeDgroup dg(exe, *layout);
    try {
        return read_tables(dg, name);
    } catch (const formats::FormatError& e) {
        // The data-segment view does not know the file's name; the checks above have already put it in front.
        const std::string_view message = e.what();
        // The bare throw passes the same exception on. The test keeps the file name from being put
        // in front twice.
        if (message.starts_with(name + ": ")) throw;
        throw_format_error(name, ": ", message);
    }
}

GameTables read_exe_tables_from(const formats::ByteSource& source, std::span<const formats::ExeBuild> builds) {
    // Asking for at most the source's own size keeps a source shorter than two bytes from being
    // over-read; it then fails the signature check.
    check_mz_signature(source.read_bytes(0, std::min<std::uint64_t>(source.size(), 2)), source.name());
    source.check_size_limit(max_exe_bytes);
    const std::vector<std::uint8_t> bytes = source.read_bytes(0, source.size());
    return read_exe_tables(bytes, source.name(), builds);
}

} // namespace vlm::world
