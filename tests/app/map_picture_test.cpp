#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vlm/app/map_picture.hpp>

#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm;

TEST(MapPicturePath, FirstFreeNameThenTheLastResort) {
    test::TempDir dir;
    const fs::path folder = dir / "export";
    EXPECT_EQ(app::map_picture_path(folder, "20260102-030405", content::ImageFormat::png),
              folder / "R9MAP-20260102-030405.PNG");
    fs::create_directories(folder);
    const auto touch = [](const fs::path& p) { std::ofstream(p) << ""; };
    touch(folder / "R9MAP-S.BMP");
    EXPECT_EQ(app::map_picture_path(folder, "S", content::ImageFormat::bmp), folder / "R9MAP-S-2.BMP");
    EXPECT_EQ(app::map_picture_path(folder, "S", content::ImageFormat::jpg), folder / "R9MAP-S.JPG");
    for (int n = 2; n <= 999; ++n)
        touch(folder / fmt::format("R9MAP-S-{}.BMP", n));
    EXPECT_EQ(app::map_picture_path(folder, "S", content::ImageFormat::bmp), folder / "R9MAP-S-x.BMP");
}

TEST(MapPicturePath, StampIsLocalTimeToTheSecond) {
    const std::string stamp = app::picture_stamp(std::chrono::system_clock::now());
    EXPECT_TRUE(std::regex_match(stamp, std::regex("[0-9]{8}-[0-9]{6}"))) << stamp;
}
