#pragma once
#include <string_view>

namespace vlm::core {

/// "Velmora 1.0.0": the program and its version wherever either is shown or recorded.
std::string_view version_text() noexcept;

} // namespace vlm::core
