// A replacement font's metrics file is read by the game and by the mod check alike. It either
// throws the content library's error, naming the file, or gives a cell height of 0, 8 or 16 and a
// non-empty glyph list in the game's code page.
#include <cstddef>
#include <cstdint>
#include <span>

#include <vlm/content/content_error.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/mods/asset_checks.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto metrics = vlm::mods::read_font_metrics(std::span(data, size), "fonts/F.json");
        check(metrics.cell_height == 0 || metrics.cell_height == 8 || metrics.cell_height == 16);
        if (metrics.glyphs) {
            check(!metrics.glyphs->empty());
            check(vlm::formats::utf8_to_game_text(vlm::formats::game_text_to_utf8(*metrics.glyphs)) == *metrics.glyphs);
        }
    } catch (const vlm::content::ContentError& e) {
        check(std::string_view(e.what()).starts_with("fonts/F.json: "));
    }
    return 0;
}
