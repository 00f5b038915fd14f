#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/flic.hpp>
#include <vlm/formats/message_table.hpp>
#include <vlm/formats/mux.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/formats/picture.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/formats/sprite.hpp>
#include <vlm/formats/voc.hpp>

#include "picture_fixtures.hpp"
#include "sound_fixtures.hpp"

namespace {

using namespace vlm::formats;
namespace pics = vlm::test::pictures;
using pics::error_of;

/// `head` followed by zero bytes up to `size`: a sparse file in memory, so a source of gigabytes
/// costs nothing until a reader reads it.
class SparseSource final : public ByteSource {
public:
    SparseSource(std::string name, std::string head, std::uint64_t size)
        : name_(std::move(name)), head_(std::move(head)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    const std::string& name() const override { return name_; }
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        check_range(offset, out.size());
        std::fill(out.begin(), out.end(), 0);
        if (offset < head_.size())
            std::memcpy(out.data(), head_.data() + offset, std::min<std::uint64_t>(out.size(), head_.size() - offset));
    }

private:
    std::string name_;
    std::string head_;
    std::uint64_t size_;
};

using Reader = std::function<void(const ByteSource&)>;

std::string size_refusal(const std::string& name, std::uint64_t size, std::uint64_t limit) {
    return name + ": " + std::to_string(size) + " bytes, more than the limit of " + std::to_string(limit);
}

// Every reader that takes a source bounds its bytes before it reads them: a source one byte over
// the bound is refused with the file's name and the bound, one at the bound is read (or refused for
// what it holds, never for its size), and a sparse one of gigabytes costs nothing.
TEST(ReaderBounds, EachReaderRefusesASourceOverItsBoundBeforeReading) {
    struct Case {
        std::string name;
        Reader read;
        std::uint64_t limit;
        std::string head; // the bytes before the zeros
        std::string over; // the refusal of a source of limit + 1 bytes; empty: the size refusal
    };
    const std::string voc_head = [] {
        const auto b = vlm::test::sound::voc_file({vlm::test::sound::voc_sound(0xA6, {0x80})}, false);
        return std::string(b.begin(), b.end());
    }();
    const std::uint64_t flic_limit = max_flic_size;
    const std::uint64_t mux_limit = max_mux_size;
    const Case cases[] = {
        {"PLT1.COL", [](const ByteSource& s) { read_col(s); }, max_col_banks * Palette::byte_count, "", ""},
        {"NEWS.VOC", [](const ByteSource& s) { read_voc(s); }, max_voc_bytes, voc_head, ""},
        {"PIC.LBM", [](const ByteSource& s) { read_lbm(s); }, max_picture_bytes, "FORM", ""},
        {"PIC.256", [](const ByteSource& s) { read_256(s); }, max_picture_bytes, "", ""},
        {"ASC08L.M08", [](const ByteSource& s) { read_m08(s, FontVariant::large); }, max_font_bytes, "", ""},
        {"ASC16L.M16", [](const ByteSource& s) { read_m16(s, FontVariant::large); }, max_font_bytes, "", ""},
        {"TEXTS.DAT", [](const ByteSource& s) { read_message_table(s, 82); }, max_message_table_bytes, "", ""},
        {"R9.FMT", [](const ByteSource& s) { read_r9fmt(s); }, max_r9fmt_bytes, "", ""},
        {"T01.X32", [](const ByteSource& s) { SpriteSheet(0, s); }, SpriteSheet::max_bytes, "", ""},
        {"INTRO.FLC", [](const ByteSource& s) { read_flic_source(s); }, flic_limit, "",
         "INTRO.FLC: " + std::to_string(flic_limit + 1) + " bytes is larger than any FLIC animation (limit " +
             std::to_string(flic_limit) + ")"},
        {"INTRO.MUX", [](const ByteSource& s) { read_mux_source(s); }, mux_limit, "",
         "INTRO.MUX: " + std::to_string(mux_limit + 1) + " bytes is larger than any MUX video (limit " +
             std::to_string(mux_limit) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string over = c.over.empty() ? size_refusal(c.name, c.limit + 1, c.limit) : c.over;
        EXPECT_EQ(error_of([&] { c.read(SparseSource(c.name, c.head, c.limit + 1)); }), over);
        EXPECT_EQ(error_of([&] { c.read(SparseSource(c.name, c.head, 10ull << 30)); }).find("10737418240 bytes"),
                  c.name.size() + 2);
        const std::string at = error_of([&] { c.read(SparseSource(c.name, c.head, c.limit)); });
        EXPECT_EQ(at.find("limit"), std::string::npos) << at;
    }
    // At their bounds a .COL file gives its 256 banks and a voice file its samples.
    EXPECT_EQ(read_col(SparseSource("PLT1.COL", "", max_col_banks * Palette::byte_count)).count(), 256u);
}

std::string voc_with_blocks(std::uint64_t count) {
    // A sound block, markers and a terminator: `count` block headers in all.
    auto bytes = vlm::test::sound::voc_file({vlm::test::sound::voc_sound(0xA6, {0x80})}, false);
    for (std::uint64_t i = 2; i < count; ++i)
        bytes.insert(bytes.end(), {4, 0, 0, 0});
    bytes.push_back(0);
    return std::string(bytes.begin(), bytes.end());
}

std::string pbm_of(std::uint16_t width, std::uint16_t height) {
    // A compressed PBM of zero pixels: a repeat of 128 zeros per 2 BODY bytes.
    const std::uint64_t row = (width + 1u) & ~1u;
    std::string body;
    for (std::uint64_t left = row * height; left > 0;) {
        const std::uint64_t run = std::min<std::uint64_t>(left, 128);
        body += static_cast<char>(257 - run);
        body += '\0';
        left -= run;
    }
    return pics::iff_form("PBM ",
                          pics::iff_chunk("BMHD", pics::bmhd(width, height, 8, 0, 1)) + pics::iff_chunk("BODY", body));
}

// The values a small file can claim are bounded too: the block headers of a voice file and the
// pixels of a compressed IFF picture, refused before their records or pixels are made.
TEST(ReaderBounds, CountsOverTheirBoundAreRefused) {
    const pics::MemorySource at_blocks("NEWS.VOC", voc_with_blocks(max_voc_blocks));
    EXPECT_EQ(read_voc(at_blocks).blocks.size(), max_voc_blocks);
    const std::string over_blocks = voc_with_blocks(max_voc_blocks + 1);
    EXPECT_EQ(error_of([&] { read_voc(pics::MemorySource("NEWS.VOC", over_blocks)); }),
              "NEWS.VOC: block at offset " + hex_text(over_blocks.size() - 1) + " is past the limit of 65536 blocks");

    const Lbm at_pixels = read_lbm(pics::MemorySource("BIG.LBM", pbm_of(4096, 4096)));
    EXPECT_EQ(at_pixels.image.pixels.size(), max_picture_pixels);
    EXPECT_EQ(error_of([] { read_lbm(pics::MemorySource("BIG.LBM", pbm_of(4097, 4096))); }),
              "BIG.LBM: BMHD size 4097x4096 is 16781312 pixels, more than the limit of 16777216");
    // A wide and low picture is still read: the bound is on the pixels, not on a side.
    EXPECT_EQ(read_lbm(pics::MemorySource("WIDE.LBM", pbm_of(16384, 2))).image.width, 16384u);
}

} // namespace
