/*
 * Reads a mod package, from a folder, a zip file or a zip in memory, into a Package with its file
 * list, hashes, manifest and errors. The folder walk and read_zip gather files within the limits,
 * and finish then sorts them, looks for copies of original game files, parses the manifest and
 * computes the package hash. Chosen files can also stay in memory in KeptBytes. read_package_file
 * later fetches a single file, from the folder or through an archive held open in KeptZip, and
 * accepts it only if its hash matches the one from the scan.
 */
#include <vlm/mods/package.hpp>

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/mods/zip_reader.hpp>

#include "ascii.hpp"

namespace vlm::mods {

namespace detail {

/// The archive that a zip package was read from, with the stamp of the file it was opened from
/// and the limits it was checked against.
struct KeptZip {
    KeptZip() = default;
    // A copy would give back the same slot a second time in its destructor.
    KeptZip(const KeptZip&) = delete;
    KeptZip& operator=(const KeptZip&) = delete;
    ~KeptZip();

    /// Takes one of the process's slots for kept archives, once; false when none is left.
    bool take_slot();
    // The three values belong together: read_zip_file reuses the archive only while stamp and
    // limits both still match. The caller must already hold a slot.
    void keep(ZipArchive opened, const os::FileStamp& file_stamp, const PackageLimits& checked_with) {
        archive = std::move(opened);
        stamp = file_stamp;
        limits = checked_with;
    }

