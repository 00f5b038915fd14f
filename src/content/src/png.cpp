/*
 * Decodes a PNG held in memory into palette indices, grey values or RGBA pixels, and throws an
 * error with the given name when the data is damaged or of an unsupported form. read_png walks the
 * chunks, checks each CRC and collects the IDAT data as spans into the caller's bytes, without a
 * copy. The spans are then inflated as one zlib stream, and decode_rows undoes the row filters
 * inside that buffer. IHDR has to come first, because the size limits, the meaning of later chunks
 * and the expected inflated size depend on it. inflate_exact offers the same inflating step for a
 * single block of data.
 */
#include <vlm/content/inflater.hpp>
#include <vlm/content/png.hpp>
#include <vlm/formats/checksum.hpp>
#include <vlm/formats/format_error.hpp>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>

#include "paeth.hpp"

namespace vlm::content {

using vlm::formats::throw_format_error;

namespace {

constexpr std::uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// A chunk is its length, its type, its data and its CRC.
constexpr std::uint64_t chunk_frame = 12;
// Width and height take 4 bytes each, followed by five single bytes: bit depth, colour type,
// compression, filter and interlace.
constexpr std::uint64_t ihdr_length = 13;
constexpr std::uint64_t max_palette_bytes = 256 * 3;
constexpr std::uint64_t first_growth = 65536;

// The values are the filter bytes as they stand in the file. paeth must stay the largest, since
// decode_rows refuses whatever is above it.
enum Filter : std::uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// Each byte is widened before its shift, so the top one cannot run into a sign bit: 00 00 01 02
// gives 258.
std::uint32_t big_endian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A view into the chunk itself, without a terminating zero; it lives only as long as the PNG's
// bytes do.
std::string_view type_text(const std::uint8_t* type) {
    return {reinterpret_cast<const char*>(type), 4};
}

bool is_type(const std::uint8_t* type, std::string_view name) {
    return type_text(type) == name;
}

// The inflated picture data; grown with realloc, so that a large buffer moves without a copy
// and its bytes are never cleared first.
class Buffer {
public:
    Buffer() = default;
    ~Buffer() { std::free(data_); }
    // The buffer has one owner that frees it; a copied pointer would be freed twice.
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::uint8_t* data() const { return data_; }
    // Counts the bytes allocated, not those filled; inflate_within keeps the filled count in
    // InflateEnd::used.
    std::uint64_t size() const { return size_; }
    void grow(std::uint64_t size) {
        // When realloc fails the old block still exists, so data_ is replaced only after the test
        // and the destructor can free what was there.
        auto* grown = static_cast<std::uint8_t*>(std::realloc(data_, size));
        if (!grown) throw std::bad_alloc();
        data_ = grown;
        size_ = size;
    }

private:
    std::uint8_t* data_ = nullptr;
    std::uint64_t size_ = 0;
};

// How a run ended: the last zlib status and the number of output bytes written. The two have to be
// judged together, since a run that fills its room may end with Z_OK.
struct InflateEnd {
    int status = Z_OK;
    std::uint64_t used = 0;
};

// Inflates the pieces as one zlib stream into `out`, stopping when it holds `room` bytes.
InflateEnd inflate_within(std::span<const std::span<const std::uint8_t>> pieces, std::uint64_t room,
                          const std::string& name, Buffer& out) {
    z_stream* const fresh = fresh_inflater(DeflateFraming::zlib);
    if (!fresh) throw_format_error(name, ": zlib init failed");
    z_stream& stream = *fresh;

    std::size_t piece = 0;
    std::uint64_t piece_used = 0;
    InflateEnd end;
    for (;;) {
        if (end.used == out.size()) {
            // A full room ends the run even if the stream has more to give. The status is then
            // that of the last call, so the caller has to look at it as well as at the count.
            if (end.used == room) break;
            // Doubles from 64 KiB up to the room: for a room of 200000 the sizes are 65536, 131072
            // and 200000. Memory thus follows the data that really arrives and not only the size
            // that a header claims.
            out.grow(std::min(std::max(out.size() * 2, first_growth), room));
        }
        // A loop and not a single test, so that empty pieces are passed over too; a PNG may hold
        // IDAT chunks of length 0.
        while (piece < pieces.size() && piece_used == pieces[piece].size()) {
            ++piece;
            piece_used = 0;
        }
        // zlib counts in 32 bits; larger spans go in as several pieces.
        const std::uint64_t in_left = piece < pieces.size() ? pieces[piece].size() - piece_used : 0;
        const auto in_now = static_cast<uInt>(std::min<std::uint64_t>(in_left, UINT_MAX));
        const auto out_now = static_cast<uInt>(std::min<std::uint64_t>(out.size() - end.used, UINT_MAX));
        // Once the pieces are used up, inflate gets no input. When it can make no progress it
        // returns Z_BUF_ERROR, which ends the loop for a truncated stream.
        stream.next_in = in_now ? const_cast<Bytef*>(pieces[piece].data() + piece_used) : nullptr;
        stream.avail_in = in_now;
        stream.next_out = out.data() + end.used;
        stream.avail_out = out_now;
        end.status = inflate(&stream, Z_NO_FLUSH);
        // zlib counts avail_in and avail_out down, so the difference is what this call consumed
        // and produced.
        piece_used += in_now - stream.avail_in;
        end.used += out_now - stream.avail_out;
        if (end.status != Z_OK) break;
    }
    return end;
}

// zlib decodes in its fast loop only while this much output room is left, so a buffer of just
// the expected size would decode most of a small picture symbol by symbol.
constexpr std::uint64_t fast_room = 258;

// Inflates the pieces as one zlib stream into `out`, which ends up holding exactly `expected`
// bytes, or throws.
void inflate_into(std::span<const std::span<const std::uint8_t>> pieces, std::uint64_t expected,
                  const std::string& name, Buffer& out) {
    // Adds the spare room without wrapping: 1000 gives 1258, while a size close to the 64-bit
    // limit stops at that limit.
    const std::uint64_t room = expected + std::min(fast_room, std::numeric_limits<std::uint64_t>::max() - expected);
    // Both tests are needed: a stream may end early with too few bytes, or deliver the right count
    // without its end and checksum having been reached.
    if (const auto end = inflate_within(pieces, room, name, out); end.status == Z_STREAM_END && end.used == expected)
        return;
    // A damaged stream is told as it reads with room for one byte past the expected size,
    // where too much data shows at that byte.
    Buffer exact;
    // The caller must keep expected below the 64-bit maximum, or this sum would wrap to 0.
    // inflate_exact tests for that, and read_png's sizes come from bounded sides.
    const auto end = inflate_within(pieces, expected + 1, name, exact);
    const std::uint64_t used = end.used;
    // Throws whatever the second run found. With 100 bytes expected and more in the stream, used
    // is 101 and the text says "more than 100 bytes".
    throw_format_error(name, ": image data is damaged (zlib status ", end.status, ", ",
                       used > expected ? "more than " : "", used > expected ? expected : used, " bytes, expected ",
                       expected, ")");
}

// Undoes one row's filter in place. Distance is the number of bytes back to the same channel of
// the pixel on the left; prev is the row above, already unfiltered and just as long. Sums wrap at
// 256, as the filters require: 250 + 10 gives 4.
template <unsigned Distance>
void unfilter_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prev, std::uint64_t count) {
    switch (filter) {
    case none:
        return;
    case sub:
        // Must run from left to right, because each byte adds one that is already restored. With a
        // Distance of 3 the bytes 10 5 7 2 become 10 5 7 12. The first pixel has no left neighbour
        // and stays as it is.
        for (std::uint64_t i = Distance; i < count; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + row[i - Distance]);
        return;
    case up:
        for (std::uint64_t i = 0; i < count; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
        return;
    case average:
        // The first pixel's left neighbour counts as 0, which leaves half of the byte above.
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(Distance, count); ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + prev[i] / 2);
        // The sum is made in int, so it keeps its ninth bit: 200 and 100 average to 150.
        for (std::uint64_t i = Distance; i < count; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - Distance] + prev[i]) >> 1));
        return;
    case paeth:
        // With the left and upper-left bytes counted as 0, the Paeth predictor always picks the
        // byte above, so it need not be called.
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(Distance, count); ++i)
            row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
        for (std::uint64_t i = Distance; i < count; ++i)
            row[i] = static_cast<std::uint8_t>(row[i] +
                                               detail::paeth_predictor(row[i - Distance], prev[i], prev[i - Distance]));
        return;
    }
}

