#pragma once
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include <vlm/core/crash.hpp>

namespace vlm::crash {

/// The most bytes of a file that a support bundle's copy holds at once, whatever the file's size.
inline constexpr std::size_t support_bundle_piece_bytes = std::size_t{1} << 20;

/// Makes a support bundle below `out_dir`: a new folder "velmora-support-<stamp>" with the log files,
/// the crash reports, the given extra files and a manifest that lists them with the app info and
/// `extra_info`. Text files are copied with the home folder replaced by "~", in pieces of bounded
/// size whatever the files' sizes. The bundle is written into a hidden part folder that takes the
/// bundle's name only when whole, so an interrupt that an `os::InterruptCatcher` notes stops it and
/// leaves nothing. Returns the folder, or an empty path with the message in `*error` when the folder
/// or its manifest could not be written or an interrupt stopped it.
std::filesystem::path write_support_bundle(const std::filesystem::path& out_dir,
                                           std::span<const std::filesystem::path> extra_files = {},
                                           std::string* error = nullptr, const AppInfo& extra_info = {});

} // namespace vlm::crash