    // Held by read_zip_file for the whole of a read, because another thread could otherwise
    // replace the archive in the middle of it.
    std::mutex mutex;
    ZipArchive archive;
    os::FileStamp stamp;
    PackageLimits limits;
    bool has_slot = false;
};

namespace {

// Each kept archive holds an open file; beyond this many, zips are opened for each read instead,
// so that a mods folder of very many zips never runs out of file handles.
constexpr int max_kept_archives = 64;
std::atomic<int> kept_archives{0};

} // namespace

// Asking again after success costs nothing, so a KeptZip that reopens its file goes on using the
// slot it has.
bool KeptZip::take_slot() {
    if (has_slot) return true;
    // A failed exchange reloads `count`, and the loop tests it against the limit again, so threads
    // racing for the last slot cannot push the counter past 64.
    int count = kept_archives.load();
    while (count < max_kept_archives)
        if (kept_archives.compare_exchange_weak(count, count + 1)) return has_slot = true;
    return false;
}

KeptZip::~KeptZip() {
    if (has_slot) --kept_archives;
}

} // namespace detail

namespace {

constexpr std::size_t read_chunk = 65'536;
constexpr std::string_view manifest_name = "mod.json";
constexpr std::string_view special_file = "not a regular file or folder (junction, device or other special file)";

// A limit left out of this comparison would let an archive checked under other values be reused.
bool same_limits(const PackageLimits& a, const PackageLimits& b) {
    return a.max_entries == b.max_entries && a.max_total_size == b.max_total_size &&
           a.max_file_size == b.max_file_size && a.max_ratio == b.max_ratio && a.ratio_min_size == b.ratio_min_size;
}

// Without a keep_bytes_of function no file is kept.
bool keeps_bytes(const PackageOptions& options, std::string_view name) {
    return options.keep_bytes_of && options.keep_bytes_of(name);
}

// When `error` is set the other fields are unfinished: `size` and `text` may cover part of the
// file and `sha256` is empty.
struct LimitedRead {
    std::uint64_t size = 0;
    std::string sha256;
    std::string text;
    std::optional<std::string> error;
};

/// Reads `name` below the package folder in chunks, hashing it, within `limit` bytes. The file is
/// opened component by component without following links, so nothing swapped in after the walk
/// leads outside the package or blocks.
LimitedRead read_limited_file(const std::filesystem::path& folder, std::string_view name, std::uint64_t limit,
                              bool keep_text) {
    LimitedRead out;
    auto opened = os::open_regular_beneath(folder, name);
    switch (opened.failure) {
    case os::OpenFailure::none:
        break;
    case os::OpenFailure::symbolic_link:
        out.error = std::string(package_msg::symbolic_link);
        return out;
    case os::OpenFailure::not_regular:
        out.error = std::string(special_file);
        return out;
    case os::OpenFailure::cannot_open:
        out.error = "cannot open the file";
        return out;
    }
    core::Sha256 digest;
    std::array<std::uint8_t, read_chunk> buffer;
    for (;;) {
        const auto got = opened.file.read(buffer);
        if (!got) {
            out.error = "read error";
            return out;
        }
        if (*got == 0) break;
        // Counts the bytes really read, not a size reported beforehand, so a file that grows
        // meanwhile is still caught. With a limit of 100, exactly 100 bytes pass and 101 fail.
        out.size += *got;
        if (out.size > limit) {
            out.error = fmt::format("larger than the per-file limit of {} bytes", limit);
            return out;
        }
        const std::span<const std::uint8_t> chunk(buffer.data(), *got);
        digest.update(chunk);
        if (keep_text) out.text.append(chunk.begin(), chunk.end());
    }
    out.sha256 = core::to_hex(digest.finish());
    return out;
}

// Depends on the order of `files`, so they must be sorted by name first. Only names and contents
// go in, which gives a folder and a zip holding the same files the same hash.
std::string package_hash(const std::vector<PackageFile>& files) {
    core::Sha256 digest;
    for (const auto& file : files) {
        digest.update(file.name);
        // The length is given explicitly because a plain "\0" would be taken as an empty string,
        // and the name would run into the hash without a separator.
        digest.update(std::string_view("\0", 1));
        digest.update(file.sha256);
        digest.update("\n");
    }
    return core::to_hex(digest.finish());
}

// A manifest that is present but faulty adds the parser's errors; a missing one adds a single
// error, with a hint if a likely file was found.
void apply_manifest_text(Package& package, const std::optional<std::string>& text) {
    if (text) {
        auto result = parse_manifest(*text);
        for (const auto& error : result.errors)
            package.errors.push_back({std::string(manifest_name), error.to_string()});
        package.manifest = std::move(result.manifest);
        return;
    }
    std::string hint;
    for (const auto& file : package.files) {
        const std::string lower = ascii::to_lower(file.name);
        // Catches both common slips: "MOD.JSON" at the top level, and "MyMod/mod.json" from
        // zipping the folder itself.
        if (lower == manifest_name || lower.ends_with(fmt::format("/{}", manifest_name))) {
            hint = fmt::format(" (found '{}': mod.json must be at the top level of the package, spelled in lower "
                               "case; zip the folder's contents, not the folder)",
                               display_name(file.name));
            break;
        }
    }
    package.errors.push_back({"", fmt::format("no mod.json at the package root{}", hint)});
}

void finish(Package& package, const std::optional<std::string>& manifest_text, const PackageOptions& options) {
    // A zip's files come in name order already, where checking costs less than sorting.
    const auto by_name = [](const PackageFile& a, const PackageFile& b) { return a.name < b.name; };
    // The order is needed by package_hash below and by the binary search in Package::find_file.
    if (!std::is_sorted(package.files.begin(), package.files.end(), by_name))
        std::sort(package.files.begin(), package.files.end(), by_name);
    if (options.originals)
        for (const auto& file : package.files) {
            if (file.size == 0) continue;
            // Compares content only, so renaming an original file does not hide it.
            if (const auto* original = options.originals->find(file.size, file.sha256))
                package.errors.push_back(
                    {file.name, fmt::format("is a copy of the original game file {} (edition {}, {} bytes, SHA-256 "
                                            "{}); mods must not contain original game data, the game reads it from "
                                            "the player's own installation",
                                            original->path, original->edition, file.size, file.sha256)});
        }
    apply_manifest_text(package, manifest_text);
    package.hash = package_hash(package.files);
}

/// The walk of a folder package; `parsed` tells whether a manifest text was applied.
void read_package_folder(Package& package, const PackageOptions& options, bool& parsed) {
    namespace fs = std::filesystem;
    const PackageLimits& limits = options.limits;
    std::error_code ec;
    // With no options set, the walk does not descend into linked folders.
    fs::recursive_directory_iterator walk(package.path, fs::directory_options::none, ec);
    if (ec) {
        package.errors.push_back({"", fmt::format("cannot list the folder: {}", ec.message())});
        return;
    }
    std::vector<std::string> names;
    std::optional<std::string> manifest_text;
    std::uint64_t entries = 0, total = 0, kept_total = 0;
    bool stopped = false;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        if (ec) break;
        // Folders and refused entries count too, so the limit bounds the walk itself and not just
        // the accepted files.
        if (++entries > limits.max_entries) {
            package.errors.push_back({"", too_many_entries(limits)});
            stopped = true;
            break;
        }
        const fs::path relative = walk->path().lexically_relative(package.path);
        // The generic form uses '/' on every platform, which the checks and the stored names rely
        // on.
        const std::u8string utf8 = relative.generic_u8string();
        const std::string name(utf8.begin(), utf8.end());
        if (auto problem = check_package_path(name)) {
            package.errors.push_back({display_name(name), std::move(*problem)});
            // Everything below a folder with a bad name would have the same bad part in its path;
            // one error is enough.
            walk.disable_recursion_pending();
            continue;
        }
        // Looks at the entry itself and not at a link's target, so the link test below can work.
        const fs::file_status status = walk->symlink_status(ec);
        if (ec) {
            package.errors.push_back({name, "cannot open the file"});
            walk.disable_recursion_pending();
            // Left set, this error would be taken for a failure of the walk after the loop.
            ec.clear();
            continue;
        }
        if (fs::is_symlink(status)) {
            package.errors.push_back({name, std::string(package_msg::symbolic_link)});
            continue;
        }
        // Folders are listed as well, so that check_case_collisions also sees folder names that
        // differ only in case.
        names.push_back(name);
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) {
            package.errors.push_back({name, std::string(special_file)});
            walk.disable_recursion_pending();
            continue;
        }
        if (!is_allowed_file(name)) {
            package.errors.push_back({name, std::string(package_msg::file_type_not_allowed)});
            continue;
        }
        const bool is_manifest = name == manifest_name;
        const bool keep = keeps_bytes(options, name);
        // The manifest has its own size limit, and its text is wanted even when its bytes are not
        // to be kept.
        auto read = read_limited_file(package.path, name, is_manifest ? max_manifest_bytes : limits.max_file_size,
                                      is_manifest || keep);
        if (read.error) {
            package.errors.push_back({name, std::move(*read.error)});
            continue;
        }
        total += read.size;
        if (total > limits.max_total_size) {
            package.errors.push_back({"", total_size_over(limits)});
            stopped = true;
            break;
        }
        package.files.push_back({name, read.size, std::move(read.sha256)});
        // A file that does not fit is passed over, but a smaller one after it may still fit: with
        // a cap of 100 and sizes 60, 50 and 30, the first and third are kept. The file list gets
        // all three.
        if (keep && kept_total + read.size <= options.keep_bytes_cap) {
            kept_total += read.size;
            package.kept_bytes.open(name);
            package.kept_bytes.append({reinterpret_cast<const std::uint8_t*>(read.text.data()), read.text.size()});
            package.kept_bytes.close();
        }
        // Moved only now, because the block above still reads the text.
        if (is_manifest) manifest_text = std::move(read.text);
    }
    // A failed increment can turn `walk` into the end iterator, so the loop may finish without
    // reaching its own test of `ec`.
    if (ec && !stopped) {
        package.errors.push_back({"", fmt::format("cannot list the folder: {}", ec.message())});
        stopped = true;
    }
    package.kept_bytes.sort();
    if (stopped) return;
    check_case_collisions(names, package.errors);
    // With errors the package never reaches finish, so its hash stays empty and its files stay in
    // walk order.
    if (!package.errors.empty()) return;
    finish(package, manifest_text, options);
    // Tells read_package not to parse the manifest again, which would report its errors twice.
    parsed = manifest_text.has_value();
}

