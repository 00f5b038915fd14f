/*
 * Reads and writes edition manifests, which are tab-separated text with one key per line, and
 * keeps the parsed editions in a database. The parser checks each line as it reads it, then sorts
 * the lists and checks the edition as a whole, so lookups can rely on sorted, unique paths. Path
 * normalisation gives manifest paths one spelling, and comparisons are plain byte comparisons
 * after that. The database takes editions from built-in texts or from a folder, holds one per id
 * and orders them by priority. Bad input ends in a ContentError that names the source and, for
 * parse errors, the line.
 */
#include <vlm/content/edition.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>

namespace vlm::content {
namespace {

// Starts with '#', so the parser skips it when a written manifest is read back.
constexpr std::string_view header_comment =
    "# Velmora edition manifest (docs/installer.md): file names, sizes and SHA-256 only, no game data.";

// Upper-case hex is refused because digests are compared as text, where "AB" and "ab" would
// differ.
bool is_digest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_edition_id(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

/// A decimal number that is the whole text: digits only, one leading '-' for signed types.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
    // A sign on an unsigned type is refused here. For signed types it is set aside for the digit
    // check, but the conversion below reads the full text and so keeps it.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative && !std::numeric_limits<T>::is_signed) return std::nullopt;
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow ends here: "4294967296" is all digits but does not fit 32 unsigned bits, so it
    // gives no value. Leading zeros are accepted, so "007" is 7.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// Why a normalised path could lead out of the folder it is joined to, or is no file name at all.
std::optional<std::string_view> unsafe_path_reason(std::string_view path) {
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return "a control byte";
        if (c == ':') return "a ':'";
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component == ".") return "a '.' component";
        if (component == "..") return "a '..' component";
        // Steps past the '/'. After the last component this becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return std::nullopt;
}

// Parses one manifest. It holds views of the text and the source name, so both must outlive it,
// and parse() moves the result out, so an instance serves for one call.
class ManifestParser {
public:
    ManifestParser(std::string_view text, std::string_view source) : text_(text), source_(source) {}

    Edition parse() {
        std::size_t start = 0;
        while (start < text_.size()) {
            const std::size_t newline = text_.find('\n', start);
            const std::size_t end = newline == std::string_view::npos ? text_.size() : newline;
            std::string_view line = text_.substr(start, end - start);
            // Drops one carriage return, so files with CRLF line ends read the same as those with
            // LF.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Blank and comment lines are counted as well, so the number in an error matches what
            // an editor shows. Errors from the final checks carry the number of the last line.
            ++line_;
            if (!line.empty() && line.front() != '#') read_line(line);
            start = end + 1;
        }
        check_whole();
        return std::move(edition_);
    }

private:
    // Does not return, which is what lets callers test an optional, call this and then dereference
    // the optional without an else.
    template <typename... Args>
    [[noreturn]] void fail(fmt::format_string<Args...> format, Args&&... args) const {
        // The values quoted come from the file, which may hold any bytes.
        throw ContentError(fmt::format("{}:{}: {}", source_, line_,
                                       vlm::log::printable(fmt::format(format, std::forward<Args>(args)...), 1024)));
    }

    void require_safe(std::string_view what, std::string_view path) const {
        if (const auto reason = unsafe_path_reason(path))
            fail("{} '{}' must stay inside the edition's folder: it holds {}", what, vlm::log::printable(path),
                 *reason);
    }

