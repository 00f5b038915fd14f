#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/mods/versions.hpp>

namespace vlm::mods {

/// One text of a localized list: `language` is two lower-case letters, or empty for a text that
/// the manifest gave as a plain string.
struct LocalizedEntry {
    std::string language;
    std::string text;
    bool operator==(const LocalizedEntry&) const = default;
};

/// A text per language, in document order.
using LocalizedText = std::vector<LocalizedEntry>;

struct Dependency {
    std::string id;
    VersionRange range;
    bool optional = false;
    bool operator==(const Dependency&) const = default;
};

struct Conflict {
    std::string id;
    VersionRange range;
    bool operator==(const Conflict&) const = default;
};

/// The package paths of a mod's two scripts; either may be empty.
struct ModScripts {
    std::string sim;
    std::string ui;
    bool operator==(const ModScripts&) const = default;
};

/// Where a package keeps its content, as package paths.
struct ModContents {
    std::vector<std::string> rules; ///< rules files, applied in this order
    std::string texts;
    std::string assets;
    std::vector<std::string> maps;
    std::optional<ModScripts> scripts;
    bool operator==(const ModContents&) const = default;
};

/// The kinds of player setting ("bool", "int" and "choice" in a manifest).
enum class SettingType : std::uint8_t { boolean = 0, integer = 1, choice = 2 };

/// One setting the player can change; only the default field of its type carries meaning.
struct ModSetting {
    std::string id;
    SettingType type = SettingType::boolean;
    bool default_bool = false;
    std::int64_t default_int = 0;
    std::string default_choice;
    std::optional<std::int64_t> min;
    std::optional<std::int64_t> max;
    std::vector<std::string> choices;
    LocalizedText name;
    LocalizedText description;
    bool operator==(const ModSetting&) const = default;
};

/// A checked "mod.json" of manifest format 1.
struct ModManifest {
    std::int32_t format = 1;
    std::string id;
    LocalizedText name;
    LocalizedText description;
    Version version;
    std::vector<std::string> authors;
    std::string license;
    std::string homepage;
    VersionRange game;
    std::optional<ApiVersion> api;
    std::vector<std::string> editions{"any"}; ///< "any" stands for every edition
    std::vector<Dependency> dependencies;
    std::vector<Conflict> conflicts;
    std::vector<std::string> load_after;
    std::vector<std::string> load_before;
    ModContents contents;
    std::vector<ModSetting> settings;
    std::vector<std::string> recommends_options;
    bool remake_only = false;
    std::vector<std::string> tags;

    /// The text in the wanted language, else English, else the plain-string text, else the first;
    /// empty for an empty list. The view lives as long as the list.
    static std::string_view text_for(const LocalizedText& texts, std::string_view language);

    /// Whether the mod changes the game itself (rules files, maps or a simulation script), so that
    /// a game started with it records it and keeps it for its whole life.
    bool changes_game() const;
    /// Whether the mod names a user-interface script.
    bool has_ui_script() const;

    bool operator==(const ModManifest&) const = default;
};

/// One problem of a manifest: where (a JSON Pointer, empty for the whole document), the offending
/// value in short compact JSON (or empty), and the sentence that follows it.
struct ManifestError {
    std::string path;
    std::string value;
    std::string message;

    /// "{path}: {value} {message}", "(document)" standing for an empty path and the value left
    /// out when empty.
    std::string to_string() const;

    bool operator==(const ManifestError&) const = default;
};

/// `manifest` is present exactly when `errors` is empty.
struct ManifestResult {
    std::optional<ModManifest> manifest;
    std::vector<ManifestError> errors;
};

/// Largest manifest text read, in bytes.
inline constexpr std::uint64_t max_manifest_bytes = 1'048'576;

/// Checks a manifest text against format 1 and reports every problem found; never throws.
ManifestResult parse_manifest(std::string_view text);

/// Reads a manifest file, or the "mod.json" of a folder, and checks it; logs what it found.
ManifestResult load_manifest_file(const std::filesystem::path& path);

} // namespace vlm::mods
