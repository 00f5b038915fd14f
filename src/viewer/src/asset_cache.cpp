/*
 * Decodes data files according to their kind and holds the shared results, with the mods'
 * replacements laid over them. The free loaders let their errors out to the caller. AssetCache
 * reads all palettes in its constructor, so palette indices stay fixed from then on, while fonts,
 * sheets and the tile directory take one lazy path: the stored object, the list of missing names,
 * the file, and a note of the name on failure. The replace and apply methods work on objects the
 * caller has already loaded and change nothing without mods.
 */
#include <vlm/viewer/asset_cache.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <vlm/content/cd_audio.hpp>
#include <vlm/content/flac.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/picture.hpp>
#include <vlm/formats/voc.hpp>
#include <vlm/mods/asset_checks.hpp>
#include <vlm/viewer/mod_assets.hpp>

namespace vlm::viewer {
namespace {

constexpr std::uint64_t speaker_title_record = 36;
constexpr std::uint64_t dialogue_record = 82;

// A FLAC file of a few kilobytes can claim hours of constant samples: no track decodes to more
// than the longest CD track, 360,000 sectors of 2352 bytes, each 588 stereo frames.
constexpr std::uint64_t max_track_frames = std::uint64_t{content::cd_track_sector_limit} * 588;
constexpr std::uint32_t cd_rate = 44'100;
// The data folder is outside input: no FLAC track is read past the bytes of that longest track as
// plain samples (voice files, pictures and palettes are bounded by their readers).
constexpr std::uint64_t max_track_bytes = content::cd_track_byte_limit;
constexpr std::uint16_t cd_channels = 2;

constexpr std::string_view greyscale_name = "greyscale";
constexpr std::string_view default_palette_name = "PLT1.COL #3";

/// A palette brought to the 6-bit precision the game's hardware showed a .PAL file with.
formats::Palette to_6bit_precision(formats::Palette palette) {
    // The division drops the two low bits, so 200 to 203 all become 50 and come out as the same
    // value.
    for (std::uint8_t& value : palette.bytes)
        value = formats::widen_6bit(static_cast<std::uint8_t>(value / 4));
    return palette;
}

/// What `read` gives for the file; running out of memory on it becomes the file's own FormatError,
/// so that the player reads which file could not be held instead of the library's "std::bad_alloc".
template <typename Read>
auto read_game_file(const AssetFile& file, Read&& read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        // The error_code overload keeps a failed size query from throwing here and hiding the
        // message about memory.
        std::error_code ignored;
        const std::uintmax_t size = std::filesystem::file_size(file.path, ignored);
        formats::throw_format_error(log::path_text(file.path), ": not enough memory to read its ", size, " bytes");
    }
}

} // namespace

formats::R9Fmt load_fmt(const AssetFile& file) {
    VLM_LOG_SCOPE("load_fmt", "file={}", log::path_text(file.path));
    // The file is opened inside the lambda too, so running out of memory while opening it is
    // reported in the same way.
    return read_game_file(file, [&] { return formats::read_r9fmt(formats::FileSource(file.path)); });
}

formats::BitmapFont load_font(const AssetFile& file) {
    VLM_LOG_SCOPE("load_font", "file={}", log::path_text(file.path));
    // The variant comes from the upper-case key but the reader from the kind, and every kind other
    // than font_8 goes to the M16 reader.
    const formats::FontVariant variant = formats::font_variant_for_name(file.key);
    return read_game_file(file, [&] {
        const formats::FileSource source(file.path);
        return file.kind == AssetKind::font_8 ? formats::read_m08(source, variant) : formats::read_m16(source, variant);
    });
}

// Every kind other than iff_picture is read as a .256 picture, and only the IFF branch can set a
// palette; without one the caller has to choose, as replace_picture does through picture_palette.
LoadedImage load_image(const AssetFile& file) {
    VLM_LOG_SCOPE("load_image", "file={}", log::path_text(file.path));
    const formats::FileSource source(file.path);
    LoadedImage out;
    if (file.kind == AssetKind::iff_picture) {
        formats::Lbm lbm = formats::read_lbm(source);
        out.width = lbm.image.width;
        out.height = lbm.image.height;
        // Only the pixels are moved out, so the other fields of lbm are still there for the
        // description.
        out.pixels = std::move(lbm.image.pixels);
        if (lbm.has_palette) out.palette = lbm.palette;
        out.description = fmt::format("{} {}x{}, {} planes, compression {}, {} CMAP entries", lbm.form, out.width,
                                      out.height, lbm.planes, lbm.compression, lbm.colours);
        return out;
    }
    formats::Image256 raw = formats::read_256(source);
    out.width = raw.image.width;
    out.height = raw.image.height;
    out.pixels = std::move(raw.image.pixels);
    out.description = fmt::format("{}x{}, header name '{}', flags {:#06x}", out.width, out.height, raw.name, raw.flags);
    return out;
}

