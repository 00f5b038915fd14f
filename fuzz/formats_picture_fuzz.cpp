// Pictures and palettes come from the player's copy and from mods. A picture that is read must
// hold exactly width x height pixels and survive every step that turns it into an image file.
#include <cstddef>
#include <cstdint>
#include <span>

#include <vlm/formats/hd_image.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/formats/picture.hpp>
#include <vlm/formats/png.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::formats;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;

void use_picture(const IndexedImage& image, const Palette& palette) {
    check(image.width != 0 && image.height != 0);
    check(image.pixels.size() == std::size_t{image.width} * image.height);
    // Encoding large pictures only measures the encoder, not the reader.
    if (image.pixels.size() > 64 * 1024) return;
    (void)encode_indexed_png(image, palette);
    const auto rgba = indexed_to_rgba(image, palette);
    check(rgba.size() == image.pixels.size() * 4);
    const auto hd = HdImage::from_indexed(image, 2);
    check(hd.pixels == image.pixels);
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const vlm::fuzz::MemorySource source(bytes);

    refused_or_read([&] {
        const Lbm lbm = read_lbm(source);
        check(lbm.colours <= Palette::entries);
        use_picture(lbm.image, lbm.palette);
    });
    refused_or_read([&] {
        const Image256 picture = read_256(source);
        use_picture(picture.image, grey_palette());
    });
    refused_or_read([&] {
        const ColBanks banks = read_col(source);
        check(banks.count() != 0);
        for (std::uint64_t i = 0; i < banks.count(); ++i)
            (void)banks.bank(i);
        refused_or_read([&] { (void)banks.bank(banks.count()); });
    });
    refused_or_read([&] { (void)read_pal(source); });
    refused_or_read([&] { (void)palette_from_6bit(bytes, source.name()); });
    if (size >= Palette::byte_count)
        (void)palette_from_6bit_shifted(std::span<const std::uint8_t, Palette::byte_count>(data, Palette::byte_count));

    // The packed-run decoder on its own, asked for a size that the first two bytes choose.
    if (size >= 2) {
        const std::uint64_t wanted = std::uint64_t{data[0]} << 8 | data[1];
        refused_or_read([&] {
            const auto out = decode_byterun1(bytes.subspan(2), wanted, source.name());
            check(out.size() == wanted);
        });
    }
    return 0;
}