// The IHDR fields that decoding needs. Compression, filter and interlace must be 0 and so are not
// kept.
struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
};

// Reads 13 bytes without a length test; read_png has compared the chunk's length before the call.
Header check_header(const std::uint8_t* data, const std::string& name, const PngLimits& limits) {
    Header h;
    h.width = big_endian32(data);
    h.height = big_endian32(data + 4);
    h.bit_depth = data[8];
    h.colour_type = data[9];
    const std::uint8_t compression = data[10], filter = data[11], interlace = data[12];
    const std::uint8_t depth = h.bit_depth, type = h.colour_type;
    // Stands before the general depth test, so that 16-bit or otherwise odd true colour is told
    // that it needs 8 bits, not that 1, 2 or 4 would do.
    if ((type == png_rgb || type == png_rgba) && depth != 8)
        throw_format_error(name, ": ", type == png_rgb ? "RGB" : "RGBA", " with ", depth,
                           " bits per channel, expected 8");
    if (type != png_grey && type != png_rgb && type != png_indexed && type != png_rgba)
        throw_format_error(name, ": colour type ", type, " (", type == png_grey_alpha ? "grey + alpha" : "unknown",
                           "); mod art must be indexed (colour type 3), 1-bit to 8-bit greyscale, or 8-bit RGB / "
                           "RGBA (HD art only)");
    // Reached by grey and indexed pictures of other depths, such as 16-bit grey.
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8)
        throw_format_error(name, ": bit depth ", depth, ", expected 1, 2, 4 or 8");
    if (compression != 0 || filter != 0 || interlace != 0)
        throw_format_error(name, ": compression ", compression, ", filter ", filter, ", interlace ", interlace,
                           "; expected 0, 0, 0 (interlaced PNG files are not supported)");
    if (h.width < 1 || h.width > png_max_side || h.height < 1 || h.height > png_max_side)
        throw_format_error(name, ": size ", h.width, " x ", h.height, ", allowed 1..", png_max_side, " per side");
    // A limit of 0 leaves that side free; the two sides are judged separately.
    if ((limits.width != 0 && limits.width != h.width) || (limits.height != 0 && limits.height != h.height)) {
        const auto side = [](std::uint32_t v) { return v == 0 ? std::string("any") : std::to_string(v); };
        throw_format_error(name, ": size ", h.width, " x ", h.height, ", expected ", side(limits.width), " x ",
                           side(limits.height));
    }
    // Stops an oversized picture while only its header has been read, before anything is inflated
    // or allocated for its pixels.
    if (const std::uint64_t pixels = std::uint64_t{h.width} * h.height; pixels > limits.max_pixels)
        throw_format_error(name, ": size ", h.width, " x ", h.height, " = ", pixels, " pixels, at most ",
                           limits.max_pixels, " allowed here");
    return h;
}

