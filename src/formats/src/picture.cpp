/*
 * Reads IFF pictures (ILBM and PBM) and .256 pictures into images with one byte per pixel.
 * read_lbm first walks the chunks and notes where they lie, then checks the picture header, and
 * only after that loads the palette and the body. The body is unpacked by decode_byterun1 if
 * compressed; ILBM rows then go through planar_to_chunky, PBM rows are copied without their
 * padding. read_256 takes sizes from read_256_header and adds the pixels.
 */
#include <vlm/formats/picture.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>

namespace vlm::formats {
namespace {

using core::be16;
using core::be32;
using core::le16;

// The view points into the caller's bytes and is valid only as long as they are.
std::string_view text_of(const std::uint8_t* p, std::size_t n) {
    return {reinterpret_cast<const char*>(p), n};
}

constexpr std::uint32_t bmhd_size = 20;
constexpr std::uint32_t max_side = 16384;

struct ChunkSpan {
    std::uint64_t offset = 0; // of the data
    std::uint32_t size = 0;
};

// Eight chunky pixels per byte of a plane row: entry b holds, in its k-th byte, bit 7 - k of b.
// Kept as 64-bit words so that one OR places a whole byte's worth of a plane.
const std::array<std::uint64_t, 256>& plane_spread() {
    static const std::array<std::uint64_t, 256> table = [] {
        std::array<std::uint64_t, 256> t{};
        for (unsigned b = 0; b < 256; ++b) {
            std::uint8_t bits[8];
            for (unsigned k = 0; k < 8; ++k)
                bits[k] = static_cast<std::uint8_t>(b >> (7 - k) & 1);
            // Copying bytes instead of shifting them together keeps the leftmost pixel first in
            // memory on hosts of either byte order. For b = 0x80 the first byte is 1 and the other
            // seven are 0.
            std::memcpy(&t[b], bits, 8);
        }
        return t;
    }();
    return table;
}

// Expects height rows of row_size bytes in body and at most 8 planes. Each row holds its planes
// one after the other, plane 0 giving bit 0 of the pixels. row_size may cover more than the given
// planes; that is how a mask plane gets skipped.
void planar_to_chunky(const std::uint8_t* body, std::uint64_t row_size, std::uint32_t plane_row_bytes, unsigned planes,
                      IndexedImage& image) {
    const auto& spread = plane_spread();
    std::vector<std::uint64_t> row(plane_row_bytes);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        const std::uint8_t* src = body + y * row_size;
        for (unsigned p = 0; p < planes; ++p) {
            const std::uint8_t* plane = src + std::size_t{p} * plane_row_bytes;
            for (std::uint32_t i = 0; i < plane_row_bytes; ++i)
                row[i] |= spread[plane[i]] << p;
        }
        // The plane rows are padded to 16 pixels; only the first `width` pixels belong to the picture.
        std::memcpy(image.pixels.data() + std::size_t{y} * image.width, row.data(), image.width);
    }
}

} // namespace

// Unpacks the body as one stream, so runs may cross row ends. It stops once size bytes are out and
// ignores input after that.
std::vector<std::uint8_t> decode_byterun1(std::span<const std::uint8_t> data, std::uint64_t size,
                                          const std::string& name) {
    std::vector<std::uint8_t> out;
    // The declared size comes from the file: reserve no more than the data can expand to
    // (a two-byte repeat gives at most 128 bytes) and let the vector grow beyond that.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, std::uint64_t{data.size()} * 64 + 128)));
    std::size_t i = 0;
    while (out.size() < size) {
        if (i >= data.size())
            throw_format_error(name, ": ByteRun1 BODY ends after ", out.size(), " of ", size, " bytes");
        const std::uint8_t n = data[i];
        if (n < 128) {
            // A control byte of 2 copies the next three bytes.
            const std::size_t count = std::size_t{n} + 1;
            // i is below data.size() here, so the subtraction cannot wrap; the extra 1 is the
            // control byte.
            if (data.size() - i < count + 1)
                throw_format_error(name, ": ByteRun1 literal run of ", count, " bytes at BODY offset ", i,
                                   " runs past the end (", data.size(), " bytes)");
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i + 1),
                       data.begin() + static_cast<std::ptrdiff_t>(i + 1 + count));
            i += count + 1;
        } else if (n > 128) {
            if (i + 1 >= data.size())
                throw_format_error(name, ": ByteRun1 repeat at BODY offset ", i, " has no value byte");
            // 254 gives three copies, 129 the longest run of 128.
            out.insert(out.end(), std::size_t{257u - n}, data[i + 1]);
            i += 2;
        } else {
            ++i; // 128 is a no-op
        }
    }
    // The loop can only end too long, not too short: the last run may overshoot the size.
    if (out.size() != size)
        throw_format_error(name, ": ByteRun1 data decodes to ", out.size(), " bytes, expected ", size);
    return out;
}

