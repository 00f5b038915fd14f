#include <vlm/core/support_bundle.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/core/version.hpp>

#include "crash_internal.hpp"

namespace vlm::crash {
namespace {

constexpr int bundle_name_attempts = 100;
constexpr std::size_t home_limit = 1024;
/// A path in the manifest is shown whole up to the longest path a system takes.
constexpr std::size_t manifest_path_limit = 4096;

bool is_name_byte(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' ||
           ch == '.';
}

char fold(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool matches_at(std::string_view text, std::size_t at, std::string_view spelling) {
    if (text.size() - at < spelling.size()) return false;
    for (std::size_t i = 0; i < spelling.size(); ++i)
        if (fold(text[at + i]) != fold(spelling[i])) return false;
    return true;
}

/// Replaces one spelling of the home folder by "~" in a text given in pieces. Whether a place
/// starts a match is known once the spelling and the byte after it are there, so only a tail
/// shorter than that waits for the next piece: a match across two pieces is found as in one text.
class SpellingReplacer {
public:
    explicit SpellingReplacer(std::string spelling) : spelling_(std::move(spelling)) {}

    /// Appends to `out` what the text so far decides; with `last` the text ends after `piece`.
    void feed(std::string_view piece, bool last, std::string& out) {
        pending_.append(piece);
        const std::string_view text = pending_;
        const char first = fold(spelling_.front());
        std::size_t i = 0;
        while (i < text.size()) {
            std::size_t at = i;
            while (at < text.size() && fold(text[at]) != first)
                ++at;
            out.append(text.substr(i, at - i));
            i = at;
            if (i == text.size()) break;
            if (!last && text.size() - i <= spelling_.size()) break; // undecided until more comes
            const std::size_t after = i + spelling_.size();
            if (matches_at(text, i, spelling_) && (after == text.size() || !is_name_byte(text[after]))) {
                out += '~';
                i = after;
            } else {
                // No match, or only the start of a longer name, such as another account that begins the same way.
                out += text[i++];
            }
        }
        pending_.erase(0, i);
    }

private:
    std::string spelling_;
    std::string pending_;
};

std::string replaced(std::string_view text, char from, std::string_view to) {
    std::string out;
    for (const char ch : text) {
        if (ch == from)
            out += to;
        else
            out += ch;
    }
    return out;
}

/// Replaces the home folder by "~" in its escaped, backslashed and plain spellings, one after the
/// other, in a text given in pieces of any size.
class Redaction {
public:
    explicit Redaction(std::string_view home) {
        if (home.empty()) return;
        const std::string backslashed = replaced(home, '/', "\\");
        const std::string escaped = replaced(backslashed, '\\', "\\\\");
        const std::string forward = replaced(home, '\\', "/");
        for (const std::string& spelling : {escaped, backslashed, forward})
            stages_.emplace_back(spelling);
    }

    /// The redacted text of what `piece` decides, valid until the next call; with `last` the text
    /// ends after `piece` and everything held back comes out.
    std::string_view feed(std::string_view piece, bool last) {
        std::string_view text = piece;
        for (std::size_t i = 0; i < stages_.size(); ++i) {
            std::string& out = buffers_[i % 2];
            out.clear();
            stages_[i].feed(text, last, out);
            text = out;
        }
        return text;
    }

private:
    std::vector<SpellingReplacer> stages_;
    std::string buffers_[2];
};

/// The text with the home folder replaced by "~".
std::string redact_home(std::string_view text, std::string_view home) {
    Redaction redaction(home);
    return std::string(redaction.feed(text, true));
}

void write_whole_file(const std::filesystem::path& to, std::string_view bytes, std::error_code& ec) {
    os::File out = os::create_or_truncate(to, os::Access::owner_only, ec);
    if (!out.is_open()) return;
    ec = out.write(bytes);
    if (!ec) ec = out.close();
}

/// Why a file that the opener refused as missing was refused: a folder gives the system's own
/// reason, a pipe, device or socket "not a regular file".
std::string refusal_reason(const std::filesystem::path& from, const std::error_code& ec) {
    if (ec != std::errc::no_such_file_or_directory) return ec.message();
    std::error_code status_error;
    const auto status = std::filesystem::status(from, status_error);
    if (status_error || !std::filesystem::exists(status)) return ec.message();
    if (std::filesystem::is_directory(status)) return std::make_error_code(std::errc::is_a_directory).message();
    return "not a regular file";
}

/// Copies a file in pieces, through the redaction when it is a text file, else byte for byte.
/// Gives the reason it failed, or nothing; an interrupt stops it between two pieces.
std::optional<std::string> copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to,
                                              bool text, std::string_view home) {
    std::error_code ec;
    // Only regular files, also where a link leads: the bundle picks up no device or pipe.
    os::File in = os::open_regular_for_reading(from, ec, os::FinalLink::followed);
    if (!in.is_open()) return refusal_reason(from, ec);
    os::File out = os::create_or_truncate(to, os::Access::owner_only, ec);
    if (!out.is_open()) return ec.message();
    std::optional<Redaction> redaction;
    if (text) redaction.emplace(home);
    std::vector<std::uint8_t> piece(support_bundle_piece_bytes);
    for (;;) {
        if (const auto interrupt = os::caught_interrupt()) return fmt::format("stopped by {}", interrupt->name);
        const std::size_t n = in.read(piece, ec);
        if (ec) return ec.message();
        std::string_view bytes(reinterpret_cast<const char*>(piece.data()), n);
        if (redaction) bytes = redaction->feed(bytes, n == 0);
        if (!bytes.empty() && (ec = out.write(bytes))) return ec.message();
        if (n == 0) break;
    }
    if ((ec = out.close())) return ec.message();
    return std::nullopt;
}

/// The user's home folder in UTF-8 without trailing separators, or empty when there is none to hide.
std::string home_folder() {
    std::string home;
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else {
        home = os::account_home();
    }
    if (home.empty() || home.size() >= home_limit) return {};
    while (home.size() > 1 && (home.back() == '/' || home.back() == '\\'))
        home.pop_back();
    // A root alone would turn every path into "~".
    if (home == "/" || home == "\\") return {};
    return home;
}

bool has_extension(const std::filesystem::path& path, std::initializer_list<std::string_view> extensions) {
    const std::string extension = path.extension().string();
    for (const auto e : extensions)
        if (extension == e) return true;
    return false;
}

/// A name or path as the manifest shows it: control bytes such as ESC in their escaped form.
std::string shown(const std::filesystem::path& path) {
    return log::printable(log::to_utf8(path), manifest_path_limit);
}

class Bundle {
public:
    /// `folder` is the part folder written into; `named` the bundle's own name, which messages show.
    Bundle(std::filesystem::path folder, std::filesystem::path named, std::string home)
        : folder_(std::move(folder)), named_(std::move(named)), home_(std::move(home)) {}

