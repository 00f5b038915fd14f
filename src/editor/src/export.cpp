#include <vlm/editor/export.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export_target.hpp>
#include <vlm/editor/scenario.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/new_game.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/sim/world.hpp>

#include "folder_writer.hpp"
#include "refusals.hpp"

namespace vlm::editor {

namespace fs = std::filesystem;

using detail::HeldFolder;
using detail::shown;

namespace {

std::string ascii_upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

/// One of the save file table's names, upper case: a set's own data file.
bool is_data_name(std::string_view upper) {
    return std::any_of(save::save_file_table.begin(), save::save_file_table.end(),
                       [&](const save::SaveFileInfo& row) { return row.name == upper; });
}

/// A set's own data file or its marker, upper case: the names the set's reader finds in any letter case.
bool is_set_data_name(std::string_view upper) {
    return upper == save::map_marker || upper == save::save_marker || is_data_name(upper);
}

/// One of a set's data files, in any letter case.
bool is_data_file(std::string_view name) {
    return is_data_name(ascii_upper(std::string(name)));
}

/// Whether the folder holds one of a set's data files, in any letter case.
bool holds_data_file(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (is_data_file(log::to_utf8(it->path().filename()))) return true;
    return false;
}

/// A file of a map or save folder, or a part file the set writer left of one.
bool is_set_file(std::string name) {
    name = ascii_upper(std::move(name));
    if (const auto dot = name.rfind(".PART"); dot != std::string::npos && dot + 5 == name.size()) {
        // NAME.<process>-<counter>.part
        const auto stem_end = name.rfind('.', dot - 1);
        if (stem_end == std::string::npos) return false;
        const std::string_view id = std::string_view(name).substr(stem_end + 1, dot - stem_end - 1);
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; }))
            return false;
        name.resize(stem_end);
    }
    return is_set_data_name(name) || name == ascii_upper(std::string(save::sidecar_file_name));
}

/// Whether the folder entry `name` is the writer's file `own`: a set's data file or marker in any
/// letter case, as the set's reader takes it; any other, such as a game's "SLOT.JSON" or the
/// sidecar, only exactly as the game or this program writes it, so that a user's "slot.json" is
/// never taken for it.
bool is_own_file(std::string_view name, std::string_view own) {
    return name == own || (is_set_data_name(own) && ascii_upper(std::string(name)) == own);
}

/// Absent, an empty folder, or a folder of what the writer's layout `own` accepts only: such a
/// target is replaced whole.
bool replaceable_whole(const fs::path& target, const detail::FolderLayout& own,
                       detail::FolderKind kind = detail::FolderKind::target) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (ec || !fs::exists(status)) return true;
    if (!fs::is_directory(status)) return false;
    return own(target, kind);
}

fs::path tidy(const fs::path& path) {
    fs::path p = path.lexically_normal();
    if (p.filename().empty() && p.has_parent_path()) p = p.parent_path();
    return p;
}

std::string system_text(const std::error_code& ec) {
    return ec.message();
}

/// An empty path names no folder: a part folder for it would be filled in the current folder and
/// could never be renamed into place. The reason it is refused.
std::optional<std::string> empty_target(const fs::path& target) {
    if (!target.empty()) return std::nullopt;
    return std::string("no folder given: --out is empty");
}

/// What an export that an interrupt stopped says.
std::string stopped_by(const os::Interrupt& interrupt, const fs::path& target) {
    return fmt::format("stopped by {}; {} is left as it was", interrupt.name, shown(target));
}

/// The process id that ends `text` as ".<digits>", and the text before it; none without such an end.
std::optional<std::pair<std::string_view, std::uint64_t>> process_ending(std::string_view text) {
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view id = text.substr(dot + 1);
    if (id.empty() || id.size() > 19 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::pair{text.substr(0, dot), std::stoull(std::string(id))};
}

/// Whether a folder named with the process id `pid` is no running writer's: its process has ended,
/// or the id is this process's, which makes such a folder only while it writes the target, so that
/// one found before was left by a run with the same id (in a container every run is process 1). Id
/// 0 is no process's: a folder named with it is never a writer's.
bool ended_elsewhere(std::uint64_t pid) {
    return pid != 0 && (pid == os::process_id() || !os::process_running(pid));
}

/// A folder beside the target "<name>" that this process makes: ".<name>.<pid><kind>", with a long
/// name shortened so that it fits.
std::string own_sibling_name(const std::string& name, std::string_view kind) {
    const std::string tail = fmt::format(".{}{}", os::process_id(), kind);
    return "." + os::name_with_room(name, 1 + tail.size()) + tail;
}

/// The part folder that this process fills.
std::string part_folder_name(const std::string& name) {
    return own_sibling_name(name, ".part");
}

/// Where the target's old folder waits while the new one is renamed into place.
std::string aside_folder_name(const std::string& name) {
    return own_sibling_name(name, ".old");
}

/// The folders beside the target "<name>" that no running writer holds, of the form
/// ".<name>.<pid><kind>" (with the name shortened as a long one is), each open and locked
/// (`os::take_unheld`): a writer holds its part and aside folders locked, so that one of another
/// pid namespace, where its process id says nothing, keeps them too. Where the file system takes
/// no lock, a folder whose process runs stays. Those of id 0 always stay. With `pidless`, also
/// ".<name><kind>" of older writers; a name that ends in ".<digits>" makes that old form also the
/// folder of the target without that ending, so that one counts only when the process of those
/// digits has ended and is not this one.
std::vector<HeldFolder> ended_siblings(const fs::path& parent, const std::string& name, std::string_view kind,
                                       bool pidless) {
    std::error_code ec;
    std::vector<HeldFolder> ended;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = log::to_utf8(it->path().filename());
        if (entry.size() < kind.size() + 2 || !entry.starts_with('.') || !entry.ends_with(kind)) continue;
        const std::string_view middle = std::string_view(entry).substr(1, entry.size() - 1 - kind.size());
        std::optional<std::pair<std::string_view, std::uint64_t>> ending;
        if (middle == name) {
            ending = process_ending(name);
            if (!pidless || (ending && ending->second == 0)) continue;
        } else {
            ending = process_ending(middle);
            if (!ending || !os::made_from_name(ending->first, name) || ending->second == 0) continue;
        }
        // A link at such a name is no folder of a writer, and neither is a mount point or a folder
        // holding one, a link or a special file.
        std::error_code error;
        if (!fs::is_directory(fs::symlink_status(it->path(), error))) continue;
        os::File hold = os::take_for_clean_up(it->path(), [&] { return !ending || ended_elsewhere(ending->second); });
        if (hold.is_open()) ended.push_back({it->path(), std::move(hold)});
    }
    return ended;
}