    void read_line(std::string_view line) {
        std::vector<std::string_view> fields;
        std::size_t start = 0;
        while (true) {
            const std::size_t tab = line.find('\t', start);
            // Empty fields are kept, so two tabs in a row make an empty value and change the count
            // checked below. "audio\t2\t100\t<digest>" gives the key and three values.
            fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        const std::string_view key = fields.front();
        const std::span<const std::string_view> values(fields.begin() + 1, fields.end());

        // Checking the key first gives an unknown key its own message instead of one about its
        // value count. It also guards the last branch below, which takes whatever is left as
        // "file": a key added here needs its own branch and, unless it has one value, its own
        // count.
        static constexpr std::array<std::string_view, 13> keys = {
            "format", "id",       "name",       "language",       "medium", "priority", "status",
            "exe",    "exe-size", "exe-sha256", "install-prefix", "audio",  "file"};
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) fail("unknown key '{}'", key);

        // Handled before the count check because the prefix may be absent: the bare key, or the
        // key with an empty value, means no prefix.
        if (key == "install-prefix") {
            if (values.size() > 1) fail("'install-prefix' takes at most one value");
            const std::string prefix = values.empty() ? std::string() : normalize_manifest_path(values[0]);
            require_safe("install-prefix", prefix);
            // The closing '/' makes the later prefix test compare whole folder names. "game\sub"
            // is stored as "GAME/SUB/", and reading that form back gives the same result.
            edition_.install_prefix = prefix.empty() ? prefix : prefix + "/";
            return;
        }
        // The branches below index values without further tests, so they depend on this count
        // being exact.
        const std::size_t wanted = key == "audio" ? 3 : key == "file" ? 4 : 1;
        if (values.size() != wanted) fail("'{}' needs {} tab-separated value(s), found {}", key, wanted, values.size());
        const std::string_view value = values[0];

        if (key == "format") {
            // Compared as text, so "01" is refused too.
            if (value != "1") fail("unsupported manifest format '{}' (this build reads format 1)", value);
            seen_format_ = true;
        } else if (key == "id") {
            if (!is_edition_id(value)) fail("edition id '{}' must be lower-case letters, digits and '-'", value);
            edition_.id = value;
        } else if (key == "name") {
            edition_.name = value;
        } else if (key == "language") {
            edition_.language = value;
        } else if (key == "medium") {
            if (value != "cd" && value != "floppy") fail("medium '{}' must be 'cd' or 'floppy'", value);
            edition_.medium = value;
        } else if (key == "priority") {
            const auto priority = parse_number<std::int32_t>(value);
            if (!priority) fail("priority '{}' is not a number", value);
            edition_.priority = *priority;
        } else if (key == "status") {
            if (value == "full")
                edition_.status = EditionStatus::full;
            else if (value == "exe-only")
                edition_.status = EditionStatus::exe_only;
            else
                fail("status '{}' must be 'full' or 'exe-only'", value);
        } else if (key == "exe") {
            // Unlike a file path, the exe path is normalised silently, so it may be written with
            // backslashes or in lower case. The result has to match the spelling in the file list.
            std::string exe = normalize_manifest_path(value);
            require_safe("exe", exe);
            edition_.exe = std::move(exe);
        } else if (key == "exe-size") {
            // Zero is accepted here but refused by the final checks, which use it to mean that the
            // line is missing.
            const auto size = parse_number<std::uint64_t>(value);
            if (!size) fail("exe-size '{}' is not a number", value);
            edition_.exe_size = *size;
        } else if (key == "exe-sha256") {
            if (!is_digest(value)) fail("exe-sha256 '{}' is not 64 lower-case hex digits", value);
            edition_.exe_sha256 = value;
        } else if (key == "audio") {
            const auto track = parse_number<std::int32_t>(values[0]);
            const auto sectors = parse_number<std::uint32_t>(values[1]);
            // The range test follows the null test in the same condition, so the track is not read
            // when its number failed to parse.
            if (!track || *track < 1 || *track > 99 || !sectors)
                fail("audio track '{}' / sectors '{}' invalid", values[0], values[1]);
            if (!is_digest(values[2])) fail("audio sha256 '{}' is not 64 lower-case hex digits", values[2]);
            edition_.audio.push_back({*track, *sectors, std::string(values[2])});
        } else { // file
            const auto kind = parse_file_kind(values[0]);
            if (!kind) fail("file kind '{}' must be game, map, media or extra", values[0]);
            const auto size = parse_number<std::uint64_t>(values[1]);
            if (!size) fail("file size '{}' is not a number", values[1]);
            if (!is_digest(values[2])) fail("file sha256 '{}' is not 64 lower-case hex digits", values[2]);
            const std::string normal = normalize_manifest_path(values[3]);
            // File paths must already be in normal form: "data\a.dat" is refused and the message
            // shows "DATA/A.DAT". Two spellings of one file therefore cannot slip past the
            // duplicate check.
            if (normal.empty() || normal != values[3])
                fail("file path '{}' is not normalized (expected '{}')", values[3], normal);
            require_safe("file path", normal);
            edition_.files.push_back({normal, *kind, *size, std::string(values[2])});
        }
    }

