#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <vlm/content/edition.hpp>
#include <vlm/content/import_record.hpp>
#include <vlm/content/import_report.hpp>

namespace vlm::content {

/// One complete edition of the data folder.
struct PresentEdition {
    Edition edition;     ///< parsed from the folder's "manifest.tsv"
    ImportRecord record; ///< the folder's "imported.tsv"
    std::int32_t priority = 0;
    std::string folder; ///< the edition folder's own name below "editions", UTF-8
};

/// The complete editions below `target`/"editions" in priority order, then by id. Folders without
/// a complete record are passed over; a folder whose manifest cannot be read is logged and left out.
std::vector<PresentEdition> present_editions(const std::filesystem::path& target, const EditionDb& db);

/// The map folders of the present editions, each later copy of a map naming the first one.
std::vector<MapReport> collect_maps(const std::filesystem::path& target, const std::vector<PresentEdition>& present);

/// Fills `available`, `primary`, `music` and `maps` of the result from what the data folder holds
/// and writes "import.json". `without_cd` lists editions whose CD music was wanted but none of whose
/// sources was a CD image; `warn` receives the one warning about them.
void write_import_json(const std::filesystem::path& target, const EditionDb& db,
                       const std::vector<std::string>& without_cd, ImportResult& result,
                       const std::function<void(std::string)>& warn);

} // namespace vlm::content
