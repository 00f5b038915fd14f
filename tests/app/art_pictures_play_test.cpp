// The game's art as the screen's picture source, as a player sees it: a mod's replacement of a
// panel picture is drawn and goes again with the mod, the HD version of a picture the panel draws
// is found, and the floppy editions' news page is composed from its parts after a new game.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_art.hpp>
#include <vlm/app/hd_layers.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/render/framebuffer.hpp>
#include <vlm/ui/picture_show.hpp>

#include "mods_fixture.hpp"
#include "picture_file.hpp"
#include "pointer_play.hpp"

using namespace vlm;

namespace {

using test::write_raw_256;

constexpr std::string_view satellite_picture = "MENUSAT3.256";
/// The row of the panel's upper satellite picture.
constexpr std::int32_t satellite_y = 16;
constexpr std::uint8_t shift = 37;

std::string bytes_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

render::Rect clipped(render::Rect r, render::Size canvas) {
    const std::int32_t x1 = std::min(r.x + r.width, canvas.width), y1 = std::min(r.y + r.height, canvas.height);
    return {r.x, r.y, std::max(0, x1 - r.x), std::max(0, y1 - r.y)};
}

class ArtPicturePlay : public test::PointerPlayFixture {
protected:
    void TearDown() override {
        // The art belongs to the whole suite: the next test starts with the game's own pictures.
        if (data_ && data_->art) data_->art->apply_mods(nullptr);
    }

    const app::GameArt::PictureEntry& satellite_entry() {
        EXPECT_NE(data_->art->picture(satellite_picture), nullptr);
        return data_->art->pictures.at(std::string(satellite_picture));
    }

    /// The mod "shifted": the satellite picture with every colour index moved by 37, matched against
    /// the picture's own palette; with `hd`, a 2x version of it with every second pixel one index on.
    void write_shifted_mod(bool hd) {
        const app::GameArt::PictureEntry& entry = satellite_entry();
        ASSERT_NE(entry.palette, nullptr);
        formats::IndexedImage shifted = entry.original;
        for (std::uint8_t& pixel : shifted.pixels)
            pixel = static_cast<std::uint8_t>(pixel + shift);
        const auto folder = test::write_mod(user_.path() / "mods", "shifted", "1.0.0", "");
        test::write_file(folder / "pictures" / (std::string(satellite_picture) + ".png"),
                         bytes_of(formats::encode_indexed_png(shifted, *entry.palette)));
        if (!hd) return;
        formats::IndexedImage big{shifted.width * 2, shifted.height * 2, {}};
        for (std::uint32_t y = 0; y < big.height; ++y)
            for (std::uint32_t x = 0; x < big.width; ++x)
                big.pixels.push_back(static_cast<std::uint8_t>(
                    shifted.pixels[std::size_t{y / 2} * shifted.width + x / 2] + (x + y) % 2));
        test::write_file(folder / "hd" / "2x" / "pictures" / (std::string(satellite_picture) + ".png"),
                         bytes_of(formats::encode_indexed_png(big, *entry.palette)));
    }

    /// The mods of the user folder, applied to the art as the program applies them before a game.
    void apply_installed_mods() {
        mods_ = std::make_shared<const app::GameMods>(user_.path() / "mods", "de", app::ModChoices{});
        data_->art->apply_mods(mods_.get());
    }

    /// Where the main panel shows its upper satellite picture on the canvas.
    render::Rect satellite_rect() {
        const app::GameArt::PictureEntry& entry = satellite_entry();
        const render::Rect r{game->panel_layout(0).satellite_x, satellite_y,
                             static_cast<std::int32_t>(entry.shown.width),
                             static_cast<std::int32_t>(entry.shown.height)};
        return clipped(r, canvas());
    }

    std::vector<std::uint8_t> screen() const {
        return test::pixels_of(game->framebuffer, {0, 0, canvas().width, canvas().height});
    }