    // Runs after the last line because keys may come in any order. The steps here are ordered too:
    // sorting brings duplicates together and makes the binary search in find_file valid.
    void check_whole() {
        Edition& e = edition_;
        if (!seen_format_) fail("missing 'format' line");
        if (e.id.empty() || e.name.empty() || e.language.empty() || e.medium.empty() || e.exe.empty() ||
            e.exe_sha256.empty() || e.exe_size == 0)
            fail("edition '{}' lacks one of id, name, language, medium, exe, exe-size, exe-sha256", e.id);

        std::stable_sort(e.files.begin(), e.files.end(),
                         [](const ManifestFile& a, const ManifestFile& b) { return a.path < b.path; });
        const auto same_file = std::adjacent_find(e.files.begin(), e.files.end(),
                                                  [](const auto& a, const auto& b) { return a.path == b.path; });
        if (same_file != e.files.end()) fail("file '{}' is listed twice", same_file->path);

        std::stable_sort(e.audio.begin(), e.audio.end(),
                         [](const ManifestAudio& a, const ManifestAudio& b) { return a.track < b.track; });
        const auto same_track = std::adjacent_find(e.audio.begin(), e.audio.end(),
                                                   [](const auto& a, const auto& b) { return a.track == b.track; });
        if (same_track != e.audio.end()) fail("audio track {} is listed twice", same_track->track);

        const bool full = e.status == EditionStatus::full;
        // True in two cases: a full edition without files, and an exe-only edition that lists
        // some.
        if (full == e.files.empty())
            fail("edition '{}': status {} but {} file lines", e.id, full ? "full" : "exe-only", e.files.size());
        // The exe is described twice in a full manifest, by its own keys and by its file line, and
        // the two must agree. An exe-only edition has no file line to compare with.
        if (full) {
            const ManifestFile* exe = e.find_file(e.exe);
            if (!exe) fail("exe '{}' is not in the file list", e.exe);
            if (exe->size != e.exe_size || exe->sha256 != e.exe_sha256)
                fail("exe-size/exe-sha256 ({}, {}) differ from the file line ({}, {})", e.exe_size, e.exe_sha256,
                     exe->size, exe->sha256);
        }
        // With the prefix "GAME/", the exe "GAMES/X.EXE" is refused, because the prefix includes
        // its slash.
        if (!e.install_prefix.empty() && !e.exe.starts_with(e.install_prefix))
            fail("exe '{}' lies outside install-prefix '{}'", e.exe, e.install_prefix);
    }

