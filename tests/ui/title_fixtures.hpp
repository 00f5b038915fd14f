#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/render/framebuffer.hpp>

#include <gtest/gtest.h>

namespace vlm::test {

/// Equal sizes and pixels; names the first pixel that differs.
inline ::testing::AssertionResult same_pixels(const render::Framebuffer8& a, const render::Framebuffer8& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
    const auto pa = a.pixels(), pb = b.pixels();
    for (std::size_t i = 0; i < pa.size(); ++i)
        if (pa[i] != pb[i])
            return ::testing::AssertionFailure()
                   << "pixel " << i % static_cast<std::size_t>(a.width()) << ","
                   << i / static_cast<std::size_t>(a.width()) << " is " << int{pa[i]} << ", not " << int{pb[i]};
    return ::testing::AssertionSuccess();
}

/// A font whose every glyph row is the glyph's own code, so that a drawn cell can be read back.
inline formats::BitmapFont code_font(std::uint32_t rows = 16) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t g = 0; g < 96; ++g)
        for (std::uint32_t r = 0; r < rows; ++r)
            bytes.push_back(static_cast<std::uint8_t>(g + 32));
    return formats::BitmapFont("CODE.M16", formats::FontVariant::large, rows, bytes);
}

/// The code a code_font cell drawn at (x, y) shows: the bits whose pixels have the ink colour.
inline int cell_code(const render::Framebuffer8& fb, std::int32_t x, std::int32_t y, std::uint8_t ink) {
    int code = 0;
    for (int k = 0; k < 8; ++k)
        if (fb.at({x + k, y}) == ink) code |= 0x80 >> k;
    return code;
}

inline formats::FmtRecord fmt_record(char code, std::vector<std::int32_t> numbers, std::string text = {}) {
    formats::FmtRecord record;
    record.code = code;
    record.kind = formats::fmt_code_class(code);
    record.numbers = std::move(numbers);
    record.text = std::move(text);
    return record;
}

inline formats::FmtWindow fmt_window(std::int32_t number, std::int32_t width, std::int32_t height,
                                     std::vector<formats::FmtRecord> records = {}) {
    formats::FmtWindow window;
    window.number = number;
    window.width = width;
    window.height = height;
    window.records = std::move(records);
    return window;
}

/// A list window of a drive box and ten row boxes 19 pixels apart, as the menu's lists have.
inline formats::FmtWindow list_window_description(std::int32_t number) {
    // The drive box comes first and reports 1000, so that row i reports 1001 + i.
    std::vector<formats::FmtRecord> records{fmt_record('1', {10, 8}, "List"), fmt_record('B', {10, 214, 50, 20}, "C")};
    for (std::int32_t i = 0; i < 10; ++i)
        records.push_back(fmt_record('b', {70, 30 + 19 * i, 200, 18}));
    return fmt_window(number, 300, 240, std::move(records));
}

/// Windows 0..25: the three lists, the message box at 24 and small others.
inline formats::R9Fmt title_windows() {
    formats::R9Fmt fmt;
    for (std::int32_t n = 0; n < 26; ++n) {
        if (n <= 2)
            fmt.windows.push_back(list_window_description(n));
        else if (n == 24)
            fmt.windows.push_back(fmt_window(n, 416, 144, {fmt_record('L', {100, 140, 400, 140, 5, 0})}));
        else
            fmt.windows.push_back(fmt_window(n, 40 + n, 30, {fmt_record('B', {2, 2, 20, 10}, "W")}));
    }
    return fmt;
}

} // namespace vlm::test

#include <map>
#include <string_view>

#include <vlm/ui/desktop.hpp>

namespace vlm::test {

/// Pictures held in memory by name.
class MemoryPictures : public ui::PictureSource {
public:
    std::map<std::string, formats::IndexedImage, std::less<>> pictures;
    int requests = 0;

    const formats::IndexedImage* picture(std::string_view name) override {
        ++requests;
        const auto found = pictures.find(name);
        return found == pictures.end() ? nullptr : &found->second;
    }
    std::vector<std::uint8_t> data_file(std::string_view) override { return {}; }
};

inline formats::IndexedImage pattern_picture(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
    formats::IndexedImage image{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.pixels.push_back(static_cast<std::uint8_t>(seed + x + 3 * y));
    return image;
}

/// A desktop over a 640 x 480 frame of a pattern, with the title windows and one code font.
struct DesktopBench {
    formats::R9Fmt windows = title_windows();
    formats::BitmapFont font = code_font();
    MemoryPictures pictures;
    render::Framebuffer8 fb{{640, 480}};
    ui::Desktop desktop{fb, resources(), ui::CursorImage{}};

    DesktopBench() {
        for (std::int32_t y = 0; y < 480; ++y)
            for (std::int32_t x = 0; x < 640; ++x)
                fb.set({x, y}, static_cast<std::uint8_t>((x + 2 * y) % 97 + 20));
    }
    ui::DesktopResources resources() {
        ui::DesktopResources r;
        r.windows = &windows;
        r.fonts = {&font, &font, &font, &font};
        r.pictures = &pictures;
        return r;
    }
};

} // namespace vlm::test
