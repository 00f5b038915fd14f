#include <vlm/viewer/data_set.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include <vlm/content/edition.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/content/source.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/formats/byte_source.hpp>

namespace vlm::viewer {
namespace {

namespace fs = std::filesystem;

struct KindRow {
    AssetKind kind;
    std::string_view name;
    std::string_view group;
};

// clang-format off
constexpr std::array<KindRow, 14> kind_rows{{
    // kind                          description             group
    {AssetKind::picture_256,      ".256 picture",          "Images"},
    {AssetKind::iff_picture,      "IFF picture",           "Images"},
    {AssetKind::col_palettes,     ".COL palette banks",    "Palettes"},
    {AssetKind::pal_palette,      ".PAL palette",          "Palettes"},
    {AssetKind::sprite_sheet,     "sprite sheet",          "Sprites"},
    {AssetKind::sprite_directory, "sprite directory",      "Sprites"},
    {AssetKind::font_16,          "16-pixel font",         "Fonts"},
    {AssetKind::font_8,           "8-pixel font",          "Fonts"},
    {AssetKind::window_layout,    "window layout",         "Texts"},
    {AssetKind::dialogue_texts,   "dialogue texts",        "Texts"},
    {AssetKind::speaker_titles,   "speaker titles",        "Texts"},
    {AssetKind::voc_sound,        "Creative Voice sound",  "Sounds"},
    {AssetKind::flac_track,       "FLAC track",            "Sounds"},
    {AssetKind::other,            "other",                 "Other"},
}};
// clang-format on

const KindRow& row_of(AssetKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < kind_rows.size() ? kind_rows[index] : kind_rows.back();
}

// The start of the published Creative Voice signature, without the byte that follows it.
constexpr std::string_view voc_signature = "Creative Voice File";

// The manifest's header keys stand among its first lines. A manifest is outside input, so only
// this many lines count, each cut at this many bytes; a longer line is read past to its end.
constexpr std::size_t manifest_header_lines = 64;
constexpr std::size_t manifest_line_bytes = 1024;
// A line longer than this ends the reading, so that a file without line ends costs a bounded
// read; an edition's name, the longest line a manifest writes, is far shorter.
constexpr std::size_t manifest_longest_line = std::size_t{1} << 20;

constexpr std::string_view priority_key = "priority\t";
constexpr std::string_view language_key = "language\t";
constexpr std::string_view install_prefix_key = "install-prefix\t";

/// The value of a priority line as the standard string-to-integer conversion reads it: leading
/// white space, a sign, the digits up to the first other byte; none when there are no digits or
/// the number does not fit 32 bits.
std::optional<std::int32_t> leading_int32(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::int64_t value = 0;
    const std::size_t digits_from = at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > std::int64_t{1} << 32) value = std::int64_t{1} << 32; // beyond any int32 either way
    }
    if (at == digits_from) return std::nullopt;
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

/// At most `limit` bytes from the start of a regular file (a link is followed, as the listing
/// follows it); none when it cannot be opened. A FIFO or device may stand where the listing saw a
/// file: it is never waited on.
std::optional<std::string> read_head(const fs::path& path, std::size_t limit) {
    std::error_code ec;
    os::File file = os::open_regular_for_reading(path, ec, os::FinalLink::followed);
    if (ec) return std::nullopt;
    std::string text(limit, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const std::size_t now =
            file.read(std::span(reinterpret_cast<std::uint8_t*>(text.data()) + got, text.size() - got), ec);
        if (ec || now == 0) break;
        got += now;
    }
    text.resize(got);
    return text;
}

/// The first lines of a manifest joined by line feeds, each kept to its first bytes and a carriage
/// return that may end them; none when it cannot be opened.
std::optional<std::string> read_manifest_lines(const fs::path& path, std::string_view label) {
    std::error_code ec;
    os::File file = os::open_regular_for_reading(path, ec, os::FinalLink::followed);
    if (ec) return std::nullopt;
    std::string lines;
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::size_t count = 0, length = 0;
    while (count < manifest_header_lines) {
        const std::size_t got = file.read(chunk, ec);
        if (ec || got == 0) break;
        for (std::size_t i = 0; i < got && count < manifest_header_lines; ++i) {
            const char c = static_cast<char>(chunk[i]);
            if (c == '\n') {
                lines += c;
                ++count;
                length = 0;
                continue;
            }
            if (length <= manifest_line_bytes) lines += c;
            if (++length > manifest_longest_line) {
                VLM_LOG("viewer", warn, "{}: line {} is longer than {} bytes; the lines after it are not read", label,
                        count + 1, manifest_longest_line);
                return lines;
            }
        }
    }
    return lines;
}

std::string utf8_name(const fs::path& path) {
    const std::u8string name = path.filename().u8string();
    return {name.begin(), name.end()};
}

void scan_folder(const fs::path& folder, const std::string& edition, std::vector<AssetFile>& out,
                 std::vector<UnlistedEntry>& unlisted) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        VLM_LOG("viewer", debug, "scan_folder: {} is not a folder, skipped", log::path_text(folder));
        return;
    }
    // A folder that may not be read is not passed over in silence: the game would say its files
    // were not found.
    fs::directory_iterator listing(folder, ec);
    if (ec) {
        VLM_LOG("viewer", warn, "cannot list {}: {}", log::path_text(folder), ec.message());
        unlisted.push_back({folder, {}, ec.message()});
        return;
    }
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *listing;
        std::error_code type_error;
        if (!entry.is_regular_file(type_error) || type_error) {
            // Folders are the data set's own business (editions, maps); anything else of a game
            // file's name is kept with its reason, so that a pipe is not reported as missing.
            std::error_code folder_error;
            if (!type_error && entry.is_directory(folder_error)) continue;
            unlisted.push_back({entry.path(), upper_ascii(utf8_name(entry.path())),
                                type_error ? type_error.message() : formats::open_failure_text(entry.path(), ENOENT)});
            continue;
        }
        AssetFile file;
        file.path = entry.path();
        file.name = utf8_name(file.path);
        file.key = upper_ascii(file.name);
        file.edition = edition;
        file.kind = classify_name(file.key);
        std::error_code size_error;
        const std::uint64_t size = entry.file_size(size_error);
        file.size = size_error ? unknown_size : size;
        if (file.kind == AssetKind::voc_sound && !is_voc_file(file.path)) {
            VLM_LOG("viewer", debug, "{} is not a Creative Voice file; not listed", log::path_text(file.path));
            file.kind = AssetKind::other;
        }
        out.push_back(std::move(file));
    }
    if (ec) {
        VLM_LOG("viewer", warn, "listing {} stopped: {}", log::path_text(folder), ec.message());
        unlisted.push_back({folder, {}, ec.message()});
    }
}

