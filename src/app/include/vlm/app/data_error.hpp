#pragma once
#include <stdexcept>
#include <string>

namespace vlm::app {

/// Imported game data that the game program cannot use; the message says what is wrong and where.
class DataError : public std::runtime_error {
public:
    explicit DataError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vlm::app
