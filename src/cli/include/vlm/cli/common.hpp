#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <vlm/cli/cli.hpp>
#include <vlm/content/edition.hpp>

namespace vlm::cli {

/// A path from an argument's UTF-8 text.
inline std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

/// The built-in editions plus the manifests of the last "--editions" folder given.
inline content::EditionDb edition_db_from_args(const ParsedArgs& args) {
    content::EditionDb db = content::builtin_editions();
    if (const auto folder = args.value("--editions")) db.load_dir(utf8_path(*folder));
    return db;
}

/// Where the mods live when no "--mods-dir" is given; neither created nor checked.
inline std::filesystem::path default_mods_dir() {
    const char* appdata = std::getenv("APPDATA");
    if (appdata && *appdata) return std::filesystem::path(appdata) / "Velmora" / "mods";
    return std::filesystem::path("userdata") / "mods";
}

} // namespace vlm::cli