// Unfilters the rows in place and writes each into the picture as soon as it is whole.
void decode_rows(const Header& h, std::uint8_t* data, const std::string& name, PngImage& image) {
    const unsigned channels = h.colour_type == png_rgb ? 3 : h.colour_type == png_rgba ? 4 : 1;
    // Packed pixels are rounded up to whole bytes: 5 pixels of 4 bits take (20 + 7) / 8 = 3 bytes.
    const std::uint64_t row_bytes = (std::uint64_t{channels} * h.bit_depth * h.width + 7) / 8;
    // Filters work on bytes, so pixels smaller than a byte use a distance of 1: a depth of 1 gives
    // 1 / 8 = 0, raised to 1. RGB gives 3 and RGBA 4.
    const unsigned distance = std::max(1u, channels * h.bit_depth / 8);
    // Stands in for the row above the first one, which the filters take as zeros.
    const std::vector<std::uint8_t> zero_row(row_bytes, 0);
    const std::uint8_t* prev = zero_row.data();
    const unsigned depth = h.bit_depth;
    const unsigned per_byte = 8 / depth;
    const unsigned mask = (1u << depth) - 1;
    for (std::uint32_t y = 0; y < h.height; ++y) {
        // Each row has its filter byte in front, so rows lie row_bytes + 1 apart. There is no
        // range test here: the data must hold exactly the size that read_png computed.
        std::uint8_t* row = data + y * (row_bytes + 1);
        const std::uint8_t filter = row[0];
        ++row;
        // unfilter_row does nothing for an unknown filter, so a bad value has to be refused here.
        if (filter > paeth) throw_format_error(name, ": row ", y, " has filter type ", filter, ", expected 0..4");
        if (distance == 4)
            unfilter_row<4>(filter, row, prev, row_bytes);
        else if (distance == 3)
            unfilter_row<3>(filter, row, prev, row_bytes);
        else
            unfilter_row<1>(filter, row, prev, row_bytes);
        // The next row's filter needs this row's restored bytes, so rows go from top to bottom and
        // stay untouched in the buffer.
        prev = row;

        if (channels == 1) {
            std::uint8_t* out = image.pixels.data() + std::uint64_t{y} * h.width;
            if (depth == 8) {
                std::memcpy(out, row, h.width);
            } else {
                // The leftmost pixel sits in the highest bits. With 2 bits a pixel, x = 1 shifts
                // by 8 - 2 * 2 = 4, so the byte 00110110 gives 3. Values are not stretched: 1-bit
                // grey stays 0 or 1.
                for (std::uint32_t x = 0; x < h.width; ++x)
                    out[x] = static_cast<std::uint8_t>(row[x / per_byte] >> (8 - (x % per_byte + 1) * depth) & mask);
            }
        } else {
            std::uint8_t* out = image.rgba.data() + std::uint64_t{y} * h.width * 4;
            if (channels == 4) {
                std::memcpy(out, row, row_bytes);
            } else {
                // RGB is widened to RGBA with full alpha, so that both true-colour types leave in
                // one layout.
                for (std::uint32_t x = 0; x < h.width; ++x) {
                    out[x * 4] = row[x * 3];
                    out[x * 4 + 1] = row[x * 3 + 1];
                    out[x * 4 + 2] = row[x * 3 + 2];
                    out[x * 4 + 3] = 255;
                }
            }
        }
    }
}

} // namespace

