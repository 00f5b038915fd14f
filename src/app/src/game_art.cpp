/*
 * Keeps the original palettes, sprites, pictures, fonts and text tables, and lays the cosmetic
 * content of mods over them. apply_mods starts again from the originals each time, so mods can be
 * changed or removed in any order. Palettes come first there, because sprites and pictures are
 * looked up with the current ones. Pictures are loaded on first request and HD images on first
 * use, both with the mods then mounted. Text tables are changed in place through the pointers
 * given to the attach methods, so they must outlive their use here.
 */
#include <vlm/app/game_art.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/app/file_access.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/news.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/text_checks.hpp>
#include <vlm/core/log.hpp>
#include <vlm/mods/asset_checks.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/viewer/game_ui_assets.hpp>

namespace vlm::app {
namespace {

/// Mods answer only for cosmetic content.
constexpr std::uint8_t cosmetic_classes = 1;

/// Where a news page's headline and photo go.
constexpr std::uint32_t news_part_x = 17;
constexpr std::uint32_t headline_y = 111;
constexpr std::uint32_t photo_y = 243;

/// The bank of a palette label "FILE #n": the number after the first " #", if it is one.
std::optional<std::uint64_t> label_bank(const std::string& label, std::string& file) {
    // `file` is set on every path, so the caller has a name even without a bank. "A.PAL #3" gives
    // "A.PAL" and 3, while "A.PAL" gives the whole label and no bank.
    file = label;
    if (label.size() <= 1) return std::nullopt;
    const auto at = label.find(" #");
    if (at == std::string::npos) return std::nullopt;
    file = label.substr(0, at);
    const std::string rest = label.substr(at + 2);
    const char* begin = rest.c_str();
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    // Parsing stops at the first character that is not a digit, so "3 x" gives 3. The minus sign
    // is looked for only in the part that was parsed; when there is none, find returns npos, which
    // is larger than any length.
    const unsigned long value = std::strtoul(begin, &end, 10);
    // strtoul takes a leading minus sign as a wrap-around; a bank number never has one.
    if (end == begin || errno == ERANGE || value > 0xFFFF'FFFFul || rest.find('-') < std::size_t(end - begin)) {
        VLM_LOG("app", warn, "palette label '{}' has no bank number; mods cannot replace it", log::printable(label));
        return std::nullopt;
    }
    return value;
}

/// Copies `part` onto `page` at (x, y); what falls outside the page is dropped.
void paste(formats::IndexedImage& page, const viewer::LoadedImage& part, std::uint32_t x, std::uint32_t y) {
    // The sums are made in 64 bits so that a large offset cannot wrap around and pass the test. A
    // part 310 wide, pasted at x 17 on a page 320 wide, keeps its columns 0 to 302 and loses the
    // last 7.
    for (std::uint32_t i = 0; i < part.height && std::uint64_t{y} + i < page.height; ++i)
        for (std::uint32_t j = 0; j < part.width && std::uint64_t{x} + j < page.width; ++j)
            page.pixels[(std::size_t{y} + i) * page.width + x + j] = part.pixels[std::size_t{i} * part.width + j];
}

} // namespace

// The scales 2 and 4 give "2x 4x".
std::string describe_scales(const std::vector<int>& scales) {
    if (scales.empty()) return "none";
    std::string text;
    for (const int scale : scales)
        text += fmt::format("{}{}x", text.empty() ? "" : " ", scale);
    return text;
}

// base_sprites copies the live sprites before a mod touches them, so the caller must pass
// unmodified ones. `replacements` is built from *mod_files, which therefore has to stay declared
// before it in the class, since members are initialised in order of declaration.
GameArt::GameArt(const viewer::DataSet& data_set, const viewer::AssetCache& cache,
                 std::vector<formats::Sprite>& live_sprites)
    : data(data_set), assets(cache), sprites(live_sprites), base_sprites(live_sprites),
      sprite_layers(live_sprites.size(), 0), mod_files(std::make_unique<content::Vfs>()),
      replacements(std::make_unique<content::Replacements>(*mod_files)) {
    for (const viewer::NamedPalette& named : assets.palettes()) {
        // Left out of the map, this palette is never replaced by a mod. A picture that uses it
        // gets the copy held by the asset cache, through the fallback in picture_palette.
        if (named.name == "greyscale") continue;
        PaletteEntry entry;
        entry.bank = label_bank(named.name, entry.file);
        entry.original = named.palette;
        entry.current = named.palette;
        palettes.emplace(named.name, std::move(entry));
    }
}

GameArt::~GameArt() {
    // The remake's texts were handed over with set_mod_texts and live outside this object, so they
    // have to be withdrawn when it goes.
    clear_mod_texts();
}

// Names are matched in upper case. A picture that fails to load is not stored, so the next request
// tries again. A file in the data folder wins over a page composed from news parts.
const formats::IndexedImage* GameArt::picture(std::string_view name) {
    const std::string key = viewer::upper_ascii(name);
    if (const auto it = pictures.find(key); it != pictures.end()) return &it->second.shown;
    PictureEntry entry;
    entry.name = key;
    if (const viewer::AssetFile* file = data.find(key)) {
        try {
            viewer::LoadedImage image = viewer::load_image(*file);
            entry.original = formats::IndexedImage{image.width, image.height, std::move(image.pixels)};
            entry.own_palette = std::move(image.palette);
        } catch (const std::exception& error) {
            VLM_LOG("app", error, "picture {} failed to load: {}", key, log::printable(error.what(), 4096));
            return nullptr;
        }
    } else if (auto page = floppy_news_page(key)) {
        // Such a page has neither a palette of its own nor a file, so picture_palette gives it the
        // first palette of the list.
        entry.original = std::move(*page);
    } else {
        return nullptr;
    }
    PictureEntry& stored = pictures.emplace(key, std::move(entry)).first->second;
    // The palette is looked up for the stored entry and not the local one, because the result may
    // point into the entry itself. It must be set before refresh_picture, which uses no
    // replacement without a palette.
    stored.palette = picture_palette(stored);
    refresh_picture(stored);
    // hd_picture finds the entry by the address of its shown image, so the map must keep its
    // elements in place while this index holds their addresses.
    picture_index.emplace(&stored.shown, &stored);
    return &stored.shown;
}

const formats::Palette* GameArt::picture_palette(const PictureEntry& entry) const {
    if (entry.own_palette) return &*entry.own_palette;
    const auto& list = assets.palettes();
    if (const viewer::AssetFile* file = data.find(entry.name)) {
        const std::size_t index = assets.picture_palette(*file);
        if (index < list.size()) {
            // The pointer leads to the live entry, whose colours apply_mods overwrites in place.
            // Pictures already loaded therefore follow a palette mod without a new lookup.
            if (const formats::Palette* current = palette_by_label(list[index].name)) return current;
            return &list[index].palette;
        }
    }
    return list.empty() ? nullptr : &list.front().palette;
}

// A missing, unreadable or too large file gives an empty result, as does a file with no bytes;
// only the log tells them apart.
std::vector<std::uint8_t> GameArt::data_file(std::string_view name) {
    const viewer::AssetFile* file = data.find(name);
    if (!file) {
        VLM_LOG("app", warn, "data file {} is not in the data folder", log::printable(name));
        return {};
    }
    // A data file is read whole: a stray large file, or a pipe in its place, must not stall the game.
    save::BoundedRead read = read_player_file(file->path, viewer::max_data_file_bytes, save::OverLimit::read_nothing);
    std::string problem;
    if (read.over_limit)
        problem = fmt::format("{} bytes, more than the limit of {}", read.size, viewer::max_data_file_bytes);
    else if (read.error)
        problem = read.error.message();
    if (!problem.empty()) {
        VLM_LOG("app", error, "data file {} failed to load: {}", log::path_text(file->path), problem);
        return {};
    }
    return std::move(read.bytes);
}

void GameArt::attach_tables(const Fonts& game_fonts, formats::R9Fmt* window_table, formats::MessageTable* dialogue,
                            formats::MessageTable* names) {
    // Clearing the entries ends the life of all pointers that fonts() gave out before, so callers
    // must fetch them again. The new fonts and tables show their original content until mods are
    // applied.
    font_entries.clear();
    for (std::size_t i = 0; i < font_names.size(); ++i)
        if (game_fonts[i]) font_entries.emplace(std::string(font_names[i]), FontEntry{*game_fonts[i], *game_fonts[i]});
    data_tables.attach(window_table, dialogue, names);
}

void GameArt::attach_other_tables(Language language, formats::R9Fmt* window_table, formats::MessageTable* dialogue,
                                  formats::MessageTable* names) {
    other_language = language;
    other_tables.attach(window_table, dialogue, names);
}

void GameArt::TextTables::attach(formats::R9Fmt* window_table, formats::MessageTable* dialogue,
                                 formats::MessageTable* names) {
    windows = window_table;
    dialogue_texts = dialogue;
    name_texts = names;
    // The tables are copied as they are now, and these copies count as the originals. Attaching a
    // table that already carries mod texts would make those texts permanent. A null table leaves
    // its copy empty, and apply skips it.
    original_windows.reset();
    original_dialogue_texts.reset();
    original_name_texts.reset();
    if (windows) original_windows = *windows;
    if (dialogue_texts) original_dialogue_texts = *dialogue_texts;
    if (name_texts) original_name_texts = *name_texts;
}

// Each table is restored before the texts go in, so nothing of the previous mods stays behind. The
// result is the sum of replacements over the attached tables.
std::uint64_t GameArt::TextTables::apply(mods::ModTexts& texts) {
    std::uint64_t replaced = 0;
    if (windows && original_windows) {
        *windows = *original_windows;
        replaced += texts.apply(*windows);
    }
    if (dialogue_texts && original_dialogue_texts) {
        *dialogue_texts = *original_dialogue_texts;
        replaced += texts.apply("DIALH.TXT", *dialogue_texts);
    }
    if (name_texts && original_name_texts) {
        *name_texts = *original_name_texts;
        replaced += texts.apply("PNAME.TXT", *name_texts);
    }
    return replaced;
}

// A font that was not attached stays null. The others point to the current version, which
// apply_mods overwrites in place, so the pointers hold until the next attach_tables.
GameArt::Fonts GameArt::fonts() const {
    Fonts result{};
    for (std::size_t i = 0; i < font_names.size(); ++i)
        if (const auto it = font_entries.find(std::string(font_names[i])); it != font_entries.end())
            result[i] = &it->second.current;
    return result;
}

// A negative bank asks for a label without a number: ("a.pal", 2) looks up "A.PAL #2" and
// ("a.pal", -1) looks up "A.PAL".
const formats::Palette* GameArt::palette(std::string_view file, int bank) const {
    const std::string name = viewer::upper_ascii(file);
    return palette_by_label(bank < 0 ? name : fmt::format("{} #{}", name, bank));
}

const formats::Palette* GameArt::palette_by_label(std::string_view label) const {
    const auto it = palettes.find(std::string(label));
    return it == palettes.end() ? nullptr : &it->second.current;
}

std::optional<viewer::LoadedImage> GameArt::news_part(std::string_view page, const std::string& part) {
    const viewer::AssetFile* file = data.find(part);
    if (!file) {
        VLM_LOG("app", error, "news page {}: {} is not in the data folder", page, part);
        return std::nullopt;
    }
    try {
        return viewer::load_image(*file);
    } catch (const std::exception& error) {
        VLM_LOG("app", error, "news page {}: {} failed to load: {}", page, part, log::printable(error.what(), 4096));
        return std::nullopt;
    }
}

// Only the background is required. Without the headline or the photo the page is still made and
// shows the background in that place. The parts' own palettes are dropped and their colour indices
// copied unchanged, so all three have to be drawn for the same colours.
std::optional<formats::IndexedImage> GameArt::floppy_news_page(std::string_view name) {
    const NewsPageName parts = split_news_picture_name(name);
    if (!parts.valid) return std::nullopt;
    auto background = news_part(name, fmt::format("JOURNAL{}.256", parts.journal));
    if (!background) return std::nullopt;
    formats::IndexedImage page{background->width, background->height, std::move(background->pixels)};
    if (const auto headline = news_part(name, fmt::format("TITRE{}.256", parts.title)))
        paste(page, *headline, news_part_x, headline_y);
    if (const auto photo = news_part(name, fmt::format("PHOTO{}.256", parts.photo)))
        paste(page, *photo, news_part_x, photo_y);
    VLM_LOG("app", debug, "news page {} composed ({} x {})", name, page.width, page.height);
    return page;
}

// Starting from the original removes the image of a mod that is gone. The HD images are dropped
// too, since they were looked up for the image shown before. `shown` is changed in place because
// picture_index and callers hold its address.
void GameArt::refresh_picture(PictureEntry& entry) {
    entry.shown = entry.original;
    entry.replacement_layer = 0;
    entry.hd.clear();
    if (layer_count == 0 || !entry.palette) return;
    if (auto replacement = replacements->picture(entry.name, entry.original, *entry.palette)) {
        entry.shown.width = replacement->image.width;
        entry.shown.height = replacement->image.height;
        entry.shown.pixels = std::move(replacement->image.pixels);
        // The layer is kept for hd_picture, which passes it on with the shown image; 0 stands for
        // the original picture.
        entry.replacement_layer = replacement->source.position;
        // picture() also comes through here, so this count goes on growing after apply_mods as
        // further pictures are loaded.
        ++pictures_replaced;
    }
}

// With null, or with no mods loaded, the file system stays empty and everything returns to the
// original art. Calling it again is allowed at any point, but HD images handed out earlier are
// gone afterwards.
void GameArt::apply_mods(const GameMods* mods) {
    const mods::LoadedMods* loaded = mods ? mods->loaded() : nullptr;
    VLM_LOG_SCOPE("GameArt::apply_mods", "mods={}", loaded ? loaded->resolution.loaded.size() : 0);
    auto files = std::make_unique<content::Vfs>();
    if (loaded) {
        try {
            loaded->mount(*files, cosmetic_classes);
        } catch (const std::exception& error) {
            VLM_LOG("mods", error, "the cosmetic content of the mods cannot be mounted: {}; the original art is used",
                    log::printable(error.what(), 4096));
            // Mounting may have stopped halfway, so a fresh file system replaces the one that
            // could hold some of the layers.
            files = std::make_unique<content::Vfs>();
        }
    }
    hd_sprite_sets.clear();
    // The old Replacements was built on the old file system, so it is replaced before mod_files
    // lets go of that one. Moving the pointer afterwards does not move the new file system it
    // refers to.
    replacements = std::make_unique<content::Replacements>(*files);
    mod_files = std::move(files);
    layer_count = mod_files->layer_count();
    palettes_replaced = pictures_replaced = sprites_replaced = fonts_replaced = game_texts_replaced = remake_texts = 0;

    for (auto& [label, entry] : palettes) {
        entry.current = entry.original;
        if (layer_count == 0) continue;
        if (auto replacement = replacements->palette(entry.file, entry.bank)) {
            entry.current = replacement->palette;
            ++palettes_replaced;
        }
    }

    // This is read after the loop above, so sprite replacements are looked up with the palette as
    // the mods left it.
    const formats::Palette* sprite_palette = palette_by_label(sprite_palette_label);
    std::fill(sprite_layers.begin(), sprite_layers.end(), 0);
    for (std::size_t i = 0; i < sprites.size() && i < base_sprites.size(); ++i) {
        // The whole original goes back first; a replacement then changes only size and pixels, and
        // the sprite's other fields stay original.
        sprites[i] = base_sprites[i];
        if (layer_count == 0 || !sprite_palette || base_sprites[i].pixels.empty()) continue;
        if (auto replacement = replacements->sprite(i, base_sprites[i], *sprite_palette)) {
            sprites[i].width = replacement->image.width;
            sprites[i].height = replacement->image.height;
            sprites[i].pixels = std::move(replacement->image.pixels);
            sprite_layers[i] = replacement->source.position;
            ++sprites_replaced;
        }
    }
    if (layer_count > 0 && !sprite_palette && !sprites.empty())
        VLM_LOG("mods", warn, "{} is missing in the data folder: sprite replacements are not checked or used",
                sprite_palette_label);

    // Only pictures already requested are refreshed here; the others meet the mods when picture()
    // first loads them.
    for (auto& [name, entry] : pictures)
        refresh_picture(entry);

    for (auto& [name, entry] : font_entries) {
        entry.current = entry.original;
        if (layer_count == 0) continue;
        if (auto font = replacements->font(name, entry.original, mods::read_font_metrics, nullptr)) {
            entry.current = std::move(*font);
            ++fonts_replaced;
        }
    }

    if (layer_count > 0) {
        mod_texts_de = mods::ModTexts::load(*mod_files, "de");
        mod_texts_en = mods::ModTexts::load(*mod_files, "en");
    } else {
        mod_texts_de = {};
        mod_texts_en = {};
    }
    check_mod_texts(mod_texts_de);
    check_mod_texts(mod_texts_en);
    TextMap german = mod_text_map(mod_texts_de);
    TextMap english = mod_text_map(mod_texts_en);
    // Counted before the maps are moved away in the next two calls.
    remake_texts = german.size() + english.size();
    set_mod_texts(Language::de, std::move(german));
    set_mod_texts(Language::en, std::move(english));
    apply_game_texts();

    // These lists gate all HD lookups: hd_sprites and hd_picture return nothing for a scale that
    // is not in them.
    sprite_scales = layer_count > 0 ? hd_scales("sprites") : std::vector<int>{};
    picture_scales = layer_count > 0 ? hd_scales("pictures") : std::vector<int>{};
    // The number goes up before the callback runs, so a listener that compares it already sees the
    // new value.
    ++generation_value;
    if (on_changed) on_changed();
    VLM_LOG("mods", info,
            "cosmetic art: {} mod layer(s); replaced {} palette(s), {} sprite(s), {} of {} loaded picture(s), {} "
            "font(s), {} game text(s) ('{}'), {} remake text(s); HD art: sprites {}, pictures {}",
            layer_count, palettes_replaced, sprites_replaced, pictures_replaced, pictures.size(), fonts_replaced,
            game_texts_replaced, language_code(text_language), remake_texts, describe_scales(sprite_scales),
            describe_scales(picture_scales));
}

void GameArt::apply_game_texts() {
    // The reference return type is needed: with a deduced type the lambda would return a copy of
    // the texts.
    const auto texts_in = [this](Language language) -> mods::ModTexts& {
        return language == Language::en ? mod_texts_en : mod_texts_de;
    };
    game_texts_replaced = data_tables.apply(texts_in(text_language));
    // The other language's tables are what the game shows while that language is chosen, so they
    // always carry its mod texts; the count stays the data tables' one.
    other_tables.apply(texts_in(other_language));
}

// The result tells whether the game's texts may have changed. With 5 texts replaced before and 0
// now it is true, because originals came back; with 0 before and after it is false, although the
// language did change.
bool GameArt::set_text_language(Language language) {
    if (language == text_language) return false;
    const std::uint64_t before = game_texts_replaced;
    text_language = language;
    apply_game_texts();
    VLM_LOG("mods", info, "game texts in '{}': {} from mods", language_code(language), game_texts_replaced);
    return before != 0 || game_texts_replaced != 0;
}

// A scale counts as soon as its folder lists something, for example hd/2x/sprites/ for 2. Whether
// the images there can be used shows only when they are looked up.
std::vector<int> GameArt::hd_scales(std::string_view kind) const {
    std::vector<int> scales;
    for (int scale = content::min_hd_scale; scale <= content::max_hd_scale; ++scale)
        if (!mod_files->list(fmt::format("hd/{}x/{}/", scale, kind)).empty()) scales.push_back(scale);
    return scales;
}

// Built on the first request for a scale and kept until apply_mods clears it, so the pointer must
// not be held across that call. Index i in the set belongs to sprite i, and an empty image means
// there is no HD version.
const render::HdSpriteSet* GameArt::hd_sprites(int scale) {
    if (std::find(sprite_scales.begin(), sprite_scales.end(), scale) == sprite_scales.end()) return nullptr;
    if (const auto it = hd_sprite_sets.find(scale); it != hd_sprite_sets.end()) return &it->second;
    const formats::Palette* sprite_palette = palette_by_label(sprite_palette_label);
    render::HdSpriteSet& set = hd_sprite_sets[scale];
    set.scale = scale;
    set.palette = sprite_palette;
    set.sprites.assign(sprites.size(), formats::HdImage{});
    std::size_t found = 0;
    if (sprite_palette) {
        for (std::size_t i = 0; i < sprites.size(); ++i) {
            if (sprites[i].pixels.empty()) continue;
            // The layer of the sprite now shown goes into the lookup, 0 for an original one.
            const std::uint64_t layer = i < sprite_layers.size() ? sprite_layers[i] : 0;
            if (auto hd = replacements->hd_sprite(i, sprites[i], *sprite_palette, scale, layer)) {
                set.sprites[i] = std::move(hd->image);
                ++found;
            }
        }
    }
    VLM_LOG("mods", info, "HD sprites at {}x: {} of {} sprites", scale, found, sprites.size());
    return &set;
}

// `shown` must be the pointer that picture() returned, since the lookup goes by address; a copy of
// the image finds nothing. The result points into the entry and ends with its next refresh.
HdPicture GameArt::hd_picture(const formats::IndexedImage* shown, int scale) {
    if (std::find(picture_scales.begin(), picture_scales.end(), scale) == picture_scales.end()) return {};
    const auto it = picture_index.find(shown);
    if (it == picture_index.end()) return {};
    PictureEntry& entry = *it->second;
    auto slot = entry.hd.find(scale);
    if (slot == entry.hd.end()) {
        // The empty slot is stored before the search, so a picture without an HD version is
        // searched for once and not on each request.
        slot = entry.hd.emplace(scale, std::nullopt).first;
        if (entry.palette)
            if (auto hd =
                    replacements->hd_picture(entry.name, entry.shown, *entry.palette, scale, entry.replacement_layer))
                slot->second = std::move(hd->image);
    }
    if (!slot->second) return {};
    return HdPicture{&*slot->second, entry.palette};
}

std::optional<formats::PcmSound> GameArt::sound(std::string_view name) {
    if (layer_count == 0) return std::nullopt;
    auto replacement = replacements->sound(name);
    if (!replacement) return std::nullopt;
    return std::move(replacement->sound);
}

// Only the candidates are looked up here; the file itself is read when the caller runs `read`.
std::optional<audio::ModMusic> GameArt::music(int number) {
    if (layer_count == 0) return std::nullopt;
    content::MusicCandidates found = replacements->music_candidates(number);
    if (found.files.empty()) return std::nullopt;
    audio::ModMusic music;
    // This has to be taken before `found` is moved into the function below.
    music.source = found.sources.front();
    // The function shares ownership of the file system and makes its own reader on each run, so it
    // still works after apply_mods has put other mods in place.
    music.read = [files = std::shared_ptr<const content::Vfs>(mod_files), found = std::move(found)] {
        content::Replacements reader(*files);
        audio::ModMusicRead read;
        read.file = reader.read_music(found);
        // When no candidate can be read, the last rejection is handed back as the reason.
        if (!read.file && !reader.rejected.empty()) read.refused = reader.rejected.back();
        return read;
    };
    return music;
}

} // namespace vlm::app
