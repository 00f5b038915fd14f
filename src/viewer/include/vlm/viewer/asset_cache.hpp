#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/message_table.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/formats/sprite.hpp>
#include <vlm/formats/wav.hpp>
#include <vlm/viewer/data_set.hpp>

namespace vlm::viewer {

/// The mods' art over the data folder (mod_assets.hpp); the cache takes palettes and fonts from
/// its replacements where they exist.
class ModAssets;

/// A decoded picture of the data folder.
struct LoadedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;        ///< width x height palette indices, row by row
    std::optional<formats::Palette> palette; ///< an IFF picture's own CMAP colours
    std::string description;                 ///< one line on the file
};

/// The loaders of single data files. Each throws what the file source and the format readers
/// throw, and knows nothing of mods.
formats::R9Fmt load_fmt(const AssetFile& file);
/// The small variant for a key whose letter before the last dot is 'S' ("ASC16S.M16").
formats::BitmapFont load_font(const AssetFile& file);
LoadedImage load_image(const AssetFile& file);
/// The colour banks of a .COL file, of at most `formats::max_col_banks` banks.
formats::ColBanks load_col(const AssetFile& file);
/// Speaker titles in 36-byte records, every other text in 82-byte ones.
formats::MessageTable load_messages(const AssetFile& file);
/// A FLAC track as 44100 Hz stereo, any other kind as a Creative Voice file.
formats::PcmSound load_sound(const AssetFile& file);

struct NamedPalette {
    std::string name;
    formats::Palette palette;
};

/// The data folder's palettes, read when the cache is made, and its fonts, sprite sheets and tile
/// directory, each read on its first request; a name that is missing or failed is never tried
/// again. Neither copied nor shared between threads.
class AssetCache {
public:
    /// Reads every palette file of the data set; throws when one cannot be read. `data` must
    /// outlive the cache.
    AssetCache(const DataSet& data, ModAssets* mods);
    AssetCache(const AssetCache&) = delete;
    AssetCache& operator=(const AssetCache&) = delete;

    /// The font of this name (any case), or null when it is missing or broken.
    const formats::BitmapFont* font(std::string_view name);
    /// Sheet `index` (0 is T01.X32), or null.
    const formats::SpriteSheet* sheet(std::uint64_t index);
    /// TILE.DAT, or null.
    const formats::TileDirectory* tile_directory();

    /// Logs the text as an error and keeps it in `errors`.
    void add_error(std::string text);

    // What the mods change of the objects the loaders made; without mods nothing changes.
    /// The mods' picture in place of the image's pixels, and notes of it and of HD art in its
    /// description.
    void replace_picture(const AssetFile& file, LoadedImage& image);
    /// The mods' sprite in place of the sprite's pixels; HD sprites are looked up and checked.
    void replace_sprite(std::uint64_t index, formats::Sprite& sprite);
    /// The mods' sound in place of the sound, with `note` saying where it came from.
    void replace_sound(const AssetFile& file, formats::PcmSound& sound, std::string& note);
    formats::PcmSound load_sound_with_mods(const AssetFile& file);
    formats::BitmapFont load_font_with_mods(const AssetFile& file);
    /// The mods' window texts; the number written.
    std::size_t apply_texts(const AssetFile& file, formats::R9Fmt& fmt_file);
    /// The mods' texts of this message file; the number written.
    std::size_t apply_texts(const AssetFile& file, formats::MessageTable& table);

    /// The first palette of exactly this name.
    std::optional<std::size_t> find_palette(std::string_view name) const;
    /// "PLT1.COL #3", or 0 (greyscale) when there is none.
    std::size_t default_palette() const;
    /// The palette a picture is shown with; always a valid index.
    std::size_t picture_palette(const AssetFile& file) const;

    const DataSet& data() const { return *data_; }
    ModAssets* mods() const { return mods_; }
    /// Greyscale first, then the data set's palettes in its file order.
    const std::vector<NamedPalette>& palettes() const { return palettes_; }
    /// Upper-case names that are not in the data folder or failed to load.
    const std::vector<std::string>& missing() const { return missing_; }
    /// Load errors in the order they happened.
    const std::vector<std::string>& errors() const { return errors_; }

private:
    bool is_missing(const std::string& name) const;
    /// Finds the file of `name` for a lazy load; null after noting it missing with `warning`.
    const AssetFile* find_for_load(const std::string& name, std::string_view warning);
    void note_failure(const std::string& name, const AssetFile& file, const std::exception& error);

    const DataSet* data_;
    ModAssets* mods_;
    std::vector<NamedPalette> palettes_;
    std::map<std::string, std::unique_ptr<formats::BitmapFont>> fonts_;
    std::optional<formats::TileDirectory> tiles_;
    std::map<std::uint64_t, std::unique_ptr<formats::SpriteSheet>> sheets_;
    std::vector<std::string> missing_;
    std::vector<std::string> errors_;
};

} // namespace vlm::viewer
