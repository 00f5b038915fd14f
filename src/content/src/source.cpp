// The sources every import reads: what all kinds share, folders (installed copies and installer
// sets) and the choice of kind for a path (folder, floppy images or CD image).
#include <vlm/content/source.hpp>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include <vlm/content/edition.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/entry_name.hpp>
#include <vlm/formats/file_lookup.hpp>

#include "source_kinds.hpp"

namespace vlm::content {
namespace fs = std::filesystem;

// ---- the interface ----

const SourceFile* Source::find(std::string_view path) const {
    // The binary search holds only while files_ is in the order sort_files gives it; on an
    // unsorted list an existing file could be missed. The match is exact, with no case folding
    // here, so the caller passes the normalised form. The pointer leads into files_ and is null
    // when the path is absent.
    const auto it = std::lower_bound(files_.begin(), files_.end(), path,
                                     [](const SourceFile& file, std::string_view p) { return file.path < p; });
    return it != files_.end() && it->path == path ? &*it : nullptr;
}

// Hashes while reading, so the digest needs no copy of the whole file. An interruption throws from
// inside the sink and leaves through the source's read, so no digest of half a file is returned.
std::string Source::sha256(const SourceFile& file, const std::function<void(std::uint64_t)>& hashed) const {
    core::Sha256 digest;
    read(file, [&](std::span<const std::uint8_t> chunk) {
        throw_if_interrupted();
        digest.update(chunk);
        // The callback gets the size of this chunk, not a running total; a caller that shows
        // progress has to add the sizes up.
        if (hashed) hashed(chunk.size());
    });
    return core::to_hex(digest.finish());
}

// Must run after the last file is added and before the first find.
void Source::sort_files() {
    // std::string compares through char_traits<char>, which orders bytes as unsigned values.
    std::sort(files_.begin(), files_.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
}

namespace detail {

// Turns a reader that works by offset into a stream of chunks. One buffer serves all of them, so a
// sink that needs the bytes after it returns has to copy them. With a chunk size of 4, a length of
// 10 would give reads at 0, 4 and 8 of 4, 4 and 2 bytes.
void read_in_chunks(std::uint64_t length, const std::function<void(std::uint64_t, std::span<std::uint8_t>)>& read_range,
                    const ByteSink& sink) {
    // An empty file calls neither the reader nor the sink.
    if (length == 0) return;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, source_chunk_size)));
    for (std::uint64_t offset = 0; offset < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - offset, buffer.size()));
        const std::span<std::uint8_t> chunk(buffer.data(), n);
        read_range(offset, chunk);
        sink(chunk);
        offset += n;
    }
}

// One bad piece rejects the whole path, and at least one piece must be a real name: "/A//B" is
// judged by "A" and "B", while "" and "/" have no named piece and fail.
bool is_safe_medium_path(std::string_view path, std::string_view separators) {
    // Empty pieces (a leading or doubled separator) vanish in the normal form and do no harm.
    bool named = false;
    // The bound is inclusive because start may equal the size after a trailing separator: "A/"
    // ends with an empty piece at 2. Once no separator is left, end is clamped to the size, start
    // becomes size + 1 and the loop stops.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find_first_of(separators, start), path.size());
        const std::string_view piece = path.substr(start, end - start);
        if (!piece.empty()) {
            if (!formats::is_safe_entry_name(piece)) return false;
            named = true;
        }
        start = end + 1;
    }
    return named;
}

} // namespace detail

// ---- the folder kind ----

namespace {

// The tree is listed once, in the constructor. files_ holds normalised paths and sizes, and paths_
// leads from each of those paths back to the file on disk, so read can only serve what the listing
// found.
class FolderSource final : public Source {
public:
    explicit FolderSource(const fs::path& folder) : root_(folder) {
        name_ = log::path_text(folder);
        std::error_code ec;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        if (ec) throw ContentError("cannot read folder '" + name_ + "': " + ec.message());
        for (const fs::recursive_directory_iterator end; it != end;) {
            const fs::directory_entry& entry = *it;
            // A separate error code keeps a single entry with an unreadable status from ending the
            // listing; such an entry just does not count as a regular file.
            std::error_code status_error;
            if (entry.is_regular_file(status_error)) add(entry);
            it.increment(ec);
            // A failed increment turns the iterator into the end iterator, so without this check a
            // listing cut short would pass for a complete one.
            if (ec) throw ContentError("error while listing folder '" + name_ + "': " + ec.message());
        }
        sort_files();
        VLM_LOG("content", info, "folder source {}: {} files", name_, files_.size());
    }

