/*
 * Stacks layers of files and finds a file by a name in any ASCII case. A layer lists its files
 * once, when it is built; mounting it folds those names to upper case and records which content
 * classes it may supply. A lookup folds the wanted path, derives its class from the first folder
 * and tries the mounts from last to first, so later ones cover earlier ones. The result carries
 * the layer and the layer's own spelling, with which the read goes back to it. Files added on disk
 * afterwards are not seen.
 */
#include <vlm/content/vfs.hpp>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <vlm/content/edition.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>

namespace vlm::content {
namespace {

namespace fs = std::filesystem;

// relative is what entries are sorted by and what a folder layer offers as a name; path is where
// the walk found the file.
struct FileEntry {
    std::string relative;
    fs::path path;
};

std::string path_text(const fs::path& path) {
    return path.string();
}

void require_folder(const fs::path& path) {
    // The error code only keeps the call from throwing: a missing path and one whose status cannot
    // be read end in the same message.
    std::error_code error;
    if (!fs::is_directory(path, error)) throw ContentError(fmt::format("{} is not a folder", path_text(path)));
}

/// The last `count` components of a path the walk produced, '/'-separated: its location below the
/// walked folder, taken from the walk itself so that no entry has to be resolved on disk.
std::string relative_name(const fs::path& path, std::size_t count) {
    std::vector<std::string> parts;
    // Collects names from the file upwards, then joins them in reverse: "/data/maps/MAP01/A.DAT"
    // with a count of 3 gives "maps/MAP01/A.DAT". The has_filename test stops at the root if the
    // count is larger than the path is deep.
    for (fs::path p = path; parts.size() < count && p.has_filename(); p = p.parent_path())
        parts.push_back(p.filename().string());
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += *it;
    }
    return out;
}

/// Every regular file below the folder, sorted by relative name. Links are not followed: a link
/// to a file or a folder contributes nothing, so the walk cannot leave the folder.
std::vector<FileEntry> collect_files(const fs::path& folder) {
    std::vector<FileEntry> entries;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) throw ContentError(fmt::format("cannot read the folder {}: {}", path_text(folder), error.message()));
    for (const fs::recursive_directory_iterator end; it != end;) {
        // Looks at the link itself instead of its target; a plain status would report a linked
        // file as a regular one.
        const fs::file_status status = it->symlink_status(error);
        if (error) throw ContentError(fmt::format("cannot read {}: {}", path_text(it->path()), error.message()));
        if (fs::is_symlink(status)) {
            it.disable_recursion_pending();
        } else if (fs::is_regular_file(status)) {
            // Depth starts at 0 for entries directly in the folder, so a file there needs 1
            // component and one in a subfolder needs 2.
            entries.push_back({relative_name(it->path(), static_cast<std::size_t>(it.depth()) + 1), it->path()});
        }
        it.increment(error);
        if (error) throw ContentError(fmt::format("cannot read below {}: {}", path_text(folder), error.message()));
    }
    // Others build on this order: FolderLayer searches its names by halving, and where names
    // collide the first one in it is kept.
    std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
        return a.relative != b.relative ? a.relative < b.relative : a.path < b.path;
    });
    return entries;
}

// The returned text is the error, and nullopt means success. After a failure out must not be used:
// it may hold old data, or be sized but only partly filled.
std::optional<std::string> read_file(const fs::path& path, std::vector<std::uint8_t>& out) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fmt::format("cannot open {}: {}", path_text(path), formats::open_failure_text(path, errno));
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) return fmt::format("cannot read the size of {}: {}", path_text(path), error.message());
    out.assign(static_cast<std::size_t>(size), 0);
    // An empty file skips the read and succeeds. Otherwise the full size must arrive, so a file
    // that shrank after it was measured is an error.
    if (!out.empty() && !in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size())))
        return fmt::format("cannot read {}", path_text(path));
    return std::nullopt;
}

// Expects a name already in upper case: "MAP07" fits, while "MAP7", "MAP100" and "map07" do not.
bool is_map_folder(std::string_view name) {
    return name.size() == 5 && name.starts_with("MAP") && name[3] >= '0' && name[3] <= '9' && name[4] >= '0' &&
           name[4] <= '9';
}

