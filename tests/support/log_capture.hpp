#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/core/log.hpp>

namespace vlm::test {

/// Restarts logging without files or environment so the lines a test causes can be read back
/// from the in-memory ring (debug lines included).
class LogCapture {
public:
    LogCapture() {
        vlm::log::Config config;
        config.use_environment = false;
        config.ring_lines = 1024;
        vlm::log::init(config);
    }
    ~LogCapture() { vlm::log::shutdown(); }

    /// The lines logged so far that contain `text`.
    std::vector<std::string> lines_with(std::string_view text) const {
        std::vector<std::string> found;
        for (auto& line : vlm::log::recent_lines())
            if (line.find(text) != std::string::npos) found.push_back(std::move(line));
        return found;
    }
};

} // namespace vlm::test