    std::string_view text_;
    std::string_view source_;
    std::size_t line_ = 0;
    bool seen_format_ = false;
    Edition edition_;
};

} // namespace

std::string_view file_kind_name(FileKind kind) {
    // There is no default case, so compilers that warn about unhandled enumerators can point here
    // when a kind is added. The "?" is left for values outside the enumeration.
    switch (kind) {
    case FileKind::game:
        return "game";
    case FileKind::map:
        return "map";
    case FileKind::media:
        return "media";
    case FileKind::extra:
        return "extra";
    }
    return "?";
}

// Inverts file_kind_name by trying the kinds in this list, so a new kind has to be added here as
// well or manifests that use it are refused.
std::optional<FileKind> parse_file_kind(std::string_view name) {
    for (const FileKind kind : {FileKind::game, FileKind::map, FileKind::media, FileKind::extra})
        if (file_kind_name(kind) == name) return kind;
    return std::nullopt;
}

// Binary search, so the files must be sorted by path, as the parser leaves them. The path has to
// be in normal form because bytes are compared exactly. The pointer refers into the edition's own
// list and lasts no longer than that list stays unchanged.
const ManifestFile* Edition::find_file(std::string_view path) const {
    const auto it = std::lower_bound(files.begin(), files.end(), path,
                                     [](const ManifestFile& file, std::string_view p) { return file.path < p; });
    return it != files.end() && it->path == path ? &*it : nullptr;
}

Edition parse_edition_manifest(std::string_view text, std::string_view source_name) {
    return ManifestParser(text, source_name).parse();
}

// Writes the values as they are, without checks or escapes. A tab or line break inside a value
// would split it into other fields or lines when read back; edition_name_problem detects these in
// a name.
std::string write_edition_manifest(const Edition& e) {
    std::string out;
    auto line = [&out](std::string_view format, auto&&... args) {
        fmt::format_to(std::back_inserter(out), fmt::runtime(format), args...);
        out += '\n';
    };
    line("{}", header_comment);
    line("format\t1");
    line("id\t{}", e.id);
    line("name\t{}", e.name);
    line("language\t{}", e.language);
    line("medium\t{}", e.medium);
    line("priority\t{}", e.priority);
    line("status\t{}", e.status == EditionStatus::exe_only ? "exe-only" : "full");
    line("exe\t{}", e.exe);
    line("exe-size\t{}", e.exe_size);
    line("exe-sha256\t{}", e.exe_sha256);
    // An empty prefix is written as the bare key, which the parser accepts as no prefix.
    if (e.install_prefix.empty())
        line("install-prefix");
    else
        line("install-prefix\t{}", e.install_prefix);
    if (!e.audio.empty()) {
        line("# audio\t<track>\t<sectors>\t<pcm sha256>");
        for (const ManifestAudio& a : e.audio)
            line("audio\t{}\t{}\t{}", a.track, a.sectors, a.pcm_sha256);
    }
    if (!e.files.empty()) {
        line("# file\t<kind>\t<size>\t<sha256>\t<path>");
        for (const ManifestFile& f : e.files)
            line("file\t{}\t{}\t{}\t{}", file_kind_name(f.kind), f.size, f.sha256, f.path);
    }
    return out;
}

// Returns an empty view for a usable name, otherwise a phrase for what the name holds. The checks
// run from specific to general, so a tab is reported as a tab and not as a control character.
std::string_view edition_name_problem(std::string_view name) {
    if (name.empty()) return "nothing";
    for (const char c : name) {
        if (c == '\t') return "a tab";
        if (c == '\n' || c == '\r') return "a line break";
        if (c == '\x1b') return "ESC";
    }
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return "a control character";
    // What is left for the printable text to escape lies beyond ASCII.
    if (vlm::log::printable(name, name.size()) == name) return {};
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(name[k]); };
        // U+0080 to U+009F are encoded as C2 80 to C2 9F, so U+0085 appears as C2 85. The bytes
        // are read as unsigned, since a signed char would not equal 0xC2.
        if (b(i) == 0xC2 && b(i + 1) >= 0x80 && b(i + 1) <= 0x9F) return "a C1 control";
        // U+2028 is E2 80 A8 and U+2029 is E2 80 A9. The length test comes before the third byte
        // is read, because the loop guarantees just two.
        if (b(i) == 0xE2 && i + 2 < name.size() && b(i + 1) == 0x80 && (b(i + 2) == 0xA8 || b(i + 2) == 0xA9))
            return "U+2028 or U+2029";
    }
    return "bytes that are not UTF-8";
}

// Leading, trailing and repeated separators vanish: "\Data\\x.dat\" becomes "DATA/X.DAT". Just
// ASCII letters are raised, which leaves multi-byte UTF-8 intact and the result independent of the
// locale. "." and ".." components are kept, so callers still need their own check for them.
// Normalising a second time changes nothing.
std::string normalize_manifest_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c == '/' || c == '\\') {
            if (!out.empty() && out.back() != '/') out += '/';
        } else if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

bool is_options_file(const ManifestFile& file) {
    const std::size_t slash = file.path.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(file.path) : std::string_view(file.path).substr(slash + 1);
    // Looks at the last component, so the folder does not matter, and normalising makes the match
    // ignore ASCII case. The length test spares other names the string copy.
    return name.size() == 7 && normalize_manifest_path(name) == "DIP.DAT";
}

// An edition with a known id replaces the earlier one, so the last one added wins. The list is
// sorted again by priority and then id, which makes the order independent of the order of adding.
// Pointers obtained from find or by_exe must not be kept across this call.
void EditionDb::add(Edition edition) {
    VLM_LOG("content", debug, "edition {} ({}): {} files, {} audio tracks, priority {}", edition.id, edition.name,
            edition.files.size(), edition.audio.size(), edition.priority);
    std::erase_if(editions_, [&](const Edition& e) { return e.id == edition.id; });
    editions_.push_back(std::move(edition));
    std::stable_sort(editions_.begin(), editions_.end(), [](const Edition& a, const Edition& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.id < b.id;
    });
}

