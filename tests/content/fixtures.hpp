#pragma once
#include <string>

#include <vlm/content/content_error.hpp>

namespace vlm::content::test {

/// The message of the ContentError that `f` throws, or "(no error)".
std::string error_of(auto&& f) {
    try {
        f();
    } catch (const ContentError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace vlm::content::test
