#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <vlm/editor/validate.hpp>

namespace vlm::editor {

class Document;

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

} // namespace vlm::editor
