// The title screen's steady costs: an idle frame of the title flow with the menu open should stay
// within 10 microseconds, opening and closing a 30-row list window within 0.3 ms, composing the
// System menu with three items within 2 ms; saving and restoring a 640 x 480 background should
// cost at most twice a memcpy of the same bytes without a layer plane, four times with one (the
// memcpy peer runs in the same program).
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "ui_pictures.hpp"

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/ui/background_stack.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/ui/layer_plane.hpp>
#include <vlm/ui/system_menu.hpp>
#include <vlm/ui/title_flow.hpp>

namespace {

using vlm::formats::BitmapFont;
using vlm::formats::IndexedImage;
using vlm::render::Framebuffer8;

BitmapFont make_font() {
    std::vector<std::uint8_t> bytes(96 * 16);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + i / 16);
    return BitmapFont("bench", vlm::formats::FontVariant::large, 16, std::move(bytes));
}

vlm::formats::FmtRecord record(char code, std::vector<std::int32_t> numbers, std::string text = {}) {
    vlm::formats::FmtRecord r;
    r.code = code;
    r.kind = vlm::formats::fmt_code_class(code);
    r.numbers = std::move(numbers);
    r.text = std::move(text);
    return r;
}

// Makes windows numbered 0 to 24, where 24 alone is wide and low; all share one button and ten row
// records.
vlm::formats::R9Fmt windows() {
    vlm::formats::R9Fmt fmt;
    for (std::int32_t n = 0; n < 25; ++n) {
        vlm::formats::FmtWindow w;
        w.number = n;
        w.width = n == 24 ? 416 : 300;
        w.height = n == 24 ? 144 : 240;
        w.records.push_back(record('B', {10, 214, 50, 20}, "C"));
        // Rows are 18 high at a pitch of 19, which leaves one pixel between them: the first starts
        // at y = 30, the last at 201.
        for (std::int32_t i = 0; i < 10; ++i)
            w.records.push_back(record('b', {70, 30 + 19 * i, 200, 18}));
        fmt.windows.push_back(std::move(w));
    }
    return fmt;
}

/// A menu picture whose labels are solid blocks, one per letter, so that letters are cut.
IndexedImage menu_picture() {
    IndexedImage image{144, 192, std::vector<std::uint8_t>(144 * 192, 40)};
    const auto labels = vlm::ui::system_menu_labels();
    for (std::size_t r = 0; r < labels.size(); ++r) {
        std::int32_t x = 20;
        // A letter is 5 pixels wide and moves x on by 6, so one background column parts it from
        // the next; a space adds 4 more. "AB C" puts its letters at x = 20, 26 and 36.
        for (const char c : labels[r]) {
            if (c == ' ') {
                x += 4;
                continue;
            }
            // Nothing clips here: a label must end before column 144, which 20 letters without
            // spaces do (139), or its blocks would run on into the next pixel row.
            for (std::int32_t y = 0; y < 13; ++y)
                for (std::int32_t dx = 0; dx < 5; ++dx)
                    image.pixels[static_cast<std::size_t>((vlm::ui::menu_row_top(r) + 3 + y) * 144 + x + dx)] = 187;
            x += 6;
        }
    }
    return image;
}

using Pictures = vlm::bench::MemoryPictures;

// The desktop is built from pointers to the members `fmt`, `font` and `pictures`, and members are
// initialised in the order of their declaration, so these and `fb` must stay declared before
// `desktop`. The pointers lead into this object, so a copied or moved Screen would still refer to
// the old one.
struct Screen {
    explicit Screen(vlm::render::Size size) : fb(size, 0), desktop(fb, resources(), vlm::ui::CursorImage{}) {
        // The desktop already has the address of `pictures`, so filling the map now is enough, as
        // long as it happens before `flow.start`.
        pictures.pictures["OVER05.256"] = IndexedImage{640, 480, std::vector<std::uint8_t>(640 * 480, 21)};
        pictures.pictures["MENUSYS2.256"] = menu_picture();
        // Gives 30 equal rows whatever number is asked for, and is set before the flow starts.
        flow.entries_for = [](std::uint16_t) { return std::vector<std::string>(30, "Saved game\t1994"); };
        flow.start(desktop);
    }
    vlm::ui::DesktopResources resources() {
        vlm::ui::DesktopResources r;
        r.windows = &fmt;
        // One font stands in all four places.
        r.fonts = {&font, &font, &font, &font};
        r.pictures = &pictures;
        return r;
    }