/// Removes the part folders that exports of ended processes left beside the target (and the
/// ".<name>.part" of older ones), and the folders they moved aside: those are stale copies once the
/// target is there again. Only a folder that holds nothing but a set's files and the writer's `own`
/// ones is a writer's: any other stays as it is. Without the target, an aside folder is the only copy
/// of the user's set: it stays, and the note that says so is returned. A ".<name>.old" without a
/// process id is never an export's and is never touched.
std::vector<std::string> clear_ended_writes(const fs::path& parent, const fs::path& target, const std::string& name,
                                            const detail::FolderLayout& own) {
    std::error_code ec;
    for (const auto& [folder, hold] : ended_siblings(parent, name, ".part", true))
        if (replaceable_whole(folder, own, detail::FolderKind::part)) os::remove_tree(folder);
    std::vector<std::string> notes;
    const bool target_there = fs::exists(fs::symlink_status(target, ec));
    for (const auto& [folder, hold] : ended_siblings(parent, name, ".old", false)) {
        if (!replaceable_whole(folder, own, detail::FolderKind::aside)) continue;
        if (target_there) {
            os::remove_tree(folder);
            continue;
        }
        notes.push_back(fmt::format("{} holds the set that an interrupted write moved aside from {}; it was left "
                                    "as it is",
                                    shown(folder), shown(target)));
        VLM_LOG("editor.export", warn, "{}", notes.back());
    }
    return notes;
}

/// Makes way for a folder of this process's own name beside the target, which `clear_ended_writes`
/// leaves when it holds other files than a set's and the writer's own ones, or when it is the only
/// copy of a set. The reason when it stays in the way.
std::optional<std::string> clear_own_sibling(const fs::path& folder, const detail::FolderLayout& own) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (!fs::exists(status)) return std::nullopt;
    // Another run of this process id (of another pid namespace) that writes it holds its lock; where
    // the file system takes no lock, this process's own name is no other writer's.
    const os::File hold = fs::is_directory(status) ? os::take_unheld(folder, [] { return true; }) : os::File();
    if (fs::is_directory(status) && !hold.is_open())
        return fmt::format("{} is in the way: another run is writing it", shown(folder));
    if (!replaceable_whole(folder, own, detail::FolderKind::part) ||
        (fs::is_directory(status) && !os::holds_only_written_files(folder)))
        return fmt::format("{} is in the way: it holds other files than a map or save folder's", shown(folder));
    ec = os::remove_tree(folder);
    if (ec) return fmt::format("cannot remove {}: {}", shown(folder), system_text(ec));
    return std::nullopt;
}

/// Whether a folder, a pipe, a device or a socket stands at `path`, judged without following a link:
/// none of them is a file the writer took out of the set. A link at the name is the name's own, and
/// goes or is replaced as a regular file would.
bool holds_special_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return !ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_symlink(status);
}

/// The first entry of the folder `target` that is a pipe, a device or a socket at a name that the
/// writer writes (`written`, exactly) or drops (`stale`, as `is_own_file` takes it); none when there
/// is none. A folder at such a name fails the write itself before anything is put in place.
std::optional<fs::path> special_at_own_name(const fs::path& target, std::span<const std::string_view> written,
                                            std::span<const std::string_view> stale) {
    if (written.empty() && stale.empty()) return std::nullopt;
    std::error_code ec;
    for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code error;
        const fs::file_status status = it->symlink_status(error);
        if (error || fs::is_regular_file(status) || fs::is_directory(status) || fs::is_symlink(status)) continue;
        const std::string name = log::to_utf8(it->path().filename());
        const auto own = [&](std::string_view file) { return is_own_file(name, file); };
        if (std::find(written.begin(), written.end(), name) != written.end() ||
            std::any_of(stale.begin(), stale.end(), own))
            return it->path();
    }
    return std::nullopt;
}

