#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include <vlm/editor/validate.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/render/geometry.hpp>

namespace vlm::editor_ui {

/// The colour (RGBA, 0..1) a finding of the severity is listed in; info's for any other value.
std::array<float, 4> severity_colour(editor::Severity severity);

/// The validation window's row of a finding: "({x}, {y})  [{rule}] {text}##f{index}", without the
/// cell part when the finding has none.
std::string finding_row(const editor::Finding& finding, std::size_t index);

/// Draws the findings in the current window: a header per severity that has findings (errors,
/// warnings, notes), under it the rows of that severity in list order, clipped to those in sight.
/// Gives the cell of a clicked finding that has one.
std::optional<render::Point> ui_finding_list(std::span<const editor::Finding> list, Lang lang,
                                             std::optional<render::Point> selected);

} // namespace vlm::editor_ui
