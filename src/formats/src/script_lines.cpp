/*
 * Walks a text line by line and hands each trimmed line that is neither blank nor a '#' comment to
 * a callback.
 */
#include <vlm/formats/script_lines.hpp>

namespace vlm::formats {

void each_script_line(std::string_view text,
                      const std::function<bool(std::uint64_t number, std::string_view line)>& step) {
    std::uint64_t number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;
        // Counted before any skipping, so the callback gets the 1-based line number within the
        // text.
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // Tested after trimming, so an indented '#' is skipped too.
        if (line.empty() || line.front() == '#') continue;
        if (!step(number, line)) return;
    }
}

} // namespace vlm::formats
