/*
 * Loads each file of a data set whose kind is known and reports, per asset kind, how many loaded
 * and how many failed. run_selftest sends the files through check_file with one shared AssetCache,
 * then check_sprites cuts the sprites from the sheets that cache offers. The catch blocks turn an
 * exception into an error line, so one bad file does not end the run. The mods' own counters are
 * read at the end, after both passes have applied their replacements.
 */
#include <vlm/viewer/selftest.hpp>

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/formats/sprite.hpp>
#include <vlm/formats/text_picture.hpp>
#include <vlm/viewer/asset_cache.hpp>
#include <vlm/viewer/mod_assets.hpp>

namespace vlm::viewer {
namespace {

/// Every glyph class a font is drawn with: space, punctuation, digits, capitals and the brackets.
constexpr std::string_view font_probe = " !0AZ[]^_";
constexpr std::uint64_t sheet_count = 8;
/// A reader's message begins with the file's full path; its reason must survive a deep folder.
constexpr std::size_t error_text_bytes = 4096;

// Finds the entry of a kind or appends a zeroed one. The reference points into the vector, so it
// holds only until a later call appends; run_selftest finishes with one entry before it asks for
// another.
KindResult& entry_of(SelfTestReport& report, AssetKind kind) {
    for (KindResult& entry : report.kinds)
        if (entry.kind == kind) return entry;
    report.kinds.push_back({kind, 0, 0});
    return report.kinds.back();
}

/// Loads one file as its kind says; the number of mod texts applied to it.
std::size_t check_file(AssetCache& cache, const AssetFile& file, bool with_mods) {
    switch (file.kind) {
    case AssetKind::picture_256:
    case AssetKind::iff_picture: {
        LoadedImage image = load_image(file);
        cache.replace_picture(file, image);
        return 0;
    }
    case AssetKind::col_palettes:
        load_col(file);
        return 0;
    case AssetKind::pal_palette:
        formats::read_pal(formats::FileSource(file.path));
        return 0;
    case AssetKind::sprite_sheet: {
        // The third character of the key numbers the sheets from 1: '3' gives index 2. A shorter
        // key counts as sheet 0.
        const std::uint64_t sheet = file.key.size() > 2 ? static_cast<std::uint64_t>(file.key[2] - '1') : 0;
        formats::SpriteSheet(sheet, formats::FileSource(file.path));
        return 0;
    }
    case AssetKind::sprite_directory:
        formats::read_tile_dat(formats::FileSource(file.path));
        return 0;
    case AssetKind::font_16:
    case AssetKind::font_8: {
        const formats::BitmapFont font = load_font(file);
        formats::render_text(font, font_probe, {1, 0});
        // The font above came straight from the file; this one is what the cache hands out for the
        // key, and a null skips the second drawing.
        if (const formats::BitmapFont* used = cache.font(file.key)) formats::render_text(*used, font_probe, {1, 0});
        return 0;
    }
    case AssetKind::window_layout: {
        formats::R9Fmt layout = load_fmt(file);
        return with_mods ? cache.apply_texts(file, layout) : 0;
    }
    case AssetKind::dialogue_texts:
    case AssetKind::speaker_titles: {
        formats::MessageTable table = load_messages(file);
        return with_mods ? cache.apply_texts(file, table) : 0;
    }
    case AssetKind::voc_sound:
    case AssetKind::flac_track: {
        formats::PcmSound sound = load_sound(file);
        std::string note;
        cache.replace_sound(file, sound, note);
        return 0;
    }
    case AssetKind::other:
        break;
    }
    return 0;
}

/// Every sprite of every sheet through the tile directory; the number of failures.
std::uint64_t check_sprites(AssetCache& cache, SelfTestReport& report) {
    const std::size_t errors_before = report.errors.size();
    const formats::TileDirectory* tiles = cache.tile_directory();
    if (!tiles) return 0;
    report.tiles = tiles->used();
    for (std::uint64_t i = 0; i < sheet_count; ++i) {
        const formats::SpriteSheet* sheet = cache.sheet(i);
        if (!sheet) continue;
        // Each sheet answers for 64 consecutive sprite ids: sheet 2 for 128 to 191, and the eight
        // sheets together for 0 to 511.
        for (std::uint64_t j = 64 * i; j < 64 * i + 64; ++j) {
            // Caught per sprite, so one bad sprite costs one error and the rest of its sheet is
            // still tried.
            try {
                formats::Sprite sprite = sheet->sprite(*tiles, j);
                cache.replace_sprite(j, sprite);
                formats::shrink_half(sprite, 0);
                formats::shrink_half(sprite, 1);
                ++report.sprites;
            } catch (const std::exception& error) {
                const std::string text = log::printable(error.what(), error_text_bytes);
                VLM_LOG("viewer", error, "{}", text);
                report.errors.push_back(text);
            }
        }
    }
    // Errors the cache collected by itself count as failures too, because the result is the growth
    // of the error list.
    report.errors.insert(report.errors.end(), cache.errors().begin(), cache.errors().end());
    return report.errors.size() - errors_before;
}

} // namespace

std::uint64_t SelfTestReport::total_failed() const {
    std::uint64_t sum = 0;
    for (const KindResult& entry : kinds)
        sum += entry.failed;
    return sum;
}

SelfTestReport run_selftest(const DataSet& data, ModAssets* mods) {
    VLM_LOG_SCOPE("run_selftest", "root={} mods={}", log::path_text(data.root), mods != nullptr);
    SelfTestReport report;
    AssetCache cache(data, mods);
    std::uint64_t texts_applied = 0;
    for (const AssetFile& file : data.files) {
        if (file.kind == AssetKind::other) continue;
        KindResult& entry = entry_of(report, file.kind);
        VLM_LOG("viewer", debug, "self test: {}", log::path_text(file.path));
        try {
            texts_applied += check_file(cache, file, mods != nullptr);
            // Reached only when check_file returned, so a file counts as either loaded or failed.
            ++entry.loaded;
        } catch (const std::exception& error) {
            // Messages can carry the names of mod files and their texts.
            const std::string text = file.label() + ": " + log::printable(error.what(), error_text_bytes);
            ++entry.failed;
            VLM_LOG("viewer", error, "{}", text);
            report.errors.push_back(text);
        }
    }
    // Sprite failures are added to the sheets' entry on top of failed files, so its failed count
    // can exceed the number of sheet files.
    if (const std::uint64_t sprite_failures = check_sprites(cache, report))
        entry_of(report, AssetKind::sprite_sheet).failed += sprite_failures;
    // Entries stand in the order their kinds first turned up. The sort comes after the last
    // entry_of call, which could still append one.
    std::sort(report.kinds.begin(), report.kinds.end(),
              [](const KindResult& a, const KindResult& b) { return a.kind < b.kind; });
    if (mods) {
        report.replaced = texts_applied + mods->replacements.used;
        report.rejected = mods->rejected_count();
    }
    return report;
}

} // namespace vlm::viewer
