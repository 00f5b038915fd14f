#pragma once
#include <cstdint>
#include <string_view>

namespace vlm::core {

/// The program's version as three numbers, for those that compare versions.
struct ProgramVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;
};

/// "Velmora 1.0.0": the program and its version wherever either is shown or recorded.
std::string_view version_text() noexcept;

/// The numbers that `version_text` shows.
ProgramVersion version() noexcept;

} // namespace vlm::core
