// Mods supply replacement art, palettes, fonts and sounds as files of their layers. Whatever the
// files hold, a lookup refuses them with a record or returns an asset of the original's shape,
// never from the base data, and a sound within the game's limits.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <vlm/content/replacements.hpp>

#include "fuzz_support.hpp"
#include "memory_layer.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Five parts feed nine files, so the same bytes meet several readers: parts[0] is a palette in
    // two layers and a picture in "high", parts[3] a font sheet and an HD picture.
    const auto parts = vlm::fuzz::split_input(data, size, 5);
    using Files = std::map<std::string, std::vector<std::uint8_t>>;
    vlm::content::Vfs vfs;
    // Base and "low" hold the same palette bytes, so a palette wrongly taken from base would look
    // right; its source alone tells the two apart.
    vfs.mount(std::make_shared<const vlm::fuzz::MemoryLayer>("base", Files{{"palettes/A.COL.png", parts[0]}}), 3);
    vfs.mount(std::make_shared<const vlm::fuzz::MemoryLayer>("low", Files{{"palettes/A.COL.png", parts[0]},
                                                                          {"pictures/P.png", parts[1]},
                                                                          {"sounds/S.VOC.wav", parts[2]},
                                                                          {"fonts/ASC08L.M08.png", parts[3]},
                                                                          {"fonts/ASC08L.M08.json", parts[4]}}),
              3);
    vfs.mount(std::make_shared<const vlm::fuzz::MemoryLayer>("high", Files{{"pictures/P.png", parts[0]},
                                                                           {"sounds/S.VOC.ogg", parts[1]},
                                                                           {"music/TRACK02.flac", parts[2]},
                                                                           {"hd/2x/pictures/P.png", parts[3]}}),
              3);
    vlm::content::Replacements r(vfs);
    // Base is mounted first, so a source must pass on both counts: another layer name and a
    // position above 0.
    const auto not_base = [](const vlm::content::ReplacementSource& s) { check(s.layer != "base" && s.position > 0); };
    if (const auto p = r.palette("A.COL", std::nullopt)) not_base(p->source);
    // 4 by 3 pixels need exactly 12 indices. The sides differ so that swapped width and height
    // would show.
    const vlm::formats::IndexedImage original{4, 3, std::vector<std::uint8_t>(12, 0)};
    const vlm::formats::Palette palette;
    if (const auto p = r.picture("P", original, palette)) {
        not_base(p->source);
        check(p->image.width == 4 && p->image.height == 3 && p->image.pixels.size() == 12);
    }
    // At scale 2 the 4 by 3 original calls for 8 by 6.
    if (const auto hd = r.hd_picture("P", original, palette, 2, 0)) {
        not_base(hd->source);
        check(hd->image.width == 8 && hd->image.height == 6);
    }
    // An empty result from check_sound_format means that it has no objection to the sound.
    if (const auto s = r.sound("S.VOC")) {
        not_base(s->source);
        check(!vlm::content::check_sound_format(s->sound));
    }
    if (const auto m = r.music(1)) not_base(m->source);
    const vlm::formats::BitmapFont font("ASC08L.M08", vlm::formats::FontVariant::large, 8,
                                        std::vector<std::uint8_t>(68 * 8, 0));
    // Ignores the bytes it is given, so whatever parts[4] holds, this reader yields default
    // metrics.
    const auto reader = [](std::span<const std::uint8_t>, const std::string&) { return vlm::content::FontMetrics{}; };
    // The name is in lower case here, while the layer's files and the original font have it in
    // capitals. The result is checked for shape alone: as many glyphs as the original, 8 rows
    // each.
    if (const auto f = r.font("asc08l.m08", font, reader, nullptr))
        check(f->glyph_count() == font.glyph_count() && f->cell_height() == 8);
    // Has to follow all the lookups, since it looks at the refusals they left in r.
    for (const auto& rejection : r.rejected)
        check(rejection.source.layer != "base" && !rejection.reason.empty());
    return 0;
}