const Edition* EditionDb::find(std::string_view id) const {
    const auto it = std::find_if(editions_.begin(), editions_.end(), [&](const Edition& e) { return e.id == id; });
    return it == editions_.end() ? nullptr : &*it;
}

// Several editions can share one program file, so all matches are returned, lowest priority number
// first. The digest must be lower-case hex, as the parser stores it.
std::vector<const Edition*> EditionDb::by_exe(std::uint64_t size, std::string_view sha256) const {
    std::vector<const Edition*> found;
    for (const Edition& e : editions_)
        if (e.exe_size == size && e.exe_sha256 == sha256) found.push_back(&e);
    return found;
}

void EditionDb::load_dir(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const std::string folder_text = vlm::log::path_text(folder);
    VLM_LOG_SCOPE("LoadEditionDir", "dir={}", folder_text);

    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) throw ContentError(fmt::format("cannot list edition folder '{}': {}", folder_text, error.message()));
    std::vector<fs::path> manifests;
    for (; it != fs::directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        // The extension is compared exactly, so "X.TSV" is warned about and skipped on any
        // platform. Subfolders and other non-regular entries are passed over silently.
        if (it->path().extension() == ".tsv")
            manifests.push_back(it->path());
        else
            VLM_LOG("content", warn, "'{}' is not read as a manifest: manifest names end in .tsv",
                    vlm::log::path_text(it->path()));
    }
    // Directory order is unspecified. Since a later edition replaces an earlier one with the same
    // id, sorting makes the outcome repeatable.
    std::sort(manifests.begin(), manifests.end());

    for (const fs::path& path : manifests) {
        const std::string name = vlm::log::path_text(path);
        // Cleared so that the failure text below cannot pick up an error number left by an earlier
        // call.
        errno = 0;
        std::ifstream in(path, std::ios::binary);
        if (!in)
            throw ContentError(
                fmt::format("cannot open edition manifest '{}': {}", name, formats::open_failure_text(path, errno)));
        std::error_code size_error;
        const std::uint64_t size = fs::file_size(path, size_error);
        if (size_error)
            throw ContentError(fmt::format("cannot read edition manifest '{}': {}", name, size_error.message()));
        // The size is checked before the buffer is allocated, so an oversized file costs no
        // memory.
        if (size > max_edition_manifest_bytes)
            throw ContentError(fmt::format("edition manifest '{}': {} bytes, more than the limit of {}", name, size,
                                           max_edition_manifest_bytes));
        std::string text(static_cast<std::size_t>(size), '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        // Catches a file that shrank after its size was taken; the rest of the buffer would
        // otherwise reach the parser as zero bytes.
        if (static_cast<std::uint64_t>(in.gcount()) != size)
            throw ContentError(fmt::format("cannot read edition manifest '{}': it ended after {} of {} bytes", name,
                                           in.gcount(), size));
        // Added one at a time: if a later manifest fails, the editions from earlier ones stay in
        // the database.
        add(parse_edition_manifest(text, name));
    }
    VLM_LOG("content", info, "loaded {} edition manifest(s) from {}", manifests.size(), folder_text);
}

std::span<const BuiltinManifest> builtin_manifest_texts() {
    // The file lists, program-file digests and track digests are recorded from reference copies of each
    // edition with the make-manifest command. Until a row's data is recorded its file name stays empty,
    // so the row is skipped and the edition is known only through manifests loaded from a folder.
    static constexpr std::array<BuiltinManifest, 7> rows = {{
        {"", ""}, // de-cd.tsv
        {"", ""}, // de-floppy-v106.tsv
        {"", ""}, // en-floppy-a.tsv
        {"", ""}, // en-floppy-v1122.tsv
        {"", ""}, // fr-cd.tsv
        {"", ""}, // us-cd-mav.tsv
        {"", ""}, // us-mav-netplay.tsv
    }};
    // The table is static, so the returned span stays valid after the call.
    return rows;
}

EditionDb builtin_editions() {
    EditionDb db;
    for (const BuiltinManifest& row : builtin_manifest_texts()) {
        if (row.file_name.empty()) continue;
        // The formatted source name is a temporary that lives until this statement ends, which
        // covers the parser's view of it.
        db.add(parse_edition_manifest(row.text, fmt::format("builtin:{}", row.file_name)));
    }
    return db;
}

} // namespace vlm::content
