#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <vlm/ui/tile_pictures.hpp>

namespace {

using vlm::render::Framebuffer8;
using vlm::render::Point;
using vlm::render::Rect;
using vlm::ui::TilePictures;
using Call = std::tuple<int, int, int, int>; // sprite, x, y, variant

/// A sprite drawer that records its calls and marks each sprite's position with its low byte.
struct Recorder {
    std::vector<Call> calls;
    vlm::ui::SpriteDrawer drawer() {
        return [this](Framebuffer8& target, std::uint16_t sprite, Point at, int variant, Rect clip) {
            calls.emplace_back(sprite, at.x, at.y, variant);
            EXPECT_EQ(clip, (Rect{0, 0, target.width(), target.height()}));
            target.set(at, static_cast<std::uint8_t>(sprite));
        };
    }
    /// The calls that are not the ground's.
    std::vector<Call> cells() const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (std::get<0>(c) != 51 && std::get<0>(c) != 52) out.push_back(c);
        return out;
    }
};

TEST(TilePictures, BuiltInCellsComeFromThePictureTable) {
    const auto byte_at = [](std::uint64_t offset) { return static_cast<std::uint8_t>(offset); };
    const auto cells74 = vlm::ui::builtin_picture_cells(74, byte_at);
    EXPECT_EQ(cells74[26], 126 + 256);
    EXPECT_EQ(cells74[27], 127 + 256);
    EXPECT_EQ(cells74[33], 127 + 256);
    EXPECT_EQ(cells74[34], 255);
    const auto cells73 = vlm::ui::builtin_picture_cells(73, byte_at);
    EXPECT_EQ(cells73[20], 117 + 256);
    EXPECT_EQ(cells73[34], 117 + 256);
    EXPECT_EQ(vlm::ui::builtin_picture_cells(60, byte_at)[34], 256);

    vlm::test::LogCapture log;
    const auto none = vlm::ui::builtin_picture_cells(59, byte_at);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::uint16_t c) { return c == 255; }));
    EXPECT_EQ(vlm::test::log_count("built-in tile picture 59 does not exist (entries 60..74); left empty"), 1u);
}

TEST(TilePictures, ComposesSingleSpritesGridsAndBuildingStacks) {
    Recorder single;
    const auto one = vlm::ui::compose_tile_picture(single.drawer(), 300, {}, 40, 40);
    EXPECT_EQ(one.size(), (vlm::render::Size{32, 32}));
    EXPECT_EQ(single.calls, (std::vector<Call>{{300, 0, 0, 0}}));
    EXPECT_EQ(one.at({1, 1}), 11);

    Recorder tall, wide;
    EXPECT_EQ(vlm::ui::compose_tile_picture(tall.drawer(), 519, {}, 10, 10).size(), (vlm::render::Size{192, 176}));
    EXPECT_EQ(vlm::ui::compose_tile_picture(wide.drawer(), 518, {}, 10, 10).size(), (vlm::render::Size{192, 208}));

    // Ground: (2o + 6) x (2v + 8) sprites; a 192 x 112 box gives o = 7, v = 3: 20 x 14 = 280.
    Recorder ground;
    std::vector<std::uint16_t> cells(35, 255);
    vlm::ui::compose_tile_picture(ground.drawer(), 512, cells, 192, 112);
    EXPECT_EQ(ground.calls.size(), 280u);
    EXPECT_EQ(ground.calls.front(), (Call{51, -32, -16, 0}));

    // Raw grid: lots above 800, shifted numbers from 700.
    Recorder raw;
    cells[0] = 805;
    cells[1] = 710;
    cells[8] = 42;
    vlm::ui::compose_tile_picture(raw.drawer(), 512, cells, 1, 1);
    EXPECT_EQ(raw.cells(), (std::vector<Call>{{11, 96, 0, 0}, {255, 96, 0, 0}, {260, 80, 8, 0}, {42, 96, 16, 0}}));

    // Building grid: a cell 280 stands on the base sprite, a cell 289 has none.
    Recorder building;
    std::vector<std::uint16_t> lots(35, 255);
    lots[0] = 280;
    lots[1] = 289;
    vlm::ui::compose_tile_picture(building.drawer(), 572, lots, 1, 1);
    EXPECT_EQ(building.cells(), (std::vector<Call>{{4, 96, 0, 0}, {280, 96, 0, 0}, {289, 80, 8, 0}}));

    // Kind 3 turns the stack by the row; kind 9 replaces every cell.
    Recorder turned;
    vlm::ui::compose_tile_picture(turned.drawer(), 533, lots, 1, 1);
    EXPECT_EQ(turned.cells().front(), (Call{4, 96, 0, 3}));
    EXPECT_EQ(vlm::ui::sprite_stack(7, 9), (std::vector<vlm::ui::SpritePart>{{61, 0}, {67, -16}}));
    EXPECT_EQ(vlm::ui::sprite_stack(7, 10), (std::vector<vlm::ui::SpritePart>{{55, 0}, {141, -16}}));
    EXPECT_EQ(vlm::ui::sprite_stack(288, 0).size(), 5u);
    EXPECT_EQ(vlm::ui::stack_variant(4, 0, 1), 3);
    EXPECT_EQ(vlm::ui::stack_variant(6, 0, 0), 3);
}

TEST(TilePictures, PlacesTheCachedPictureCentredAndMovedByItsOffsets) {
    struct Case {
        int dx;
        int expected_left;
    };
    // A 32 x 32 picture centred in a 64-pixel box at x 100: left edge 116.
    const Case cases[] = {{0, 116}, {100, 116}, {99, 215}, {101, 115}};
    for (const Case& c : cases) {
        Recorder recorder;
        TilePictures pictures(recorder.drawer());
        Framebuffer8 fb({640, 480});
        vlm::ui::Canvas canvas(fb);
        canvas.set_clip({0, 0, 10, 10}); // placing ignores the clip
        pictures.draw(canvas, &c, 300, c.dx, 0, {}, {100, 100, 64 + 200, 64});
        // The picture lands at its left edge plus 100 more (the box is 264 wide).
        const int left = c.expected_left + 100;
        EXPECT_EQ(fb.at({left, 116}), 300 & 0xFF) << c.dx;
        EXPECT_EQ(fb.at({left + 1, 117}), 11) << c.dx;
        EXPECT_EQ(fb.at({left - 1, 117}), 0) << c.dx;
    }

    Recorder recorder;
    TilePictures pictures(recorder.drawer());
    Framebuffer8 fb({64, 64});
    vlm::ui::Canvas canvas(fb);
    const int key = 0;
    pictures.draw(canvas, &key, 300, 0, 0, {}, {0, 0, 40, 40});
    pictures.draw(canvas, &key, 300, 0, 0, {}, {0, 0, 20, 20}); // cut to the box
    pictures.draw(canvas, &key, 300, 0, 0, {}, {0, 0, 40, 40});
    EXPECT_EQ(pictures.cache.size(), 2u);
    EXPECT_EQ(recorder.calls.size(), 2u);
    pictures.draw(canvas, &key, 300, 0, 0, {}, {50, 50, 0, 8}); // nothing drawn, still composed
    EXPECT_EQ(pictures.cache.size(), 3u);
    // A picture placed past the framebuffer is cut to it.
    pictures.draw(canvas, &key, 300, 0, 0, {}, {50, 50, 40, 40});
    EXPECT_EQ(fb.at({63, 63}), 11);
}

} // namespace
