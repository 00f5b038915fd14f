/*
 * Writes PNG files with uncompressed (stored) deflate blocks. The public encoders choose colour
 * type, depth and stride and end up in detail::encode_png, which checks the sizes and reserves the
 * output. There RawRows supplies filter bytes and pixels and keeps the Adler-32, IdatWriter cuts
 * the zlib stream into IDAT chunks, and ChunkWriter adds lengths and CRCs. The three share one
 * output vector, so only one chunk can be open at a time.
 */
#include <vlm/formats/png.hpp>

#include <algorithm>
#include <limits>
#include <string>

#include <vlm/formats/checksum.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/formats/write_file.hpp>

namespace vlm::formats {
namespace {

constexpr std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint64_t max_stored_block = 65535;

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

void store32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

// Chunks are written in place: the length is filled in and the CRC appended when one ends.
class ChunkWriter {
public:
    explicit ChunkWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // Leaves four bytes for the length, which end() fills in. The array type takes a four-letter
    // literal, whose terminator is not copied.
    void begin(const char (&type)[5]) {
        start_ = out_.size();
        put32(out_, 0);
        out_.insert(out_.end(), type, type + 4);
    }
    // Meaningful only between begin() and the end of the chunk; the 8 bytes are length and type.
    std::uint64_t data_size() const { return out_.size() - start_ - 8; }
    void end() {
        // Has to come before the CRC is appended, or data_size() would count the CRC as data.
        store32(out_.data() + start_, static_cast<std::uint32_t>(data_size()));
        // The CRC covers type and data but not the length field.
        const std::span<const std::uint8_t> typed(out_.data() + start_ + 4, out_.size() - start_ - 4);
        put32(out_, crc32_update(typed, 0));
    }
    void chunk(const char (&type)[5], std::span<const std::uint8_t> data) {
        begin(type);
        out_.insert(out_.end(), data.begin(), data.end());
        end();
    }
    std::vector<std::uint8_t>& out() { return out_; }

private:
    std::vector<std::uint8_t>& out_;
    // An index and not a pointer, because the vector may reallocate as it grows.
    std::size_t start_ = 0;
};

// The zlib stream as a run of IDAT chunks, none longer than the limit.
class IdatWriter {
public:
    IdatWriter(ChunkWriter& chunks, std::uint64_t max_idat) : chunks_(chunks), max_(max_idat) {}

    // Splits the bytes wherever a chunk fills up: with a limit of 10, 25 bytes make two full
    // chunks and leave one open with 5. The limit must be at least 1.
    void put(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            if (!open_) {
                chunks_.begin("IDAT");
                open_ = true;
            }
            const std::uint64_t room = max_ - chunks_.data_size();
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()));
            chunks_.out().insert(chunks_.out().end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            bytes = bytes.subspan(n);
            // Closing a full chunk at once means an open one has room, so each pass makes
            // progress. The next chunk is opened only when more bytes come, so no empty IDAT is
            // written.
            if (chunks_.data_size() == max_) close();
        }
    }
    // Does nothing if the last chunk was closed on filling up.
    void close() {
        if (open_) chunks_.end();
        open_ = false;
    }

private:
    ChunkWriter& chunks_;
    std::uint64_t max_;
    bool open_ = false;
};

// Walks the raw image data (a filter byte 0 before every row) without building it.
class RawRows {
public:
    RawRows(std::span<const std::uint8_t> pixels, std::uint64_t stride) : pixels_(pixels), stride_(stride) {}

    /// Sends the next `n` raw bytes to the writer and folds them into the Adler-32.
    void emit(std::uint64_t n, IdatWriter& idat) {
        static constexpr std::uint8_t filter_none = 0;
        while (n > 0) {
            if (column_ == 0) {
                idat.put({&filter_none, 1});
                adler_ = adler32_update({&filter_none, 1}, adler_);
                column_ = 1;
                --n;
                continue;
            }
            const std::uint64_t left = stride_ - (column_ - 1);
            const std::uint64_t take = std::min(n, left);
            const auto piece =
                pixels_.subspan(static_cast<std::size_t>(row_ * stride_ + column_ - 1), static_cast<std::size_t>(take));
            idat.put(piece);
            adler_ = adler32_update(piece, adler_);
            n -= take;
            column_ += take;
            if (column_ - 1 == stride_) {
                ++row_;
                column_ = 0;
            }
        }
    }
    std::uint32_t adler() const { return adler_; }

private:
    std::span<const std::uint8_t> pixels_;
    std::uint64_t stride_;
    std::uint64_t row_ = 0;
    std::uint64_t column_ = 0; // 0: the filter byte is next; c: pixel byte c - 1 is next
    // An Adler-32 starts at 1. It covers the raw bytes only, not the block headers, which go to
    // the IdatWriter directly.
    std::uint32_t adler_ = 1;
};

} // namespace

