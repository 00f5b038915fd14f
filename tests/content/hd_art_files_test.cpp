/*
 * Checks which package paths count as HD art, which PNG files are accepted there and how problems
 * are reported. The tests make small PNGs, list paths and pass a callback that supplies the bytes
 * of a path or returns an error text. check_hd_art_files returns the problems, which are compared
 * as a whole list, so a changed order fails as well as a changed message. In the two tests with
 * 1000 paths the callback can run on several threads, so what it shares is the unchanging pictures
 * and an atomic counter.
 */
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <test_support.hpp>
#include <vlm/content/hd_art_files.hpp>

#include "png_fixtures.hpp"

namespace {

using vlm::content::check_hd_art_files;
using vlm::content::HdArtProblem;
using vlm::test::TempDir;

TEST(HdArtFiles, ChecksEveryFileBelowHd) {
    TempDir dir;
    // 1280 x 960 is the 640 x 480 screen at 2x: exactly the bound of that scale.
    const auto pngs = vlm::content::test::make_pngs(
        dir.path(), {
                        R"({"width": 1280, "height": 960, "palette": 4, "trns": [255, 255, 255, 255], "filters": [0],
                            "colour_type": 3, "bit_depth": 2})",
                        R"({"width": 8, "height": 8, "claimed_size": [1281, 960]})",
                        R"({"width": 128, "height": 4, "colour_type": 6, "alpha": 255})",
                        R"({"width": 4, "height": 4, "colour_type": 0})",
                        R"({"width": 7, "height": 6, "colour_type": 2})",
                    });
    // The pictures are kept as strings so that the table below can mix them with plain text. The
    // indexes follow the order of the list above.
    const std::string title(pngs[0].begin(), pngs[0].end());
    // The picture is made as 8 x 8 but claims 1281 x 960, one column more than the bound at 2x, so
    // the refusal rests on the claimed size.
    const std::string wide(pngs[1].begin(), pngs[1].end());
    const std::string sprite(pngs[2].begin(), pngs[2].end());
    const std::string grey(pngs[3].begin(), pngs[3].end());
    // The height 6 is a multiple of 3 and the width 7 is not: one wrong side is enough for a
    // refusal.
    const std::string odd(pngs[4].begin(), pngs[4].end());
    // The paths fall into three groups. Those outside hd/ (hd.png, hdx/, pictures/) are passed
    // over without a problem, malformed ones below hd/ are reported by path alone, and the rest
    // are read. Letter case does not matter: HD/4X/SPRITES/T08.X32/63.PNG is accepted. Sprite
    // numbers end at 63 and have no leading zero, so 64 and 07 are refused while 7 passes.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"hd/2x/pictures/TITLE.png", title},
        {"hd/2x/pictures/menu/TITLE.png", title},
        {"HD/4X/SPRITES/T08.X32/63.PNG", sprite},
        {"hd/4x/sprites/T08.X32/64.png", sprite},
        {"hd/4x/sprites/T08.X32/07.png", sprite},
        {"hd/4x/sprites/T08.X32/7.png", sprite},
        {"hd/2x/pictures/WIDE.png", wide},
        {"hd/3x/pictures/ODD.png", odd},
        {"hd.png", "text"},
        {"hdx/2x/pictures/A.png", "text"},
        {"Hd/2X/Pictures/TEXT.png", "just some text"},
        {"hd/readme.txt", "text"},
        {"hd/2x/pictures/GREY.png", grey},
        {"hd/2x/pictures/GONE.png", ""},
        {"pictures/TITLE.png", "text"},
    };
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : files)
        paths.push_back(path);
    // Eight paths should arrive here: the first TITLE.png, 63.PNG, 7.png, WIDE, ODD, TEXT, GREY
    // and GONE.
    std::vector<std::string> read;
    const auto reader = [&](const std::string& path, std::vector<std::uint8_t>& out) -> std::optional<std::string> {
        read.push_back(path);
        // A returned text becomes the message of the problem; nullopt means that the bytes are in
        // out.
        if (path.ends_with("GONE.png")) return "entry is damaged";
        for (const auto& [name, bytes] : files)
            if (name == path) out.assign(bytes.begin(), bytes.end());
        return std::nullopt;
    };
    const std::string not_hd = "not an HD art path (expected hd/2x|3x|4x/pictures/<FILE>.png or "
                               "hd/2x|3x|4x/sprites/T01..T08.X32/<0..63>.png)";
    // Problems stand in the order of the input, with path errors and picture errors mixed, and
    // each path keeps the spelling it was given.
    const std::vector<std::string> expected = {
        "hd/2x/pictures/menu/TITLE.png: " + not_hd,
        "hd/4x/sprites/T08.X32/64.png: " + not_hd,
        "hd/4x/sprites/T08.X32/07.png: " + not_hd,
        "hd/2x/pictures/WIDE.png: PNG: size 1281 x 960 = 1229760 pixels, at most 1228800 allowed here",
        "hd/3x/pictures/ODD.png: size 7 x 6 is not a multiple of the scale 3",
        "Hd/2X/Pictures/TEXT.png: PNG: not a PNG file",
        "hd/readme.txt: " + not_hd,
        "hd/2x/pictures/GREY.png: greyscale PNG; HD art is indexed (colour type 3) with the reference palette or "
        "8-bit RGB / RGBA",
        "hd/2x/pictures/GONE.png: entry is damaged",
    };
    std::vector<std::string> found;
    for (const HdArtProblem& problem : check_hd_art_files(paths, reader))
        found.push_back(problem.path + ": " + problem.message);
    EXPECT_EQ(found, expected);
    // Only accepted HD paths are read.
    EXPECT_EQ(read.size(), 8u);
    // The bound is 640 x 480 = 307200 pixels times the square of the scale; scale 0 gives the
    // plain screen size.
    EXPECT_EQ(vlm::content::hd_art_pixel_bound(3), 9u * 307200);
    EXPECT_EQ(vlm::content::hd_art_pixel_bound(4), 16u * 307200);
    EXPECT_EQ(vlm::content::hd_art_pixel_bound(0), 307200u);
    EXPECT_TRUE(check_hd_art_files({}, reader).empty());
}

