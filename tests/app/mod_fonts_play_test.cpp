// A mod's replacement fonts as a player sees them: the windows opened through the pointer are
// drawn with them, also after the mods change while a game runs.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/content/replacement_checks.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/png.hpp>

#include "mods_fixture.hpp"
#include "pointer_play.hpp"

using namespace vlm;

namespace {

class ModFontPlay : public test::PointerPlayFixture {
protected:
    void TearDown() override {
        // The art belongs to the whole suite: the next test starts with the game's own fonts.
        if (data_ && data_->art) data_->art->apply_mods(nullptr);
    }

    /// A mod whose four fonts draw every character but the space as a full cell.
    void write_block_font_mod() {
        const auto folder = test::write_mod(user_.path() / "mods", "blocks", "1.0.0", "");
        const app::GameArt::Fonts loaded = data_->art->fonts();
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            const std::string_view name = app::GameArt::font_names[i];
            const content::GameFontInfo* font = content::find_game_font(name);
            ASSERT_NE(font, nullptr) << name;
            ASSERT_NE(loaded[i], nullptr) << name;
            // A sheet holds no more glyphs than the loaded font has.
            const auto glyphs = std::min<std::uint32_t>(font->glyph_count, std::uint32_t(loaded[i]->glyph_count()));
            const std::uint32_t rows = (glyphs + 15) / 16;
            formats::IndexedImage sheet{128, rows * font->cell_height, {}};
            sheet.pixels.assign(std::size_t{sheet.width} * sheet.height, 1);
            for (std::uint32_t y = 0; y < font->cell_height; ++y)
                std::fill_n(sheet.pixels.begin() + std::size_t{y} * sheet.width, 8, 0);
            const std::vector<std::uint8_t> png = formats::encode_mask_png(sheet);
            test::write_file(folder / "fonts" / (std::string(name) + ".png"), std::string(png.begin(), png.end()));
        }
    }

    /// The mods of the user folder, applied to the art as the program applies them before a game.
    void apply_installed_mods() {
        mods_ = std::make_shared<const app::GameMods>(user_.path() / "mods", "de", app::ModChoices{});
        data_->art->apply_mods(mods_.get());
    }

    /// Opens the quit window through the System menu: its rectangles and their pixels, then closes it.
    std::vector<std::uint8_t> quit_window_pixels(std::vector<render::Rect>& rects) {
        click_on(136);
        EXPECT_TRUE(game->title_flow.menu_open);
        const auto row =
            test::spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == 167; });
        EXPECT_TRUE(row);
        if (!row) return {};
        play(test::click_at(*row));
        EXPECT_TRUE(game->window_manager->is_open("quit"));
        const app::GameWindow* top = game->window_manager->top_modal();
        EXPECT_NE(top, nullptr);
        if (!top) return {};
        rects = top->covered_rects();
        std::vector<std::uint8_t> pixels;
        for (const render::Rect& r : rects) {
            const std::vector<std::uint8_t> part = test::pixels_of(game->framebuffer, r);
            pixels.insert(pixels.end(), part.begin(), part.end());
        }
        for (int i = 0; i < 3 && game->modal_open(); ++i)
            play(test::key_tap("escape"));
        EXPECT_FALSE(game->modal_open());
        return pixels;
    }
};

bool same_rects(const std::vector<render::Rect>& a, const std::vector<render::Rect>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const render::Rect& x, const render::Rect& y) {
        return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height;
    });
}

/// How many of the pixels where the two fonts' pictures of a window differ are not drawn as in
/// `wanted`; the rest of the window may show what the running game changed under it.
std::size_t glyph_pixels_unlike(const std::vector<std::uint8_t>& shown, const std::vector<std::uint8_t>& wanted,
                                const std::vector<std::uint8_t>& other) {
    EXPECT_EQ(shown.size(), wanted.size());
    std::size_t unlike = 0;
    for (std::size_t i = 0; i < std::min(shown.size(), wanted.size()); ++i)
        if (wanted[i] != other[i] && shown[i] != wanted[i]) ++unlike;
    return unlike;
}

} // namespace

TEST_F(ModFontPlay, AReplacementFontDrawsTheWindowsTexts) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1920, 1080}}) {
        SCOPED_TRACE(test::window_name(size));
        ASSERT_NO_FATAL_FAILURE(start(size));
        std::vector<render::Rect> plain_rects, block_rects, changed_rects;
        const std::vector<std::uint8_t> plain = quit_window_pixels(plain_rects);
        ASSERT_FALSE(plain.empty());

        ASSERT_NO_FATAL_FAILURE(write_block_font_mod());
        const test::LogCapture log;
        apply_installed_mods();
        EXPECT_EQ(log.lines_with("picture(s), 4 font(s), ").size(), 1u);
        ASSERT_NO_FATAL_FAILURE(start(size));
        const std::vector<std::uint8_t> blocks = quit_window_pixels(block_rects);
        ASSERT_TRUE(same_rects(plain_rects, block_rects));
        ASSERT_EQ(blocks.size(), plain.size());
        // The same window; only where its texts stand are the blocks drawn instead of the letters.
        const std::size_t differing = std::inner_product(plain.begin(), plain.end(), blocks.begin(), std::size_t{0},
                                                         std::plus<>(), std::not_equal_to<>());
        EXPECT_GT(differing, 100u);

        // Mods changed while a game runs: the screen is built again, and its windows take the new fonts.
        data_->art->apply_mods(nullptr);
        ASSERT_NO_FATAL_FAILURE(start(size));
        EXPECT_EQ(glyph_pixels_unlike(quit_window_pixels(changed_rects), plain, blocks), 0u);
        data_->art->apply_mods(mods_.get());
        game->art_reload_pending = true;
        window->frames(2);
        EXPECT_EQ(glyph_pixels_unlike(quit_window_pixels(changed_rects), blocks, plain), 0u);
        EXPECT_TRUE(same_rects(plain_rects, changed_rects));
        data_->art->apply_mods(nullptr);
        std::filesystem::remove_all(user_.path() / "mods");
    }
}