    void copy_into_bundle(const std::filesystem::path& source, const std::filesystem::path& sub_folder,
                          const std::string& prefix) {
        if (stopped()) return;
        const auto target_folder = folder_ / sub_folder;
        const auto target = target_folder / (prefix + log::to_utf8(source.filename()));
        std::error_code ec;
        std::filesystem::create_directories(target_folder, ec);
        std::optional<std::string> failure;
        if (ec)
            failure = ec.message();
        else
            failure = copy_file_contents(source, target, has_extension(source, {".txt", ".log"}), home_);
        if (stopped()) return; // the whole bundle goes, so no line is kept for it
        if (!failure) {
            ++copied_;
            manifest += fmt::format("{}/{}\n", shown(sub_folder), shown(target.filename()));
            return;
        }
        ++missing_;
        manifest += fmt::format("missing: {} ({})\n", shown(source), *failure);
        VLM_LOG("core", warn, "support bundle: cannot copy '{}' to '{}': {}", shown(source),
                shown(named_ / sub_folder / target.filename()), *failure);
    }

    /// Whether an interrupt came, after which nothing more is copied and the bundle is dropped.
    static bool stopped() { return os::caught_interrupt().has_value(); }

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& named() const { return named_; }
    const std::string& home() const { return home_; }
    std::uint64_t copied() const { return copied_; }
    std::uint64_t missing() const { return missing_; }

