// Levels that a program sets for itself once logging runs.
#pragma once

#include <string>
#include <string_view>

namespace vlm::log {

/// A program's own default levels, set after `init`: the levels of the environment and of the
/// command line that `init` applied stay over them.
bool apply_default_levels(std::string_view spec, std::string* error);

} // namespace vlm::log
