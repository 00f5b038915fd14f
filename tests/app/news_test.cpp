/*
 * Checks the pure helpers that turn a news number into file names, a message number and a
 * headline, and that fill a value into a text.
 */
#include <gtest/gtest.h>

#include <vlm/app/news.hpp>

namespace {

using namespace vlm::app;

TEST(News, FileNames) {
    EXPECT_EQ(news_page_name(7), "NEWS0007.256");
    EXPECT_EQ(news_palette_name(7), "NEWS0007.PAL");
    EXPECT_EQ(news_video_name(7), "RE_007.FLC");
    EXPECT_EQ(news_still_name(149), "RE_149.256");
    // The flag picks JOURNAL1 or JOURNAL0. Number 57 has its own photo, while 58 and 121 use
    // PHOTO8.
    EXPECT_EQ(news_picture_names(58, true), "JOURNAL1+TITRE58+PHOTO8.256");
    EXPECT_EQ(news_picture_names(57, false), "JOURNAL0+TITRE57+PHOTO57.256");
    EXPECT_EQ(news_picture_names(121, false), "JOURNAL0+TITRE121+PHOTO8.256");
}

TEST(News, MessageNumbersAndHeadlines) {
    struct Case {
        int id, message;
    };
    // Numbers without a message, and those outside the range such as -1 and 150, give 0.
    const Case cases[] = {{0, 0}, {1, 149}, {6, 0}, {30, 168}, {133, 161}, {149, 0}, {150, 0}, {-1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(news_message_number(c.id), c.message) << c.id;

    EXPECT_EQ(news_headline(140, true), "BRANCHENBOOM");
    EXPECT_EQ(news_headline(149, false), "SECTOR BOOM");
    EXPECT_EQ(news_headline(7, false), "NEWS REPORT");
    EXPECT_EQ(news_headline(150, false), "NEWS REPORT");
    EXPECT_EQ(news_headline(96, false), "SKI WORLD CHAMPIONSHIP IN TOWN");
    EXPECT_EQ(news_headline(6, true), "WINTEREINBRUCH");
}

TEST(News, FillsTheFirstPlaceholder) {
    struct Case {
        const char *text, *filled;
    };
    // Only the leftmost placeholder is replaced, whichever kind it is. An unfinished one such as
    // "%l" stays as it is.
    const Case cases[] = {
        {"%ld DM and %s", "7 DM and %s"},
        {"%s has %ld", "7 has %ld"},
        {"none", "none"},
        {"%", "%"},
        {"%l", "%l"},
        {"a%sb%s", "a7b%s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fill_placeholder(c.text, "7"), c.filled) << c.text;
}

} // namespace
