#pragma once
// The bilingual text pick shared by the tool panels.
#include <cstdint>

namespace vlm::editor_ui {

enum class Lang : std::uint8_t;

namespace detail {

/// The German text for language 0, the English one otherwise.
inline const char* tr(Lang lang, const char* de, const char* en) {
    return static_cast<int>(lang) == 0 ? de : en;
}

} // namespace detail
} // namespace vlm::editor_ui
