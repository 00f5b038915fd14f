/*
 * Turns 8-bit RGBA pixels into a BMP, PNG or JPEG and passes the encoded bytes to a sink, which
 * either appends them to a vector or writes them to a part file. encode_to first lets
 * valid_picture check the sides and the buffer size, then picks the BMP writer here or
 * stb_image_write. A sink answers false when it can take no more, and that answer reaches the
 * caller as a failed encoding. write_picture commits the part file only after the encoder has
 * succeeded, so the order of encoding and commit must stay.
 */
#include <vlm/content/picture_export.hpp>

#include <array>
#include <exception>
#include <functional>
#include <limits>

#include <stb_image_write.h>

#include <vlm/content/part_file.hpp>
#include <vlm/core/log.hpp>

namespace vlm::content {
namespace {

using Sink = std::function<bool(const std::uint8_t*, std::uint64_t)>;

// The 14-byte file header plus the 40-byte info header, with no colour table between them and the
// pixels; so this is also the offset at which the pixels begin.
constexpr std::uint32_t bmp_header_bytes = 54;
constexpr std::uint32_t bmp_info_bytes = 40;
constexpr std::uint16_t bmp_bits_per_pixel = 24;
constexpr int jpeg_quality = 92;
constexpr int rgba_components = 4;
/// stb_image_write counts a PNG's bytes (4 a pixel plus a filter byte a row) and a JPEG's sides
/// in `int` and in 16-bit fields.
constexpr std::uint64_t max_png_raw_bytes = std::uint64_t{1} << 31;
constexpr std::uint32_t max_jpeg_side = 65'535;

/// "BMP", "PNG" or "JPG", as log lines name the formats.
std::string upper_name(ImageFormat format) {
    std::string name(image_format_name(format));
    // The shift is right only for the letters a to z, which is all that image_format_name returns:
    // 'b' (98) becomes 98 - 97 + 65 = 66, 'B'.
    for (char& c : name)
        c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// BMP fields are little-endian. Writing them byte by byte gives the same file on any host: 0x0118
// is stored as 18 01.
void put_u16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool write_bmp24(const Sink& sink, std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes (15 + 3)
    // / 4 * 4 = 16.
    const std::uint64_t row = (std::uint64_t{width} * 3 + 3) / 4 * 4;
    const std::uint64_t image = row * height;
    // The header stores the file size in 32 bits. The sum is made in 64 bits, so that a picture
    // too large is seen here and not wrapped to a small size.
    if (bmp_header_bytes + image > std::numeric_limits<std::uint32_t>::max()) {
        VLM_LOG("content", warn, "BMP: {}x{} does not fit the format (4 GiB)", width, height);
        return false;
    }
    // Fields that are not set below stay 0, among them the compression field, where 0 means plain
    // uncompressed pixels.
    std::array<std::uint8_t, bmp_header_bytes> header{};
    header[0] = 'B';
    header[1] = 'M';
    put_u32(&header[2], static_cast<std::uint32_t>(bmp_header_bytes + image));
    put_u32(&header[10], bmp_header_bytes);
    put_u32(&header[14], bmp_info_bytes);
    put_u32(&header[18], width);
    // A positive height tells readers that the bottom row comes first, which the loop below has to
    // match.
    put_u32(&header[22], height);
    put_u16(&header[26], 1);
    put_u16(&header[28], bmp_bits_per_pixel);
    put_u32(&header[34], static_cast<std::uint32_t>(image));
    if (!sink(header.data(), header.size())) return false;
    // One buffer serves each row in turn. The pixel loop writes only width * 3 bytes, so the
    // padding at the end keeps the zeros set here.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(row), 0);
    // The test comes before the decrement, so the unsigned counter runs from height - 1 down to 0
    // inside the body.
    for (std::uint64_t y = height; y-- > 0;) {
        const std::uint8_t* pixel = rgba.data() + y * width * 4;
        for (std::uint64_t x = 0; x < width; ++x, pixel += 4) {
            // BMP stores blue, green, red; the alpha byte is dropped.
            line[x * 3] = pixel[2];
            line[x * 3 + 1] = pixel[1];
            line[x * 3 + 2] = pixel[0];
        }
        if (!sink(line.data(), line.size())) return false;
    }
    return true;
}

struct StbContext {
    const Sink* sink;
    bool ok = true;
};

// stb's callback returns nothing and cannot stop the encoder, so after the first refusal the
// remaining bytes are ignored and ok stays false.
void stb_write(void* context, void* data, int size) {
    auto* c = static_cast<StbContext*>(context);
    if (size > 0 && c->ok) c->ok = (*c->sink)(static_cast<const std::uint8_t*>(data), static_cast<std::uint64_t>(size));
}

bool encode_to(const Sink& sink, ImageFormat format, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba) {
    // The encoders read width * height * 4 bytes without asking for the span's size, so this check
    // has to come before either of them.
    if (!valid_picture(format, width, height, rgba.size())) {
        VLM_LOG("content", warn, "picture {}x{} with {} bytes of RGBA is not valid", width, height, rgba.size());
        return false;
    }
    if (format == ImageFormat::bmp) return write_bmp24(sink, width, height, rgba);
    StbContext context{&sink};
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    const int written =
        format == ImageFormat::png
            ? stbi_write_png_to_func(stb_write, &context, w, h, rgba_components, rgba.data(), w * 4)
            : stbi_write_jpg_to_func(stb_write, &context, w, h, rgba_components, rgba.data(), jpeg_quality);
    // stb does not know whether the sink took the bytes, so its own result is not enough.
    return written != 0 && context.ok;
}

} // namespace

bool valid_picture(ImageFormat format, std::uint32_t width, std::uint32_t height, std::uint64_t rgba_bytes) {
    if (width < 1 || height < 1 || width > max_picture_side || height > max_picture_side) return false;
    if (std::uint64_t{width} * height * 4 != rgba_bytes) return false;
    // Each PNG row has a filter byte in front: 100 x 50 pixels count as 100 * 4 * 50 + 50 = 20050
    // bytes.
    if (format == ImageFormat::png) return std::uint64_t{width} * 4 * height + height < max_png_raw_bytes;
    if (format == ImageFormat::jpg) return width <= max_jpeg_side && height <= max_jpeg_side;
    return true;
}

std::string_view image_format_name(ImageFormat format) {
    switch (format) {
    case ImageFormat::bmp:
        return "bmp";
    case ImageFormat::png:
        return "png";
    default:
        return "jpg";
    }
}

// Compares with the names that image_format_name gives, so both directions agree. The match is
// exact: "jpg" is found, "JPG" and "jpeg" are not.
std::optional<ImageFormat> parse_image_format(std::string_view text) {
    for (const ImageFormat format : {ImageFormat::bmp, ImageFormat::png, ImageFormat::jpg})
        if (text == image_format_name(format)) return format;
    return std::nullopt;
}

std::vector<std::uint8_t> encode_picture(ImageFormat format, std::uint32_t width, std::uint32_t height,
                                         std::span<const std::uint8_t> rgba) {
    std::vector<std::uint8_t> out;
    const Sink sink = [&](const std::uint8_t* data, std::uint64_t size) {
        out.insert(out.end(), data, data + size);
        return true;
    };
    // Bytes taken before a failure are thrown away, so an empty result means failure.
    if (!encode_to(sink, format, width, height, rgba)) out.clear();
    return out;
}

bool write_picture(const std::filesystem::path& path, ImageFormat format, std::uint32_t width, std::uint32_t height,
                   std::span<const std::uint8_t> rgba) {
    const std::string shown = log::path_text(path);
    bool written = false;
    try {
        // The part file creates missing folders, and it replaces the path only once the whole
        // picture is on the disk, so a failure leaves neither a partial file nor a lost old one.
        PartFile part(path);
        // No exception may cross the C encoder: a failed write only stops taking bytes.
        const Sink sink = [&](const std::uint8_t* data, std::uint64_t size) {
            try {
                part.write(std::span(data, static_cast<std::size_t>(size)));
                return true;
            } catch (const std::exception& e) {
                VLM_LOG("content", warn, "picture export: {}", log::printable(e.what(), 1024));
                return false;
            }
        };
        if (encode_to(sink, format, width, height, rgba)) {
            // If commit throws, written stays false and the outer catch logs the reason. Without a
            // commit the part file is removed as it goes out of scope.
            part.commit();
            written = true;
        }
    } catch (const std::exception& e) {
        VLM_LOG("content", warn, "picture export: {}", log::printable(e.what(), 1024));
    }
    if (written)
        VLM_LOG("content", info, "picture export: {} written ({} {}x{})", shown, upper_name(format), width, height);
    else
        VLM_LOG("content", warn, "picture export: cannot write {} ({} {}x{})", shown, upper_name(format), width,
                height);
    return written;
}

} // namespace vlm::content
