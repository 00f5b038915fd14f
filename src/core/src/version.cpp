#include <vlm/core/version.hpp>

namespace vlm::core {

std::string_view version_text() noexcept {
    return "Velmora 1.0.0";
}

} // namespace vlm::core
