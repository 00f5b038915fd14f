#include <vlm/content/content_error.hpp>
#include <vlm/content/import_record.hpp>
#include <vlm/content/part_file.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/version.hpp>

#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace vlm::content {

namespace {

template <typename T>
T parse_number(std::string_view text, std::string_view what) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw ContentError(fmt::format("{} '{}' is not a number in range", what, text));
    return value;
}

void read_line(ImportRecord& record, const std::vector<std::string_view>& fields) {
    const std::string_view key = fields[0];
    if (key == "edition" && fields.size() == 2) {
        record.edition = std::string(fields[1]);
    } else if (key == "status" && fields.size() == 2) {
        record.complete = fields[1] == "complete";
    } else if (key == "imported" && fields.size() == 2) {
        record.imported = std::string(fields[1]);
    } else if (key == "files" && fields.size() == 3) {
        const auto files = parse_number<std::uint32_t>(fields[1], "file count");
        const auto bytes = parse_number<std::uint64_t>(fields[2], "byte count");
        record.files = files;
        record.bytes = bytes;
    } else if (key == "audio" && fields.size() == 7) {
        AudioEntry entry;
        entry.track = parse_number<std::int32_t>(fields[1], "track");
        entry.sectors = parse_number<std::uint32_t>(fields[2], "sectors");
        entry.pcm_sha256 = std::string(fields[3]);
        entry.flac_bytes = parse_number<std::uint64_t>(fields[4], "FLAC size");
        entry.flac_sha256 = std::string(fields[5]);
        entry.reference = fields[6] == "yes";
        record.audio[entry.track] = std::move(entry);
    }
}

} // namespace

std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

std::string import_record_text(const ImportRecord& record) {
    std::string text = "# Velmora import record (docs/installer.md); written by the importer, do not edit.\n";
    text += "format\t1\n";
    text += fmt::format("edition\t{}\n", record.edition);
    text += fmt::format("status\t{}\n", record.complete ? "complete" : "partial");
    text += fmt::format("imported\t{}\n", record.imported);
    text += fmt::format("generator\t{}\n", vlm::core::version_text());
    text += fmt::format("files\t{}\t{}\n", record.files, record.bytes);
    for (const auto& [track, entry] : record.audio)
        text += fmt::format("audio\t{}\t{}\t{}\t{}\t{}\t{}\n", entry.track, entry.sectors, entry.pcm_sha256,
                            entry.flac_bytes, entry.flac_sha256, entry.reference ? "yes" : "no");
    return text;
}

void write_import_record(const std::filesystem::path& path, const ImportRecord& record) {
    write_whole_file(path, import_record_text(record));
}

ImportRecord parse_import_record(std::string_view text, std::string_view name) {
    ImportRecord record;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Every carriage return at the line's end goes: one kept in a value would be lost when the
        // record is written again, so the record would not read back the same.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        try {
            read_line(record, split_tabs(line));
        } catch (const ContentError& problem) {
            VLM_LOG("content", warn, "{}: ignoring unreadable line '{}': {}", name, vlm::log::printable(line),
                    vlm::log::printable(problem.what(), 4096));
        }
    }
    return record;
}

ImportRecord read_record(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return {};
    return parse_import_record(read_whole_file(path), vlm::log::to_utf8(path));
}

} // namespace vlm::content
