/*
 * Translates data segment offsets, given as they are in the German CD build, into file offsets for
 * the build at hand. find_exe_build picks an ExeLayout by file size and digest; ExeDgroup maps an
 * offset through that layout's ranges, adds ds_base and checks the result against the image size.
 * The methods named for bytes return a file offset, not data. Text tables and windows are looked
 * up as exact pairs, and the result is already in the build's own numbering, which own_bytes
 * takes.
 */
#include <vlm/formats/exe_dgroup.hpp>

#include <algorithm>
#include <array>
#include <string>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::formats {
namespace {

// Each row is begin, exclusive end and the amount to add: 0x1000 falls in the second row and
// becomes 0x1000 - 4 = 0x0FFC. Offsets between the rows have no mapping.
constexpr std::array<DsRange, 7> us_cd_ranges{{
    {0x0000, 0x0310, 0},
    {0x0EE0, 0x1F08, -4},
    {0x32F0, 0x33F4, -120},
    {0x3410, 0x3EE0, -132},
    {0x4410, 0x46E0, -202},
    {0x47B0, 0x4C10, -206},
    {0x5420, 0x57C8, -220},
}};

// The stretch from 0x47B0 to 0x4C10 takes four rows because its parts moved by different amounts;
// bytes() refuses a read across one of the borders between them.
constexpr std::array<DsRange, 10> en_floppy_ranges{{
    {0x0000, 0x0310, 0},
    {0x0EE0, 0x1F08, 2},
    {0x32F0, 0x33F4, 16},
    {0x3410, 0x3EE0, 4},
    {0x4410, 0x46E0, 44},
    {0x47B0, 0x488E, 40},
    {0x488E, 0x4B04, 88},
    {0x4B04, 0x4B2E, 206},
    {0x4B2E, 0x4C10, 1206},
    {0x5420, 0x57C8, -2084},
}};

constexpr std::array<DsRange, 10> de_floppy_ranges{{
    {0x0000, 0x0310, 0},
    {0x0EE0, 0x1F08, 6},
    {0x32F0, 0x33F4, 160},
    {0x3410, 0x3EE0, 160},
    {0x4410, 0x46E0, 260},
    {0x47B0, 0x488E, 260},
    {0x488E, 0x4B04, 296},
    {0x4B04, 0x4B2E, 404},
    {0x4B2E, 0x4C10, 1404},
    {0x5420, 0x57C8, -1886},
}};

// Reference offset first, the build's own second. Only these exact offsets are translated; 0x3223,
// one past the first, finds nothing.
constexpr std::array<DsPair, 10> us_cd_text_windows{{
    {0x3222, 0x31C6},
    {0x3259, 0x31ED},
    {0x52D3, 0x5205},
    {0x5884, 0x57B2},
    {0x58BB, 0x57EE},
    {0x5922, 0x5831},
    {0x5B86, 0x5A98},
    {0x5BBC, 0x5ACF},
    {0x5C26, 0x5B36},
    {0x5C69, 0x5B95},
}};

// An own offset of 0, as in the last row, means that this build has no counterpart; lookup returns
// no value for it.
constexpr std::array<DsPair, 10> en_floppy_text_windows{{
    {0x3222, 0x320C},
    {0x3259, 0x3233},
    {0x52D3, 0x543E},
    {0x5884, 0x511A},
    {0x58BB, 0x5156},
    {0x5922, 0x5199},
    {0x5B86, 0x570C},
    {0x5BBC, 0x5743},
    {0x5C26, 0x51C8},
    {0x5C69, 0x0000},
}};

constexpr std::array<DsPair, 10> de_floppy_text_windows{{
    {0x3222, 0x327E},
    {0x3259, 0x32B5},
    {0x52D3, 0x5576},
    {0x5884, 0x51E0},
    {0x58BB, 0x5217},
    {0x5922, 0x527E},
    {0x5B86, 0x5852},
    {0x5BBC, 0x5888},
    {0x5C26, 0x52AC},
    {0x5C69, 0x0000},
}};

// The US CD and the English floppy builds moved the same tables by the same amounts.
constexpr std::array<DsPair, 7> english_text_tables{{
    {0x034E, 0x034E},
    {0x038C, 0x038C},
    {0x07C0, 0x07BA},
    {0x0A3C, 0x0A36},
    {0x0BB8, 0x0BB4},
    {0x0BD4, 0x0BD0},
    {0x0DB2, 0x0DAE},
}};

// The pairs map to themselves, yet the list is needed: this layout has ranges, so lookup searches
// the pairs and would find nothing in an empty list.
constexpr std::array<DsPair, 7> de_floppy_text_tables{{
    {0x034E, 0x034E},
    {0x038C, 0x038C},
    {0x07C0, 0x07C0},
    {0x0A3C, 0x0A3C},
    {0x0BB8, 0x0BB8},
    {0x0BD4, 0x0BD4},
    {0x0DB2, 0x0DB2},
}};

// The reference layout. Its ranges are empty, which makes map_reference and both text lookups
// return offsets unchanged.
const ExeLayout de_cd{"de-cd", "German CD", 0x6A240, 0x26CF7, {}, {}, {}, false};
const ExeLayout us_cd{
    "us-cd", "US CD (T.R.X.)", 0x6A270, 0x26CCF, us_cd_ranges, us_cd_text_windows, english_text_tables, true};
const ExeLayout en_floppy{
    "en-floppy", "English floppy", 0x68BE0, 0x27175, en_floppy_ranges, en_floppy_text_windows, english_text_tables,
    true};
const ExeLayout de_floppy{
    "de-floppy", "German floppy", 0x68DE0, 0x27191, de_floppy_ranges, de_floppy_text_windows, de_floppy_text_tables,
    false};

// ---------------------------------------------------------------------------------------------
// KNOWN BUILDS OF THE PROGRAM FILE
// Size and SHA-256 of each unpatched program file. They can only be measured on the editions'
// own files, and none have been measured for this table yet: a row with an empty digest matches
// no file, so an unmeasured build is reported as unknown rather than guessed at. Fill in a row
// only from a measurement of the real file.
// ---------------------------------------------------------------------------------------------
const std::array<ExeBuild, 6> known_builds{{
    {"de-cd", 0, "", de_cd},
    {"us-cd-trx", 0, "", us_cd},
    {"us-trx-netplay", 0, "", us_cd},
    {"en-floppy-a", 0, "", en_floppy},
    {"en-floppy-v1122", 0, "", en_floppy},
    {"de-floppy-v106", 0, "", de_floppy},
}};

bool recorded(const ExeBuild& build) {
    return !build.digest.empty();
}

std::optional<std::uint32_t> lookup(std::span<const DsPair> pairs, bool translated, std::uint32_t reference) {
    if (!translated) return reference;
    for (const DsPair& pair : pairs)
        if (pair.reference == reference) return pair.own == 0 ? std::nullopt : std::optional<std::uint32_t>(pair.own);
    return std::nullopt;
}

} // namespace

