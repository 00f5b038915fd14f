#include <vlm/app/save_store.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/app/file_access.hpp>
#include <vlm/content/png.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/save/file_read.hpp>
#include <vlm/save/json.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/save/sidecar.hpp>

namespace vlm::app {

namespace fs = std::filesystem;

namespace {

/// The sibling of the folder whose last component carries the suffix; trailing separators go first.
fs::path with_suffix(const fs::path& folder, std::string_view suffix) {
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == fs::path::preferred_separator)
        text.pop_back();
    text += suffix;
    return text;
}

/// The folder that holds the slot, also when its name ends in a separator.
fs::path folder_of(const fs::path& slot) {
    return os::folder_of(with_suffix(slot, ""));
}

bool present(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

/// Something other than a folder or a link at the path.
bool special_at(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return !error && fs::exists(status) && !fs::is_directory(status) && !fs::is_symlink(status);
}

bool regular_at(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error)) && !error;
}

void remove_folder(const fs::path& path) {
    os::remove_tree(path);
}

/// Whether a slot's ".new" or ".old" is one that the game may remove: a link (a slot that was a
/// link went aside as one; only the link goes, never what it leads to), a regular file that an
/// earlier write or anything else left at the name, or a folder that is no mount point and holds,
/// at any depth, only folders that are none, regular files and links. A removal never follows a
/// link, so a link inside goes as a link. A mount point or a special file at or in it is the
/// user's: the game never renames or removes it.
bool written_by_game(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error) return false;
    if (fs::is_symlink(status) || fs::is_regular_file(status)) return true;
    if (!fs::is_directory(status) || os::is_mount_point(path)) return false;
    // The iterator never enters a link; each entry is judged by what stands at its own name.
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status entry = it->symlink_status(error);
        if (error) return false;
        if (fs::is_regular_file(entry) || fs::is_symlink(entry)) continue;
        if (!fs::is_directory(entry) || os::is_mount_point(it->path())) return false;
    }
    return !error;
}

/// Why a slot's leftover ".new" or ".old" stays in the way of a save, or none when there is none or
/// it may go.
std::optional<std::string> leftover_in_the_way(const fs::path& path) {
    if (!present(path) || written_by_game(path)) return std::nullopt;
    return fmt::format("{} is in the way: a mount point or a special file is at it or in it, so it is no "
                       "folder the game wrote; it is left as it is",
                       log::path_text(path));
}

/// Removes the slot folder when it is an empty folder (and no mount point), so that a save that
/// an interrupted write left beside it can take its name; whether the slot's name is free now.
bool free_empty_slot(const fs::path& slot) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(slot, error);
    if (status.type() == fs::file_type::not_found) return true;
    if (error) return false;
    if (!fs::is_directory(status) || os::is_mount_point(slot) || !fs::is_empty(slot, error) || error) return false;
    return fs::remove(slot, error) && !error;
}

/// Where a slot's save lies: at the slot's own name, or, for a slot that is a link, at the name
/// that its chain of links ends at, there or not (`save::resolved_folder`). A set writer through
/// the link writes that folder and moves its previous save aside beside it.
fs::path save_folder_of(const fs::path& slot) {
    std::error_code error;
    const fs::path plain = with_suffix(slot, "");
    if (!fs::is_symlink(fs::symlink_status(plain, error)) || error) return slot;
    return save::resolved_folder(plain);
}

/// An empty folder at the slot's name holds no save.
bool holds_save(const fs::path& slot) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(slot, error);
    if (status.type() == fs::file_type::not_found) return false;
    // A status that cannot be read is no proof of an empty slot: it is left as it is.
    if (error) return true;
    return !fs::is_directory(status) || !fs::is_empty(slot, error) || error;
}

std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

bool fail(const fs::path& slot, const std::string& text, std::string* error) {
    VLM_LOG("app", error, "save to {} failed: {}", log::path_text(slot), log::printable(text, 4096));
    if (error) *error = text;
    return false;
}

