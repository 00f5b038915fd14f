// Window descriptions come from the player's copy and from mods. Every window of any file that
// reads is drawn with the four game fonts, with none, and with the scrolling windows' clip: the
// drawing stays inside the framebuffer and the clip, ends every hit list and leaves the canvas
// whole again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/ui/fmt_renderer.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

namespace {

using vlm::formats::BitmapFont;
using vlm::formats::FontVariant;

// Fonts of every glyph with a bit pattern of its own; 96 glyphs for codes 32..127, like the game's.
BitmapFont make_font(FontVariant variant, std::uint32_t rows) {
    std::vector<std::uint8_t> bytes(96 * rows);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + i / rows);
    return BitmapFont("fuzz", variant, rows, std::move(bytes));
}

const BitmapFont large16 = make_font(FontVariant::large, 16);
const BitmapFont small16 = make_font(FontVariant::small, 16);
const BitmapFont large8 = make_font(FontVariant::large, 8);
const BitmapFont small8 = make_font(FontVariant::small, 8);

constexpr std::size_t most_windows = 96;
constexpr std::uint8_t untouched = 77;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vlm::fuzz::MemorySource source(std::span<const std::uint8_t>(data, size));
    vlm::formats::R9Fmt fmt;
    try {
        fmt = vlm::formats::read_r9fmt(source);
    } catch (const vlm::formats::FormatError&) {
        return 0;
    }
    // Smaller than the screen, so that each input runs quickly; windows reach past it all the same.
    static vlm::render::Framebuffer8 fb({320, 240});
    vlm::ui::Canvas canvas(fb);
    const vlm::ui::ClipRect clip{60, 40, 200, 150};
    // The position comes from the input too, so that windows reach past every edge.
    const std::int32_t x = size > 1 ? static_cast<std::int32_t>(data[0]) * 2 - 200 : 0;
    const std::int32_t y = size > 1 ? static_cast<std::int32_t>(data[1]) - 100 : 0;
    for (const bool with_fonts : {true, false}) {
        vlm::ui::FmtRenderer renderer{&fmt, {}, nullptr};
        if (with_fonts) renderer.fonts = {&large16, &small16, &large8, &small8};
        const std::size_t count = std::min(fmt.windows.size(), most_windows);
        for (std::uint32_t id = 0; id < count; ++id) {
            vlm::ui::FmtDrawOptions options;
            options.clip = clip;
            options.text_limits = std::pair{70, 180};
            options.first_id = static_cast<std::int32_t>(id);
            const bool scrolling = id >= 70 && id <= 72;
            if (scrolling) std::fill(fb.pixels().begin(), fb.pixels().end(), untouched);
            const vlm::ui::DrawnWindow drawn = renderer.draw(canvas, id, x, y, options);
            vlm::fuzz::check(!drawn.hits.empty() && drawn.hits.back() == vlm::ui::HitEntry{});
            vlm::fuzz::check(canvas.clip() == vlm::ui::ClipRect{0, 0, 319, 239});
            if (!scrolling) continue;
            for (std::int32_t py = 0; py < 240; ++py)
                for (std::int32_t px = 0; px < 320; ++px)
                    if (px < clip.left || px > clip.right || py < clip.top || py > clip.bottom)
                        vlm::fuzz::check(fb.at({px, py}) == untouched);
        }
    }
    return 0;
}
