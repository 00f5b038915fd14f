/*
 * Checks how GameArt serves pictures, palettes, sounds and music from a data folder, and how mods
 * replace them and are taken back again. ArtScene generates the data folder and a first mod and
 * makes the art over them; a test may write more mods, then reads the mods folder into a GameMods
 * and hands it to apply_mods. Replacing works in place, on the loaded pictures, the caller's
 * sprite list and the attached text tables, so addresses stay the same while contents change.
 * apply_mods(nullptr) puts the data's own contents back. Many results are checked through captured
 * log lines, so the capture is made before the scene.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/game_art.hpp>
#include <vlm/app/game_mods.hpp>
#include <vlm/app/news.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/formats/wav.hpp>

#include "log_capture.hpp"
#include "mods_fixture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm::app;
using vlm::formats::IndexedImage;
using vlm::formats::Palette;

namespace {

// Mod files are handed to write_mod as strings. Building from the range keeps zero bytes, at which
// a C string would end.
std::string bytes_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

/// The data folder of media_data.py and sox, a mod with a palette, a picture, its 3x art and a
/// clip, and the art over them.
struct ArtScene {
    // The order matters: the data files are written before the scan, which has to find them, and
    // the cache and the art are built on the scanned set. The tools python3 and sox must be
    // installed.
    ArtScene() {
        vlm::test::run_tool_ok(
            {"python3", std::string(VLM_SOURCE_ROOT) + "tests/app/media_data.py", dir.path().string()});
        const fs::path data = dir / "data";
        vlm::test::run_tool_ok({"sox", "-n", "-r", "11025", "-c", "1", "-b", "8", (data / "ENTRBANK.VOC").string(),
                                "synth", "0.1", "sine", "440"});
        // Larger than a data file may be, without taking the disk: a sparse file.
        { std::ofstream big(data / "BIG.DAT"); }
        // resize_file needs an existing file, so the stream above creates it and closes it at the
        // end of its block. The size is 256 * 1,048,576 + 1 = 268,435,457 bytes, one more than the
        // limit.
        fs::resize_file(data / "BIG.DAT", (256ull << 20) + 1);
        set = vlm::viewer::DataSet::scan(data);
        cache = std::make_unique<vlm::viewer::AssetCache>(set, nullptr);
        // Sprites 0 and 2 stay without pixels; sprite 1 is a single row of 32 pixels in colour 1.
        sprites.resize(3);
        sprites[1].width = 32;
        sprites[1].height = 1;
        sprites[1].pixels.assign(32, 1);
        art = std::make_unique<GameArt>(set, *cache, sprites);

        const Palette over_palette = cache->palettes()[*cache->find_palette("PLTI.COL #3")].palette;
        // widen_6bit takes values from 0 to 63, and the three formulas stay within that for all
        // 256 entries. Entry 70, for example, has red 63 - 6 = 57, green 6 and blue 17 before
        // widening.
        for (std::size_t i = 0; i < Palette::entries; ++i)
            new_palette.set_entry(i, vlm::formats::widen_6bit(static_cast<std::uint8_t>(63 - i % 64)),
                                  vlm::formats::widen_6bit(static_cast<std::uint8_t>(i % 32)),
                                  vlm::formats::widen_6bit(static_cast<std::uint8_t>(i / 4)));
        // The palette replacement is read from a PNG's palette, so a picture of one pixel is
        // enough to carry it.
        const IndexedImage one{1, 1, {0}};
        // 8 x 6 = 48 pixels, as many as the data's picture has. The HD picture is 24x18, three
        // times that in each direction, to match its hd/3x folder.
        const IndexedImage replaced{8, 6, std::vector<std::uint8_t>(48, 9)};
        const IndexedImage hd{24, 18, std::vector<std::uint8_t>(24 * 18, 9)};
        vlm::formats::PcmSound clip;
        clip.rate = 22050;
        // 2205 samples at 22,050 per second last 0.1 seconds. The rate is twice that of the data's
        // clip, so a test can tell by it which of the two it got.
        clip.samples.assign(2205, 3000);
        vlm::test::write_mod(
            mods_dir, "art", "1.0.0", "",
            {{"palettes/PLT1.COL/3.png", bytes_of(vlm::formats::encode_indexed_png(one, new_palette))},
             {"pictures/OVER05.256.png", bytes_of(vlm::formats::encode_indexed_png(replaced, over_palette))},
             {"hd/3x/pictures/OVER05.256.png", bytes_of(vlm::formats::encode_indexed_png(hd, over_palette))},
             {"sounds/ENTRBANK.VOC.wav", bytes_of(vlm::formats::write_wav(clip))}});
    }

    // Members are destroyed from last to first, so the folder outlives everything read from it,
    // and the art goes before the set, cache and sprites it was made with.
    vlm::test::TempDir dir;
    fs::path mods_dir = dir / "mods";
    vlm::viewer::DataSet set;
    std::unique_ptr<vlm::viewer::AssetCache> cache;
    std::vector<vlm::formats::Sprite> sprites;
    std::unique_ptr<GameArt> art;
    Palette new_palette;
};

} // namespace

// Takes art from the plain data, applies the mod, and takes it away again, checking contents,
// addresses, scales, the generation counter and the change callback at each stage.
TEST(GameArt, ModLayersReplaceAndRestore) {
    const vlm::test::LogCapture log;
    ArtScene scene;
    GameArt& art = *scene.art;
    int changes = 0;
    art.on_changed = [&] { ++changes; };

    const IndexedImage* over = art.picture("over05.256");
    ASSERT_NE(over, nullptr);
    // Names are matched without regard to case, and a second request returns the same object.
    EXPECT_EQ(art.picture("OVER05.256"), over);
    // Copied, because the mod's pixels will be written into the very picture `over` points to.
    const std::vector<std::uint8_t> original = over->pixels;
    ASSERT_EQ(original.size(), 48u);
    const Palette plt1 = *art.palette("plt1.col", 3);
    // PLT1.COL holds four banks, so asking for it without a bank number gives no palette.
    EXPECT_EQ(art.palette("PLT1.COL"), nullptr);
    EXPECT_EQ(art.palette_by_label("greyscale"), nullptr);
    EXPECT_EQ(art.picture("NOPE.256"), nullptr);
    // The request for NOPE.256 failed and left nothing behind in the list of loaded pictures.
    EXPECT_EQ(art.pictures.size(), 1u);
    EXPECT_FALSE(art.has_music());

    const GameMods mods(scene.mods_dir, "de", ModChoices{});
    art.apply_mods(&mods);
    EXPECT_EQ(log.lines_with("cosmetic art: 1 mod layer(s); replaced 1 palette(s), 0 sprite(s), 1 of 1 loaded "
                             "picture(s), 0 font(s), 0 game text(s) ('de'), 0 remake text(s); HD art: sprites none, "
                             "pictures 3x")
                  .size(),
              1u);
    EXPECT_EQ(art.generation(), 1u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(art.picture("OVER05.256"), over); // the same address, new contents
    EXPECT_EQ(over->pixels, std::vector<std::uint8_t>(48, 9));
    EXPECT_EQ(*art.palette("PLT1.COL", 3), scene.new_palette);
    EXPECT_EQ(art.picture_hd_scales(), std::vector<int>{3});
    EXPECT_TRUE(art.sprite_hd_scales().empty());
    // An HD picture is found by the address of the picture it stands for. That is why `own`, which
    // has the same size, gets none, and neither does a scale the mod has no file for.
    const HdPicture hd = art.hd_picture(over, 3);
    ASSERT_NE(hd.image, nullptr);
    EXPECT_EQ(hd.image->width, 24u);
    EXPECT_EQ(hd.palette, art.pictures.at("OVER05.256").palette);
    EXPECT_EQ(art.hd_picture(over, 2).image, nullptr);
    const IndexedImage own{8, 6, std::vector<std::uint8_t>(48, 1)};
    EXPECT_EQ(art.hd_picture(&own, 3).image, nullptr);
    EXPECT_EQ(art.hd_sprites(3), nullptr);
    const auto clip = art.sound("ENTRBANK.VOC");
    ASSERT_TRUE(clip);
    // 22,050 shows that this is the mod's clip; the data's is recorded at 11,025.
    EXPECT_EQ(clip->rate, 22050u);
    EXPECT_FALSE(art.music(1));

    art.apply_mods(nullptr);
    EXPECT_EQ(over->pixels, original);
    EXPECT_EQ(*art.palette("PLT1.COL", 3), plt1);
    EXPECT_TRUE(art.picture_hd_scales().empty());
    EXPECT_EQ(art.hd_picture(over, 3).image, nullptr);
    // Empty without a mod even though the data folder has a clip of that name: sound() answers for
    // replacements, not for the data's own clips.
    EXPECT_FALSE(art.sound("ENTRBANK.VOC"));
    // Taking mods away counts as a change too: the generation goes up and the callback runs, as
    // when they were applied.
    EXPECT_EQ(art.generation(), 2u);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(log.lines_with("cosmetic art: 0 mod layer(s); replaced 0 palette(s), 0 sprite(s), 0 of 1 loaded "
                             "picture(s)")
                  .size(),
              1u);
    EXPECT_EQ(log.lines_with("HD art: sprites none, pictures none").size(), 1u);
}

// A name with two plus signs is composed from a background, a title and a photo. A missing photo
// is logged and the page still made; a missing background means no page.
TEST(GameArt, FloppyNewsPages) {
    const vlm::test::LogCapture log;
    ArtScene scene;
    GameArt& art = *scene.art;
    const IndexedImage* page = art.picture("journal3+titre3+photo7.256");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width, 200u);
    EXPECT_EQ(page->height, 300u);
    EXPECT_EQ(bytes_of(page->pixels), vlm::test::read_file(scene.dir / "page.raw"));
    // A composed page has no palette of its own and takes the first palette of the list.
    EXPECT_EQ(art.pictures.at("JOURNAL3+TITRE3+PHOTO7.256").palette, &scene.cache->palettes().front().palette);

    // Without its photo the page is still there, its background showing.
    const IndexedImage* no_photo = art.picture("JOURNAL3+TITRE3+PHOTO8.256");
    ASSERT_NE(no_photo, nullptr);
    EXPECT_EQ(log.lines_with("news page JOURNAL3+TITRE3+PHOTO8.256: PHOTO8.256 is not in the data folder").size(), 1u);
    // Index 250 * 200 + 20 is row 250, column 20 of a page 200 wide. With no photo drawn there,
    // the pixel has to be the background's.
    EXPECT_EQ(no_photo->pixels[250 * 200 + 20], art.picture("JOURNAL3.256")->pixels[250 * 200 + 20]);
    // Without the background there is no page, and nothing is kept.
    EXPECT_EQ(art.picture("JOURNAL4+TITRE3+PHOTO7.256"), nullptr);
    EXPECT_EQ(art.picture("JOURNAL4+TITRE3+PHOTO7.256"), nullptr);
    // Two requests, two log lines: a failed page is not remembered, so the second request tries
    // again.
    EXPECT_EQ(log.lines_with("JOURNAL4.256 is not in the data folder").size(), 2u);
    // Badly formed names are refused without a message of this kind, so the count taken here must
    // be the same after the loop.
    const std::size_t errors = log.lines_with("news page").size();
    for (const char* name :
         {"JOURNAL12345+TITRE3+PHOTO7.256", "JOURNAL+TITRE3+PHOTO7.256", "JOURNAL3+TITRE3+PHOTO7X.256"})
        EXPECT_EQ(art.picture(name), nullptr) << name;
    EXPECT_EQ(log.lines_with("news page").size(), errors);
}

// A valid name has one to four digits in each part and nothing before or after it. Leading zeros
// are allowed, so 0001 is 1. A refused name leaves all three numbers at 0, even when its first
// parts could be read.
TEST(GameArt, SplitsNewsPageNames) {
    struct Case {
        const char* name;
        bool valid;
        int journal, title, photo;
    };
    // clang-format off
    const Case cases[] = {
        {"JOURNAL12+TITRE3+PHOTO7.256",     true,  12, 3,    7},
        {"JOURNAL0+TITRE9999+PHOTO0001.256", true, 0,  9999, 1},
        {"JOURNAL12345+TITRE3+PHOTO7.256",  false, 0,  0,    0},
        {"JOURNAL+TITRE3+PHOTO7.256",       false, 0,  0,    0},
        {"JOURNAL1+TITRE3+PHOTO7X.256",     false, 0,  0,    0},
        {"JOURNAL1+TITRE3+PHOTO7.2560",     false, 0,  0,    0},
        {"XJOURNAL1+TITRE3+PHOTO7.256",     false, 0,  0,    0},
        {"JOURNAL1+PHOTO7.256",             false, 0,  0,    0},
        {"JOURNAL1+TITRE99999999999999999999+PHOTO7.256", false, 0, 0, 0},
        {"JOUR",                            false, 0,  0,    0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const NewsPageName split = split_news_picture_name(c.name);
        EXPECT_EQ(split.valid, c.valid);
        EXPECT_EQ(split.journal, c.journal);
        EXPECT_EQ(split.title, c.title);
        EXPECT_EQ(split.photo, c.photo);
    }
}

TEST(GameArt, DataFilesAndPaletteLabels) {
    const vlm::test::LogCapture log;
    ArtScene scene;
    GameArt& art = *scene.art;
    // 768 bytes are 256 colours of three bytes each, here four banks of them.
    EXPECT_EQ(art.data_file("plt1.col").size(), 768u * 4);
    EXPECT_TRUE(art.data_file("Nope.dat").empty());
    EXPECT_EQ(log.lines_with("data file Nope.dat is not in the data folder").size(), 1u);
    EXPECT_TRUE(art.data_file("BIG.DAT").empty());
    // The limit itself is 268,435,456 bytes; the sparse file is one byte above it.
    EXPECT_EQ(log.lines_with("BIG.DAT failed to load: 268435457 bytes, more than the limit of 268435456").size(), 1u);
    // Every palette of the cache but the grey ramp, each bank on its own.
    EXPECT_EQ(art.palettes.size(), 8u);
    EXPECT_EQ(art.palettes.at("PLTI.COL #2").file, "PLTI.COL");
    EXPECT_EQ(art.palettes.at("PLTI.COL #2").bank, 2u);
    // An empty list is written as a word rather than as nothing, which keeps the log line
    // readable.
    EXPECT_EQ(describe_scales({}), "none");
    EXPECT_EQ(describe_scales({2, 4}), "2x 4x");
}

// Attaches one window text and one name, has a mod replace both in German, and switches the
// language back and forth. The return value of set_text_language tells whether any text was
// changed.
TEST(GameArt, ModGameTextsFollowTheLanguage) {
    const vlm::test::LogCapture log;
    ArtScene scene;
    GameArt& art = *scene.art;
    vlm::formats::R9Fmt windows;
    windows.windows.resize(1);
    vlm::formats::FmtRecord record;
    record.code = 'B';
    record.numbers = {0, 0, 80, 16};
    record.text = "BANK";
    record.raw = "B,000,000,080,016,BANK,";
    windows.windows[0].records.push_back(record);
    vlm::formats::MessageTable names{36, {{1, 0, "HERR"}}};
    // The art gets pointers and writes the replacements straight into these local tables, which is
    // why the checks below read the tables themselves.
    art.attach_tables({}, &windows, nullptr, &names);
    // Keys give a place, not a name: "0/0" is the first record of the first window, "PNAME.TXT/0"
    // the first record of the names.
    vlm::test::write_mod(scene.mods_dir, "words", "1.0.0", "",
                         {{"texts/de.json", R"({"fmt":{"0/0":"KASSE"},"messages":{"PNAME.TXT/0":"FRAU"}})"}});
    const GameMods mods(scene.mods_dir, "de", ModChoices{});
    art.apply_mods(&mods);
    EXPECT_EQ(art.game_texts_replaced, 2u);
    EXPECT_EQ(windows.windows[0].records[0].text, "KASSE");
    EXPECT_EQ(names.records[0].text, "FRAU");
    // German is the language the mods were read with, so nothing changes and nothing is logged.
    EXPECT_FALSE(art.set_text_language(Language::de));
    EXPECT_TRUE(log.lines_with("game texts in").empty());
    // English has no mod texts: the German ones are taken back.
    EXPECT_TRUE(art.set_text_language(Language::en));
    EXPECT_EQ(windows.windows[0].records[0].text, "BANK");
    EXPECT_EQ(names.records[0].text, "HERR");
    EXPECT_EQ(log.lines_with("game texts in 'en': 0 from mods").size(), 1u);
    EXPECT_TRUE(art.set_text_language(Language::de));
    EXPECT_EQ(windows.windows[0].records[0].text, "KASSE");
    const std::uint64_t generation = art.generation();
    art.apply_mods(nullptr);
    EXPECT_EQ(windows.windows[0].records[0].text, "BANK");
    // Goes up by one for the whole removal, not once for each text put back.
    EXPECT_EQ(art.generation(), generation + 1);
    // With the mods gone there is no text to swap in either language, so the switch reports no
    // change.
    EXPECT_FALSE(art.set_text_language(Language::en));
}

TEST(GameArt, AModMessageLongerThanTheBoxIsDropped) {
    // The box's wrap may make a line of 33 characters when the last is a closing mark, and the box
    // shows it; a replacement that needs a fifth line stays as the data has it.
    const vlm::test::LogCapture log;
    ArtScene scene;
    GameArt& art = *scene.art;
    vlm::formats::MessageTable dialogue{160, {{1, 0, "ALT"}, {2, 0, "ALT"}, {3, 0, "ALT"}}};
    art.attach_tables({}, nullptr, &dialogue, nullptr);
    const std::string full(32, 'Y');
    // Five words of 32 characters cannot share a line, so this text needs five lines, one more
    // than the box has.
    const std::string five = full + " " + full + " " + full + " " + full + " " + full;
    vlm::test::write_mod(scene.mods_dir, "words", "1.0.0", "",
                         {{"texts/de.json", R"({"messages":{"DIALH.TXT/0":")" + full + R"(. REST","DIALH.TXT/1":")" +
                                                full + R"( REST","DIALH.TXT/2":")" + five + R"("}})"}});
    const GameMods mods(scene.mods_dir, "de", ModChoices{});
    art.apply_mods(&mods);
    // "Y" 32 times and a full stop make a first line of 33 characters, which is accepted because
    // the last is a closing mark. The next record breaks after 32 and fits plainly.
    EXPECT_EQ(dialogue.records[0].text, full + ". REST");
    EXPECT_EQ(dialogue.records[1].text, full + " REST");
    EXPECT_EQ(dialogue.records[2].text, "ALT");
    // One line for the one text that was dropped; the other two were taken without complaint.
    EXPECT_EQ(log.lines_with("does not fit the message box (at most 4 lines of 32 characters)").size(), 1u);
}

// Checks three things together: a sprite drawn in the mod's own new palette is accepted, the live
// sprite list may have grown, and HD sets are built when they are first asked for.
TEST(GameArt, SpritesMatchTheNewSpritePaletteAndHdSets) {
    const vlm::test::LogCapture log;
    ArtScene scene;
    const IndexedImage sprite{32, 1, std::vector<std::uint8_t>(32, 5)};
    const IndexedImage hd{64, 2, std::vector<std::uint8_t>(128, 6)};
    // Drawn in the palette the same mod brings: palettes are applied before sprites are checked.
    vlm::test::write_mod(
        scene.mods_dir, "sprites", "1.0.0", "",
        {{"sprites/T01.X32/1.png", bytes_of(vlm::formats::encode_indexed_png(sprite, scene.new_palette))},
         {"sprites/T01.X32/0.png", bytes_of(vlm::formats::encode_indexed_png(sprite, scene.new_palette))},
         {"hd/2x/sprites/T01.X32/1.png", bytes_of(vlm::formats::encode_indexed_png(hd, scene.new_palette))},
         {"hd/4x/sprites/T01.X32/9.png", "not looked at"}});
    // The live list is longer than the one the art was made with: the extra entry stays.
    scene.sprites.push_back(scene.sprites[1]);
    GameArt& art = *scene.art;
    const GameMods mods(scene.mods_dir, "de", ModChoices{});
    art.apply_mods(&mods);
    EXPECT_EQ(art.sprites_replaced, 1u);
    EXPECT_EQ(scene.sprites[1].pixels, std::vector<std::uint8_t>(32, 5));
    EXPECT_TRUE(scene.sprites[0].pixels.empty()); // a sprite without pixels is never replaced
    EXPECT_EQ(scene.sprites[3].pixels, std::vector<std::uint8_t>(32, 1));
    EXPECT_GT(art.sprite_layers[1], 0u);
    // Scales come from the folders alone: 4 is listed although its one file is not a picture,
    // since the files are not opened until that scale is asked for.
    EXPECT_EQ(art.sprite_hd_scales(), (std::vector<int>{2, 4}));
    EXPECT_EQ(log.lines_with("HD art: sprites 2x 4x, pictures 3x").size(), 1u);

    EXPECT_EQ(art.hd_sprites(3), nullptr);
    EXPECT_EQ(art.hd_sprites(1), nullptr);
    const vlm::render::HdSpriteSet* set = art.hd_sprites(2);
    ASSERT_NE(set, nullptr);
    // The same address and a single log line for two calls show that the set is built once and
    // then kept.
    EXPECT_EQ(art.hd_sprites(2), set);
    EXPECT_EQ(log.lines_with("HD sprites at 2x: 1 of 4 sprites").size(), 1u);
    ASSERT_NE(set->find(1), nullptr);
    EXPECT_EQ(set->find(1)->width, 64u);
    // The set points at the art's own palette object instead of holding a copy.
    EXPECT_EQ(set->palette, art.palette("PLT1.COL", 3));

    art.apply_mods(nullptr);
    EXPECT_EQ(scene.sprites[1].pixels, std::vector<std::uint8_t>(32, 1));
    EXPECT_EQ(art.hd_sprites(2), nullptr);
}

// A mod's music is looked up without reading or checking it; its read, which the decode job runs on
// the worker, reads and checks the file as it is then, and still can after the mods changed.
TEST(GameArt, ModMusicIsReadByItsJobNotByTheLookup) {
    vlm::formats::PcmSound tune;
    tune.rate = 22050;
    tune.samples.assign(2205, 2000);
    // Kept as a string because it serves twice: as the mod's file and as the bytes the read has to
    // return.
    const std::string wav = bytes_of(vlm::formats::write_wav(tune));
    struct Case {
        const char* what;
        std::string bytes;  ///< the mod's file
        bool removed;       ///< the file is gone after the lookup
        std::string reason; ///< a part of why it is refused; empty when it is used
    };
    const std::vector<Case> cases{
        {"a sound", wav, false, ""},
        {"no sound", "not a sound", false, "RIFF"},
        {"removed after the lookup", wav, true, "TRACK02.wav"},
    };
    // Each row gets a fresh scene, so that a file or log line from one row cannot count in the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vlm::test::LogCapture log("mods=debug");
        ArtScene scene;
        const fs::path file =
            vlm::test::write_mod(scene.mods_dir, "tune", "1.0.0", "", {{"music/TRACK02.wav", c.bytes}}) / "music" /
            "TRACK02.wav";
        const GameMods mods(scene.mods_dir, "de", ModChoices{});
        scene.art->apply_mods(&mods);
        EXPECT_TRUE(scene.art->has_music());
        // Music numbers are one below the CD track: music 1 is TRACK02.
        auto music = scene.art->music(1);
        ASSERT_TRUE(music);
        EXPECT_EQ(music->source.path, "music/TRACK02.wav");
        EXPECT_TRUE(log.lines_with("replaces music 1").empty());
        // Holds for the row whose file is no sound too, which shows that the lookup has not
        // examined the contents.
        EXPECT_TRUE(log.lines_with("rejected").empty());

        if (c.removed) fs::remove(file);
        // The mods are taken away before the read runs, so the read has to carry what it needs
        // itself and cannot rely on the art's current layers.
        scene.art->apply_mods(nullptr);
        ASSERT_TRUE(music->read);
        const audio::ModMusicRead read = music->read();
        if (c.reason.empty()) {
            ASSERT_TRUE(read.file) << read.refused.reason;
            EXPECT_EQ(bytes_of(read.file->bytes), wav);
            EXPECT_EQ(read.file->kind, vlm::content::SoundKind::wav);
            EXPECT_EQ(read.file->source.path, "music/TRACK02.wav");
            EXPECT_EQ(log.lines_with("music/TRACK02.wav replaces music 1 (CD track 02)").size(), 1u);
        } else {
            EXPECT_FALSE(read.file);
            // A refusal still names the file it came from, with the reason beside it, so the
            // caller can report it.
            EXPECT_EQ(read.refused.source.path, "music/TRACK02.wav");
            EXPECT_NE(read.refused.reason.find(c.reason), std::string::npos) << read.refused.reason;
            EXPECT_EQ(log.lines_with("music/TRACK02.wav rejected: ").size(), 1u);
        }
    }
}