/// Whether the target is missing or an empty folder: where a set that a kill moved aside belongs.
bool missing_or_empty(const fs::path& target) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (!fs::exists(status)) return true;
    return fs::is_directory(status) && fs::is_empty(target, ec) && !ec;
}

/// The aside folders that a write killed between its two renames left beside the missing or empty
/// target, that no writer holds and that hold only what the writer with the layout `own` would move
/// aside itself (and not nothing): the folders that writer puts back. Any other aside-named folder
/// is left as it is.
std::vector<HeldFolder> asides_to_put_back(const fs::path& target, const detail::FolderLayout& own) {
    if (!own || !missing_or_empty(target)) return {};
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::vector<HeldFolder> asides = ended_siblings(parent, log::to_utf8(target.filename()), ".old", false);
    std::erase_if(asides, [&](const HeldFolder& folder) {
        std::error_code error;
        return !replaceable_whole(folder.path, own, detail::FolderKind::aside) || fs::is_empty(folder.path, error) ||
               error;
    });
    return asides;
}

/// An aside folder that the writer would put back and then replace: a write that the user did not
/// confirm is refused instead.
std::optional<fs::path> waiting_aside(const fs::path& target, const detail::FolderLayout& own) {
    const std::vector<HeldFolder> asides = asides_to_put_back(target, own);
    if (asides.empty()) return std::nullopt;
    return asides.front().path;
}

/// Puts back the set that a write killed between its two renames moved aside (where the file system
/// cannot swap two names): the newest folder of `asides_to_put_back` becomes the target again. The
/// note that says so, or none.
std::optional<std::string> put_back_aside(const fs::path& target, const detail::FolderLayout& own) {
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    const bool missing = !fs::exists(fs::symlink_status(target, ec));
    std::vector<HeldFolder> asides = asides_to_put_back(target, own);
    if (asides.empty()) return std::nullopt;
    const auto written = [](const HeldFolder& folder) {
        std::error_code error;
        return fs::last_write_time(folder.path, error);
    };
    const auto newest = std::max_element(asides.begin(), asides.end(), [&](const HeldFolder& a, const HeldFolder& b) {
        return written(a) < written(b);
    });
    ec.clear();
    if (!missing) fs::remove(target, ec);
    if (!ec) fs::rename(newest->path, target, ec);
    if (ec) {
        VLM_LOG("editor.export", error, "{}: cannot put back {}: {}", shown(target), shown(newest->path),
                system_text(ec));
        return std::nullopt;
    }
    os::sync_folder(parent);
    std::string note = fmt::format("{}: an interrupted write was undone (the previous set is back)", shown(target));
    VLM_LOG("editor.export", warn, "{}", note);
    return note;
}

} // namespace

namespace detail {

FolderLayout set_folder_layout(std::span<const std::string_view> own) {
    return [names = std::vector<std::string>(own.begin(), own.end())](const fs::path& folder, FolderKind kind) {
        std::error_code ec;
        bool any = false;
        bool data = false;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            any = true;
            // A link is judged as a link, never as the file it leads to: the set writers never write one.
            if (!fs::is_regular_file(it->symlink_status(ec)) || ec) return false;
            const std::string name = log::to_utf8(it->path().filename());
            if (!is_set_file(name) && std::find(names.begin(), names.end(), name) == names.end()) return false;
            data = data || is_data_file(name);
        }
        if (ec) return false;
        // Files that a set's folder may hold beside its data files (a sidecar, SLOT.JSON) are alone
        // no set: such a folder is the user's, also one named like a part folder. A writer's own
        // part folder is filled in that order, so one a kill stopped early is still a writer's.
        return !any || data || kind == FolderKind::part;
    };
}

std::vector<std::string_view> set_file_names(std::span<const std::string_view> also) {
    std::vector<std::string_view> names;
    for (const save::SaveFileInfo& row : save::save_file_table)
        names.push_back(row.name);
    names.insert(names.end(), {save::map_marker, save::save_marker, save::sidecar_file_name});
    names.insert(names.end(), also.begin(), also.end());
    return names;
}

bool holds_working_folder(const fs::path& target) {
    std::error_code ec;
    const fs::path folder = fs::canonical(target, ec);
    if (ec) return false;
    const fs::path working = fs::current_path(ec);
    if (ec) return false;
    const fs::path here = fs::canonical(working, ec);
    if (ec) return false;
    // Component by component, so that /a/bc is not taken for a folder below /a/b.
    auto at = here.begin();
    for (const fs::path& component : folder) {
        if (at == here.end() || *at != component) return false;
        ++at;
    }
    return true;
}

