#pragma once
// Pictures of the game's 256-colour form written at test time into a generated game folder.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace vlm::test {

/// A picture file of `width` x `height` pixels: a 32-byte header with the name (the file's stem, at
/// most 8 bytes) and the size, then one byte a pixel, row by row.
inline void write_raw_256(const std::filesystem::path& path, std::uint16_t width, std::uint16_t height,
                          const std::function<std::uint8_t(std::uint32_t x, std::uint32_t y)>& pixel) {
    std::string bytes(32, '\0');
    const std::string name = path.stem().string().substr(0, 8);
    std::copy(name.begin(), name.end(), bytes.begin());
    bytes[26] = static_cast<char>(height & 0xFF), bytes[27] = static_cast<char>(height >> 8);
    bytes[28] = static_cast<char>(width & 0xFF), bytes[29] = static_cast<char>(width >> 8);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            bytes.push_back(static_cast<char>(pixel(x, y)));
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace vlm::test
