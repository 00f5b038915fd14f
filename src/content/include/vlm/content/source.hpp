#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/content_error.hpp>

namespace vlm::formats {
class ByteSource;
class DiscImage;
} // namespace vlm::formats

namespace vlm::content {

/// Receives a file's bytes in order, one chunk per call.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

/// No source hands a sink more than this at once, so a file of any size is read with bounded memory.
inline constexpr std::size_t source_chunk_size = 1'048'576;

/// One file of an import source.
struct SourceFile {
    std::string path; ///< manifest path normal form
    std::uint64_t size = 0;

    bool operator==(const SourceFile&) const = default;
};

/// What the player imports from, whatever it is (floppy images, a folder, a CD image, an installer
/// set): a read-only flat list of files sorted by path in byte order, each readable as a stream.
/// Built completely by its factory and never changed afterwards, so it may be read from any thread.
class Source {
public:
    virtual ~Source() = default;

    /// "floppy", "folder" or "image".
    virtual std::string_view type() const = 0;
    /// Streams the file's bytes to the sink; a file of size 0 never calls it.
    virtual void read(const SourceFile& file, const ByteSink& sink) const = 0;
    /// The CD image underneath, or null.
    virtual const formats::DiscImage* disc() const { return nullptr; }

    const std::string& name() const { return name_; }
    const std::vector<SourceFile>& files() const { return files_; }
    /// The file whose path is exactly `path` (not normalised), or null.
    const SourceFile* find(std::string_view path) const;
    /// The SHA-256 of what `read` delivers, as 64 lower-case hex digits. Stops with ImportCancelled
    /// once the program is interrupted. `hashed`, when given, receives the size of each chunk.
    std::string sha256(const SourceFile& file, const std::function<void(std::uint64_t)>& hashed = {}) const;

protected:
    /// Every kind's constructor calls this last, after filling `files_`.
    void sort_files();

    std::string name_;
    std::vector<SourceFile> files_;
};

/// Opens what a path stands for: a floppy image, a folder of floppy images, a CD image (or a
/// folder holding one), an installer set or a game folder. "D:" means the root of drive D.
std::unique_ptr<Source> open_source(const std::filesystem::path& path);
/// Several floppy images as one source, ordered by their volume labels.
std::unique_ptr<Source> open_floppy_source(const std::vector<std::filesystem::path>& images);
std::unique_ptr<Source> make_floppy_source(std::vector<std::shared_ptr<const formats::ByteSource>> images);
/// A folder tree, or the installer set it holds.
std::unique_ptr<Source> open_folder_source(const std::filesystem::path& folder);
/// The path itself when it is named like a floppy image, or the floppy images of a folder that holds
/// nothing else but text files, sorted; empty otherwise.
std::vector<std::filesystem::path> floppy_images(const std::filesystem::path& path);
/// ".ima", ".vfd", or ".img" without a CloneCD control file beside it (any letter case).
bool is_floppy_image(const std::filesystem::path& path);

namespace detail {

/// One file of one disk, as the floppy and folder sources hand it to the installer set.
struct DiskFile {
    std::string name; ///< path on its disk, normal form
    std::uint64_t size = 0;
    /// Streams the file; shares ownership of what it reads from.
    std::function<void(const ByteSink&)> read;
};

using Disks = std::vector<std::vector<DiskFile>>;

/// Installer archives are joined in memory; a part above this size is refused.
inline constexpr std::uint64_t pak_part_limit = 268'435'456;

/// Whether the disks together hold "UNPAK.EXE" and a ".PAK" archive.
bool is_pak_install_set(const Disks& disks);
/// The installer set as a source of its unpacked files; `type` is what `type()` answers.
std::unique_ptr<Source> make_pak_install_source(std::string name, std::string type, const Disks& disks);

/// Whether every piece of a path read from a medium, split at any of `separators`, can be a file
/// name. A name that cannot is left out of a source: it could not be copied out as it stands.
bool is_safe_medium_path(std::string_view path, std::string_view separators);

/// Streams a file through a buffer of at most one chunk, reading ranges with `read_range`.
void read_in_chunks(std::uint64_t length, const std::function<void(std::uint64_t, std::span<std::uint8_t>)>& read_range,
                    const ByteSink& sink);

} // namespace detail

} // namespace vlm::content
