/*
 * Composes small hand-made scenes through HdComposer and checks the canvas, the flattened output
 * and the rectangles reported as changed. Scene fills its buffers by formula and also writes them
 * as JSON, so that a Python script can work out the same bytes separately. MapScene has the map
 * renderer draw the HD map, which lets the composer's map layer, updated across redraws and
 * scrolls, be compared with one composed whole. In both, compose comes before flatten, and the
 * composer carries state from one call to the next, so the order of the steps within a test
 * matters. The remaining tests check the rectangle conversion and the palette shift on plain
 * numbers.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/hd_layers.hpp>
#include <vlm/render/camera.hpp>
#include <vlm/render/hd_map.hpp>
#include <vlm/render/palette_shift.hpp>

#include "log_capture.hpp"
#include "map_fixtures.hpp"
#include "test_support.hpp"

using namespace vlm::app;
using vlm::formats::Palette;
using vlm::render::Rect;

namespace {

/// Hands out one HD picture for one picture.
class OnePicture final : public ArtSource {
public:
    void apply_mods(const GameMods*) override {}
    std::uint64_t generation() const override { return generation_value; }
    std::vector<int> sprite_hd_scales() const override { return {}; }
    std::vector<int> picture_hd_scales() const override { return {scale}; }
    const vlm::render::HdSpriteSet* hd_sprites(int) override { return nullptr; }
    // Both the picture's address and the scale have to match, otherwise the result is empty. A
    // test that changes `scale` therefore has to change the scale the layers ask for as well.
    HdPicture hd_picture(const vlm::formats::IndexedImage* picture, int wanted) override {
        if (picture != source || wanted != scale) return {};
        // The result points into this object, so the art has to outlive whatever keeps the
        // HdPicture.
        return {&image, &reference};
    }

    // Left null in MapScene, where no real picture matches and only the map layer is at work.
    const vlm::formats::IndexedImage* source = nullptr;
    int scale = 2;
    vlm::formats::HdImage image;
    Palette reference;
    std::uint64_t generation_value = 1;
};

std::string json_list(const auto& values) {
    std::string out = "[";
    // The output starts as "[", so its size is above 1 only once a value has been written; that
    // keeps a comma from preceding the first value. An empty list gives "[]".
    for (const auto v : values)
        out += fmt::format("{}{}", out.size() > 1 ? "," : "", static_cast<long long>(v));
    return out + "]";
}

/// A 40 x 24 screen with a map view at (4, 2, 20, 12) and an 8 x 6 picture at (28, 14), both partly
/// drawn over, an HD map of scale 2 and an HD picture of scale 2.
struct Scene {
    static constexpr int w = 40, h = 24;
    Scene() : screen({w, h}) {
        // Red equals the index, so no two entries share a colour and a wrong index shows up as a
        // wrong pixel. The cast wraps blue: entry 40 gets 280 - 256 = 24.
        for (std::size_t i = 0; i < Palette::entries; ++i)
            palette.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                              static_cast<std::uint8_t>(i * 7));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                screen.set({x, y}, static_cast<std::uint8_t>((x * 3 + y * 5) % 200));
        plane.reset({w, h});
        plane.mark(view.rect, 1);
        frame = vlm::render::Framebuffer8({20, 12});
        // The frame is what the map alone drew. Where (gx + gy) % 5 is 0 it is one higher than the
        // screen, so those pixels count as drawn over: at (0, 0) the screen holds 4 * 3 + 2 * 5 =
        // 22 and the frame 23. Screen values stay below 200, so adding one cannot overflow.
        for (int gy = 0; gy < 12; ++gy)
            for (int gx = 0; gx < 20; ++gx)
                frame.set({gx, gy}, static_cast<std::uint8_t>(screen.at({4 + gx, 2 + gy}) + ((gx + gy) % 5 == 0)));
        hd_map.reset({0, 0, 20, 12}, 2, 0);
        for (int gy = 0; gy < 12; ++gy)
            for (int gx = 0; gx < 20; ++gx)
                hd_map.set({gx, gy}, static_cast<std::uint8_t>((gx * 11 + gy * 13) % 256));
        picture = {8, 6, {}};
        // The formula comes down to 100 + i for these 48 pixels, giving 100 to 147. The values are
        // all different and none is 7, the value used below for pixels drawn over the picture.
        for (int i = 0; i < 48; ++i)
            picture.pixels.push_back(static_cast<std::uint8_t>((i % 8 + i / 8 * 8) % 50 + 100));
        vlm::ui::PicturePlacement placement;
        placement.picture = &picture;
        placement.layout.x = 28;
        placement.layout.y = 14;
        // The tag comes from the plane itself, so it has to be asked for after the reset and
        // before the picture's rectangle is marked with it.
        picture_tag = plane.tag_for(placement);
        plane.mark({28, 14, 8, 6}, picture_tag);
        // Two pixels in each row, 12 of 48, get 7 and so differ from the picture; the other 36
        // show it unchanged. Pixel (0, 0) is covered, (1, 0) keeps its 101.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                screen.set({28 + x, 14 + y}, (x + y) % 4 == 0 ? 7 : picture.pixels[std::size_t(y * 8 + x)]);
        art.source = &picture;
        // The reference equals the palette in force, so the HD picture's colours need no shift.
        art.reference = palette;
        art.image.scale = 2;
        art.image.width = 16;
        art.image.height = 12;
        for (int i = 0; i < 16 * 12; ++i)
            art.image.pixels.push_back(static_cast<std::uint8_t>((i % 16 * 5 + i / 16 * 3) % 256));

        layers.plane = &plane;
        layers.map_canvas = &hd_map;
        layers.map_frame = &frame;
        layers.view = view;
        layers.sprite_palette = &palette;
        layers.map_revision = 1;
        layers.picture_scale = 2;
        palettes.palette = &palette;
    }

    // `n` is the output scale the script flattens at and has to equal the one given to flatten.
    // The rectangles, widths and scales in the text are literals that repeat the constructor's
    // values, so the two have to be changed together.
    std::string json(int n) const {
        std::vector<int> tags;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                tags.push_back(plane.tag_at({x, y}));
        return fmt::format(
            R"({{"palette":{},"width":{},"height":{},"screen":{},"tags":{},"view":[4,2,20,12],"frame":{},)"
            R"("frame_width":20,"hd_map":{},"hd_map_width":40,"hd_map_scale":2,"picture_rect":[28,14,8,6],)"
            R"("picture":{},"picture_tag":{},"hd_picture":{},"picture_scale":2,"n":{}}})",
            json_list(palette.bytes), w, h, json_list(screen.pixels()), json_list(tags), json_list(frame.pixels()),
            json_list(hd_map.indices()), json_list(picture.pixels), picture_tag, json_list(art.image.pixels), n);
    }

    Palette palette;
    vlm::render::Framebuffer8 screen;
    vlm::ui::LayerPlane plane;
    vlm::render::ScaledView view{{4, 2, 20, 12}, 1};
    vlm::render::Framebuffer8 frame;
    vlm::render::HdCanvas hd_map;
    vlm::formats::IndexedImage picture;
    std::uint16_t picture_tag = 0;
    OnePicture art;
    HdLayers layers;
    FramePalettes palettes;
};

} // namespace

TEST(HdComposer, ComposeAndFlattenEqualTheReference) {
    Scene scene;
    HdComposer composer(&scene.art);
    vlm::render::Rgba32Image canvas;
    composer.compose(scene.screen, scene.layers, scene.palettes, canvas);
    EXPECT_TRUE(composer.map_active);
    EXPECT_TRUE(composer.pictures_active);
    EXPECT_GT(composer.layer_pixels, 0u);
    std::vector<Rect> dirty;
    // A reference into the composer, not a copy: later flatten calls show through it. The
    // comparison further down therefore needs its own copy of the pixels.
    const auto& output = composer.flatten(canvas, 2, dirty);

    vlm::test::TempDir dir;
    vlm::test::write_file(dir / "scene.json", scene.json(2));
    vlm::test::run_tool_ok({"python3", std::string(VLM_SOURCE_ROOT) + "tests/app/hd_reference.py",
                            (dir / "scene.json").string(), (dir / "canvas.raw").string(),
                            (dir / "output.raw").string()});
    EXPECT_EQ(std::string(canvas.pixels.begin(), canvas.pixels.end()), vlm::test::read_file(dir / "canvas.raw"));
    ASSERT_EQ(output.size, (vlm::render::Size{80, 48}));
    EXPECT_EQ(std::string(output.pixels.begin(), output.pixels.end()), vlm::test::read_file(dir / "output.raw"));
    // The first flatten reports every tile row whole.
    EXPECT_EQ(dirty, (std::vector<Rect>{{0, 0, 80, 32}, {0, 32, 80, 16}}));

    // Unchanged: nothing to report, nothing rewritten.
    composer.compose(scene.screen, scene.layers, scene.palettes, canvas);
    const auto before = output.pixels;
    composer.flatten(canvas, 2, dirty);
    EXPECT_TRUE(dirty.empty());
    EXPECT_EQ(output.pixels, before);

    // One pixel changed at (17, 3): its tile, at the output scale.
    scene.screen.set({17, 3}, 199);
    composer.compose(scene.screen, scene.layers, scene.palettes, canvas);
    composer.flatten(canvas, 2, dirty);
    EXPECT_EQ(dirty, (std::vector<Rect>{Rect{32, 0, 32, 32}}));

    // A frame without a layer plane: all opaque, the layers off, and the next flatten full.
    HdLayers none;
    composer.compose(scene.screen, none, scene.palettes, canvas);
    EXPECT_FALSE(composer.map_active || composer.pictures_active);
    EXPECT_TRUE(composer.full_rebuild);
    // Starts at byte 3 and steps by 4 to read just the alpha of each RGBA pixel.
    for (std::size_t i = 3; i < canvas.pixels.size(); i += 4)
        ASSERT_EQ(canvas.pixels[i], 255) << i;
}

TEST(HdComposer, OtherScalesStayInsideTheLayers) {
    Scene scene;
    HdComposer composer(&scene.art);
    vlm::render::Rgba32Image canvas;
    composer.compose(scene.screen, scene.layers, scene.palettes, canvas);
    std::vector<Rect> dirty;
    // A picture scale of 2 under an output scale of 3, and a scale of 0.
    EXPECT_EQ(composer.flatten(canvas, 3, dirty).size, (vlm::render::Size{120, 72}));
    // Scale 0 gives the size of scale 1. The 24 canvas rows make two tile rows, 16 and 8 high, and
    // the list holds just this call's two rectangles, not those of the call before.
    EXPECT_EQ(composer.flatten(canvas, 0, dirty).size, (vlm::render::Size{40, 24}));
    EXPECT_EQ(dirty.size(), 2u);

    // Picture scale 3 at n = 4.
    scene.art.scale = 3;
    scene.art.image.scale = 3;
    scene.art.image.width = 24;
    scene.art.image.height = 18;
    scene.art.image.pixels.assign(24 * 18, 5);
    scene.layers.picture_scale = 3;
    composer.compose(scene.screen, scene.layers, scene.palettes, canvas);
    EXPECT_TRUE(composer.pictures_active);
    EXPECT_EQ(composer.flatten(canvas, 4, dirty).size, (vlm::render::Size{160, 96}));

    // A picture scale of 1 leaves every entry empty and the layer off.
    scene.layers.picture_scale = 1;
    composer.compose(scene.screen, scene.layers, scene.palettes, canvas);
    EXPECT_FALSE(composer.pictures_active);
    for (const HdPicture& entry : composer.pictures)
        EXPECT_EQ(entry.image, nullptr);

    const vlm::test::LogCapture log;
    vlm::render::Rgba32Image broken = canvas;
    // 40 * 24 * 4 is 3840 bytes, so one fewer no longer fits the size. Flatten then logs the
    // mismatch, returns its existing output and empties the list of changes.
    broken.pixels.pop_back();
    EXPECT_EQ(&composer.flatten(broken, 2, dirty), &composer.output);
    EXPECT_TRUE(dirty.empty());
    EXPECT_EQ(log.lines_with("HD flatten: canvas 40x24 has 3839 bytes").size(), 1u);
}

// An HD rectangle is divided by the HD scale, multiplied by the view's scale, rounded outwards,
// moved to the view's origin and clipped to the view. In the first case x runs from 3 to 5, which
// halves to 1.5 and 2.5 and widens to 1 and 3: x 11, width 2. In the fourth, 3 to 13 is cut at the
// view's width of 4, leaving width 1. A rectangle wholly outside gives all zeros.
TEST(HdComposer, MapRectsOnTheCanvas) {
    struct Case {
        vlm::render::ScaledView view;
        int hd_scale;
        Rect hd, canvas;
    };
    // clang-format off
    const Case cases[] = {
        {{{10, 20, 50, 50}, 1}, 2, {3, 5, 2, 3},   {11, 22, 2, 2}},
        {{{10, 20, 50, 50}, 2}, 2, {3, 5, 2, 3},   {13, 25, 2, 3}},
        {{{10, 20, 50, 50}, 1}, 4, {1, 1, 1, 1},   {10, 20, 1, 1}},
        {{{10, 20, 4, 4},   1}, 2, {6, 6, 20, 20}, {13, 23, 1, 1}},
        {{{10, 20, 4, 4},   1}, 2, {40, 0, 2, 2},  {0, 0, 0, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The view's scale is part of the trace because the first two cases differ in nothing else
        // among their inputs.
        SCOPED_TRACE(fmt::format("{} {} {}", c.hd.x, c.hd.y, c.view.scale));
        EXPECT_EQ(map_rect_on_canvas(c.view, c.hd_scale, c.hd), c.canvas);
    }
}

/// The main view's HD map over a 640 x 480 screen, drawn by the renderer with one HD sprite.
struct MapScene {
    static constexpr Rect view{32, 16, 448, 432};
    vlm::render::MapGraphics graphics = vlm::render::test::patterned_graphics();
    // Built from `graphics`, which therefore has to stay declared before it.
    vlm::render::MapRenderer renderer{graphics, {}};
    vlm::world::MapData map = vlm::render::test::typed_cells_map();
    vlm::render::HdSpriteSet sprites = vlm::render::test::one_hd_sprite();
    vlm::render::HdMap hd;
    vlm::render::Framebuffer8 screen{{640, 480}};
    vlm::ui::LayerPlane plane;
    Palette palette;
    OnePicture art;
    HdLayers layers;
    FramePalettes palettes;

    MapScene() {
        for (std::size_t i = 0; i < Palette::entries; ++i)
            palette.set_entry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                              static_cast<std::uint8_t>(i * 7));
        sprites.palette = &palette;
        plane.reset(screen.size());
        plane.mark(view, 1);
        layers.plane = &plane;
        layers.map_canvas = &hd.canvas();
        // Frame and screen are the same buffer, so no pixel differs between them and nothing
        // covers the map.
        layers.map_frame = &screen;
        layers.view = {view, 1};
        layers.sprite_palette = &palette;
        layers.map = &hd;
        palettes.palette = &palette;
    }
    /// One map draw with the camera's top-left cell at (x, y).
    void draw(std::int32_t x, std::int32_t y) {
        const vlm::render::MapViewport viewport = vlm::render::viewport_for({{x, y}, {0, 0}}, view, 15, 1, false);
        // The log is attached after begin and for this one draw; it is detached again before
        // finish takes over the result.
        renderer.tile_log = &hd.begin({view, 2, &sprites, 1}, viewport);
        renderer.draw(screen, map, viewport, {});
        renderer.tile_log = nullptr;
        hd.finish(renderer);
    }
    /// A part of the view drawn again, as a tool does after building.
    void draw_part(const Rect& part) {
        hd.redraw_part(renderer, part, [&] {
            // The camera is fixed at (20, 20), so this fits only while the last full draw was made
            // there. Narrowing `screen` afterwards keeps the cells in place and limits the drawing
            // to the part.
            vlm::render::MapViewport viewport = vlm::render::viewport_for({{20, 20}, {0, 0}}, view, 15, 1, false);
            viewport.screen = part;
            renderer.draw(screen, map, viewport, {});
        });
    }
    void compose(HdComposer& composer) {
        // Records which map draw this composition shows, so that later changes can be asked for
        // relative to it.
        layers.map_revision = hd.frame();
        vlm::render::Rgba32Image canvas;
        composer.compose(screen, layers, palettes, canvas);
    }
    /// The HD map composed whole into a new picture.
    vlm::render::Rgba32Image whole() const {
        // Composed from nothing, with one palette as both arguments so that no colour shifts. This
        // is the measure for the layer the composer updates step by step.
        const vlm::render::HdCanvas copy = hd.canvas();
        vlm::render::Rgba32Image picture;
        copy.compose_all(palette, palette, {}, picture);
        return picture;
    }
};

TEST(HdComposer, MapRectsMovedByALaterScrollStayOnTheLayer) {
    struct Move {
        const char* what;
        Rect part; ///< drawn again before the scroll, screen pixels
        std::vector<vlm::render::Point> cameras;
    };
    const Rect v = MapScene::view;
    // Each part lies at the edge the picture moves over: the scroll carries it off the HD map.
    // clang-format off
    const Move moves[] = {
        {"left edge, the view a column right",  {v.x, v.y, 40, v.height},                  {{21, 20}}},
        {"right edge, the view a column left",  {v.x + v.width - 40, v.y, 40, v.height},   {{19, 20}}},
        {"top edge, the view a row down",       {v.x, v.y, v.width, 24},                   {{20, 21}}},
        {"bottom edge, the view a row up",      {v.x, v.y + v.height - 24, v.width, 24},   {{20, 19}}},
        {"the whole view, two scrolls between compositions", v,                            {{21, 21}, {22, 22}}},
    };
    // clang-format on
    for (const Move& move : moves) {
        SCOPED_TRACE(move.what);
        MapScene scene;
        HdComposer composer(&scene.art);
        scene.draw(20, 20);
        scene.compose(composer);
        ASSERT_TRUE(composer.map_active);
        // Without a correct starting layer, a difference after the scroll would say nothing about
        // how the changes were carried over.
        ASSERT_EQ(composer.map_layer, scene.whole());

        // The redraw and the scrolls both fall between two compositions, so the part's rectangle
        // is recorded at its old place and then has to move with the picture, partly or wholly off
        // the HD map.
        scene.draw_part(move.part);
        for (const vlm::render::Point camera : move.cameras)
            scene.draw(camera.x, camera.y);
        // Read before the second composition, while the composer still stands at the first. A full
        // change or a zero offset would mean that the moved rectangles were not exercised at all.
        const vlm::render::HdMapChanges changes = scene.hd.changes_since(composer.map_revision);
        ASSERT_FALSE(changes.full);
        ASSERT_NE(changes.offset, (vlm::render::Point{0, 0}));
        scene.compose(composer);
        EXPECT_EQ(composer.map_layer, scene.whole());
    }
}

TEST(PaletteShift, FollowsThePaletteInForce) {
    Palette reference, darker, brighter;
    reference.set_entry(9, 100, 100, 100);
    darker.set_entry(9, 50, 50, 50);
    brighter.set_entry(9, 150, 150, 150);
    vlm::render::PaletteShift dark(darker, reference);
    // A darker entry scales the colour: 50 / 100 halves 120, 80 and 100 to 60, 40 and 50.
    EXPECT_EQ(dark.color(9, 120, 80, 100), (std::array<std::uint8_t, 3>{60, 40, 50}));
    EXPECT_EQ(dark.mode[9], 2);
    vlm::render::PaletteShift bright(brighter, reference);
    // A brighter entry adds the difference instead: 150 - 100 = 50 turns 120 into 170 and 80 into
    // 130, while 250 + 50 stops at 255. Scaling would have given 180 for the first.
    EXPECT_EQ(bright.color(9, 120, 80, 250), (std::array<std::uint8_t, 3>{170, 130, 255}));
    EXPECT_EQ(bright.mode[9], 1);
    EXPECT_TRUE(bright.table.empty());
    vlm::render::PaletteShift same(reference, reference);
    EXPECT_EQ(same.color(9, 1, 2, 3), (std::array<std::uint8_t, 3>{1, 2, 3}));
}
