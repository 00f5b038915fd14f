/*
 * Checks the conversion between the game's one-byte text codes and UTF-8 in both directions. Codes
 * without a character become U+FFFD, and characters without a code become '?'; a text with such
 * losses is logged once, with a count. Lower-case letters fold to capitals, so the round trip
 * holds when it starts from mapped codes but not from arbitrary UTF-8.
 */
#include <string>

#include <gtest/gtest.h>

#include <vlm/formats/game_text.hpp>

#include "log_capture.hpp"

namespace {

using vlm::formats::game_text_to_utf8;
using vlm::formats::utf8_to_game_text;

TEST(GameText, ToUtf8) {
    EXPECT_EQ(game_text_to_utf8("\x66\x69"), "\u00C4\u00DF");
    // The explicit length 3 keeps the NUL inside the string; code 0 becomes U+FFFD and conversion
    // goes on behind it.
    EXPECT_EQ(game_text_to_utf8(std::string("A\0B", 3)), "A\uFFFDB");
    EXPECT_EQ(game_text_to_utf8("\x62\x63\x65\x67\x68\x6A"), "\u00BF\u00A1\u2030\u00D6\u00DC\u25B2");
    EXPECT_EQ(game_text_to_utf8("\x60\x61\x64\x6B\xFF"), "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(game_text_to_utf8(""), "");
}

TEST(GameText, FromUtf8) {
    EXPECT_EQ(utf8_to_game_text("Straße"), "\x53\x54\x52\x41\x69\x45");
    EXPECT_EQ(utf8_to_game_text("ä"), "\x66");
    EXPECT_EQ(utf8_to_game_text("Ä"), "\x66");
    EXPECT_EQ(utf8_to_game_text("öÖüÜ"), "\x67\x67\x68\x68");
    EXPECT_EQ(utf8_to_game_text("¿¡‰▲"), "\x62\x63\x65\x6A");
    EXPECT_EQ(utf8_to_game_text("A\nB"), "A?B");
    EXPECT_EQ(utf8_to_game_text("`{|}~"), "?????");
    // Lenient decoding: a cut-off or broken sequence costs its lead byte only.
    EXPECT_EQ(utf8_to_game_text("\xC3"), "?");
    // The literal is split because \xC3A would be read as one longer hex escape.
    EXPECT_EQ(utf8_to_game_text("\xC3"
                                "A"),
              "?A");
    // E2 costs one '?', and the stray 80 behind it then costs its own.
    EXPECT_EQ(utf8_to_game_text("\xE2\x80"), "??");
    EXPECT_EQ(utf8_to_game_text("\x80\xBF\xF8"), "???");
    EXPECT_EQ(utf8_to_game_text("\xF0\x9F\x98\x80"), "?"); // outside the plane, one character
    EXPECT_EQ(utf8_to_game_text("\xED\xA0\x80"), "?");     // a surrogate
    // Overlong forms must not smuggle in the characters they disguise.
    EXPECT_EQ(utf8_to_game_text("\xC1\x81"), "?");
    EXPECT_EQ(utf8_to_game_text("\xE0\x80\xA0"), "?");
}

TEST(GameText, RoundTripsEveryMappedCode) {
    std::string all;
    // Of the 75 codes from 0x20 to 0x6A, the three without a character are left out: they would
    // come back as '?'.
    for (int code = 0x20; code <= 0x6A; ++code)
        if (code < 0x60 || (code != 0x60 && code != 0x61 && code != 0x64)) all += static_cast<char>(code);
    EXPECT_EQ(utf8_to_game_text(game_text_to_utf8(all)), all);
    EXPECT_EQ(game_text_to_utf8(utf8_to_game_text("Straße")), "STRA\u00DFE");
}

TEST(GameText, LogsOncePerText) {
    vlm::test::LogCapture log;
    EXPECT_EQ(game_text_to_utf8("\x01\x02\x03OK\xFF"), "\uFFFD\uFFFD\uFFFDOK\uFFFD");
    // The message names the first such code, 0x01, and counts 01, 02, 03 and FF.
    const auto to = log.lines_with("has no known Unicode mapping");
    ASSERT_EQ(to.size(), 1u);
    EXPECT_TRUE(to[0].ends_with("game text code 0x01 has no known Unicode mapping (4 such codes in the text)"))
        << to[0];

    EXPECT_EQ(utf8_to_game_text("{a}\n"), "?A??");
    const auto from = log.lines_with("has no game text code");
    ASSERT_EQ(from.size(), 1u);
    EXPECT_TRUE(from[0].ends_with("U+007B has no game text code; replaced by '?' (3 such characters in the text)"))
        << from[0];
}

} // namespace
