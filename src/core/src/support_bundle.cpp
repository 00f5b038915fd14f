#include <vlm/core/support_bundle.hpp>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <vlm/core/os.hpp>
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
    const auto status = std::filesystem::symlink_status(from, status_error);
    if (status_error || !std::filesystem::exists(status)) return ec.message();
    if (std::filesystem::is_directory(status)) return std::make_error_code(std::errc::is_a_directory).message();
    return "not a regular file";
}

/// Copies a file in pieces, through the redaction when it is a text file, else byte for byte.
/// Gives the reason it failed, or nothing; an interrupt stops it between two pieces.
std::optional<std::string> copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to,
                                              bool text, std::string_view home) {
    std::error_code ec;
    // Only regular files, never through a link: the bundle picks up no device, pipe or file outside the folder.
    os::File in = os::open_regular_for_reading(from, ec);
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
/// bundle's name.
std::filesystem::path create_part_folder(const std::filesystem::path& out_dir, const std::string& base,
                                         std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    const std::string part_base = "." + base + "." + std::to_string(os::process_id());
    std::filesystem::path folder = out_dir / (part_base + ".part");
    for (int n = 0; !ec && n < bundle_name_attempts; ++n) {
        folder = out_dir / (n == 0 ? part_base + ".part" : part_base + "-" + std::to_string(n) + ".part");
        if (std::filesystem::create_directory(folder, ec)) return folder;
    }
    if (!ec) ec = std::make_error_code(std::errc::file_exists);
    fail(error,
         fmt::format("cannot create support bundle folder '{}': {}", log::path_text(out_dir / base), ec.message()));
    return {};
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
        // The entry itself, not what a link points to: links are not followed.
        const auto status = it->symlink_status(ec);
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
            bundle.manifest += fmt::format("(app info provider failed: {})\n", e.what());
            VLM_LOG("core", warn, "support bundle: app info provider failed: {}", e.what());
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
    const std::string base = "velmora-support-" + stamp_now();
    const auto part = create_part_folder(out_dir, base, error);
    if (part.empty()) return {};
    // Whatever ends the writing before the bundle has its name takes the part folder with it.
    struct RemovePart {
        std::filesystem::path folder;
        ~RemovePart() {
            std::error_code ignored;
            if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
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
