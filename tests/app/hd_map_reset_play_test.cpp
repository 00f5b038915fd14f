// The main view's HD map state as a player's moves leave it: a map draw sets the scale it drew at,
// a new desktop (the mod selection changed in the running game) and the title screen start with
// nothing of it, until the next map draw.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_art.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/content/replacement_paths.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/ui/layer_plane.hpp>

#include "mods_fixture.hpp"
#include "pointer_play.hpp"
#include "script_host.hpp"

using namespace vlm;

namespace {

class HdMapResetPlay : public test::PointerPlayFixture {
protected:
    void TearDown() override {
        // The art belongs to the whole suite: the next test starts with the game's own sprites.
        if (data_ && data_->art) data_->art->apply_mods(nullptr);
    }

    /// Two mods: "hd_sprites" with a 2x version of the first sprite that has pixels, each pixel
    /// doubled, and "plain" with nothing to draw; both on, as the program finds them at start.
    void install_mods() {
        const formats::Palette* palette = data_->art->palette("PLT1.COL", 3);
        ASSERT_NE(palette, nullptr);
        std::size_t id = 0;
        while (id < data_->art->sprites.size() && data_->art->sprites[id].pixels.empty())
            ++id;
        ASSERT_LT(id, data_->art->sprites.size());
        const formats::Sprite& sprite = data_->art->sprites[id];
        formats::IndexedImage big{sprite.width * 2, sprite.height * 2, {}};
        for (std::uint32_t y = 0; y < big.height; ++y)
            for (std::uint32_t x = 0; x < big.width; ++x)
                big.pixels.push_back(sprite.pixels[std::size_t{y / 2} * sprite.width + x / 2]);
        const std::vector<std::uint8_t> png = formats::encode_indexed_png(big, *palette);
        test::write_mod(user_.path() / "mods", "hd_sprites", "1.0.0", "",
                        {{content::hd_sprite_path(id, 2), std::string(png.begin(), png.end())}});
        test::write_mod(user_.path() / "mods", "plain", "1.0.0", "");
        mods_ = std::make_shared<const app::GameMods>(user_.path() / "mods", "de", app::ModChoices{});
        data_->art->apply_mods(mods_.get());
        ASSERT_EQ(data_->art->sprite_hd_scales(), std::vector<int>{2});
    }

    /// Picks the System menu's row `code` in the running game.
    void pick_menu_row(std::uint16_t code) {
        click_on(136);
        ASSERT_TRUE(game->title_flow.menu_open);
        const auto row =
            test::spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == code; });
        ASSERT_TRUE(row);
        play(test::click_at(*row));
    }

    /// The HD map scale in use and the snapshot's.
    std::vector<std::int32_t> map_scales() const { return {game->hd_map_in_use, game->snapshot_scale}; }
};

TEST_F(HdMapResetPlay, ANewDesktopAndTheTitleScreenStartWithoutTheHdMapsScale) {
    struct Case {
        render::Size window;
        std::int32_t zoom; ///< 0: the display format's own
        render::Size canvas;
    };
    ASSERT_NO_FATAL_FAILURE(install_mods());
    const std::vector<std::int32_t> drawn{2, 2}, none{1, 1};
    for (const Case& c : {Case{{1280, 960}, 2, {640, 480}}, Case{{1920, 1080}, 0, {960, 540}}}) {
        SCOPED_TRACE(test::window_name(c.window));
        app::Settings settings = first_start();
        if (c.zoom != 0) settings.zoom = c.zoom;
        ASSERT_NO_FATAL_FAILURE(start(c.window, settings));
        ASSERT_EQ(canvas(), c.canvas);
        // As the program's loop tells the application each frame.
        ASSERT_EQ(window->display().presentation.scale, 2);
        game->set_hd_scale(2);
        window->frames(2);
        ASSERT_TRUE(game->hd_on);
        EXPECT_EQ(map_scales(), drawn);

        // The player switches the plain mod off on the mods page; the new art is taken at the
        // start of the next frame, the new desktop is built before that frame draws the map.
        ASSERT_NO_FATAL_FAILURE(pick_menu_row(170));
        ASSERT_TRUE(game->mods_page);
        std::string keys;
        for (std::size_t i = 0; i < game->mods_page->rows.size() && game->mods_page->rows[i].id != "plain"; ++i)
            keys += test::key_tap("n");
        // Escape pressed closes the page; its release comes with the next frame.
        const test::LogCapture log;
        window->play(keys + test::key_tap("e") + test::key_tap("escape", R"(,"action":"down")"));
        EXPECT_FALSE(game->mods_page);
        EXPECT_EQ(log.lines_with("mod selection changed: loading the installed mods again").size(), 1u);
        ASSERT_TRUE(game->art_reload_pending);
        // What the next frame does first.
        game->art_reload_pending = false;
        game->art_changed();
        EXPECT_EQ(log.lines_with("cosmetic mods changed: the map screen is drawn again").size(), 1u);
        ASSERT_TRUE(game->hd_on) << "the HD sprites' mod is still on";
        EXPECT_EQ(map_scales(), none);
        EXPECT_EQ(game->hd_layer.size(), c.canvas);
        window->play(test::key_tap("escape", R"(,"action":"up")"));
        EXPECT_EQ(map_scales(), drawn);

        // The player leaves the game for the title screen through the quit window's row below it,
        // confirming once more when the game is unsaved.
        ASSERT_NO_FATAL_FAILURE(pick_menu_row(167));
        ASSERT_TRUE(game->window_manager->is_open("quit"));
        for (int i = 0; i < 2 && game->window_manager->is_open("quit"); ++i) {
            const std::optional<render::Point> row = test::clicked_area(*game, 1001);
            ASSERT_TRUE(row);
            play(test::click_at(*row));
        }
        ASSERT_EQ(game->screen_kind, 0);
        EXPECT_EQ(game->session, nullptr);
        EXPECT_EQ(map_scales(), none);
        // The title screen draws into an HD layer plane of its own canvas.
        ASSERT_TRUE(game->hd_on);
        EXPECT_EQ(game->screen_desktop->canvas.plane, &game->hd_layer);
        EXPECT_EQ(game->hd_layer.size(), c.canvas);
        std::size_t map_marks = 0;
        for (std::int32_t y = 0; y < c.canvas.height; ++y)
            for (std::int32_t x = 0; x < c.canvas.width; ++x)
                if (game->hd_layer.tag_at({x, y}) == ui::LayerPlane::application_tag) ++map_marks;
        EXPECT_EQ(map_marks, 0u) << "the last game's map views are still marked";
        EXPECT_NE(game->hd_layers().plane, nullptr);
        EXPECT_EQ(game->hd_layers().map, nullptr);
    }
}

} // namespace
