/*
 * Finds the installed mods, settles which of them load and hands the result to the game or to a
 * report. LoadedMods scans the folder into a catalog, resolves the usable packages against the
 * running program, and later mounts that resolution into a Vfs. log_installed runs the same scan
 * and resolve on its own and turns the outcome into name and value lines, mounting nothing. Both
 * build their request through request_for, so program and API version are set in one place.
 */
#include <vlm/mods/mod_setup.hpp>

#include <system_error>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/mods/vfs_layer.hpp>

namespace vlm::mods {
namespace {

// An unset `enabled` and an empty list stay different values on their way to resolve.
ResolveRequest request_for(std::string edition, const std::optional<std::vector<std::string>>& enabled) {
    ResolveRequest request;
    request.game = program_version();
    request.api = {1, 0};
    request.edition = std::move(edition);
    request.enabled = enabled;
    return request;
}

/// "sha256:" and the first 16 digits of the package hash, or "-" for an unfinished package.
std::string hash_text(const Package& package) {
    if (package.hash.empty()) return "-";
    return "sha256:" + package.hash.substr(0, 16);
}

/// The path's last component, after the last '/' or '\', made printable.
std::string file_name(const std::filesystem::path& path) {
    // relative_path drops a drive or root first. Both separators are searched because a backslash
    // is an ordinary name character on POSIX systems: "mods/a\b.zip" gives "b.zip".
    const std::string text = log::to_utf8(path.relative_path());
    const auto slash = text.find_last_of("/\\");
    return display_name(slash == std::string::npos ? text : text.substr(slash + 1));
}

} // namespace

// The scan is given a pointer to `originals`, so that member has to be built first, here in the
// initializer list. Without editions in the options the built-in ones are used.
LoadedMods::LoadedMods(const std::filesystem::path& dir, const ModLoadOptions& options)
    : originals(options.editions ? options.editions->all() : content::builtin_editions().all()) {
    PackageOptions package_options;
    package_options.originals = &originals;
    catalog = scan_mods_dir(dir, package_options);
    VLM_LOG_SCOPE("LoadedMods", "dir={}", log::path_text(dir));
    const auto usable = catalog.usable();
    resolution = resolve(usable, request_for(options.edition, options.enabled));
    VLM_LOG("mods", info, "{} mod(s) in {}, {} loaded", catalog.entries.size(), log::path_text(dir),
            resolution.loaded.size());
}

void LoadedMods::mount(content::Vfs& vfs, std::uint8_t classes) const {
    mount_mods(vfs, resolution, classes);
}

std::vector<std::pair<std::string, std::string>> log_installed(const std::filesystem::path& dir,
                                                               const OriginalFiles* originals,
                                                               const std::optional<std::vector<std::string>>& enabled) {
    std::vector<std::pair<std::string, std::string>> lines;
    lines.emplace_back("mods.folder", log::to_utf8(dir));
    std::error_code ec;
    // The error_code overload does not throw, so a folder that is missing and one that cannot be
    // examined both end in the same line.
    if (!std::filesystem::is_directory(dir, ec)) {
        lines.emplace_back("mods.installed", "(none: no mods folder)");
        return lines;
    }
    PackageOptions options;
    options.originals = originals;
    const Catalog catalog = scan_mods_dir(dir, options);
    const auto usable = catalog.usable();
    const Resolution resolution = resolve(usable, request_for({}, enabled));
    std::size_t n = 0;
    // One counter numbers all three groups below: two loaded mods and one excluded give [1], [2]
    // and [3].
    const auto add = [&](std::string value) { lines.emplace_back(fmt::format("mods.installed[{}]", ++n), value); };
    for (std::size_t i = 0; i < resolution.loaded.size(); ++i) {
        const Package& p = *resolution.loaded[i].package;
        add(fmt::format("{} {} {} ({}; on, load order {})", p.manifest->id, p.manifest->version.to_string(),
                        hash_text(p), file_name(p.path), i + 1));
    }
    for (const auto& e : resolution.excluded)
        add(fmt::format("{} {} - ({}; excluded: {})", e.id, e.version.empty() ? "-" : e.version,
                        e.path.empty() ? std::string("-") : file_name(e.path), log::printable(e.to_string(), 200)));
    for (const auto& entry : catalog.entries) {
        // Packages in the ok state are the business of the two loops above.
        if (entry.state == PackageState::ok) continue;
        const Package& p = entry.package;
        // A rejected package shows its first error; a shadowed one, or a rejected one without
        // errors, shows the entry's note.
        const std::string detail =
            entry.state == PackageState::rejected && !p.errors.empty() ? p.errors.front().to_string() : entry.note;
        add(fmt::format("{} {} {} ({}; {}: {})", p.manifest ? p.manifest->id : "?",
                        p.manifest ? p.manifest->version.to_string() : "-", hash_text(p), file_name(p.path),
                        entry.state == PackageState::rejected ? "error" : "shadowed", log::printable(detail, 200)));
    }
    if (n == 0) lines.emplace_back("mods.installed", "(none)");
    return lines;
}

} // namespace vlm::mods