Lbm read_lbm(const ByteSource& source) {
    VLM_LOG_SCOPE("read_lbm", "file={} size={}", source.name(), source.size());
    source.check_size_limit(max_picture_bytes);
    const std::string& name = source.name();
    const std::uint64_t file_size = source.size();
    if (file_size < 12) throw_format_error(name, ": ", file_size, " bytes is too short for an IFF file");
    const auto head = source.read_bytes(0, 12);
    if (text_of(head.data(), 4) != "FORM") throw_format_error(name, ": not an IFF file (expected 'FORM' at offset 0)");
    Lbm lbm;
    lbm.form = std::string(text_of(head.data() + 8, 4));
    const bool ilbm = lbm.form == "ILBM";
    if (!ilbm && lbm.form != "PBM ")
        throw_format_error(name, ": FORM type '", log::printable(lbm.form), "' at offset 8 is neither ILBM nor PBM");

    // The FORM size does not count its own 8-byte header. A size larger than the file is cut to
    // the file's end; below 20 there is no room for a chunk header after the first 12 bytes.
    const std::uint64_t form_end = std::min<std::uint64_t>(std::uint64_t{be32(head, 4)} + 8, file_size);
    if (form_end < 20) throw_format_error(name, ": no BMHD chunk");

    std::optional<std::vector<std::uint8_t>> bmhd;
    std::optional<ChunkSpan> cmap, body;
    // Chunks may come in any order and unknown ones are skipped. If one is repeated, the last
    // counts.
    for (std::uint64_t p = 12; p + 8 <= form_end;) {
        const auto header = source.read_bytes(p, 8);
        const std::string_view id = text_of(header.data(), 4);
        const std::uint32_t u = be32(header, 4);
        // Measured against the file, not form_end: a last chunk may reach past the FORM size as
        // long as its bytes exist.
        if (p + 8 + u > file_size)
            throw_format_error(name, ": chunk '", log::printable(id), "' at offset ", hex_text(p), " claims ", u,
                               " bytes but the file ends at ", file_size);
        if (id == "BMHD") {
            if (u < bmhd_size)
                throw_format_error(name, ": BMHD chunk at ", hex_text(p), " is ", u, " bytes, needs ", bmhd_size);
            bmhd = source.read_bytes(p + 8, bmhd_size);
        } else if (id == "CMAP") {
            cmap = ChunkSpan{p + 8, u};
        } else if (id == "BODY") {
            body = ChunkSpan{p + 8, u};
        }
        // Odd chunks are followed by a pad byte: a size of 5 moves p by 14. The pad may be absent
        // after the last chunk, since the loop then just ends.
        p += 8 + std::uint64_t{u} + (u & 1);
    }
    if (!bmhd) throw_format_error(name, ": no BMHD chunk");
    if (!body) throw_format_error(name, ": no BODY chunk");

    const std::uint16_t width = be16(*bmhd, 0);
    const std::uint16_t height = be16(*bmhd, 2);
    lbm.planes = (*bmhd)[8];
    lbm.masking = (*bmhd)[9];
    lbm.compression = (*bmhd)[10];
    lbm.transparent = be16(*bmhd, 12);
    if (width == 0 || height == 0 || width > max_side || height > max_side)
        throw_format_error(name, ": BMHD size ", width, "x", height, " is not plausible");
    // Each side can be within max_side while the product is still too large, so the area has its
    // own limit, checked before the pixels are allocated.
    if (const std::uint64_t pixels = std::uint64_t{width} * height; pixels > max_picture_pixels)
        throw_format_error(name, ": BMHD size ", width, "x", height, " is ", pixels, " pixels, more than the limit of ",
                           max_picture_pixels);
    if (lbm.compression > 1) throw_format_error(name, ": unsupported compression ", lbm.compression, " (only 0 and 1)");
    if (lbm.planes == 0 || lbm.planes > 8)
        throw_format_error(name, ": ", lbm.planes, " bitplanes are not supported (1..8)");
    if (!ilbm && lbm.planes != 8) throw_format_error(name, ": PBM with ", lbm.planes, " planes is not supported (8)");

    if (cmap) {
        lbm.has_palette = true;
        // A CMAP may hold fewer colours than a palette, and the entries behind them are left
        // untouched. Surplus colours and an incomplete last triple are ignored.
        lbm.colours = std::min<std::uint32_t>(cmap->size / 3, Palette::entries);
        if (lbm.colours > 0) source.read_at(cmap->offset, std::span(lbm.palette.bytes).first(lbm.colours * 3));
    }

    // Plane rows are padded to whole 16-bit words: a width of 20 takes 4 bytes.
    const std::uint32_t plane_row_bytes = (width + 15u) / 16u * 2u;
    // Masking 1 adds one more plane to each ILBM row: width 320 with 5 planes takes 40 * 6 = 240
    // bytes. PBM rows are padded to an even length, 319 to 320.
    const std::uint64_t row_size =
        ilbm ? std::uint64_t{plane_row_bytes} * (lbm.planes + (lbm.masking == 1 ? 1u : 0u)) : (width + 1u) & ~1u;
    const std::uint64_t needed = row_size * height;
    std::vector<std::uint8_t> data;
    if (lbm.compression == 1) {
        data = decode_byterun1(source.read_bytes(body->offset, body->size), needed, name);
    } else {
        // A longer body is accepted and only the needed part is read.
        if (body->size < needed)
            throw_format_error(name, ": uncompressed BODY has ", body->size, " bytes, expected ", needed);
        data = source.read_bytes(body->offset, needed);
    }

    lbm.image.width = width;
    lbm.image.height = height;
    lbm.image.pixels.assign(std::size_t{width} * height, 0);
    if (ilbm) {
        planar_to_chunky(data.data(), row_size, plane_row_bytes, lbm.planes, lbm.image);
    } else {
        // Row by row, because row_size is one more than the width when the width is odd.
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(lbm.image.pixels.data() + std::size_t{y} * width, data.data() + y * row_size, width);
    }
    return lbm;
}

