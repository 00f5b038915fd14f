/*
 * Carries a pixel's difference from its reference palette entry over to the same entry of the
 * current palette. The first use of an index compares the two entries' luma and stores a mode,
 * plus a scaling row if the current entry is darker; later pixels of that index reuse both.
 */
#include <vlm/render/palette_shift.hpp>

#include <algorithm>

namespace vlm::render {
namespace {

constexpr std::size_t row_length = 511;

} // namespace

void PaletteShift::prepare(std::uint8_t index) {
    const std::int64_t d = luma(reference->entry(index));
    const std::int64_t e = luma(palette->entry(index));
    if (e >= d) {
        mode[index] = 1;
        return;
    }
    mode[index] = 2;
    if (table.empty()) table.assign(256 * row_length, 0);
    std::int16_t* row = table.data() + std::size_t{index} * row_length;
    // Here e < d, so differences shrink by e / d: with e = 50 and d = 100, k = -30 gives -15.
    for (std::int64_t k = -255; k <= 255; ++k)
        row[k + 255] = static_cast<std::int16_t>(e * k / d);
}

std::array<std::uint8_t, 3> PaletteShift::color(std::uint8_t index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (mode[index] == 0) prepare(index);
    const auto p = palette->entry(index);
    const auto q = reference->entry(index);
    const std::array<std::uint8_t, 3> hd = {r, g, b};
    std::array<std::uint8_t, 3> out{};
    const std::int16_t* row = mode[index] == 2 ? table.data() + std::size_t{index} * row_length : nullptr;
    for (std::size_t ch = 0; ch < 3; ++ch) {
        const int diff = int{hd[ch]} - int{q[ch]};
        const int delta = row ? row[diff + 255] : diff;
        out[ch] = static_cast<std::uint8_t>(std::clamp(int{p[ch]} + delta, 0, 255));
    }
    return out;
}

} // namespace vlm::render
