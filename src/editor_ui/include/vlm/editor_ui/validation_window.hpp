#pragma once
#include <array>
#include <cstddef>
#include <string>

#include <vlm/editor/validate.hpp>

namespace vlm::editor_ui {

/// The colour (RGBA, 0..1) a finding of the severity is listed in; info's for any other value.
std::array<float, 4> severity_colour(editor::Severity severity);

/// The validation window's row of a finding: "({x}, {y})  [{rule}] {text}##f{index}", without the
/// cell part when the finding has none.
std::string finding_row(const editor::Finding& finding, std::size_t index);

} // namespace vlm::editor_ui