FolderWrite write_folder(const fs::path& given, const FolderFill& fill, bool check,
                         std::span<const std::string_view> stale, const FolderLayout& own,
                         std::span<const std::string_view> written) {
    FolderWrite out;
    if (auto empty = empty_target(given)) {
        out.error = *empty;
        return out;
    }
    const fs::path target = tidy(given);
    std::error_code ec;
    if (const auto interrupt = os::caught_interrupt()) {
        out.error = stopped_by(*interrupt, target);
        return out;
    }
    // A mount's root (a container volume, a bind mount) cannot be renamed: it is written in place.
    const bool mounted = os::is_mount_point(target);
    if (mounted) {
        out.notes.push_back(fmt::format("{} is a mount point: it is written file by file, so a kill while it is "
                                        "written can leave it with old and new files mixed",
                                        shown(target)));
        VLM_LOG("editor.export", warn, "{}", out.notes.back());
    }
    // The folder the command runs in (or one above it) stays the folder the shell is in.
    const bool in_place = mounted || holds_working_folder(target);
    // A set that a kill moved aside is the user's: it comes back before anything is written.
    if (!in_place)
        if (auto note = put_back_aside(target, own)) out.notes.push_back(std::move(*note));
    if (in_place || !replaceable_whole(target, own)) {
        // A member of a set is never written into a pipe or a device, nor one removed as a set's.
        if (auto special = special_at_own_name(target, written, stale)) {
            out.error = fmt::format("{} is not a regular file", shown(*special));
            return out;
        }
        // Only a folder that held a set has a previous save's files to drop: in any other the
        // names are the user's own files.
        const bool held_set = holds_data_file(target);
        if (auto error = fill(target)) {
            out.error = *error;
            return out;
        }
        for (fs::directory_iterator it(target, ec), end; held_set && !ec && it != end; it.increment(ec)) {
            const std::string name = log::to_utf8(it->path().filename());
            if (std::any_of(stale.begin(), stale.end(),
                            [&](std::string_view file) { return is_own_file(name, file); }) &&
                !holds_special_file(it->path())) {
                std::error_code removed;
                fs::remove(it->path(), removed);
                if (removed)
                    VLM_LOG("editor.export", warn, "{}: cannot remove {}: {}", shown(target), log::printable(name),
                            removed.message());
            }
        }
        if (check) {
            const auto findings = check_map_folder(target);
            if (count_findings(findings, Severity::error) > 0) out.findings = findings;
        }
        return out;
    }

    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string name = log::to_utf8(target.filename());
    const fs::path part = parent / fs::u8path(part_folder_name(name));
    const fs::path aside = parent / fs::u8path(aside_folder_name(name));
    const std::vector<std::string> cleared = clear_ended_writes(parent, target, name, own);
    out.notes.insert(out.notes.end(), cleared.begin(), cleared.end());
    if (auto error = clear_own_sibling(part, own)) {
        out.error = *error;
        return out;
    }
    fs::create_directories(parent, ec);
    // Held locked until it is renamed or removed: no clean-up takes it meanwhile, also not one of
    // another pid namespace whose runs have this process's id.
    // A folder that cannot be made at all is left to the fill, which says why, naming the target.
    const bool made = fs::create_directory(part, ec);
    const os::File part_hold = made ? os::hold_folder(part, ec) : os::File();
    if ((!made && !ec) || (made && !part_hold.is_open() && ec == std::errc::resource_unavailable_try_again)) {
        out.error = fmt::format("{} is in the way: another run is writing it", shown(part));
        return out;
    }
    if (auto error = fill(part)) {
        out.error = *error;
        os::remove_tree(part);
        return out;
    }
    if (const auto interrupt = os::caught_interrupt()) {
        out.error = stopped_by(*interrupt, target);
        os::remove_tree(part);
        return out;
    }
    if (check) {
        const auto findings = check_map_folder(part);
        if (count_findings(findings, Severity::error) > 0) {
            out.findings = findings;
            os::remove_tree(part);
            return out;
        }
    }
    const bool existed = fs::exists(fs::symlink_status(target, ec));
    os::File old_hold;
    if (existed) {
        // In one step where the system can: the target holds the old set or the new one at every
        // moment, also when the writer is killed; the part folder then holds the old one.
        os::before_rename();
        const std::error_code swapped = os::exchange_names(part, target);
        if (!swapped) {
            os::sync_folder(parent);
            os::remove_tree(part);
            return out;
        }
        if (swapped != std::errc::operation_not_supported) {
            out.error = fmt::format("cannot move the new {} into place: {}", shown(target), system_text(swapped));
            os::remove_tree(part);
            return out;
        }
        if (auto error = clear_own_sibling(aside, own)) {
            out.error = *error;
            os::remove_tree(part);
            return out;
        }
        // The old set is held locked from before it goes aside until it is removed or back: no
        // other writer's clean-up or put-back takes it meanwhile.
        old_hold = os::hold_folder(target, ec);
        if (!old_hold.is_open() && ec == std::errc::resource_unavailable_try_again) {
            out.error = fmt::format("cannot move {} aside: another run is writing it", shown(target));
            os::remove_tree(part);
            return out;
        }
        os::before_rename();
        fs::rename(target, aside, ec);
        if (ec) {
            out.error = fmt::format("cannot move {} aside: {}", shown(target), system_text(ec));
            os::remove_tree(part);
            return out;
        }
    }
    os::before_rename();
    fs::rename(part, target, ec);
    if (ec) {
        out.error = fmt::format("cannot move the new {} into place: {}", shown(target), system_text(ec));
        std::error_code back;
        if (existed) fs::rename(aside, target, back);
        os::remove_tree(part);
        return out;
    }
    // The rename lasts only once the folder that holds it is on the disk.
    os::sync_folder(parent);
    if (existed) os::remove_tree(aside);
    return out;
}

} // namespace detail

