/*
 * Turns a rectangle of an 8-bit frame and its palette into an uncompressed 256-colour BMP and
 * writes it to disk. encode_bmp builds the whole file in memory, with the header fields at fixed
 * offsets, the colour table after them and then the pixel rows from bottom to top. write_bmp adds
 * the folder, the file and the log lines around it.
 */
#include <vlm/app/bmp_export.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>

#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>

namespace vlm::app {

namespace {

// 14 bytes of file header, 40 of info header and 256 colours of 4 bytes each: 14 + 40 + 1024 =
// 1078. The pixels start here.
constexpr std::uint32_t header_size = 1078;

// Low byte first, as BMP requires on any machine. The caller must leave room for both bytes, as
// nothing is checked here.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    put16(out, at, value);
    put16(out, at + 2, value >> 16);
}

} // namespace

namespace {

// Maps an 8-bit component back to the 6-bit level it was expanded from, computed at compile time.
// Level 32 expands to (32 * 255 + 31) / 63 = 130, and entry 130 holds 32 again.
constexpr std::array<std::uint8_t, 256> six_bit_levels = [] {
    std::array<std::uint8_t, 256> levels{};
    for (std::uint32_t c = 0; c < 256; ++c) {
        levels[c] = static_cast<std::uint8_t>(c / 4);
        for (std::uint32_t v = 0; v < 64; ++v)
            if ((v * 255 + 31) / 63 == c) {
                levels[c] = static_cast<std::uint8_t>(v);
                break;
            }
    }
    return levels;
}();

} // namespace

std::uint8_t six_bit_level(std::uint8_t component) {
    return six_bit_levels[component];
}

// Cuts the name to nine characters and replaces blanks, dots and slashes, so it can be neither a
// path nor carry an extension of its own: "A.B C/D" becomes "A@B@C@D".
std::string bmp_file_stem(std::string_view name) {
    std::string stem(name.substr(0, 9));
    std::ranges::replace_if(
        stem, [](char c) { return c == ' ' || c == '.' || c == '/'; }, '@');
    return stem;
}

std::optional<std::vector<std::uint8_t>> encode_bmp(const render::Framebuffer8& frame, const render::Rect& area,
                                                    const formats::Palette& palette) {
    const std::int64_t w = std::max(area.width, 0);
    const std::int64_t h = std::max(area.height, 0);
    // BMP rows are padded to a multiple of four bytes: a width of 5 takes 8. The padding stays 0
    // from the vector's fill.
    const std::int64_t stride = (w + 3) / 4 * 4;
    // Sizes in 64 bits: a wide, tall area must not wrap the file size the header holds.
    const std::int64_t image = stride * h;
    if (image > std::int64_t{std::numeric_limits<std::uint32_t>::max()} - header_size) return std::nullopt;
    std::vector<std::uint8_t> out(header_size + static_cast<std::size_t>(image), 0);
    out[0] = 'B';
    out[1] = 'M';
    put32(out, 2, header_size + static_cast<std::uint32_t>(image));
    put32(out, 10, header_size);
    // Fields not set from here on stay zero, which in BMP means no compression and, for the colour
    // count, the full 256.
    put32(out, 14, 40);
    put32(out, 18, static_cast<std::uint32_t>(w));
    put32(out, 22, static_cast<std::uint32_t>(h));
    put16(out, 26, 1);
    put16(out, 28, 8);
    put32(out, 34, static_cast<std::uint32_t>(image));
    for (std::size_t i = 0; i < formats::Palette::entries; ++i) {
        const auto [red, green, blue] = palette.entry(i);
        const std::size_t at = 54 + i * 4;
        // The table stores blue, green, red and a zero byte. Each level lands in the middle of its
        // step of four, so 0 becomes 2 and 63 becomes 254.
        out[at] = static_cast<std::uint8_t>(six_bit_level(blue) * 4 + 2);
        out[at + 1] = static_cast<std::uint8_t>(six_bit_level(green) * 4 + 2);
        out[at + 2] = static_cast<std::uint8_t>(six_bit_level(red) * 4 + 2);
    }
    for (std::int64_t row = 0; row < h; ++row) {
        const std::int64_t y = std::int64_t{area.y} + h - 1 - row;
        if (y < 0 || y >= frame.height()) continue;
        const auto line = frame.row(static_cast<std::int32_t>(y));
        const std::size_t base = header_size + static_cast<std::size_t>(row * stride);
        // Clips the columns to the frame but keeps their place in the picture: with area.x at -3,
        // frame column 0 lands in output column 3.
        const std::int64_t x0 = std::max<std::int64_t>(area.x, 0);
        const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{area.x} + w, frame.width());
        if (x1 > x0)
            std::copy_n(line.begin() + x0, x1 - x0, out.begin() + static_cast<std::ptrdiff_t>(base + (x0 - area.x)));
    }
    return out;
}

bool write_bmp(const std::filesystem::path& file, const render::Framebuffer8& frame, const render::Rect& area,
               const formats::Palette& palette) {
    if (file.has_parent_path()) {
        // A failure here is not reported by itself; a folder that is still missing makes the write
        // below fail.
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    const auto bytes = encode_bmp(frame, area, palette);
    const std::error_code error =
        bytes ? os::write_file_replacing(file, *bytes) : std::make_error_code(std::errc::file_too_large);
    // Worked out again from the area, because an area too large to encode leaves no bytes to
    // count.
    const std::uint64_t count =
        header_size + (std::uint64_t(std::max(area.width, 0)) + 3) / 4 * 4 * std::uint64_t(std::max(area.height, 0));
    if (error) {
        VLM_LOG("app", warn, "BMP export: cannot write {} ({} bytes, {}x{} at ({}, {})): {}", log::path_text(file),
                count, area.width, area.height, area.x, area.y, error.message());
        return false;
    }
    VLM_LOG("app", info, "BMP export: {} written, {}x{} at ({}, {})", log::path_text(file), area.width, area.height,
            area.x, area.y);
    return true;
}

} // namespace vlm::app