// The record length is picked by the file's kind, so a file listed under the wrong kind would be
// cut at the wrong places.
formats::MessageTable load_messages(const AssetFile& file) {
    VLM_LOG_SCOPE("load_messages", "file={}", log::path_text(file.path));
    return formats::read_message_table(formats::FileSource(file.path),
                                       file.kind == AssetKind::speaker_titles ? speaker_title_record : dialogue_record);
}

formats::ColBanks load_col(const AssetFile& file) {
    return formats::read_col(formats::FileSource(file.path));
}

formats::PcmSound load_sound(const AssetFile& file) {
    VLM_LOG_SCOPE("load_sound", "file={}", log::path_text(file.path));
    const formats::FileSource source(file.path);
    if (file.kind != AssetKind::flac_track) return std::move(formats::read_voc(source).sound);
    // Checked before read_bytes, which would otherwise allocate memory for the whole file whatever
    // its size.
    source.check_size_limit(max_track_bytes);
    const std::vector<std::uint8_t> flac = source.read_bytes(0, source.size());
    // The frame limit comes to 211,680,000, which is 4800 seconds or 80 minutes at 44100 Hz.
    const std::vector<std::uint8_t> pcm = content::decode_flac(flac, max_track_frames);
    formats::PcmSound sound;
    // The decoder hands back bare bytes that carry neither rate nor channel count, so both are set
    // from the constants.
    sound.rate = cd_rate;
    sound.channels = cd_channels;
    // Two bytes make one sample and both channels are counted, so a stereo frame of 4 bytes fills
    // two elements.
    sound.samples.resize(pcm.size() / 2);
    // The bytes are joined low byte first, whatever the byte order of the host: 0x34, 0x12 give
    // 0x1234. The step through uint16_t then yields the sign: 0xFF, 0xFF become 0xFFFF and so -1.
    for (std::size_t i = 0; i < sound.samples.size(); ++i)
        sound.samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8));
    return sound;
}

// Both the data set and the mods are kept as plain pointers, and mods may be null. Nothing is
// caught here, unlike in the lazy loads, so one bad palette file ends the construction.
AssetCache::AssetCache(const DataSet& data, ModAssets* mods) : data_(&data), mods_(mods) {
    // Must stay the first entry: default_palette and picture_palette fall back to index 0, which
    // is therefore valid even in a data folder without palettes.
    palettes_.push_back({std::string(greyscale_name), formats::grey_palette()});
    // A .COL palette is asked for by key and bank, a .PAL file by its key alone with no bank.
    const auto replacement = [&](const std::string& key, std::optional<std::uint64_t> bank) {
        std::optional<formats::Palette> palette;
        if (mods_)
            if (auto found = mods_->replacements.palette(key, bank)) palette = found->palette;
        return palette;
    };
    for (const AssetFile& file : data.files) {
        if (file.kind == AssetKind::col_palettes) {
            // Each bank becomes an entry of its own, numbered from 0, so the fourth bank of
            // PLT1.COL is found as "PLT1.COL #3". The file is read even if mods replace every
            // bank, because it gives the bank count.
            const formats::ColBanks banks = load_col(file);
            for (std::uint64_t bank = 0; bank < banks.count(); ++bank)
                palettes_.push_back(
                    {fmt::format("{} #{}", file.key, bank), replacement(file.key, bank).value_or(banks.bank(bank))});
        } else if (file.kind == AssetKind::pal_palette) {
            // The argument of value_or is evaluated in any case, so the file is read and must be
            // readable even when a mod replaces its palette.
            const formats::Palette palette =
                replacement(file.key, std::nullopt).value_or(formats::read_pal(formats::FileSource(file.path)));
            // A replacement goes through the 6-bit step just like the file's own colours, whereas
            // .COL banks are stored as they come.
            palettes_.push_back({file.key, to_6bit_precision(palette)});
        }
    }
}

