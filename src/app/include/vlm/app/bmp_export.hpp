#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/palette.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::app {

/// An export waiting for the registry window "bmp_export": the proposed file name, what writes
/// the file under the accepted name (true on success), and where the dialog goes when the caller
/// chose a place.
struct BmpExportRequest {
    std::string name;
    std::function<bool(const std::string&)> write;
    render::Point position;
    bool has_position = false;
};

/// Stores the request the next "bmp_export" window takes; an earlier one not yet taken is replaced.
void request_bmp_export(BmpExportRequest&& request);

/// The 6-bit level 0..63 a palette component came from: the smallest v with
/// (v * 255 + 31) / 63 == component, or component / 4 when there is none.
std::uint8_t six_bit_level(std::uint8_t component);
/// A file name stem for an export: blanks, dots and slashes become '@', at most nine bytes.
std::string bmp_file_stem(std::string_view name);
/// The area of the framebuffer as an 8-bit BMP file, rows bottom-up, pixels outside the buffer 0;
/// empty when the file would not fit the format's 32-bit sizes.
std::optional<std::vector<std::uint8_t>> encode_bmp(const render::Framebuffer8& frame, const render::Rect& area,
                                                    const formats::Palette& palette);
/// Writes the area as a BMP file, creating missing folders. The file is written beside the target
/// and renamed over it, so a failed write leaves an older export as it was. True on success.
bool write_bmp(const std::filesystem::path& file, const render::Framebuffer8& frame, const render::Rect& area,
               const formats::Palette& palette);

} // namespace vlm::app
