#pragma once
#include <filesystem>
#include <string_view>

namespace vlm::editor_ui {

/// The target the export dialog proposes below `base`/editor/export: kind 1 "MAP{profile:02}" (the
/// profile as it stands), 2 "SAV01", 3 "packages"/{slug}; empty for another kind.
std::filesystem::path proposed_export_target(const std::filesystem::path& base, int kind, unsigned profile,
                                             std::string_view slug);

/// The DOSBox slot proposed for a scenario profile: the profile held in 1..10.
int proposed_dosbox_slot(unsigned profile);

/// A package target as it is written: with `zip`, ".zip" is appended unless the target ends in
/// exactly ".zip" (so "MAP.ZIP" becomes "MAP.ZIP.zip").
std::filesystem::path package_target(std::filesystem::path target, bool zip);

} // namespace vlm::editor_ui