struct EditionEntry {
    std::int32_t priority;
    std::string id;
    std::string language;
    fs::path folder;
    fs::path game_files; ///< the folder of the game's own files; "files" itself without install prefix
};

/// The import keeps a medium's paths below the edition's "files", so on a CD edition the game's own
/// files stand in its install prefix ("files/HD") and the medium's other files at "files". A prefix
/// that is not a relative folder of plain names is not followed.
fs::path game_folder(const fs::path& edition, std::string_view prefix) {
    const fs::path files = edition / "files";
    if (prefix.empty()) return files;
    const std::string_view folder = prefix.ends_with('/') ? prefix.substr(0, prefix.size() - 1) : prefix;
    if (content::normalize_manifest_path(folder) != folder || !content::detail::is_safe_medium_path(folder, "/")) {
        VLM_LOG("viewer", warn, "{}: install-prefix '{}' is not a folder below the edition's files; ignored",
                log::path_text(edition / "manifest.tsv"), log::printable(prefix));
        return files;
    }
    return files / content::path_from_utf8(folder);
}

} // namespace

std::string_view asset_kind_name(AssetKind kind) {
    return row_of(kind).name;
}

std::string_view asset_kind_group(AssetKind kind) {
    return row_of(kind).group;
}

std::string upper_ascii(std::string_view text) {
    // The same rule as the content library's file system, so that both find a name alike.
    return content::upper_key(text);
}

