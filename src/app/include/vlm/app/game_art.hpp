#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <vlm/app/art_source.hpp>
#include <vlm/app/audio/mod_sounds.hpp>
#include <vlm/app/language.hpp>
#include <vlm/content/replacements.hpp>
#include <vlm/content/vfs.hpp>
#include <vlm/formats/bitmap_font.hpp>
#include <vlm/formats/hd_image.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/formats/message_table.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/formats/r9fmt.hpp>
#include <vlm/formats/sprite.hpp>
#include <vlm/mods/mod_texts.hpp>
#include <vlm/render/hd_sprite_set.hpp>
#include <vlm/ui/desktop.hpp>
#include <vlm/viewer/asset_cache.hpp>
#include <vlm/viewer/data_set.hpp>

namespace vlm::app {

/// The palette whose colours the sprites are drawn in, and matched against.
inline constexpr std::string_view sprite_palette_label = "PLT1.COL #3";

/// The one source of the run's pictures, palettes, fonts, sprites, data files, mod sounds and
/// mod music: the imported data with the mods' cosmetic layers and HD art over it. Addresses it
/// hands out stay valid for its life; their contents change in place when the mods change, and
/// `generation` tells whoever derived data from them. Main thread only.
class GameArt : public ui::PictureSource, public ArtSource, public audio::ModSounds {
public:
    struct PaletteEntry {
        std::string file;
        std::optional<std::uint64_t> bank;
        formats::Palette original;
        formats::Palette current;
    };
    struct PictureEntry {
        std::string name; ///< upper case
        formats::IndexedImage original;
        std::optional<formats::Palette> own_palette;
        formats::IndexedImage shown;
        std::uint64_t replacement_layer = 0;
        const formats::Palette* palette = nullptr;
        std::map<int, std::optional<formats::HdImage>> hd;
    };
    struct FontEntry {
        formats::BitmapFont original;
        formats::BitmapFont current;
    };
    /// ASC16L.M16, ASC16S.M16, ASC08L.M08, ASC08S.M08.
    using Fonts = std::array<const formats::BitmapFont*, 4>;
    static constexpr std::array<std::string_view, 4> font_names = {"ASC16L.M16", "ASC16S.M16", "ASC08L.M08",
                                                                   "ASC08S.M08"};

    /// `data`, `assets` and `sprites` must outlive the art; `sprites` is the live list the map
    /// renderer draws with.
    GameArt(const viewer::DataSet& data, const viewer::AssetCache& assets, std::vector<formats::Sprite>& sprites);
    ~GameArt() override;
    GameArt(const GameArt&) = delete;
    GameArt& operator=(const GameArt&) = delete;

    // Pictures and data files.
    const formats::IndexedImage* picture(std::string_view name) override;
    std::vector<std::uint8_t> data_file(std::string_view name) override;

    // The art's switches and HD layers.
    void apply_mods(const GameMods* mods) override;
    std::uint64_t generation() const override { return generation_value; }
    std::vector<int> sprite_hd_scales() const override { return sprite_scales; }
    std::vector<int> picture_hd_scales() const override { return picture_scales; }
    const render::HdSpriteSet* hd_sprites(int scale) override;
    HdPicture hd_picture(const formats::IndexedImage* picture, int scale) override;
    bool set_text_language(Language language) override;

    // Mod sounds and music.
    std::optional<formats::PcmSound> sound(std::string_view name) override;
    std::optional<audio::ModMusic> music(int number) override;

    /// The game's fonts and the text tables mod texts may change; any pointer may be null.
    void attach_tables(const Fonts& game_fonts, formats::R9Fmt* windows, formats::MessageTable* dialogue,
                       formats::MessageTable* names);
    /// The tables the game shows in place of the data's while `language`, the one the data is not
    /// in, is the game's language: they take that language's mod texts whatever the text language
    /// is. Any pointer may be null.
    void attach_other_tables(Language language, formats::R9Fmt* windows, formats::MessageTable* dialogue,
                             formats::MessageTable* names);
    Fonts fonts() const;
    /// The palette drawn with for a data file: "{file}" or "{file} #{bank}"; null when unknown.
    const formats::Palette* palette(std::string_view file, int bank = -1) const;
    const formats::Palette* palette_by_label(std::string_view label) const;
    const formats::Palette* picture_palette(const PictureEntry& entry) const;
    void refresh_picture(PictureEntry& entry);
    /// Puts the attached texts back as loaded and applies the mod texts: those of the text language
    /// to the data's tables, those of the other tables' language to them.
    void apply_game_texts();
    /// The floppy editions' page "JOURNAL{}+TITRE{}+PHOTO{}.256" built from its three parts.
    std::optional<formats::IndexedImage> floppy_news_page(std::string_view name);
    /// The scales 2, 3 and 4 for which the mods have files below "hd/{}x/{kind}/".
    std::vector<int> hd_scales(std::string_view kind) const;

    const viewer::DataSet& data;
    const viewer::AssetCache& assets;
    std::vector<formats::Sprite>& sprites;
    std::vector<formats::Sprite> base_sprites;
    std::vector<std::uint64_t> sprite_layers;
    std::function<void()> on_changed;
    /// Shared with the music reads that run on the decode worker, which may outlive a change of mods.
    std::shared_ptr<content::Vfs> mod_files;
    std::unique_ptr<content::Replacements> replacements;
    std::map<std::string, PaletteEntry> palettes;
    std::map<std::string, PictureEntry> pictures;
    std::unordered_map<const formats::IndexedImage*, PictureEntry*> picture_index;
    std::map<int, render::HdSpriteSet> hd_sprite_sets;
    std::vector<int> sprite_scales;
    std::vector<int> picture_scales;
    std::uint64_t generation_value = 0;
    std::uint64_t layer_count = 0;
    std::uint64_t palettes_replaced = 0;
    std::uint64_t pictures_replaced = 0;
    std::uint64_t sprites_replaced = 0;
    std::uint64_t fonts_replaced = 0;
    std::uint64_t game_texts_replaced = 0;
    std::uint64_t remake_texts = 0;
    std::map<std::string, FontEntry> font_entries;
    /// Text tables that mod texts change, with their texts as the game loaded them.
    struct TextTables {
        formats::R9Fmt* windows = nullptr;
        formats::MessageTable* dialogue_texts = nullptr;
        formats::MessageTable* name_texts = nullptr;
        std::optional<formats::R9Fmt> original_windows;
        std::optional<formats::MessageTable> original_dialogue_texts;
        std::optional<formats::MessageTable> original_name_texts;
        void attach(formats::R9Fmt* windows, formats::MessageTable* dialogue, formats::MessageTable* names);
        /// Puts the texts as loaded back, then applies the mod texts; the number they replaced.
        std::uint64_t apply(mods::ModTexts& texts);
    };
    TextTables data_tables;
    TextTables other_tables;
    Language other_language = Language::en;
    Language text_language = Language::de;
    mods::ModTexts mod_texts_de;
    mods::ModTexts mod_texts_en;

private:
    std::optional<viewer::LoadedImage> news_part(std::string_view page, const std::string& part);
};

/// Each scale with an "x", separated by blanks; "none" for none.
std::string describe_scales(const std::vector<int>& scales);

} // namespace vlm::app
