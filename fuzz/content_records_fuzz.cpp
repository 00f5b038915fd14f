// Import records lie in the player's data folder, where anything may have happened to them. A
// record is read line by line whatever it holds and must come back unchanged from the text the
// writer makes of it; what it holds ends up in the import report, which must stay valid JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/content/import_record.hpp>
#include <vlm/content/import_report.hpp>
#include <vlm/content/json_writer.hpp>
#include <vlm/save/json.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::content;
using vlm::fuzz::check;
using vlm::save::Json;

void check_report(const ImportRecord& record) {
    ImportResult result;
    EditionReport edition;
    edition.id = record.edition;
    edition.name = record.imported;
    edition.files_total = record.files;
    edition.bytes_total = record.bytes;
    for (const auto& [track, entry] : record.audio)
        edition.audio.push_back({entry.track, entry.sectors, 0, entry.flac_bytes, false, entry.reference});
    result.editions.push_back(edition);
    result.warnings.push_back(record.edition + " " + record.imported);
    for (const bool pretty : {false, true}) {
        const Json json = Json::parse(import_result_to_json(result, pretty));
        const Json& written = json.find("editions")->items().front();
        // Bytes that are no UTF-8 reach the report as U+FFFD, as everywhere else in our JSON.
        check(written.find("id")->text() == Json::parse(json_quote(record.edition)).text());
        check(written.find("audio")->items().size() == record.audio.size());
    }
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ImportRecord record = parse_import_record(text, "fuzz.tsv");
    check(parse_import_record(import_record_text(record), "written.tsv") == record);
    for (const auto& [track, entry] : record.audio)
        check(track == entry.track);
    check_report(record);
    return 0;
}