void read_zip(Package& package, const ZipArchive& archive, const PackageOptions& options) {
    if (!archive.is_open()) return;
    // Taken before the loop, so it covers the problems found on opening and not those the reads
    // below add. If there were any, only the manifest is read, to give the package an id and
    // version.
    const bool earlier_problems = !package.errors.empty();
    std::optional<std::string> manifest_text;
    std::uint64_t kept_total = 0;
    package.files.reserve(archive.entries().size());
    if (options.keep_bytes_of && !earlier_problems) {
        // The buffer is sized once for the files that will be kept if they read as declared.
        std::uint64_t bytes = 0, name_bytes = 0;
        for (const auto& entry : archive.entries())
            if (keeps_bytes(options, entry.name) && bytes + entry.size <= options.keep_bytes_cap) {
                bytes += entry.size;
                name_bytes += entry.name.size();
            }
        package.kept_bytes.reserve(bytes, name_bytes);
    }
    for (const auto& entry : archive.entries()) {
        // Tested between entries, so an entry already being read is completed first. The early
        // return skips finish and leaves the hash empty.
        if (options.cancel && options.cancel->load()) {
            package.errors.push_back({"", "reading was cancelled"});
            return;
        }
        const bool is_manifest = entry.name == manifest_name;
        if (earlier_problems && !is_manifest) continue;
        // Judged by the declared size, before anything is unpacked.
        if (is_manifest && entry.size > max_manifest_bytes) {
            package.errors.push_back(
                {entry.name, fmt::format("{} bytes, more than the limit of {}", entry.size, max_manifest_bytes)});
            continue;
        }
        core::Sha256 digest;
        std::string text;
        // Decided before reading, since the bytes go straight into the shared buffer as they are
        // unpacked. The sum follows the same rule as the one that sized the buffer above.
        const bool keep = keeps_bytes(options, entry.name) && kept_total + entry.size <= options.keep_bytes_cap;
        if (keep) package.kept_bytes.open(entry.name);
        const auto problem = archive.read(entry, [&](std::span<const std::uint8_t> chunk) {
            digest.update(chunk);
            if (is_manifest) text.append(chunk.begin(), chunk.end());
            if (keep) package.kept_bytes.append(chunk);
        });
        if (problem) {
            // Takes back the part already appended, along with the name.
            if (keep) package.kept_bytes.drop();
            package.errors.push_back({entry.name, *problem});
            continue;
        }
        package.files.push_back({entry.name, entry.size, core::to_hex(digest.finish())});
        if (keep) {
            kept_total += entry.size;
            package.kept_bytes.close();
        }
        if (is_manifest) manifest_text = std::move(text);
    }
    package.kept_bytes.sort();
    if (!earlier_problems)
        finish(package, manifest_text, options);
    else if (manifest_text)
        apply_manifest_text(package, manifest_text);
}

