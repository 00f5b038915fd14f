#pragma once
#include <filesystem>
#include <span>
#include <string>

#include <vlm/core/crash.hpp>

namespace vlm::crash {

/// Makes a support bundle below `out_dir`: a new folder "velmora-support-<stamp>" with the log files,
/// the crash reports, the given extra files and a manifest that lists them with the app info and
/// `extra_info`. Text files are copied with the home folder replaced by "~". Returns the folder, or an
/// empty path with the message in `*error` when the folder or its manifest could not be written.
std::filesystem::path write_support_bundle(const std::filesystem::path& out_dir,
                                           std::span<const std::filesystem::path> extra_files = {},
                                           std::string* error = nullptr, const AppInfo& extra_info = {});

} // namespace vlm::crash
