#pragma once
#include <cstdint>
#include <span>

namespace vlm::render {

/// The palette entry nearest to a colour by squared RGB distance; the lowest index on a tie.
std::uint8_t nearest_palette_index(std::span<const std::uint8_t, 768> palette, std::int32_t red, std::int32_t green,
                                   std::int32_t blue);

} // namespace vlm::render
