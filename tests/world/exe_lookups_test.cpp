/*
 * Pins down how bytes, words and texts are looked up by segment offset in a list of windows that
 * may overlap or leave gaps. Each test builds one window list by hand and probes it at the edges,
 * where a failed lookup gives nullopt.
 */
#include <gtest/gtest.h>

#include <vlm/world/exe_tables.hpp>

namespace {

using namespace vlm::world;

// Embedded NULs are kept and no terminator is added.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(DgroupLookups, BytesAndWordsAcrossWindows) {
    const std::vector<DgroupWindow> windows = {{0x100, {1, 2, 3}}, {0x103, {4}}, {0x101, {9, 9}}, {0x200, {7}}};
    EXPECT_EQ(dgroup_byte(windows, 0x101), 2); // the first window in list order wins
    EXPECT_EQ(dgroup_byte(windows, 0x103), 4);
    EXPECT_EQ(dgroup_byte(windows, 0x104), std::nullopt);
    EXPECT_EQ(dgroup_byte(windows, 0xFF), std::nullopt);
    EXPECT_EQ(dgroup_word(windows, 0x100), 0x0201);
    EXPECT_EQ(dgroup_word(windows, 0x102), 0x0403); // the high byte from the next window
    // The low byte exists but 0x201 is in no window, so there is no half-read word.
    EXPECT_EQ(dgroup_word(windows, 0x200), std::nullopt);
    EXPECT_EQ(dgroup_word(windows, -1), std::nullopt);
    EXPECT_EQ(dgroup_byte({}, 0), std::nullopt);
}

TEST(DgroupLookups, Texts) {
    // With 300 characters, this text is too long from its start but just fits the limit of 255
    // when read from 45 characters in.
    std::vector<std::uint8_t> long_text(300, 'x');
    long_text.push_back(0);
    std::vector<std::uint8_t> longest(255, 'y');
    longest.push_back(0);
    const std::vector<DgroupWindow> windows = {
        {0x3000, bytes_of(std::string_view("HELLO\0WORLD\0CUT", 15))},
        {0x3006, bytes_of("other")}, // starts at 0x3006: only it is searched there
        {0x3100, bytes_of("no end")},
        {0x4000, long_text},
        {0x5000, longest},
        {0x6000, {0}},
    };
    EXPECT_EQ(dgroup_text(windows, 0x3000), "HELLO");
    EXPECT_EQ(dgroup_text(windows, 0x3002), "LLO");
    EXPECT_EQ(dgroup_text(windows, 0x3005), "");
    EXPECT_EQ(dgroup_text(windows, 0x3006), std::nullopt);
    // No window starts at 0x3007, so the first one that covers it is searched, unlike at 0x3006.
    EXPECT_EQ(dgroup_text(windows, 0x3007), "ORLD");
    EXPECT_EQ(dgroup_text(windows, 0x300C), std::nullopt); // no NUL before the window ends
    EXPECT_EQ(dgroup_text(windows, 0x3100), std::nullopt);
    EXPECT_EQ(dgroup_text(windows, 0x4000), std::nullopt); // more than 255 characters
    EXPECT_EQ(dgroup_text(windows, 0x4000 + 45), std::string(255, 'x'));
    EXPECT_EQ(dgroup_text(windows, 0x5000), std::string(255, 'y'));
    EXPECT_EQ(dgroup_text(windows, 0x6000), "");
    EXPECT_EQ(dgroup_text(windows, 0x7000), std::nullopt);
    EXPECT_EQ(dgroup_text({}, 0x3000), std::nullopt);
}

} // namespace