std::optional<std::string> read_zip_file(const Package& package, std::string_view name, std::vector<std::uint8_t>& out,
                                         const PackageLimits& limits) {
    // A package made by read_zip_package has no kept archive, so a temporary one takes its place
    // for this call. `kept` is declared before the lock and therefore outlives it, along with the
    // mutex.
    auto kept = package.kept_zip ? package.kept_zip : std::make_shared<detail::KeptZip>();
    const std::lock_guard lock(kept->mutex);
    // Taken before the file is opened: if the file changes in between, the older stamp is stored
    // and the next call opens it again.
    const auto stamp = os::file_stamp(package.path);
    const ZipArchive* archive = &kept->archive;
    ZipArchive fresh;
    if (!kept->archive.is_open() || !stamp || *stamp != kept->stamp || !same_limits(kept->limits, limits)) {
        // The file changed since it was checked, or was never kept: open and check it again.
        kept->archive = ZipArchive();
        std::vector<PackageError> errors;
        fresh = ZipArchive::open_file(package.path, limits, errors);
        if (!errors.empty()) return errors.front().to_string();
        if (!fresh.is_open() || !stamp) return "cannot open the zip file";
        // With a slot the new archive moves into `kept`, where `archive` already points. Without
        // one it is read from the local variable and closed on return.
        if (kept->take_slot())
            kept->keep(std::move(fresh), *stamp, limits);
        else
            archive = &fresh;
    }
    const ZipEntry* entry = archive->find(name);
    if (!entry) return fmt::format("{} is no longer in the zip file", name);
    if (auto problem = archive->read_all(*entry, out)) return fmt::format("{}: {}", name, *problem);
    return std::nullopt;
}

} // namespace

