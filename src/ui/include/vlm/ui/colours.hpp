#pragma once
#include <cstdint>

/// The palette indices with fixed roles in every original-style window.
namespace vlm::ui::colour {

inline constexpr std::uint8_t frame = 187; ///< window frames and texts
inline constexpr std::uint8_t fill = 15;   ///< window background
inline constexpr std::uint8_t corner = 144;
inline constexpr std::uint8_t button = 11;
inline constexpr std::uint8_t panel = 191;   ///< panels and shaded fields
inline constexpr std::uint8_t pressed = 183; ///< a pressed button's fill, swapped with `button`

} // namespace vlm::ui::colour
