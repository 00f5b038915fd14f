// Edition manifests come with the program and from the player's data folder. A manifest that is
// read must come back unchanged from the text the writer makes of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/content/content_error.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/content/json_writer.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::content;
using vlm::fuzz::check;

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    vlm::fuzz::refused_or_read<ContentError>([&] {
        const Edition edition = parse_edition_manifest(text, "fuzz.tsv");
        const std::string written = write_edition_manifest(edition);
        check(parse_edition_manifest(written, "written.tsv") == edition);
        for (const ManifestFile& file : edition.files) {
            check(edition.find_file(file.path) == &file || edition.find_file(file.path)->path == file.path);
            check(normalize_manifest_path(file.path) == file.path);
            (void)is_options_file(file);
        }
        EditionDb db;
        db.add(edition);
        check(db.find(edition.id) != nullptr);
        (void)db.by_exe(edition.exe_size, edition.exe_sha256);
    });

    const std::string normal = normalize_manifest_path(text);
    check(normalize_manifest_path(normal) == normal);
    // Names from manifests and discs end up in JSON reports, whatever bytes they hold.
    const std::string quoted = json_quote(text);
    check(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
    return 0;
}
