/*
 * Checks what a Window shows, byte for byte, by capturing presented frames and comparing them with
 * a reference picture, with plain SDL drawing or with single expected pixels. Through the
 * PresentTest fixture, tests give the window a canvas and, where needed, a backdrop, a pointer, a
 * GUI frame and a list of changed parts. The window keeps textures between frames, so a caller
 * must announce changes: canvas areas through the parts list, backdrop or pointer pixels through a
 * new generation number. Frame counters and an allocation count check that repeated frames do no
 * needless work.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <SDL.h>
#include <imgui.h>

#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/render/edge_fill.hpp>
#include <vlm/render/hd_presentation.hpp>

#include "allocation_count.hpp"
#include "log_capture.hpp"
#include "presentation_reference.hpp"
#include "sdl_environment.hpp"

namespace {

using namespace vlm::platform;
using namespace vlm::render;
using vlm::formats::IndexedImage;
using vlm::formats::Palette;

using vlm::test::bytes_of;

// Members are built from top to bottom and destroyed in reverse, and that order carries the
// set-up: the log listens before anything starts, the driver variables are in place before the
// Platform starts, window_size has its value before the Window uses it, and the Window goes away
// before the Platform.
class PresentTest : public ::testing::Test {
protected:
    /// The next presented frame's bytes.
    std::string present_and_capture(const Rgba32Image& canvas, const Presentation& presentation,
                                    const std::vector<Rect>* parts = nullptr) {
        std::string frame;
        int calls = 0;
        // The hook refers to this function's locals, so it has to run inside the present below and
        // must not be kept for a later one.
        window.capture_next_frame([&](const Rgba32Image& picture) {
            ++calls;
            EXPECT_EQ(picture.size, window.pixel_size());
            frame = bytes_of(picture.pixels);
        });
        // Null and an empty list mean different things to present: null uploads the whole canvas
        // and ends tracking, while a list, even an empty one, starts tracking with one whole
        // upload and from then on limits uploads to the listed areas.
        window.present(canvas, presentation, parts);
        EXPECT_EQ(calls, 1);
        return frame;
    }

    /// The RGBA bytes of one pixel of a captured frame.
    std::string pixel(const std::string& frame, Point point) const {
        // Rows follow each other without padding, four bytes a pixel: point (10, 10) in the
        // 900-wide window starts at (10 * 900 + 10) * 4 = 36040. The result holds chars, which may
        // be signed, so tests cast expected values above 127 to char.
        return frame.substr((static_cast<std::size_t>(point.y) * static_cast<std::size_t>(window_size.width) +
                             static_cast<std::size_t>(point.x)) *
                                4,
                            4);
    }

    vlm::test::LogCapture log{"platform=debug"};
    vlm::test::ScopedEnvironment drivers = vlm::test::headless_drivers();
    Platform platform{InitOptions{"velmora", false}};
    Size window_size{900, 560};
    Window window{WindowOptions{"Velmora", window_size, false, false, false, true, {}}};
};

TEST_F(PresentTest, ShowsTheCanvasWithEdgeFillAndPointerAsTheReference) {
    DisplaySettings fixed;
    fixed.mode = ScaleMode::fixed;
    fixed.base = {160, 120};
    const auto presentation = layout_presentation(window.pixel_size(), fixed);
    // The largest whole factor that fits is 4, as the width allows 900 / 160 = 5 but the height
    // just 560 / 120 = 4. The canvas then takes 640x480 and the edge fill gets the rest.
    ASSERT_EQ(presentation.scale, 4);
    const auto palette = vlm::render::test::distinct_palette();
    const auto tables = vlm::test::triangle_pointer();
    const Point pointer{40, 30};
    const vlm::test::Scene scene{window_size, fixed, standard_edge_band, pointer};

    auto canvas = vlm::test::patterned_canvas({160, 120});
    Rgba32Image canvas_rgba;
    canvas.to_rgba(palette, canvas_rgba);
    EdgeFill fill;
    // The fill is derived from the canvas's indexed pixels, so this has to run again after a
    // change of the canvas; the copy holds the pixels as they are at the call.
    auto update_backdrop = [&] {
        const IndexedImage picture{160, 120, {canvas.pixels().begin(), canvas.pixels().end()}};
        window.set_backdrop(fill.update(picture, palette, window_size, presentation, standard_edge_band),
                            fill.generation());
    };
    const auto pointer_picture = scaled_pointer_image(tables.mask, tables.colours, palette, presentation.scale);
    window.set_pointer(&pointer_picture, 1, pointer_window_position(presentation, pointer));
    update_backdrop();

    // The first present with a parts list uploads the whole canvas and starts tracking it.
    const std::vector<Rect> none;
    const auto first = present_and_capture(canvas_rgba, presentation, &none);
    EXPECT_EQ(vlm::test::first_difference(
                  first, vlm::test::reference_frame(VLM_PRESENTATION_REFERENCE, canvas, palette, scene, tables),
                  window_size.width),
              "none");

    // A change, uploaded through its parts only.
    const std::vector<Rect> parts = {{-4, 10, 30, 20}, {150, 100, 20, 30}};
    // Both parts reach over the canvas edge: the first covers x from -4 to 26, of which 0 to 26
    // remains, and the second keeps 10x20 of its 20x30 pixels.
    for (const auto& part : parts)
        canvas.fill(part, 200);
    canvas.update_rgba(palette, parts, canvas_rgba);
    update_backdrop();
    const auto second = present_and_capture(canvas_rgba, presentation, &parts);
    EXPECT_EQ(vlm::test::first_difference(
                  second, vlm::test::reference_frame(VLM_PRESENTATION_REFERENCE, canvas, palette, scene, tables),
                  window_size.width),
              "none");
    // Without a visible change, the second comparison would pass even if the parts were never
    // uploaded.
    EXPECT_NE(second, first);
}

/// Random bytes from a fixed seed; alpha too, so that a lost or invented alpha shows.
Rgba32Image random_picture(Size size, std::uint32_t seed) {
    std::mt19937 random(seed);
    Rgba32Image picture{size, std::vector<std::uint8_t>(Rgba32Image::byte_count(size))};
    for (auto& byte : picture.pixels)
        byte = static_cast<std::uint8_t>(random());
    return picture;
}

/// The frame drawn with plain RGBA32 textures on the window's renderer, the way the presentation
/// is described: backdrop bands (or black), the canvas into dest, the pointer blended on top.
std::string rgba32_frame(Window& window, const Rgba32Image& canvas, const Presentation& presentation,
                         const Rgba32Image& backdrop, const Rgba32Image& pointer, Point pointer_position) {
    // This is the window's own renderer, so the drawing here overwrites its output; callers
    // capture the window's frame first. Nothing is presented, the pixels are just read back.
    SDL_Renderer* renderer = SDL_GetRenderer(window.native_handle());
    const Size output = window.pixel_size();
    const auto texture = [&](const Rgba32Image& picture, SDL_BlendMode blend, SDL_ScaleMode scale) {
        SDL_Texture* made = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                              picture.size.width, picture.size.height);
        SDL_UpdateTexture(made, nullptr, picture.pixels.data(), picture.size.width * 4);
        SDL_SetTextureBlendMode(made, blend);
        SDL_SetTextureScaleMode(made, scale);
        return made;
    };
    const Rect& dest = presentation.dest;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Texture* back = texture(backdrop, SDL_BLENDMODE_NONE, SDL_ScaleModeNearest);
    // Source and target rectangle are the same, so the backdrop lies unscaled in window
    // coordinates and shows just where the canvas does not reach.
    for (const auto& band : outside_rects(output, dest)) {
        const SDL_Rect rect{band.x, band.y, band.width, band.height};
        SDL_RenderCopy(renderer, back, &rect, &rect);
    }
    // Blending is off, so the canvas's random alpha does not mix it with the black beneath. The
    // pointer, drawn last, is the one layer that blends.
    SDL_Texture* front =
        texture(canvas, SDL_BLENDMODE_NONE, presentation.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    const SDL_Rect target{dest.x, dest.y, dest.width, dest.height};
    SDL_RenderCopy(renderer, front, nullptr, &target);
    SDL_Texture* top = texture(pointer, SDL_BLENDMODE_BLEND, SDL_ScaleModeNearest);
    const SDL_Rect at{pointer_position.x, pointer_position.y, pointer.size.width, pointer.size.height};
    SDL_RenderCopy(renderer, top, nullptr, &at);
    std::string frame(Rgba32Image::byte_count(output), '\0');
    EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, frame.data(), output.width * 4), 0);
    for (SDL_Texture* made : {back, front, top})
        SDL_DestroyTexture(made);
    return frame;
}

TEST_F(PresentTest, ShowsExactlyWhatRgba32TexturesShow) {
    // The window may keep its textures in the output's own format; what is shown must not change,
    // at any scale, filtered or not, with the canvas reaching out of the window, and after parts.
    struct Case {
        Rect dest;
        bool smooth;
    };
    // In the last case dest spans x from -5 to 905 and y from -5 to 565, so it covers the 900x560
    // window and no backdrop band is left. For the odd factor, 517 / 160 is about 3.23, so nearest
    // scaling gives columns of unequal width.
    const Case cases[] = {
        {{370, 220, 160, 120}, false}, // 1 : 1, backdrop all around
        {{290, 160, 320, 240}, false}, // twice
        {{-40, -20, 480, 360}, false}, // three times, out over the top-left corner
        {{13, 7, 517, 389}, false},    // an odd factor, nearest
        {{13, 7, 517, 389}, true},     // the same, filtered
        {{-5, -5, 910, 570}, true},    // filtered over the whole window and beyond
    };
    const auto backdrop = random_picture(window_size, 1);
    const auto pointer = random_picture({24, 24}, 2);
    const Point pointer_position{400, 250};
    window.set_pointer(&pointer, 1, pointer_position);
    std::uint64_t generation = 0;
    for (const auto& c : cases) {
        // New bands show parts of the backdrop that were under the canvas: a caller that moves
        // dest gives a new generation.
        window.set_backdrop(&backdrop, ++generation);
        SCOPED_TRACE(::testing::Message() << c.dest.x << "," << c.dest.y << " " << c.dest.width << "x" << c.dest.height
                                          << (c.smooth ? " smooth" : ""));
        const Presentation presentation{{160, 120}, c.dest, 0, c.smooth};
        // Each case starts again from seed 3 while the window still holds the canvas of the case
        // before; the present without a list replaces it whole.
        auto canvas = random_picture({160, 120}, 3);
        const auto whole = present_and_capture(canvas, presentation);
        EXPECT_EQ(vlm::test::first_difference(
                      whole, rgba32_frame(window, canvas, presentation, backdrop, pointer, pointer_position),
                      window_size.width),
                  "none");

        // Tracking starts with a whole upload; then only the parts go up.
        const std::vector<Rect> none;
        window.present(canvas, presentation, &none);
        // The list holds a part over the left edge (17 of 20 columns remain after clipping), a
        // single pixel, a part over the bottom-right corner (10x10 remains) and a strip of full
        // height.
        const std::vector<Rect> parts = {{-3, 5, 20, 7}, {100, 60, 1, 1}, {150, 110, 30, 30}, {40, 0, 64, 120}};
        const auto changed = random_picture({160, 120}, 4);
        for (const auto& part : parts) {
            // Copying just inside the clipped parts keeps the rest of the canvas as it was
            // uploaded, so the list names every change. For {150, 110, 30, 30} the first row
            // starts at byte (110 * 160 + 150) * 4 = 71000.
            const Rect inside = clip_rect(part, canvas.size);
            for (std::int32_t y = inside.y; y < inside.y + inside.height; ++y) {
                const auto row = (static_cast<std::size_t>(y) * 160 + static_cast<std::size_t>(inside.x)) * 4;
                std::copy_n(changed.pixels.begin() + static_cast<std::ptrdiff_t>(row),
                            static_cast<std::size_t>(inside.width) * 4,
                            canvas.pixels.begin() + static_cast<std::ptrdiff_t>(row));
            }
        }
        const auto after = present_and_capture(canvas, presentation, &parts);
        EXPECT_EQ(vlm::test::first_difference(
                      after, rgba32_frame(window, canvas, presentation, backdrop, pointer, pointer_position),
                      window_size.width),
                  "none");
    }
}

TEST_F(PresentTest, UploadsOnlyThePartsOfATrackedCanvas) {
    const Presentation presentation{{100, 100}, {0, 0, 100, 100}, 1, false};
    Rgba32Image canvas{{100, 100}, std::vector<std::uint8_t>(100 * 100 * 4, 10)};
    const std::vector<Rect> none;
    window.present(canvas, presentation, &none);
    // Pixel (50, 50) changes without being listed; (5, 5) is listed through a part that
    // reaches out of the canvas.
    canvas.pixels[(50 * 100 + 50) * 4] = 99;
    canvas.pixels[(5 * 100 + 5) * 4] = 77;
    const std::vector<Rect> parts = {{-10, -10, 20, 20}, {500, 500, 5, 5}};
    const auto partial = present_and_capture(canvas, presentation, &parts);
    EXPECT_EQ(pixel(partial, {5, 5})[0], 77);
    // The old value shows that just the listed part went up: a change the caller does not list
    // stays unseen until it is listed or the whole canvas is uploaded.
    EXPECT_EQ(pixel(partial, {50, 50})[0], 10);
    // Without parts the whole canvas goes up and the tracking ends.
    const auto whole = present_and_capture(canvas, presentation);
    EXPECT_EQ(pixel(whole, {50, 50})[0], 99);
    canvas.pixels[(60 * 100 + 60) * 4] = 55;
    // The list does not cover (60, 60), yet its new value must show, because the first list after
    // an untracked present starts with a whole upload again.
    const auto untracked = present_and_capture(canvas, presentation, &parts);
    EXPECT_EQ(pixel(untracked, {60, 60})[0], 55);
    // Outside dest: black, as no backdrop is set.
    EXPECT_EQ(pixel(untracked, {500, 300}), std::string("\0\0\0\xff", 4));
}

TEST_F(PresentTest, UploadsBackdropAndPointerOnlyForANewGeneration) {
    const Presentation presentation{{100, 100}, {100, 100, 100, 100}, 1, false};
    const Rgba32Image canvas{{100, 100}, std::vector<std::uint8_t>(100 * 100 * 4, 10)};
    Rgba32Image backdrop{window_size, std::vector<std::uint8_t>(std::size_t{900} * 560 * 4, 40)};
    Rgba32Image pointer{{2, 2}, std::vector<std::uint8_t>(16, 255)};
    window.set_backdrop(&backdrop, 7);
    window.set_pointer(&pointer, 5, {0, 0});
    const auto first = present_and_capture(canvas, presentation);
    // The three points pick one layer each: (10, 10) the backdrop, (1, 1) the 2x2 pointer in the
    // corner, (150, 150) the canvas, whose dest runs from 100 to 200.
    EXPECT_EQ(pixel(first, {10, 10})[0], 40);
    EXPECT_EQ(pixel(first, {1, 1})[0], static_cast<char>(255));
    EXPECT_EQ(pixel(first, {150, 150})[0], 10);

    std::fill(backdrop.pixels.begin(), backdrop.pixels.end(), 41);
    std::fill(pointer.pixels.begin(), pointer.pixels.end(), 128);
    // The fill above also set alpha to 128, and a half-transparent 128 over a backdrop of 41 would
    // give about 85. With alpha back at 255, the pixel read is the pointer's own value.
    for (std::size_t i = 3; i < pointer.pixels.size(); i += 4)
        pointer.pixels[i] = 255;
    // The pixels differ but the generations do not, so the old pictures stay on show. A caller has
    // to give a new number with changed pixels, or the change is not seen.
    window.set_backdrop(&backdrop, 7);
    window.set_pointer(&pointer, 5, {0, 0});
    const auto same = present_and_capture(canvas, presentation);
    EXPECT_EQ(pixel(same, {10, 10})[0], 40);
    EXPECT_EQ(pixel(same, {1, 1})[0], static_cast<char>(255));

    window.set_backdrop(&backdrop, 8);
    window.set_pointer(&pointer, 6, {0, 0});
    const auto changed = present_and_capture(canvas, presentation);
    EXPECT_EQ(pixel(changed, {10, 10})[0], 41);
    EXPECT_EQ(pixel(changed, {1, 1})[0], static_cast<char>(128));

    // A backdrop of another size than the output: black around the canvas.
    const Rgba32Image small{{640, 480}, std::vector<std::uint8_t>(std::size_t{640} * 480 * 4, 50)};
    window.set_backdrop(&small, 9);
    window.set_pointer(nullptr, 0, {});
    const auto black = present_and_capture(canvas, presentation);
    // The string is given its length, 4, because it begins with a zero byte and would otherwise
    // end there.
    EXPECT_EQ(pixel(black, {10, 10}), std::string("\0\0\0\xff", 4));
    EXPECT_EQ(pixel(black, {1, 1}), std::string("\0\0\0\xff", 4));
    window.set_backdrop(nullptr, 0);
    EXPECT_EQ(log.lines_with("backdrop texture released").size(), 1u);
}

TEST_F(PresentTest, AllocatesNothingPerFrame) {
    // A frame with backdrop bands, pointer and a parts list, once everything is made and uploaded.
    const Presentation presentation{{160, 120}, {100, 80, 320, 240}, 2, false};
    Rgba32Image canvas{{160, 120}, std::vector<std::uint8_t>(160 * 120 * 4, 10)};
    const Rgba32Image backdrop{window_size, std::vector<std::uint8_t>(std::size_t{900} * 560 * 4, 40)};
    const Rgba32Image pointer{{4, 4}, std::vector<std::uint8_t>(64, 255)};
    window.set_backdrop(&backdrop, 1);
    window.set_pointer(&pointer, 1, {7, 7});
    const std::vector<Rect> parts = {{0, 0, 16, 16}, {-5, 100, 40, 40}, {150, 10, 9, 9}};
    // The first present uploads the whole canvas and starts tracking; the second goes through the
    // parts, so what that path needs also exists before the counting starts.
    for (int frame = 0; frame < 2; ++frame)
        window.present(canvas, presentation, &parts);
    const vlm::test::AllocationCount count;
    for (int frame = 0; frame < 3; ++frame) {
        // The changed pixel lies in the first listed part, so each of the three frames has
        // something to upload and draw; a skipped frame would say little about allocations.
        canvas.pixels[static_cast<std::size_t>(frame) * 4] = static_cast<std::uint8_t>(frame);
        window.set_backdrop(&backdrop, 1);
        window.set_pointer(&pointer, 1, {7 + frame, 7});
        window.present(canvas, presentation, &parts);
    }
    EXPECT_EQ(count.calls(), 0u);
}

/// Starts a GUI frame with one window that shows `text`.
void gui_frame(Window& window, const std::string& text) {
    // begin_ui_frame has to come before the ImGui calls, and the frame stays open for the next
    // window.present to draw. Position and size are set on every call, so the same text gives the
    // same picture.
    window.begin_ui_frame();
    ImGui::SetNextWindowPos({500, 300});
    ImGui::SetNextWindowSize({200, 100});
    ImGui::Begin("frame");
    ImGui::TextUnformatted(text.c_str());
    ImGui::End();
}

TEST_F(PresentTest, AFrameThatChangesNothingDrawsNothingAndShowsTheSame) {
    // What a frame is drawn from; each case changes one thing of it between two frames.
    struct Scene {
        Presentation presentation{{160, 120}, {100, 80, 320, 240}, 2, false};
        Rgba32Image canvas = random_picture({160, 120}, 5);
        std::vector<Rect> parts;
        bool with_parts = true;
        Rgba32Image backdrop = random_picture({900, 560}, 6);
        std::uint64_t backdrop_generation = 1;
        Rgba32Image pointer = random_picture({8, 8}, 7);
        std::uint64_t pointer_generation = 1;
        Point pointer_position{30, 40};
        std::string text = "diagnostics";
    };
    struct Case {
        const char* change;
        std::function<void(Scene&)> apply;
        bool draws;
    };
    const Case cases[] = {
        {"nothing", [](Scene&) {}, false},
        {"a part wholly outside the canvas",
         [](Scene& s) {
             // {200, 10, 8, 8} starts beyond the width of 160 and {-9, 0, 9, 5} ends exactly at x
             // = 0, so both clip to nothing and the frame counts as unchanged.
             s.parts = {{200, 10, 8, 8}, {-9, 0, 9, 5}};
         },
         false},
        {"a part of the canvas",
         [](Scene& s) {
             // Inverting the byte changes it whatever random value it holds. The part {4, 4, 2, 2}
             // covers 4 and 5 in both directions and so includes pixel (5, 5).
             s.canvas.pixels[(5 * 160 + 5) * 4] ^= 0xFF;
             s.parts = {{4, 4, 2, 2}};
         },
         true},
        {"the canvas without a parts list", [](Scene& s) { s.with_parts = false; }, true},
        {"the canvas's place", [](Scene& s) { s.presentation.dest.x += 3; }, true},
        {"smooth scaling", [](Scene& s) { s.presentation.smooth = true; }, true},
        {"the pointer's place", [](Scene& s) { s.pointer_position.x += 1; }, true},
        {"the pointer's pixels",
         [](Scene& s) {
             s.pointer = random_picture({8, 8}, 8);
             ++s.pointer_generation;
         },
         true},
        {"the backdrop's pixels",
         [](Scene& s) {
             s.backdrop = random_picture({900, 560}, 9);
             ++s.backdrop_generation;
         },
         true},
        {"a GUI text", [](Scene& s) { s.text = "diagnostics!"; }, true},
    };
    const auto present = [&](Scene& scene, std::string* capture) {
        window.set_backdrop(&scene.backdrop, scene.backdrop_generation);
        window.set_pointer(&scene.pointer, scene.pointer_generation, scene.pointer_position);
        gui_frame(window, scene.text);
        if (capture)
            window.capture_next_frame([capture](const Rgba32Image& picture) { *capture = bytes_of(picture.pixels); });
        window.present(scene.canvas, scene.presentation, scene.with_parts ? &scene.parts : nullptr);
        // The parts describe changes since the last present; left in place, they would make the
        // next frame count as changed.
        scene.parts.clear();
    };
    // The window's first events are read, as a frame loop reads them.
    while (window.poll_event()) {
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // A new scene has a fresh canvas. The case before ended with a present without parts, so
        // tracking is off and this canvas goes up whole.
        Scene scene;
        // The GUI shows a new window from its second frame on; then every frame is the same.
        for (int frame = 0; frame < 3; ++frame)
            present(scene, nullptr);
        const auto before = window.present_counts();
        c.apply(scene);
        std::string shown;
        present(scene, &shown);
        const auto after = window.present_counts();
        EXPECT_EQ(after.presents - before.presents, 1u);
        EXPECT_EQ(after.drawn - before.drawn, c.draws ? 1u : 0u);
        if (!c.draws) {
            EXPECT_EQ(after.canvas_pixels, before.canvas_pixels);
        }
        // What the frame shows is what drawing it whole shows.
        std::string drawn;
        // Presenting without a list forces a full drawing of the same scene, the yardstick for the
        // frame just shown.
        scene.with_parts = false;
        present(scene, &drawn);
        EXPECT_EQ(window.present_counts().drawn - after.drawn, 1u);
        EXPECT_EQ(vlm::test::first_difference(shown, drawn, window_size.width), "none");
    }
}

TEST_F(PresentTest, AFrameAfterAWindowEventOrANewGuiTextureIsDrawn) {
    const Presentation presentation{{160, 120}, {0, 0, 900, 560}, 0, false};
    const auto canvas = random_picture({160, 120}, 10);
    const std::vector<Rect> none;
    const auto present = [&](const std::vector<Rect>* parts, std::string* capture) {
        gui_frame(window, "diagnostics");
        if (capture)
            window.capture_next_frame([capture](const Rgba32Image& picture) { *capture = bytes_of(picture.pixels); });
        window.present(canvas, presentation, parts);
    };
    struct Case {
        const char* change;
        std::function<void()> apply;
    };
    const auto push_window_event = [id = SDL_GetWindowID(window.native_handle())] {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = id;
        event.window.event = SDL_WINDOWEVENT_EXPOSED;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    };
    ImTextureID made = nullptr;
    const Case cases[] = {
        {"a window event",
         [&] {
             push_window_event();
             while (window.poll_event()) {
             }
         }},
        {"a window event not read yet", push_window_event},
        // A texture may be made where a freed one was, with other pixels under the same id.
        {"a GUI texture made",
         [&] {
             made = window.ui_texture(random_picture({4, 4}, 11));
         }},
        {"a GUI texture freed",
         [&] {
             ImTextureID texture = window.ui_texture(random_picture({4, 4}, 12));
             // This present takes up the redraw that making the texture causes, so that the one
             // counted later comes from freeing it alone.
             present(&none, nullptr);
             window.free_ui_texture(texture);
         }},
        // The output's pixels go with its old size.
        {"a new size and the old one again",
         [&] {
             // The size ends where it began, so comparing sizes at the next present would notice
             // nothing; the change itself has to force the redraw.
             window.set_pixel_size({640, 480});
             window.set_pixel_size(window_size);
         }},
    };
    while (window.poll_event()) {
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        for (int frame = 0; frame < 3; ++frame)
            present(&none, nullptr);
        const auto before = window.present_counts().drawn;
        // This frame is the control: with no change nothing is drawn, so the drawing after apply
        // can be put down to the change.
        present(&none, nullptr);
        EXPECT_EQ(window.present_counts().drawn, before);
        c.apply();
        // The counter is read after apply because the freed-texture case presents a frame of its
        // own.
        const auto changed = window.present_counts().drawn;
        std::string shown;
        present(&none, &shown);
        EXPECT_EQ(window.present_counts().drawn, changed + 1);
        std::string drawn;
        present(nullptr, &drawn);
        EXPECT_EQ(vlm::test::first_difference(shown, drawn, window_size.width), "none");
        // One case leaves its event in the queue. It is taken out here, as an unread event would
        // make the next case's control frame draw.
        while (window.poll_event()) {
        }
    }
    window.free_ui_texture(made);
}

TEST_F(PresentTest, RefusesACanvasOneByteShort) {
    const Rgba32Image canvas{{640, 480}, std::vector<std::uint8_t>(640 * 480 * 4 - 1, 0)};
    bool called = false;
    // The size calls for 640 * 480 * 4 = 1228800 bytes and one is missing. The hook is set to show
    // that the refusal comes before a picture is handed out.
    window.capture_next_frame([&](const Rgba32Image&) { called = true; });
    try {
        window.present(canvas, Presentation{{640, 480}, {0, 0, 640, 480}, 1, false});
        ADD_FAILURE() << "presented";
    } catch (const PlatformError& e) {
        EXPECT_STREQ(e.what(), "canvas byte count does not match its size");
        EXPECT_EQ(e.call, "present");
    }
    EXPECT_FALSE(called);
    EXPECT_EQ(log.lines_with("canvas 640x480 has 1228799 bytes, expected 1228800").size(), 1u);
}

TEST_F(PresentTest, EmptyCanvasClearsAndStillDrawsPointerAndGui) {
    Rgba32Image pointer{{4, 4}, std::vector<std::uint8_t>(64, 200)};
    for (std::size_t i = 3; i < pointer.pixels.size(); i += 4)
        pointer.pixels[i] = 255;
    window.set_pointer(&pointer, 1, {10, 10});
    // The GUI shows a new window from its second frame on.
    for (int frame = 0; frame < 2; ++frame) {
        window.begin_ui_frame();
        ImGui::SetNextWindowPos({300, 200});
        ImGui::SetNextWindowSize({200, 100});
        ImGui::Begin("diagnostics");
        ImGui::Text("frame");
        ImGui::End();
        // Just the first GUI frame is presented here. The second stays open, so that the present
        // inside present_and_capture below draws it together with the pointer.
        if (frame == 0) window.present(Rgba32Image{}, Presentation{});
    }
    const auto frame = present_and_capture(Rgba32Image{}, Presentation{});
    EXPECT_EQ(pixel(frame, {0, 0}), std::string("\0\0\0\xff", 4));
    EXPECT_EQ(pixel(frame, {11, 11})[0], static_cast<char>(200));
    EXPECT_NE(pixel(frame, {305, 205}), std::string("\0\0\0\xff", 4));
    // The hook was used up; a present without a new one calls nothing, and without a GUI frame
    // draws no GUI.
    window.present(Rgba32Image{}, Presentation{});
    const auto plain = present_and_capture(Rgba32Image{}, Presentation{});
    // No begin_ui_frame came before the last two presents, so the GUI is gone: its earlier picture
    // is not carried over.
    EXPECT_EQ(pixel(plain, {305, 205}), std::string("\0\0\0\xff", 4));
}

} // namespace