    /// The mods page opened from the System menu in the running game: 'e' switches the selected
    /// (the only) mod on or off, Escape closes the page.
    void switch_the_mod() {
        click_on(136);
        ASSERT_TRUE(game->title_flow.menu_open);
        const auto row =
            test::spot_where(canvas(), [&](render::Point p) { return game->title_flow.item_at(p) == 170; });
        ASSERT_TRUE(row);
        play(test::click_at(*row));
        ASSERT_TRUE(game->mods_page);
        play(test::key_tap("e") + test::key_tap("escape"));
        EXPECT_FALSE(game->mods_page);
    }
};

TEST_F(ArtPicturePlay, AModsPanelPictureIsDrawnAndGoesWithTheMod) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1920, 1080}}) {
        SCOPED_TRACE(test::window_name(size));
        std::filesystem::remove_all(user_.path() / "mods");
        apply_installed_mods();
        ASSERT_NO_FATAL_FAILURE(start(size));
        const std::vector<std::uint8_t> plain = screen();
        const render::Rect rect = satellite_rect();
        ASSERT_GT(rect.width, 100);

        ASSERT_NO_FATAL_FAILURE(write_shifted_mod(false));
        const test::LogCapture log("app=info,mods=info");
        apply_installed_mods();
        EXPECT_EQ(log.lines_with("1 of ").size(), 1u) << "the loaded picture is replaced";
        ASSERT_NO_FATAL_FAILURE(start(size));
        const std::vector<std::uint8_t> shifted = screen();
        // The picture's pixels are the mod's; what the panel draws over it and the rest of the
        // screen stay as they were.
        std::size_t moved = 0, other = 0;
        for (std::int32_t y = 0; y < canvas().height; ++y)
            for (std::int32_t x = 0; x < canvas().width; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(canvas().width) + std::size_t(x);
                const bool inside = x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
                if (inside && shifted[i] == static_cast<std::uint8_t>(plain[i] + shift))
                    ++moved;
                else if (shifted[i] != plain[i])
                    ++other;
            }
        // The satellite map and the panel's buttons cover much of the picture.
        EXPECT_GT(moved, 2000u);
        EXPECT_EQ(other, 0u);

        // The player switches the mod off in the running game: the panel shows the original again.
        ASSERT_NO_FATAL_FAILURE(switch_the_mod());
        EXPECT_EQ(log.lines_with("mod selection changed: loading the installed mods again").size(), 1u);
        EXPECT_EQ(log.lines_with("cosmetic mods changed: the map screen is drawn again").size(), 1u);
        const std::vector<std::uint8_t> again = screen();
        std::size_t unlike = 0;
        for (std::size_t i = 0; i < again.size(); ++i)
            if (shifted[i] != plain[i] && again[i] != plain[i]) ++unlike;
        EXPECT_EQ(unlike, 0u);
        // And on again: the mod's picture is back.
        ASSERT_NO_FATAL_FAILURE(switch_the_mod());
        const std::vector<std::uint8_t> back = screen();
        unlike = 0;
        for (std::size_t i = 0; i < back.size(); ++i)
            if (shifted[i] != plain[i] && back[i] != shifted[i]) ++unlike;
        EXPECT_EQ(unlike, 0u);
        data_->art->apply_mods(nullptr);
    }
}

// The frame's HD composer finds the mod's 2x picture for the satellite picture the panel draws, on
// the original screen and on a larger canvas, both shown at twice their size.
TEST_F(ArtPicturePlay, TheHdVersionOfAPanelPictureIsFound) {
    struct Case {
        render::Size window;
        std::int32_t zoom;
        render::Size canvas;
    };
    const Case cases[] = {{{1280, 960}, 2, {640, 480}}, {{1920, 1080}, 0, {960, 540}}};
    ASSERT_NO_FATAL_FAILURE(write_shifted_mod(true));
    apply_installed_mods();
    ASSERT_EQ(data_->art->picture_hd_scales(), std::vector<int>{2});
    for (const Case& c : cases) {
        SCOPED_TRACE(test::window_name(c.window));
        app::Settings settings = first_start();
        if (c.zoom != 0) settings.zoom = c.zoom;
        ASSERT_NO_FATAL_FAILURE(start(c.window, settings));
        ASSERT_EQ(canvas(), c.canvas);
        // As the program's loop tells the application each frame.
        const render::Presentation presentation = window->display().presentation;
        ASSERT_EQ(presentation.scale, 2);
        game->set_hd_scale(presentation.scale);
        window->frames(3);
        ASSERT_TRUE(game->hd_on);
        const app::HdLayers layers = game->hd_layers();
        ASSERT_NE(layers.plane, nullptr);
        ASSERT_EQ(layers.picture_scale, 2);

        const formats::IndexedImage* shown = data_->art->picture(satellite_picture);
        const app::HdPicture wanted = data_->art->hd_picture(shown, 2);
        ASSERT_NE(wanted.image, nullptr);
        app::HdComposer composer(data_->art.get());
        const formats::Palette* palette = data_->art->palette("PLT1.COL", 3);
        ASSERT_NE(palette, nullptr);
        render::Rgba32Image out;
        composer.compose(game->framebuffer, layers, {palette, nullptr, {}}, out);
        EXPECT_TRUE(composer.pictures_active);
        EXPECT_TRUE(std::any_of(composer.pictures.begin(), composer.pictures.end(),
                                [&](const app::HdPicture& p) { return p.image == wanted.image; }));
    }
    data_->art->apply_mods(nullptr);
}

