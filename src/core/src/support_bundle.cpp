#include <vlm/core/support_bundle.hpp>

#include <cstdint>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include <vlm/core/os.hpp>
#include <vlm/core/version.hpp>

#include "crash_internal.hpp"

namespace vlm::crash {
namespace {

constexpr int bundle_name_attempts = 100;
constexpr std::size_t home_limit = 1024;

/// Reads into `bytes` what is left of the file; false with `ec` on a read error.
bool read_rest(os::File& in, std::string& bytes, std::size_t limit, std::error_code& ec) {
    std::uint8_t buffer[65536];
    while (bytes.size() < limit) {
        const std::size_t n = in.read(buffer, ec);
        if (ec) return false;
        if (n == 0) break;
        bytes.append(reinterpret_cast<const char*>(buffer), n);
    }
    return true;
}

void write_whole_file(const std::filesystem::path& to, std::string_view bytes, std::error_code& ec) {
    os::File out = os::create_or_truncate(to, os::Access::owner_only, ec);
    if (!out.is_open()) return;
    ec = out.write(bytes);
    if (!ec) ec = out.close();
}

/// Copies a file, through `redact` when it is a text file, else byte for byte in pieces.
template <typename Redact>
void copy_file_contents(const std::filesystem::path& from, const std::filesystem::path& to, bool text,
                        const Redact& redact, std::error_code& ec) {
    // Only regular files, never through a link: the bundle picks up no device, pipe or file outside the folder.
    os::File in = os::open_regular_for_reading(from, ec);
    if (!in.is_open()) return;
    if (text) {
        std::string content;
        if (!read_rest(in, content, SIZE_MAX, ec)) return;
        write_whole_file(to, redact(content), ec);
        return;
    }
    os::File out = os::create_or_truncate(to, os::Access::owner_only, ec);
    if (!out.is_open()) return;
    std::string piece;
    for (;;) {
        piece.clear();
        if (!read_rest(in, piece, 1 << 20, ec)) return;
        if (piece.empty()) break;
        if ((ec = out.write(piece))) return;
    }
    ec = out.close();
}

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

std::string replace_spelling(std::string_view text, std::string_view spelling) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (!matches_at(text, i, spelling)) {
            out += text[i++];
            continue;
        }
        const std::size_t after = i + spelling.size();
        if (after == text.size() || !is_name_byte(text[after])) {
            out += '~';
            i = after;
        } else {
            // Only the start of a longer name, such as another account that begins the same way.
            out += text[i++];
        }
    }
    return out;
}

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

/// The text with the home folder replaced by "~" in its plain, backslashed and escaped spellings.
std::string redact_home(std::string_view text, std::string_view home) {
    if (home.empty()) return std::string(text);
    const std::string backslashed = replaced(home, '/', "\\");
    const std::string escaped = replaced(backslashed, '\\', "\\\\");
    const std::string forward = replaced(home, '\\', "/");
    std::string out(text);
    for (const std::string* spelling : {&escaped, &backslashed, &forward})
        out = replace_spelling(out, *spelling);
    return out;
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

class Bundle {
public:
    Bundle(std::filesystem::path folder, std::string home) : folder_(std::move(folder)), home_(std::move(home)) {}

    void copy_into_bundle(const std::filesystem::path& source, const std::filesystem::path& sub_folder,
                          const std::string& prefix) {
        const auto target_folder = folder_ / sub_folder;
        const auto target = target_folder / (prefix + log::to_utf8(source.filename()));
        std::error_code ec;
        std::filesystem::create_directories(target_folder, ec);
        if (!ec) {
            const bool text = has_extension(source, {".txt", ".log"});
            copy_file_contents(
                source, target, text, [this](std::string_view content) { return redact_home(content, home_); }, ec);
        }
        if (!ec) {
            ++copied_;
            manifest += fmt::format("{}/{}\n", log::to_utf8(sub_folder), log::to_utf8(target.filename()));
            return;
        }
        ++missing_;
        manifest += fmt::format("missing: {} ({})\n", log::to_utf8(source), ec.message());
        VLM_LOG("core", warn, "support bundle: cannot copy '{}' to '{}': {}", log::to_utf8(source),
                log::to_utf8(target), ec.message());
    }

    const std::filesystem::path& folder() const { return folder_; }
    const std::string& home() const { return home_; }
    std::uint64_t copied() const { return copied_; }
    std::uint64_t missing() const { return missing_; }

    std::string manifest;

private:
    std::filesystem::path folder_;
    std::string home_;
    std::uint64_t copied_ = 0;
    std::uint64_t missing_ = 0;
};

std::string stamp_now() {
    FixedText<32> stamp;
    format_utc_stamp(utc_now(), stamp);
    return std::string(stamp.view());
}

/// Makes a new bundle folder; a bundle of the same second gets "-1", "-2" and so on, so that
/// two bundles never mix their files.
std::filesystem::path create_bundle_folder(const std::filesystem::path& out_dir, std::string* error) {
    const std::string base = "velmora-support-" + stamp_now();
    std::filesystem::path folder = out_dir / base;
    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    for (int n = 0; !ec && n < bundle_name_attempts; ++n) {
        folder = out_dir / (n == 0 ? base : base + "-" + std::to_string(n));
        if (std::filesystem::create_directory(folder, ec)) return folder;
        if (ec) break;
    }
    if (!ec) ec = std::make_error_code(std::errc::file_exists); // every name of this second is taken
    const std::string message =
        fmt::format("cannot create support bundle folder '{}': {}", log::to_utf8(folder), ec.message());
    VLM_LOG("core", error, "{}", message);
    if (error) *error = message;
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
        bundle.manifest += fmt::format("(cannot list '{}': {})\n", log::to_utf8(dir), ec.message());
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
                bundle.manifest += fmt::format("{}: {}\n", key, value);
        } catch (const std::exception& e) {
            bundle.manifest += fmt::format("(app info provider failed: {})\n", e.what());
            VLM_LOG("core", warn, "support bundle: app info provider failed: {}", e.what());
        }
    }
    for (const auto& [key, value] : extra_info)
        bundle.manifest += fmt::format("{}: {}\n", key, value);
}

} // namespace

std::filesystem::path write_support_bundle(const std::filesystem::path& out_dir,
                                           std::span<const std::filesystem::path> extra_files, std::string* error,
                                           const AppInfo& extra_info) {
    VLM_LOG_SCOPE("SupportBundle", "out={} extra_files={} extra_info={}", log::to_utf8(out_dir), extra_files.size(),
                  extra_info.size());
    log::flush();
    const auto folder = create_bundle_folder(out_dir, error);
    if (folder.empty()) return {};

    Bundle bundle(folder, home_folder());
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

    const auto manifest_path = folder / "manifest.txt";
    std::error_code ec;
    write_whole_file(manifest_path, redact_home(bundle.manifest, bundle.home()), ec);
    if (ec) {
        // A bundle without its manifest cannot be read by whoever receives it.
        const std::string message =
            fmt::format("support bundle: cannot write '{}': {}", log::to_utf8(manifest_path), ec.message());
        VLM_LOG("core", error, "{}", message);
        if (error) *error = message;
        return {};
    }
    VLM_LOG("core", info, "support bundle written to '{}': {} files copied, {} missing", log::to_utf8(folder),
            bundle.copied(), bundle.missing());
    return folder;
}

} // namespace vlm::crash
