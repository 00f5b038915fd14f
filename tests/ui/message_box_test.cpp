/*
 * Checks the message box in three stages: text is wrapped into lines, a request is resolved
 * against the dialog and name tables into a name, portrait, clip and lines, and the resolved
 * message is shown in a box. The box tests run on a bench with a framebuffer, a pointer and an
 * input queue: input is put in first, and the next update takes it up and returns true once the
 * box has closed. Recording hooks stand in for sound.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <title_fixtures.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/ui/message_box.hpp>

namespace {

using vlm::formats::MessageTable;
using vlm::render::Framebuffer8;
using vlm::ui::MessageRequest;
using vlm::ui::PortraitRemap;
using vlm::ui::ResolvedMessage;

// A line holds 32 characters, and a full stop may follow as the 33rd: in the third case it stays
// on the first line, while an x in the same place starts the second. A word longer than a line is
// cut, so 40 letters give 32 and 8.
TEST(WrapMessage, Lines) {
    const std::string letters32(32, 'a');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // Spaces go at the start of the text and where a full line breaks, but stay inside a line and
    // at the end of one that has room. Tabs and newlines count as ordinary characters and break
    // nothing.
    const Case cases[] = {
        {"two  words", {"two words"}},
        {" lead", {"lead"}},
        {letters32 + ". next", {letters32 + ".", "next"}},
        {letters32 + "x next", {letters32, "x next"}},
        {std::string(40, 'w'), {std::string(32, 'w'), std::string(8, 'w')}},
        {"end with a space ", {"end with a space "}},
        {letters32 + " ", {letters32}},
        {"tab\tand\nbreak stay", {"tab\tand\nbreak stay"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vlm::ui::wrap_message(c.text, 4), c.lines);
    }
}

TEST(WrapMessage, FitChecks) {
    const std::string line(30, 'x');
    // Two words of 30 letters and a space make 61 characters, so each word needs its own line. Six
    // lines are cut to the 4 passed in, which is why the fit is asked for separately.
    const std::string six = line + " " + line + " " + line + " " + line + " " + line + " " + line;
    EXPECT_EQ(vlm::ui::wrap_message(six, 4).size(), 4u);
    EXPECT_FALSE(vlm::ui::fits_message_box(six));
    const std::string three = line + " " + line + " " + line;
    EXPECT_TRUE(vlm::ui::fits_message_box(three));
    EXPECT_TRUE(vlm::ui::fits_own_message(three));
    // The two checks part at the 33rd character: a full stop there passes for the box but not for
    // a caller's own text.
    EXPECT_TRUE(vlm::ui::fits_message_box(std::string(32, 'y') + ". " + line)) << "the box shows a 33-character line";
    EXPECT_FALSE(vlm::ui::fits_own_message(std::string(32, 'y') + ". " + line)) << "a 33-character line";
    EXPECT_FALSE(vlm::ui::fits_own_message(three + " four"));
}

MessageTable table(std::vector<vlm::formats::MessageRecord> records) {
    return MessageTable{82, std::move(records)};
}

// A plain speaker number picks a name record and the message number a dialog record: 5 and 1 give
// portrait 7 and variant 3, joined in F073.256. From 1000 up the request brings its own text, and
// 1105 means speaker 5 with variant 1.
TEST(ResolveMessage, SpeakersVariantsAndVoices) {
    const MessageTable dialogs = table({{0, 0, "zero"}, {0, 3, "Hello there"}});
    const MessageTable names = table({{0, 0, "n0"},
                                      {0, 0, "n1"},
                                      {0, 0, "n2"},
                                      {0, 0, "n3"},
                                      {0, 0, "n4"},
                                      {0, 7, "Hans"},
                                      {1, 7, "Kern"},
                                      {3, 1, "Other"}});
    struct Case {
        MessageRequest request;
        PortraitRemap remap;
        ResolvedMessage expected;
    };
    // Clip names are a 1, the two-digit portrait and a number: the message itself for table text
    // (1071.CD), the message plus 990 for own text, so 52 gives 1042. With the first remap flag
    // set, portraits 7 and 1 both become 31.
    const Case cases[] = {
        {{5, 1, ""}, {}, {"Hans", 7, 3, "F073.256", "1071.CD", {"Hello there"}}},
        {{1005, 5, "own"}, {}, {"Hans", 7, 0, "F070.256", "107995.CD", {"own"}}},
        {{1105, 52, "own"}, {}, {"Hans", 7, 1, "F071.256", "1071042.CD", {"own"}}},
        {{6, 0, ""}, {true, false, false, false}, {"Kern", 31, 0, "F310.256", "", {"zero"}}},
        {{7, 0, ""}, {true, false, false, false}, {"Other", 31, 0, "F310.256", "1310.CD", {"zero"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.speaker);
        const auto resolved = vlm::ui::resolve_message(c.request, dialogs, names, true, c.remap);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(*resolved, c.expected);
    }
    // An empty result is a normal answer, as for message 160, while message 9 lies past the end of
    // the dialogs and throws. Own text needs no dialog record, but its speaker is still looked up,
    // so 1020 throws for name 20.
    EXPECT_FALSE(vlm::ui::resolve_message({5, 160, ""}, dialogs, names, true, {}));
    EXPECT_FALSE(vlm::ui::resolve_message({5, 1, ""}, dialogs, names, false, {}));
    EXPECT_THROW(vlm::ui::resolve_message({5, 9, ""}, dialogs, names, true, {}), vlm::formats::FormatError);
    EXPECT_THROW(vlm::ui::resolve_message({1020, 9, "x"}, dialogs, names, true, {}), vlm::formats::FormatError);
    vlm::test::LogCapture log;
    // 100 letters need a fourth line; that is logged and does not throw.
    vlm::ui::resolve_message({1005, 5, std::string(100, 'z')}, dialogs, names, true, {});
    EXPECT_EQ(log.lines_with("own message text does not fit the box (max 3 lines of 256 px)").size(), 1u);
    // A mod's notice names its folder, whose name may hold any bytes: the line shows them escaped.
    vlm::ui::resolve_message({1005, 5, std::string(100, 'z') + "/m\x1b[2J\x07\nFATAL x\x85\x9b"}, dialogs, names, true,
                             {});
    const auto hostile = log.lines_with("\\x1b[2J\\x07\\x0aFATAL x\\x85\\x9b'");
    ASSERT_EQ(hostile.size(), 1u);
    // Escaping the line again changes nothing, so no raw control byte is left in it.
    EXPECT_EQ(vlm::log::printable(hostile[0], hostile[0].size()), hostile[0]);
}

/// A voice clip that plays until stopped, recording what was asked.
struct RecordingVoice {
    std::vector<std::string> played;
    bool playing = false;
    int stops = 0;
    // The hooks capture this, so the object has to stay where it was built.
    vlm::ui::VoiceHooks hooks{[this](const std::string& clip) { played.push_back(clip), playing = true; },
                              [this] { return playing; }, [this] { playing = false, ++stops; }};
};

class Box : public ::testing::Test {
protected:
    Box() {
        bench.pictures.pictures["F071.256"] = vlm::test::pattern_picture(96, 120, 100);
        message = {"Hans", 7, 1, "F071.256", "1071042.CD", {"line one", "line two"}};
        // The pointer is parked well away from the box, so it covers none of the pixels read
        // below.
        bench.desktop.cursor.move_to(bench.fb, {20, 20});
    }
    // Press and release are both in before the next update, which sees one finished click.
    void click(bool right) {
        bench.desktop.input.set_button(right, true);
        bench.desktop.input.set_button(right, false);
    }

    vlm::test::DesktopBench bench;
    vlm::ui::MessageBox box;
    ResolvedMessage message;
    RecordingVoice voice;
};

TEST_F(Box, ShowsPortraitAndTextAndPlaysTheVoice) {
    const Framebuffer8 before = bench.fb;
    box.open(bench.desktop, message, &voice.hooks);
    EXPECT_TRUE(bench.desktop.cursor.visible) << "the pointer shows after opening";
    EXPECT_EQ(box.x, 224);
    EXPECT_EQ(box.y, 336);
    EXPECT_EQ(bench.fb.at({box.x + 2, box.y + 6}), 100);
    // The pattern is 100 + x + 3y cut to a byte: 552 at the last pixel, stored as 40.
    EXPECT_EQ(bench.fb.at({box.x + 2 + 95, box.y + 6 + 119}), static_cast<std::uint8_t>(100 + 95 + 3 * 119));
    EXPECT_EQ(vlm::test::cell_code(bench.fb, box.x + 104, box.y + 28, 187), 'H');
    // Text rows lie 19 apart, so this l starts the second line, at 66.
    EXPECT_EQ(vlm::test::cell_code(bench.fb, box.x + 104, box.y + 47 + 19, 187), 'l');
    EXPECT_EQ(voice.played, std::vector<std::string>{"1071042.CD"});
    EXPECT_EQ(box.hits.size(), 2u);
    EXPECT_EQ(box.hits.back().kind, 0);

    click(false);
    EXPECT_FALSE(box.update(bench.desktop)) << "a left click does nothing while the voice plays";
    bench.desktop.input.push_key({vlm::ui::KeyKind::escape});
    EXPECT_FALSE(box.update(bench.desktop)) << "Esc stops the voice, the box waits";
    EXPECT_EQ(voice.stops, 1);
    EXPECT_TRUE(box.is_open);
    click(false);
    EXPECT_TRUE(box.update(bench.desktop));
    EXPECT_FALSE(box.is_open);
    // The pointer is drawn into the same framebuffer and must come off before pixels are compared.
    bench.desktop.cursor.hide(bench.fb);
    EXPECT_TRUE(vlm::test::same_pixels(bench.fb, before));
}

// Unlike Esc, which leaves the box open, a right click needs a single update to do both.
TEST_F(Box, ARightClickStopsTheVoiceAndCloses) {
    bench.desktop.cursor.show(bench.fb);
    bench.desktop.cursor.hide(bench.fb);
    const Framebuffer8 before = bench.fb;
    box.open(bench.desktop, message, &voice.hooks);
    click(true);
    EXPECT_TRUE(box.update(bench.desktop));
    EXPECT_EQ(voice.stops, 1);
    bench.desktop.cursor.hide(bench.fb);
    EXPECT_TRUE(vlm::test::same_pixels(bench.fb, before));
}

// The box area goes in ahead of the closing entry of kind 0, hence three hits. Without hooks there
// is no voice to wait for, so the first key closes the box.
TEST_F(Box, OneClickAddsTheBoxAreaAndAMissingPortraitIsLogged) {
    vlm::test::LogCapture log;
    box.one_click = true;
    message.picture_file = "F999.256";
    box.open(bench.desktop, message, nullptr);
    EXPECT_EQ(log.lines_with("portrait picture F999.256 is missing").size(), 1u);
    ASSERT_EQ(box.hits.size(), 3u);
    EXPECT_EQ(box.hits[1].x0, box.x);
    EXPECT_EQ(box.hits[1].y1, box.y + 143);
    bench.desktop.input.push_key({vlm::ui::KeyKind::character, 'q'});
    EXPECT_TRUE(box.update(bench.desktop));
}

} // namespace
