#pragma once
#include <string_view>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/indexed_image.hpp>

namespace vlm::formats {

/// One line of text in the game's code page drawn in a font: `cell_height` rows, as wide as the
/// glyphs reach or the pen moved, whichever is further. Drawing stops at a code that ends the
/// text; a code the font has no glyph for keeps its place but stays background.
IndexedImage render_text(const BitmapFont& font, std::string_view game_text, TextColors colors);

} // namespace vlm::formats