namespace detail {

std::vector<HeldFolder> ended_part_folders(const fs::path& parent, const std::string& name) {
    return ended_siblings(parent, name, ".part", false);
}

std::string shown(const fs::path& path) {
    return log::printable(log::to_utf8(path), 4096);
}

ExportResult refused(std::string message) {
    VLM_LOG("editor.export", warn, "{}", log::printable(message, 4096));
    ExportResult result;
    result.message = std::move(message);
    return result;
}

ExportResult refused_by_validator(const Document& document, std::vector<Finding> errors, std::string_view what) {
    ExportResult result =
        refused(fmt::format("{} of '{}' refused: the validator reports {} error(s); fix them first (first: [{}] {})",
                            what, document.map_name(), errors.size(), errors.front().rule, errors.front().text));
    result.findings = std::move(errors);
    return result;
}

std::optional<ExportResult> refuse_unlimited(const save::SaveSet& set, std::string_view what) {
    const auto extension = save::catalogue_extension_of(set);
    if (!extension) return std::nullopt;
    VLM_LOG("editor.export", warn, "{} refused: catalogue extension with {} DB rows", what, extension->rows);
    return refused(fmt::format("{} refused: the map uses the unlimited cell catalogue ({} DB rows; the original holds "
                               "512 incl. the void row), so it is remake-only and the original would list it as an "
                               "empty slot. Remove stacks until at most 511 are in use, or keep it as a remake map "
                               "(Save)",
                               what, extension->rows));
}

namespace {

std::vector<Finding> errors_of(const std::vector<Finding>& findings) {
    std::vector<Finding> errors;
    std::copy_if(findings.begin(), findings.end(), std::back_inserter(errors),
                 [](const Finding& f) { return f.severity == Severity::error; });
    return errors;
}

} // namespace

std::vector<Finding> validator_errors(const Document& document, const ExportOptions& options) {
    return errors_of(validate(document, options.validate));
}

} // namespace detail

bool is_mod_package_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && fs::is_regular_file(path / "mod.json", ec);
}

std::optional<std::string> target_refusal(const fs::path& target, bool overwrite) {
    auto reason = target_refusal(target, overwrite, [layout = detail::set_folder_layout()](const fs::path& folder) {
        return layout(folder, detail::FolderKind::aside);
    });
    // A set's files beside mod.json make the package unusable, and the set with it, as every reader
    // takes that folder for a package; only a package's own writer writes there.
    if (!reason && is_mod_package_folder(target))
        return fmt::format("{} is a mod package: a map's files are never written into it", shown(target));
    // Only a zip package replaces a file ending in ".zip": a set's folder never takes a file's place.
    std::error_code ec;
    if (!reason && fs::exists(fs::symlink_status(target, ec)) && !fs::is_directory(fs::status(target, ec)))
        return fmt::format("{} exists and is not a folder", shown(target));
    return reason;
}

std::optional<std::string> target_refusal(const fs::path& target, bool overwrite,
                                          const std::function<bool(const fs::path&)>& layout) {
    // Refused before anything is written for it: no part folder is filled for a name no folder takes.
    if (auto empty = empty_target(target)) return empty;
    if (auto too_long = name_too_long(target, shown(target))) return too_long;
    if (inside_imported_data(target))
        return fmt::format("{} lies inside imported game data: the game data are never written", shown(target));
    if (!overwrite)
        if (const auto aside = waiting_aside(
                tidy(target), layout ? detail::FolderLayout(
                                           [&](const fs::path& folder, detail::FolderKind) { return layout(folder); })
                                     : detail::FolderLayout()))
            return fmt::format("{} holds the set that an interrupted write moved aside from {}; confirm replacing it "
                               "(CLI: --force)",
                               shown(*aside), shown(target));
    return check_export_target(target, overwrite);
}

namespace detail {

unsigned profile_of(const save::SaveSet& set) {
    const auto& av = set.file(save::SaveFile::av);
    return av.size() >= 2 ? core::le16(av, 0) : 0;
}

} // namespace detail