    std::string_view type() const override { return "folder"; }

    void read(const SourceFile& file, const ByteSink& sink) const override {
        const auto it = paths_.find(file.path);
        if (it == paths_.end()) throw ContentError(name_ + ": file '" + file.path + "' is not in the folder");
        const std::string full = log::path_text(it->second);
        // Cleared so that a failed open does not report a value left over from an earlier call.
        errno = 0;
        std::ifstream in(it->second, std::ios::binary);
        if (!in)
            throw ContentError("cannot open '" + full +
                               "' for reading: " + formats::open_failure_text(it->second, errno));
        std::vector<std::uint8_t> buffer(source_chunk_size);
        std::uint64_t total = 0;
        // The last read normally hits the end of the file and sets the fail state, yet gcount
        // still tells how many bytes arrived, so they are passed on before the loop ends. A file
        // of exactly one buffer takes a second read of 0 bytes.
        while (in.good()) {
            in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
            const auto n = static_cast<std::size_t>(in.gcount());
            if (n == 0) continue;
            sink(std::span<const std::uint8_t>(buffer.data(), n));
            total += n;
        }
        // Reaching the end is expected, so only a hard error or a total unlike the listed size
        // counts as failure. By then the sink has already had the data; a caller must discard it
        // when this throws.
        if (in.bad() || total != file.size)
            throw ContentError(fmt::format("reading '{}' failed after {} of {} bytes (file changed or I/O error)", full,
                                           total, file.size));
    }

private:
    void add(const fs::directory_entry& entry) {
        std::error_code ec;
        const fs::path relative = entry.path().lexically_relative(root_);
        const std::string path = normalize_manifest_path(log::to_utf8(relative));
        std::uint64_t size = entry.file_size(ec);
        // A second attempt by path, before the file's size is given up as unreadable and the whole
        // listing fails.
        if (ec) size = fs::file_size(entry.path(), ec);
        if (ec) throw ContentError("cannot get size of '" + log::path_text(entry.path()) + "': " + ec.message());
        const auto [it, added] = paths_.emplace(path, entry.path());
        // The map refuses a second file with the same normalised path, and returning before the
        // push keeps files_ and paths_ in step. Which file comes first depends on the order the
        // directory is listed in.
        if (!added) {
            VLM_LOG("content", warn, "{}: '{}' and '{}' differ only in case; using the first", name_,
                    log::path_text(it->second), log::path_text(entry.path()));
            return;
        }
        files_.push_back({path, size});
    }

    fs::path root_;
    std::map<std::string, fs::path, std::less<>> paths_;
};

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Folds ASCII letters only, so the locale plays no part. The dot stays: "A.ISO" gives ".iso", and
// a name without an extension gives an empty string.
std::string lower_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

bool is_text_file_name(const std::string& ext) {
    return ext == ".txt" || ext == ".nfo" || ext == ".diz";
}

/// The one CD image a folder holds beside nothing but its companion and text files, or empty.
fs::path cd_image_in_folder(const fs::path& folder) {
    std::vector<fs::path> descriptors;
    std::vector<fs::path> plain;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::error_code ec;
        // A subfolder, or any file type not named below, means the folder holds more than an
        // image, and the caller then reads it as a plain folder.
        if (!entry.is_regular_file(ec)) return {};
        const std::string ext = lower_extension(entry.path());
        if (ext == ".cue" || ext == ".mds" || ext == ".ccd")
            descriptors.push_back(entry.path());
        else if (ext == ".iso")
            plain.push_back(entry.path());
        else if (ext == ".bin" || ext == ".mdf" || ext == ".img" || ext == ".sub" || ext == ".sbi" || ext == ".m3u" ||
                 is_text_file_name(ext))
            continue;
        else
            return {};
    }
    // A descriptor stands for its data files, so a .cue with its .bin yields the .cue. Two
    // descriptors, or a .cue beside an .iso, leave no single choice and yield nothing, as does a
    // .bin alone.
    if (descriptors.size() == 1 && plain.empty()) return descriptors.front();
    if (descriptors.empty() && plain.size() == 1) return plain.front();
    return {};
}

