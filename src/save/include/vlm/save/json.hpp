#pragma once
#include <vlm/formats/json.hpp>

namespace vlm::save {

// Saves and command journals are documents of the shared JSON value type.
using formats::Json;
using formats::json_max_depth;

} // namespace vlm::save