// Fills in everything but the pixels, which stay empty for read_256 to load. On return the file is
// known to be long enough for them.
Image256 read_256_header(const ByteSource& source) {
    const std::string& name = source.name();
    const std::uint64_t size = source.size();
    constexpr std::uint64_t header_size = 32;
    if (size < header_size)
        throw_format_error(name, ": .256 file is ", size, " bytes, shorter than its ", header_size, "-byte header");
    Image256 picture;
    source.read_at(0, picture.header);
    picture.name = std::string(text_of(picture.header.data(), 12));
    picture.flags = le16(picture.header, 24);
    // Height is stored before width.
    const std::uint16_t height = le16(picture.header, 26);
    const std::uint16_t width = le16(picture.header, 28);
    if (width == 0 || height == 0)
        throw_format_error(name, ": header says ", width, "x", height, " pixels (flags ", hex_text(picture.flags), ")");
    // A 320x200 picture needs 64000 + 32 = 64032 bytes. A shorter file is an error, a longer one
    // only a warning.
    const std::uint64_t expected = std::uint64_t{width} * height + header_size;
    if (size < expected)
        throw_format_error(name, ": header says ", width, "x", height, " = ", expected,
                           " bytes in total, file has only ", size);
    picture.image.width = width;
    picture.image.height = height;
    picture.trailing = size - expected;
    if (picture.trailing != 0)
        VLM_LOG("formats", warn, "{}: {} unexpected bytes after the {}x{} pixel data (expected size {}, actual {})",
                name, picture.trailing, width, height, expected, size);
    return picture;
}

Image256 read_256(const ByteSource& source) {
    VLM_LOG_SCOPE("read_256", "file={} size={}", source.name(), source.size());
    // Checked before the header so that an oversized file is turned away before its pixels are
    // loaded.
    source.check_size_limit(max_picture_bytes);
    Image256 picture = read_256_header(source);
    const std::uint64_t pixels = std::uint64_t{picture.image.width} * picture.image.height;
    picture.image.pixels = source.read_bytes(picture.header.size(), pixels);
    return picture;
}

} // namespace vlm::formats
