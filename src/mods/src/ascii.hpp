#pragma once
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

// The ASCII-only character classes and case mappings of the mods library: ids, paths and names
// from packages are compared bytewise, never through the C library's locale.
namespace vlm::mods::ascii {

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
inline bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
inline bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
inline bool is_letter(char c) {
    return is_lower(c) || is_upper(c);
}
/// Whether a byte continues a UTF-8 sequence (10xxxxxx).
inline bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

inline char lower_char(char c) {
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
inline char upper_char(char c) {
    return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lower_char(c);
    return out;
}
inline std::string to_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = upper_char(c);
    return out;
}

/// Whether a fixed name table holds the name exactly.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view name) {
    return std::find(table.begin(), table.end(), name) != table.end();
}

} // namespace vlm::mods::ascii
