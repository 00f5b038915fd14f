/*
 * Builds and maintains the list of installed mod packages, in which at most one package per mod id
 * stays in use. `scan_mods_dir` reads a whole folder, while `Catalog::update` exchanges single
 * packages without a new scan. Both keep the entries ascending by file name and finish with
 * `resolve_duplicates`, which relies on that order to choose between packages of one id. Rejected
 * and shadowed packages stay listed with a note that tells why they are not used.
 */
#include <vlm/mods/catalog.hpp>

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <vlm/core/log.hpp>

namespace vlm::mods {
namespace {

/// A package's problem is cut to this many bytes in a log line: it quotes names and values of the
/// package, which may hold any bytes.
constexpr std::size_t logged_error_bytes = 1024;

/// The path's last component in UTF-8 with '\' turned into '/', the catalogue's sort key.
std::string file_name_utf8(const std::filesystem::path& path) {
    std::string name = log::to_utf8(path.filename());
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

/// The note of a rejected package: its first problem, and how many follow when `count_more`.
std::string rejection_note(const Package& package, bool count_more) {
    // With three errors and `count_more` the note is the first error followed by " (and 2 more
    // errors)"; without any error it is empty.
    std::string note = package.errors.empty() ? std::string() : package.errors.front().to_string();
    if (count_more && package.errors.size() >= 2)
        note += fmt::format(" (and {} more errors)", package.errors.size() - 1);
    return note;
}

// Only entries in state ok compete, so earlier shadowed marks must be cleared before a new run.
// The collected pointers lead into `catalog.entries`, which must not grow or shrink meanwhile.
void resolve_duplicates(Catalog& catalog) {
    std::map<std::string, std::vector<CatalogEntry*>> by_id;
    for (auto& entry : catalog.entries)
        if (entry.state == PackageState::ok) by_id[entry.package.manifest->id].push_back(&entry);
    for (auto& [id, group] : by_id) {
        if (group.size() < 2) continue;
        // The first folder wins, else the first entry. For a.zip, b/ and c/ with one id, b/ is
        // used and the other two are shadowed.
        const auto folder = std::find_if(group.begin(), group.end(),
                                         [](const CatalogEntry* e) { return e->package.kind == PackageKind::folder; });
        const CatalogEntry* used = folder != group.end() ? *folder : group.front();
        const std::string_view reason =
            used->package.kind == PackageKind::folder ? "a folder wins over a zip" : "first by file name";
        for (CatalogEntry* entry : group) {
            if (entry == used) continue;
            entry->state = PackageState::shadowed;
            entry->note = fmt::format("mod '{}' is also installed as {}, which is used instead ({})", id,
                                      log::path_text(used->package.path), reason);
            VLM_LOG("mods", warn, "mod package {} not used: {}", entry->package.label(), entry->note);
        }
    }
}

} // namespace

std::string_view state_name(PackageState state) {
    switch (state) {
    case PackageState::ok:
        return "ok";
    case PackageState::rejected:
        return "rejected";
    case PackageState::shadowed:
        return "shadowed";
    }
    return "?";
}

// The pointers lead into `entries` and do not survive a later `update`, which erases and inserts
// there. Each ok entry has a manifest, which the sort by id reads.
std::vector<const Package*> Catalog::usable() const {
    std::vector<const Package*> out;
    for (const auto& entry : entries)
        if (entry.state == PackageState::ok) out.push_back(&entry.package);
    std::sort(out.begin(), out.end(),
              [](const Package* a, const Package* b) { return a->manifest->id < b->manifest->id; });
    return out;
}

void Catalog::update(std::span<const std::filesystem::path> removed, Package package) {
    // An entry with the new package's own path goes too, so updating a package replaces it instead
    // of listing it twice.
    std::erase_if(entries, [&](const CatalogEntry& entry) {
        return entry.package.path == package.path ||
               std::find(removed.begin(), removed.end(), entry.package.path) != removed.end();
    });
    // The package that shadowed these may just have been removed or changed, so all of them
    // compete again in `resolve_duplicates` below.
    for (auto& entry : entries)
        if (entry.state == PackageState::shadowed) {
            entry.state = PackageState::ok;
            entry.note.clear();
        }
    const std::string name = file_name_utf8(package.path);
    // The new entry goes before the first greater name, or at the end when there is none, which
    // keeps the order without sorting again.
    const auto at = std::find_if(entries.begin(), entries.end(),
                                 [&](const CatalogEntry& entry) { return file_name_utf8(entry.package.path) > name; });
    CatalogEntry entry;
    // State and note are taken from the package before it is moved into the entry.
    if (package.usable()) {
        entry.state = PackageState::ok;
    } else {
        entry.state = PackageState::rejected;
        entry.note = rejection_note(package, false);
    }
    entry.package = std::move(package);
    entries.insert(at, std::move(entry));
    resolve_duplicates(*this);
}

Catalog scan_mods_dir(const std::filesystem::path& dir, const PackageOptions& options) {
    namespace fs = std::filesystem;
    VLM_LOG_SCOPE("scan_mods_dir", "dir={}", log::path_text(dir));
    Catalog catalog;
    catalog.dir = dir;
    std::error_code ec;
    // A missing folder, one that cannot be examined and a path that is no folder all end here with
    // an empty catalogue, not an error.
    if (!fs::is_directory(fs::status(dir, ec))) {
        VLM_LOG("mods", info, "mods folder {} does not exist; no mods installed", log::path_text(dir));
        return catalog;
    }
    std::vector<fs::path> candidates;
    fs::directory_iterator it(dir, ec);
    // The `error_code` forms report a listing failure without throwing; packages found before it
    // are still read.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (file_name_utf8(path).starts_with('.')) continue;
        std::error_code status_error;
        const fs::file_status status = fs::status(path, status_error); // a link to a package is followed
        if (fs::is_directory(status) || (fs::is_regular_file(status) && has_zip_extension(path)))
            candidates.push_back(path);
        else
            VLM_LOG("mods", debug, "{}: ignored (not a folder or .zip)", log::path_text(path));
    }
    if (ec) VLM_LOG("mods", warn, "cannot list the mods folder {}: {}", log::path_text(dir), ec.message());
    // Directory iteration has no specified order, so sorting makes the choice among duplicates
    // repeatable.
    std::sort(candidates.begin(), candidates.end(),
              [](const fs::path& a, const fs::path& b) { return file_name_utf8(a) < file_name_utf8(b); });
    for (const auto& path : candidates) {
        CatalogEntry entry;
        entry.package = read_package(path, options);
        const Package& package = entry.package;
        if (package.usable()) {
            VLM_LOG("mods", debug, "mod package {}: {} files, hash {}", package.label(), package.files.size(),
                    package.hash);
        } else {
            entry.state = PackageState::rejected;
            entry.note = rejection_note(package, true);
            // The log gets every error, while the entry's note quotes only the first.
            for (const auto& error : package.errors)
                VLM_LOG("mods", warn, "mod package {} rejected: {}", package.label(),
                        log::printable(error.to_string(), logged_error_bytes));
        }
        catalog.entries.push_back(std::move(entry));
    }
    // Runs after the loop because a later folder can win over an earlier zip, and because the
    // growing vector would invalidate pointers to its entries.
    resolve_duplicates(catalog);
    return catalog;
}

} // namespace vlm::mods