std::vector<std::uint8_t> inflate_exact(std::span<const std::uint8_t> compressed, std::uint64_t expected,
                                        const std::string& name) {
    // One byte beyond the expected size must fit, so that excess data shows.
    if (expected == std::numeric_limits<std::uint64_t>::max())
        throw std::invalid_argument("inflate_exact: expected size " + std::to_string(expected) + " is impossible");
    Buffer buffer;
    const std::span<const std::uint8_t> pieces[] = {compressed};
    inflate_into(pieces, expected, name, buffer);
    // The buffer may be larger than expected because of the spare room, so only the first expected
    // bytes are copied.
    return {buffer.data(), buffer.data() + expected};
}

PngImage read_png(std::span<const std::uint8_t> bytes, const std::string& name, const PngLimits& limits) {
    if (bytes.size() < sizeof signature || std::memcmp(bytes.data(), signature, sizeof signature) != 0)
        throw_format_error(name, ": not a PNG file");

    PngImage image;
    Header header;
    bool have_header = false, have_end = false;
    std::vector<std::span<const std::uint8_t>> image_data;
    std::uint64_t image_data_bytes = 0;
    const std::uint64_t size = bytes.size();
    // The condition guarantees a whole frame at this offset, so the subtractions below cannot
    // wrap. The walk ends at IEND, and bytes after it are not looked at.
    for (std::uint64_t at = sizeof signature; !have_end && size >= at + chunk_frame;) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint64_t length = big_endian32(chunk);
        // Comparing with what is left avoids adding an unchecked length to an offset: with 100
        // bytes in all and a chunk at 60, at most 28 can be data.
        if (length > size - at - chunk_frame)
            throw_format_error(name, ": chunk at offset ", at, " claims ", length, " bytes, only ",
                               size - at - chunk_frame, " left");
        const std::uint8_t* type = chunk + 4;
        const std::uint8_t* data = chunk + 8;
        // The CRC covers the type and the data but not the length, hence length + 4 bytes from the
        // type on. It is tested before any of the content is used.
        if (formats::crc32_update({type, static_cast<std::size_t>(length + 4)}, 0) != big_endian32(data + length))
            throw_format_error(name, ": chunk ", type_text(type), " at offset ", at, " has a wrong CRC");

        if (is_type(type, "IHDR")) {
            if (have_header) throw_format_error(name, ": second IHDR chunk at offset ", at);
            if (length != ihdr_length) throw_format_error(name, ": IHDR has ", length, " bytes, expected 13");
            header = check_header(data, name, limits);
            have_header = true;
        } else if (!have_header) {
            throw_format_error(name, ": first chunk is ", type_text(type), ", expected IHDR");
        } else if (is_type(type, "PLTE")) {
            // Counts bytes and not chunks, so an empty IDAT before PLTE is no reason to refuse.
            if (!image.palette.empty() || image_data_bytes != 0)
                throw_format_error(name, ": PLTE at offset ", at, " ",
                                   image_data_bytes != 0 ? "comes after the image data" : "is the second PLTE chunk");
            if (length < 3 || length > max_palette_bytes || length % 3 != 0)
                throw_format_error(name, ": PLTE has ", length, " bytes, expected 3..768 and a multiple of 3");
            for (std::uint64_t i = 0; i < length; i += 3)
                image.palette.push_back({data[i], data[i + 1], data[i + 2]});
        } else if (is_type(type, "tRNS")) {
            // For an indexed picture the chunk holds one alpha byte for each palette entry from 0
            // on and may be shorter than the palette. For other types only its presence is noted,
            // and check_hd_png refuses such a picture.
            if (header.colour_type == png_indexed) {
                if (image.palette.empty() || length > image.palette.size())
                    throw_format_error(name, ": tRNS has ", length, " entries, the palette ", image.palette.size(),
                                       " (tRNS must follow PLTE and may not be longer)");
                image.alpha.assign(data, data + length);
            } else {
                image.has_colour_key = true;
            }
        } else if (is_type(type, "IDAT")) {
            image_data.emplace_back(data, length);
            image_data_bytes += length;
        } else if (is_type(type, "IEND")) {
            have_end = true;
        }
        // Chunks of other types are skipped, but only after their length and CRC have been
        // checked.
        at += chunk_frame + length;
    }
    if (!have_header) throw_format_error(name, ": truncated PNG (no IHDR)");
    if (image_data_bytes == 0) throw_format_error(name, ": truncated PNG (no image data)");
    if (!have_end) throw_format_error(name, ": truncated PNG (no IEND)");
    if (header.colour_type == png_indexed && image.palette.empty())
        throw_format_error(name, ": indexed PNG without a PLTE chunk");

    // Has to give the same channels and row size as decode_rows, which relies on them to stay
    // within the buffer. A 4-bit picture of 5 x 2 expects 2 * (3 + 1) = 8 bytes.
    const unsigned channels = header.colour_type == png_rgb ? 3 : header.colour_type == png_rgba ? 4 : 1;
    const std::uint64_t row_bytes = (std::uint64_t{channels} * header.bit_depth * header.width + 7) / 8;
    const std::uint64_t expected = std::uint64_t{header.height} * (row_bytes + 1);
    Buffer inflated;
    // Comes before the pixel storage is sized, so a damaged stream throws before that memory is
    // taken.
    inflate_into(image_data, expected, name, inflated);

    image.width = header.width;
    image.height = header.height;
    image.colour_type = header.colour_type;
    image.bit_depth = header.bit_depth;
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    // Exactly one of the two is filled: pixels for grey and indexed pictures, rgba for true
    // colour. Later checks rely on an empty pixels to know true colour.
    if (channels == 1)
        image.pixels.resize(pixels);
    else
        image.rgba.resize(pixels * 4);
    decode_rows(header, inflated.data(), name, image);
    return image;
}

} // namespace vlm::content
