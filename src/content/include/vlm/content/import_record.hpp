#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vlm::content {

/// One converted CD track of an edition, as its import record keeps it.
struct AudioEntry {
    std::int32_t track = 0;
    std::uint32_t sectors = 0;
    std::string pcm_sha256;
    std::uint64_t flac_bytes = 0;
    std::string flac_sha256;
    bool reference = false; ///< the PCM matched the edition's reference rip
    bool operator==(const AudioEntry&) const = default;
};

/// An edition's "imported.tsv": what was imported, when, and which tracks were converted.
struct ImportRecord {
    std::string edition;
    bool complete = false;
    std::string imported; ///< UTC time text of the last completed import; may be empty
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::map<std::int32_t, AudioEntry> audio;
    bool operator==(const ImportRecord&) const = default;
};

/// The record's text, as it is stored.
std::string import_record_text(const ImportRecord& record);
/// Writes the record through a part file.
void write_import_record(const std::filesystem::path& path, const ImportRecord& record);
/// The record of a text; `name` names it in the log lines about unreadable lines.
ImportRecord parse_import_record(std::string_view text, std::string_view name);
/// Reads a record; an absent file gives the empty record, unreadable lines are logged and skipped.
/// Throws ContentError "cannot open '{}': <the system's reason>" when the file exists but cannot be read.
ImportRecord read_record(const std::filesystem::path& path);

/// The fields of a line split at every tab.
std::vector<std::string_view> split_tabs(std::string_view line);

} // namespace vlm::content
