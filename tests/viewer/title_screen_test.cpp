/*
 * Drives the title screen without a window: a script writes a data folder, the folder is scanned,
 * and the desktop draws into a framebuffer in memory that is compared pixel by pixel. TitleData
 * holds the folder and its scan, and TitleScreen builds assets, desktop and flow on top of it.
 * Input is first fed to the desktop and takes effect at the next flow.update, so tests alternate
 * the two. The later tests check the picture cache, the construction errors of the assets and the
 * translation of key codes on their own.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/formats/picture.hpp>
#include <vlm/platform/window.hpp>
#include <vlm/ui/clock_names.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/title_flow.hpp>
#include <vlm/viewer/game_ui_assets.hpp>

namespace {

namespace fs = std::filesystem;
using vlm::render::Framebuffer8;
using vlm::render::Point;
using vlm::ui::FlowState;
using vlm::viewer::DataSet;
using vlm::viewer::GameUiAssets;

std::string script() {
    return VLM_UI_TEST_DIR "/title_data.py";
}

/// The data folder the title data script writes, scanned.
struct TitleData {
    TitleData() {
        vlm::test::run_tool_ok({"python3", script(), "folder", dir.path().string()});
        data = DataSet::scan(dir.path());
    }
    // The set does not follow the disk. A test that adds, replaces or removes files has to call
    // this before it builds anything from `data`.
    void rescan() { data = DataSet::scan(dir.path()); }

    vlm::test::TempDir dir;
    DataSet data;
};

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    const std::string text = vlm::test::read_file(path);
    // The iterator pair selects the range constructor, which converts each char to an unsigned
    // byte.
    return {text.begin(), text.end()};
}

vlm::formats::IndexedImage picture_file(const fs::path& path) {
    return vlm::formats::read_256(vlm::formats::FileSource(path)).image;
}

/// Everything the game builds for its title screen, over the script's data folder.
struct TitleScreen {
    // The desktop is built last from members that already exist: resources() takes the addresses
    // of `assets`, `dialogs` and `names`, and `fb` is drawn into. The order that counts is that of
    // the declarations below, not of this list, so `desktop` must stay declared after those four.
    explicit TitleScreen(const TitleData& folder)
        : assets(folder.data), dialogs(vlm::viewer::load_messages(folder.data.require("DIALH.TXT"))),
          names(vlm::viewer::load_messages(folder.data.require("PNAME.TXT"))),
          desktop(fb, resources(),
                  vlm::ui::read_cursor_image(bytes_of(folder.dir / "GAME.EXE"), vlm::formats::exe_builds())) {}

    vlm::ui::DesktopResources resources() {
        // The resources point into this object, so they hold only while it stays where it is. A
        // copied or moved TitleScreen would carry pointers to the old one.
        vlm::ui::DesktopResources r;
        r.windows = &assets.fmt;
        r.fonts = assets.fonts;
        r.dialogs = &dialogs;
        r.names = &names;
        r.pictures = &assets.pictures;
        return r;
    }
    /// The frame with the pointer taken off, and the pointer put back.
    Framebuffer8 screen() {
        // Remembered so that a pointer that was hidden before stays hidden. The copy is taken
        // between hide and show, which leaves the real frame as it was.
        const bool shown = desktop.cursor.visible;
        desktop.cursor.hide(fb);
        Framebuffer8 copy = fb;
        if (shown) desktop.cursor.show(fb);
        return copy;
    }
    // Queues a move, a press and a release, with the left button unless `right` is set. Nothing
    // reacts until the test calls flow.update.
    void click(Point at, bool right = false) {
        desktop.input.move_to(at);
        desktop.input.set_button(right, true);
        desktop.input.set_button(right, false);
    }

    GameUiAssets assets;
    vlm::formats::MessageTable dialogs;
    vlm::formats::MessageTable names;
    Framebuffer8 fb{{640, 480}};
    vlm::ui::Desktop desktop;
    vlm::ui::TitleFlow flow;
};

bool same(const Framebuffer8& a, const Framebuffer8& b) {
    // The sizes are compared first because std::equal with three iterators trusts the second range
    // to be as long as the first.
    return a.size() == b.size() && std::equal(a.pixels().begin(), a.pixels().end(), b.pixels().begin());
}

TEST(TitleScreen, StartsWithTheTitlePictureTheMenuAndThePointer) {
    const TitleData folder;
    TitleScreen t(folder);
    t.flow.start(t.desktop);
    EXPECT_EQ(t.flow.state, FlowState::menu);
    EXPECT_TRUE(t.desktop.cursor.visible);
    EXPECT_EQ(t.desktop.cursor.position, (Point{420, 20}));
    // Taken without the pointer, whose pixels would otherwise differ from the title picture around
    // (420, 20).
    const Framebuffer8 screen = t.screen();
    const auto title = picture_file(folder.dir / "OVER05.256");
    const auto menu = picture_file(folder.dir / "MENUSYS2.256");
    for (std::int32_t y = 0; y < 480; ++y)
        for (std::int32_t x = 0; x < 640; ++x) {
            // The menu is 144 wide and centred, (640 - 144) / 2 = 248, at the top edge. Screen
            // pixel (250, 3) is therefore menu pixel 3 * 144 + 2 = 434, while outside the menu the
            // title picture is indexed by the screen position itself.
            const bool in_menu = x >= 248 && x < 248 + 144 && y < 192;
            const auto expected = in_menu ? menu.pixels[static_cast<std::size_t>(y * 144 + x - 248)]
                                          : title.pixels[static_cast<std::size_t>(y * 640 + x)];
            // ASSERT stops at the first wrong pixel; EXPECT could report up to 307200 of them.
            ASSERT_EQ(screen.at({x, y}), expected) << x << "," << y;
        }
}

TEST(TitleScreen, TheLoadListOpensOverTheMenuAndClosesWithoutATrace) {
    const TitleData folder;
    TitleScreen t(folder);
    const std::vector<std::string> three{"Alpha", "Beta", "Gamma"};
    std::vector<std::string> listed = three;
    // Captures `listed` by reference, so assigning other entries further down changes what the
    // next opened list shows.
    t.flow.entries_for = [&](std::uint16_t) { return listed; };
    t.flow.start(t.desktop);
    const Framebuffer8 before = t.screen();

    // A point five pixels below the top of row 1, so the click lands inside the row and not on its
    // edge.
    t.click({268, vlm::ui::menu_row_top(1) + 5});
    t.flow.update(t.desktop);
    ASSERT_EQ(t.flow.state, FlowState::list);
    EXPECT_EQ(t.flow.list_item, 161);
    EXPECT_EQ(t.flow.list_window_number, 1u);
    EXPECT_EQ(t.flow.list_origin, (Point{240, 64}));

    const fs::path entries = folder.dir / "entries.txt";
    vlm::test::write_file(entries, "Alpha\nBeta\nGamma\n");
    const fs::path out = folder.dir / "list";
    // The script draws the same list at the same origin into a file that is 640 pixels wide, so
    // screen coordinates index it directly. Only the 300 by 240 window is compared, because the
    // reference stands for the list and not for what surrounds it.
    vlm::test::run_tool_ok(
        {"python3", script(), "list", folder.dir.path().string(), "240", "64", entries.string(), out.string()});
    const std::string reference = vlm::test::read_file(out.string() + ".bin");
    const Framebuffer8 screen = t.screen();
    for (std::int32_t y = 64; y < 64 + 240; ++y)
        for (std::int32_t x = 240; x < 240 + 300; ++x)
            ASSERT_EQ(screen.at({x, y}), static_cast<std::uint8_t>(reference[static_cast<std::size_t>(y * 640 + x)]))
                << x << "," << y;

    t.desktop.input.push_key({vlm::ui::KeyKind::escape});
    t.flow.update(t.desktop);
    EXPECT_EQ(t.flow.state, FlowState::menu);
    EXPECT_TRUE(same(t.screen(), before));

    listed.assign(25, "entry");
    // Both limits are raised so that neither cuts the list: all 25 rows fit and no scrolling is
    // offered.
    t.flow.list_max_rows = 30;
    t.flow.list_bottom = 1000;
    ASSERT_TRUE(t.flow.open_list(t.desktop, 161));
    EXPECT_EQ(t.flow.rows, 25u);
    EXPECT_FALSE(t.flow.scroll_shown);
    t.desktop.input.push_key({vlm::ui::KeyKind::escape});
    t.flow.update(t.desktop);

    t.flow.list_max_rows = 10;
    ASSERT_TRUE(t.flow.open_list(t.desktop, 161));
    EXPECT_EQ(t.flow.rows, 10u);
    EXPECT_TRUE(t.flow.scroll_shown);
    std::vector<std::uint32_t> codes;
    // Collects the ids only, so the checks below hold wherever the two entries stand among the
    // window's other hits.
    for (const auto& e : t.flow.list_window.hits)
        codes.push_back(e.id);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 1100u), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), 1101u), codes.end());
    EXPECT_TRUE(t.flow.scroll_list(t.desktop, 5));
    EXPECT_EQ(t.flow.first_row, 5u);
    // The last valid first row is 25 entries - 10 rows = 15. A step of 50 from row 5 is cut to 15
    // and still returns true because the list moved; the next call cannot move it and returns
    // false.
    EXPECT_TRUE(t.flow.scroll_list(t.desktop, 50));
    EXPECT_FALSE(t.flow.scroll_list(t.desktop, 5)) << "already at the end";
    EXPECT_EQ(t.flow.first_row, 15u);
    t.desktop.input.push_key({vlm::ui::KeyKind::escape});
    t.flow.update(t.desktop);
    EXPECT_TRUE(same(t.screen(), before));
}

TEST(TitleScreen, RequestsTheMenuCannotTake) {
    const TitleData folder;
    TitleScreen t(folder);
    t.flow.start(t.desktop);
    vlm::test::LogCapture log;
    EXPECT_FALSE(t.flow.open_list(t.desktop, 200));
    EXPECT_FALSE(t.flow.open_list(t.desktop, 162)) << "no save list on the title screen";
    // Both requests are refused, but only one of them logs this text.
    EXPECT_EQ(log.lines_with("not opened: the item is not in this menu").size(), 1u);
    // While covered the menu reports item 0 for a point that otherwise belongs to item 161, and
    // open_list refuses even a valid item. uncover() brings both back.
    t.flow.cover();
    EXPECT_EQ(t.flow.item_at({268, 38}), 0);
    EXPECT_FALSE(t.flow.open_list(t.desktop, 161));
    EXPECT_EQ(log.lines_with("list window of menu item 0xa1 not opened: the System menu takes no input").size(), 1u);
    t.flow.uncover();
    EXPECT_EQ(t.flow.item_at({268, 38}), 161);
    t.desktop.input.push_key({vlm::ui::KeyKind::escape});
    t.flow.update(t.desktop);
    EXPECT_EQ(t.flow.state, FlowState::menu) << "Esc on the title screen does nothing";
    t.click({268, vlm::ui::menu_row_top(7) + 5});
    t.flow.update(t.desktop);
    EXPECT_TRUE(t.flow.quit_requested);
    t.flow.close(t.desktop);
    EXPECT_EQ(t.flow.state, FlowState::closed);
    // After close() the same point that was a menu item must have no effect, so the state stays
    // closed.
    t.click({268, 38});
    t.flow.update(t.desktop);
    EXPECT_EQ(t.flow.state, FlowState::closed);
}

TEST(TitleScreen, MessagesResolveFromTheDataAndTheBoxLeavesNoTrace) {
    const TitleData folder;
    TitleScreen t(folder);
    // This message brings its own text. The next one has an empty text, and its lines and voice
    // file come from the data folder's tables.
    const auto own = vlm::ui::resolve_message({1105, 52, "Willkommen"}, t.dialogs, t.names, true, {});
    ASSERT_TRUE(own);
    EXPECT_EQ(own->title, "Hans Ober");
    EXPECT_EQ(own->variant, 1);
    EXPECT_EQ(own->picture_file, "F071.256");
    const auto spoken = vlm::ui::resolve_message({5, 42, ""}, t.dialogs, t.names, true, {});
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->voice_file, "10742.CD");
    EXPECT_EQ(spoken->picture_file, "F071.256");
    EXPECT_EQ(spoken->lines,
              (std::vector<std::string>{"Die Bahn ist fertig. Jetzt", "fahren die Zuege in die Stadt."}));
    vlm::ui::PortraitRemap remap;
    // The remap changes the portrait number to 31. Message 6 also shows that a message without a
    // voice file is valid and leaves the name empty.
    remap.swap_17 = true;
    const auto remapped = vlm::ui::resolve_message({6, 42, ""}, t.dialogs, t.names, true, remap);
    ASSERT_TRUE(remapped);
    EXPECT_EQ(remapped->portrait, 31);
    EXPECT_TRUE(remapped->voice_file.empty());

    std::vector<std::string> played;
    bool playing = false;
    // The three hooks start a clip, ask whether one is playing and stop it. They work on the two
    // locals above, so the test can see each call and can also pretend that a voice is still
    // running.
    t.flow.voice_hooks = {[&](const std::string& clip) { played.push_back(clip), playing = true; },
                          [&] { return playing; }, [&] { playing = false; }};
    t.flow.start(t.desktop);
    const Framebuffer8 before = t.screen();
    t.flow.show_message(t.desktop, *spoken);
    EXPECT_EQ(t.flow.state, FlowState::message);
    EXPECT_EQ(played, std::vector<std::string>{"10742.CD"});
    const auto portrait = picture_file(folder.dir / "F071.256");
    const std::int32_t x = t.flow.message.x, y = t.flow.message.y;
    const Framebuffer8 shown = t.screen();
    for (std::int32_t py = 0; py < 120; ++py)
        for (std::int32_t px = 0; px < 96; ++px)
            ASSERT_EQ(shown.at({x + 2 + px, y + 6 + py}), portrait.pixels[static_cast<std::size_t>(py * 96 + px)]);

    // Shown while the first box is still open. Had the flow saved the current state again, it
    // would return to `message` and never reach the menu.
    t.flow.show_message(t.desktop, *own);
    EXPECT_EQ(t.flow.saved_state, FlowState::menu) << "a second message keeps the state to return to";
    EXPECT_EQ(t.desktop.backgrounds.slots_used(), 2u) << "the first box was taken away before the second";
    // Set by hand so that the check below proves something: of the three hooks only the stop hook
    // sets it back to false.
    playing = true;
    t.click({300, 300}, true);
    t.flow.update(t.desktop);
    EXPECT_FALSE(playing) << "the right click stopped the voice";
    // Closing takes two updates. The first removes the box but leaves the flow waiting, so that
    // the click that closed it is not also taken by the menu; the second finds the buttons up and
    // goes back.
    EXPECT_EQ(t.flow.state, FlowState::waiting);
    EXPECT_TRUE(same(t.screen(), before));
    t.flow.update(t.desktop);
    EXPECT_EQ(t.flow.state, FlowState::menu) << "buttons up: back to the menu";
}

TEST(TitleScreen, PointerAndClockNamesFromTheProgramFile) {
    const TitleData folder;
    const auto program = bytes_of(folder.dir / "GAME.EXE");
    const auto image = vlm::ui::read_cursor_image(program, vlm::formats::exe_builds());
    EXPECT_EQ(image.mask[0], 0x00);
    EXPECT_EQ(image.mask[1], 0xFF);
    EXPECT_EQ(image.colours[17], 15);
    const auto names = vlm::ui::read_clock_names(program, vlm::formats::exe_builds());
    // Both tables count from 0: DIE, Dienstag, at index 1 puts Monday first, and MRZ, the third
    // month, is at index 2.
    EXPECT_EQ(names.weekdays[1], "DIE");
    EXPECT_EQ(names.months[2], "MRZ");
    EXPECT_FALSE(names.english_layout);
}

TEST(GamePictures, CachesByNameAndLogsWhatFails) {
    TitleData folder;
    vlm::test::write_file(folder.dir / "BROKEN.256", "short");
    {
        // A file past the limit, sparse so the test stays small on disk.
        std::ofstream big(folder.dir / "BIG.DAT", std::ios::binary);
    }
    // The stream was closed at the end of the block above, so the size can be changed here. One
    // byte over the limit of 268435456, 256 MiB, is the smallest file that must be refused.
    fs::resize_file(folder.dir / "BIG.DAT", vlm::viewer::max_data_file_bytes + 1);
    folder.rescan();
    vlm::viewer::GamePictures pictures(folder.data);
    vlm::test::LogCapture log;
    const auto* first = pictures.picture("over05.256");
    ASSERT_NE(first, nullptr);
    // The same address shows that the picture was not loaded a second time and that names
    // differing only in case share one entry.
    EXPECT_EQ(pictures.picture("OVER05.256"), first);
    EXPECT_EQ(pictures.picture("NONE.256"), nullptr);
    EXPECT_EQ(pictures.picture("broken.256"), nullptr);
    EXPECT_EQ(pictures.picture("BROKEN.256"), nullptr);
    // Both lines name the file in upper case, although the first request was in lower case. The
    // message of data_file below repeats the name as it was asked.
    EXPECT_EQ(log.lines_with("picture BROKEN.256 failed to load: ").size(), 2u) << "tried again every time";
    EXPECT_TRUE(log.lines_with("NONE.256").empty()) << "a missing picture logs nothing";
    EXPECT_TRUE(pictures.data_file("nothere.dat").empty());
    EXPECT_EQ(log.lines_with("data file nothere.dat is not in the data folder").size(), 1u);
    EXPECT_EQ(pictures.data_file("game.exe").size(), 450000u);
    // A refused file gives the same empty result as a missing one; only the log tells them apart.
    EXPECT_TRUE(pictures.data_file("BIG.DAT").empty());
    EXPECT_EQ(log.lines_with("bytes, more than the limit of 268435456").size(), 1u);
}

TEST(GameUiAssets, FailsWithoutAFontOrATitleWindow) {
    {
        TitleData folder;
        fs::remove(folder.dir / "ASC08S.M08");
        // The set was scanned while the font was still there, so without this the removed file
        // would still be listed.
        folder.rescan();
        try {
            GameUiAssets assets(folder.data);
            FAIL() << "built without a font";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "font ASC08S.M08 could not be loaded from " + folder.dir.path().string());
        }
    }
    TitleData folder;
    // Three windows, numbered 0 to 2, form a readable layout, so the error comes from the check
    // for window 24 and not from the parser.
    vlm::test::write_file(folder.dir / "R9.FMT", "@000,010,010,\r\n@001,010,010,\r\n@002,010,010,\r\n");
    folder.rescan();
    try {
        GameUiAssets assets(folder.data);
        FAIL() << "built without window 24";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "R9.FMT has 3 windows; the title screen needs window 24");
    }
}

TEST(ToKeyInput, KeyCodes) {
    using vlm::ui::KeyKind;
    struct Case {
        std::uint32_t key;
        std::uint16_t mods;
        KeyKind kind;
        std::uint8_t character;
    };
    // Codes from 0x40000000 up carry the key's number in their low bits. F1 is 0x3A and the
    // function keys follow in order, so 0x3B gives 0x3B - 0x3A + 1 = 2 and 0x45 gives 12, stored
    // in `character`. F1 and F11 have kinds of their own and leave it 0. Letters come out in lower
    // case even with Shift, and 0xC4 is no character because it lies outside ASCII.
    const Case cases[] = {
        {'A', 1, KeyKind::character, 'a'},
        {'~', 0, KeyKind::character, '~'},
        {13, 0, KeyKind::enter, 0},
        {27, 0, KeyKind::escape, 0},
        {9, 0, KeyKind::other, 0},
        {127, 0, KeyKind::del, 0},
        {0x40000052, 0, KeyKind::up, 0},
        {0x4000004B, 0, KeyKind::page_up, 0},
        {0x4000003A, 0, KeyKind::f1, 0},
        {0x4000003B, 0, KeyKind::function, 2},
        {0x40000043, 0, KeyKind::function, 10},
        {0x40000044, 0, KeyKind::f11, 0},
        {0x40000045, 0, KeyKind::function, 12},
        {0x40000046, 0, KeyKind::other, 0},
        {0xC4, 0, KeyKind::other, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        vlm::platform::KeyEvent event;
        event.key = c.key;
        event.mods = c.mods;
        const auto key = vlm::viewer::to_key_input(event, true, false);
        EXPECT_EQ(key.kind, c.kind);
        EXPECT_EQ(key.character, c.character);
        EXPECT_TRUE(key.shift) << "the caller's Shift, not the event's";
        EXPECT_FALSE(key.right_shift);
    }
    vlm::platform::KeyEvent event;
    event.key = 'x';
    // The Shift bit 1 is set here while the caller passes false, the reverse of most rows above.
    // Ctrl and Alt are taken from the event, Shift and right Shift from the arguments.
    event.mods = 2 | 4 | 1;
    const auto key = vlm::viewer::to_key_input(event, false, true);
    EXPECT_TRUE(key.ctrl);
    EXPECT_TRUE(key.alt);
    EXPECT_FALSE(key.shift);
    EXPECT_TRUE(key.right_shift);
}

} // namespace
