#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/export_target.hpp>
#include <vlm/editor/scenario.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/mods/manifest.hpp>
#include <vlm/mods/mod_maps.hpp>
#include <vlm/mods/original_files.hpp>
#include <vlm/mods/package.hpp>
#include <vlm/mods/package_paths.hpp>
#include <vlm/mods/zip_writer.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/save_set.hpp>

#include "folder_writer.hpp"
#include "refusals.hpp"

namespace vlm::editor {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view what = "mod package";

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

mods::PackageOptions package_options(const mods::OriginalFiles& originals) {
    mods::PackageOptions options;
    options.limits = mods::PackageLimits{10'000, 512ull << 20, 128ull << 20, 100, 64ull << 10};
    options.originals = &originals;
    return options;
}

std::string package_problems_of(std::span<const mods::PackageError> errors) {
    std::string out;
    for (const mods::PackageError& e : errors) {
        if (!out.empty()) out += "; ";
        out += e.to_string();
    }
    return out;
}

std::string package_problems(const mods::Package& package) {
    if (package.errors.empty()) return "mod.json is missing or invalid";
    return package_problems_of(package.errors);
}

mods::Package read_usable_package(const fs::path& path, const mods::OriginalFiles& originals) {
    mods::Package package = mods::read_package(path, package_options(originals));
    if (!package.usable())
        throw EditorError(
            fmt::format("{} is not a usable mod package: {}", detail::shown(path), package_problems(package)));
    return package;
}

/// Folder below maps/ to the package path of its map.json, from the package's file list.
std::map<std::string, std::string> package_map_index(const mods::Package& package) {
    std::map<std::string, std::string> index;
    for (const mods::PackageFile& file : package.files) {
        const std::string lower = ascii_lower(file.name);
        if (lower.rfind("maps/", 0) != 0) continue;
        const auto slash = lower.find('/', 5);
        if (slash == std::string::npos || slash == 5 || lower.substr(slash + 1) != "map.json") continue;
        index.emplace(file.name.substr(5, slash - 5), file.name);
    }
    return index;
}

std::vector<std::uint8_t> read_package_map_file(const mods::Package& package, const std::string& folder,
                                                std::string_view name) {
    const std::string wanted = ascii_lower(fmt::format("maps/{}/{}", folder, name));
    const auto file = std::find_if(package.files.begin(), package.files.end(),
                                   [&](const mods::PackageFile& f) { return ascii_lower(f.name) == wanted; });
    if (file == package.files.end())
        throw EditorError(fmt::format("{}: maps/{}/{} is missing", detail::shown(package.path), folder, name));
    std::vector<std::uint8_t> bytes;
    if (auto error = mods::read_package_file(package, file->name, bytes, package_options({}).limits))
        throw EditorError(fmt::format("{}: {}: {}", detail::shown(package.path), file->name, *error));
    return bytes;
}

save::Json language_texts(const std::string& de, const std::string& en) {
    save::Json out = save::Json::object();
    if (!de.empty()) out.set("de", save::Json::from_string(de));
    if (!en.empty()) out.set("en", save::Json::from_string(en));
    return out;
}

std::string map_info_text(const save::Json& info, std::string_view key) {
    const save::Json* value = info.is_object() ? info.find(key) : nullptr;
    return value && value->is_string() ? value->text() : std::string();
}

std::string default_mod_id(std::string_view folder) {
    std::string id = "map_";
    for (const char c : folder.substr(0, 48)) {
        const auto b = static_cast<unsigned char>(c);
        id += b < 0x80 && std::isalnum(b) ? static_cast<char>(std::tolower(b)) : '_';
    }
    return id.substr(0, 48);
}

std::string json_text(const save::Json& value) {
    std::string text = value.dump(true);
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}

std::string map_json_text(const std::string& name, const RemakeOnly& r, unsigned profile) {
    save::Json map = save::Json::object();
    map.set("name", language_texts(name, name));
    if (!r.description_de.empty() || !r.description_en.empty())
        map.set("description", language_texts(r.description_de, r.description_en));
    map.set("scenario", save::Json::from_int(profile));
    const save::Json info = map_info_to_json(save::Json::object(), r);
    if (const save::Json* remake = info.find("remake_only")) map.set("remake_only", *remake);
    return json_text(map);
}

std::string manifest_text(const PackageSettings& s, const std::string& name, const RemakeOnly& r,
                          std::span<const std::string> other_maps = {}) {
    save::Json m = save::Json::object();
    m.set("manifest", save::Json::from_int(1));
    m.set("id", save::Json::from_string(s.id));
    m.set("name", language_texts(name, name));
    if (!r.description_de.empty() || !r.description_en.empty())
        m.set("description", language_texts(r.description_de, r.description_en));
    m.set("version", save::Json::from_string(s.version));
    save::Json authors = save::Json::array();
    authors.push_back(save::Json::from_string(s.author));
    m.set("authors", std::move(authors));
    m.set("license", save::Json::from_string(s.license));
    m.set("game", save::Json::from_string("*"));
    save::Json maps = save::Json::array();
    maps.push_back(save::Json::from_string("maps/" + s.folder));
    for (const std::string& other : other_maps)
        maps.push_back(save::Json::from_string(other));
    save::Json contents = save::Json::object();
    contents.set("maps", std::move(maps));
    m.set("contents", std::move(contents));
    save::Json tags = save::Json::array();
    tags.push_back(save::Json::from_string("maps"));
    m.set("tags", std::move(tags));
    return json_text(m);
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

bool plain_folder_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x80 && std::isalnum(b)) || c == '-' || c == '_';
    });
}

