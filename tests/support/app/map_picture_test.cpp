/*
 * Holds the map picture export to a full map drawn and written directly from the same MAP01 game:
 * both files must match byte for byte. Each test takes its input from one fixture and changes the
 * path, the format, the renderer or the cancel flag. A cancelled export, or one without a
 * renderer, must report why and leave no file, and the same work run as a background job must
 * leave nothing but finished pictures in the folder.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/map_picture.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/render/full_map.hpp>

#include "map01_fixture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm;

namespace {

// Reads bytes as they stand, without newline translation, so a comparison sees the exact file. A
// file that can't be opened reads as empty.
std::vector<char> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Map01Picture : test::Map01 {
    Map01Picture() : Map01(true) {}
    test::TempDir dir;

    // The braces fill PictureInput by position, so the order here has to follow the order of its
    // fields.
    app::PictureInput input(const fs::path& path) const {
        return {ctx.render_kit(),
                game->current_map(),
                formats::grey_palette(),
                std::nullopt,
                {},
                1,
                content::ImageFormat::png,
                path};
    }
};

} // namespace

TEST(MapPicture, EqualsTheFullMapOfTheSameInputs) {
    Map01Picture m;
    // Nothing here creates the export folder, so the picture's own writing has to.
    app::PictureInput input = m.input(m.dir / "export" / "a.PNG");
    std::atomic<int> progress{0};
    const std::atomic<bool> cancel{false};
    const app::PictureResult result = app::make_map_picture(input, progress, cancel);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(progress.load(), 100);
    EXPECT_EQ(result.width, render::full_map_size.width);
    EXPECT_EQ(result.height, render::full_map_size.height);

    render::MapRenderer renderer(m.ctx.render_kit()->graphics, m.ctx.render_kit()->tables);
    render::FullMapOptions options;
    options.view.code_base = 4;
    const auto picture = render::render_full_map(renderer, m.game->current_map(), formats::grey_palette(), options);
    ASSERT_TRUE(picture);
    // A PNG carries its width and height, so the comparison holds only while 4144 by 1280 is also
    // the size of the exported picture.
    ASSERT_TRUE(content::write_picture(m.dir / "b.PNG", content::ImageFormat::png, 4144, 1280, picture->pixels));
    EXPECT_EQ(read_all(m.dir / "export" / "a.PNG"), read_all(m.dir / "b.PNG"));
}

TEST(MapPicture, CancelledOrWithoutRendererWritesNothing) {
    Map01Picture m;
    const fs::path path = m.dir / "c.PNG";
    std::atomic<int> progress{0};
    app::PictureInput input = m.input(path);
    // The flag is set before the call, so the cancel is already waiting when the drawing begins.
    const std::atomic<bool> cancelled{true};
    const app::PictureResult result = app::make_map_picture(input, progress, cancelled);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "cancelled");
    // The draw stops at the report after its first band: begun, not finished.
    EXPECT_GT(progress.load(), 0);
    EXPECT_LT(progress.load(), 100);
    EXPECT_FALSE(fs::exists(path));

    app::PictureInput bare = m.input(path);
    bare.kit.reset();
    const std::atomic<bool> go{false};
    EXPECT_EQ(app::make_map_picture(bare, progress, go).error, "no renderer available");
    EXPECT_FALSE(fs::exists(path));
}

TEST(MapPicture, JobRunsOnAWorkerAndItsDestructorWaits) {
    Map01Picture m;
    const fs::path path = m.dir / "d.BMP";
    app::PictureInput input = m.input(path);
    input.format = content::ImageFormat::bmp;
    {
        // The inner scope ends the job before the file is looked for below.
        app::PictureJob job(std::move(input));
        while (!job.done())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const app::PictureResult result = job.take_result();
        EXPECT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.path, path);
        EXPECT_EQ(job.progress(), 100);
    }
    EXPECT_TRUE(fs::exists(path));
    // A job dropped at once is cancelled or finishes its file; no part file either way.
    const fs::path second = m.dir / "e.PNG";
    { app::PictureJob job(m.input(second)); }
    // The second picture may or may not be there, depending on how far its job got, so the loop
    // checks names and not a count.
    for (const auto& entry : fs::directory_iterator(m.dir.path()))
        EXPECT_TRUE(entry.path() == path || entry.path() == second) << entry.path();
}