    std::string manifest;

private:
    std::filesystem::path folder_;
    std::filesystem::path named_;
    std::string home_;
    std::uint64_t copied_ = 0;
    std::uint64_t missing_ = 0;
};

std::string stamp_now() {
    FixedText<32> stamp;
    format_utc_stamp(utc_now(), stamp);
    return std::string(stamp.view());
}

void fail(std::string* error, const std::string& message) {
    VLM_LOG("core", error, "{}", message);
    if (error) *error = message;
}

/// The folder that a bundle is written into before it is whole: hidden beside the bundles and
/// named with the writing process, so that an interrupt or a failure leaves no half bundle under a
/// bundle's name. `held` receives it open and locked: no clean-up takes it while the bundle is
/// written, also not one of another pid namespace where the process id says nothing; a name that
/// another writer holds is passed over.
std::filesystem::path create_part_folder(const std::filesystem::path& out_dir, const std::string& base, os::File& held,
                                         std::string* error) {
    // The bundle's files lie two folders below `out_dir`: its part folder and a sub-folder. A path
    // that the system would refuse part way is refused before the first folder is made.
    std::error_code ec = os::path_room(out_dir, 2 * os::path_room_margin);
    if (!ec) std::filesystem::create_directories(out_dir, ec);
    const std::string part_base = "." + base + "." + std::to_string(os::process_id());
    std::filesystem::path folder = out_dir / (part_base + ".part");
    for (int n = 0; !ec && n < bundle_name_attempts; ++n) {
        folder = out_dir / (n == 0 ? part_base + ".part" : part_base + "-" + std::to_string(n) + ".part");
        if (!std::filesystem::create_directory(folder, ec)) continue;
        std::error_code lock_error;
        held = os::hold_folder(folder, lock_error);
        if (held.is_open()) return folder;
    }
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    fail(error,
         fmt::format("cannot create support bundle folder '{}': {}", log::path_text(out_dir / base), ec.message()));
    return {};
}

constexpr std::string_view bundle_prefix = "velmora-support-";
constexpr std::string_view part_ending = ".part";

/// The part folders this process is writing, which no clean-up takes for a killed run's.
struct LivePartFolders {
    std::mutex mutex;
    std::set<std::string> names;
};

LivePartFolders& live_part_folders() {
    static LivePartFolders live;
    return live;
}

/// Keeps a part folder's name known as this process's own while the bundle is written. Made with
/// the registry's lock held, taken for the clean-up and the folder's creation, so that no clean-up
/// sees the folder before it is known.
class LivePartFolder {
public:
    explicit LivePartFolder(std::string name) : name_(std::move(name)) { live_part_folders().names.insert(name_); }
    LivePartFolder(const LivePartFolder&) = delete;
    LivePartFolder& operator=(const LivePartFolder&) = delete;
    ~LivePartFolder() {
        const std::lock_guard lock(live_part_folders().mutex);
        live_part_folders().names.erase(name_);
    }

private:
    std::string name_;
};

bool all_digits(std::string_view text) {
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

/// The stamp and the process id of a bundle's part folder ".velmora-support-<stamp>.<pid>[-<n>].part";
/// none for any other name and for id 0, which is no process's.
std::optional<std::pair<std::string, std::uint64_t>> part_folder_stamp(const std::string& entry) {
    const std::string head = "." + std::string(bundle_prefix);
    if (!entry.starts_with(head) || !entry.ends_with(part_ending)) return std::nullopt;
    const std::string_view middle =
        std::string_view(entry).substr(head.size(), entry.size() - head.size() - part_ending.size());
    const std::size_t dot = middle.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string_view tag = middle.substr(dot + 1);
    if (const std::size_t dash = tag.find('-'); dash != std::string_view::npos) {
        if (!all_digits(tag.substr(dash + 1))) return std::nullopt;
        tag = tag.substr(0, dash);
    }
    if (!all_digits(tag)) return std::nullopt;
    const std::uint64_t pid = std::stoull(std::string(tag));
    if (pid == 0) return std::nullopt;
    return std::pair{std::string(middle.substr(0, dot)), pid};
}

/// Where the file system takes no lock: whether no running bundle writes the part folder `entry` of
/// process `pid`: its process has ended, or it has this process's id and this process is not
/// writing it (a run with the same id left it; in a container every run is process 1).
bool part_folder_ended(const std::string& entry, std::uint64_t pid) {
    if (pid == os::process_id()) return !live_part_folders().names.contains(entry); // the caller holds the lock
    return !os::process_running(pid);
}

/// Whether `name` is one a bundle writer gives a file in its folder `sub_folder`: any log file's,
/// a crash report's "crash-...", and an extra file's "<number>-...".
bool bundle_file_name(std::string_view sub_folder, std::string_view name) {
    if (sub_folder == "crash") return name.starts_with("crash-");
    if (sub_folder == "extra") {
        const std::size_t dash = name.find('-');
        return dash != std::string_view::npos && all_digits(name.substr(0, dash));
    }
    return true;
}

/// Whether `folder` holds only what a bundle writer puts there: manifest.txt and the folders logs,
/// crash and extra with regular files of its names in them; no link anywhere.
bool holds_bundle_layout(const std::filesystem::path& folder) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec) return false;
        const std::string name = log::to_utf8(it->path().filename());
        if (name == "manifest.txt" && std::filesystem::is_regular_file(status)) continue;
        if ((name != "logs" && name != "crash" && name != "extra") || !std::filesystem::is_directory(status))
            return false;
        for (std::filesystem::directory_iterator file(it->path(), ec); !ec && file != end; file.increment(ec)) {
            const auto file_status = file->symlink_status(ec);
            if (ec || !std::filesystem::is_regular_file(file_status) ||
                !bundle_file_name(name, log::to_utf8(file->path().filename())))
                return false;
        }
        if (ec) return false;
    }
    return !ec;
}