// Compares exactly, so names must be passed in the upper-case form in which they were noted.
bool AssetCache::is_missing(const std::string& name) const {
    return std::find(missing_.begin(), missing_.end(), name) != missing_.end();
}

const AssetFile* AssetCache::find_for_load(const std::string& name, std::string_view warning) {
    const AssetFile* file = data_->find(name);
    if (!file) {
        // An absent file is noted and logged as a warning but does not enter errors_; note_failure
        // does that for a file that is there and fails to load.
        missing_.push_back(name);
        VLM_LOG("viewer", warn, "{}", warning);
    }
    return file;
}

void AssetCache::note_failure(const std::string& name, const AssetFile& file, const std::exception& error) {
    missing_.push_back(name);
    add_error(fmt::format("{}: {}", file.label(), error.what()));
}

// Stored under the upper-case key, so names that differ only in case share one font. Entries are
// never erased and the unique_ptr keeps each font in place, so the pointer stays valid as long as
// the cache.
const formats::BitmapFont* AssetCache::font(std::string_view name) {
    const std::string key = upper_ascii(name);
    if (const auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
    if (is_missing(key)) return nullptr;
    const AssetFile* file = find_for_load(key, fmt::format("font {} is not in the data folder", key));
    if (!file) return nullptr;
    try {
        // The font enters the map only after loading and replacement have both succeeded, so a
        // failure in either leaves no entry behind.
        auto loaded = std::make_unique<formats::BitmapFont>(load_font_with_mods(*file));
        return fonts_.emplace(key, std::move(loaded)).first->second.get();
    } catch (const std::exception& error) {
        note_failure(key, *file, error);
        return nullptr;
    }
}

const formats::SpriteSheet* AssetCache::sheet(std::uint64_t index) {
    if (const auto it = sheets_.find(index); it != sheets_.end()) return it->second.get();
    // File numbers start at 1 and have at least two digits: index 0 is T01.X32, index 11 is
    // T12.X32.
    const std::string name = fmt::format("T{:02}.X32", index + 1);
    if (is_missing(name)) return nullptr;
    const AssetFile* file = find_for_load(name, fmt::format("{} is not in the data folder", name));
    if (!file) return nullptr;
    try {
        // The sheet is stored without any replacement; the mods come in sprite by sprite through
        // replace_sprite.
        auto loaded = std::make_unique<formats::SpriteSheet>(index, formats::FileSource(file->path));
        return sheets_.emplace(index, std::move(loaded)).first->second.get();
    } catch (const std::exception& error) {
        note_failure(name, *file, error);
        return nullptr;
    }
}

const formats::TileDirectory* AssetCache::tile_directory() {
    if (tiles_) return &*tiles_;
    const std::string name = "TILE.DAT";
    if (is_missing(name)) return nullptr;
    const AssetFile* file = find_for_load(name, "TILE.DAT is not in the data folder");
    if (!file) return nullptr;
    try {
        // tiles_ is set only by a successful read, so an empty one means not yet tried or failed,
        // and the missing list tells the two apart.
        tiles_ = formats::read_tile_dat(formats::FileSource(file->path));
        return &*tiles_;
    } catch (const std::exception& error) {
        note_failure(name, *file, error);
        return nullptr;
    }
}

formats::BitmapFont AssetCache::load_font_with_mods(const AssetFile& file) {
    // The original is needed for the lookup of a replacement, so a broken original file throws
    // even when a mod has a font for it.
    formats::BitmapFont font = load_font(file);
    if (mods_)
        if (auto replaced = mods_->replacements.font(file.key, font, mods::read_font_metrics, nullptr))
            return std::move(*replaced);
    return font;
}

void AssetCache::replace_picture(const AssetFile& file, LoadedImage& image) {
    if (!mods_) return;
    // The picture's own colours come first; only without them is the palette taken that it would
    // be shown with.
    const formats::Palette palette = image.palette ? *image.palette : palettes_[picture_palette(file)].palette;
    // Works on a copy that a replacement then overwrites, so the HD lookups below are made for the
    // picture as it will be shown and not for the original.
    formats::IndexedImage picture{image.width, image.height, image.pixels};
    std::optional<content::ReplacementSource> replaced_by;
    if (auto replacement = mods_->replacements.picture(file.key, picture, palette)) {
        picture = std::move(replacement->image);
        image.width = picture.width;
        image.height = picture.height;
        // Copied and not moved, because the HD lookups still need the pixels in picture.
        image.pixels = picture.pixels;
        image.description += " [replaced by " + replacement->source.display_name() + "]";
        replaced_by = std::move(replacement->source);
    }
    // Each scale is looked up on its own, so up to three notes can be added. The position passed
    // is that of the source that replaced the picture, or 0 while it is still the original.
    for (const int scale : {2, 3, 4})
        if (auto hd = mods_->replacements.hd_picture(file.key, picture, palette, scale,
                                                     replaced_by ? replaced_by->position : 0))
            image.description += fmt::format(" [{}x art by {}]", scale, hd->source.display_name());
}

void AssetCache::replace_sprite(std::uint64_t index, formats::Sprite& sprite) {
    // A sprite without pixels is left alone and not looked up at all.
    if (!mods_ || sprite.pixels.empty()) return;
    const formats::Palette& palette = palettes_[default_palette()].palette;
    std::optional<content::ReplacementSource> replaced_by;
    if (auto replacement = mods_->replacements.sprite(index, sprite, palette)) {
        // Size and pixels change together so that they keep matching; the sprite's other fields
        // stay as they were. The HD lookups below then see the replaced sprite.
        sprite.width = replacement->image.width;
        sprite.height = replacement->image.height;
        sprite.pixels = std::move(replacement->image.pixels);
        replaced_by = std::move(replacement->source);
    }
    // The HD sprites are only checked here: the lookups count and log what they find.
    for (const int scale : {2, 3, 4})
        mods_->replacements.hd_sprite(index, sprite, palette, scale, replaced_by ? replaced_by->position : 0);
}

// The note is written only when a replacement is found; otherwise the caller's text stays.
void AssetCache::replace_sound(const AssetFile& file, formats::PcmSound& sound, std::string& note) {
    if (!mods_) return;
    if (auto replacement = mods_->replacements.sound(file.key)) {
        sound = std::move(replacement->sound);
        note = "replaced by " + replacement->source.display_name();
    }
}

formats::PcmSound AssetCache::load_sound_with_mods(const AssetFile& file) {
    // The file is decoded before the mods are asked, so a broken one throws even if a replacement
    // exists. The note is not passed on.
    formats::PcmSound sound = load_sound(file);
    std::string note;
    replace_sound(file, sound, note);
    return sound;
}

// The file goes unused because the window texts are applied without a key, whereas the message
// overload selects its texts by file.key.
std::size_t AssetCache::apply_texts(const AssetFile&, formats::R9Fmt& fmt_file) {
    return mods_ ? mods_->texts.apply(fmt_file) : 0;
}

std::size_t AssetCache::apply_texts(const AssetFile& file, formats::MessageTable& table) {
    return mods_ ? mods_->texts.apply(file.key, table) : 0;
}

void AssetCache::add_error(std::string text) {
    // Logged before the move, which leaves the text with unspecified contents.
    VLM_LOG("viewer", error, "{}", text);
    errors_.push_back(std::move(text));
}

std::optional<std::size_t> AssetCache::find_palette(std::string_view name) const {
    for (std::size_t i = 0; i < palettes_.size(); ++i)
        if (palettes_[i].name == name) return i;
    return std::nullopt;
}

std::size_t AssetCache::default_palette() const {
    return find_palette(default_palette_name).value_or(0);
}

// Only .256 pictures are matched by name: OVER05.256 gets "PLTI.COL #3" and STOCK.256 gets
// "PLTJ.COL #2", both with greyscale as the fallback.
std::size_t AssetCache::picture_palette(const AssetFile& file) const {
    if (file.kind != AssetKind::picture_256) return default_palette();
    const std::string stem = file.stem();
    if (stem.size() >= 4 && stem.starts_with("OVER")) return find_palette("PLTI.COL #3").value_or(0);
    if (stem == "STOCK") return find_palette("PLTJ.COL #2").value_or(0);
    // .PAL palettes are stored under their bare key, so NEWS1.256 would look for "NEWS1.PAL".
    // Without such a file it takes the default palette and not directly greyscale.
    if (stem.size() >= 4 && stem.starts_with("NEWS")) return find_palette(stem + ".PAL").value_or(default_palette());
    return default_palette();
}

} // namespace vlm::viewer
