#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/palette.hpp>

namespace vlm::test::pictures {

/// Bytes in memory with a name, for fixtures too small to be worth a file.
class MemorySource final : public formats::ByteSource {
public:
    MemorySource(std::string name, std::string bytes) : name_(std::move(name)), bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::string& name() const override { return name_; }
    void read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

private:
    std::string name_;
    std::string bytes_;
};

/// Catches the FormatError of `f` and returns its text, or "(no error)".
template <typename F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const formats::FormatError& e) {
        return e.what();
    }
    return "(no error)";
}

std::string be16(std::uint32_t v);
std::string be32(std::uint32_t v);
std::string le16(std::uint32_t v);

/// One IFF chunk: id, big-endian size, data and a pad byte for odd sizes.
std::string iff_chunk(const std::string& id, const std::string& data);
/// "FORM", its length (the chunks' size + 4 unless given) and the type.
std::string iff_form(const std::string& type, const std::string& chunks, std::int64_t length = -1);
std::string bmhd(std::uint16_t width, std::uint16_t height, std::uint8_t planes, std::uint8_t masking = 0,
                 std::uint8_t compression = 0, std::uint16_t transparent = 0);
/// Plane rows of a picture as an ILBM BODY holds them; with `masking` 1 each row gets a mask plane of `mask`.
std::string ilbm_body(const formats::IndexedImage& image, unsigned planes, std::uint8_t masking = 0,
                      std::uint8_t mask = 0xff);
/// ByteRun1 coding of `data` in literal runs and repeats (a simple encoder of our own).
std::string byterun1(const std::string& data);

/// A raw 256-colour picture file: header (name, flags, height, width) and the pixels.
std::string file_256(const std::string& name, std::uint16_t flags, std::uint16_t width, std::uint16_t height,
                     const std::string& pixels);

/// A picture of pseudo-random indices.
formats::IndexedImage random_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);

/// Writes a noisy true-colour PPM, reduces it to 256 colours with pnmquant and converts it with
/// `ppmtoilbm -fixplanes 8` (compressed unless `compressed` is false). Returns the .lbm path.
std::filesystem::path netpbm_ilbm(const std::filesystem::path& dir, std::uint32_t width, std::uint32_t height,
                                  bool compressed, const std::string& stem = "pic");

/// The palette indices and palette that ffmpeg decodes from a picture file.
struct Pal8 {
    std::vector<std::uint8_t> indices;
    formats::Palette palette;
};
Pal8 ffmpeg_pal8(const std::filesystem::path& picture);

/// The RGB pixels of a binary PPM (P6, maxval 255), header removed; `width` and `height` are set.
std::string ppm_pixels(const std::string& ppm, std::uint32_t* width = nullptr, std::uint32_t* height = nullptr);

} // namespace vlm::test::pictures
