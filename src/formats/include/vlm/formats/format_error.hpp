#pragma once
#include <concepts>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vlm::formats {

/// The exception of every format reader: the source's name, ": " and what is wrong.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

/// "0x" and the value in lower-case hexadecimal digits ("0x0" for zero).
std::string hex_text(std::uint64_t value);

namespace detail {
template <typename T>
void append_piece(std::ostringstream& out, const T& piece) {
    // One-byte integers are numbers here, not characters.
    if constexpr (std::same_as<T, std::uint8_t> || std::same_as<T, std::int8_t>)
        out << static_cast<int>(piece);
    else
        out << piece;
}
} // namespace detail

/// Builds a FormatError from pieces written one after another (integers in decimal) and throws it.
template <typename... Pieces>
[[noreturn]] void throw_format_error(const Pieces&... pieces) {
    std::ostringstream out;
    (detail::append_piece(out, pieces), ...);
    throw FormatError(out.str());
}

} // namespace vlm::formats