/// Removes what killed bundle writers left in `out_dir`: their part folders that hold only a
/// bundle's files, and the empty folders of the same stamps that they had taken as their bundles'
/// names. A part folder with anything else in it stays, and so do the empty folders of its stamp.
void clear_killed_bundles(const std::filesystem::path& out_dir) {
    std::error_code ec;
    std::vector<std::filesystem::path> parts;
    // Each left part folder is removed under its lock, which no running writer holds.
    std::vector<os::File> holds;
    std::set<std::string> stamps;
    for (std::filesystem::directory_iterator it(out_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = log::to_utf8(it->path().filename());
        const auto stamp = part_folder_stamp(entry);
        if (!stamp) continue;
        std::error_code status_error;
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(it->path(), status_error))) continue;
        // Never a mount point, nor a folder holding one, a link or a special file: those are the user's.
        os::File hold = os::take_for_clean_up(it->path(), [&] { return part_folder_ended(entry, stamp->second); });
        if (!hold.is_open() || !holds_bundle_layout(it->path())) continue;
        parts.push_back(it->path());
        holds.push_back(std::move(hold));
        stamps.insert(stamp->first);
    }
    std::vector<std::filesystem::path> named;
    for (std::filesystem::directory_iterator it(out_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = log::to_utf8(it->path().filename());
        if (!entry.starts_with(bundle_prefix)) continue;
        std::string_view rest = std::string_view(entry).substr(bundle_prefix.size());
        for (const std::string& stamp : stamps) {
            if (!rest.starts_with(stamp)) continue;
            const std::string_view after = rest.substr(stamp.size());
            if (after.empty() || (after.front() == '-' && all_digits(after.substr(1)))) named.push_back(it->path());
        }
    }
    for (const auto& part : parts) {
        ec = os::remove_tree(part);
        if (ec)
            VLM_LOG("core", warn, "support bundle: cannot remove '{}' that an interrupted bundle left: {}", shown(part),
                    ec.message());
        else
            VLM_LOG("core", info, "support bundle: removed '{}' that an interrupted bundle left", shown(part));
    }
    for (const auto& folder : named) {
        std::error_code status_error;
        // Only an empty folder, never through a link: a bundle of that name stays.
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, status_error)) ||
            !std::filesystem::is_empty(folder, status_error) || status_error)
            continue;
        std::filesystem::remove(folder, status_error);
    }
}

/// Gives the whole bundle in `part` its name; a bundle of the same second gets "-1", "-2" and so
/// on, so that two bundles never mix their files. The name is taken as an empty folder first, which
/// the rename then replaces at once: another bundle can neither take it meanwhile nor be replaced.
std::filesystem::path name_bundle(const std::filesystem::path& part, const std::filesystem::path& out_dir,
                                  const std::string& base, std::string* error) {
    std::filesystem::path folder = out_dir / base;
    std::error_code ec;
    for (int n = 0; !ec && n < bundle_name_attempts; ++n) {
        folder = out_dir / (n == 0 ? base : base + "-" + std::to_string(n));
        if (!std::filesystem::create_directory(folder, ec)) continue;
        std::filesystem::rename(part, folder, ec);
        if (!ec) return folder;
        std::error_code ignored;
        std::filesystem::remove(folder, ignored);
    }
    if (!ec) ec = std::make_error_code(std::errc::file_exists); // every name of this second is taken
    fail(error, fmt::format("cannot create support bundle folder '{}': {}", log::path_text(folder), ec.message()));
    return {};
}

