#pragma once
#include <string>
#include <vector>

namespace vlm::test {

/// "play --game FILES --map NAME [--modern] [--cash N] [--journal J] [--save SLOT] STEPS": drives a
/// headless game through the real input path, one JSON step a line of STEPS, and prints what the
/// game said. Answers the program's exit status; `days_seconds`, when given, receives the time the
/// "days" and "hours" steps took.
int play_command(const std::vector<std::string>& args, double* days_seconds = nullptr);

} // namespace vlm::test