// The slash keeps "MAPS2/X" out of "MAPS". The length test comes first so that the index after the
// prefix lies inside the key.
bool starts_with_folder(std::string_view key, std::string_view prefix) {
    return key.size() > prefix.size() && key.starts_with(prefix) && key[prefix.size()] == '/';
}

// Touches ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters stay as
// they are.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// The "files" folders of the data folder's editions, the edition first in priority order first.
std::vector<fs::path> edition_folders(const fs::path& root, const EditionDb* editions) {
    const fs::path editions_dir = root / "editions";
    std::error_code error;
    // No editions folder is no error: the empty result makes DataLayer read the root itself.
    if (!fs::is_directory(editions_dir, error)) return {};
    fs::directory_iterator it(editions_dir, error);
    if (error) return {};
    std::vector<std::pair<std::int64_t, std::string>> found;
    for (const fs::directory_iterator end; it != end;) {
        std::error_code ignored;
        if (it->is_directory(ignored) && fs::is_directory(it->path() / "files", ignored)) {
            std::string id = it->path().filename().string();
            const Edition* edition = editions ? editions->find(id) : nullptr;
            // An edition the database does not know, or any edition when there is no database,
            // gets this fallback, which sorts after smaller priorities.
            found.emplace_back(edition ? edition->priority : 1'000'000, std::move(id));
        }
        it.increment(error);
        if (error)
            throw ContentError(fmt::format("cannot read below {}: {}", path_text(editions_dir), error.message()));
    }
    // The lowest number comes first and equal priorities go by id, so the order does not depend on
    // how the directory is listed.
    std::sort(found.begin(), found.end());
    std::vector<fs::path> folders;
    for (const auto& [priority, id] : found)
        folders.push_back(root / "editions" / id / "files");
    return folders;
}

} // namespace

std::string upper_key(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        c = upper(c);
    return key;
}

// The class hangs on the first folder alone: "MAPS/X" and "maps/X" are game content, while "MAPS"
// by itself and "MAPSX/A" are cosmetic. The key's letters are folded here because the keys of
// DataLayer begin with a lower-case "maps/".
std::uint8_t path_class(std::string_view key) {
    for (const std::string_view prefix :
         {std::string_view("MAPS"), std::string_view("RULES"), std::string_view("SCRIPTS")}) {
        if (key.size() > prefix.size() && key[prefix.size()] == '/' &&
            std::equal(prefix.begin(), prefix.end(), key.begin(), [](char p, char k) { return upper(k) == p; }))
            return game_content;
    }
    return cosmetic_content;
}

DataLayer::DataLayer(const fs::path& root, const EditionDb* editions)
    : layer_id_(game_data_layer_id), layer_label_(fmt::format("game data ({})", path_text(root))) {
    VLM_LOG_SCOPE("DataLayer", "root={}", path_text(root));
    require_folder(root);
    std::vector<fs::path> folders = edition_folders(root, editions);
    if (folders.empty()) folders.push_back(root);
    for (const fs::path& folder : folders) {
        for (FileEntry& entry : collect_files(folder)) {
            const std::string file_key = upper_key(entry.path.filename().string());
            const std::string parent = upper_key(entry.path.parent_path().filename().string());
            // Folders are dropped except for map folders: "x/map01/a.dat" becomes
            // "maps/MAP01/A.DAT", while "x/y/b.dat" becomes just "B.DAT". Files in separate map
            // folders can so share a name.
            std::string key = is_map_folder(parent) ? fmt::format("maps/{}/{}", parent, file_key) : file_key;
            // Keeps the first file for a key, so an edition earlier in the list wins, and within
            // one folder the smaller relative name.
            paths_.try_emplace(std::move(key), std::move(entry.path));
        }
    }
    names_.reserve(paths_.size());
    for (const auto& [key, path] : paths_)
        names_.push_back(key);
    VLM_LOG("content", debug, "base layer: {} files from {} folder(s) below {}", names_.size(), folders.size(),
            path_text(root));
}

