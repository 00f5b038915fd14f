#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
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

/// What a folder that a writer judges is to it: the folder it writes, a folder an interrupted write
/// moved aside, or a part folder of its own name that a write filled.
enum class FolderKind { target, aside, part };

/// Whether a folder holds nothing but what a writer puts there and what its stopped writes left
/// (their part files): a target that does is replaced whole, and a part or aside folder beside the
/// target that does is the writer's own. A part folder may also hold what a write stopped early
/// left, which a target or an aside of the same files would not be.
using FolderLayout = std::function<bool(const std::filesystem::path& folder, FolderKind kind)>;

/// The layout of a map or save folder: the set's files (the sidecar too) in any letter case, as
/// the set's reader finds them, their part files, and the files named in `own` exactly as the
/// writer writes them, so that a user's "slot.json" is never taken for a game's "SLOT.JSON"; each
/// a regular file, not a link. A folder that is not empty holds at least one of the set's data
/// files: a sidecar or SLOT.JSON alone is the user's, whatever the folder's name (a part folder of
/// the writer's beside the target excepted, which its writer fills in that order).
FolderLayout set_folder_layout(std::span<const std::string_view> own = {});

/// The names a set writer writes into a map or save folder: the set's data files, its markers and
/// sidecar, and `also`.
std::vector<std::string_view> set_file_names(std::span<const std::string_view> also = {});

/// Writes a map, save or package folder so that a failure leaves the target as it was. A target
/// that is absent, empty or holds only what the writer's `layout` accepts is built whole in a
/// sibling ".<name>.<process id>.part", checked there (with `check`) and swapped with the old
/// folder in one step, which is removed only then (where the file system cannot swap, the old
/// folder is moved aside to ".<name>.<process id>.old" first). The writer holds its part folder,
/// and the old folder it moves aside, locked (`flock`) until it renames or removes them. A target
/// that is missing or an empty folder, beside an aside folder that no writer holds and that holds
/// only what `layout` accepts, gets that folder back first: a kill between the two renames left it
/// there, and it is the user's set. Part folders that no writer holds beside it go first (where the
/// file system takes no lock: of ended processes, or of this process's id that it did not make),
/// and so do their aside folders while the target is there, each only when it holds nothing but
/// what `layout` accepts. Any other target holds files the user keeps: it is written in place by
/// the fill, and where it held one of a set's data files, the files named in `stale` are removed
/// after (a set's data file or marker in any letter case, any other name only exactly as written);
/// in a folder that held no set they are the user's and stay. So is a target that is a mount point
/// (`os::is_mount_point`), which cannot be renamed, with a note that says a kill can leave it
/// mixed, and a target that is the current folder or holds it (`holds_working_folder`). A target written in place that
/// holds a pipe, a device or a socket at a name the fill writes (`written`, exactly) or that `stale` drops is refused
/// before anything is written, naming it; a stale name is removed only where a regular file or a link stands. An
/// interrupt caught before the swap leaves the target as it was. An empty target names no folder and is refused before
/// anything is made. No aside or part folder that is a mount point or holds one, a link or a special file is ever put
/// back or removed (`os::holds_only_written_files`). Whether `target` is the process's current folder or one that holds
/// it ("." or ".." included): such a folder is never swapped for a new one, which would leave the shell that ran the
/// command in a removed folder and put the part folder inside the target.
bool holds_working_folder(const std::filesystem::path& target);

FolderWrite write_folder(const std::filesystem::path& target, const FolderFill& fill, bool check,
                         std::span<const std::string_view> stale, const FolderLayout& layout,
                         std::span<const std::string_view> written = {});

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

/// Copies the file piece by piece, never through a link, and no more than `limit` bytes of it; an
/// interrupt stops the copy between pieces.
os::ReplacingWrite::Producer copy_of(const std::filesystem::path& path, std::uint64_t limit);

/// The names of a save folder's own files that a map folder does not have, and the other way round.
inline constexpr std::string_view save_only_files[] = {"CI.DAT", "CE.DAT", "CJ.DAT", "SAV"};
inline constexpr std::string_view map_only_files[] = {"MAP"};

} // namespace vlm::editor::detail