/// Whether `name` is one of `names`, or a part file that a write of one of them left.
bool own_file_name(const std::string& name, std::span<const std::string_view> names) {
    std::string_view wanted = name;
    if (const auto part = os::part_file_name(name)) wanted = part->target;
    return std::find(names.begin(), names.end(), wanted) != names.end();
}

/// Whether every entry of `folder` is a regular file of a name that `own_file_name` takes, or, with
/// `folders`, a folder, which `folders` receives; never a link, nor a mount point, which no export
/// makes: a folder holding one is a user's.
bool holds_only(const fs::path& folder, std::span<const std::string_view> files, std::vector<fs::path>* folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return false;
        if (folders && fs::is_directory(status)) {
            if (os::is_mount_point(it->path())) return false;
            folders->push_back(it->path());
            continue;
        }
        if (!fs::is_regular_file(status) || !own_file_name(log::to_utf8(it->path().filename()), files)) return false;
    }
    return !ec;
}

/// Whether a folder holds only what package exports put into a package folder, or a part of it:
/// mod.json, and maps/ with any number of folders, each of a map's files and its map.json, as the
/// package writer names them, and the part files of these; regular files only, no links. Such a
/// package is replaced whole, the maps of earlier exports kept.
bool holds_package_layout(const fs::path& folder) {
    static constexpr std::string_view top[] = {"mod.json"};
    std::vector<fs::path> folders;
    if (!holds_only(folder, top, &folders)) return false;
    if (folders.empty()) return true;
    if (folders.size() > 1 || folders.front().filename() != "maps") return false;
    std::vector<fs::path> maps;
    if (!holds_only(folders.front(), {}, &maps)) return false;
    std::vector<std::string_view> map_files = {"map.json"};
    for (std::size_t i = 0; i < save::map_file_count; ++i)
        map_files.push_back(save::save_file_table[i].name);
    return std::all_of(maps.begin(), maps.end(),
                       [&](const fs::path& map) { return holds_only(map, map_files, nullptr); });
}

/// Adds to `write` a copy of each file of the old package `from` that the new one's `entries` do
/// not name, such as another map's folder below maps/, for the folder `to` that replaces the old
/// one whole: copied, never moved, so that the old package stays whole until the swap, and the
/// files stay as a package written in place keeps them. Part files are left behind. Nothing when
/// there is no old package, or when `to` is the old package itself.
std::optional<std::string> keep_unnamed_files(const fs::path& from, const fs::path& to,
                                              std::span<const mods::ZipFile> entries, os::ReplacingWrite& write) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(from, ec)) || fs::equivalent(from, to, ec)) return std::nullopt;
    const std::uint64_t limit = package_options({}).limits.max_file_size;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(from);
        const fs::path copy = to / relative;
        if (it->symlink_status(ec).type() == fs::file_type::directory) {
            fs::create_directories(copy, ec);
            if (ec) return fmt::format("cannot create {}: {}", detail::shown(copy), ec.message());
            continue;
        }
        const std::string name = relative.generic_string();
        if (os::part_file_name(log::to_utf8(relative.filename())) ||
            std::any_of(entries.begin(), entries.end(), [&](const mods::ZipFile& entry) { return entry.name == name; }))
            continue;
        if (const std::error_code failed = write.add(copy, detail::copy_of(it->path(), limit)))
            return fmt::format("cannot keep {}: {}", detail::shown(it->path()), failed.message());
    }
    if (ec) return fmt::format("cannot read {}: {}", detail::shown(from), ec.message());
    return std::nullopt;
}