bool write_slot(const fs::path& slot, const SlotWriter& writer, const SlotMeta* meta,
                std::span<const std::uint8_t> thumbnail, std::string* error) {
    const fs::path fresh = with_suffix(slot, ".new");
    const fs::path old = with_suffix(slot, ".old");
    // A device, a pipe or a file at the slot's name is no slot: it is never moved aside and removed.
    if (special_at(slot)) return fail(slot, fmt::format("{} is not a folder", log::path_text(slot)), error);
    std::error_code code;
    fs::create_directories(folder_of(slot), code);
    // Another run's ".new" is never removed under it, nor its slot moved aside.
    const SlotLock lock(slot);
    if (!lock.held()) return fail(slot, lock.problem(), error);
    recover_slot(slot, lock);
    for (const fs::path& left : {fresh, old})
        if (const auto reason = leftover_in_the_way(left)) return fail(slot, *reason, error);
    remove_folder(fresh);
    remove_folder(old);

    fs::create_directories(fresh, code);
    if (code) return fail(slot, fmt::format("cannot create {}: {}", log::path_text(fresh), code.message()), error);

    const save::IoReport report = writer(fresh);
    if (!report.problems.empty()) {
        remove_folder(fresh);
        return fail(slot, report.summary(), error);
    }
    if (meta) {
        // Each file is flushed before its rename, so a power loss after the swap finds no empty file.
        if (os::write_file_replacing(fresh / slot_meta_file_name, text_bytes(slot_meta_to_json(*meta)))) {
            remove_folder(fresh);
            return fail(slot, "cannot write SLOT.JSON", error);
        }
        if (!thumbnail.empty())
            if (const auto thumb_error = os::write_file_replacing(fresh / thumbnail_file_name, thumbnail))
                VLM_LOG("app", warn, "save to {}: no thumbnail: {}", log::path_text(slot),
                        fmt::format("{}: {}", log::path_text(fresh / thumbnail_file_name), thumb_error.message()));
    }
    // The new folder's entries reach the disk before the old slot can go.
    os::sync_folder(fresh);

    const bool had_slot = present(slot);
    if (had_slot) {
        fs::rename(slot, old, code);
        if (code) {
            remove_folder(fresh);
            return fail(slot, fmt::format("cannot move the old save aside: {}", code.message()), error);
        }
    }
    fs::rename(fresh, slot, code);
    if (code) {
        const std::string text = fmt::format("cannot put the new save in place: {}", code.message());
        if (had_slot) {
            std::error_code ignored;
            fs::rename(old, slot, ignored);
        }
        remove_folder(fresh);
        return fail(slot, text, error);
    }
    // Only once both renames are on the disk may the previous version go.
    os::sync_folder(folder_of(slot));
    // A mount that the user made inside the old slot went aside with it: it stays.
    if (!had_slot || written_by_game(old))
        remove_folder(old);
    else
        VLM_LOG("app", warn, "save slot {}: {} holds a mount point or a special file: left as it is",
                log::path_text(slot), log::path_text(old));
    VLM_LOG("app", info, "save written atomically to {}", log::path_text(slot));
    return true;
}

/// A number member written as a plain decimal integer; anything else is 0.
std::int64_t integer_member(const save::Json& object, std::string_view key) {
    const save::Json* value = object.find(key);
    return value && value->is_number() ? value->as_int(0) : 0;
}

std::string text_member(const save::Json& object, std::string_view key, std::size_t max_bytes) {
    const save::Json* value = object.find(key);
    if (!value || !value->is_string()) return {};
    return std::string(utf8_prefix(value->text(), max_bytes));
}

int digits(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

/// Days since 1970-01-01 of a civil date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + static_cast<std::int64_t>(day_of_era) - 719'468;
}

/// Whether `name` is one of a slot's own files: a save or map set's (any letter case, as a set is
/// read), or the slot's "SLOT.JSON" and "THUMB.PNG" as the game writes them.
bool slot_file_name(const std::string& name) {
    if (name == slot_meta_file_name || name == thumbnail_file_name) return true;
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
    if (upper == save::save_marker || upper == save::map_marker || upper == save::sidecar_file_name) return true;
    return std::any_of(save::save_file_table.begin(), save::save_file_table.end(),
                       [&](const save::SaveFileInfo& row) { return row.name == upper; });
}