// Starts a file at the end of the two shared buffers. Positions are stored instead of pointers, so
// the buffers may grow. A file left open by an earlier call is discarded.
void KeptBytes::open(std::string_view name) {
    drop();
    open_ = File{names_.size(), name.size(), bytes_.size(), 0};
    names_.append(name);
}

void KeptBytes::close() {
    if (!open_) return;
    // Everything appended since open belongs to this file: a start of 100 and a buffer of 130
    // bytes give a size of 30.
    open_->size = bytes_.size() - open_->at;
    files_.push_back(*open_);
    open_.reset();
}

// Cutting both buffers back is enough because the open file is the last one in each. With none
// open this does nothing.
void KeptBytes::drop() {
    if (!open_) return;
    names_.resize(open_->name_at);
    bytes_.resize(open_->at);
    open_.reset();
}

// The amounts are added to what is already stored, not taken as totals.
void KeptBytes::reserve(std::uint64_t bytes, std::uint64_t name_bytes) {
    bytes_.reserve(bytes_.size() + static_cast<std::size_t>(bytes));
    names_.reserve(names_.size() + static_cast<std::size_t>(name_bytes));
}

// Needed before find, which searches by halves. Only the records move; names and bytes stay where
// they are.
void KeptBytes::sort() {
    const auto by_name = [&](const File& a, const File& b) {
        return std::string_view(names_.data() + a.name_at, a.name_size) <
               std::string_view(names_.data() + b.name_at, b.name_size);
    };
    if (!std::is_sorted(files_.begin(), files_.end(), by_name)) std::sort(files_.begin(), files_.end(), by_name);
}

std::optional<std::span<const std::uint8_t>> KeptBytes::find(std::string_view name) const {
    const auto it = std::lower_bound(files_.begin(), files_.end(), name, [&](const File& file, std::string_view n) {
        return std::string_view(names_.data() + file.name_at, file.name_size) < n;
    });
    // lower_bound gives the first name that is not less than the wanted one, which may be a
    // different name or the end.
    if (it == files_.end() || std::string_view(names_.data() + it->name_at, it->name_size) != name) return std::nullopt;
    return bytes(static_cast<std::size_t>(it - files_.begin()));
}

std::string Package::label() const {
    if (manifest) return fmt::format("'{}' {} ({})", manifest->id, manifest->version.to_string(), display_path(path));
    return fmt::format("({})", display_path(path));
}

// Relies on the name order that finish sets up. The pointer leads into `files` and is null for an
// unknown name.
const PackageFile* Package::find_file(std::string_view name) const {
    const auto it = std::lower_bound(files.begin(), files.end(), name,
                                     [](const PackageFile& f, std::string_view n) { return f.name < n; });
    if (it == files.end() || it->name != name) return nullptr;
    return &*it;
}

