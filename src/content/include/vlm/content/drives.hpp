#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/core/os.hpp>

namespace vlm::content {

/// One optical drive.
struct OpticalDrive {
    /// Where the disc's files are: the mount point of its ISO 9660 or UDF file system, or the
    /// drive's device node while no disc file system of it is mounted.
    std::filesystem::path root;
    std::string label; ///< the volume label, UTF-8; empty when none could be read
    bool has_medium = false;

    bool operator==(const OpticalDrive&) const = default;
};

/// The system files the drive listing reads; tests pass their own.
using DriveSystemFiles = os::DeviceFiles;

/// The machine's optical drives, in drive order (sr0, sr1, ...). Never fails: a machine without
/// optical drives gives an empty list, a drive without a disc is listed with `has_medium` false.
std::vector<OpticalDrive> optical_drives();
/// The same from the system files given.
std::vector<OpticalDrive> optical_drives(const DriveSystemFiles& system);

/// Every ISO 9660 or UDF file system named in a mount table's text (one mount a line), with an
/// empty label and `has_medium` true.
std::vector<OpticalDrive> optical_drives_from_mounts(std::string_view mount_table);

} // namespace vlm::content