/// The maps that the package folder `out` lists in its mod.json beside `folder`, as it spells them:
/// their folders stay when the package is written over (files it does not name are kept), so the
/// new mod.json lists them after its own map, and a package of several maps keeps offering them.
/// None for a zip, which is replaced whole, or where no readable mod.json lists any.
std::vector<std::string> other_listed_maps(const fs::path& out, const std::string& folder,
                                           const mods::OriginalFiles& originals) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(out, ec)) || !fs::is_regular_file(out / "mod.json", ec)) return {};
    const mods::Package old = mods::read_package(out, package_options(originals));
    if (!old.manifest) return {};
    const std::string own = ascii_lower("maps/" + folder);
    std::set<std::string> offered;
    for (const auto& [key, file] : package_map_index(old))
        offered.insert(ascii_lower("maps/" + key));
    std::vector<std::string> others;
    for (const std::string& listed : old.manifest->contents.maps) {
        std::string path = listed;
        while (path.ends_with('/'))
            path.pop_back();
        // A listed folder without its map.json is no map the package offers; listed again it
        // would make the new package unreadable.
        if (ascii_lower(path) == own || !offered.contains(ascii_lower(path)) ||
            std::any_of(others.begin(), others.end(),
                        [&](const std::string& o) { return ascii_lower(o) == ascii_lower(path); }))
            continue;
        others.push_back(path);
    }
    return others;
}

/// Removes the part folders that killed folder exports of the package `out` left beside it, when
/// they hold only a package's own files: those of a process that has ended, and those of this
/// process's id, which it has not begun to fill yet, so that they were left by a run with the same
/// id (in a container every run is process 1). Any other stays; one of this id is then refused by
/// the folder writer, which names it.
void clear_killed_package_writes(const fs::path& given) {
    fs::path out = given.lexically_normal();
    if (out.filename().empty() && out.has_parent_path()) out = out.parent_path();
    const fs::path parent = out.has_parent_path() ? out.parent_path() : fs::path(".");
    const std::string name = log::to_utf8(out.filename());
    // Each is removed under its lock, which no running writer holds.
    std::vector<detail::HeldFolder> left = detail::ended_part_folders(parent, name);
    std::erase_if(left, [](const detail::HeldFolder& folder) { return !holds_package_layout(folder.path); });
    for (const auto& [folder, hold] : left) {
        if (const std::error_code ec = os::remove_tree(folder))
            VLM_LOG("editor.export", warn, "{}: cannot remove {}: {}", detail::shown(out), detail::shown(folder),
                    ec.message());
    }
}

/// A link or a mount point at maps/ or at the map's own folder below the package folder `out`: the
/// package's files would be written wherever it leads, into a folder of the user's elsewhere, and a
/// replaced package's old tree would take the mounted files with it. The reason, as the target's own
/// link is refused, before anything is written.
std::optional<std::string> link_below_package(const fs::path& out, const std::string& folder) {
    for (const fs::path& below : {out / "maps", out / "maps" / fs::u8path(folder)}) {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(below, ec)))
            return fmt::format("'{}' is a link; give the folder itself", detail::shown(below));
        if (os::is_mount_point(below))
            return fmt::format("'{}' is a mount point; the package is never written into one", detail::shown(below));
    }
    return std::nullopt;
}

/// Whether the package folder `out` is written in place, beside files of the user's, rather than
/// built whole beside it: as the folder writer decides.
bool written_in_place(const fs::path& out) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(out, ec))) return false;
    return os::is_mount_point(out) || detail::holds_working_folder(out) || !holds_package_layout(out);
}