namespace {

using detail::errors_of;
using detail::profile_of;
using detail::refuse_unlimited;
using detail::refused;
using detail::refused_by_validator;

/// The set written into a folder by the save library; its problems as one text, naming `target`
/// also when the folder written is the target's part folder.
detail::FolderFill set_fill(const save::SaveSet& set, save::WriteKind kind, const fs::path& target) {
    return [&set, kind, &target](const fs::path& folder) -> std::optional<std::string> {
        save::IoReport report;
        set.write(folder, kind, report, target);
        if (report.failed) return report.summary();
        return std::nullopt;
    };
}

std::optional<unsigned> slot_of_folder(std::string_view name) {
    if (name.size() < 2) return std::nullopt;
    const char a = name[name.size() - 2], b = name[name.size() - 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    return static_cast<unsigned>((a - '0') * 10 + (b - '0'));
}

} // namespace

bool inside_imported_data(const fs::path& path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    if (ec) full = path;
    if (fs::path canonical = fs::weakly_canonical(full, ec); !ec) full = std::move(canonical);
    for (fs::path at = full; !at.empty(); at = at.parent_path()) {
        if (at.filename() == "files" && fs::is_regular_file(at.parent_path() / "imported.tsv", ec)) return true;
        if (at == at.parent_path()) break;
    }
    return false;
}

std::string slug_of(std::string_view text) {
    std::string out;
    bool gap = false;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) && b < 0x80) {
            if (gap && !out.empty()) out += '-';
            gap = false;
            out += static_cast<char>(std::tolower(b));
        } else {
            gap = true;
        }
    }
    return out.empty() ? "map" : out;
}

std::string package_slug(const Document& document) {
    return slug_of(document.map_name());
}

ExportResult export_map(Document& document, const fs::path& folder, const ExportOptions& options) {
    VLM_LOG_SCOPE("editor::export_map", "map={} folder={} hash={}", log::printable(document.raw_name()), shown(folder),
                  document.hash());
    const std::vector<Finding> findings = validate(document, options.validate);
    if (auto errors = errors_of(findings); !errors.empty())
        return refused_by_validator(document, std::move(errors), "MAPnn export");
    if (auto reason = target_refusal(folder, options.overwrite)) return refused("MAPnn export refused: " + *reason);
    save::SaveSet set = document.save_set();
    if (auto refusal = refuse_unlimited(set, "MAPnn export")) return *refusal;
    if (set.is_save) {
        set.is_save = false;
        set.attach_block(std::string(save::map_marker), {});
    }
    const detail::FolderWrite written =
        detail::write_folder(folder, set_fill(set, save::WriteKind::map, folder), true, detail::save_only_files,
                             detail::set_folder_layout(), detail::set_file_names());
    if (!written.error.empty()) return refused(fmt::format("writing {} failed: {}", shown(folder), written.error));
    ExportResult result;
    result.ok = true;
    result.path = folder;
    result.hash = Document::files_hash(set);
    result.notes = written.notes;
    if (!written.findings.empty()) {
        result.ok = false;
        result.message = fmt::format("{} was written but does not pass the folder rules: {}", shown(folder),
                                     written.findings.front().text);
        result.findings = written.findings;
        VLM_LOG("editor.export", error, "{}", result.message);
        return result;
    }
    const std::string name = log::to_utf8(tidy(folder).filename());
    const unsigned slot = slot_of_folder(name).value_or(0);
    const unsigned profile = profile_of(set);
    if (!is_reserved_map_folder(name) || slot < 1 || slot > 10)
        result.notes.push_back(fmt::format("the original finds maps only as MAP01..MAP10; copy the folder into such a "
                                           "slot (the slot number is the scenario profile, now {})",
                                           profile));
    else if (slot != profile)
        result.notes.push_back(fmt::format("the original starts {} with scenario profile {} (the slot number), the "
                                           "map's profile is {}",
                                           log::printable(name, 4096), slot, profile));
    if (std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.rule == "R-EXTRA-BUSES"; }))
        result.notes.push_back("buses 21..30 (slots 52..61) are not part of the original map format and were dropped");
    result.message =
        fmt::format("'{}' written as map folder {} (hash {})", document.map_name(), shown(folder), result.hash);
    VLM_LOG("editor.export", info, "{}", result.message);
    for (const std::string& note : result.notes)
        VLM_LOG("editor.export", warn, "{}", note);
    return result;
}