/// The process id of ".<slot name>.<pid>.old", the folder into which a set writer outside the game
/// (`save newgame`, `save to-save`, `save roundtrip --out`, an export) moves the old slot where the
/// file system cannot swap two folders; none for any other name and for id 0, which is no process's.
std::optional<std::uint64_t> aside_process(std::string_view entry, std::string_view slot_name) {
    constexpr std::string_view ending = ".old";
    if (entry.size() < slot_name.size() + ending.size() + 3 || entry[0] != '.' ||
        entry.substr(1, slot_name.size()) != slot_name || entry[1 + slot_name.size()] != '.' ||
        !entry.ends_with(ending))
        return std::nullopt;
    const std::string_view id = entry.substr(2 + slot_name.size(), entry.size() - 2 - slot_name.size() - ending.size());
    if (id.empty() || id.size() > 19 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::uint64_t pid = std::stoull(std::string(id));
    if (pid == 0) return std::nullopt;
    return pid;
}

/// The folders beside a slot's save folder (`save_folder_of`) that a set writer moved the old save
/// into, by their names.
std::vector<fs::path> aside_folders(const fs::path& saved) {
    const fs::path plain = with_suffix(saved, "");
    const std::string slot_name = log::to_utf8(plain.filename());
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder_of(saved), error), end; !error && it != end; it.increment(error)) {
        std::error_code status_error;
        if (aside_process(log::to_utf8(it->path().filename()), slot_name) &&
            fs::is_directory(fs::symlink_status(it->path(), status_error)))
            found.push_back(it->path());
    }
    return found;
}

/// The old save that a set writer killed between its two renames left aside from the save folder
/// `saved` (`save_folder_of`): one that no writer
/// holds (its lock; where the file system takes no lock, of an ended process or of this process's
/// id), that is no mount point and holds none, and that holds only a slot's own regular files, the
/// newest of several; none when there is none. `holds` keeps the locks of those found.
std::optional<fs::path> aside_to_put_back(const fs::path& saved, std::vector<os::File>& holds) {
    const std::string slot_name = log::to_utf8(with_suffix(saved, "").filename());
    std::optional<fs::path> newest;
    fs::file_time_type newest_time{};
    for (const fs::path& folder : aside_folders(saved)) {
        const std::uint64_t pid = *aside_process(log::to_utf8(folder.filename()), slot_name);
        os::File hold =
            os::take_for_clean_up(folder, [pid] { return pid == os::process_id() || !os::process_running(pid); });
        if (!hold.is_open()) continue;
        bool only_slot_files = true;
        bool any = false;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code status_error;
            any = true;
            if (!fs::is_regular_file(fs::symlink_status(it->path(), status_error)) ||
                !slot_file_name(log::to_utf8(it->path().filename())))
                only_slot_files = false;
        }
        if (error || !any || !only_slot_files) continue;
        const fs::file_time_type time = fs::last_write_time(folder, error);
        if (!newest || time > newest_time) {
            newest = folder;
            newest_time = time;
        }
        holds.push_back(std::move(hold));
    }
    return newest;
}

} // namespace

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    // A continuation byte at the cut means the character before it would be split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

fs::path slot_folder_name(const UserDirs& dirs, SlotRef slot) {
    switch (slot.kind) {
    case SlotKind::autosave:
        return autosave_slot_name(dirs, static_cast<int>(slot.number));
    case SlotKind::quick:
        return quick_slot_name(dirs);
    default:
        return save_slot_name(dirs, static_cast<int>(slot.number));
    }
}

bool write_slot_atomic(const fs::path& slot, const SlotWriter& writer, const SlotMeta& meta,
                       std::span<const std::uint8_t> thumbnail, std::string* error) {
    return write_slot(slot, writer, &meta, thumbnail, error);
}

