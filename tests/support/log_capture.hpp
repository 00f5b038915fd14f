#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/core/log.hpp>

namespace vlm::test {

/// Restarts logging without the environment, so that the lines a test causes from here on can be
/// read back from the in-memory ring.
inline void restart_log(vlm::log::Config config = {}) {
    config.use_environment = false;
    vlm::log::init(config);
}

/// The lines in the log ring that contain `text`.
inline std::vector<std::string> log_lines(std::string_view text) {
    std::vector<std::string> found;
    for (auto& line : vlm::log::recent_lines())
        if (line.find(text) != std::string::npos) found.push_back(std::move(line));
    return found;
}

inline std::size_t log_count(std::string_view text) {
    return log_lines(text).size();
}

/// Restarts logging without files or environment for one scope, so the lines a test causes can be
/// read back from the in-memory ring (debug lines included), and shuts it down at the end.
class LogCapture {
public:
    /// `levels` is a level spec applied over the defaults, such as "content=debug".
    explicit LogCapture(std::string levels = {}) {
        vlm::log::Config config;
        config.ring_lines = 1024;
        config.levels = std::move(levels);
        restart_log(config);
    }
    ~LogCapture() { vlm::log::shutdown(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Every line in the ring, oldest first.
    std::vector<std::string> lines() const { return vlm::log::recent_lines(); }
    /// The lines logged so far that contain `text`.
    std::vector<std::string> lines_with(std::string_view text) const { return log_lines(text); }
};

} // namespace vlm::test
