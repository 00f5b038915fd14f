#include <vlm/editor/export_target.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/save/sidecar.hpp>

namespace vlm::editor {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// An AV.DAT in the folder under any letter case: maps copied from other systems are often lower
/// case, and such a folder must count as a map all the same.
bool holds_av(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (ascii_lower(log::to_utf8(it->path().filename())) == "av.dat") return true;
    return false;
}

} // namespace

bool is_game_media(const fs::path& path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    if (ec) full = path;
    if (fs::path canonical = fs::weakly_canonical(full, ec); !ec) full = std::move(canonical);
    bool after_original = false;
    for (const fs::path& component : full) {
        const std::string name = ascii_lower(log::to_utf8(component));
        if (after_original && (name == "cd" || name == "floppy")) return true;
        after_original = name == "original";
    }
    return false;
}

bool editor_written(const fs::path& folder) {
    const fs::path file = folder / save::sidecar_file_name;
    const save::SidecarText text = save::read_sidecar_text(file);
    if (text.status == save::SidecarText::Status::unreadable) {
        if (text.error == std::errc::no_such_file_or_directory) return false;
        VLM_LOG("editor.export", warn, "{}: VELMORA.JSON unreadable ({}); treated as not written by the editor",
                log::path_text(folder), text.error.message());
        return false;
    }
    if (text.status == save::SidecarText::Status::too_large) {
        VLM_LOG("editor.export", warn,
                "{}: VELMORA.JSON unreadable (it has {} bytes, more than the limit of {}); treated as not written by "
                "the editor",
                log::path_text(folder), text.size, save::sidecar_max_bytes);
        return false;
    }
    try {
        const save::Sidecar sidecar = save::Sidecar::from_json_text(text.text());
        const save::Json* map = sidecar.extra.find("map");
        return map && map->is_object() && map->find("provenance") != nullptr;
    } catch (const std::exception& e) {
        VLM_LOG("editor.export", warn, "{}: VELMORA.JSON unreadable ({}); treated as not written by the editor",
                log::path_text(folder), log::printable(e.what(), 4096));
        return false;
    }
}

bool is_reserved_map_folder(std::string_view name) {
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return name.size() == 5 && std::toupper(static_cast<unsigned char>(name[0])) == 'M' &&
           std::toupper(static_cast<unsigned char>(name[1])) == 'A' &&
           std::toupper(static_cast<unsigned char>(name[2])) == 'P' && digit(name[3]) && digit(name[4]);
}

std::optional<std::string> map_folder_refusal(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return std::nullopt;
    return fmt::format("map folder '{}' does not exist or is not a folder", log::printable(log::to_utf8(folder), 4096));
}

std::optional<std::string> name_too_long(const fs::path& path, std::string_view shown) {
    // Judged before the first folder is made: a path the system refuses part way would leave the
    // folders above the name behind.
    if (const std::error_code error = os::path_room(path)) return fmt::format("'{}': {}", shown, error.message());
    return std::nullopt;
}

std::optional<std::string> check_export_target(const fs::path& target, bool overwrite) {
    const std::string shown = log::printable(log::to_utf8(target), 4096);
    if (is_game_media(target))
        return fmt::format("{} is below original/cd or original/floppy: the game media are never written", shown);
    std::error_code ec;
    // The export would go wherever the link leads, outside the place the user chose: the link is
    // refused before anything is written. A trailing separator would make the status follow it.
    fs::path own_path = target.lexically_normal();
    if (own_path.filename().empty() && own_path.has_parent_path()) own_path = own_path.parent_path();
    if (fs::is_symlink(fs::symlink_status(own_path, ec)))
        return fmt::format("'{}' is a link; give the {} itself", shown,
                           own_path.extension() == ".zip" ? "zip file" : "folder");
    const fs::file_status status = fs::status(target, ec);
    const bool exists = !ec && fs::exists(status);
    if (exists && !fs::is_directory(status)) {
        if (!overwrite) return fmt::format("{} exists{}", shown, "; confirm overwriting (CLI: --force)");
        // A package written earlier may be replaced; any other file is no target.
        if (target.extension() == ".zip") return std::nullopt;
        return fmt::format("{} exists{}", shown, " and is not a folder");
    }
    if (!exists) {
        // A link that leads nowhere, or a status that cannot be read, is not written through.
        const fs::file_status own = fs::symlink_status(target, ec);
        if (!ec && fs::exists(own))
            return fmt::format("{} exists{}", shown,
                               overwrite ? " and is not a folder" : "; confirm overwriting (CLI: --force)");
        return std::nullopt;
    }
    if (holds_av(target) && !editor_written(target))
        return fmt::format("{} holds a map the editor did not write (an original map?); it is never overwritten: "
                           "choose another folder",
                           shown);
    if (overwrite) return std::nullopt;
    fs::directory_iterator entries(target, ec);
    if (!ec && entries == fs::directory_iterator()) return std::nullopt;
    return fmt::format("{} exists and is not empty; confirm overwriting (CLI: --force)", shown);
}

} // namespace vlm::editor
