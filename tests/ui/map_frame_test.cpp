/*
 * Checks the frame around the map screen, the hit areas of its left column, the small menu
 * lettering and the demolish button and row. Most tests draw into an 8-bit framebuffer and compare
 * single pixels or a whole frame that was painted by hand from the same layout. layout_extension
 * supplies the positions, draw_map_frame takes them together with the options, and
 * left_column_hits builds the areas that answer a click. The frame pictures come from a Python
 * script that runs once and gives each picture one colour, so a pixel tells which picture it came
 * from.
 */
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <title_fixtures.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/picture.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/colours.hpp>
#include <vlm/ui/map_frame.hpp>

namespace {

using vlm::formats::IndexedImage;
using vlm::render::Framebuffer8;
using vlm::render::Rect;
using vlm::ui::Extension;
using vlm::ui::MapFrameOptions;

// The colour of pixels that nothing has drawn on. It must differ from the colours of the frame
// pictures, or a missing picture could not be told from a drawn one.
constexpr std::uint8_t background = 3;

/// The one-colour frame pictures that the map screen script writes, read back as the game reads
/// them.
struct FramePictures {
    FramePictures() {
        // VLM_UI_TEST_DIR has to be a string literal, since it is joined to the script's name at
        // compile time. The script must have finished before the listing is opened.
        vlm::test::run_tool_ok({"python3", VLM_UI_TEST_DIR "/map_screen_data.py", "frame", dir.path().string()});
        std::ifstream listing(dir / "colours.txt");
        std::string name;
        // An int, because reading into a std::uint8_t would take a single character: "12" would
        // become '1'.
        int colour = 0;
        // Each entry is a file name and its colour. If the listing cannot be opened the loop does
        // not run, both maps stay empty, and colour_of then throws on the first name.
        while (listing >> name >> colour) {
            colours[name] = static_cast<std::uint8_t>(colour);
            pictures.pictures[name] = vlm::formats::read_256(vlm::formats::FileSource(dir / name)).image;
        }
    }
    // Lives as long as the struct, which the static in frame_files keeps until the program ends.
    vlm::test::TempDir dir;
    std::map<std::string, std::uint8_t> colours;
    vlm::test::MemoryPictures pictures;
};

const FramePictures& frame_files() {
    // Built on the first call and shared by the tests after it, so the script runs once in a test
    // program. It is const, and a test that wants to change the pictures works on the copy in its
    // bench.
    static const FramePictures instance;
    return instance;
}

/// A desktop over a frame of one colour, with the script's pictures and, when asked, a small font.
struct FrameBench {
    // The desktop gets pointers to this object's own pictures and font. A bench therefore must not
    // be copied or moved, as the copy's desktop would still point into the old one.
    FrameBench(vlm::render::Size size, bool with_font) : fb(size) {
        fb.clear(background);
        // A copy for each bench, so that a test can erase a picture without changing the shared
        // set.
        pictures = frame_files().pictures;
        vlm::ui::DesktopResources r;
        r.pictures = &pictures;
        // Without a font the frame is drawn without its clock, which keeps the expected pixels to
        // plain pictures.
        if (with_font) r.fonts.small16 = &font;
        desktop.emplace(fb, r, vlm::ui::CursorImage{});
    }
    vlm::formats::BitmapFont font = vlm::test::code_font();
    vlm::test::MemoryPictures pictures;
    Framebuffer8 fb;
    // Optional because the desktop can be built only after the resources are filled in. It is
    // declared last and so destroyed first, while the framebuffer, pictures and font still exist.
    std::optional<vlm::ui::Desktop> desktop;
};

std::uint8_t colour_of(const std::string& name) {
    // at() throws for a name that the script did not list, so a misspelt name fails the test
    // instead of giving colour 0.
    return frame_files().colours.at(name);
}

// Gives the weekdays one name and the months another. The tests compare two drawings of the same
// clock, so it does not matter which day or month is shown.
vlm::ui::ClockNames clock_names() {
    vlm::ui::ClockNames names;
    for (auto& day : names.weekdays)
        day = "Tag";
    for (auto& month : names.months)
        month = "Mon";
    return names;
}

void paint(Framebuffer8& fb, const Rect& area, std::uint8_t colour) {
    for (std::int32_t y = area.y; y < area.y + area.height; ++y)
        for (std::int32_t x = area.x; x < area.x + area.width; ++x)
            fb.set({x, y}, colour);
}

/// The screen area of a picture of that size placed with its stretch bands.
Rect placed(const vlm::ui::PictureLayout& layout, std::int32_t width, std::int32_t height) {
    // A band adds its length to the picture's own size. The lower satellite picture is 216 high
    // with a band of 152 in a 600-high frame, so it covers 368 rows, from 232 to the bottom.
    return {layout.x, layout.y, width + layout.band_width, height + layout.band_height};
}

TEST(MapFrame, PutsEveryPictureWhereTheWideLayoutSays) {
    FrameBench bench({1000, 600}, false);
    const Extension e = vlm::ui::layout_extension({1000, 600}, 3);
    // The numbers that the expected frame relies on are checked first; a change in the layout then
    // stops the test here instead of showing up as differing pixels.
    ASSERT_EQ(e.day_gap, (Rect{572, 0, 127, 16}));
    ASSERT_EQ(e.report_edge, (vlm::ui::ColumnRun{178, 568, 2, 32}));
    ASSERT_EQ(e.satellite_lower.band_height, 152);
    MapFrameOptions options;
    // The stage goes in twice: the layout call uses it for positions, and the options use it to
    // choose the satellite pictures.
    options.satellite_stage = 3;
    vlm::ui::draw_map_frame(*bench.desktop, e, options, clock_names(), {}, {});

    // The same frame painted by hand. A picture of one colour looks the same however it is
    // stretched, so filled rectangles are enough here.
    Framebuffer8 expected({1000, 600});
    expected.clear(background);
    paint(expected, placed(e.title_bar, 248, 16), colour_of("MENUTTL1.256"));
    paint(expected, {e.system_menu.x, e.system_menu.y, 144, 16}, colour_of("MENUSYS1.256"));
    paint(expected, placed(e.day_panel, 248, 16), colour_of("MENUDAY.256"));
    // One column wider than the gap: it runs from 572 through 699 and so takes in the first column
    // of the day panel.
    paint(expected, {e.day_gap.x, e.day_gap.y, e.day_gap.width + 1, e.day_gap.height}, colour_of("MENUDAY.256"));
    paint(expected, {e.quick_column.x, e.quick_column.y, 32, 216}, colour_of("MENUC1A.256"));
    paint(expected, placed(e.quick_column_lower, 32, 216), colour_of("MENUC3A.256"));
    paint(expected, {e.satellite.x, e.satellite.y, 160, 216}, colour_of("MENUSAT3.256"));
    paint(expected, placed(e.satellite_lower, 160, 216), colour_of("MENUSATC.256"));
    paint(expected, placed(e.report_bar, 640, 32), colour_of("MENURPT.256"));
    paint(expected, {e.report_edge.x, e.report_edge.y, e.report_edge.count, e.report_edge.height},
          colour_of("MENURPT.256"));
    EXPECT_TRUE(vlm::test::same_pixels(bench.fb, expected));
    EXPECT_EQ(bench.fb.at({177, 580}), background) << "left of the report edge the map shows";
    EXPECT_EQ(bench.fb.at({999, 599}), colour_of("MENUSATC.256")) << "the satellite's lower band reaches the bottom";
}

TEST(MapFrame, PicturesChosenByTheOptions) {
    struct Case {
        std::int32_t stage;
        bool column_b, lower_4, lower_b, quick_menu;
        std::string satellite, satellite_lower, column, column_lower;
    };
    // Stage 0 counts as 1 and stage 7 as 3. lower_4 without lower_b gives MENUC4A, and the quick
    // menu fills both halves of the column whatever lower_4 and lower_b say.
    const Case cases[] = {
        {0, false, false, false, false, "MENUSAT1.256", "MENUSATA.256", "MENUC1A.256", "MENUC3A.256"},
        {7, true, false, true, false, "MENUSAT3.256", "MENUSATC.256", "MENUC1B.256", "MENUC3B.256"},
        {2, false, true, false, false, "MENUSAT2.256", "MENUSATB.256", "MENUC1A.256", "MENUC4A.256"},
        {2, false, true, true, true, "MENUSAT2.256", "MENUSATB.256", "MENUQK.256", "MENUQK.256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        FrameBench bench({640, 480}, false);
        const Extension e = vlm::ui::layout_extension({640, 480}, c.stage);
        MapFrameOptions options;
        options.satellite_stage = c.stage;
        options.column_b = c.column_b;
        options.lower_4 = c.lower_4;
        options.lower_b = c.lower_b;
        options.quick_menu = c.quick_menu;
        vlm::ui::draw_map_frame(*bench.desktop, e, options, clock_names(), {}, {});
        // The points are outer corners of the pieces: 639,447 and 31,447 lie in the last row above
        // the report bar, which starts at 448.
        EXPECT_EQ(bench.fb.at({e.satellite_x, 16}), colour_of(c.satellite));
        EXPECT_EQ(bench.fb.at({639, 447}), colour_of(c.satellite_lower));
        EXPECT_EQ(bench.fb.at({0, 16}), colour_of(c.column));
        EXPECT_EQ(bench.fb.at({31, 447}), colour_of(c.column_lower));
        EXPECT_EQ(bench.fb.at({0, 448}), colour_of("MENURPT.256"));
    }
}

/// Pictures whose every column differs, so that the columns taken can be told apart.
struct PatternBench {
    // Holds just the day panel and the report bar. The other frame pictures are missing on
    // purpose, so their places keep the background and their names go to the log. As in
    // FrameBench, the desktop points to members of this object.
    PatternBench(vlm::render::Size size) : fb(size) {
        fb.clear(background);
        pictures.pictures["MENUDAY.256"] = vlm::test::pattern_picture(248, 16, 60);
        pictures.pictures["MENURPT.256"] = vlm::test::pattern_picture(640, 32, 90);
        vlm::ui::DesktopResources r;
        r.pictures = &pictures;
        desktop.emplace(fb, r, vlm::ui::CursorImage{});
    }
    vlm::test::MemoryPictures pictures;
    Framebuffer8 fb;
    std::optional<vlm::ui::Desktop> desktop;
};

std::uint8_t picture_at(const IndexedImage& picture, std::uint32_t x, std::uint32_t y) {
    // The pixels lie row by row without padding. Nothing checks the range, so x and y must be
    // inside the picture.
    return picture.pixels[y * picture.width + x];
}

TEST(MapFrame, DayGapAndReportEdgeRepeatTheirColumns) {
    PatternBench wide({1000, 600});
    vlm::test::LogCapture log;
    const Extension e = vlm::ui::layout_extension({1000, 600}, 3);
    vlm::ui::draw_map_frame(*wide.desktop, e, {}, clock_names(), {}, {});
    const IndexedImage& day = wide.pictures.pictures["MENUDAY.256"];
    const IndexedImage& report = wide.pictures.pictures["MENURPT.256"];
    for (std::uint32_t y : {0u, 9u, 15u}) {
        const auto row = static_cast<std::int32_t>(y);
        // The gap starts with the picture's column 0 and goes on with column 1. At 699 the panel's
        // own column 0 would follow, but the gap covers it with column 1 as well, so column 0 does
        // not appear a second time in the middle of the bar.
        EXPECT_EQ(wide.fb.at({572, row}), picture_at(day, 0, y));
        EXPECT_EQ(wide.fb.at({573, row}), picture_at(day, 1, y));
        EXPECT_EQ(wide.fb.at({699, row}), picture_at(day, 1, y)) << "the panel's first column joins the gap";
        EXPECT_EQ(wide.fb.at({700, row}), picture_at(day, 1, y));
    }
    // The two edge columns mirror the right end of the bar: 178 takes column 639 and 179 takes
    // 638, and the bar itself begins at 180 with column 0. Screen row 570 is row 2 of the picture,
    // as the bar starts at 568.
    EXPECT_EQ(wide.fb.at({178, 570}), picture_at(report, 639, 2));
    EXPECT_EQ(wide.fb.at({179, 570}), picture_at(report, 638, 2));
    EXPECT_EQ(wide.fb.at({180, 570}), picture_at(report, 0, 2));
    EXPECT_EQ(log.lines_with("picture MENUTTL1.256 is not available (map screen frame)").size(), 1u);
    EXPECT_EQ(log.lines_with("MENUSYS1.256 is not available").size(), 1u);

    PatternBench narrow({640, 480});
    vlm::ui::draw_map_frame(*narrow.desktop, vlm::ui::layout_extension({640, 480}, 1), {}, clock_names(), {}, {});
    EXPECT_EQ(narrow.fb.at({392, 4}), picture_at(day, 0, 4)) << "no gap at 640: the panel keeps its first column";
    // Column 391 is the last one of the system menu, whose picture this bench does not have.
    EXPECT_EQ(narrow.fb.at({391, 4}), background);
    EXPECT_EQ(narrow.fb.at({0, 460}), picture_at(report, 0, 12));
    EXPECT_EQ(narrow.fb.at({639, 460}), picture_at(report, 639, 12));
}

TEST(MapFrame, HooksRunBetweenTheColumnsAndThePointerIsKept) {
    FrameBench bench({640, 480}, false);
    vlm::ui::Desktop& desktop = *bench.desktop;
    // The pointer stands on the report bar, which is drawn last, so the bar has to pass under it.
    desktop.cursor.move_to(bench.fb, {600, 460});
    desktop.cursor.show(bench.fb);
    const Extension e = vlm::ui::layout_extension({640, 480}, 1);
    // The checks inside the hooks run only if the hooks are called, so the calls are counted too.
    int calls = 0;
    const auto first = [&](vlm::ui::Canvas& canvas) {
        ++calls;
        EXPECT_EQ(canvas.framebuffer().at({0, 16}), colour_of("MENUC1A.256"));
        EXPECT_EQ(canvas.framebuffer().at({e.satellite_x, 16}), background) << "the satellite comes after";
        EXPECT_FALSE(desktop.cursor.visible);
    };
    const auto second = [&](vlm::ui::Canvas& canvas) {
        ++calls;
        EXPECT_EQ(canvas.framebuffer().at({e.satellite_x, 16}), colour_of("MENUSAT1.256"));
        EXPECT_EQ(canvas.framebuffer().at({300, 460}), background) << "the report bar comes after";
    };
    vlm::ui::draw_map_frame(desktop, e, {}, clock_names(), first, second);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(desktop.cursor.visible);
    // Hiding puts back the pixels saved when the pointer was shown. Had the frame been drawn under
    // a visible pointer, the old background would come back here instead of the bar.
    desktop.cursor.hide(bench.fb);
    EXPECT_EQ(bench.fb.at({600, 460}), colour_of("MENURPT.256")) << "the bar was drawn under a hidden pointer";
}

TEST(MapFrame, ClockAtTheDayShift) {
    struct Case {
        std::int32_t width;
        std::uint8_t mode;
    };
    for (const Case c : {Case{640, 0}, Case{1000, 1}}) {
        SCOPED_TRACE(c.width);
        const Extension e = vlm::ui::layout_extension({c.width, 480}, 1);
        MapFrameOptions options;
        options.clock = {3, 24, 11, 1931, 15};
        options.clock_mode = c.mode;
        // The second bench has no font, so its frame lacks the clock. draw_clock then adds it by
        // hand with the layout's day_shift, and the frames are equal only if draw_map_frame passes
        // on the same mode and shift.
        FrameBench with({c.width, 480}, true), without({c.width, 480}, false);
        vlm::ui::draw_map_frame(*with.desktop, e, options, clock_names(), {}, {});
        vlm::ui::draw_map_frame(*without.desktop, e, options, clock_names(), {}, {});
        vlm::ui::Canvas canvas(without.fb);
        vlm::ui::draw_clock(canvas, with.font, clock_names(), options.clock, c.mode != 0, true, 0, e.day_shift);
        EXPECT_TRUE(vlm::test::same_pixels(with.fb, without.fb));
    }
}

TEST(MapFrame, AMissingPictureIsLoggedOnceAndTheRestIsDrawn) {
    for (const std::string name : {"MENUSAT1.256", "MENUDAY.256", "MENURPT.256"}) {
        SCOPED_TRACE(name);
        FrameBench bench({1000, 600}, false);
        // Works after the desktop was built because the desktop looks pictures up through its
        // pointer to this set.
        bench.pictures.pictures.erase(name);
        vlm::test::LogCapture log;
        const Extension e = vlm::ui::layout_extension({1000, 600}, 1);
        vlm::ui::draw_map_frame(*bench.desktop, e, {}, clock_names(), {}, {});
        // MENUDAY serves both the panel and the gap, and MENURPT both the bar and its edge, yet
        // each missing name is logged a single time.
        EXPECT_EQ(log.lines_with(name + " is not available").size(), 1u);
        // Each of these lines compares two truth values: the place shows the background exactly
        // when its own picture is the one erased.
        EXPECT_EQ(bench.fb.at({e.satellite_x, 16}) == background, name == "MENUSAT1.256");
        EXPECT_EQ(bench.fb.at({e.day_gap.x + 1, 4}) == background, name == "MENUDAY.256");
        EXPECT_EQ(bench.fb.at({300, 590}) == background, name == "MENURPT.256");
        EXPECT_EQ(bench.fb.at({999, 300}), colour_of("MENUSATA.256"));
    }
}

std::uint32_t code_at(const std::vector<vlm::ui::HitEntry>& hits, vlm::render::Point point) {
    const std::vector<vlm::ui::HitEntry>* lists[] = {&hits};
    const vlm::ui::Hit hit = vlm::ui::find_hit(lists, point, {0, 0});
    // Returns 0 when no area is hit, so an area whose id is 0 would look like a miss.
    return hit.found ? hit.id : 0;
}

TEST(LeftColumnHits, QuickMenuCellsGiveTheCodes256To283) {
    const Extension e = vlm::ui::layout_extension({640, 480}, 1);
    for (const bool extra : {false, true}) {
        SCOPED_TRACE(extra);
        const auto hits = vlm::ui::left_column_hits(e, true, false, extra);
        EXPECT_EQ(hits.back().kind, 0);
        std::set<std::uint32_t> codes;
        for (std::int32_t y = 0; y < 480; ++y)
            for (std::int32_t x = 0; x < 32; ++x)
                if (const std::uint32_t code = code_at(hits, {x, y})) codes.insert(code);
        // The set must not be empty, since the next checks read its first and last element.
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(*codes.begin(), 256u);
        EXPECT_EQ(*codes.rbegin(), extra ? 283u : 282u);
        // The codes in a set are distinct, so 28 of them from 256 to 283 leave no gap: each code
        // has at least one pixel that reaches it.
        EXPECT_EQ(codes.size(), extra ? 28u : 27u);
    }
    const auto hits = vlm::ui::left_column_hits(e, true, false, true);
    struct Case {
        vlm::render::Point point;
        std::uint32_t code;
    };
    // Cells are 18 rows apart and 17 high, with one free row between them: 73 to 89 is code 256,
    // 90 is free, and 91 starts 257. The left cells span columns 1 to 15 and the right ones 16 to
    // 29. The extra cell, 283, follows 282 at 291 + 18 = 309 and ends at 325.
    const Case cases[] = {
        {{1, 73}, 256},   {{15, 73}, 256},  {{1, 90}, 0},     {{1, 91}, 257},   {{1, 161}, 260},
        {{16, 77}, 261},  {{29, 77}, 261},  {{30, 77}, 0},    {{1, 178}, 266},  {{1, 340}, 275},
        {{16, 183}, 276}, {{16, 291}, 282}, {{16, 309}, 283}, {{29, 325}, 283}, {{16, 326}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(code_at(hits, c.point), c.code);
    }
}

TEST(LeftColumnHits, ColumnButtonsWithoutTheQuickMenu) {
    const Extension tall = vlm::ui::layout_extension({640, 600}, 1);
    ASSERT_EQ(tall.quick_column_lower.band_height, 120);
    struct Case {
        bool flush_left;
        vlm::render::Point point;
        std::uint32_t code;
    };
    // The column pictures start at 16 and 232. The last area takes in the 120 rows of the band and
    // ends at 567, just above the report bar at 568. Columns 0 and 1 belong to a button only when
    // flush_left is set.
    const Case cases[] = {
        {false, {2, 16}, 128},  {false, {15, 230}, 128}, {false, {16, 100}, 0},  {false, {1, 100}, 0},
        {true, {0, 100}, 128},  {false, {2, 231}, 0},    {false, {2, 232}, 130}, {false, {2, 335}, 130},
        {false, {2, 337}, 131}, {false, {2, 567}, 131},  {false, {2, 568}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        const auto hits = vlm::ui::left_column_hits(tall, false, c.flush_left, true);
        // Three buttons and the end entry; the extra cell is not added without the quick menu,
        // although it is asked for here.
        ASSERT_EQ(hits.size(), 4u);
        EXPECT_EQ(code_at(hits, c.point), c.code);
    }
}

/// The pixels of colour `ink` in a frame, as points.
std::set<std::pair<std::int32_t, std::int32_t>> inked(const Framebuffer8& fb, std::uint8_t ink) {
    std::set<std::pair<std::int32_t, std::int32_t>> points;
    for (std::int32_t y = 0; y < fb.height(); ++y)
        for (std::int32_t x = 0; x < fb.width(); ++x)
            if (fb.at({x, y}) == ink) points.insert({x, y});
    return points;
}

TEST(MenuLabel, LettersWidthsAndBrokenCharacters) {
    Framebuffer8 fb({120, 20});
    fb.clear(0);
    vlm::ui::Canvas canvas(fb);
    vlm::ui::draw_menu_label(canvas, "i", 10, 2, 5);
    // The letter covers columns 10 to 13, which gives it the width of 4 expected below; row 3
    // stays free between the dot and the stem.
    EXPECT_EQ(inked(fb, 5), (std::set<std::pair<std::int32_t, std::int32_t>>{{11, 2},
                                                                             {12, 2},
                                                                             {10, 4},
                                                                             {11, 4},
                                                                             {12, 4},
                                                                             {11, 5},
                                                                             {12, 5},
                                                                             {11, 6},
                                                                             {12, 6},
                                                                             {11, 7},
                                                                             {12, 7},
                                                                             {10, 8},
                                                                             {11, 8},
                                                                             {12, 8},
                                                                             {13, 8}}));

    struct Case {
        std::string text;
        std::int32_t width;
    };
    // A glyph is followed by one free column, which is not counted at the end: "ii" is 4 + 1 + 4 =
    // 9. A character without a glyph or a broken byte takes 4 and adds no free column, so "\xC3i"
    // is 8 but "i\xC3" is 9.
    const Case widths[] = {
        {"", 0},
        {"i", 4},
        {"ii", 9},
        {"Abri\xC3\x9F", 35},
        {"Demolish", 58},
        {"A\xE2\x82\xAC"
         "b",
         28},
        {"\xC3", 4},
        {"x", 4},
        {"\xC3i", 8},
        {"i\xC3", 9},
    };
    for (const Case& c : widths) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vlm::ui::menu_label_width(c.text), c.width);
    }

    // A label draws as its characters one after the other at their advances.
    struct Split {
        std::string whole, head, tail;
        std::int32_t tail_x;
    };
    // tail_x includes the free column after the head. The literal before "b" is split because b is
    // a hex digit and would otherwise be read as part of the escape \xAC.
    const Split splits[] = {
        {"Abri\xC3\x9F", "Abri", "\xC3\x9F", 30},
        {"A\xE2\x82\xAC"
         "b",
         "A", "b", 21},
        {"Demolish", "Demo", "lish", 33},
    };
    for (const Split& s : splits) {
        SCOPED_TRACE(s.whole);
        Framebuffer8 whole({120, 20}), parts({120, 20});
        whole.clear(0);
        parts.clear(0);
        vlm::ui::Canvas a(whole), b(parts);
        vlm::ui::draw_menu_label(a, s.whole, 0, 5, 7);
        vlm::ui::draw_menu_label(b, s.head, 0, 5, 7);
        vlm::ui::draw_menu_label(b, s.tail, s.tail_x, 5, 7);
        EXPECT_TRUE(vlm::test::same_pixels(whole, parts));
    }
    // Opened after the width checks, which also measure an "x", so the one line counted comes from
    // this draw.
    vlm::test::LogCapture log("ui=trace");
    vlm::ui::draw_menu_label(canvas, "ix", 0, 0, 5);
    EXPECT_EQ(log.lines_with("menu label: no glyph for U+0078").size(), 1u);
}

Framebuffer8 patterned(vlm::render::Size size) {
    Framebuffer8 fb(size);
    for (std::int32_t y = 0; y < size.height; ++y)
        for (std::int32_t x = 0; x < size.width; ++x)
            fb.set({x, y}, static_cast<std::uint8_t>((x * 7 + y * 3) % 200 + 20));
    return fb;
}

TEST(Demolish, ButtonMovesTheLowerCellsDown) {
    Framebuffer8 fb = patterned({640, 480});
    const Framebuffer8 before = fb;
    vlm::ui::Canvas canvas(fb);
    vlm::ui::draw_demolish_button(canvas);
    // Columns 16 to 30 of rows 309 to 405 move down by 18. Source and target overlap, so a plain
    // copy from the top would read rows it had already overwritten; row 405 arriving unchanged at
    // 423 shows that this does not happen.
    EXPECT_EQ(fb.at({16, 309 + 18}), before.at({16, 309}));
    EXPECT_EQ(fb.at({30, 405 + 18}), before.at({30, 405}));
    EXPECT_EQ(fb.at({20, 340}), before.at({20, 322}));
    // Column 31 and row 424 lie just outside the moved block and keep their pixels.
    EXPECT_EQ(fb.at({31, 340}), before.at({31, 340}));
    EXPECT_EQ(fb.at({16, 424}), before.at({16, 424}));
    // The outline runs from 15,308 to 30,326 and so encloses the hit area of code 283, which
    // covers 16,309 to 29,325.
    EXPECT_EQ(fb.at({15, 308}), vlm::ui::demolish_colour::outline);
    EXPECT_EQ(fb.at({30, 326}), vlm::ui::demolish_colour::outline);
    EXPECT_EQ(fb.at({17, 311}), vlm::ui::demolish_colour::field);
    EXPECT_EQ(fb.at({19, 311}), vlm::ui::demolish_colour::ink) << "the icon's first row is ..##";
    EXPECT_EQ(fb.at({28, 322}), vlm::ui::demolish_colour::ink) << "the icon's last row ends in #";
    // Counts over the whole frame, so it holds only because the background pattern never takes the
    // value of ink.
    EXPECT_EQ(inked(fb, vlm::ui::demolish_colour::ink).size(), 63u) << "every set pixel of the icon";

    // This frame ends inside the moved block. Rows that would land below 399 are dropped, and the
    // last row still gets what stood at 381 before the move, not what was moved there from 363.
    Framebuffer8 short_fb = patterned({40, 400});
    const Framebuffer8 short_before = short_fb;
    vlm::ui::Canvas short_canvas(short_fb);
    vlm::ui::draw_demolish_button(short_canvas);
    EXPECT_EQ(short_fb.at({16, 399}), short_before.at({16, 381}));
    EXPECT_EQ(short_fb.at({16, 381}), short_before.at({16, 363}));
}

TEST(Demolish, RowFromTheBuildingPicture) {
    const IndexedImage building = vlm::test::pattern_picture(130, 210, 40);
    Framebuffer8 fb = patterned({640, 480});
    const Framebuffer8 before = fb;
    vlm::ui::Canvas canvas(fb);
    vlm::ui::draw_demolish_row(canvas, building, "Abri\xC3\x9F");
    // Rows 188 to 209 of the picture land on screen rows 439 to 460 over its full width of 130.
    // The pixel to the right of it and the row below stay as they were.
    EXPECT_EQ(fb.at({0, 439}), picture_at(building, 0, 188));
    EXPECT_EQ(fb.at({129, 460}), picture_at(building, 129, 209));
    EXPECT_EQ(fb.at({130, 450}), before.at({130, 450}));
    EXPECT_EQ(fb.at({0, 461}), before.at({0, 461}));
    EXPECT_EQ(fb.at({22, 441}), vlm::ui::colour::button);
    EXPECT_EQ(fb.at({105, 439}), vlm::ui::demolish_colour::field);
    EXPECT_EQ(fb.at({109, 441}), vlm::ui::demolish_colour::ink);
    // "Abriß" is 35 wide: 22 + (82 - 35) / 2; its A's foot is the first inked column.
    EXPECT_EQ(fb.at({45, 451}), vlm::ui::demolish_colour::ink);
    EXPECT_EQ(fb.at({44, 451}), vlm::ui::colour::button);

    Framebuffer8 wide_label = patterned({640, 480});
    vlm::ui::Canvas wide_canvas(wide_label);
    // Two words are wider than the 82 pixels of the field, so centring alone would give a start
    // left of 22.
    vlm::ui::draw_demolish_row(wide_canvas, building, "Demolish Demolish");
    EXPECT_EQ(wide_label.at({22, 451}), vlm::ui::demolish_colour::ink) << "a label wider than the field starts at 22";

    vlm::test::LogCapture log;
    // The first picture is too narrow. The second has 209 rows and thus lacks row 209, the last
    // one that the row needs. Both leave the frame exactly as it was, instead of drawing a part.
    for (const IndexedImage& small :
         {vlm::test::pattern_picture(121, 210, 1), vlm::test::pattern_picture(122, 209, 1)}) {
        Framebuffer8 untouched = patterned({640, 480});
        vlm::ui::Canvas c(untouched);
        vlm::ui::draw_demolish_row(c, small, "Abri\xC3\x9F");
        // The pattern depends only on position, so the copy taken from the first frame also serves
        // for this one.
        EXPECT_TRUE(vlm::test::same_pixels(untouched, before));
    }
    EXPECT_EQ(log.lines_with("BAUEN picture is 121x210; the demolish row is not drawn").size(), 1u);
    EXPECT_EQ(log.lines_with("BAUEN picture is 122x209").size(), 1u);
}

TEST(Demolish, RowFitsBelowATallColumn) {
    // The column ends where the report bar starts, 32 above the bottom. At 480 that is 448, in the
    // middle of the row's 439 to 460; 495, where it ends at 463, is the smallest height that
    // counts as fitting.
    for (const auto& [height, fits] : {std::pair{480, false}, std::pair{494, false}, std::pair{495, true}}) {
        SCOPED_TRACE(height);
        EXPECT_EQ(vlm::ui::demolish_row_fits(vlm::ui::layout_extension({640, height}, 1)), fits);
    }
}

} // namespace