// The case is ignored, so "A.ZIP" counts. A file called just ".zip" does not, since the standard
// library sees no extension there.
bool has_zip_extension(const std::filesystem::path& path) {
    const std::u8string extension = path.extension().u8string();
    return ascii::to_lower(std::string(extension.begin(), extension.end())) == ".zip";
}

Package read_package(const std::filesystem::path& path, const PackageOptions& options) {
    VLM_LOG_SCOPE("read_package", "path={}", log::path_text(path));
    Package package;
    package.path = path;
    std::error_code ec;
    // Follows links, so the package path itself may be a link to a folder or zip. If the status
    // cannot be read, neither branch applies and the error at the end is reported.
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status)) {
        package.kind = PackageKind::folder;
        bool parsed = false;
        read_package_folder(package, options, parsed);
        // Reached when the walk ended before finish, or finish had no manifest text to parse.
        if (!package.errors.empty() && !package.manifest && !parsed) {
            // The label still wants the mod's id and version.
            auto read = read_limited_file(path, manifest_name, max_manifest_bytes, true);
            if (!read.error) apply_manifest_text(package, read.text);
        }
        return package;
    }
    if (has_zip_extension(path) && std::filesystem::is_regular_file(status)) {
        package.kind = PackageKind::zip;
        // Taken before opening, for the same reason as in read_zip_file.
        const auto stamp = os::file_stamp(path);
        ZipArchive archive = ZipArchive::open_file(path, options.limits, package.errors);
        const bool clean_open = archive.is_open() && package.errors.empty();
        read_zip(package, archive, options);
        package.kept_zip = std::make_shared<detail::KeptZip>();
        // Comes after read_zip because the archive is moved away here. take_slot is asked last, so
        // no slot is spent on an archive that will not be kept.
        if (clean_open && stamp && package.kept_zip->take_slot())
            package.kept_zip->keep(std::move(archive), *stamp, options.limits);
        return package;
    }
    package.errors.push_back({"", "not a folder or .zip file"});
    return package;
}

// `bytes` is needed only during the call. `path` gives the package its label, and it is also the
// file that a later read_package_file would open.
Package read_zip_package(std::span<const std::uint8_t> bytes, const std::filesystem::path& path,
                         const PackageOptions& options) {
    Package package;
    package.path = path;
    package.kind = PackageKind::zip;
    const ZipArchive archive = ZipArchive::open_memory(bytes, options.limits, package.errors);
    read_zip(package, archive, options);
    return package;
}

std::optional<std::string> read_package_file(const Package& package, std::string_view name,
                                             std::vector<std::uint8_t>& out, const PackageLimits& limits) {
    VLM_LOG_SCOPE("read_package_file", "package={} file={}", log::path_text(package.path), name);
    out.clear();
    // Only names recorded by the scan can be read, since the hash check below needs the scanned
    // value.
    const PackageFile* file = package.find_file(name);
    if (!file) return fmt::format("{} is not in the package", name);
    if (package.kind == PackageKind::zip) {
        if (auto problem = read_zip_file(package, name, out, limits)) return problem;
    } else {
        auto read = read_limited_file(package.path, name, limits.max_file_size, true);
        if (read.error) {
            // The file was a regular one when it was scanned, so the message says what has
            // changed.
            if (*read.error == package_msg::symbolic_link) return fmt::format("{} is now a symbolic link", name);
            return fmt::format("{}: {}", name, *read.error);
        }
        out.assign(read.text.begin(), read.text.end());
    }
    // Covers both kinds of package: content edited or swapped after the scan is refused, and `out`
    // is emptied so that the caller does not receive it.
    if (core::sha256_hex(out) != file->sha256) {
        out.clear();
        return fmt::format("{} changed since the package was scanned (hash differs)", name);
    }
    return std::nullopt;
}

} // namespace vlm::mods
