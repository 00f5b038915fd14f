/*
 * Builds picture files byte by byte for the format tests and turns the output of outside tools
 * into data they can compare. The endian helpers feed the IFF and 256-colour builders; an ILBM is
 * put together by wrapping a header and a body, packed or not, in chunks and the chunks in a form.
 * For independent results, netpbm_ilbm has the Netpbm tools write a file, and ffmpeg_pal8 and
 * ppm_pixels take apart what a decoder returned.
 */
#include "picture_fixtures.hpp"

#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>

#include "test_support.hpp"

namespace vlm::test::pictures {

void MemorySource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    check_range(offset, out.size());
    if (!out.empty()) // an empty span may carry a null pointer, which memcpy must not get
        std::memcpy(out.data(), bytes_.data() + offset, out.size());
}

// Only the low 16 bits are kept, which be32 relies on for its two halves.
std::string be16(std::uint32_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string be32(std::uint32_t v) {
    return be16(v >> 16) + be16(v & 0xffff);
}
std::string le16(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}

std::string iff_chunk(const std::string& id, const std::string& data) {
    std::string chunk = id + be32(static_cast<std::uint32_t>(data.size())) + data;
    // IFF chunks start at even offsets; the pad byte is not counted in the size field.
    if (data.size() % 2) chunk += '\0';
    return chunk;
}

std::string iff_form(const std::string& type, const std::string& chunks, std::int64_t length) {
    // A negative length means the true one, where the 4 covers the type. Any other value is
    // written as it is, so a test can announce a wrong size.
    const auto l = length < 0 ? static_cast<std::uint32_t>(chunks.size() + 4) : static_cast<std::uint32_t>(length);
    return "FORM" + be32(l) + type + chunks;
}

std::string bmhd(std::uint16_t width, std::uint16_t height, std::uint8_t planes, std::uint8_t masking,
                 std::uint8_t compression, std::uint16_t transparent) {
    std::string b = be16(width) + be16(height) + be16(0) + be16(0);
    b += static_cast<char>(planes);
    b += static_cast<char>(masking);
    b += static_cast<char>(compression);
    // Appended as a char, because the literal "\0" would add nothing. The whole header must come
    // to 20 bytes.
    b += '\0';
    b += be16(transparent);
    b += "\x0a\x0a";
    b += be16(width) + be16(height);
    return b;
}

std::string ilbm_body(const formats::IndexedImage& image, unsigned planes, std::uint8_t masking, std::uint8_t mask) {
    // Rows are padded to 16-bit words: a width of 17 takes 4 bytes per plane.
    const std::size_t row_bytes = (image.width + 15) / 16 * 2;
    std::string body;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (unsigned p = 0; p < planes; ++p) {
            std::string row(row_bytes, '\0');
            // The leftmost pixel is the top bit of its byte, so x = 9 sets 0x40 in byte 1.
            for (std::uint32_t x = 0; x < image.width; ++x)
                if (image.pixels[std::size_t{y} * image.width + x] >> p & 1)
                    row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> (x % 8));
            body += row;
        }
        // Masking 1 adds one more row after the planes of each line, filled with the given byte.
        if (masking == 1) body += std::string(row_bytes, static_cast<char>(mask));
    }
    return body;
}

// A run of n bytes becomes 257 - n and the byte; n literals become n - 1 and the bytes. "AAAB"
// packs to 0xFE 'A' 0x00 'B'. Since runs are 3 to 128 long, the control byte 128, which ByteRun1
// treats as no operation, is never written.
std::string byterun1(const std::string& data) {
    std::string out;
    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t run = 1;
        while (i + run < data.size() && run < 128 && data[i + run] == data[i])
            ++run;
        if (run >= 3) {
            out += static_cast<char>(257 - run);
            out += data[i];
            i += run;
            continue;
        }
        std::size_t lit = 0;
        while (i + lit < data.size() && lit < 128) {
            // Stops in front of three equal bytes, which pack better as a run. This cannot happen
            // at lit = 0, as the run check above would have taken them, so each pass moves
            // forward.
            if (i + lit + 2 < data.size() && data[i + lit] == data[i + lit + 1] && data[i + lit] == data[i + lit + 2])
                break;
            ++lit;
        }
        out += static_cast<char>(lit - 1);
        out += data.substr(i, lit);
        i += lit;
    }
    return out;
}

