#pragma once
#include <string>

namespace vlm::log {

/// Shuts logging down as `shutdown` does and says what went wrong with the log file since `init`
/// ("cannot write log file '…': …"), or returns an empty text when every line reached it.
std::string shutdown_checked();

} // namespace vlm::log
