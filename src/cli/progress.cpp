/*
 * Keeps one terminal line that is redrawn in place: due() limits how often, draw() replaces the
 * text, and clear() or the destructor wipes it. draw() itself checks neither the enabled flag nor
 * the interval.
 */
#include <vlm/cli/progress.hpp>

#include <vlm/cli/cli.hpp>
#include <vlm/core/os_user.hpp>

namespace vlm::cli {

bool stderr_is_terminal() {
    return os::is_terminal(stderr);
}

ProgressLine::ProgressLine()
    : ProgressLine(stderr, stderr_is_terminal(), [] { return std::chrono::steady_clock::now(); }) {}

ProgressLine::ProgressLine(std::FILE* stream, bool enabled, Clock now)
    : stream_(stream), enabled_(enabled), now_(std::move(now)) {}

ProgressLine::~ProgressLine() {
    clear();
}

bool ProgressLine::due() {
    if (!enabled_) return false;
    const auto now = now_();
    // An empty last_ lets the first call through; a refused call leaves it unchanged, so waiting
    // never extends the interval.
    if (last_ && now - *last_ < interval) return false;
    last_ = now;
    return true;
}

void ProgressLine::draw(std::string_view text) {
    // Back to the line's start, the new text, then the rest of a longer old text erased.
    write_text(stream_, "\r" + std::string(text) + "\x1b[K");
    std::fflush(stream_);
    drawn_ = true;
}

void ProgressLine::clear() {
    if (!drawn_) return;
    write_text(stream_, "\r\x1b[K");
    std::fflush(stream_);
    drawn_ = false;
}

} // namespace vlm::cli
