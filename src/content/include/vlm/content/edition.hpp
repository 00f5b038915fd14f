#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/content/content_error.hpp>

namespace vlm::content {

/// What part of a medium a manifest file belongs to.
enum class FileKind : std::uint8_t { game = 0, map = 1, media = 2, extra = 3 };

/// Whether an edition's file list is recorded or only its program file is known.
enum class EditionStatus : std::uint8_t { full = 0, exe_only = 1 };

/// "game", "map", "media", "extra", or "?" for any other value.
std::string_view file_kind_name(FileKind kind);
/// The kind whose name is exactly `name`.
std::optional<FileKind> parse_file_kind(std::string_view name);

/// One file of a medium: its normalised path, kind, size and SHA-256 (64 lower-case hex digits).
struct ManifestFile {
    std::string path;
    FileKind kind = FileKind::game;
    std::uint64_t size = 0;
    std::string sha256;

    bool operator==(const ManifestFile&) const = default;
};

/// One CD music track as a reference rip has it.
struct ManifestAudio {
    std::int32_t track = 0;
    std::uint32_t sectors = 0;
    std::string pcm_sha256;

    bool operator==(const ManifestAudio&) const = default;
};

/// One known edition of the game, as its manifest describes it.
struct Edition {
    std::string id;
    std::string name;
    std::string language;
    std::string medium;
    std::int32_t priority = 100;
    EditionStatus status = EditionStatus::full;
    std::string exe;
    std::uint64_t exe_size = 0;
    std::string exe_sha256;
    /// The medium's folder that an installed copy holds at its root, with a final '/', or empty.
    std::string install_prefix;
    std::vector<ManifestFile> files;  ///< sorted by path
    std::vector<ManifestAudio> audio; ///< sorted by track

    /// The file line with exactly this path, or null; relies on `files` being sorted.
    const ManifestFile* find_file(std::string_view path) const;

    bool operator==(const Edition&) const = default;
};

/// Reads one manifest text (format 1); `source_name` only names the text in error messages,
/// which read "source:line: problem". Throws ContentError.
Edition parse_edition_manifest(std::string_view text, std::string_view source_name);
/// The manifest text of an edition, LF line ends; writes the fields as they are.
std::string write_edition_manifest(const Edition& edition);
/// What keeps `name` from being an edition's name in a manifest that is written, or empty when
/// nothing does: "nothing" for an empty name, else what it holds that would end its line or reach a
/// terminal that shows it ("a tab", "a line break", "ESC", "a control character", "a C1 control",
/// "U+2028 or U+2029", "bytes that are not UTF-8").
std::string_view edition_name_problem(std::string_view name);

/// Single '/' between components, none at either end, ASCII letters upper-cased.
std::string normalize_manifest_path(std::string_view path);
/// True for the game's options file "DIP.DAT" (any letter case) in any folder.
bool is_options_file(const ManifestFile& file);

/// Manifest files are refused above this size before they are read: a real one is far smaller.
inline constexpr std::uint64_t max_edition_manifest_bytes = 16ull << 20;

/// The known editions, ordered by priority and then id; ids are unique.
class EditionDb {
public:
    /// Adds the edition, replacing a present one with the same id whole.
    void add(Edition edition);
    const Edition* find(std::string_view id) const;
    /// Every edition with this program-file size and digest (exact text), in database order.
    std::vector<const Edition*> by_exe(std::uint64_t size, std::string_view sha256) const;
    const std::vector<Edition>& all() const { return editions_; }
    /// Parses and adds every "*.tsv" file of the folder, in path order; a file larger than
    /// `max_edition_manifest_bytes` is refused from its size.
    void load_dir(const std::filesystem::path& folder);

private:
    std::vector<Edition> editions_;
};

/// One manifest built into the program. An empty file name marks a row whose data is not recorded.
struct BuiltinManifest {
    std::string_view file_name;
    std::string_view text;
};

std::span<const BuiltinManifest> builtin_manifest_texts();
/// A new database of the built-in manifests, parsed anew on every call.
EditionDb builtin_editions();

} // namespace vlm::content