ExportResult export_scenario_save(Document& document, const fs::path& folder, const ExportOptions& options,
                                  const sim::RuleOptions& rules) {
    VLM_LOG_SCOPE("editor::export_scenario_save", "map={} folder={} hash={}", log::printable(document.raw_name()),
                  shown(folder), document.hash());
    constexpr std::string_view what = "scenario-as-save export";
    if (auto errors = errors_of(validate(document, options.validate)); !errors.empty())
        return refused_by_validator(document, std::move(errors), what);
    std::vector<std::string> notes;
    const RemakeOnly start = remake_only_from_json(document.map_info(), &notes);
    if (auto problem = check_scenario_start(start))
        return refused(fmt::format("{} refused: remake-only options: {}", what, *problem));
    save::SaveSet set = document.save_set();
    const unsigned profile = profile_of(set);
    if (profile < 1 || profile > 10)
        return refused(fmt::format("{} refused: scenario profile {} outside 1..10", what, profile));
    if (auto reason = target_refusal(folder, options.overwrite))
        return refused(fmt::format("{} refused: {}", what, *reason));
    if (auto refusal = refuse_unlimited(set, what)) return *refusal;
    save::StartOverrides overrides;
    overrides.start_cash = start.start_cash;
    if (start.start_date)
        overrides.start_date =
            sim::economy::StartDate{start.start_date->year, start.start_date->month, start.start_date->day};
    save::NewGameResult game;
    try {
        game = save::start_new_game(set, profile, sim::default_world(), {}, rules, overrides);
    } catch (const formats::FormatError& e) {
        return refused(fmt::format("{} refused: {}", what, e.what()));
    }
    if (document.network().has_extra_buses()) {
        sim::RuleOptions kept = rules;
        kept.tweak_more_buses = true;
        save::Sidecar& sidecar = set.sidecar();
        sidecar.vanilla = false;
        sidecar.remake_only = true;
        sidecar.options = save::options_to_json(kept);
        save::Json extras = save::Json::array();
        extras.push_back(save::Json::from_string("more_buses"));
        sidecar.extra.set("remake_extras", std::move(extras));
        VLM_LOG("editor.export", info, "scenario save: buses 21..30 in use, tweak.more_buses stored in the save");
    }
    const detail::FolderWrite written =
        detail::write_folder(folder, set_fill(set, save::WriteKind::save, folder), true, detail::map_only_files,
                             detail::set_folder_layout(), detail::set_file_names());
    if (!written.ok())
        return refused(fmt::format("writing {} failed: {}", shown(folder),
                                   written.error.empty() ? written.findings.front().text : written.error));
    ExportResult result;
    result.ok = true;
    result.path = folder;
    result.hash = Document::files_hash(set);
    result.notes = std::move(notes);
    result.notes.insert(result.notes.end(), written.notes.begin(), written.notes.end());
    if (!start.start_cash && !start.start_date)
        result.notes.push_back("the map has no remake-only start cash or date: the save starts with the original's "
                               "values");
    const sim::GameState& state = game.image.state;
    result.message =
        fmt::format("'{}' written as scenario save {}: profile {}, cash {}, date {}-{:02}-{:02}", document.map_name(),
                    shown(folder), profile, state.cash, state.year, state.month, state.day);
    VLM_LOG("editor.export", info, "{}", result.message);
    return result;
}

namespace {

/// The entry of `folder` named `name`: the exact name when it is there, else the first of any
/// letter case, else the exact name (to be created).
fs::path child_any_case(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    const fs::path exact = folder / fs::u8path(name);
    if (fs::exists(exact, ec)) return exact;
    const std::string wanted = ascii_upper(std::string(name));
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (ascii_upper(log::to_utf8(it->path().filename())) == wanted) return it->path();
    return exact;
}

/// A file that a copy to DOSBox takes from the map folder, and the most bytes it may have.
struct SourceFile {
    std::string name;
    std::uint64_t limit = 0;
    bool required = false;
};

/// The map folder's entry of that name in any letter case, the exact name first; none when the
/// folder holds none (links and special files count: they are refused, not passed over).
std::optional<fs::path> source_entry(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    const fs::path exact = folder / fs::u8path(name);
    if (fs::exists(fs::symlink_status(exact, ec))) return exact;
    const std::string wanted = ascii_upper(std::string(name));
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (ascii_upper(log::to_utf8(it->path().filename())) == wanted) return it->path();
    return std::nullopt;
}

/// Why the source file cannot be copied: a link, not a regular file, or more bytes than `limit`.
std::optional<std::string> source_problem(const fs::path& path, std::uint64_t limit) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) return ec.message();
    if (fs::is_symlink(status)) return std::string("a link; only the map folder's own files are copied");
    if (!fs::is_regular_file(status)) return std::string("not a regular file");
    const std::uint64_t size = fs::file_size(path, ec);
    if (ec) return ec.message();
    if (size > limit) return fmt::format("{} bytes, more than the limit of {}", size, limit);
    return std::nullopt;
}

} // namespace

namespace detail {

os::ReplacingWrite::Producer copy_of(const fs::path& path, std::uint64_t limit) {
    return [path, limit](os::File& out) -> std::error_code {
        std::error_code error;
        os::File in = os::open_regular_for_reading(path, error);
        if (!in.is_open()) return error;
        std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
        std::uint64_t copied = 0;
        for (;;) {
            if (os::caught_interrupt()) return std::make_error_code(std::errc::operation_canceled);
            const std::size_t got = in.read(buffer, error);
            if (error) return error;
            if (got == 0) return {};
            copied += got;
            if (copied > limit) return std::make_error_code(std::errc::file_too_large);
            if (const std::error_code failed = out.write(std::span(buffer.data(), got))) return failed;
        }
    };
}

} // namespace detail

fs::path dosbox_slot_folder(const fs::path& drive_c, unsigned slot) {
    const fs::path game = child_any_case(child_any_case(drive_c, "KELDMARK"), "R9");
    return child_any_case(game, fmt::format("MAP{:02}", slot));
}

