/*
 * Finds optical drives and reports where their content is reached, the volume label and whether a
 * medium is present. One path lists block devices, matches them with the mount table and probes
 * the device nodes. The other works from mount-table text alone and opens no device. Both take
 * their mounts from the same table parser, which keeps just the disc file systems.
 */
#include <vlm/content/drives.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>

namespace vlm::content {
namespace {

namespace fs = std::filesystem;

struct MountEntry {
    std::string device;
    std::string mount_point;
};

/// A mount-table field with its octal escapes ("\040" for a blank) decoded.
std::string decode_mount_field(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The first digit stops at 3 because a byte ends at \377 = 3*64 + 7*8 + 7 = 255. For
        // "\040" the sum is 0*64 + 4*8 + 0 = 32, a blank. Anything else after a backslash is
        // copied unchanged.
        const auto octal = [&](std::size_t at, char high) { return field[at] >= '0' && field[at] <= high; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1, '3') && octal(i + 2, '7') && octal(i + 3, '7')) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

/// The mounts of disc file systems in a mount table, in table order.
std::vector<MountEntry> disc_mounts(std::string_view table) {
    std::vector<MountEntry> mounts;
    std::istringstream lines{std::string(table)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string device, mount_point, type;
        if (!(words >> device >> mount_point >> type)) continue;
        // Fields are decoded after the split at blanks; decoding the whole line first would cut a
        // mount point such as "/media/My\040Disc" in two.
        if (type == "iso9660" || type == "udf")
            mounts.push_back({decode_mount_field(device), decode_mount_field(mount_point)});
    }
    return mounts;
}

// Gives an empty string when the file cannot be opened, which the mount parser then reads as a
// table without mounts.
std::string read_text_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

/// The volume identifier of the primary volume descriptor (sector 16 of 2048 bytes), trailing
/// blanks removed; bytes outside printable ASCII, which the identifier's character set excludes,
/// become '?'. No value when the descriptor cannot be read or is none.
std::optional<std::string> iso_volume_label(os::File& device) {
    std::array<unsigned char, 72> head{};
    std::error_code error;
    const std::size_t got = device.read_at(16 * 2048, head, error);
    if (error || got != head.size()) return std::nullopt;
    if (head[0] != 1 || std::string_view(reinterpret_cast<const char*>(head.data() + 1), 5) != "CD001")
        return std::nullopt;
    // The identifier fills bytes 40 to 71 of the descriptor, which is why 72 bytes are read.
    // Padding is cut from the end, so blanks inside the label stay; an all-blank field gives an
    // empty label, which still counts as a readable descriptor.
    std::size_t end = 72;
    while (end > 40 && (head[end - 1] == ' ' || head[end - 1] == 0))
        --end;
    std::string label;
    for (std::size_t i = 40; i < end; ++i)
        label += head[i] >= 0x20 && head[i] < 0x7F ? char(head[i]) : '?';
    return label;
}

/// The drive's number in "sr<n>", or no value for any other name.
std::optional<unsigned> drive_number(const std::string& name) {
    if (name.size() < 3 || !name.starts_with("sr")) return std::nullopt;
    unsigned number = 0;
    const auto [end, error] = std::from_chars(name.data() + 2, name.data() + name.size(), number);
    // The number must reach the end of the name: "sr1" gives 1, while "sr1a" and a number too
    // large for unsigned give no value.
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return number;
}

// The mount table may name the drive through a link, so differing names are also compared as
// files. A failed comparison counts as not the same device.
bool same_device(const std::string& mounted, const fs::path& node) {
    if (mounted == node.string()) return true;
    std::error_code error;
    return fs::equivalent(mounted, node, error);
}

// The root is the mount point of the first matching mount, or the device node itself when the
// drive is not mounted. A node that cannot be opened still yields an entry with that root.
OpticalDrive probe_drive(const fs::path& node, const std::vector<MountEntry>& mounts) {
    OpticalDrive drive;
    drive.root = node;
    for (const MountEntry& m : mounts) {
        if (same_device(m.device, node)) {
            drive.root = m.mount_point;
            break;
        }
    }
    std::error_code error;
    os::File device = os::open_device(node, error);
    if (!device.is_open()) return drive;
    const os::DriveStatus status = os::optical_drive_status(device);
    // A node that does not answer as a drive (such as an image file) has a medium when its volume
    // descriptor can be read.
    const bool known = status != os::DriveStatus::no_answer;
    if (!known || status == os::DriveStatus::disc_ok) {
        const auto label = iso_volume_label(device);
        // A drive that reports a disc keeps its medium even without a readable label, as with an
        // audio CD.
        drive.has_medium = known || label.has_value();
        drive.label = label.value_or("");
    }
    return drive;
}

} // namespace

// A mounted disc implies a medium, so that flag is set without a probe; the label stays empty
// because the table does not hold it.
std::vector<OpticalDrive> optical_drives_from_mounts(std::string_view mount_table) {
    std::vector<OpticalDrive> drives;
    for (MountEntry& m : disc_mounts(mount_table))
        drives.push_back({std::move(m.mount_point), "", true});
    return drives;
}

std::vector<OpticalDrive> optical_drives() {
    return optical_drives(os::system_device_files());
}

std::vector<OpticalDrive> optical_drives(const DriveSystemFiles& system) {
    std::vector<std::pair<unsigned, std::string>> names;
    std::error_code error;
    for (fs::directory_iterator it(system.block_devices, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (const auto number = drive_number(name)) names.emplace_back(*number, std::move(name));
    }
    // Sorting by the number rather than the name puts sr2 before sr10.
    std::sort(names.begin(), names.end());

    const std::vector<MountEntry> mounts =
        names.empty() ? std::vector<MountEntry>{} : disc_mounts(read_text_file(system.mount_table));
    std::vector<OpticalDrive> drives;
    for (const auto& [number, name] : names) {
        OpticalDrive drive = probe_drive(system.device_nodes / name, mounts);
        VLM_LOG("content", debug, "optical drive {} '{}' medium={}", vlm::log::path_text(drive.root), drive.label,
                drive.has_medium);
        drives.push_back(std::move(drive));
    }
    return drives;
}

} // namespace vlm::content
