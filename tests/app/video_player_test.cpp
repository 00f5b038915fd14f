/*
 * Plays short generated videos and checks how playlists are found and read, which frame shows
 * after a given time, how frames are scaled, and when the game starts or skips videos. VideoFolder
 * makes the data files and records the names asked for. video_playlist turns an event into lists
 * of paths, and VideoPlayer walks through them as update hands it elapsed microseconds, with draw
 * painting the current frame. The GameVideos tests run the same path through a whole application,
 * one frame call at a time. Since the videos' pixels follow a formula, a picture can be checked
 * without stored images.
 */
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_app.hpp>
#include <vlm/app/video_player.hpp>
#include <vlm/formats/mux.hpp>

#include "game_app_fixture.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
namespace ui = vlm::ui;
using namespace vlm::app;
using vlm::render::Framebuffer8;
using vlm::render::Size;

namespace {

/// The pixel that video_data.py gives frame `f` at (x, y).
std::uint8_t source_pixel(int f, int x, int y) {
    // The result lies between 1 and 200, so a video pixel can't be taken for the border's 0. Frame
    // 0 has 1 at its corner and frame 1 has 8, which tells them apart.
    return static_cast<std::uint8_t>((x * 3 + y * 5 + f * 7) % 200 + 1);
}

/// A data folder of video_data.py, looked up by exact name as the data set does after its own
/// case folding; `extra` names more files.
struct VideoFolder {
    // A script writes the files, so python3 must be there to run these tests.
    VideoFolder() {
        vlm::test::run_tool_ok(
            {"python3", std::string(VLM_SOURCE_ROOT) + "tests/app/video_data.py", dir.path().string()});
    }
    DataFileLookup lookup() const {
        // The function captures this, so the folder must outlive whatever holds the lookup. A name
        // is noted before the file is looked for, so missing files appear in asked too.
        return [this](std::string_view name) -> std::optional<fs::path> {
            asked.emplace_back(name);
            const fs::path path = dir / std::string(name);
            if (fs::exists(path)) return path;
            return std::nullopt;
        };
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    vlm::test::TempDir dir;
    mutable std::vector<std::string> asked;
};

/// Whether the screen shows frame `f` of the 320 x 200 video doubled into rows `top`..`top`+399
/// with every other row at index 0.
void expect_doubled_frame(const Framebuffer8& screen, int f, int top) {
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const bool inside = y >= top && y < top + 400;
            const std::uint8_t want = inside ? source_pixel(f, x / 2, (y - top) / 2) : 0;
            // ASSERT leaves this helper at the first wrong pixel, which gives one message instead
            // of one for each of them; the calling test goes on.
            ASSERT_EQ(screen.at({x, y}), want) << "frame " << f << " at (" << x << ", " << y << ")";
        }
}

// A German game tries its own list first and falls back to the common one. Names are looked up in
// upper case, so missing.mux is asked for as MISSING.MUX, then logged and left out while the rest
// of the list is kept.
TEST(VideoPlayer, PlaysTheLoseListOfAGermanGameFromTheEnglishFallback) {
    vlm::test::LogCapture log("video=debug");
    VideoFolder folder;
    const std::vector<VideoList> lists = video_playlist(VideoEvent::lose, true, folder.lookup());
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].size(), 1u);
    EXPECT_EQ(lists[0][0], folder.dir / "VIDEO1.MUX");
    EXPECT_EQ(folder.asked, (std::vector<std::string>{"MUXSLHP.CFG", "MUXSLOSH.CFG", "VIDEO1.MUX", "MISSING.MUX"}));
    EXPECT_EQ(log.lines_with("MUXSLHP.CFG not in the data folder; using MUXSLOSH.CFG").size(), 1u);
    EXPECT_EQ(log.lines_with("MUXSLOSH.CFG names missing.mux, which is not in the data folder; skipped").size(), 1u);

    VideoPlayer player(lists);
    // Filled with 77, so that a draw that paints nothing can be told from one that clears to 0.
    Framebuffer8 screen(Size{640, 480}, 77);
    EXPECT_EQ(player.palette().bytes, vlm::formats::Palette{}.bytes) << "black before the first frame";
    player.draw(screen, true);
    EXPECT_EQ(screen.at({0, 0}), 77) << "nothing drawn before the first frame";

    // The constructor opens nothing visible; the first update, even with no time passed, starts
    // the video and shows frame 0.
    ASSERT_TRUE(player.update(0, nullptr));
    EXPECT_EQ(player.frame_index(), 0);
    EXPECT_EQ(player.video_size(), (Size{320, 200}));
    EXPECT_EQ(log.lines_with("VIDEO1.MUX: 320x200, 2 frames, 0.5 s").size(), 1u);
    EXPECT_EQ(log.lines_with("playing ").size(), 1u);
    player.draw(screen, true);
    // Doubling gives 400 rows, and centring them in 480 leaves 40 above and below.
    expect_doubled_frame(screen, 0, 40);
    // 256 colours of three bytes, with 6-bit values moved up by two bits as the palette reader
    // expects them.
    std::vector<std::uint8_t> chunk(768);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<std::uint8_t>(((i * 7) % 64) << 2);
    EXPECT_EQ(player.palette().bytes, vlm::formats::mux_palette(chunk, "palette").bytes);

    ASSERT_TRUE(player.update(120'002, nullptr));
    EXPECT_EQ(player.frame_index(), 1);
    player.draw(screen, true);
    expect_doubled_frame(screen, 1, 40);

    // The sound outlasts the two frames: the last one stays until 499,954 us.
    EXPECT_TRUE(player.update(379'951, nullptr));
    EXPECT_EQ(player.frame_index(), 1);
    // 120,002 and 379,951 add up to 499,953, one microsecond short of the end, so the single one
    // added here has to finish the player.
    EXPECT_FALSE(player.update(1, nullptr));
    EXPECT_TRUE(player.finished());
    EXPECT_EQ(player.frame_index(), -1);
    EXPECT_EQ(log.lines_with("ended at frame 1").size(), 1u);
}

// The lookup finds nothing, so all candidates for an event get asked for. A German game tries the
// name ending in HP before the common one, other languages ask for the common one directly, and
// the intro's first list is the same for both. An unknown event asks for nothing.
TEST(VideoPlayer, LooksUpTheListsOfEachEventInOrder) {
    struct Case {
        VideoEvent event;
        bool german;
        std::vector<std::string> asked;
    };
    // clang-format off
    const Case cases[] = {
        {VideoEvent::intro, true,  {"MUXS1.CFG", "MUXS2HP.CFG", "MUXS2H.CFG"}},
        {VideoEvent::intro, false, {"MUXS1.CFG", "MUXS2H.CFG"}},
        {VideoEvent::lose,  true,  {"MUXSLHP.CFG", "MUXSLOSH.CFG"}},
        {VideoEvent::lose,  false, {"MUXSLOSH.CFG"}},
        {VideoEvent::win,   true,  {"MUXSWHP.CFG", "MUXSWINH.CFG"}},
        {VideoEvent::win,   false, {"MUXSWINH.CFG"}},
        {static_cast<VideoEvent>(3), true, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        const auto lists = video_playlist(c.event, c.german, [&](std::string_view name) -> std::optional<fs::path> {
            asked.emplace_back(name);
            return std::nullopt;
        });
        EXPECT_TRUE(lists.empty());
        EXPECT_EQ(asked, c.asked) << static_cast<int>(c.event) << " " << c.german;
    }
    EXPECT_TRUE(video_playlist(VideoEvent::intro, true, {}).empty()) << "no lookup, no videos";
}

// A list that was read but yields no video still counts as a step, empty; a list that can't be
// read is left out altogether. Lines may end in CR, LF or both, and blanks around a name are
// dropped. The size limit is inclusive: nine name bytes plus 65,527 line ends make exactly 64 KiB
// and are accepted.
TEST(VideoPlayer, ReadsListsWholeAndSkipsTheOnesThatCannotBeRead) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t videos; ///< in the one list; 0: an empty step
        bool left_out;      ///< the list is not a step at all
        const char* logged;
    };
    // clang-format off
    const Case cases[] = {
        {"LF ends",                  "small.mux\nvideo1.mux\n",             2, false, nullptr},
        {"CR ends, no last end",     "\tSMALL.MUX\rVideo1.Mux",            2, false, nullptr},
        {"blank lines only",         "\r\n \r\n\t\n",                       0, false, nullptr},
        {"only missing names",       "nothing.mux\r\nnone.mux\r\n",         0, false, "names none.mux, which is not"},
        {"larger than 64 KiB",       std::string(64 * 1024 + 1, '\n'),      0, true,  "MUXSLOSH.CFG cannot be read; skipped"},
        {"exactly 64 KiB",           "small.mux" + std::string(64 * 1024 - 9, '\n'), 1, false, nullptr},
        {"a control byte in a name", std::string("bad\x01.mux\nsmall.mux"), 1, false, "names bad\\x01.mux"},
    };
    // clang-format on
    VideoFolder folder;
    for (const Case& c : cases) {
        vlm::test::LogCapture log;
        // Each row overwrites the same file, so a row doesn't depend on the one before.
        folder.write("MUXSLOSH.CFG", c.bytes);
        const auto lists = video_playlist(VideoEvent::lose, false, folder.lookup());
        if (c.left_out) {
            EXPECT_TRUE(lists.empty()) << c.what;
        } else {
            ASSERT_EQ(lists.size(), 1u) << c.what;
            EXPECT_EQ(lists[0].size(), c.videos) << c.what;
        }
        if (c.logged) {
            EXPECT_EQ(log.lines_with(c.logged).size(), 1u) << c.what;
        }
    }

    // A pipe under the list's name is refused at once, not waited on.
    vlm::test::LogCapture log;
    // The regular file has to go first, since mkfifo fails on a name that exists. Opening a pipe
    // for reading normally waits for a writer, so without the refusal this test would hang.
    fs::remove(folder.dir / "MUXSLOSH.CFG");
    ASSERT_EQ(::mkfifo((folder.dir / "MUXSLOSH.CFG").c_str(), 0600), 0);
    EXPECT_TRUE(video_playlist(VideoEvent::lose, false, folder.lookup()).empty());
    EXPECT_EQ(log.lines_with("MUXSLOSH.CFG cannot be read; skipped").size(), 1u);
}

TEST(VideoPlayer, PassesOverVideosThatCannotBePlayedAndSkipsOnRequest) {
    vlm::test::LogCapture log;
    VideoFolder folder;
    const fs::path video = folder.dir / "VIDEO1.MUX";
    const fs::path small = folder.dir / "SMALL.MUX";
    const fs::path broken = folder.dir / "BROKEN.MUX";
    ASSERT_EQ(::mkfifo((folder.dir / "PIPE.MUX").c_str(), 0600), 0);
    // Three lists, so that the steps below can let a video end, skip single videos and skip whole
    // lists, in this order.
    VideoPlayer player({{small, broken, folder.dir / "PIPE.MUX", video}, {small, video}, {video}});

    // A video without sound lasts its frames' time; the unplayable ones are reported once each.
    ASSERT_TRUE(player.update(0, nullptr));
    EXPECT_EQ(player.current_name(), vlm::log::to_utf8(small));
    // The time ends SMALL.MUX, and the same call passes over the broken file and the pipe to reach
    // VIDEO1.MUX, so no update goes by without a picture.
    EXPECT_TRUE(player.update(120'002, nullptr)) << "the next video starts in the call the last one ends";
    EXPECT_EQ(player.current_name(), vlm::log::to_utf8(video));
    EXPECT_EQ(player.frame_index(), 0);
    EXPECT_EQ(log.lines_with("BROKEN.MUX cannot be played: ").size(), 1u);
    EXPECT_EQ(log.lines_with("PIPE.MUX cannot be played: ").size(), 1u);

    // A late frame decodes every frame due at once.
    EXPECT_TRUE(player.update(300'000, nullptr));
    EXPECT_EQ(player.frame_index(), 1);

    // Skipping a video goes on with the next of the list, skipping a list with the next list.
    player.skip_list(nullptr);
    // Skipping just closes the current video, hence the index of -1; the next one starts with the
    // following update.
    EXPECT_EQ(player.frame_index(), -1);
    ASSERT_TRUE(player.update(0, nullptr));
    EXPECT_EQ(player.current_name(), vlm::log::to_utf8(small));
    player.skip_video(nullptr);
    ASSERT_TRUE(player.update(0, nullptr));
    EXPECT_EQ(player.current_name(), vlm::log::to_utf8(video));
    player.skip_video(nullptr);
    ASSERT_TRUE(player.update(0, nullptr)) << "the last list";
    player.skip_list(nullptr);
    EXPECT_FALSE(player.update(0, nullptr));
    EXPECT_TRUE(player.finished());
    // Lists are numbered from 1. List 2 has no such line because its videos were skipped one by
    // one.
    EXPECT_EQ(log.lines_with("rest of video list 1 skipped").size(), 1u);
    EXPECT_EQ(log.lines_with("rest of video list 3 skipped").size(), 1u);
    // One line, not two: in the first list SMALL.MUX ran to its end by itself.
    EXPECT_EQ(log.lines_with("SMALL.MUX skipped").size(), 1u);

    // A frame that cannot be decoded ends its video; the next one starts in the same call.
    VideoPlayer bad({{folder.dir / "BADFRAME.MUX", small}});
    // The first frame still decodes; the second, due after 120,002 microseconds, is the one that
    // fails.
    ASSERT_TRUE(bad.update(0, nullptr));
    ASSERT_TRUE(bad.update(120'002, nullptr));
    EXPECT_EQ(bad.current_name(), vlm::log::to_utf8(small));
    EXPECT_EQ(bad.frame_index(), 0);
    EXPECT_EQ(log.lines_with("; the rest of the video is skipped").size(), 1u);
}

TEST(VideoPlayer, DrawsScaledInClassicAndOtherSizesUnscaledAndCentred) {
    VideoFolder folder;
    {
        // Classic: all 480 rows, each source row 2 or 3 times.
        VideoPlayer player({{folder.dir / "VIDEO1.MUX"}});
        ASSERT_TRUE(player.update(0, nullptr));
        Framebuffer8 screen(Size{640, 480}, 77);
        player.draw(screen, false);
        // The 200 rows stretch by 2.4: screen rows 0 to 2 show source row 0, rows 3 and 4 row 1.
        // Every seventh column is enough, and the odd step hits both halves of doubled pixels.
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; x += 7)
                ASSERT_EQ(screen.at({x, y}), source_pixel(0, x / 2, y * 200 / 480)) << x << ", " << y;
    }
    // SMALL.MUX is 4 x 3. Its place is half the difference in size, rounded towards zero: (10 - 4)
    // / 2 = 3, (3 - 4) / 2 = 0 and (2 - 4) / 2 = -1. The middle row would give -1 if the division
    // rounded down.
    struct Case {
        Size screen;
        int left, top; ///< where the video's pixel (0, 0) lands; may be outside
    };
    // clang-format off
    const Case cases[] = {
        {{10, 9}, 3, 3},
        {{3, 2},  0, 0},  // cut on the right and at the bottom
        {{2, 1},  -1, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        VideoPlayer player({{folder.dir / "SMALL.MUX"}});
        ASSERT_TRUE(player.update(0, nullptr));
        Framebuffer8 screen(c.screen, 77);
        player.draw(screen, true);
        for (int y = 0; y < c.screen.height; ++y)
            for (int x = 0; x < c.screen.width; ++x) {
                const int sx = x - c.left;
                const int sy = y - c.top;
                const bool inside = sx >= 0 && sx < 4 && sy >= 0 && sy < 3;
                EXPECT_EQ(screen.at({x, y}), inside ? source_pixel(0, sx, sy) : 0)
                    << c.screen.width << "x" << c.screen.height << " at " << x << ", " << y;
            }
    }
}

class GameVideos : public vlm::test::GameAppOverGeneratedData {
protected:
    // About one sixtieth of a second, far less than the first frame's time, so a few frame calls
    // keep the video on frame 0.
    static constexpr std::int64_t frame_us = 16'667;

    /// An application on its title screen whose data folder is `folder`'s.
    std::unique_ptr<GameApp> title_app(const VideoFolder& folder, Settings settings = {}) {
        auto app = make_app(std::move(settings));
        // The application keeps the lookup, which refers to the folder, so a test must declare the
        // folder before the application. It is set ahead of the first frame.
        app->resources.data_file = folder.lookup();
        app->frame(frame_us, false);
        return app;
    }
};

// A missing list and a list of missing names lead to the same result: no player and a line in the
// log. The switch in the settings counts in modern mode alone, as Classic plays the videos
// regardless. Classic fills the canvas from row 0, while modern mode starts at row 40.
TEST_F(GameVideos, PlayOnTheTitleScreenUnlessSwitchedOffOrMissing) {
    VideoFolder folder;
    struct Case {
        const char* what;
        bool mux_videos;
        bool classic;
        const char* list; ///< MUXSLOSH.CFG's text; null: no list
        const char* logged;
        int first_row; ///< the first row the video covers; -1: no video plays
    };
    // clang-format off
    const Case cases[] = {
        {"on",               true,  false, "video1.mux", "videos: 1 step(s), German voices", 40},
        {"switched off",     false, false, "video1.mux", "videos are switched off in Optionen", -1},
        {"off, but Classic", false, true,  "video1.mux", "videos: 1 step(s), German voices", 0},
        {"no list",          true,  false, nullptr,      "no videos for this event in the data folder", -1},
        {"only missing",     true,  false, "gone.mux",   "no videos for this event in the data folder", -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vlm::test::LogCapture log;
        if (c.list)
            folder.write("MUXSLOSH.CFG", c.list);
        else
            fs::remove(folder.dir / "MUXSLOSH.CFG");
        Settings settings;
        settings.mux_videos = c.mux_videos;
        settings.modern.classic = c.classic;
        auto app = title_app(folder, settings);
        app->play_videos(VideoEvent::lose);
        EXPECT_EQ(log.lines_with(c.logged).size(), 1u);
        ASSERT_EQ(app->video_player != nullptr, c.first_row >= 0);
        if (c.first_row < 0) continue;
        // play_videos just prepares the player; a frame has to run before there is a picture in
        // the framebuffer.
        app->frame(frame_us, false);
        ASSERT_NE(app->video_player, nullptr);
        // A video that leaves rows of the canvas free is shown alone, fitted to the window; Classic
        // shows the canvas as it is.
        EXPECT_EQ(app->hd_view().has_value(), c.first_row > 0);
        if (c.first_row > 0) {
            EXPECT_EQ(app->framebuffer.at({0, c.first_row - 1}), 0);
        }
        EXPECT_EQ(app->framebuffer.at({0, c.first_row}), source_pixel(0, 0, 0));
        // The palette has to reach the screen as the picture's own colours, or the frame would be
        // shown in the game's.
        const PaletteLayers layers = app->palette_layers();
        ASSERT_TRUE(layers.picture_colours);
        EXPECT_EQ(*layers.picture_colours, app->video_player->palette().bytes);
    }
}

// Two videos in one list tell the kinds of skipping apart: skipping one leads to SMALL.MUX,
// skipping the list ends everything. Space and a click in the same frame must skip one video, not
// two, and Esc wins over a click.
TEST_F(GameVideos, SkipAVideoOnSpaceOrAClickAndTheListOnEscape) {
    VideoFolder folder;
    folder.write("MUXSLOSH.CFG", "video1.mux\nsmall.mux\n");
    struct Case {
        const char* what;
        std::optional<ui::KeyInput> key;
        bool click;
        const char* next; ///< the video shown after the frame; null: the videos are done
    };
    const ui::KeyInput escape{ui::KeyKind::escape};
    const ui::KeyInput space{ui::KeyKind::character, ' '};
    const ui::KeyInput s{ui::KeyKind::character, 's'};
    const ui::KeyInput other{ui::KeyKind::character, 'x'};
    // clang-format off
    const Case cases[] = {
        {"a click",          std::nullopt, true,  "SMALL.MUX"},
        {"Space",            space,        false, "SMALL.MUX"},
        {"s",                s,            false, "SMALL.MUX"},
        {"Space and a click", space,       true,  "SMALL.MUX"},
        {"Esc",              escape,       false, nullptr},
        {"Esc and a click",  escape,       true,  nullptr},
        {"another key",      other,        false, "VIDEO1.MUX"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vlm::test::LogCapture log;
        auto app = title_app(folder);
        app->play_videos(VideoEvent::lose);
        // The first frame starts the video, so that the input pushed below meets one that is
        // playing.
        app->frame(frame_us, false);
        ASSERT_NE(app->video_player, nullptr);
        ui::InputRouter& input = app->screen_desktop->input;
        if (c.key) input.push_key(*c.key);
        if (c.click) input.left_presses = 1;
        app->frame(frame_us, false);
        if (!c.next) {
            EXPECT_EQ(app->video_player, nullptr);
            EXPECT_EQ(log.lines_with("videos done").size(), 1u);
            // The first of the two lines comes from title_app's own frame.
            EXPECT_EQ(log.lines_with("title screen").size(), 2u) << "entered again after the videos";
            continue;
        }
        ASSERT_NE(app->video_player, nullptr);
        // The name is a full path, so the file name is searched for inside it.
        EXPECT_NE(app->video_player->current_name().find(c.next), std::string::npos)
            << app->video_player->current_name();
    }

    // On the map screen nothing plays.
    vlm::test::LogCapture log;
    auto app = title_app(folder);
    ASSERT_TRUE(app->new_game(0));
    // This frame brings up the map screen, where a request for videos is dropped without even a
    // log line about steps.
    app->frame(frame_us, false);
    app->play_videos(VideoEvent::lose);
    EXPECT_EQ(app->video_player, nullptr);
    EXPECT_TRUE(log.lines_with("videos: ").empty());
}

// The intro's first list names only a video the folder lacks: it still counts as a step, whose
// player ends at once, and the second list's video plays in the program's first frame.
TEST_F(GameVideos, TheIntroCountsAListOfMissingVideosAsAStepAndPlaysTheNext) {
    VideoFolder folder;
    folder.write("MUXS1.CFG", "gone.mux\n");
    folder.write("MUXS2H.CFG", "video1.mux\n");
    vlm::test::LogCapture log;
    Settings settings = first_start();
    // English asks for MUXS2H.CFG directly, which is why this name is written above.
    settings.language = Language::en;
    // title_app is no use here, as it runs a frame itself: the intro option and the lookup must be
    // in place before the first one.
    auto app = make_app(settings);
    app->run_options.intro = true;
    app->resources.data_file = folder.lookup();
    app->frame(frame_us, false);
    EXPECT_EQ(log.lines_with("videos: 2 step(s), English voices").size(), 1u);
    ASSERT_NE(app->video_player, nullptr);
    EXPECT_NE(app->video_player->current_name().find("VIDEO1.MUX"), std::string::npos)
        << app->video_player->current_name();
    // Both steps have been taken off the queue in a single frame, the empty one included.
    EXPECT_TRUE(app->video_steps.empty());
    // Row 40 is the video's first row, so the picture is there in that same frame too.
    EXPECT_EQ(app->framebuffer.at({0, 40}), source_pixel(0, 0, 0));
    app->screen_desktop->input.push_key(ui::KeyInput{ui::KeyKind::escape});
    app->frame(frame_us, false);
    EXPECT_EQ(app->video_player, nullptr);
    EXPECT_EQ(log.lines_with("videos done").size(), 1u);
}

TEST_F(GameVideos, TheLoseVideoWaitsUntilTheLostGamesMessageIsRead) {
    VideoFolder folder;
    folder.write("MUXSLOSH.CFG", "video1.mux\n");
    auto app = title_app(folder, first_start());
    // This option is set before the game starts, as the test depends on endings playing their
    // videos.
    app->run_options.ending_videos = true;
    ASSERT_TRUE(app->new_game(0));
    app->frame(frame_us, false);
    // The first argument says that the game was not won.
    app->end_game(false, 0);
    // The message of the lost game holds the map screen, and with it the video.
    for (int i = 0; i < 3; ++i)
        app->frame(frame_us, false);
    EXPECT_TRUE(app->message_open());
    // Screen kind 1 is the map and 0 the title. Several frames pass to show that time alone
    // doesn't move the game on while the message is open.
    EXPECT_EQ(app->screen_kind, 1);
    EXPECT_EQ(app->video_player, nullptr);
    ASSERT_TRUE(app->close_message());
    // Two frames are allowed for the way back to the title screen and the start of the video; the
    // checks look just at the state after both.
    app->frame(frame_us, false);
    app->frame(frame_us, false);
    EXPECT_EQ(app->screen_kind, 0);
    EXPECT_NE(app->video_player, nullptr);
}

} // namespace
