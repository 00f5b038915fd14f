// PNG files come from mods and save slots. A picture that is read must be whole and within the
// limits it was read with, and every refusal must be the reader's own exception.
#include <cstddef>
#include <cstdint>
#include <span>

#include <vlm/content/png.hpp>

#include "fuzz_support.hpp"

namespace {

using vlm::content::PngImage;
using vlm::content::PngLimits;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;

void check_picture(const PngImage& image, const PngLimits& limits) {
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    check(image.width >= 1 && image.width <= vlm::content::png_max_side);
    check(image.height >= 1 && image.height <= vlm::content::png_max_side);
    check(pixels <= limits.max_pixels);
    check(limits.width == 0 || limits.width == image.width);
    check(image.palette.size() <= 256 && image.alpha.size() <= image.palette.size());
    if (image.colour_type == vlm::content::png_grey || image.colour_type == vlm::content::png_indexed) {
        check(image.pixels.size() == pixels && image.rgba.empty());
        for (const std::uint8_t sample : image.pixels)
            check(sample < (1u << image.bit_depth));
    } else {
        check(image.colour_type == vlm::content::png_rgb || image.colour_type == vlm::content::png_rgba);
        check(image.rgba.size() == pixels * 4 && image.pixels.empty());
    }
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (const PngLimits limits : {PngLimits{0, 0, 16'777'216}, PngLimits{64, 0, 64 * 64}}) {
        refused_or_read([&] { check_picture(vlm::content::read_png(bytes, "PNG", limits), limits); });
    }
    // The inflater alone, asked for a size that the first two bytes choose.
    if (size >= 2) {
        const std::uint64_t wanted = std::uint64_t{data[0]} << 8 | data[1];
        refused_or_read([&] { check(vlm::content::inflate_exact(bytes.subspan(2), wanted, "z").size() == wanted); });
    }
    return 0;
}
