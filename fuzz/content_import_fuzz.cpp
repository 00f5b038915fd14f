// Sound files come from mods, FLAC streams and import records from disk, where anything may
// have happened to them: decoding must refuse a bad file with a ContentError or FormatError, and
// a record is read line by line whatever it holds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <vlm/content/content_error.hpp>
#include <vlm/content/flac.hpp>
#include <vlm/content/import_record.hpp>
#include <vlm/content/sound.hpp>
#include <vlm/formats/format_error.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        // A bounded decode keeps a forged length from asking for gigabytes.
        (void)vlm::content::decode_flac(bytes, 1u << 20);
    } catch (const vlm::content::ContentError&) {
    }
    for (const auto kind : {vlm::content::SoundKind::wav, vlm::content::SoundKind::ogg_vorbis}) {
        try {
            (void)vlm::content::decode_sound_file(bytes, kind, "fuzz");
        } catch (const vlm::content::ContentError&) {
        } catch (const vlm::formats::FormatError&) {
        }
    }
    (void)vlm::content::parse_import_record(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
    return 0;
}
