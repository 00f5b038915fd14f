/*
 * Checks how company names are read from BRAND.DAT: nine-byte records, eight usable characters
 * each, and a warning when data runs short. A fake source serves generated records cut to chosen
 * lengths, and a log capture counts the warnings.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/brand_names.hpp>
#include <vlm/ui/desktop.hpp>

#include "log_capture.hpp"

namespace {

class OneFile final : public vlm::ui::PictureSource {
public:
    explicit OneFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    const vlm::formats::IndexedImage* picture(std::string_view) override { return nullptr; }
    // Answers to this exact name alone; a request for another file gets no bytes.
    std::vector<std::uint8_t> data_file(std::string_view name) override {
        return name == "BRAND.DAT" ? bytes_ : std::vector<std::uint8_t>{};
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// Names are padded with zeros to nine bytes. Record 3 fills all eight characters and has no zero
// after it, so a reader that looks for a terminator would run into the X.
std::vector<std::uint8_t> records(std::size_t count) {
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = i == 3 ? "LONGNAME" : "CO" + std::to_string(i);
        std::string record = name + std::string(9 - name.size(), '\0');
        if (i == 3) record[8] = 'X'; // the ninth byte is never part of a name
        data.insert(data.end(), record.begin(), record.end());
    }
    return data;
}

} // namespace

TEST(BrandNames, RecordsOfNineBytesGiveNamesOfEight) {
    struct Case {
        std::size_t bytes;
        std::string name3;
        std::string name35;
        bool warned;
    };
    // clang-format off
    const Case cases[] = {
        {324, "LONGNAME", "CO35", false},
        {400, "LONGNAME", "CO35", false}, // more data than names: the rest is unread
        {318, "LONGNAME", "CO3",  true},  // cut inside the last record
        {30,  "LON",      "",     true},
        {0,   "",         "",     true},
    };
    // clang-format on
    for (const auto& c : cases) {
        // 45 records make 405 bytes, so each resize cuts. At 318, record 35 starts at 315 and
        // keeps three bytes, "CO3"; at 30, record 3 keeps "LON".
        std::vector<std::uint8_t> data = records(45);
        data.resize(c.bytes);
        const vlm::test::LogCapture log;
        OneFile file(data);
        const auto names = vlm::app::load_brand_names(&file);
        EXPECT_EQ(names[3], c.name3) << c.bytes;
        EXPECT_EQ(names[35], c.name35) << c.bytes;
        EXPECT_EQ(names[0], c.bytes >= 9 ? "CO0" : "") << c.bytes;
        EXPECT_EQ(log.lines_with("company names missing").size(), c.warned ? 1u : 0u) << c.bytes;
    }
    const vlm::test::LogCapture log;
    // No source at all counts as a file of 0 bytes: empty names and one warning.
    EXPECT_EQ(vlm::app::load_brand_names(nullptr)[0], "");
    EXPECT_EQ(log.lines_with("BRAND.DAT has 0 bytes").size(), 1u);
}
