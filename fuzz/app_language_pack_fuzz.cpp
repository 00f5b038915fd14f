// A language pack is written by hand: the reader must turn any text into findings, never keep a text
// the game font cannot draw or a placeholder the caller does not fill, and the font conversion must
// stay within what the game's character set holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/app/game_font.hpp>
#include <vlm/app/language_pack.hpp>
#include <vlm/app/text_checks.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

namespace {

/// The game character set as the conversion writes it: control bytes, ASCII signs, digits and
/// capitals, and the umlauts on the codes of f, g and h.
bool in_game_font(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte >= 'a' && byte <= 'z' && byte != 0x66 && byte != 0x67 && byte != 0x68)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t missing = 0;
    const std::string font = vlm::app::to_game_font(text, &missing);
    check(in_game_font(font));
    check(missing <= font.size());
    const vlm::app::LanguagePack pack = vlm::app::parse_language_pack(text, "fz");
    check(pack.name.size() <= vlm::app::max_pack_name_bytes && in_game_font(pack.name));
    check(pack.texts.size() <= pack.entries);
    for (const auto& [id, value] : pack.texts) {
        check(in_game_font(value));
        for (const char digit : vlm::app::placeholders_of(value))
            check(vlm::app::builtin_placeholders(id).contains(digit));
    }
    for (const auto& finding : pack.findings)
        check(finding.line >= 0);
    return 0;
}
