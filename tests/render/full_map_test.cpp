/*
 * Renders a whole map into one RGBA picture and checks progress reports, cancelling, enlarged
 * output and the palette chosen for a season. The maps are synthetic, so a pixel can be predicted
 * from the sprite pattern or from a second render. A progress callback steers each run: returning
 * false ends it with an empty result. One renderer serves several renders in a test, so a run must
 * not leave state behind in it.
 */
#include <vlm/render/full_map.hpp>

#include <vector>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "map_fixtures.hpp"

namespace {

using namespace vlm::render;

/// Every cell shows code 100, and with `second` code 7 above it.
vlm::world::MapData coded_map(bool second) {
    auto files = test::empty_map_files();
    // Each cell gets type 1, so the two entries set for that type below decide what the whole map
    // shows.
    std::fill(files.mb.begin(), files.mb.end(), 1);
    test::set_db(files, 1, 0, 100);
    if (second) test::set_db(files, 1, 1, 7);
    return vlm::world::MapData(std::move(files), "m");
}

TEST(FullMap, ReportsProgressPerBandAndCancels) {
    const auto g = test::patterned_graphics();
    MapRenderer renderer(g, {});
    const vlm::world::MapData map = coded_map(false);
    const auto palette = vlm::formats::grey_palette();
    std::vector<int> seen;
    FullMapOptions options;
    options.progress = [&seen](int p) {
        seen.push_back(p);
        return true;
    };
    const auto picture = render_full_map(renderer, map, palette, options);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size, full_map_size);
    // Compared exactly, so a change in the number of bands or in the rounding breaks the test. The
    // last report is 95; completion itself is not reported.
    const std::vector<int> want = {6, 13, 20, 27, 33, 40, 47, 54, 60, 67, 74, 81, 87, 90, 95};
    EXPECT_EQ(seen, want);
    // Cell (0, 0) is drawn at origin (48, 200): its sprite lies at (32, 176 + offset).
    EXPECT_EQ(picture->pixels[(std::size_t{177} * 4144 + 32) * 4], test::sprite_pixel(100, 0, 0));

    vlm::test::LogCapture log;
    options.progress = [](int) { return false; };
    EXPECT_FALSE(render_full_map(renderer, map, palette, options));
    EXPECT_EQ(log.lines_with("full map picture cancelled at 6 %").size(), 1u);
    // Accepts each report but the last, so even a cancel at 95 must yield no picture.
    options.progress = [](int p) { return p != 95; };
    EXPECT_FALSE(render_full_map(renderer, map, palette, options));
    EXPECT_EQ(log.lines_with("full map picture cancelled").size(), 1u);
}

TEST(FullMap, HdScaleAndAttachments) {
    const std::int32_t scales[] = {2, 3, 4};
    // Picks 3 although 4 is on offer; a render at 4 is refused below. An empty list gives 1, the
    // normal size.
    EXPECT_EQ(full_map_hd_scale(scales), 3);
    EXPECT_EQ(full_map_hd_scale({}), 1);
    const auto g = test::patterned_graphics();
    MapRenderer renderer(g, {});
    const vlm::world::MapData map(test::empty_map_files(), "m");
    HdSpriteSet set;
    set.scale = 4;
    FullMapOptions options;
    options.hd_sprites = &set;
    options.hd_scale = 4;
    EXPECT_THROW(render_full_map(renderer, map, vlm::formats::grey_palette(), options), std::invalid_argument);
    // The exception must not leave the renderer attached to a canvas, since the same renderer
    // draws again below.
    EXPECT_EQ(renderer.hd_canvas, nullptr);
    // Without HD sprites a scale is ignored.
    options.hd_sprites = nullptr;
    options.hd_scale = 3;
    const auto picture = render_full_map(renderer, map, vlm::formats::grey_palette(), options);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size, full_map_size);
}

TEST(FullMap, HdPictureIsTheEnlargedPictureWithoutHdArt) {
    const auto g = test::patterned_graphics();
    MapRenderer renderer(g, {});
    const vlm::world::MapData map = coded_map(true);
    const auto palette = vlm::formats::grey_palette();
    const auto small = render_full_map(renderer, map, palette, {});
    HdSpriteSet set;
    // The set holds 512 entries but no art, so each sprite has to fall back to its small version
    // enlarged by 2.
    set.scale = 2;
    set.sprites.resize(512);
    FullMapOptions options;
    options.hd_sprites = &set;
    options.hd_scale = 2;
    const auto big = render_full_map(renderer, map, palette, options);
    ASSERT_TRUE(small && big);
    ASSERT_EQ(big->size, (Size{8288, 2560}));
    // Samples the red byte only. Both steps are odd, so even and odd positions are hit and both
    // halves of a doubled pixel are compared: x = 11 must match x = 5 in the small picture.
    for (std::int32_t y = 0; y < 2560; y += 13)
        for (std::int32_t x = 0; x < 8288; x += 11)
            ASSERT_EQ(big->pixels[(static_cast<std::size_t>(y) * 8288 + static_cast<std::size_t>(x)) * 4],
                      small->pixels[(static_cast<std::size_t>(y / 2) * 4144 + static_cast<std::size_t>(x / 2)) * 4]);
}

TEST(SeasonPalette, Cases) {
    // The file name does not settle the last field: PLT1.COL occurs with 1 and with 0. A negative
    // second argument still gives a result.
    EXPECT_EQ(season_palette(12, 0, true), (SeasonPalette{"PLT3.COL", 7, 3}));
    EXPECT_EQ(season_palette(0, 14, false), (SeasonPalette{"PLT3.COL", 3, 3}));
    EXPECT_EQ(season_palette(10, 21, true), (SeasonPalette{"PLT2.COL", 4, 2}));
    EXPECT_EQ(season_palette(7, -3, true), (SeasonPalette{"PLT1.COL", 5, 1}));
    EXPECT_EQ(season_palette(3, 6, true), (SeasonPalette{"PLT1.COL", 1, 0}));
    EXPECT_EQ(season_palette(1, 6, true), (SeasonPalette{"PLT3.COL", 0, 3}));
}

} // namespace