bool write_slot_atomic(const fs::path& slot, const SlotWriter& writer, std::string* error) {
    return write_slot(slot, writer, nullptr, {}, error);
}

SlotLock::SlotLock(const fs::path& slot) : save::WriterLock(save::folder_lock_file(slot)) {}

bool slot_present(const fs::path& slot) {
    return present(slot) || present(with_suffix(slot, ".new")) || present(with_suffix(slot, ".old")) ||
           !aside_folders(save_folder_of(slot)).empty();
}

bool recover_slot(const fs::path& slot) {
    // Only a write's leftovers need the lock: a slot without any gets no lock file of its own.
    if (!present(with_suffix(slot, ".new")) && !present(with_suffix(slot, ".old")) &&
        (holds_save(save_folder_of(slot)) || aside_folders(save_folder_of(slot)).empty()))
        return false;
    const SlotLock lock(slot);
    if (lock.state() == SlotLock::State::busy)
        VLM_LOG("app", info, "save slot {} is being written by another Velmora: left as it is", log::path_text(slot));
    return recover_slot(slot, lock);
}

bool recover_slot(const fs::path& slot, const SlotLock& lock) {
    if (!lock.held()) return false;
    const fs::path fresh = with_suffix(slot, ".new");
    const fs::path old = with_suffix(slot, ".old");
    bool changed = false;
    // The previous save, where a write was interrupted between its two renames: the game's own
    // ".old", or else the newest that a set writer outside the game moved aside.
    // A set writer through a slot that is a link moved the previous save aside from the folder the
    // link leads to: it goes back under that folder's name, and the link stays a link.
    const fs::path saved = save_folder_of(slot);
    std::vector<os::File> holds;
    std::optional<fs::path> previous;
    fs::path back_to = slot;
    if (!holds_save(saved)) {
        if (regular_at(old)) {
            // A regular file at ".old" is no save to put back: the next write into the slot removes it.
        } else if (present(old)) {
            if (written_by_game(old))
                previous = old;
            else
                VLM_LOG("app", warn, "save slot {}: {} holds a mount point or a special file: left as it is",
                        log::path_text(slot), log::path_text(old));
        } else {
            previous = aside_to_put_back(saved, holds);
            back_to = saved;
        }
    }
    // An empty slot folder holds no save: it goes first, as the set writers outside the game do.
    if (previous && free_empty_slot(back_to)) {
        std::error_code code;
        fs::rename(*previous, back_to, code);
        if (code) {
            VLM_LOG("app", error, "save slot {}: cannot restore {}: {}", log::path_text(slot),
                    log::path_text(*previous), code.message());
        } else {
            os::sync_folder(folder_of(back_to));
            VLM_LOG("app", warn, "save slot {}: an interrupted write was undone (the previous save is back)",
                    log::path_text(slot));
            changed = true;
        }
    }
    if (present(fresh)) {
        if (written_by_game(fresh)) {
            remove_folder(fresh);
            VLM_LOG("app", info, "save slot {}: a leftover half-written folder was removed", log::path_text(slot));
            changed = true;
        } else {
            VLM_LOG("app", warn, "save slot {}: {} holds a mount point or a special file: left as it is",
                    log::path_text(slot), log::path_text(fresh));
        }
    }
    return changed;
}

std::optional<SlotMeta> read_slot_meta(const fs::path& slot) {
    // The slot's own files are read through a link as the player placed it; the save set's are not.
    const save::BoundedRead read = read_player_file(slot / slot_meta_file_name, slot_meta_max_bytes);
    if (read.error) return std::nullopt;
    if (read.over_limit) {
        VLM_LOG("app", warn, "{}: SLOT.JSON has {} bytes; ignored", log::path_text(slot), read.size);
        return std::nullopt;
    }
    return slot_meta_from_json({reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()});
}

