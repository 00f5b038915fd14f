#pragma once
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::cli {

/// True when standard error is a terminal, where a line can be redrawn in place.
bool stderr_is_terminal();

/// One line of progress for long work, redrawn in place at most ten times a second. It shows only
/// on a terminal, so that a log captured from standard error stays free of it; the line is cleared
/// again when the work ends.
class ProgressLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    /// Draws on standard error when that is a terminal, else never.
    ProgressLine();
    /// Draws on `stream` when `enabled`, with the time from `now`.
    ProgressLine(std::FILE* stream, bool enabled, Clock now);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    static constexpr std::chrono::milliseconds interval{100};

    /// Redraws the line with what `text` gives, unless it was drawn less than `interval` ago; the
    /// text is made only when it is drawn.
    template <class Text>
    void update(Text&& text) {
        if (due()) draw(text());
    }
    /// Clears the line, so that what follows starts on an empty one.
    void clear();

private:
    bool due();
    void draw(std::string_view text);

    std::FILE* stream_ = nullptr;
    bool enabled_ = false;
    Clock now_;
    bool drawn_ = false;                                        ///< the line holds text that clear() takes away
    std::optional<std::chrono::steady_clock::time_point> last_; ///< of the last drawing, cleared or not
};

} // namespace vlm::cli
