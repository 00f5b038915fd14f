#pragma once
#include <stdexcept>
#include <string>

namespace vlm::content {

/// The exception of the whole content library; carries only its message text.
class ContentError : public std::runtime_error {
public:
    explicit ContentError(const std::string& message) : std::runtime_error(message) {}
    explicit ContentError(const char* message) : std::runtime_error(message) {}
};

} // namespace vlm::content