std::span<const ExeBuild> exe_builds() {
    return known_builds;
}

bool any_build_recorded(std::span<const ExeBuild> builds) {
    return std::any_of(builds.begin(), builds.end(), recorded);
}

const ExeLayout& reference_layout() {
    return de_cd;
}

const ExeLayout* find_exe_build(std::span<const std::uint8_t> file, std::span<const ExeBuild> builds) {
    // Filled at the first recorded row whose size matches, so the file is hashed at most once, and
    // not at all if no size fits.
    std::string digest;
    for (const ExeBuild& build : builds) {
        if (!recorded(build) || build.file_size != file.size()) continue;
        if (digest.empty()) digest = core::sha256_hex(file);
        if (build.digest == digest) return &build.layout;
    }
    return nullptr;
}

std::optional<std::uint32_t> ExeDgroup::map_reference(std::uint32_t reference) const {
    if (layout_->ranges.empty()) return reference;
    for (const DsRange& range : layout_->ranges) {
        // The end is exclusive, so 0x488E belongs to the row that begins there and not to the one
        // that ends there.
        if (reference < range.begin || reference >= range.end) continue;
        // Signed and 64 bits wide because the delta may be negative; in unsigned arithmetic a
        // result below zero would wrap to a large offset and escape the next test.
        const std::int64_t mapped = std::int64_t{reference} + range.delta;
        if (mapped < 0) return std::nullopt;
        return static_cast<std::uint32_t>(mapped);
    }
    return std::nullopt;
}