ExportResult copy_to_dosbox(const fs::path& map_folder, const fs::path& drive_c, unsigned slot, bool overwrite) {
    VLM_LOG_SCOPE("editor::copy_to_dosbox", "source={} drive_c={} slot={} overwrite={}", shown(map_folder),
                  shown(drive_c), slot, overwrite);
    if (slot < 1 || slot > 10)
        return refused(
            fmt::format("copy to DOSBox refused: slot {} outside 1..10 (the original lists MAP01..MAP10)", slot));
    std::error_code ec;
    if (!fs::is_directory(child_any_case(child_any_case(drive_c, "KELDMARK"), "R9"), ec))
        return refused(fmt::format("copy to DOSBox refused: {} is not a DOSBox drive C with the installed game "
                                   "(KELDMARK\\R9 is missing)",
                                   shown(drive_c)));
    if (const auto extension = save::catalogue_extension(map_folder))
        return refused(fmt::format("copy to DOSBox refused: {} uses the remake-only unlimited cell catalogue ({} DB "
                                   "rows; the original holds 512): the original would list it as an empty slot",
                                   shown(map_folder), extension->rows));
    if (auto findings = check_map_folder(map_folder); count_findings(findings, Severity::error) > 0) {
        ExportResult result = refused(fmt::format("copy to DOSBox refused: {} is not a complete map folder: {}",
                                                  shown(map_folder), findings.front().text));
        result.findings = std::move(findings);
        return result;
    }
    const fs::path target = dosbox_slot_folder(drive_c, slot);
    if (auto reason = target_refusal(target, overwrite)) return refused("copy to DOSBox refused: " + *reason);

    std::vector<SourceFile> sources;
    for (std::size_t i = 0; i < save::map_file_count; ++i)
        sources.push_back({std::string(save::save_file_table[i].name), save::save_file_table[i].size, true});
    sources.push_back({std::string(save::map_marker), save::marker_max_bytes, false});
    sources.push_back({std::string(save::sidecar_file_name), save::sidecar_max_bytes, false});
    // The source is checked whole before the first byte is written.
    std::vector<std::string> names;
    std::vector<std::pair<fs::path, std::uint64_t>> copied; // the source file of each name and its limit
    for (const SourceFile& source : sources) {
        const auto path = source_entry(map_folder, source.name);
        if (!path) {
            if (source.required)
                return refused(fmt::format("copy to DOSBox refused: {} has no {}", shown(map_folder), source.name));
            continue;
        }
        if (auto problem = source_problem(*path, source.limit))
            return refused(fmt::format("copy to DOSBox refused: {}: {}", shown(*path), *problem));
        names.push_back(source.name);
        copied.emplace_back(*path, source.limit);
    }
    // What the source lacks of a map folder's own files goes from the slot too.
    std::vector<std::string_view> stale(std::begin(detail::save_only_files), std::end(detail::save_only_files));
    for (const std::string_view extra : {save::map_marker, save::sidecar_file_name})
        if (std::find(names.begin(), names.end(), extra) == names.end()) stale.push_back(extra);

    // The slot's files are replaced as one set: every part file is written before the first of
    // them is renamed, so a failure leaves the old slot whole. Each file is copied piece by piece.
    const auto copy_files = [&](const fs::path& folder) -> std::optional<std::string> {
        std::error_code error;
        fs::create_directories(folder, error);
        if (error) return fmt::format("cannot create {}: {}", shown(target), error.message());
        os::ReplacingWrite set(true, os::LinkAtName::replaced);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto& [source, limit] = copied[i];
            const std::error_code failed = set.add(folder / fs::u8path(names[i]), detail::copy_of(source, limit));
            if (const auto interrupt = os::caught_interrupt()) return stopped_by(*interrupt, target);
            if (failed) return fmt::format("copying {} to {} failed: {}", names[i], shown(target), failed.message());
        }
        fs::path failed_path;
        if (const std::error_code failed = set.commit(&failed_path))
            return fmt::format("copying {} to {} failed: {}", shown(failed_path.filename()), shown(target),
                               failed.message());
        return std::nullopt;
    };
    bool copy_failed = false;
    const auto copy_or_say = [&](const fs::path& folder) {
        auto error = copy_files(folder);
        copy_failed = error.has_value();
        return error;
    };
    const detail::FolderWrite written =
        detail::write_folder(target, copy_or_say, false, stale, detail::set_folder_layout(), detail::set_file_names());
    // The slot's own refusals (a special file at a slot file's name, a folder in the way) read as the
    // copy's other refusals do; a failed copy and an interrupt say so themselves.
    if (!written.error.empty())
        return refused(copy_failed || os::caught_interrupt() ? written.error
                                                             : "copy to DOSBox refused: " + written.error);

    ExportResult result;
    result.ok = true;
    result.path = target;
    result.notes = written.notes;
    // The copy is complete here; what reading it back finds is a note, not a failure of the copy.
    try {
        save::IoReport report;
        const save::SaveSet copy = save::SaveSet::read(target, save::SetKind::map, report);
        result.hash = Document::files_hash(copy);
        if (const unsigned profile = profile_of(copy); profile != slot)
            result.notes.push_back(fmt::format("the original starts MAP{:02} with scenario profile {}, the map's "
                                               "profile is {}",
                                               slot, slot, profile));
    } catch (const std::exception& e) {
        result.notes.push_back(fmt::format("the copy cannot be read back: {}", log::printable(e.what(), 4096)));
    }
    result.message =
        fmt::format("copied {} into the DOSBox slot {} ({} files)", shown(map_folder), shown(target), names.size());
    VLM_LOG("editor.export", info, "{}", result.message);
    return result;
}

} // namespace vlm::editor