// Makes a 32-byte header followed by the pixels. The name is cut or zero-filled to 12 bytes, and
// height is written before width, the reverse of the parameter order.
std::string file_256(const std::string& name, std::uint16_t flags, std::uint16_t width, std::uint16_t height,
                     const std::string& pixels) {
    std::string header = name;
    header.resize(12, '\0');
    header += std::string(12, '\x55');
    header += le16(flags) + le16(height) + le16(width) + le16(0x1234);
    return header + pixels;
}

formats::IndexedImage random_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    const std::string bytes = random_bytes(std::size_t{width} * height, seed);
    return {width, height, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

std::filesystem::path netpbm_ilbm(const std::filesystem::path& dir, std::uint32_t width, std::uint32_t height,
                                  bool compressed, const std::string& stem) {
    // Smooth gradients with noise: many more than 256 colours, and runs that ByteRun1 can pack.
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // Seeding from the size gives the same picture each time for the same dimensions.
    std::mt19937 random(width * 31 + height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool flat = (x / 16 + y / 8) % 3 == 0;
            const unsigned noise = flat ? 0 : static_cast<unsigned>(random() % 24);
            ppm += static_cast<char>((x * 255 / (width ? width : 1) + noise) & 0xff);
            ppm += static_cast<char>((y * 255 / (height ? height : 1) + noise) & 0xff);
            ppm += static_cast<char>(((x + y) * 7 + noise * 3) & 0xff);
        }
    const auto source = dir / (stem + ".ppm");
    write_file(source, ppm);
    const auto quantised = dir / (stem + "-256.ppm");
    const auto lbm = dir / (stem + ".lbm");
    // Eight planes can index only 256 colours, so the picture is quantised first; with && a
    // failure there also stops the conversion.
    const std::string q = "pnmquant 256 '" + source.string() + "' > '" + quantised.string() + "'";
    const std::string c = std::string("ppmtoilbm -fixplanes 8 ") + (compressed ? "" : "-nocompress ") + "'" +
                          quantised.string() + "' > '" + lbm.string() + "'";
    run_tool_ok({"sh", "-c", q + " && " + c});
    return lbm;
}

Pal8 ffmpeg_pal8(const std::filesystem::path& picture) {
    const std::string raw =
        run_tool_ok({"ffmpeg", "-v", "error", "-i", picture.string(), "-f", "rawvideo", "-pix_fmt", "pal8", "-"});
    // The last 1024 bytes are the palette, 256 entries of 4 bytes, so a shorter output would make
    // the subtraction above the iterator range invalid.
    if (raw.size() < 1024) throw std::runtime_error("ffmpeg gave " + std::to_string(raw.size()) + " bytes");
    Pal8 result;
    result.indices.assign(raw.begin(), raw.end() - 1024);
    // The palette follows the indices as 256 native 32-bit ARGB words (little-endian here: B, G, R, A).
    for (std::size_t i = 0; i < 256; ++i) {
        const char* e = raw.data() + raw.size() - 1024 + 4 * i;
        result.palette.set_entry(i, static_cast<std::uint8_t>(e[2]), static_cast<std::uint8_t>(e[1]),
                                 static_cast<std::uint8_t>(e[0]));
    }
    return result;
}

std::string ppm_pixels(const std::string& ppm, std::uint32_t* width, std::uint32_t* height) {
    std::istringstream in(ppm);
    std::string magic;
    unsigned w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    if (magic != "P6" || maxval != 255) throw std::runtime_error("not a P6 PPM with maxval 255");
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would
    // swallow pixels that happen to have the value of a space or newline.
    in.get();
    if (width) *width = w;
    if (height) *height = h;
    const auto start = static_cast<std::size_t>(in.tellg());
    return ppm.substr(start, std::size_t{w} * h * 3);
}

} // namespace vlm::test::pictures