/// "D:" stands for the root folder of drive D.
fs::path drive_root_path(const fs::path& path) {
    const std::string text = path.string();
    // On Windows a bare "D:" means the current folder of that drive, not its root.
    if (text.size() == 2 && text[1] == ':') return fs::path(text + "\\");
    return path;
}

} // namespace

std::unique_ptr<Source> open_folder_source(const fs::path& folder) {
    auto source = std::make_unique<FolderSource>(folder);
    bool unpak = false;
    bool pak = false;
    for (const SourceFile& file : source->files()) {
        const std::string_view path = file.path;
        // One such file at any depth settles the matter at once: the folder stays a plain source
        // even if it also holds UNPAK.EXE and .PAK files.
        if (path == "_.EXE" || path.ends_with("/_.EXE")) return source;
        if (path == "UNPAK.EXE" || path.ends_with("/UNPAK.EXE")) unpak = true;
        if (path.ends_with(".PAK")) pak = true;
    }
    if (!unpak || !pak) return source;

    // Each first-level folder of the set plays the part of one installer disk.
    const std::shared_ptr<const Source> shared(std::move(source));
    // "DISK1/A.PAK" becomes "A.PAK" in group "DISK1". Files at the top level share the empty key,
    // which the map sorts before the others, so they form the first disk.
    std::map<std::string, std::vector<detail::DiskFile>> groups;
    for (const SourceFile& file : shared->files()) {
        const std::size_t slash = file.path.find('/');
        const std::string key = slash == std::string::npos ? std::string() : file.path.substr(0, slash);
        std::string name = slash == std::string::npos ? file.path : file.path.substr(slash + 1);
        // Each reader holds a share of the folder source, which therefore lives as long as the
        // disk list does. It keeps the full file record because read looks files up by the whole
        // path, not the shortened name.
        groups[key].push_back(
            {std::move(name), file.size, [shared, file](const ByteSink& sink) { shared->read(file, sink); }});
    }
    detail::Disks disks;
    for (auto& [key, group] : groups)
        disks.push_back(std::move(group));
    return detail::make_pak_install_source(shared->name(), "folder", disks);
}

// Judges by extension and neighbours alone; the file is not opened.
bool is_floppy_image(const fs::path& path) {
    const std::string ext = lower_extension(path);
    if (ext == ".ima" || ext == ".vfd") return true;
    if (ext != ".img") return false;
    // An .img beside a CloneCD control file is that image's data, in whatever case the control
    // file's name is written.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string control = path.stem().string() + ".ccd";
    return !formats::find_file_any_case(folder, control).has_value();
}

// For a folder it is all or nothing: anything but images and text files gives an empty list.
std::vector<fs::path> floppy_images(const fs::path& path) {
    if (!is_folder(path)) return is_floppy_image(path) ? std::vector<fs::path>{path} : std::vector<fs::path>{};
    std::vector<fs::path> images;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        std::error_code ec;
        if (entry.is_regular_file(ec) && is_floppy_image(entry.path())) {
            images.push_back(entry.path());
            continue;
        }
        if (is_text_file_name(lower_extension(entry.path()))) continue;
        return {};
    }
    std::sort(images.begin(), images.end());
    return images;
}

std::unique_ptr<Source> open_source(const fs::path& path) {
    VLM_LOG_SCOPE("OpenSource", "path={}", log::path_text(path));
    const fs::path p = drive_root_path(path);
    const std::string text = log::path_text(p);
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    if (ec || !fs::exists(status)) throw ContentError("source '" + text + "' does not exist");
    if (!fs::is_directory(status)) {
        if (is_floppy_image(p)) return open_floppy_source({p});
        return open_cd_image_source(p);
    }
    // The floppy test goes first and leaves out an .img that has a .ccd beside it, so such a pair
    // reaches the CD test. A folder that fits neither is read as files.
    if (auto images = floppy_images(p); !images.empty()) return open_floppy_source(images);
    // This recursion goes one level deep, since the image found is a regular file.
    if (const fs::path image = cd_image_in_folder(p); !image.empty()) return open_source(image);
    return open_folder_source(p);
}

} // namespace vlm::content