std::optional<fs::path> DataLayer::file_path(std::string_view name) const {
    const auto it = paths_.find(name);
    if (it == paths_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> DataLayer::read(std::string_view name, std::vector<std::uint8_t>& out) const {
    const auto path = file_path(name);
    if (!path) return fmt::format("{} has no file {}", layer_label_, name);
    return read_file(*path, out);
}

FolderLayer::FolderLayer(std::string id, std::string label, const fs::path& folder)
    : layer_id_(std::move(id)), layer_label_(std::move(label)), folder_(folder) {
    require_folder(folder_);
    // Names keep their case, as read appends them to the folder path, and they keep the sorted
    // order that read searches by.
    for (FileEntry& entry : collect_files(folder_))
        names_.push_back(std::move(entry.relative));
}

std::optional<std::string> FolderLayer::read(std::string_view name, std::vector<std::uint8_t>& out) const {
    // Only names found by the walk reach the disk; something like "../x" is answered with an error
    // text.
    if (!std::binary_search(names_.begin(), names_.end(), name, std::less<>()))
        return fmt::format("{} has no file {}", layer_label_, name);
    return read_file(folder_ / fs::path(std::string(name)), out);
}

void Vfs::mount(std::shared_ptr<const Layer> layer, std::uint8_t classes) {
    if (!layer) throw ContentError("Vfs::mount: no layer");
    Mount m{std::move(layer), classes, {}};
    // Names that differ only in case fall together and the first one listed stays: of "A.DAT" and
    // "a.dat" in a folder layer that is "A.DAT", as capitals sort first.
    for (const std::string& name : m.layer->files())
        m.names.try_emplace(upper_key(name), name);
    const bool cosmetic = (classes & cosmetic_content) != 0;
    const bool game = (classes & game_content) != 0;
    // The number logged is the index this mount is about to get, the same one that lookups report.
    VLM_LOG("content", info, "VFS layer {}: {} ({} files, {}{})", mounts_.size(), m.layer->label(), m.names.size(),
            cosmetic ? "cosmetic" : "", game ? (cosmetic ? " + game" : "game") : "");
    mounts_.push_back(std::move(m));
}

std::vector<VfsFile> Vfs::find_all(std::string_view path) const {
    const std::string key = upper_key(path);
    const std::uint8_t cls = path_class(key);
    std::vector<VfsFile> found;
    // Counts down without the unsigned index passing zero: three mounts give 2, 1, 0, and no
    // mounts give no pass at all.
    for (std::size_t i = mounts_.size(); i-- > 0;) {
        const Mount& m = mounts_[i];
        // A mount that does not supply this class is passed over even if it has the file, so a
        // purely cosmetic layer cannot replace game content.
        if ((m.classes & cls) == 0) continue;
        if (const auto it = m.names.find(key); it != m.names.end()) found.push_back({m.layer.get(), i, it->second});
    }
    return found;
}

std::optional<VfsFile> Vfs::find(std::string_view path) const {
    std::vector<VfsFile> found = find_all(path);
    // find_all puts the topmost mount first, so its front is the file that covers the others.
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<VfsFile> Vfs::list(std::string_view folder) const {
    std::string prefix = upper_key(folder);
    // "maps/" and "maps" list the same folder, while "" and "/" leave no prefix and list
    // everything.
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    // The keys are views into the names of the mounts, which stay unchanged during the call. Going
    // from the top mount down, try_emplace keeps the covering file, and the map gives the result
    // sorted by folded name.
    std::map<std::string_view, VfsFile> visible;
    for (std::size_t i = mounts_.size(); i-- > 0;) {
        const Mount& m = mounts_[i];
        for (const auto& [key, name] : m.names) {
            if ((m.classes & path_class(key)) == 0) continue;
            if (!prefix.empty() && !starts_with_folder(key, prefix)) continue;
            visible.try_emplace(key, VfsFile{m.layer.get(), i, name});
        }
    }
    std::vector<VfsFile> files;
    files.reserve(visible.size());
    for (auto& [key, file] : visible)
        files.push_back(std::move(file));
    return files;
}

std::optional<std::string> Vfs::read(const VfsFile& file, std::vector<std::uint8_t>& out) const {
    // An entry that did not come from a lookup may have no layer; it gets an error text instead of
    // a null access.
    if (!file.layer) return std::string("no layer");
    return file.layer->read(file.name, out);
}

} // namespace vlm::content
