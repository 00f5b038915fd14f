#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/editor/export.hpp>
#include <vlm/save/save_set.hpp>

namespace vlm::editor::detail {

// What every export shares: its refusals are results, logged as warnings.

ExportResult refused(std::string message);
/// A path as the exports' messages show it: whole, with control bytes escaped, so that a name's ESC
/// or newline reaches neither the terminal nor the log as it is.
std::string shown(const std::filesystem::path& path);
ExportResult refused_by_validator(const Document& document, std::vector<Finding> errors, std::string_view what);
/// Present when the set uses the remake-only cell catalogue, which the original cannot read.
std::optional<ExportResult> refuse_unlimited(const save::SaveSet& set, std::string_view what);
/// The validator's errors for the document, in their order.
std::vector<Finding> validator_errors(const Document& document, const ExportOptions& options);
/// The scenario profile: the first word of AV.DAT.
unsigned profile_of(const save::SaveSet& set);

} // namespace vlm::editor::detail