std::uint64_t ExeDgroup::bytes(std::uint32_t reference, std::uint64_t count) const {
    // A count of 0 is treated as 1 here, so the reference itself must still be mapped; file_bytes
    // gets the real count.
    const std::uint64_t span = std::max<std::uint64_t>(count, 1);
    // The last offset is taken in 32 bits; a span that wraps around fails the distance check
    // below instead of aliasing the start of the segment.
    const auto last = static_cast<std::uint32_t>(reference + span - 1);
    const auto first_mapped = map_reference(reference);
    const auto last_mapped = map_reference(last);
    // The ends must lie as far apart as in the reference, since the shift may change between them.
    // In the English floppy layout, 4 bytes at 0x488C would run from 0x48B4 to 0x48E7, 51 apart
    // instead of 3, and are refused. The order test comes first so that the subtraction cannot
    // wrap.
    if (!first_mapped || !last_mapped || *last_mapped < *first_mapped ||
        std::uint64_t{*last_mapped} - *first_mapped != span - 1)
        throw FormatError(
            fmt::format("reference DS:{:#06x} (+{}) is not mapped for the {} build", reference, count, layout_->name));
    return file_bytes(layout_->ds_base + *first_mapped, count, reference, "reference");
}

std::uint16_t ExeDgroup::u16(std::uint32_t reference) const {
    // Throws unless both bytes are mapped and inside the file, so le16 reads within the image.
    const std::uint64_t at = bytes(reference, 2);
    return core::le16(image_, at);
}

// For offsets already in the build's own numbering, such as those text_table and text_window
// return; no range mapping is applied.
std::uint64_t ExeDgroup::own_bytes(std::uint32_t own, std::uint64_t count) const {
    return file_bytes(layout_->ds_base + own, count, own, "own");
}

std::uint64_t ExeDgroup::far_bytes(std::uint16_t segment, std::uint16_t offset, std::uint64_t count) const {
    // The word at 8 occupies bytes 8 and 9, so reading it takes a file of at least ten bytes.
    if (image_.size() < 10)
        throw FormatError(
            fmt::format("far address {:04X}:{:04X}: the file has only {} bytes", segment, offset, image_.size()));
    // The load image starts after the MZ header, whose length in paragraphs is the word at 8.
    const std::uint64_t header_paragraphs = core::le16(image_, 8);
    // With 0x20 header paragraphs, 1000:0010 is at (0x20 + 0x1000) * 16 + 0x10 = 0x10210.
    const std::uint64_t at = (header_paragraphs + segment) * 16 + offset;
    return file_bytes(at, count, offset, "far");
}

std::uint64_t ExeDgroup::file_bytes(std::uint64_t offset, std::uint64_t count, std::uint32_t ds_offset,
                                    std::string_view kind) const {
    const std::uint64_t size = image_.size();
    // Comparing before subtracting avoids the sum offset + count, which could wrap. A count of 0
    // exactly at the end of the file passes. ds_offset and kind only serve the message.
    if (offset <= size && size - offset >= count) return offset;
    throw FormatError(
        fmt::format("{} DS:{:#06x} of the {} build is at file offset {:#x} (+{}), outside the {}-byte file", kind,
                    ds_offset, layout_->name, offset, count, size));
}

std::optional<std::uint32_t> ExeDgroup::text_table(std::uint32_t reference) const {
    // Having ranges is what marks a layout as different from the reference, here and in
    // text_window.
    return lookup(layout_->text_tables, !layout_->ranges.empty(), reference);
}

std::optional<std::uint32_t> ExeDgroup::text_window(std::uint32_t reference) const {
    return lookup(layout_->text_windows, !layout_->ranges.empty(), reference);
}

} // namespace vlm::formats