std::optional<SlotMeta> slot_meta_from_json(std::string_view text) {
    save::Json value;
    try {
        value = save::Json::parse(text);
    } catch (const std::exception& error) {
        VLM_LOG("app", debug, "SLOT.JSON not readable: {}", log::printable(error.what(), 1024));
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    SlotMeta meta;
    meta.label = text_member(value, "label", slot_text_max_bytes);
    meta.map_name = text_member(value, "map_name", slot_text_max_bytes);
    meta.company_value = integer_member(value, "company_value");
    meta.saved_at = text_member(value, "saved_at", std::numeric_limits<std::size_t>::max());
    const std::int64_t sequence = integer_member(value, "sequence");
    meta.sequence = sequence > 0 ? static_cast<std::uint64_t>(sequence) : 0;
    return meta;
}

std::string slot_meta_to_json(const SlotMeta& meta) {
    save::Json object = save::Json::object();
    object.set("version", save::Json::from_int(1));
    object.set("label", save::Json::from_string(meta.label));
    object.set("map_name", save::Json::from_string(meta.map_name));
    object.set("company_value", save::Json::from_int(meta.company_value));
    object.set("saved_at", save::Json::from_string(meta.saved_at));
    // The sequence counts autosaves; `choose_autosave_slot` hands out none above the signed limit.
    object.set("sequence", save::Json::from_int(static_cast<std::int64_t>(meta.sequence)));
    return object.dump(true);
}

ThumbRgb read_thumbnail(const fs::path& slot, std::uint32_t width, std::uint32_t height) {
    const fs::path path = slot / thumbnail_file_name;
    const save::BoundedRead read = read_player_file(path, thumbnail_max_bytes);
    if (read.error || width == 0 || height == 0) return {};
    content::PngImage image;
    try {
        if (read.over_limit)
            throw std::runtime_error(
                fmt::format("{}: {} bytes, more than a thumbnail holds", log::path_text(path), read.size));
        image = content::read_png(read.bytes, log::to_utf8(path),
                                  {thumbnail_width, thumbnail_height, thumbnail_width * thumbnail_height});
    } catch (const std::exception& error) {
        VLM_LOG("app", debug, "{}: thumbnail not readable: {}", log::path_text(slot),
                log::printable(error.what(), 1024));
        return {};
    }
    constexpr std::size_t rgba_bytes = std::size_t{thumbnail_width} * thumbnail_height * 4;
    if ((image.colour_type != content::png_rgb && image.colour_type != content::png_rgba) ||
        image.rgba.size() != rgba_bytes) {
        VLM_LOG("app", debug, "{}: thumbnail is not a true-colour {}x{} picture; ignored", log::path_text(slot),
                thumbnail_width, thumbnail_height);
        return {};
    }
    ThumbRgb thumb{width, height, {}};
    thumb.rgb.reserve(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint64_t row = std::uint64_t{y} * thumbnail_height / height;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint64_t column = std::uint64_t{x} * thumbnail_width / width;
            const std::size_t at = static_cast<std::size_t>((row * thumbnail_width + column) * 4);
            thumb.rgb.insert(thumb.rgb.end(), image.rgba.begin() + static_cast<std::ptrdiff_t>(at),
                             image.rgba.begin() + static_cast<std::ptrdiff_t>(at + 3));
        }
    }
    return thumb;
}

std::vector<std::uint8_t> make_thumbnail_png(const ThumbSampler& sampler, const std::uint8_t* palette) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{thumbnail_width} * thumbnail_height * 4);
    for (std::uint32_t r = 0; r < thumbnail_height; ++r)
        for (std::uint32_t c = 0; c < thumbnail_width; ++c) {
            const std::uint8_t index = sampler(static_cast<int>(2 * c), static_cast<int>(2 * r) + thumbnail_first_row);
            const std::uint8_t* colour = palette + std::size_t{index} * 3;
            rgba.insert(rgba.end(), {colour[0], colour[1], colour[2], 255});
        }
    return formats::encode_rgba_png(thumbnail_width, thumbnail_height, rgba);
}