void add_crash_reports(Bundle& bundle) {
    bundle.manifest += "\n[crash reports]\n";
    const auto dir = report_dir();
    if (dir.empty()) {
        bundle.manifest += "(crash handler not installed)\n";
        return;
    }
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        bundle.manifest += fmt::format("(cannot list '{}': {})\n", log::path_text(dir), ec.message());
        return;
    }
    for (const std::filesystem::directory_iterator end; it != end;) {
        // A link counts as the file it leads to; a broken one is no report.
        const auto status = it->status(ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw std::filesystem::filesystem_error("directory_entry::status", it->path(), ec);
        const std::string name = log::to_utf8(it->path().filename());
        if (!ec && std::filesystem::is_regular_file(status) && name.size() >= 6 && name.starts_with("crash-") &&
            has_extension(it->path(), {".txt", ".dmp"}))
            bundle.copy_into_bundle(it->path(), "crash", "");
        it.increment(ec);
        if (ec) throw std::filesystem::filesystem_error("directory_iterator::operator++", dir, ec);
    }
}

void add_app_info(Bundle& bundle, const AppInfo& extra_info) {
    bundle.manifest += "\n[app info]\n";
    // Called without the crash state's lock, so that a slow provider blocks nobody.
    const auto provider = detail::installed_app_info();
    if (!provider) {
        if (extra_info.empty()) bundle.manifest += "(no provider installed)\n";
    } else {
        try {
            for (const auto& [key, value] : provider())
                bundle.manifest += detail::app_info_line(key, value);
        } catch (const std::exception& e) {
            bundle.manifest += detail::app_info_failure_line(e.what());
            VLM_LOG("core", warn, "support bundle: app info provider failed: {}", log::printable(e.what(), 4096));
        }
    }
    for (const auto& [key, value] : extra_info)
        bundle.manifest += detail::app_info_line(key, value);
}

} // namespace

std::filesystem::path write_support_bundle(const std::filesystem::path& out_dir,
                                           std::span<const std::filesystem::path> extra_files, std::string* error,
                                           const AppInfo& extra_info) {
    VLM_LOG_SCOPE("SupportBundle", "out={} extra_files={} extra_info={}", log::path_text(out_dir), extra_files.size(),
                  extra_info.size());
    log::flush();
    const std::string base = std::string(bundle_prefix) + stamp_now();
    std::filesystem::path part;
    std::optional<LivePartFolder> live;
    // Held from the part folder's making to its rename or removal.
    os::File held;
    {
        const std::lock_guard lock(live_part_folders().mutex);
        clear_killed_bundles(out_dir);
        part = create_part_folder(out_dir, base, held, error);
        if (part.empty()) return {};
        live.emplace(log::to_utf8(part.filename()));
    }
    // Whatever ends the writing before the bundle has its name takes the part folder with it.
    struct RemovePart {
        std::filesystem::path folder;
        ~RemovePart() {
            if (!folder.empty()) os::remove_tree(folder);
        }
    } remove_part{part};

    Bundle bundle(part, out_dir / base, home_folder());
    FixedText<64> created;
    format_utc_text(utc_now(), created);
    bundle.manifest =
        fmt::format("Velmora support bundle\nversion: {}\ncreated: {}\n", core::version_text(), created.view());

    bundle.manifest += "\n[logs]\n";
    for (const auto& file : log::log_files())
        bundle.copy_into_bundle(file, "logs", "");

    add_crash_reports(bundle);
    add_app_info(bundle, extra_info);

    bundle.manifest += "\n[extra files]\n";
    for (std::size_t i = 0; i < extra_files.size(); ++i)
        bundle.copy_into_bundle(extra_files[i], "extra", std::to_string(i + 1) + "-");

    bundle.manifest += "\nZip archives are planned; for now send this whole folder.\n";

    if (const auto interrupt = os::caught_interrupt()) {
        fail(error, fmt::format("support bundle: stopped by {}; nothing was kept", interrupt->name));
        return {};
    }
    const auto manifest_path = part / "manifest.txt";
    std::error_code ec;
    write_whole_file(manifest_path, redact_home(bundle.manifest, bundle.home()), ec);
    if (ec) {
        // A bundle without its manifest cannot be read by whoever receives it.
        fail(error, fmt::format("support bundle: cannot write '{}': {}", shown(bundle.named() / "manifest.txt"),
                                ec.message()));
        return {};
    }
    const auto folder = name_bundle(part, out_dir, base, error);
    if (folder.empty()) return {};
    remove_part.folder.clear();
    VLM_LOG("core", info, "support bundle written to '{}': {} files copied, {} missing", log::path_text(folder),
            bundle.copied(), bundle.missing());
    return folder;
}

} // namespace vlm::crash
