#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/core/os.hpp>
#include <vlm/editor/validate.hpp>

namespace vlm::editor::detail {

/// Puts an export's files into the folder it is given; the reason when it cannot.
using FolderFill = std::function<std::optional<std::string>(const std::filesystem::path& folder)>;

struct FolderWrite {
    std::string error;              ///< why the files could not be written; empty when they were
    std::vector<Finding> findings;  ///< the folder rules' errors for what was written
    std::vector<std::string> notes; ///< what the user should know of what was left beside the target
    bool ok() const { return error.empty() && findings.empty(); }
};

/// Writes a map, save or package folder so that a failure leaves the target as it was. A target
/// that is absent, empty or holds only the files of a map or save folder (and those named in `own`,
/// upper case, which the fill writes too) is built whole in a sibling ".<name>.<process id>.part",
/// checked there (with `check`) and swapped with the old folder in one step, which is removed only
/// then (where the file system cannot swap, the old folder is moved aside to ".<name>.<process
/// id>.old" first). The writer holds its part folder, and the old folder it moves aside, locked
/// (`flock`) until it renames or removes them. A target that is missing or an empty folder, beside
/// an aside folder that no writer holds and that holds only what `replaceable_whole` accepts, gets
/// that folder back first: a kill between the two renames left it there, and it is the user's set.
/// Part folders that no writer holds beside it go first (where the file system takes no lock: of
/// ended processes, or of this process's id that it did not make), and so do their aside folders
/// while the target is there, each only when it holds nothing but what `replaceable_whole` accepts. Any other target
/// holds files the user keeps: it is written in place by the fill, and the files named in `stale` (any letter case) are
/// removed after. So is a target that is a mount point (`os::is_mount_point`), which cannot be renamed, with a note
/// that says a kill can leave it mixed. An interrupt caught before the swap leaves the target as it was.
FolderWrite write_folder(const std::filesystem::path& target, const FolderFill& fill, bool check,
                         std::span<const std::string_view> stale, std::span<const std::string_view> own = {});

/// A writer's folder that a clean-up found: open and locked while the clean-up judges and removes
/// it, so that no writer takes it meanwhile.
struct HeldFolder {
    std::filesystem::path path;
    os::File hold;
};

/// The part folders ".<name>.<pid>.part" beside the target "<name>" in `parent` that no running
/// writer fills: no writer holds its lock, or, where the file system takes no lock, of an ended
/// process, or of this process's id, which makes one only while it writes the target. Id 0 is no
/// process's; a link at such a name is no folder.
std::vector<HeldFolder> ended_part_folders(const std::filesystem::path& parent, const std::string& name);

/// The names of a save folder's own files that a map folder does not have, and the other way round.
inline constexpr std::string_view save_only_files[] = {"CI.DAT", "CE.DAT", "CJ.DAT", "SAV"};
inline constexpr std::string_view map_only_files[] = {"MAP"};

} // namespace vlm::editor::detail