/// For a package folder written in place: the package reader's first problem with the folder as
/// the write will leave it, its other files and the package's `entries`, so that a folder that
/// could not become a valid package is refused before anything is written. The problems of the
/// files that the write replaces (a regular file or a link at an entry's name, and the part files
/// of an entry's name) are gone then; names that would differ only in letter case are found among
/// both.
std::optional<std::string> in_place_package_refusal(const fs::path& out, std::span<const mods::ZipFile> entries,
                                                    const mods::OriginalFiles& originals) {
    if (!written_in_place(out)) return std::nullopt;
    const mods::Package now = mods::read_package(out, package_options(originals));
    const auto is_entry = [&](std::string_view name) {
        return std::any_of(entries.begin(), entries.end(), [&](const mods::ZipFile& e) { return e.name == name; });
    };
    const auto replaced = [&](const std::string& name) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(out / fs::u8path(name), ec);
        if (ec || !fs::is_regular_file(status)) return !ec && fs::is_symlink(status) && is_entry(name);
        if (is_entry(name)) return true;
        // A part file of an entry's name goes before the entry is written, when its write has
        // ended, or with its writer's rename.
        const std::size_t slash = name.rfind('/');
        const auto part = os::part_file_name(std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1));
        return part && is_entry(name.substr(0, slash == std::string::npos ? 0 : slash + 1) + std::string(part->target));
    };
    std::vector<mods::PackageError> problems;
    for (const mods::PackageError& error : now.errors) {
        // The folder's own mod.json, or its lack, gives way to the package's.
        if (error.path.empty() && error.message.starts_with("no mod.json")) continue;
        if (!error.path.empty() && replaced(error.path)) continue;
        problems.push_back(error);
    }
    if (problems.empty()) return std::nullopt;
    return package_problems_of(problems);
}

/// The package reader's first problem with the limits of a package folder or the letter case of
/// its names, for the folder `out` as the write of `entries` will leave it: its other files and
/// folders (on the road that builds it whole, without the part files, which stay behind) and the
/// package's entries, an entry that replaces a file counted once. So a package that could not be
/// read once written is refused before anything is written, on both roads.
std::optional<std::string> planned_package_refusal(const fs::path& out, std::span<const mods::ZipFile> entries,
                                                   bool in_place) {
    const mods::PackageLimits limits = package_options({}).limits;
    // Each name with its size; a folder has none.
    std::map<std::string, std::optional<std::uint64_t>> planned;
    std::set<std::string> entry_names;
    for (const mods::ZipFile& entry : entries) {
        entry_names.insert(entry.name);
        for (std::size_t slash = entry.name.find('/'); slash != std::string::npos;
             slash = entry.name.find('/', slash + 1))
            planned.emplace(entry.name.substr(0, slash), std::nullopt);
        planned[entry.name] = entry.data.size();
    }
    // A part file of an entry's name goes when its entry is written; on the whole road no part
    // file is taken along.
    const auto left_behind = [&](const std::string& name) {
        const std::size_t slash = name.rfind('/');
        const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
        const auto part = os::part_file_name(std::string_view(name).substr(start));
        return part && (!in_place || entry_names.contains(name.substr(0, start) + std::string(part->target)));
    };
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(out, ec))) {
        // Enough to know the limit passed, whatever the entries replace.
        const std::uint64_t enough = limits.max_entries + entries.size() + 1;
        std::uint64_t walked = 0;
        for (fs::recursive_directory_iterator it(out, fs::directory_options::none, ec), end;
             !ec && it != end && walked < enough; it.increment(ec), ++walked) {
            const std::u8string utf8 = it->path().lexically_relative(out).generic_u8string();
            const std::string name(utf8.begin(), utf8.end());
            std::error_code error;
            const fs::file_status status = it->symlink_status(error);
            if (fs::is_directory(status)) {
                planned.emplace(name, std::nullopt);
            } else if (!left_behind(name) && !entry_names.contains(name)) {
                const std::uint64_t size = fs::is_regular_file(status) ? it->file_size(error) : 0;
                planned[name] = error ? 0 : size;
            }
        }
    }
    std::vector<mods::PackageError> problems;
    std::uint64_t total = 0;
    for (const auto& [name, size] : planned)
        total += size.value_or(0);
    if (planned.size() > limits.max_entries)
        problems.push_back({"", mods::too_many_entries(limits)});
    else if (total > limits.max_total_size)
        problems.push_back({"", mods::total_size_over(limits)});
    else {
        std::vector<std::string_view> names;
        names.reserve(planned.size());
        for (const auto& [name, size] : planned)
            names.push_back(name);
        mods::check_case_collisions(names, problems);
    }
    if (problems.empty()) return std::nullopt;
    return package_problems_of(problems);
}

