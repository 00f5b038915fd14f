/*
 * Asks the player a yes/no question in a small window whose layout is built in code.
 * request_question() parks the text lines and the answer callback in one slot, and the factory
 * moves them from there into a new window and empties the slot. That window draws itself on
 * opening, waits for an answer code, runs the callback and closes. The request has to come before
 * the window is opened; otherwise the factory hands back the silent window.
 */
#include <algorithm>
#include <optional>

#include <vlm/app/game_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/question.hpp>
#include <vlm/app/thread_owner.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {

constexpr std::size_t max_lines = 3;
constexpr std::int32_t question_window_number = 2133;
constexpr std::uint16_t yes_code = 1000;
constexpr std::uint16_t no_code = 1001;

// Only the main thread asks questions; the slot has no lock.
std::optional<QuestionRequest>& pending_question() {
    static std::optional<QuestionRequest> pending;
    return pending;
}
constinit ThreadOwner pending_owner("the pending question");

class QuestionWindow final : public GameWindow {
public:
    explicit QuestionWindow(QuestionRequest request)
        : lines_(std::move(request.lines)), on_answer_(std::move(request.on_answer)) {
        // Lines after the third are dropped without a message, which bounds the window's height at
        // 18 * 3 + 46 = 100 pixels.
        if (lines_.size() > max_lines) lines_.resize(max_lines);
    }

    Step open(WindowContext& ctx) override {
        VLM_LOG_SCOPE("QuestionWindow::open");
        const auto n = static_cast<std::int32_t>(lines_.size());
        formats::FmtWindow layout;
        layout.number = question_window_number;
        layout.width = 304;
        layout.height = 18 * n + 46;
        const Language language = ctx.language();
        layout.records.push_back(fmt_record('C', {32, 18 * n + 18, 112, 18}, builtin_text(Text::answer_yes, language)));
        layout.records.push_back(fmt_record('C', {160, 18 * n + 18, 112, 18}, builtin_text(Text::answer_no, language)));
        for (std::int32_t i = 0; i < n; ++i) {
            const auto& line = lines_[static_cast<std::size_t>(i)];
            // Centres the line around x 152, half the width, at 8 pixels a character: 20
            // characters start at 72. From 36 characters on the start stays at 10.
            const auto x = std::max<std::int64_t>(10, 152 - 4 * static_cast<std::int64_t>(line.size()));
            layout.records.push_back(fmt_record('0', {static_cast<std::int32_t>(x), 18 * i + 8}, line));
        }
        const render::Point centre = ctx.centre_origin();
        // Centres the window in a 640 by 480 area: 168 + 304 / 2 is 320, and 434 - 18 * n is 480
        // less the height.
        const render::Point at{centre.x + 168, centre.y + (434 - 18 * n) / 2};
        origin = at;
        draw_fmt(ctx, layout, at, 0);
        VLM_LOG("app", info, "question shown at ({}, {}): '{}'", at.x, at.y,
                log::printable(lines_.empty() ? std::string_view() : std::string_view(lines_.front())));
        return Step::keep;
    }

    Step on_event(WindowContext&, std::uint16_t code) override {
        // A code that means neither yes nor no leaves the window open and the callback uncalled.
        bool yes = false;
        if (code == yes_code || code == 'J' || code == 'Y' || code == 'j' || code == 'y')
            yes = true;
        else if (code != no_code && code != 'N' && code != 'n')
            return Step::keep;
        VLM_LOG("app", info, "question answered: {}", yes ? "yes" : "no");
        if (on_answer_) on_answer_(yes);
        return Step::close;
    }

    std::uint16_t return_code() const override { return yes_code; }

    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string> lines_;
    std::function<void(bool)> on_answer_;
};

} // namespace

// A second request replaces one whose window has not been opened yet.
void request_question(QuestionRequest request) {
    pending_owner.check();
    pending_question() = std::move(request);
}

bool question_pending() {
    pending_owner.check();
    return pending_question().has_value();
}

namespace factory {

std::unique_ptr<GameWindow> question(const WindowEntry& entry) {
    pending_owner.check();
    auto& pending = pending_question();
    if (!pending) {
        VLM_LOG("app", warn, "window '{}' opened without a request_question(); nothing to ask", entry.name);
        return silent_window(entry);
    }
    auto window = std::make_unique<QuestionWindow>(std::move(*pending));
    // A moved-from optional still holds a value. Without the reset question_pending() would stay
    // true and the next opening would show an emptied question.
    pending.reset();
    return window;
}

} // namespace factory

} // namespace vlm::app
