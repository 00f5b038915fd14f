#pragma once
#include <vlm/formats/json_writer.hpp>

namespace vlm::content {

// The reports and records of the import are written with the shared JSON writer.
using formats::append_json_ascii;
using formats::json_quote;
using formats::JsonWriter;

} // namespace vlm::content
