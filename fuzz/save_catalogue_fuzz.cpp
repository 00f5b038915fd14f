// The cell-catalogue extension and the piece layer: the input is a sidecar document whose
// "catalogue" and "piece_layer" members are loaded over map files made from the input's bytes.
// What loads is stored again and loads once more to the same stack at every cell and level and the
// same piece words, though the rows may be numbered anew.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/save_set.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;
using vlm::save::Json;
using vlm::save::SaveFile;
using vlm::save::SaveSet;
using vlm::sim::transport::MapLayers;

VLM_FUZZ_QUIET_LOGGING

namespace {

bool same_map(const MapLayers& a, const MapLayers& b) {
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x) {
            if (a.piece_word(x, y) != b.piece_word(x, y)) return false;
            for (int level = 0; level < static_cast<int>(MapLayers::cell_levels); ++level)
                if (a.catalogue_byte(x, y, level) != b.catalogue_byte(x, y, level)) return false;
        }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Json document;
    try {
        document = Json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vlm::formats::FormatError&) {
        return 0;
    }
    SaveSet set(vlm::save::SetKind::map);
    vlm::fuzz::Repeat repeat(std::span<const std::uint8_t>(data, size));
    for (const SaveFile file :
         {SaveFile::mb, SaveFile::mr, SaveFile::mh, SaveFile::ma, SaveFile::dc, SaveFile::db, SaveFile::dr})
        set.file(file) = repeat.take(set.file(file).size());
    // Text bytes set MR's bit 13 often, which refuses every extension: half the inputs clear it,
    // and a quarter also keep every cell within the first 64 rows of its 512, so that the rows
    // which the extension's lines point at exist.
    if (size % 2 == 0)
        for (std::size_t i = 1; i < set.file(SaveFile::mr).size(); i += 2)
            set.file(SaveFile::mr)[i] &= size % 4 == 0 ? 0xCF : 0xDF;
    if (size % 4 == 0)
        for (auto& byte : set.file(SaveFile::mb))
            byte &= 63;
    for (const std::string_view key : {"catalogue", "piece_layer", "remake_extras"})
        if (const Json* member = document.find(key)) set.sidecar().extra.set(std::string(key), *member);

    MapLayers layers;
    if (vlm::save::load_catalogue_checked(set, layers, true)) return 0;
    SaveSet stored(vlm::save::SetKind::map);
    vlm::save::store_map_layers(layers, stored);
    MapLayers back;
    check(!vlm::save::load_catalogue_checked(stored, back, true));
    check(same_map(layers, back));
    return 0;
}
