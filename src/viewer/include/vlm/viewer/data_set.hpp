#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vlm::viewer {

/// The kinds of data files. The file list is sorted by this order, so the values must not move.
enum class AssetKind : std::uint8_t {
    picture_256 = 0,
    iff_picture = 1,
    col_palettes = 2,
    pal_palette = 3,
    sprite_sheet = 4,
    sprite_directory = 5,
    font_16 = 6,
    font_8 = 7,
    window_layout = 8,
    dialogue_texts = 9,
    speaker_titles = 10,
    voc_sound = 11,
    flac_track = 12,
    other = 13,
};

/// The kind's description (".256 picture", ...) and its group ("Images", ...); values above the
/// table are "other" in the group "Other".
std::string_view asset_kind_name(AssetKind kind);
std::string_view asset_kind_group(AssetKind kind);

/// The lookup key of a data-file name: bytes a to z upper-cased, every other byte kept. Every
/// lookup of an original file by name goes through it.
std::string upper_ascii(std::string_view text);
/// The kind a data file's upper-case name gives, without looking into the file.
AssetKind classify_name(std::string_view key);
/// Whether the file starts with the Creative Voice signature. A file that cannot be opened, is
/// not a regular file or is shorter does not.
bool is_voc_file(const std::filesystem::path& path);

/// What an edition's manifest says of the edition.
struct ManifestHeader {
    static constexpr std::int32_t no_priority = 1'000'000;
    std::int32_t priority = no_priority; ///< smaller is preferred
    std::string language;
    /// The medium's folder that holds the game ("HD/" on the CD editions), as the manifest writes
    /// it; empty when the game's files stand at the medium's root.
    std::string install_prefix;
};
/// Reads the priority, language and install prefix from the first lines of an edition's
/// "manifest.tsv"; the defaults when the file cannot be opened. A line over 1 MiB ends the
/// reading with a warning; the lines before it count.
ManifestHeader read_manifest_header(const std::filesystem::path& path);
/// The same from the manifest's text; only the first 64 lines, each cut at 1024 bytes, count.
/// `label` names the manifest in the warning of a bad priority.
ManifestHeader parse_manifest_header(std::string_view text, std::string_view label);

inline constexpr std::uint64_t unknown_size = std::numeric_limits<std::uint64_t>::max();

/// One listed data file.
struct AssetFile {
    std::filesystem::path path;
    std::string name;    ///< the last path element as UTF-8, case kept
    std::string key;     ///< upper_ascii(name)
    std::string edition; ///< empty in a plain folder
    AssetKind kind = AssetKind::other;
    std::uint64_t size = unknown_size;

    /// "NAME [edition]", or the name alone in a plain folder.
    std::string label() const;
    /// The key up to its last dot, or the whole key.
    std::string stem() const;
};

/// What the listing saw but could not take: an entry that is no regular file (a pipe, a device, a
/// link that leads nowhere), or a folder it could not list.
struct UnlistedEntry {
    std::filesystem::path path;
    std::string key;    ///< upper_ascii of the entry's name; empty for a folder that was not listed
    std::string reason; ///< "not a regular file", or the system's reason
};

/// The one-time listing of a data folder: the imported layout (editions/<id>/files and audio,
/// ranked by their manifests' priorities) or a plain folder of original files.
class DataSet {
public:
    /// Lists the folder; throws std::runtime_error when it is not a folder, and passes on a failure
    /// to list its "editions" folder.
    static DataSet scan(const std::filesystem::path& root);

    std::filesystem::path root;
    bool imported = false;
    std::vector<std::string> editions;   ///< best first
    std::vector<std::string> languages;  ///< parallel to editions; empty when not given
    std::vector<AssetFile> files;        ///< by kind, key, edition rank
    std::vector<UnlistedEntry> unlisted; ///< in the order seen; folders in it are not listed as files

    /// The file of this name (in any case) from the best edition, or null.
    const AssetFile* find(std::string_view name) const;
    /// find, or std::runtime_error "{name} is not in the data folder {root}"; when the listing saw
    /// an entry of that name that is no regular file, the error names it and why: "{path}: {reason}".
    const AssetFile& require(std::string_view name) const;
    /// The first entry of this name (in any case) that the listing could not take, or null.
    const UnlistedEntry* unlisted_file(std::string_view name) const;
    /// The first folder that could not be listed, or null.
    const UnlistedEntry* unlisted_folder() const;
    /// The file of this name from exactly this edition (ids compared as they are), or null.
    const AssetFile* find_in_edition(std::string_view name, std::string_view edition) const;
    /// The edition's place in `editions` (0 the best), or the edition count when not listed; 0 for
    /// every id in a plain folder.
    std::size_t index_of(std::string_view edition) const;
    /// The edition's language, or empty when the id is not listed.
    std::string_view language_of(std::string_view edition) const;
    /// The number of files of the kind.
    std::size_t count(AssetKind kind) const;

private:
    /// The first position in `files` of each key: a missing name is asked for again and again by
    /// the picture loaders, and must not cost a walk of the whole list.
    std::unordered_map<std::string, std::size_t> first_of_key_;
};

} // namespace vlm::viewer