/// Why a zip package may not be written at `out` although the export target rules let it: a
/// package is read back from its part file and renamed onto its name, so that only a regular file,
/// or nothing, may stand there; bytes written into a device or a pipe could not be read back.
std::optional<std::string> zip_target_refusal(const fs::path& out) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(out, ec);
    if (ec || !fs::exists(status) || fs::is_regular_file(status)) return std::nullopt;
    return fmt::format("{} exists and is not a regular file", detail::shown(out));
}

} // namespace

bool is_mod_package(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return ascii_lower(log::to_utf8(path.extension())) == ".zip";
    return fs::is_regular_file(path / "mod.json", ec);
}

ExportResult export_package(Document& document, const fs::path& out, const PackageSettings& given,
                            const mods::OriginalFiles& originals, const ExportOptions& options) {
    const std::string name = document.map_name();
    VLM_LOG_SCOPE("editor::export_package", "map={} out={} zip={} hash={}", log::printable(document.raw_name()),
                  detail::shown(out), given.zip, document.hash());
    if (document.provenance() != Provenance::blank)
        return detail::refused(fmt::format(
            "mod package refused: '{}' is derived from the original map '{}' ({}). Maps made from the original maps "
            "may be edited and played locally, but never packaged or shared. Start from \"New blank map\" for a map "
            "you can share.",
            name, formats::game_text_to_utf8(document.base_name()), provenance_name(document.provenance())));
    if (auto errors = detail::validator_errors(document, options); !errors.empty())
        return detail::refused_by_validator(document, std::move(errors), what);
    // A package shows its map by name in the game's lists; left empty, the manifest's reader would
    // refuse it with a line about its own fields, which a map's author never wrote.
    if (name.empty())
        return detail::refused(
            "mod package refused: the map's name is empty (''); give the map a name first: a "
            "set_map_name line in a map edit --script, or \"Map name\" in the editor's Scenario tool");
    PackageSettings s = given;
    if (s.author.empty()) s.author = map_info_text(document.map_info(), "author");
    if (s.license.empty()) s.license = map_info_text(document.map_info(), "license");
    if (s.author.empty() || s.license.empty())
        return detail::refused(
            "mod package refused: set an author and a license (map info, or CLI --author/--license)");
    if (s.folder.empty()) s.folder = slug_of(name);
    if (!plain_folder_name(s.folder))
        return detail::refused(
            fmt::format("mod package refused: maps/{} is not a plain folder name (letters, digits, - and _)",
                        log::printable(s.folder)));
    // The reader's own rules for a path (a Windows device name such as "con" or "com1", which a
    // map named so also gives): refused here rather than found in the package once written.
    if (auto problem = mods::check_package_path("maps/" + s.folder))
        return detail::refused(fmt::format("mod package refused: maps/{}: {}", s.folder, *problem));
    if (is_reserved_map_folder(s.folder))
        return detail::refused(fmt::format(
            "mod package refused: maps/{} is reserved for the original maps (MAP01..MAP99); choose another folder name",
            s.folder));
    if (s.id.empty()) s.id = default_mod_id(s.folder);
    std::vector<std::string> notes;
    const RemakeOnly remake = remake_only_from_json(document.map_info(), &notes);
    const std::vector<std::string> others =
        s.zip ? std::vector<std::string>() : other_listed_maps(out, s.folder, originals);
    const std::string manifest = manifest_text(s, name, remake, others);
    if (const mods::ManifestResult parsed = mods::parse_manifest(manifest); !parsed.errors.empty())
        return detail::refused("mod package refused: mod.json: " + parsed.errors.front().to_string());
    save::SaveSet set = document.save_set();
    const unsigned profile = detail::profile_of(set);
    if (profile < 1 || profile > 10)
        return detail::refused(fmt::format("mod package refused: scenario profile {} outside 1..10", profile));
    // Only a package folder's writer puts back a package that an interrupted write moved aside.
    if (auto reason = target_refusal(out, options.overwrite,
                                     s.zip ? std::function<bool(const fs::path&)>() : holds_package_layout))
        return detail::refused("mod package refused: " + *reason);
    // The map's files lie in maps/<folder> below a package folder: a path there that the system
    // would refuse is refused before the first folder is made.
    if (!s.zip)
        if (auto too_long = name_too_long(out / "maps" / fs::u8path(s.folder), detail::shown(out)))
            return detail::refused("mod package refused: " + *too_long);
    if (s.zip)
        if (auto reason = zip_target_refusal(out)) return detail::refused("mod package refused: " + *reason);
    if (auto refusal = detail::refuse_unlimited(set, what)) return *refusal;

    std::vector<mods::ZipFile> entries;
    entries.push_back({"mod.json", bytes_of(manifest)});
    for (std::size_t i = 0; i < save::map_file_count; ++i) {
        const auto& row = save::save_file_table[i];
        const auto& bytes = set.file(row.file);
        if (const mods::OriginalFile* original = originals.find(bytes.size(), core::sha256_hex(bytes)))
            return detail::refused(fmt::format("mod package refused: {} equals the original game's file {} ({}); "
                                               "packages may only contain your own maps",
                                               row.name, original->path, original->edition));
        entries.push_back({fmt::format("maps/{}/{}", s.folder, row.name), bytes});
    }
    const std::string map_json = map_json_text(name, remake, profile);
    mods::ModMap checked;
    if (auto error = mods::ModMapScan::check_map_json(bytes_of(map_json), checked))
        return detail::refused("mod package refused: " + *error);
    entries.push_back({fmt::format("maps/{}/map.json", s.folder), bytes_of(map_json)});

    mods::Package written;
    if (s.zip) {
        // Only a valid package takes the target's name; one that is not is reported below.
        bool read_back = false;
        const auto valid_package = [&](std::span<const std::uint8_t> back) -> std::optional<std::string> {
            read_back = true;
            written = mods::read_zip_package(back, out, package_options(originals));
            if (written.usable()) return std::nullopt;
            return "not a valid mod package";
        };
        if (auto failure = mods::write_zip(out, entries, valid_package); failure && (!read_back || written.usable()))
            return detail::refused(fmt::format("writing {} failed: {}", detail::shown(out), *failure));
    } else {
        // The package's files are replaced as one set: every part file is written before the first
        // of them is renamed, so a failure (a full disk) leaves the old package as it was, also
        // where it is written in place.
        const auto fill = [&](const fs::path& folder) -> std::optional<std::string> {
            std::error_code ec;
            const fs::path maps = fs::path("maps") / fs::u8path(s.folder);
            // The folders this write makes, deepest first, so that a failed one takes them back.
            std::vector<fs::path> made;
            for (const fs::path& level : {folder / maps, folder / "maps", folder})
                if (!fs::exists(fs::symlink_status(level, ec))) made.push_back(level);
            // Inside the part folder that the folder writer holds no clean-up looks, so its part
            // files need no lock of their own: closed once written, a package of many maps holds
            // few files open. Written in place, each keeps its lock beside the user's files.
            std::error_code same;
            const bool in_place = fs::equivalent(folder, out, same);
            os::ReplacingWrite write(true, os::LinkAtName::replaced,
                                     in_place ? os::PartFileHold::until_renamed
                                              : os::PartFileHold::closed_once_written);
            const auto failed_with = [&](std::string reason) -> std::optional<std::string> {
                write.abandon();
                for (const fs::path& level : made)
                    fs::remove(level, ec);
                return reason;
            };
            fs::create_directories(folder / maps, ec);
            if (ec) return failed_with(fmt::format("cannot create {}: {}", detail::shown(out / maps), ec.message()));
            if (auto error = keep_unnamed_files(out, folder, entries, write)) return failed_with(*error);
            for (const mods::ZipFile& entry : entries) {
                const fs::path file = fs::u8path(entry.name);
                if (const std::error_code failed = write.add(folder / file, entry.data))
                    return failed_with(fmt::format("cannot write {}: {}", detail::shown(out / file), failed.message()));
            }
            fs::path failed_path;
            if (const std::error_code failed = write.commit(&failed_path))
                return failed_with(fmt::format("cannot write {}: {}",
                                               detail::shown(out / failed_path.lexically_relative(folder)),
                                               failed.message()));
            return std::nullopt;
        };
        if (auto reason = link_below_package(out, s.folder)) return detail::refused("mod package refused: " + *reason);
        if (auto reason = in_place_package_refusal(out, entries, originals))
            return detail::refused("mod package refused: " + *reason);
        if (auto reason = planned_package_refusal(out, entries, written_in_place(out)))
            return detail::refused("mod package refused: " + *reason);
        clear_killed_package_writes(out);
        const detail::FolderWrite result =
            detail::write_folder(out, fill, false, {}, [](const fs::path& folder, detail::FolderKind) {
                return holds_package_layout(folder);
            });
        if (!result.error.empty()) return detail::refused(result.error);
        notes.insert(notes.end(), result.notes.begin(), result.notes.end());
        written = mods::read_package(out, package_options(originals));
    }
    if (!written.usable()) {
        ExportResult result = detail::refused(fmt::format("{} was written but is not a valid mod package: {}",
                                                          detail::shown(out), package_problems(written)));
        result.path = out;
        return result;
    }
    ExportResult result;
    result.ok = true;
    result.path = out;
    result.hash = Document::files_hash(set);
    result.notes = std::move(notes);
    result.message = fmt::format("'{}' written as mod package {} (mod '{}' {}, maps/{}, package hash {})", name,
                                 detail::shown(out), s.id, s.version, s.folder, written.hash);
    VLM_LOG("editor.export", info, "{}", result.message);
    return result;
}

