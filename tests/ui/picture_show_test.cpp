/*
 * Drives a picture show through its states: open draws the picture and the first animation frame,
 * update takes in the passed time and the input, and close puts the saved screen back. Time is
 * handed in by the tests, so frame counts and leftovers are exact. The clip runs on a clock of its
 * own, which a test has to move before the update that should notice it. Most tests end by
 * comparing the framebuffer with a snapshot taken before the show.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <title_fixtures.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/flic.hpp>
#include <vlm/formats/voc.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/picture_show.hpp>

namespace {

using vlm::formats::Flic;
using vlm::render::Framebuffer8;
using vlm::ui::PictureShow;
using State = PictureShow::State;

// The characters are converted to unsigned bytes, so values above 127 survive where char is
// signed.
std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path) {
    const std::string text = vlm::test::read_file(path);
    return {text.begin(), text.end()};
}

/// Animations written by the map screen script and a voice clip written by sox.
struct ShowFiles {
    // The numbers after the path are frames, speed, width and height: NEWS has 2 frames of 5 ms,
    // LONG has 6 of 100 ms. The script also leaves the palette and pixels that a player should
    // arrive at, which gives the tests an answer not made by the code they check.
    ShowFiles() {
        const std::string script = VLM_UI_TEST_DIR "/map_screen_data.py";
        vlm::test::run_tool_ok({"python3", script, "flc", (dir / "NEWS.FLC").string(), "2", "5", "320", "200", "ring"});
        vlm::test::run_tool_ok({"python3", script, "flc", (dir / "LONG.FLC").string(), "6", "100", "64", "48"});
        vlm::test::run_tool_ok({"sox", "-n", "-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer",
                                (dir / "NEWS.VOC").string(), "synth", "0.25", "sine", "440"});
        news = vlm::formats::read_flic_source(vlm::formats::FileSource(dir / "NEWS.FLC"));
        long_one = vlm::formats::read_flic_source(vlm::formats::FileSource(dir / "LONG.FLC"));
        news_palette = bytes_of(dir / "NEWS.FLC.palette");
        news_pixels = bytes_of(dir / "NEWS.FLC.pixels");
    }
    // The directory comes first because the constructor writes into it, and it has to last: the
    // voice reads its clip from there at the time of playing.
    vlm::test::TempDir dir;
    Flic news, long_one;
    std::vector<std::uint8_t> news_palette, news_pixels;
};

// Built at the first call and kept for the whole run, so the tools run once and pointers to the
// animations stay valid.
const ShowFiles& files() {
    static const ShowFiles instance;
    return instance;
}

/// Plays a clip for as long as the sound in its file lasts, on a clock the test moves.
struct ClipVoice {
    std::vector<std::string> played;
    std::int64_t remaining_us = 0;
    int stops = 0;
    vlm::ui::VoiceHooks hooks{[this](const std::string& clip) {
                                  played.push_back(clip);
                                  const auto voc = vlm::formats::read_voc(vlm::formats::FileSource(files().dir / clip));
                                  // Multiplied before dividing, in 64 bits, to keep the
                                  // microseconds: 2,000 samples at 8,000 a second on one channel
                                  // give 250,000.
                                  remaining_us = static_cast<std::int64_t>(voc.sound.samples.size()) * 1'000'000 /
                                                 voc.sound.rate / voc.sound.channels;
                              },
                              [this] { return remaining_us > 0; },
                              [this] {
                                  remaining_us = 0;
                                  ++stops;
                              }};
    // Stops at zero, so a step past the end of the clip leaves no debt for the next one.
    void run(std::int64_t us) { remaining_us = std::max<std::int64_t>(remaining_us - us, 0); }
};

// The animation holds a pointer, so the Flic must outlive the show that plays it. The palette is
// filled with 7 as a marker, which tells colours handed in from those read out of the file.
PictureShow::Animation animation_of(const Flic& flic) {
    PictureShow::Animation animation;
    animation.flic = &flic;
    animation.palette.fill(7);
    animation.period_us = PictureShow::frame_period_us(flic);
    return animation;
}

class Show : public ::testing::Test {
protected:
    Show() {
        // The snapshot is taken with the pointer off, since the pointer is drawn into the
        // framebuffer; it goes back on so that a show opens as it would over a live screen.
        bench.desktop.cursor.show(bench.fb);
        bench.desktop.cursor.hide(bench.fb);
        before = bench.fb;
        bench.desktop.cursor.show(bench.fb);
    }
    void press() { bench.desktop.input.set_button(false, true); }
    void release() { bench.desktop.input.set_button(false, false); }
    void open(const PictureShow::Options& options) { show.open(bench.desktop, picture, {0, 0}, &voice.hooks, options); }
    /// One click: pressed, seen, released, seen; whether the show finished.
    bool click() {
        // A show reacts to the press but moves on only after the release, so a held button cannot
        // count twice. All three updates pass no time, which keeps clicks from advancing an
        // animation.
        press();
        EXPECT_FALSE(show.update(bench.desktop, 0));
        EXPECT_EQ(show.state, State::releasing);
        EXPECT_FALSE(show.update(bench.desktop, 0)) << "the button is still down";
        release();
        return show.update(bench.desktop, 0);
    }
    ::testing::AssertionResult closed_cleanly() {
        // Closing must also bring the pointer back. It is hidden just for the comparison and shown
        // again, so that a test can open another show afterwards.
        show.close(bench.desktop);
        if (show.state != State::closed) return ::testing::AssertionFailure() << "not closed";
        if (!bench.desktop.cursor.visible) return ::testing::AssertionFailure() << "the pointer stayed hidden";
        bench.desktop.cursor.hide(bench.fb);
        const auto same = vlm::test::same_pixels(bench.fb, before);
        bench.desktop.cursor.show(bench.fb);
        return same;
    }

    vlm::test::DesktopBench bench;
    Framebuffer8 before{{640, 480}};
    vlm::formats::IndexedImage picture = vlm::test::pattern_picture(640, 480, 50);
    ClipVoice voice;
    PictureShow show;
};

// Type 0xAF12 counts milliseconds and 0xAF11 seventieths of a second, rounded down: 5 / 70 s is
// 71,428 µs. Speed 0 falls back to 125 ms, as a period of zero would never use up any time. The
// largest speeds give periods far beyond 32 bits.
TEST(PictureShowPeriod, FromTheFileSpeed) {
    struct Case {
        std::uint16_t type;
        std::uint32_t speed;
        std::int64_t period_us;
    };
    const Case cases[] = {
        {0xAF12, 0, 125'000},
        {0xAF12, 5, 5'000},
        {0xAF11, 5, 71'428},
        {0xAF11, 0xFFFF'FFFF, 61'356'675'642'857},
        {0xAF12, 0xFFFF'FFFF, 4'294'967'295'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Flic flic;
        flic.type = c.type;
        flic.speed = c.speed;
        EXPECT_EQ(PictureShow::frame_period_us(flic), c.period_us);
    }
    EXPECT_EQ(PictureShow::frame_period_us(files().news), 5'000);
}

TEST_F(Show, StillPictureWaitsForOneClick) {
    open({"", true, false, {}});
    EXPECT_EQ(show.state, State::waiting);
    EXPECT_FALSE(bench.desktop.cursor.visible) << "the pointer is off for the whole show";
    // The expected screen is drawn by a canvas of its own, at the same position, and compared
    // whole.
    EXPECT_TRUE(vlm::test::same_pixels(bench.fb, [&] {
        Framebuffer8 drawn({640, 480});
        vlm::ui::Canvas(drawn).draw_picture(picture, 0, 0);
        return drawn;
    }()));
    EXPECT_FALSE(show.update(bench.desktop, 16'000));
    EXPECT_EQ(show.state, State::waiting) << "no input, no change";
    EXPECT_TRUE(click());
    EXPECT_EQ(show.state, State::finished);
    EXPECT_TRUE(show.update(bench.desktop, 0)) << "a finished show stays finished until closed";
    EXPECT_TRUE(closed_cleanly());
}

// With nothing to play and no wait asked for, open itself reaches the end; the picture still stays
// up until close.
TEST_F(Show, WithoutWaitItIsFinishedAtOnce) {
    open({"", false, false, {}});
    EXPECT_EQ(show.state, State::finished);
    EXPECT_TRUE(show.update(bench.desktop, 0));
    EXPECT_TRUE(closed_cleanly());
}

// frame_index counts the frames drawn, so it is 1 right after opening and 2 at 5,000 µs. The last
// frame is also held for its full period, and the animation stops running at 10,000 µs. An
// animated show then asks for two clicks where a still picture asks for one.
TEST_F(Show, AnimationPlaysThenTwoClicks) {
    const Flic& flic = files().news;
    ASSERT_EQ(flic.records.size(), 3u) << "two frames and the ring frame";
    open({"", true, false, animation_of(flic)});
    EXPECT_EQ(show.state, State::animating);
    EXPECT_EQ(show.clicks_left, 2);
    EXPECT_EQ(show.frame_count, 2u) << "the ring frame is not played";
    EXPECT_EQ(show.frame_index, 1u) << "the first frame is drawn at once";
    EXPECT_EQ(bench.fb.at({270, 90}), 1) << "frame 0 starts with colour 1";
    EXPECT_EQ(show.palette[0], 7) << "taken over one period later";

    EXPECT_FALSE(show.update(bench.desktop, 4'999));
    EXPECT_EQ(show.frame_index, 1u);
    EXPECT_FALSE(show.update(bench.desktop, 1));
    EXPECT_EQ(show.frame_index, 2u);
    EXPECT_FALSE(show.update(bench.desktop, 5'000));
    EXPECT_FALSE(show.running);
    EXPECT_EQ(show.state, State::waiting);

    // The last frame, cut to 266 x 196, with the picture around it.
    for (std::int32_t y = 0; y < 200; ++y)
        for (std::int32_t x = 0; x < 320; ++x) {
            // The frame is 320 wide in its file and the picture 640, hence the two row strides.
            // Outside the cut the picture must show through untouched.
            const bool inside = x < 266 && y < 196;
            const std::uint8_t want = inside ? files().news_pixels[static_cast<std::size_t>(y * 320 + x)]
                                             : picture.pixels[static_cast<std::size_t>((y + 90) * 640 + x + 270)];
            ASSERT_EQ(bench.fb.at({270 + x, 90 + y}), want) << x << "," << y;
        }
    // The file sets 224 colours of three bytes, 672 in all; the remaining 96 bytes must still hold
    // the marker 7.
    ASSERT_EQ(files().news_palette.size(), 224u * 3);
    EXPECT_TRUE(std::equal(files().news_palette.begin(), files().news_palette.end(), show.palette.begin()));
    EXPECT_TRUE(std::all_of(show.palette.begin() + 224 * 3, show.palette.end(), [](std::uint8_t v) { return v == 7; }))
        << "entries 224..255 keep the animation's values";

    EXPECT_FALSE(click());
    EXPECT_EQ(show.state, State::waiting) << "one click of two";
    EXPECT_TRUE(click());
    EXPECT_TRUE(closed_cleanly());
}

// A position left of the screen cuts the picture: screen column 0 shows picture column 20. The
// frame moves along, to -20 + 270 = 250 and 10 + 90 = 100. The hit area keeps its full size
// instead of being cut, from -20 to 619 and from 10 to 409, which is 640 by 400.
TEST_F(Show, EverythingFollowsThePosition) {
    show.open(bench.desktop, picture, {-20, 10}, &voice.hooks, {"", true, false, animation_of(files().news)});
    EXPECT_EQ(bench.fb.at({0, 10}), picture.pixels[20]);
    EXPECT_EQ(bench.fb.at({250, 100}), 1) << "frame 0 at the position + (270, 90)";
    EXPECT_EQ(bench.fb.at({249, 100}), picture.pixels[90 * 640 + 269]);
    ASSERT_EQ(show.hits.size(), 2u);
    EXPECT_EQ(show.hits[0], vlm::ui::HitEntry::area(vlm::ui::HitKind::rect, 32, -20, 10, 619, 409, 0));
    EXPECT_TRUE(closed_cleanly());
}

// One second holds ten periods of 100 ms, but an update plays four at most, taking the index from
// 1 to 5. Of the six periods left one is kept, so a stall does not make the animation race to
// catch up.
TEST_F(Show, AtMostFourFramesPerUpdate) {
    const Flic& flic = files().long_one;
    open({"", false, false, animation_of(flic)});
    ASSERT_EQ(show.period_us, 100'000);
    EXPECT_FALSE(show.update(bench.desktop, 1'000'000));
    EXPECT_EQ(show.frame_index, 5u);
    EXPECT_EQ(show.elapsed_us, 100'000) << "a stall leaves one period over";
    EXPECT_FALSE(show.update(bench.desktop, -5'000'000));
    EXPECT_EQ(show.frame_index, 6u) << "the kept period plays a frame; a negative time adds nothing";
    EXPECT_EQ(show.elapsed_us, 0);
    // All six frames are drawn by now, and the last one still needs its full period: one
    // microsecond short does not end the show.
    EXPECT_FALSE(show.update(bench.desktop, 99'999));
    EXPECT_TRUE(show.update(bench.desktop, 1)) << "past the last frame the show ends without waiting";
    EXPECT_EQ(show.state, State::finished);
    EXPECT_TRUE(closed_cleanly());
}

// Esc ends the clip and the waiting together. The state passes through releasing as after a click,
// but with no button down the next update finishes the show, although a wait was asked for.
TEST_F(Show, EscStopsTheClipAndTheNextShowDoesNotWait) {
    open({"NEWS.VOC", true, false, {}});
    EXPECT_EQ(voice.played, std::vector<std::string>{"NEWS.VOC"});
    EXPECT_EQ(voice.remaining_us, 250'000) << "the clip lasts as long as sox made it";
    EXPECT_EQ(show.state, State::clip);
    voice.run(100'000);
    EXPECT_FALSE(show.update(bench.desktop, 100'000));
    EXPECT_EQ(show.state, State::clip);
    bench.desktop.input.push_key({vlm::ui::KeyKind::escape});
    EXPECT_FALSE(show.update(bench.desktop, 16'000));
    EXPECT_EQ(voice.stops, 1);
    EXPECT_TRUE(show.skipped);
    EXPECT_EQ(show.state, State::releasing);
    EXPECT_TRUE(show.update(bench.desktop, 16'000)) << "no further clicks";
    EXPECT_TRUE(closed_cleanly());

    // The chain goes on: skipped, the next show waits only while its clip plays.
    PictureShow::Options next{"", true, show.skipped, {}};
    open(next);
    EXPECT_EQ(show.state, State::finished);
    show.close(bench.desktop);
    next.clip = "NEWS.VOC";
    open(next);
    EXPECT_EQ(show.state, State::clip);
    EXPECT_FALSE(show.skipped) << "a clip that plays clears the skip";
    EXPECT_TRUE(closed_cleanly());
    EXPECT_EQ(voice.stops, 2) << "closing stops the clip still playing";
}

// The flag goes in with the options and is read back from the show, so a caller can pass it along
// a chain of shows.
TEST_F(Show, TheVoiceStateIsHandedInAndFollowsTheClip) {
    // Without a clip the owner's state comes back as it went in.
    for (const bool idle : {true, false}) {
        PictureShow::Options options{"", true, false, {}};
        options.voice_idle = idle;
        open(options);
        EXPECT_EQ(show.voice_idle, idle);
        EXPECT_TRUE(click());
        EXPECT_EQ(show.voice_idle, idle);
        show.close(bench.desktop);
    }
    // A clip that speaks clears it, until the clip ends by itself or is stopped.
    PictureShow::Options options{"NEWS.VOC", false, false, {}};
    options.voice_idle = true;
    open(options);
    EXPECT_FALSE(show.voice_idle);
    // 300,000 µs is more than the clip's 250,000, so it has ended before the update looks. That
    // update returns false even without a wait, as it only leaves the clip.
    voice.run(300'000);
    EXPECT_FALSE(show.update(bench.desktop, 300'000));
    EXPECT_TRUE(show.voice_idle) << "the clip has ended";
    show.close(bench.desktop);
    open(options);
    bench.desktop.input.push_key({vlm::ui::KeyKind::escape});
    EXPECT_FALSE(show.update(bench.desktop, 16'000));
    EXPECT_TRUE(show.voice_idle) << "the clip was stopped";
    show.close(bench.desktop);
    open(options);
    EXPECT_FALSE(show.voice_idle) << "closed while speaking: the owner's stop hook marks it idle";
    EXPECT_TRUE(closed_cleanly());
}

// The clip sets the length here: after three steps of 100 ms the 250 ms of sound are over, and the
// animation stops at 4 of its 6 frames. The last step still draws a frame before the end takes
// effect.
TEST_F(Show, TheAnimationEndsWithTheClip) {
    open({"NEWS.VOC", true, false, animation_of(files().long_one)});
    EXPECT_EQ(show.state, State::clip);
    EXPECT_TRUE(show.running);
    int updates = 0;
    // The limit of ten makes a clip that never ends fail the count below instead of hanging the
    // test.
    while (show.state == State::clip && updates < 10) {
        voice.run(100'000);
        EXPECT_FALSE(show.update(bench.desktop, 100'000));
        ++updates;
    }
    EXPECT_EQ(updates, 3) << "0.25 s of sound";
    EXPECT_EQ(show.frame_index, 4u) << "frames played during the clip, the last with its end";
    EXPECT_FALSE(show.running);
    EXPECT_EQ(show.state, State::waiting);
    EXPECT_FALSE(click());
    EXPECT_TRUE(click());
    EXPECT_TRUE(closed_cleanly());
}

// Without a usable animation the clip is not started either, so the show goes straight to waiting.
// It still counts as animated and therefore keeps its two clicks.
TEST_F(Show, AnAnimationThatCannotPlayKeepsTheClipSilent) {
    // A copy, because the shared animations are const and other tests use them.
    Flic empty = files().long_one;
    empty.frames = 0;
    struct Case {
        const Flic* flic;
        std::string warning;
    };
    const Case cases[] = {
        {nullptr, "picture show: no animation file; the picture stays still and no clip plays"},
        {&empty, "picture show: " + empty.name + " has no frames; the picture stays still"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        vlm::test::LogCapture log;
        PictureShow::Animation animation = animation_of(files().long_one);
        // The period and palette come from a good animation, so the missing or empty Flic is the
        // one thing that differs.
        animation.flic = c.flic;
        open({"NEWS.VOC", true, false, animation});
        EXPECT_EQ(log.lines_with(c.warning).size(), 1u);
        EXPECT_TRUE(voice.played.empty());
        EXPECT_EQ(show.state, State::waiting);
        EXPECT_TRUE(show.animated);
        EXPECT_FALSE(click());
        EXPECT_TRUE(click());
        EXPECT_TRUE(closed_cleanly());
    }
}

// The size no longer suits the chunk, so decoding the second frame fails. The failure is logged
// and ends the animation instead of leaving the show, and frame 0 stays on screen. With no wait
// asked for, the same update finishes the show.
TEST_F(Show, ABrokenFrameStopsTheAnimationWhereItWas) {
    Flic broken = files().news;
    broken.records[1].chunks[1].size = 3;
    vlm::test::LogCapture log;
    open({"", false, false, animation_of(broken)});
    const std::uint8_t first = bench.fb.at({270, 90});
    EXPECT_TRUE(show.update(bench.desktop, 5'000));
    EXPECT_EQ(log.lines_with("picture show: frame 1 of " + broken.name + ": ").size(), 1u);
    EXPECT_EQ(log.lines_with("; the animation stops").size(), 1u);
    EXPECT_EQ(bench.fb.at({270, 90}), first);
    EXPECT_TRUE(closed_cleanly());
}

// Restoring has to come before saving: otherwise the first picture would be saved as the
// background and come back on close. One slot in use shows that the first one was given back.
TEST_F(Show, OpeningOverAnOpenShowPutsItsBackgroundBackFirst) {
    open({"", true, false, {}});
    // Starting the pattern at 150 instead of 50 tells the two pictures apart at the corner.
    picture = vlm::test::pattern_picture(640, 480, 150);
    open({"", true, false, {}});
    EXPECT_EQ(bench.fb.at({0, 0}), 150);
    EXPECT_EQ(bench.desktop.backgrounds.slots_used(), 1u);
    EXPECT_TRUE(closed_cleanly());
}

// Small saved areas use up all the slots, so the show has none for its background. It opens and
// draws all the same, but close can then only log the loss and leave the picture standing, so the
// usual comparison with the snapshot is not made.
TEST_F(Show, WithoutAFreeSlotThePictureStays) {
    for (std::int32_t id = 0; id < static_cast<std::int32_t>(vlm::ui::BackgroundStack::slot_count); ++id)
        ASSERT_TRUE(bench.desktop.backgrounds.save(bench.desktop.canvas, id, 0, 0, 4, 4));
    vlm::test::LogCapture log;
    open({"", false, false, {}});
    EXPECT_EQ(bench.fb.at({5, 5}), picture.pixels[5 * 640 + 5]);
    show.close(bench.desktop);
    EXPECT_EQ(log.lines_with("picture show at 0,0: no saved background to restore").size(), 1u);
    EXPECT_EQ(bench.fb.at({300, 300}), picture.pixels[300 * 640 + 300]);
}

} // namespace
