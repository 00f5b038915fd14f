// FLAC streams and import records come from disk, where anything may have happened to them:
// decoding must refuse a bad stream with a ContentError, and a record is read line by line
// whatever it holds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <vlm/content/content_error.hpp>
#include <vlm/content/flac.hpp>
#include <vlm/content/import_record.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        // A bounded decode keeps a forged length from asking for gigabytes.
        (void)vlm::content::decode_flac(bytes, 1u << 20);
    } catch (const vlm::content::ContentError&) {
    }
    (void)vlm::content::parse_import_record(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    return 0;
}
