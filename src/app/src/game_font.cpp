/*
 * Turns UTF-8 text into the byte codes of the game font, which has capitals only. to_game_font
 * walks the text with decode_utf8, which moves a shared position past what it read, and then picks
 * the output for each character: ASCII, umlauts, sharp s, quotes, or a Latin letter reduced to its
 * base letters by the sorted table. A broken sequence becomes the replacement character, which has
 * no output of its own and so ends as '?' like other unmatched characters.
 */
#include <vlm/app/game_font.hpp>

#include <algorithm>
#include <array>

namespace vlm::app {

namespace {

constexpr std::uint32_t replacement_character = 0xFFFD;

struct Transliteration {
    std::uint32_t code_point;
    std::string_view replacement;
};

// Sorted by code point, for a binary search.
// clang-format off
constexpr std::array<Transliteration, 62> transliteration_table = {{
    {0x00C0, "A"}, {0x00C1, "A"}, {0x00C2, "A"}, {0x00C3, "A"}, {0x00C5, "A"}, {0x00C6, "AE"}, {0x00C7, "C"},
    {0x00C8, "E"}, {0x00C9, "E"}, {0x00CA, "E"}, {0x00CB, "E"}, {0x00CC, "I"}, {0x00CD, "I"}, {0x00CE, "I"},
    {0x00CF, "I"}, {0x00D1, "N"}, {0x00D2, "O"}, {0x00D3, "O"}, {0x00D4, "O"}, {0x00D5, "O"}, {0x00D8, "O"},
    {0x00D9, "U"}, {0x00DA, "U"}, {0x00DB, "U"}, {0x00DD, "Y"},
    {0x00E0, "A"}, {0x00E1, "A"}, {0x00E2, "A"}, {0x00E3, "A"}, {0x00E5, "A"}, {0x00E6, "AE"}, {0x00E7, "C"},
    {0x00E8, "E"}, {0x00E9, "E"}, {0x00EA, "E"}, {0x00EB, "E"}, {0x00EC, "I"}, {0x00ED, "I"}, {0x00EE, "I"},
    {0x00EF, "I"}, {0x00F1, "N"}, {0x00F2, "O"}, {0x00F3, "O"}, {0x00F4, "O"}, {0x00F5, "O"}, {0x00F8, "O"},
    {0x00F9, "U"}, {0x00FA, "U"}, {0x00FB, "U"}, {0x00FD, "Y"}, {0x00FF, "Y"},
    {0x0105, "A"}, {0x0107, "C"}, {0x0119, "E"}, {0x0141, "L"}, {0x0142, "L"}, {0x0144, "N"}, {0x0152, "OE"},
    {0x0153, "OE"}, {0x015B, "S"}, {0x017A, "Z"}, {0x017C, "Z"},
}};
// clang-format on

static_assert(std::is_sorted(transliteration_table.begin(), transliteration_table.end(),
                             [](const auto& a, const auto& b) { return a.code_point < b.code_point; }));

// Returns an empty view when the table has no row for the code point; to_game_font takes that as
// "go on to '?'", so no row may have an empty replacement.
std::string_view transliteration(std::uint32_t code_point) {
    const auto it =
        std::lower_bound(transliteration_table.begin(), transliteration_table.end(), code_point,
                         [](const Transliteration& row, std::uint32_t value) { return row.code_point < value; });
    // lower_bound stops at the first row not below the code point, which can be a later character,
    // hence the test for equality.
    return it != transliteration_table.end() && it->code_point == code_point ? it->replacement : std::string_view();
}

/// The bytes of the shortest UTF-8 form of `code_point`.
std::size_t shortest_form(std::uint32_t code_point) {
    return code_point < 0x80U ? 1 : code_point < 0x800U ? 2 : code_point < 0x10000U ? 3 : 4;
}

} // namespace

// Needs position < text.size(), as the lead byte is read unchecked; at least that byte is
// consumed, so a caller's loop moves on.
std::uint32_t decode_utf8(std::string_view text, std::size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position++]);
    if (lead < 0x80U) return lead;
    if (lead < 0xC0U) return replacement_character;
    const unsigned count = lead >= 0xF0U ? 3 : lead >= 0xE0U ? 2 : 1;
    if (text.size() - position < count) return replacement_character;
    // Keeps the payload bits of the lead: 5, 4 or 3 of them for one, two or three following bytes.
    // For C3 A4, 0xC3 & 0x1F is 3, and 3 * 64 + 0x24 gives 0xE4.
    std::uint32_t value = lead & (0x3FU >> count);
    for (unsigned i = 0; i < count; ++i) {
        const auto next = static_cast<unsigned char>(text[position++]);
        if ((next & 0xC0U) != 0x80U) return replacement_character;
        value = value * 64 + (next & 0x3FU);
    }
    return value;
}

std::string to_game_font(std::string_view text, std::size_t* missing) {
    std::string out;
    // Enough for the whole result: two output letters come only from characters of two or more
    // bytes.
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        const std::uint32_t decoded = decode_utf8(text, position);
        // A longer form than the shortest would smuggle in a character the text does not show, a NUL
        // that ends the label among them: it is taken as a bad sequence.
        const std::uint32_t c = position - start > shortest_form(decoded) ? replacement_character : decoded;
        if (c < 0x80U) {
            // Lower case must not pass through, because the codes of 'f', 'g' and 'h' (0x66 to
            // 0x68) stand for the umlauts in the output.
            out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
        } else if (c == 0xC4U || c == 0xE4U) {
            out.push_back('\x66');
        } else if (c == 0xD6U || c == 0xF6U) {
            out.push_back('\x67');
        } else if (c == 0xDCU || c == 0xFCU) {
            out.push_back('\x68');
        } else if (c == 0xDFU) {
            out += "SS";
        } else if (c == 0x2018U || c == 0x2019U) {
            out.push_back('\'');
        } else if (c == 0x201CU || c == 0x201DU) {
            out.push_back('"');
        } else if (const std::string_view latin = transliteration(c); !latin.empty()) {
            out += latin;
        } else {
            out.push_back('?');
            // Adds to the caller's count without resetting it, so one counter can run over several
            // texts.
            if (missing) ++*missing;
        }
    }
    return out;
}

} // namespace vlm::app