std::uint8_t page_pixel(std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>(20 + (x + 2 * y) % 60);
}
std::uint8_t title_pixel(std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>(100 + (x + y) % 50);
}
std::uint8_t photo_pixel(std::uint32_t x, std::uint32_t y) {
    return static_cast<std::uint8_t>(x % 7 == 0 ? 0 : 160 + (3 * x + y) % 60);
}

// The part sizes: a title wider than the page right of column 17, a photo taller than the page
// below row 243; both are cut at the page's edges.
constexpr std::uint32_t page_width = 640, page_height = 480;
constexpr std::uint32_t title_width = 660, title_height = 90, photo_width = 300, photo_height = 260;

/// The generated game folder laid out as a floppy edition: the first news page (news 56) has no
/// picture of its own, only the page background, its title and its photo.
class FloppyNewsPlay : public test::PointerPlayFixture {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir;
        const std::filesystem::path game = *folder_ / "game";
        test::run_tool_ok({"python3", VLM_GAME_DATA_SCRIPT, game.string(), "--files-writer", VLM_GAME_FILES});
        const std::filesystem::path files = game / "editions" / "de-twin" / "files";
        ASSERT_FALSE(std::filesystem::exists(files / "NEWS0056.256"));
        write_raw_256(files / "JOURNAL0.256", page_width, page_height, page_pixel);
        write_raw_256(files / "TITRE56.256", title_width, title_height, title_pixel);
        write_raw_256(files / "PHOTO56.256", photo_width, photo_height, photo_pixel);
        data_ = std::make_unique<app::LoadedData>(game, cli::test::sim_run_exe_builds()).release();
    }
};

/// The page as its three parts compose it: the title at (17, 111), the photo at (17, 243), each
/// with every index as it is, cut at the page's edges.
std::uint8_t composed_pixel(std::uint32_t x, std::uint32_t y) {
    if (x >= 17 && x - 17 < photo_width && y >= 243 && y - 243 < photo_height) return photo_pixel(x - 17, y - 243);
    if (x >= 17 && x - 17 < title_width && y >= 111 && y - 111 < title_height) return title_pixel(x - 17, y - 111);
    return page_pixel(x, y);
}

TEST_F(FloppyNewsPlay, TheFirstNewsPageIsComposedFromItsParts) {
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}}) {
        SCOPED_TRACE(test::window_name(size));
        // As the program's first frame with --new-game: the title's canvas, the game started, the
        // frame; the map screen's canvas comes with the next one. The message boxes are off.
        window.reset();
        game = make_app(first_start());
        game->set_canvas({640, 480});
        ASSERT_TRUE(game->new_game(0));
        const test::LogCapture log("app=debug");
        game->frame(test::frame_us, false);
        window.emplace(*game, size);
        window->frames(4);
        // Composed from all three parts; none is missing or broken.
        EXPECT_TRUE(log.lines_with("news page JOURNAL0+TITRE56+PHOTO56.256: ").empty());
        // Once a run: then the page is an ordinary picture of the art.
        EXPECT_EQ(log.lines_with("news page JOURNAL0+TITRE56+PHOTO56.256 composed (640 x 480)").size(),
                  size.width == 640 ? 1u : 0u);
        ASSERT_NE(game->messages.show.state, ui::PictureShow::State::closed) << "the first news page is up";
        const render::Rect area = game->map_area();
        ASSERT_EQ(area.width, std::int32_t(page_width));
        std::size_t unlike = 0;
        for (std::uint32_t y = 0; y < page_height; ++y)
            for (std::uint32_t x = 0; x < page_width; ++x)
                if (game->framebuffer.at({area.x + std::int32_t(x), area.y + std::int32_t(y)}) != composed_pixel(x, y))
                    ++unlike;
        EXPECT_EQ(unlike, 0u);
        // A key takes the page away, and the map screen is the player's.
        for (int i = 0; i < 10 && game->modal_open(); ++i)
            play(test::key_tap("escape"));
        EXPECT_EQ(game->messages.show.state, ui::PictureShow::State::closed);
    }
}

} // namespace
