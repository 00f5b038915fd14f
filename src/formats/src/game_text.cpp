#include <vlm/formats/game_text.hpp>

#include <array>
#include <cstdint>
#include <optional>

#include <vlm/core/log.hpp>

namespace vlm::formats {
namespace {

struct Special {
    std::uint8_t code;
    char32_t character;
};

constexpr std::array<Special, 8> specials{{
    {0x62, U'\u00BF'}, // inverted question mark
    {0x63, U'\u00A1'}, // inverted exclamation mark
    {0x65, U'\u2030'}, // per mille
    {0x66, U'\u00C4'},
    {0x67, U'\u00D6'},
    {0x68, U'\u00DC'},
    {0x69, U'\u00DF'}, // sharp s
    {0x6A, U'\u25B2'}, // up-pointing triangle
}};

constexpr char32_t replacement = U'\uFFFD';

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// One lenient decoding step: a malformed or cut-off sequence yields U+FFFD for its lead byte
/// alone, so the bytes after it are looked at again. An overlong form is consumed whole but
/// yields U+FFFD too, so that it cannot pass for the character it disguises.
char32_t decode_step(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        ++at;
        return replacement;
    }
    if (text.size() - at < length) {
        ++at;
        return replacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            ++at;
            return replacement;
        }
        value = (value << 6) | (next & 0x3F);
    }
    at += length;
    return value < smallest ? replacement : value;
}

std::optional<std::uint8_t> game_code(char32_t c) {
    if (c == U'\u00E4') return 0x66;
    if (c == U'\u00F6') return 0x67;
    if (c == U'\u00FC') return 0x68;
    if (c >= U'a' && c <= U'z') return static_cast<std::uint8_t>(c - U'a' + U'A');
    if (c >= 0x20 && c <= 0x5F) return static_cast<std::uint8_t>(c);
    for (const Special& s : specials)
        if (s.character == c) return s.code;
    return std::nullopt;
}

} // namespace

// A damaged text can hold thousands of unmapped codes, so each conversion logs its first one
// and the count rather than a line per code.

std::string game_text_to_utf8(std::string_view game_text) {
    std::string out;
    out.reserve(game_text.size());
    std::uint64_t unmapped = 0;
    std::uint8_t first_unmapped = 0;
    for (const char byte : game_text) {
        const auto code = static_cast<std::uint8_t>(byte);
        if (code >= 0x20 && code <= 0x5F) {
            out += byte;
            continue;
        }
        char32_t c = replacement;
        for (const Special& s : specials)
            if (s.code == code) c = s.character;
        if (c == replacement && unmapped++ == 0) first_unmapped = code;
        append_utf8(out, c);
    }
    if (unmapped != 0)
        VLM_LOG("formats", debug, "game text code {:#04x} has no known Unicode mapping ({} such codes in the text)",
                first_unmapped, unmapped);
    return out;
}

std::string utf8_to_game_text(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::uint64_t unmapped = 0;
    char32_t first_unmapped = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t c = decode_step(utf8, at);
        if (const auto code = game_code(c)) {
            out += static_cast<char>(*code);
            continue;
        }
        if (unmapped++ == 0) first_unmapped = c;
        out += '?';
    }
    if (unmapped != 0)
        VLM_LOG("formats", debug, "U+{:04X} has no game text code; replaced by '?' ({} such characters in the text)",
                static_cast<std::uint32_t>(first_unmapped), unmapped);
    return out;
}

} // namespace vlm::formats
