// The game pointer and the clock names are read from the player's program file, whatever build it
// is. Any file is read: the input itself, and a file of a program's size that carries the input
// where an unknown build keeps the pointer and the clock-name pointers. A reader either refuses
// with its format error or gives a pointer of only opaque and transparent cells and names of three
// bytes each.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/ui/clock_names.hpp>
#include <vlm/ui/game_cursor.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

namespace {

constexpr std::size_t cursor_offset = 158967;
constexpr std::size_t ds_base = 0x6A240;
constexpr std::size_t pointers = ds_base + vlm::ui::weekday_names_pointer;

void read_both(std::span<const std::uint8_t> file) {
    vlm::fuzz::refused_or_read([&] {
        const vlm::ui::CursorImage image = vlm::ui::read_cursor_image(file, vlm::formats::exe_builds());
        for (const std::uint8_t m : image.mask)
            vlm::fuzz::check(m == vlm::ui::CursorImage::opaque || m == vlm::ui::CursorImage::transparent);
    });
    vlm::fuzz::refused_or_read([&] {
        const vlm::ui::ClockNames names = vlm::ui::read_clock_names(file, vlm::formats::exe_builds());
        for (const auto& name : names.weekdays)
            vlm::fuzz::check(name.size() == 3);
        for (const auto& name : names.months)
            vlm::fuzz::check(name.size() == 3);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    read_both(input);
    if (size < 4) return 0;
    // A program-sized file: the first bytes choose its length around what the readers need.
    const std::size_t length = cursor_offset + (std::size_t{input[0]} << 8 | input[1]) * 8;
    std::vector<std::uint8_t> file(length, input[2] & 1 ? 0xFF : 0x00);
    const auto body = input.subspan(3);
    for (std::size_t i = 0; i < body.size() && cursor_offset + i < length; ++i)
        file[cursor_offset + i] = body[i];
    for (std::size_t i = 0; i < body.size() && pointers + i < length; ++i)
        file[pointers + i] = body[i];
    read_both(file);
    return 0;
}
