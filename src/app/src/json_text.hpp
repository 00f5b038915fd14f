#pragma once
// Pieces of JSON text written straight from records, laid out byte for byte as the shared JSON
// type dumps the same values: records of thousands of values are saved without building them.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <vlm/formats/json_writer.hpp>

namespace vlm::app::json_text {

/// In pretty form, the line break and indent before a member at that depth.
inline void line(std::string& out, bool pretty, int depth) {
    if (!pretty) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

/// The bytes as a string literal: quote, backslash and control bytes escaped, all others as they are.
inline void string(std::string& out, std::string_view bytes) {
    out.push_back('"');
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c != '"' && c != '\\' && c >= 0x20) continue;
        out.append(bytes.data() + start, i - start);
        formats::append_json_ascii(out, bytes[i]);
        start = i + 1;
    }
    out.append(bytes.data() + start, bytes.size() - start);
    out.push_back('"');
}

inline void integer(std::string& out, std::int64_t value) {
    const fmt::format_int digits(value);
    out.append(digits.data(), digits.size());
}

/// The separator and name of an object's member at `depth`; `first` for the object's first member.
inline void key(std::string& out, bool pretty, int depth, bool first, std::string_view name) {
    if (!first) out.push_back(',');
    line(out, pretty, depth);
    string(out, name);
    out += pretty ? ": " : ":";
}

/// A non-empty array of integers standing at `depth`.
inline void integer_row(std::string& out, bool pretty, int depth, std::initializer_list<std::int64_t> values) {
    out.push_back('[');
    bool first = true;
    for (const std::int64_t v : values) {
        if (!first) out.push_back(',');
        first = false;
        line(out, pretty, depth + 1);
        integer(out, v);
    }
    line(out, pretty, depth);
    out.push_back(']');
}

/// The separator before element `index` of an array standing at `depth`, or its opening bracket.
inline void element(std::string& out, bool pretty, int depth, std::size_t index) {
    out.push_back(index == 0 ? '[' : ',');
    line(out, pretty, depth + 1);
}

/// The end of an array standing at `depth` that got `count` elements.
inline void end_array(std::string& out, bool pretty, int depth, std::size_t count) {
    if (count == 0) {
        out += "[]";
        return;
    }
    line(out, pretty, depth);
    out.push_back(']');
}

} // namespace vlm::app::json_text
