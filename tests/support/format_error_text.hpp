#pragma once
#include <string>

#include <vlm/formats/format_error.hpp>

namespace vlm::test {

/// The text of the FormatError that `f` throws, or "(no error)" when it returns.
std::string format_error_of(auto&& f) {
    try {
        f();
    } catch (const vlm::formats::FormatError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace vlm::test
