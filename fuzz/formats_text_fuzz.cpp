// Fonts, window descriptions, message files and program files come from the player's copy and
// from mods; every reader must refuse what it cannot read with a FormatError and nothing else.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/exe_dgroup.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/formats/message_table.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/formats/text_picture.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::refused_or_read;

// Expands to the definition of LLVMFuzzerInitialize, which libFuzzer calls once before the first
// input, so it stands outside any function and once per program.
VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vlm::fuzz::MemorySource source(bytes);

    // Each reader has its own guard, so a refusal by one still lets the later ones see the same
    // input.
    refused_or_read([&] {
        const auto fmt = vlm::formats::read_r9fmt(source);
        vlm::fuzz::check(!fmt.windows.empty()); // a file without windows is refused
    });
    for (const std::uint64_t record_size : {5u, 36u, 82u})
        refused_or_read([&] { (void)vlm::formats::read_message_table(source, record_size); });
    // The same bytes serve as font and as text. The cut to 64 bounds the drawing, and substr from
    // 0 cannot throw, even on empty text.
    refused_or_read([&] {
        const auto font = vlm::formats::read_m08(source, vlm::formats::FontVariant::small);
        const auto image = vlm::formats::render_text(font, text.substr(0, 64), {1, 0});
        vlm::fuzz::check(image.pixels.size() == std::size_t{image.width} * image.height);
    });
    refused_or_read([&] {
        const auto font = vlm::formats::read_m16(source, vlm::formats::FontVariant::large);
        (void)vlm::formats::render_text(font, text.substr(0, 64), {1, 0});
    });

    // No guard here: the conversions must take any bytes, and even a FormatError would escape as a
    // finding. The check starts from converted text because the raw input need not survive a
    // round.
    const std::string game = vlm::formats::utf8_to_game_text(text);
    (void)vlm::formats::game_text_to_utf8(text);
    // Converting to the game's code page and back is stable after one round.
    vlm::fuzz::check(vlm::formats::utf8_to_game_text(vlm::formats::game_text_to_utf8(game)) == game);

    if (size >= 6) {
        // Little-endian, 24 bits: bytes 34 12 01 give 0x011234. The count below has 16 bits, so it
        // can ask for up to 65535 bytes, far past a short input.
        const std::uint32_t reference = data[0] | (data[1] << 8) | (std::uint32_t{data[2]} << 16);
        const std::uint64_t count = data[3] | (data[4] << 8);
        for (const auto& build : vlm::formats::exe_builds()) {
            // Built outside the guards, like the two text calls below, so a throw from any of them
            // is a finding.
            const vlm::formats::ExeDgroup dg(bytes, build.layout);
            refused_or_read([&] { (void)dg.bytes(reference, count); });
            refused_or_read([&] { (void)dg.u16(reference); });
            refused_or_read([&] { (void)dg.own_bytes(reference, count); });
            // The cast keeps the low 16 bits of the reference: 0x011234 becomes 0x1234.
            refused_or_read([&] { (void)dg.far_bytes(data[5], static_cast<std::uint16_t>(reference), count); });
            (void)dg.text_table(reference);
            (void)dg.text_window(reference);
        }
        (void)vlm::formats::find_exe_build(bytes, vlm::formats::exe_builds());
    }
    return 0;
}
