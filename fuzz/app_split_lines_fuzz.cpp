// Word wrapping of any text at any width: every line fits the width unless it is one word that
// is longer on its own, and no byte but the blanks and line breaks is lost.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/app/rule_legend.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t width = data[0] % 80;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto lines = vlm::app::split_lines(text, width);
    vlm::fuzz::check(!lines.empty());
    std::string kept;
    for (const std::string& line : lines) {
        vlm::fuzz::check(line.find('\n') == std::string::npos);
        if (line.size() > width) vlm::fuzz::check(line.find(' ') == std::string::npos);
        for (const char c : line)
            if (c != ' ') kept += c;
    }
    std::string wanted;
    for (const char c : text)
        if (c != ' ' && c != '\n') wanted += c;
    vlm::fuzz::check(kept == wanted);
    return 0;
}
