/*
 * Checks the Desktop, which ties canvas, pointer, saved backgrounds, window renderer and resources
 * together, on a DesktopBench that supplies its framebuffer, windows and pictures. Opening a
 * window saves the background under the window's id and then draws; closing restores by that id,
 * so the caller passes the same id and position to both. The pointer shares the framebuffer with
 * the windows and must stay out of the saved backgrounds. Several tests therefore compare the
 * whole framebuffer with a copy taken earlier.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <title_fixtures.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/ui/desktop.hpp>

namespace {

using vlm::render::Framebuffer8;
using vlm::render::Rect;

TEST(Desktop, StartsWithThePointerHiddenAtTheRouterPosition) {
    vlm::test::DesktopBench bench;
    const auto& d = bench.desktop;
    EXPECT_FALSE(d.cursor.visible);
    EXPECT_EQ(d.cursor.position, (vlm::render::Point{420, 300}));
    EXPECT_EQ(d.game_rect(), (Rect{0, 0, 640, 480}));
    // Until a game area is set, game_rect() answers with 640 x 480 at the origin; afterwards it
    // returns the area as given.
    bench.desktop.game_area = Rect{80, 60, 640, 480};
    EXPECT_EQ(d.game_rect(), (Rect{80, 60, 640, 480}));
}

TEST(Desktop, WindowsCloseWithoutATraceAndThePointerStaysAsItWas) {
    vlm::test::DesktopBench bench;
    auto& d = bench.desktop;
    const Framebuffer8 before = bench.fb;
    d.cursor.move_to(bench.fb, {100, 100});
    d.cursor.show(bench.fb);
    // Two copies are needed: closing a window must lead back to the picture with the pointer, and
    // hiding the pointer at the end to the one without it.
    const Framebuffer8 with_pointer = bench.fb;
    const auto drawn = d.open_window(1, 90, 90);
    EXPECT_TRUE(d.cursor.visible);
    EXPECT_EQ(drawn.id, 1u);
    EXPECT_TRUE(d.backgrounds.contains(1));
    d.close_window(1, 90, 90);
    EXPECT_TRUE(vlm::test::same_pixels(bench.fb, with_pointer)) << "the pointer was not saved into the background";
    const auto built = d.open_window(bench.windows.windows[3], 10, 10);
    EXPECT_EQ(built.id, 3u) << "a window from a description keeps its own number";
    d.close_window(3, 10, 10);
    // Number 400 has no window description. The failed call must leave neither a used slot nor a
    // hidden pointer behind.
    EXPECT_THROW(d.open_window(400, 0, 0), vlm::formats::FormatError);
    EXPECT_TRUE(d.cursor.visible) << "the pointer returns also when drawing throws";
    EXPECT_EQ(d.backgrounds.slots_used(), 0u);
    d.cursor.hide(bench.fb);
    EXPECT_TRUE(vlm::test::same_pixels(bench.fb, before));
}

TEST(Desktop, WithoutAFreeSlotTheWindowIsDrawnAndStays) {
    vlm::test::DesktopBench bench;
    auto& d = bench.desktop;
    // Takes all 20 slots under ids that no window here uses, so the window's save fails and its
    // close finds no background to put back.
    for (std::int32_t i = 0; i < 20; ++i)
        ASSERT_TRUE(d.backgrounds.save(d.canvas, 500 + i, 0, 0, 1, 1));
    const Framebuffer8 before = bench.fb;
    const auto drawn = d.open_window(1, 100, 100);
    EXPECT_EQ(drawn.width, 300);
    EXPECT_FALSE(vlm::test::same_pixels(bench.fb, before));
    vlm::test::LogCapture log;
    const Framebuffer8 shown = bench.fb;
    d.close_window(1, 100, 100);
    EXPECT_EQ(log.lines_with("background restore: no slot with id=1").size(), 1u);
    EXPECT_TRUE(vlm::test::same_pixels(bench.fb, shown));
}

TEST(Desktop, PicturesByNameAndById) {
    vlm::test::DesktopBench bench;
    auto& d = bench.desktop;
    bench.pictures.pictures["PIC.256"] = vlm::test::pattern_picture(20, 10, 1);
    // The last argument is the id to save the background under. A picture drawn with -1 saves
    // nothing and cannot be undone, while 0 is an ordinary id.
    d.draw_picture("PIC.256", 5, 6, -1);
    EXPECT_EQ(bench.fb.at({5, 6}), 1);
    EXPECT_EQ(d.backgrounds.slots_used(), 0u);
    d.draw_picture("PIC.256", 50, 6, 0);
    EXPECT_TRUE(d.backgrounds.contains(0));
    vlm::test::LogCapture log;
    const Framebuffer8 before = bench.fb;
    EXPECT_FALSE(d.draw_picture("NONE.256", 1, 2, 3));
    EXPECT_EQ(log.lines_with("picture NONE.256 is not available (draw at 1,2)").size(), 1u);
    EXPECT_TRUE(vlm::test::same_pixels(bench.fb, before));
    // Without a picture source the call returns false, just as for an unknown name.
    d.resources.pictures = nullptr;
    EXPECT_FALSE(d.draw_picture("PIC.256", 1, 2, 3));
}

TEST(Desktop, PollMovesAHiddenPointerWithoutDrawingIt) {
    vlm::test::DesktopBench bench;
    auto& d = bench.desktop;
    const Framebuffer8 before = bench.fb;
    const std::vector<vlm::ui::HitEntry> hits{
        vlm::ui::HitEntry::area(vlm::ui::HitKind::rect, 5, 0, 0, 200, 200, vlm::ui::swap_flags), {}};
    const std::vector<vlm::ui::HitEntry>* lists[] = {&hits};
    vlm::ui::PollArgs args;
    args.hit_lists = lists;
    d.input.move_to({50, 60});
    d.poll(args);
    EXPECT_EQ(d.cursor.position, (vlm::render::Point{50, 60}));
    EXPECT_FALSE(d.press.shown);
    EXPECT_TRUE(vlm::test::same_pixels(bench.fb, before));
}

TEST(Desktop, SetTextsWithoutATableKeepsEverything) {
    vlm::test::DesktopBench bench;
    auto& d = bench.desktop;
    const vlm::formats::MessageTable table;
    vlm::test::LogCapture log;
    // The first argument decides for the whole call: the dialog table is passed here as well, but
    // dialogs stays null.
    d.set_texts(nullptr, &table, &table);
    EXPECT_EQ(d.resources.windows, &bench.windows);
    EXPECT_EQ(d.resources.dialogs, nullptr);
    EXPECT_EQ(log.lines_with("Desktop::set_texts without R9.FMT; the texts stay as they are").size(), 1u);
    vlm::formats::R9Fmt other;
    other.windows.push_back(vlm::test::fmt_window(0, 10, 10));
    d.set_texts(&other, &table, nullptr);
    // The renderer holds its own pointer to the windows, which has to change together with the
    // resources, or it would go on drawing from the old texts. Only addresses are stored, so the
    // caller's tables must outlive their use.
    EXPECT_EQ(d.renderer.fmt, &other);
    EXPECT_EQ(d.resources.dialogs, &table);
}

} // namespace
