/*
 * Compares a folder on disk with the save file table, by file presence and size, and gathers
 * mismatches as findings instead of stopping at the first.
 */
#include <system_error>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/save_set.hpp>

#include "collector.hpp"

namespace vlm::editor {

std::vector<Finding> check_map_folder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    detail::Collector out(false);
    std::error_code ec;
    // A path that cannot be queried also gives false here, so it ends in this single finding, not
    // one per missing file.
    if (!fs::is_directory(folder, ec)) {
        out.add("F-FOLDER-FILES", -1, -1, fmt::format("{} is not a folder", log::path_text(folder)));
        return out.finish();
    }
    bool save_files = false;
    // One file from the table's tail is enough to hold the folder to the full table; a folder with
    // none needs only the first map_file_count rows.
    for (std::size_t i = save::map_file_count; i < save::save_file_count; ++i)
        save_files = save_files || fs::exists(folder / save::save_file_table[i].name, ec);
    const std::size_t n = save_files ? save::save_file_count : save::map_file_count;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& row = save::save_file_table[i];
        const fs::path file = folder / row.name;
        if (!fs::is_regular_file(file, ec)) {
            out.add("F-FOLDER-FILES", -1, -1, fmt::format("{} is missing", row.name));
            continue;
        }
        const auto size = fs::file_size(file, ec);
        // When the size query fails, `size` is no real length, so the comparison is skipped.
        if (!ec && size != row.size)
            out.add("F-FOLDER-FILES", -1, -1, fmt::format("{} has {} bytes, expected {}", row.name, size, row.size));
    }
    if (const auto extension = save::catalogue_extension(folder))
        out.add("R-UNLIMITED-CATALOGUE", -1, -1,
                fmt::format("VELMORA.JSON holds the remake-only catalogue extension ({} DB rows): the original lists "
                            "this folder as an empty slot",
                            extension->rows),
                Severity::error);
    return out.finish();
}

} // namespace vlm::editor
