#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vlm::ui {
class PictureSource;
}

namespace vlm::app {

/// The listed companies of the stock exchange, named by the data file "BRAND.DAT".
inline constexpr std::size_t brand_count = 36;
inline constexpr std::size_t brand_record_bytes = 9;
inline constexpr std::size_t brand_name_bytes = 8;
using BrandNames = std::array<std::string, brand_count>;

/// Name i is the bytes 9i .. 9i + 7 up to the first 0 byte, cut where the data ends; the names
/// the data does not reach stay empty.
BrandNames brand_names(std::span<const std::uint8_t> data);

/// "BRAND.DAT" read whole through the data files' size limit; a short or missing file leaves
/// names empty and says so in the log.
BrandNames load_brand_names(ui::PictureSource* pictures);

} // namespace vlm::app