// A package of many pictures is checked on several threads at once; the problems still come out
// in the order of the paths, and every picture is read exactly once.
TEST(HdArtFiles, ManyFilesKeepTheirOrderAcrossThreads) {
    TempDir dir;
    const auto pngs = vlm::content::test::make_pngs(dir.path(), {R"({"width": 4, "height": 4, "colour_type": 2})"});
    std::vector<std::string> paths, expected;
    for (int i = 0; i < 1000; ++i) {
        // Numbers divisible by 7 get a name that is refused by path alone. There are 143 of them,
        // from 0 to 994.
        paths.push_back("hd/2x/pictures/P" + std::to_string(i) + (i % 7 == 0 ? ".txt" : ".png"));
        if (i % 7 == 0) expected.push_back(paths.back());
        // Numbers divisible by 11 fail in the reader. One divisible by both, such as 77, is never
        // read and so is expected once, from the line above.
        if (i % 11 == 0 && i % 7 != 0) expected.push_back(paths.back());
    }
    // Atomic because the reader is called from several threads.
    std::atomic<int> reads{0};
    const auto reader = [&](const std::string& path, std::vector<std::uint8_t>& out) -> std::optional<std::string> {
        ++reads;
        // The prefix up to and including P has 16 characters, so the number starts there, and stoi
        // stops at the dot.
        if (std::stoi(path.substr(16)) % 11 == 0) return "entry is damaged";
        out = pngs[0];
        return std::nullopt;
    };
    std::vector<std::string> found;
    for (const HdArtProblem& problem : check_hd_art_files(paths, reader))
        found.push_back(problem.path);
    EXPECT_EQ(found, expected);
    // The 143 refused names are not read, which leaves 857 reads.
    EXPECT_EQ(reads.load(), 1000 - 143);
}

// Pictures handed over as views of bytes the caller holds, or read into the check's own scratch
// space, give the same problems in the same order whether their total keeps the check on the
// calling thread or spreads it over several.
TEST(HdArtFiles, ViewsGiveTheSameProblemsOnOneThreadOrMany) {
    TempDir dir;
    const auto pngs = vlm::content::test::make_pngs(dir.path(), {R"({"width": 4, "height": 4, "colour_type": 2})",
                                                                 R"({"width": 4, "height": 4, "colour_type": 0})"});
    std::vector<std::string> paths, expected;
    // The order of the two conditions matters: 221 is divisible by 13 and 17 and counts as
    // greyscale, here and in the callback.
    for (int i = 0; i < 1000; ++i) {
        paths.push_back("hd/2x/pictures/P" + std::to_string(i) + ".png");
        if (i % 13 == 0)
            expected.push_back(paths.back() + ": greyscale PNG; HD art is indexed (colour type 3) with "
                                              "the reference palette or 8-bit RGB / RGBA");
        else if (i % 17 == 0)
            expected.push_back(paths.back() + ": entry is damaged");
    }
    // The callback sets bytes to the picture. It may point at memory that outlives the check or at
    // scratch, which it fills itself.
    const auto view = [&](std::string_view path, std::vector<std::uint8_t>& scratch,
                          std::span<const std::uint8_t>& bytes) -> std::optional<std::string> {
        const int i = std::stoi(std::string(path.substr(16)));
        if (i % 13 == 0) {
            bytes = pngs[1];
        } else if (i % 17 == 0) {
            return "entry is damaged";
        } else if (i % 2 == 0) {
            // Scratch is filled before the view is taken, because the assignment can move its
            // memory.
            scratch = pngs[0];
            bytes = scratch;
        } else {
            bytes = pngs[0];
        }
        return std::nullopt;
    };
    // None, and 64 MiB: the calling thread alone, and every thread the machine offers.
    const std::vector<std::string_view> path_views(paths.begin(), paths.end());
    // The total is what the caller states, not what is measured: the pictures are the same tiny
    // ones in both rounds.
    for (const std::uint64_t total : {std::uint64_t{0}, std::uint64_t{64} << 20}) {
        std::vector<std::string> found;
        for (const HdArtProblem& problem : check_hd_art_files(path_views, view, total))
            found.push_back(problem.path + ": " + problem.message);
        EXPECT_EQ(found, expected) << total << " bytes";
    }
}

} // namespace