AssetKind classify_name(std::string_view key) {
    const std::size_t dot = key.rfind('.');
    if (key.empty() || dot == std::string_view::npos) return AssetKind::other;
    const std::string_view extension = key.substr(dot);
    const std::string_view before = key.substr(0, dot);
    if (extension.size() == 4) {
        if (extension == ".256") return AssetKind::picture_256;
        if (extension == ".LBM") return AssetKind::iff_picture;
        if (extension == ".COL") return AssetKind::col_palettes;
        if (extension == ".PAL") return AssetKind::pal_palette;
        if (extension == ".X32" && dot == 3 && key[0] == 'T' && key[1] == '0' && key[2] >= '1' && key[2] <= '8')
            return AssetKind::sprite_sheet;
    }
    if (key == "TILE.DAT") return AssetKind::sprite_directory;
    if (extension == ".M16") return AssetKind::font_16;
    if (extension == ".M08") return AssetKind::font_8;
    if (key == "R9.FMT") return AssetKind::window_layout;
    if (extension == ".TXT" && before.size() >= 4 && before.starts_with("DIAL")) return AssetKind::dialogue_texts;
    if (key == "PNAME.TXT") return AssetKind::speaker_titles;
    if (extension == ".VOC" || extension == ".CD") return AssetKind::voc_sound;
    if (extension == ".FLAC") return AssetKind::flac_track;
    return AssetKind::other;
}

bool is_voc_file(const fs::path& path) {
    const auto head = read_head(path, voc_signature.size());
    return head && *head == voc_signature;
}

ManifestHeader read_manifest_header(const fs::path& path) {
    const std::string label = log::to_utf8(path);
    const auto lines = read_manifest_lines(path, label);
    return lines ? parse_manifest_header(*lines, label) : ManifestHeader{};
}

ManifestHeader parse_manifest_header(std::string_view text, std::string_view label) {
    ManifestHeader header;
    std::string_view rest = text;
    for (std::size_t line_number = 0; line_number < manifest_header_lines && !rest.empty(); ++line_number) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = line.substr(0, manifest_line_bytes);
        if (line.starts_with(priority_key)) {
            const std::string_view value = line.substr(priority_key.size());
            if (const auto priority = leading_int32(value))
                header.priority = *priority;
            else
                VLM_LOG("viewer", warn, "{}: priority '{}' is not a number", label, log::printable(value, 64));
        } else if (line.starts_with(language_key)) {
            header.language = std::string(line.substr(language_key.size()));
        } else if (line.starts_with(install_prefix_key)) {
            header.install_prefix = std::string(line.substr(install_prefix_key.size()));
        } else if (line == install_prefix_key.substr(0, install_prefix_key.size() - 1)) {
            header.install_prefix.clear();
        }
    }
    return header;
}

std::string AssetFile::label() const {
    return edition.empty() ? name : fmt::format("{} [{}]", name, edition);
}

std::string AssetFile::stem() const {
    const std::size_t dot = key.rfind('.');
    return dot == std::string::npos ? key : key.substr(0, dot);
}

