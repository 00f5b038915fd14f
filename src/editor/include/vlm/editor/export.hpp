#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/editor/validate.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::mods {
class OriginalFiles;
}

namespace vlm::editor {

class Document;
struct Tables;

struct ExportOptions {
    ValidateOptions validate;
    /// The user confirmed replacing a target that exists (the console tool's --force).
    bool overwrite = false;
};

/// The outcome of one export: a refusal is a result with `ok` false and its message.
struct ExportResult {
    bool ok = false;
    std::string message;
    std::vector<Finding> findings;
    std::vector<std::string> notes;
    std::filesystem::path path;
    std::string hash;
};

/// What the folder rules say of a map or save folder on disk: the files present with their sizes,
/// and no remake-only catalogue extension. An error means the original cannot load the folder.
std::vector<Finding> check_map_folder(const std::filesystem::path& folder);

/// Writes the document as a folder the original game loads from one of its slots MAP01..MAP10:
/// the 13 map files, the marker MAP and the sidecar. Refused while the validator finds errors.
ExportResult export_map(Document& document, const std::filesystem::path& folder, const ExportOptions& options);

/// Writes the document as a saved game at the first moment of its scenario, with the map's
/// remake-only start cash and date.
ExportResult export_scenario_save(Document& document, const std::filesystem::path& folder, const ExportOptions& options,
                                  const sim::RuleOptions& rules);

/// drive_c/KELDMARK/R9/MAPnn, each folder under its exact name when it exists, else under any
/// letter case found there, else under the exact name. The slot is not checked.
std::filesystem::path dosbox_slot_folder(const std::filesystem::path& drive_c, unsigned slot);

/// Copies a map folder into a slot 1..10 of the original game installed on a DOSBox drive C.
ExportResult copy_to_dosbox(const std::filesystem::path& map_folder, const std::filesystem::path& drive_c,
                            unsigned slot, bool overwrite);

/// What the user gives for a package made of a map; an empty field takes its default.
struct PackageSettings {
    std::string id;      ///< the mod's id; "map_" and the folder by default
    std::string version; ///< written as it stands
    std::string author;  ///< the map info's "author" by default
    std::string license; ///< the map info's "license" by default
    std::string folder;  ///< below maps/; the slug of the map's name by default
    bool zip = false;    ///< one zip file instead of a folder
};

/// Writes a map that was started from a blank map as a mod package: mod.json, and the map's 13
/// files with its map.json below maps/<folder>/. Maps made from the original's maps are refused.
ExportResult export_package(Document& document, const std::filesystem::path& out, const PackageSettings& settings,
                            const mods::OriginalFiles& originals, const ExportOptions& options);

/// One map a package offers.
struct PackageMap {
    std::string folder; ///< below maps/, as the package spells it
    std::string name;   ///< the English name from its map.json, UTF-8; else the folder
};

/// The maps of a package in folder order; throws EditorError for a package that cannot be used.
std::vector<PackageMap> package_maps(const std::filesystem::path& package, const mods::OriginalFiles& originals);

/// Opens a map of a package (any letter case of its folder; empty: the only one) as a new document;
/// throws EditorError when there is no such map or it cannot be read.
std::unique_ptr<Document> import_package_map(const std::filesystem::path& package, std::string_view folder,
                                             const Tables& tables, const mods::OriginalFiles& originals);

/// A ".zip" file (any letter case), or a folder holding mod.json.
bool is_mod_package(const std::filesystem::path& path);
/// A folder holding mod.json: a package's folder, which no writer of a map's files writes.
bool is_mod_package_folder(const std::filesystem::path& path);

/// True when the path lies at or below a folder "files" that has "imported.tsv" beside it: the game
/// data an import wrote, which no writer touches.
bool inside_imported_data(const std::filesystem::path& path);

/// Why no writer of maps may write the target, or nothing when it may: the target rules of
/// `check_export_target`, with the imported game data refused as firmly as the game media, and an
/// empty path (an empty --out), which names no folder, refused first.
/// Without `overwrite`, also a missing or empty target beside a set that an interrupted write moved
/// aside and that a map or save folder's writer would put back and replace. A mod package's
/// folder (`is_mod_package_folder`) is refused whatever `overwrite` says.
std::optional<std::string> target_refusal(const std::filesystem::path& target, bool overwrite);
/// The same for a writer whose folder layout is `layout`: only an aside folder that this writer
/// would put back refuses a write without `overwrite`; with an empty `layout` (a writer that puts
/// none back) none does.
std::optional<std::string> target_refusal(const std::filesystem::path& target, bool overwrite,
                                          const std::function<bool(const std::filesystem::path&)>& layout);

/// The text's ASCII letters and digits in lower case, each run of other characters between them
/// made one "-"; "map" when nothing is left.
std::string slug_of(std::string_view text);
/// The slug of the map's name read in the game's code page (an umlaut is a letter there, not a byte
/// of its own): the name a package of the map gets for its folder when none is given.
std::string package_slug(const Document& document);

} // namespace vlm::editor
