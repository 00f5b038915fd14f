#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <vlm/cli/cli.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>

namespace vlm::cli {

/// Keeps `object` until the process ends, which takes back all its memory at once: a package of
/// thousands of files takes milliseconds to free piece by piece, as long as a short command's
/// whole check. For objects a command is done with just before it returns; the command-line tool
/// runs one command per process.
template <class T>
void keep_until_exit(T object) {
    static auto* const kept = new std::vector<std::shared_ptr<void>>; // never freed, on purpose
    kept->push_back(std::make_shared<T>(std::move(object)));
}

/// An option's number as decimal digits alone, read as parse_whole_number reads them but without
/// a sign, within [min, max]; none for anything else.
inline std::optional<std::uint32_t> parse_digits(std::string_view text, std::uint32_t min, std::uint32_t max) {
    if (text.starts_with('-')) return std::nullopt;
    const auto value = parse_whole_number(text, min, max);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

/// A path from an argument's UTF-8 text.
inline std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

/// The built-in editions plus the manifests of the last "--editions" folder given. An empty
/// "--editions" names no folder: a `UsageError`.
inline content::EditionDb edition_db_from_args(const ParsedArgs& args) {
    const auto folder = args.value("--editions");
    if (const std::string empty = empty_path_error(folder, "--editions", "folder"); !empty.empty())
        throw UsageError(empty);
    content::EditionDb db = content::builtin_editions();
    if (folder) db.load_dir(utf8_path(*folder));
    return db;
}

/// Where the mods live when no "--mods-dir" is given: the mods folder of the user's data folder, or
/// userdata/mods when the environment names none; neither created nor checked.
inline std::filesystem::path default_mods_dir() {
    const std::filesystem::path folder = os::user_data_folder();
    return (folder.empty() ? std::filesystem::path("userdata") : folder) / "mods";
}

/// The mods folder: the "--mods-dir" the user named, which must be a folder, else the default one,
/// which may be absent. Nothing, with `error` saying why, when the named one is no folder.
inline std::optional<std::filesystem::path> mods_dir_from_args(const ParsedArgs& args, std::string& error) {
    const auto word = args.value("--mods-dir");
    if (!word) return default_mods_dir();
    const std::filesystem::path dir = utf8_path(*word);
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return dir;
    error = "--mods-dir " + log::printable(*word, 1024) + ": no such folder";
    return std::nullopt;
}

/// The enabled mods of the "--enable" values in their order, or none when no "--enable" is given,
/// which enables every installed mod.
inline std::optional<std::vector<std::string>> enabled_mods_from_args(const ParsedArgs& args) {
    const auto ids = args.values("--enable");
    if (ids.empty()) return std::nullopt;
    return std::vector<std::string>(ids.begin(), ids.end());
}

} // namespace vlm::cli
