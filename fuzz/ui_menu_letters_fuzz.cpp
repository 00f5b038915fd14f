// The System menu picture comes from the player's copy or a mod, in any size and lettering. Letters
// are cut from any picture with the known labels and with labels of the input, and the menu is
// composed with items of the input: nothing is read outside the picture, every glyph fits the
// text band, and the composed picture has the height its rows give.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/ui/system_menu.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

namespace {

const vlm::formats::BitmapFont font = [] {
    std::vector<std::uint8_t> bytes(96 * 16);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 29 + 7);
    return vlm::formats::BitmapFont("fuzz", vlm::formats::FontVariant::small, 16, std::move(bytes));
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::span<const std::uint8_t> input(data, size);
    vlm::fuzz::Repeat repeat(input.subspan(4));
    vlm::formats::IndexedImage picture;
    picture.width = 130u + input[0] % 64u;
    picture.height = 180u + input[1] % 64u;
    // Colours from a small set, so that text runs and backgrounds both occur.
    const std::uint8_t spread = static_cast<std::uint8_t>(1 + input[2] % 4);
    picture.pixels = repeat.take(std::size_t{picture.width} * picture.height);
    for (auto& p : picture.pixels)
        p = static_cast<std::uint8_t>(p % spread * 60);
    if (input[3] & 1) picture.pixels.resize(picture.pixels.size() / 2);

    std::vector<std::string> own;
    std::string word;
    for (const std::uint8_t b : input.subspan(4, std::min<std::size_t>(size - 4, 96))) {
        if (b % 16 == 0) {
            own.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(b % 3 == 0 ? ' ' : 'A' + b % 26));
        }
    }
    own.push_back(word);
    const std::vector<std::string_view> own_views(own.begin(), own.end());

    for (const auto labels : {vlm::ui::system_menu_labels(), std::span<const std::string_view>(own_views)}) {
        vlm::ui::MenuLetters letters(picture, labels);
        if (input[3] & 2) letters.set_fallback(&font);
        vlm::fuzz::check(letters.height == 0 || letters.height == vlm::ui::menu_text_rows);
        for (const auto& glyph : letters.glyphs)
            vlm::fuzz::check(glyph.width <= 123 &&
                             glyph.pixels.size() ==
                                 static_cast<std::size_t>(std::max(glyph.width, 0) * letters.height));
        std::vector<vlm::ui::MenuItem> items;
        for (std::size_t i = 0; i < own.size() && i < 6; ++i)
            items.push_back({static_cast<std::uint16_t>(input[(i + 1) % size] % 2 ? 168 + i : i * 40), own[i],
                             static_cast<std::uint16_t>(160 + input[i % size] % 9)});
        const auto hidden = static_cast<std::uint8_t>(input[2] >> 2);
        const auto composed = vlm::ui::compose_system_menu(picture, items, letters, &font, hidden);
        vlm::fuzz::check(composed.pixels.size() == std::size_t{composed.width} * composed.height ||
                         composed == picture);
        if (!(composed == picture)) {
            const auto rows = vlm::ui::menu_rows(items, hidden);
            vlm::fuzz::check(composed.height == picture.height - 173 + 13 + 20 * rows.size());
        }
        (void)letters.can_write(own.front());
    }
    return 0;
}
