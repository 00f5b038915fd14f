#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vlm::app {

/// A yes/no question for the registry window "question": up to three lines in the game font's
/// character set, and what to do with the answer.
struct QuestionRequest {
    std::vector<std::string> lines;
    std::function<void(bool yes)> on_answer;
};

/// Stores the question the next "question" window asks; a question still pending is dropped
/// without its answer being called.
void request_question(QuestionRequest request);
/// Whether a question waits for its window.
bool question_pending();

} // namespace vlm::app