std::vector<PackageMap> package_maps(const fs::path& path, const mods::OriginalFiles& originals) {
    VLM_LOG_SCOPE("editor::package_maps", "package={}", detail::shown(path));
    const mods::Package package = read_usable_package(path, originals);
    std::vector<PackageMap> maps;
    for (const auto& [folder, file] : package_map_index(package)) {
        PackageMap map{folder, folder};
        std::vector<std::uint8_t> bytes;
        mods::ModMap checked;
        if (!mods::read_package_file(package, file, bytes, package_options(originals).limits) &&
            !mods::ModMapScan::check_map_json(bytes, checked))
            if (const auto en = checked.names.find("en"); en != checked.names.end())
                map.name = formats::game_text_to_utf8(en->second);
        maps.push_back(std::move(map));
    }
    return maps;
}

std::unique_ptr<Document> import_package_map(const fs::path& path, std::string_view folder, const Tables& tables,
                                             const mods::OriginalFiles& originals) {
    VLM_LOG_SCOPE("editor::import_package_map", "package={} folder={}", detail::shown(path), log::printable(folder));
    const mods::Package package = read_usable_package(path, originals);
    const auto index = package_map_index(package);
    std::string key;
    if (!folder.empty()) {
        for (const auto& entry : index)
            if (ascii_lower(entry.first) == ascii_lower(folder)) key = entry.first;
        if (key.empty())
            throw EditorError(fmt::format("{} has no map maps/{}", detail::shown(path), log::printable(folder)));
    } else if (index.size() == 1) {
        key = index.begin()->first;
    } else {
        std::string keys;
        for (const auto& entry : index)
            keys += (keys.empty() ? "" : ", ") + entry.first;
        throw EditorError(fmt::format("{} has {} maps ({}); name the one to open", detail::shown(path), index.size(),
                                      keys.empty() ? "none" : keys));
    }
    mods::ModMap record;
    if (auto error = mods::ModMapScan::check_map_json(read_package_map_file(package, key, "map.json"), record))
        throw EditorError(fmt::format("{}: maps/{}: {}", detail::shown(path), key, *error));
    save::SaveSet set(save::SetKind::map);
    for (std::size_t i = 0; i < save::save_file_count; ++i)
        set.file(save::save_file_table[i].file).assign(save::save_file_table[i].size, 0);
    set.attach_block(std::string(save::map_marker), {});
    for (std::size_t i = 0; i < save::map_file_count; ++i)
        set.file(save::save_file_table[i].file) = read_package_map_file(package, key, save::save_file_table[i].name);
    RemakeOnly remake;
    remake.start_cash = record.start_cash;
    if (record.start_date)
        remake.start_date = RemakeOnly::Date{record.start_date->year, record.start_date->month, record.start_date->day};
    if (const auto de = record.descriptions.find("de"); de != record.descriptions.end())
        remake.description_de = de->second;
    if (const auto en = record.descriptions.find("en"); en != record.descriptions.end())
        remake.description_en = en->second;
    const std::string origin = fmt::format("{} maps/{}", log::path_text(path), key);
    auto document = Document::open_set(std::move(set), tables, origin, map_info_to_json(save::Json::object(), remake));
    const unsigned profile = core::le16(document->parts()[12], save::av_offset::scenario);
    if (static_cast<std::int64_t>(profile) != record.scenario)
        VLM_LOG("editor.io", warn, "{}: map.json scenario {} differs from the map's profile {} (AV); the map keeps {}",
                origin, record.scenario, profile, profile);
    return document;
}

} // namespace vlm::editor
