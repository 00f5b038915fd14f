/*
 * Builds synthetic DOS program images in memory, filled with known patterns that a reader's
 * results can be compared with. A segment in the reference layout is generated first, and make_exe
 * then places it behind an MZ header, moved range by range as the given layout says. The far
 * pointers in the segment and the name templates in the image agree because both take their place
 * from the same constants. Rows and layouts view strings and ranges owned by BuildTable and
 * OwnLayout, so these owners must outlive them.
 */
#include "exe_fixtures.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include <vlm/core/sha256.hpp>

namespace vlm::world::test {
namespace {

void put_word(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr std::uint16_t header_paragraphs = 32;
constexpr std::uint16_t template_segment = 0x20;
constexpr std::uint16_t template_offset(std::size_t k) {
    return static_cast<std::uint16_t>(0x40 * k);
}

} // namespace

std::uint64_t template_position(std::size_t k) {
    // Far pointers count from the end of the header, so template 0 lies at (32 + 0x20) * 16 =
    // 0x400 and template 1 at 0x440.
    return (std::uint64_t{header_paragraphs} + template_segment) * 16 + template_offset(k);
}

std::vector<std::uint8_t> reference_segment() {
    std::vector<std::uint8_t> seg(segment_size);
    // i * 7 alone would repeat every 256 bytes; the page term makes 0x0000 hold 1 but 0x0100 hold
    // 4, so a read that is off by a page is noticed.
    for (std::uint32_t i = 0; i < segment_size; ++i)
        seg[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8) * 3 + 1);

    // A footprint's pieces are the product of its two nibbles, where 15 counts as 16: 0x4F gives 4
    // * 16 = 64.
    const std::uint8_t footprints[] = {0x22, 0x13, 0x00, 0x11, 0x4F, 0x33}; // 4 + 3 + 0 + 1 + 64 + 9 pieces
    for (std::size_t k = 0; k < 24; ++k) {
        seg[0x3714 + k] = k < std::size(footprints) ? footprints[k] : 0;
        put_word(seg, 0x372C + 2 * k, static_cast<std::uint16_t>(k % 3));
    }
    for (std::size_t i = 0; i < 25; ++i)
        put_word(seg, 0x4524 + 2 * i, static_cast<std::uint16_t>(i % 9));
    for (std::size_t i = 0; i < 81; ++i)
        put_word(seg, 0x45DE + 2 * i, static_cast<std::uint16_t>(i % 17));
    const std::uint8_t widths[] = {48, 64, 200}, steps[] = {1, 2, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        seg[0x489D + i] = widths[i];
        seg[0x4899 + i] = steps[i];
    }
    // The pointers at 0x0306, 0x02FE and 0x0302 lead to templates 0, 1 and 2.
    const std::uint16_t pointers[] = {0x0306, 0x02FE, 0x0302};
    for (std::size_t k = 0; k < 3; ++k) {
        put_word(seg, pointers[k], template_offset(k));
        put_word(seg, pointers[k] + 2u, template_segment);
    }
    for (const std::uint16_t at : text_offsets) {
        const std::string text = fmt::format("text {:04x}", at);
        std::memcpy(seg.data() + at, text.c_str(), text.size() + 1);
    }
    return seg;
}

std::vector<std::uint8_t> make_exe(const std::vector<std::uint8_t>& segment, const formats::ExeLayout& layout,
                                   const std::array<std::string, 3>& templates, std::uint64_t size, bool terminate) {
    std::vector<std::uint8_t> file(size ? size : layout.ds_base + segment.size(), 0xA5);
    const auto put = [&](std::uint64_t at, const std::uint8_t* bytes, std::size_t count) {
        // Clips at the end of the file, so a small `size` yields a truncated image instead of an
        // overrun.
        if (at < file.size()) std::memcpy(file.data() + at, bytes, std::min<std::uint64_t>(count, file.size() - at));
    };
    file[0] = 'M';
    file[1] = 'Z';
    put_word(file, 8, header_paragraphs);
    for (std::size_t k = 0; k < 3; ++k)
        put(template_position(k), reinterpret_cast<const std::uint8_t*>(templates[k].c_str()),
            templates[k].size() + (terminate ? 1 : 0));

    // No ranges means that the segment is stored unmoved; otherwise bytes outside the ranges keep
    // the 0xA5 fill.
    if (layout.ranges.empty()) {
        put(layout.ds_base, segment.data(), segment.size());
        return file;
    }
    for (const auto& range : layout.ranges)
        put(layout.ds_base + static_cast<std::uint64_t>(range.begin + range.delta), segment.data() + range.begin,
            range.end - range.begin);
    for (const auto& pair : layout.text_windows) {
        // An own offset of 0 marks a text that the build lacks.
        if (pair.own == 0) continue;
        const auto* text = segment.data() + pair.reference;
        put(layout.ds_base + pair.own, text, std::strlen(reinterpret_cast<const char*>(text)) + 1);
    }
    return file;
}

void BuildTable::add(std::string name, const std::vector<std::uint8_t>& file, const formats::ExeLayout& layout) {
    // A deque keeps references to its elements valid as it grows, so the views in earlier rows
    // survive later calls.
    const std::string& stored_name = texts_.emplace_back(std::move(name));
    const std::string& digest = texts_.emplace_back(core::sha256_hex(file));
    rows_.push_back({stored_name, file.size(), digest, layout});
}

OwnLayout::OwnLayout(const formats::ExeLayout& base, std::string layout_name, std::uint16_t left_out_begin)
    : name(std::move(layout_name)), layout(base) {
    for (const auto& range : base.ranges)
        if (range.begin != left_out_begin) ranges.push_back(range);
    // The ranges must be complete before the layout views them, since a later push_back could move
    // them.
    layout.name = name;
    layout.ranges = ranges;
}

std::vector<const formats::ExeLayout*> known_layouts() {
    std::vector<const formats::ExeLayout*> layouts;
    for (const auto& row : formats::exe_builds())
        if (std::find(layouts.begin(), layouts.end(), &row.layout) == layouts.end()) layouts.push_back(&row.layout);
    return layouts;
}

} // namespace vlm::world::test