namespace detail {

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                     std::uint8_t bit_depth, std::uint64_t stride, std::span<const std::uint8_t> pixels,
                                     const std::optional<Palette>& palette, std::uint64_t max_idat) {
    if (width == 0 || height == 0) throw_format_error("PNG: image size ", width, "x", height, " is empty");
    // Tested by division, because the product itself could wrap and then match the pixel count by
    // chance.
    const bool overflows = stride > std::numeric_limits<std::uint64_t>::max() / height;
    if (overflows || stride * height != pixels.size())
        throw_format_error("PNG: ", width, "x", height, " needs ",
                           overflows ? std::string("more than 18446744073709551615") : std::to_string(stride * height),
                           " pixel bytes, got ", pixels.size());

    // One filter byte per row. For 640x480 with 8 bits this is 641 * 480 = 307680 bytes, which
    // takes 5 blocks and a zlib stream of 2 + 25 + 307680 + 4 = 307711 bytes.
    const std::uint64_t raw_size = (stride + 1) * height;
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (raw_size + max_stored_block - 1) / max_stored_block);
    const std::uint64_t zlib_size = 2 + blocks * 5 + raw_size + 4;
    const std::uint64_t idat_count = (zlib_size + max_idat - 1) / max_idat;
    std::vector<std::uint8_t> out;
    // Signature, IHDR (12 + 13), optional PLTE, the IDAT chunks with 12 bytes of framing each, and
    // IEND.
    out.reserve(
        static_cast<std::size_t>(8 + 25 + (palette ? 12 + Palette::byte_count : 0) + zlib_size + 12 * idat_count + 12));
    out.insert(out.end(), std::begin(signature), std::end(signature));

    ChunkWriter chunks(out);
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {bit_depth, colour_type, 0, 0, 0});
    chunks.chunk("IHDR", ihdr);
    if (palette) chunks.chunk("PLTE", palette->bytes);

    IdatWriter idat(chunks, max_idat);
    RawRows raw(pixels, stride);
    // Read as one big-endian number, the header must be a multiple of 31: 0x7801 is 30721 = 31 *
    // 991.
    static constexpr std::uint8_t zlib_header[2] = {0x78, 0x01};
    idat.put(zlib_header);
    std::uint64_t left = raw_size;
    do {
        const std::uint64_t len = std::min(left, max_stored_block);
        // Subtracted before the header is built, because the final-block flag depends on whether
        // anything is left.
        left -= len;
        const auto l = static_cast<std::uint16_t>(len), nl = static_cast<std::uint16_t>(~l);
        // The flag byte, then the length and its complement, both low byte first, unlike the
        // big-endian numbers in the rest of the file.
        const std::uint8_t block_header[5] = {static_cast<std::uint8_t>(left == 0 ? 1 : 0),
                                              static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(l >> 8),
                                              static_cast<std::uint8_t>(nl), static_cast<std::uint8_t>(nl >> 8)};
        idat.put(block_header);
        raw.emit(len, idat);
    } while (left > 0);
    std::uint8_t trailer[4];
    // The checksum is complete only now, after the last emit().
    store32(trailer, raw.adler());
    idat.put(trailer);
    idat.close();

    chunks.chunk("IEND", {});
    return out;
}

} // namespace detail

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                     std::uint8_t bit_depth, std::uint64_t stride, std::span<const std::uint8_t> pixels,
                                     const std::optional<Palette>& palette) {
    return detail::encode_png(width, height, colour_type, bit_depth, stride, pixels, palette, detail::max_chunk_data);
}

std::vector<std::uint8_t> encode_indexed_png(const IndexedImage& image, const Palette& palette) {
    return encode_png(image.width, image.height, 3, 8, image.width, image.pixels, palette);
}

std::vector<std::uint8_t> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> rgba) {
    // Widened before multiplying, so a large width cannot wrap in 32 bits.
    return encode_png(width, height, 6, 8, std::uint64_t{width} * 4, rgba);
}

// Packs the image to one bit per pixel; pixels other than 0 become 1, which is white in a
// greyscale PNG.
std::vector<std::uint8_t> encode_mask_png(const IndexedImage& image) {
    const std::uint64_t count = std::uint64_t{image.width} * image.height;
    // Checked here already, since the packing loop reads the pixels before encode_png sees any
    // size.
    if (image.pixels.size() != count)
        throw_format_error("PNG: ", image.width, "x", image.height, " needs ", count, " pixels, got ",
                           image.pixels.size());
    const std::size_t stride = (std::size_t{image.width} + 7) / 8;
    std::vector<std::uint8_t> bits(stride * image.height, 0);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + std::size_t{y} * image.width;
        std::uint8_t* packed = bits.data() + std::size_t{y} * stride;
        // The leftmost pixel takes the highest bit: x = 9 sets 0x40 in the second byte. Unused
        // bits at the row end stay 0.
        for (std::uint32_t x = 0; x < image.width; ++x)
            if (row[x] != 0) packed[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    return encode_png(image.width, image.height, 0, 1, stride, bits);
}

void write_indexed_png(const std::filesystem::path& path, const IndexedImage& image, const Palette& palette) {
    // The image is encoded completely before write_file is called, so a size error is thrown
    // before the path is used.
    write_file(path, encode_indexed_png(image, palette));
}

void write_rgba_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                    std::span<const std::uint8_t> rgba) {
    write_file(path, encode_rgba_png(width, height, rgba));
}

// Goes by the number of pixels present, not by width and height. The result is opaque throughout,
// index 0 included.
std::vector<std::uint8_t> indexed_to_rgba(const IndexedImage& image, const Palette& palette) {
    std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
    std::uint8_t* out = rgba.data();
    for (const std::uint8_t p : image.pixels) {
        out[0] = palette.bytes[p * 3];
        out[1] = palette.bytes[p * 3 + 1];
        out[2] = palette.bytes[p * 3 + 2];
        out[3] = 255;
        out += 4;
    }
    return rgba;
}

} // namespace vlm::formats