    vlm::formats::R9Fmt fmt = windows();
    BitmapFont font = make_font();
    Pictures pictures;
    Framebuffer8 fb;
    vlm::ui::Desktop desktop;
    vlm::ui::TitleFlow flow;
};

void BM_TitleFlowIdleUpdate(benchmark::State& state) {
    Screen screen({640, 480});
    for (auto _ : state) {
        // No input is queued, so this is the cost of a frame in which nothing happens.
        screen.flow.update(screen.desktop);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TitleFlowIdleUpdate);

void BM_ListWindowOpenClose30Rows(benchmark::State& state) {
    // The frame is taller than the usual 480 so that the list's bottom edge at 1000 lies inside
    // it; the limit of 30 rows matches the entries that `entries_for` returns.
    Screen screen({640, 1024});
    screen.flow.list_max_rows = 30;
    screen.flow.list_bottom = 1000;
    for (auto _ : state) {
        screen.flow.open_list(screen.desktop, 161);
        // The key is queued after opening and handled by the update below, so each round ends with
        // the list closed and the next one can open it again.
        screen.desktop.input.push_key({vlm::ui::KeyKind::escape});
        screen.flow.update(screen.desktop);
        benchmark::ClobberMemory();
    }
    // A closed list is back at 10 rows; any other count would mean that the timing did not cover a
    // full open and close.
    if (screen.flow.rows != 10) state.SkipWithError("the list did not close");
}
BENCHMARK(BM_ListWindowOpenClose30Rows);

void BM_ComposeSystemMenuThreeItems(benchmark::State& state) {
    const IndexedImage picture = menu_picture();
    const BitmapFont font = make_font();
    const std::vector<vlm::ui::MenuItem> items{{168, "MODS", 164}, {169, "EDITOR", 167}, {170, "SPIEL PLAN", 164}};
    for (auto _ : state) {
        // The letters are cut anew in each round, so their cost is part of the figure, while the
        // picture and the font are made once outside the loop.
        vlm::ui::MenuLetters letters(picture, vlm::ui::system_menu_labels());
        letters.set_fallback(&font);
        auto composed = vlm::ui::compose_system_menu(picture, items, letters, &font, 84);
        benchmark::DoNotOptimize(composed.pixels.data());
    }
}
BENCHMARK(BM_ComposeSystemMenuThreeItems);

// Each save is paired with a restore of the same number and corner. The plane is always made but
// attached only on request, so the two benchmarks differ in that pointer alone.
void save_restore(benchmark::State& state, bool with_plane) {
    Framebuffer8 fb({640, 480}, 7);
    vlm::ui::Canvas canvas(fb);
    vlm::ui::LayerPlane plane;
    plane.reset({640, 480});
    if (with_plane) canvas.plane = &plane;
    vlm::ui::BackgroundStack stack;
    for (auto _ : state) {
        stack.save(canvas, 1, 0, 0, 640, 480);
        stack.restore(canvas, 1, 0, 0);
        benchmark::ClobberMemory();
    }
    // Counts the 307,200 bytes once per round, though they go out and back, just as the memcpy
    // peer does. The rates can thus be compared directly: twice the peer's time shows as half its
    // rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 640 * 480);
}

void BM_BackgroundSaveRestore(benchmark::State& state) {
    save_restore(state, false);
}
BENCHMARK(BM_BackgroundSaveRestore);

void BM_BackgroundSaveRestoreWithPlane(benchmark::State& state) {
    save_restore(state, true);
}
BENCHMARK(BM_BackgroundSaveRestoreWithPlane);

void BM_MemcpyPeer(benchmark::State& state) {
    // Both vectors are written when they are built, so the first touch of their memory falls
    // outside the timing.
    std::vector<std::uint8_t> from(640 * 480, 7), to(640 * 480);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_MemcpyPeer);

} // namespace

// Stays outside the unnamed namespace, because it defines the program's `main`.
BENCHMARK_MAIN();