namespace {

/// The largest sequence SLOT.JSON holds and reads back: its numbers are signed 64-bit.
constexpr std::uint64_t newest_sequence = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

/// Gives the autosaves other than `chosen` the sequences 1, 2, … in their present order, so that
/// the chosen slot's new autosave can take the next one; returns that sequence. A slot without
/// metadata reads as 0 and stays below them as it is.
std::uint64_t renumber_autosaves(const UserDirs& dirs, std::uint32_t chosen,
                                 const std::array<std::optional<SlotMeta>, autosave_slot_count>& metas) {
    std::vector<std::uint32_t> others;
    for (std::uint32_t n = 1; n <= autosave_slot_count; ++n)
        if (n != chosen && metas[n - 1]) others.push_back(n);
    std::stable_sort(others.begin(), others.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return metas[a - 1]->sequence < metas[b - 1]->sequence; });
    std::uint64_t sequence = 0;
    for (const std::uint32_t n : others) {
        SlotMeta meta = *metas[n - 1];
        meta.sequence = ++sequence;
        const fs::path folder = slot_folder_name(dirs, {SlotKind::autosave, n});
        const SlotLock lock(folder);
        if (!lock.held()) {
            VLM_LOG("app", warn, "{}: SLOT.JSON cannot take the sequence {}: {}", log::path_text(folder), meta.sequence,
                    lock.problem());
            continue;
        }
        // The folder's own file: a link at its name is replaced, never followed.
        os::ReplacingWrite write(false, os::LinkAtName::replaced);
        std::error_code error = write.add(folder / slot_meta_file_name, text_bytes(slot_meta_to_json(meta)));
        if (!error) error = write.commit();
        if (error)
            VLM_LOG("app", warn, "{}: SLOT.JSON cannot take the sequence {}: {}", log::path_text(folder), meta.sequence,
                    error.message());
    }
    VLM_LOG("app", info, "autosave sequences renumbered: AUTO{:02} is the newest with {}", chosen, autosave_slot_count);
    return autosave_slot_count;
}

} // namespace

std::pair<std::uint32_t, std::uint64_t> choose_autosave_slot(const UserDirs& dirs) {
    std::uint32_t chosen = 1;
    std::uint64_t largest = 0;
    std::uint64_t smallest = std::numeric_limits<std::uint64_t>::max();
    bool free_found = false;
    std::array<std::optional<SlotMeta>, autosave_slot_count> metas;
    for (std::uint32_t n = 1; n <= autosave_slot_count; ++n) {
        const fs::path folder = slot_folder_name(dirs, {SlotKind::autosave, n});
        recover_slot(folder);
        if (present(folder / "AV.DAT")) {
            metas[n - 1] = read_slot_meta(folder);
            const std::uint64_t sequence = metas[n - 1] ? metas[n - 1]->sequence : 0;
            largest = std::max(largest, sequence);
            if (!free_found && sequence < smallest) {
                smallest = sequence;
                chosen = n;
            }
        } else if (!free_found) {
            free_found = true;
            chosen = n;
        }
    }
    // A sequence past the newest one SLOT.JSON holds would not read back as the newest.
    if (largest >= newest_sequence) return {chosen, renumber_autosaves(dirs, chosen, metas)};
    return {chosen, largest + 1};
}

bool autosave_due(AutosaveMode mode, std::uint16_t month) {
    switch (mode) {
    case AutosaveMode::monthly:
        return true;
    case AutosaveMode::quarterly:
        return month == 1 || month == 4 || month == 7 || month == 10;
    default:
        return false;
    }
}

std::string format_utc_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec);
}

std::string format_local_timestamp(std::string_view utc) {
    if (utc.size() != 20 || utc[4] != '-' || utc[7] != '-' || utc[10] != 'T' || utc[13] != ':' || utc[16] != ':' ||
        utc[19] != 'Z')
        return {};
    const int year = digits(utc, 0, 4), month = digits(utc, 5, 2), day = digits(utc, 8, 2);
    const int hour = digits(utc, 11, 2), minute = digits(utc, 14, 2), second = digits(utc, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return {};
    const std::int64_t seconds =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86'400 + hour * 3'600 +
        minute * 60 + second;
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local)) return {};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

} // namespace vlm::app