DataSet DataSet::scan(const fs::path& root) {
    VLM_LOG_SCOPE("DataSet::scan", "root={}", log::path_text(root));
    std::error_code ec;
    const fs::file_status status = fs::status(root, ec);
    if (ec || !fs::is_directory(status))
        throw std::runtime_error("data folder '" + log::path_text(root) + "' is not a folder" +
                                 (ec ? ": " + ec.message() : std::string()));

    DataSet set;
    set.root = root;
    const fs::path editions_folder = root / "editions";
    set.imported = fs::is_directory(editions_folder, ec);
    if (set.imported) {
        std::vector<EditionEntry> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(editions_folder)) {
            if (!entry.is_directory()) continue;
            ManifestHeader header = read_manifest_header(entry.path() / "manifest.tsv");
            found.push_back({header.priority, utf8_name(entry.path()), std::move(header.language), entry.path(),
                             game_folder(entry.path(), header.install_prefix)});
        }
        std::sort(found.begin(), found.end(), [](const EditionEntry& a, const EditionEntry& b) {
            return std::tie(a.priority, a.id, a.language) < std::tie(b.priority, b.id, b.language);
        });
        for (const EditionEntry& edition : found) {
            VLM_LOG("viewer", debug, "edition {} (priority {}, language '{}')", edition.id, edition.priority,
                    edition.language);
            set.editions.push_back(edition.id);
            set.languages.push_back(edition.language);
            scan_folder(edition.game_files, edition.id, set.files, set.unlisted);
            if (edition.game_files != edition.folder / "files")
                scan_folder(edition.folder / "files", edition.id, set.files, set.unlisted);
            scan_folder(edition.folder / "audio", edition.id, set.files, set.unlisted);
        }
    } else {
        scan_folder(root, {}, set.files, set.unlisted);
    }

    std::unordered_map<std::string_view, std::size_t> rank;
    for (std::size_t i = 0; i < set.editions.size(); ++i)
        rank.emplace(set.editions[i], i);
    const auto rank_of = [&](const AssetFile& file) {
        const auto it = rank.find(file.edition);
        return it == rank.end() ? (set.imported ? set.editions.size() : 0) : it->second;
    };
    std::stable_sort(set.files.begin(), set.files.end(), [&](const AssetFile& a, const AssetFile& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.key != b.key) return a.key < b.key;
        return rank_of(a) < rank_of(b);
    });
    set.first_of_key_.reserve(set.files.size());
    for (std::size_t i = 0; i < set.files.size(); ++i)
        set.first_of_key_.emplace(set.files[i].key, i);

    const auto listed = static_cast<std::size_t>(std::count_if(
        set.files.begin(), set.files.end(), [](const AssetFile& file) { return file.kind != AssetKind::other; }));
    VLM_LOG("viewer", info, "data folder {}: {} files, {} listed assets ({})", log::path_text(root), set.files.size(),
            listed, set.imported ? "imported layout" : "plain folder");
    return set;
}

const AssetFile* DataSet::find(std::string_view name) const {
    const auto it = first_of_key_.find(upper_ascii(name));
    return it == first_of_key_.end() ? nullptr : &files[it->second];
}

const AssetFile& DataSet::require(std::string_view name) const {
    if (const AssetFile* file = find(name)) return *file;
    if (const UnlistedEntry* entry = unlisted_file(name))
        throw std::runtime_error(fmt::format("{}: {}", log::path_text(entry->path), entry->reason));
    throw std::runtime_error(fmt::format("{} is not in the data folder {}", name, log::path_text(root)));
}

const UnlistedEntry* DataSet::unlisted_file(std::string_view name) const {
    const std::string key = upper_ascii(name);
    const auto it = std::find_if(unlisted.begin(), unlisted.end(),
                                 [&](const UnlistedEntry& entry) { return !entry.key.empty() && entry.key == key; });
    return it == unlisted.end() ? nullptr : &*it;
}

const UnlistedEntry* DataSet::unlisted_folder() const {
    const auto it =
        std::find_if(unlisted.begin(), unlisted.end(), [](const UnlistedEntry& entry) { return entry.key.empty(); });
    return it == unlisted.end() ? nullptr : &*it;
}

const AssetFile* DataSet::find_in_edition(std::string_view name, std::string_view edition) const {
    const std::string key = upper_ascii(name);
    for (const AssetFile& file : files)
        if (file.key == key && file.edition == edition) return &file;
    return nullptr;
}

std::size_t DataSet::index_of(std::string_view edition) const {
    if (!imported) return 0;
    const auto it = std::find(editions.begin(), editions.end(), edition);
    return static_cast<std::size_t>(it - editions.begin());
}

std::string_view DataSet::language_of(std::string_view edition) const {
    const std::size_t index = index_of(edition);
    if (!imported || index >= languages.size()) return {};
    return languages[index];
}

std::size_t DataSet::count(AssetKind kind) const {
    return static_cast<std::size_t>(
        std::count_if(files.begin(), files.end(), [&](const AssetFile& file) { return file.kind == kind; }));
}

} // namespace vlm::viewer
