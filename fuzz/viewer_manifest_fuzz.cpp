// An edition's manifest lies in the player's data folder; its first lines rank the edition. Any
// bytes give a header: a priority that is the default or a number the text held, and a language
// no longer than one line may be.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/viewer/data_set.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vlm::viewer::ManifestHeader header = vlm::viewer::parse_manifest_header(text, "fuzz.tsv");
    vlm::fuzz::check(header.language.size() <= 1024 - 9);
    vlm::fuzz::check(header.language.find('\n') == std::string::npos);
    vlm::fuzz::check(header.priority == vlm::viewer::ManifestHeader::no_priority ||
                     text.find("priority\t") != std::string_view::npos);
    return 0;
}
