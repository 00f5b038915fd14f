/*
 * Checks how the system menu cuts letters from its own picture, writes added rows with them and
 * maps rows to click areas. A Python script writes the picture and a small font into a temporary
 * folder, and the tests share what was loaded from it through files(). Letters cut by MenuLetters
 * go into compose_system_menu, whose result is compared with a second run of the script or with
 * sizes and colours worked out by hand. The row and hit area checks use only codes, masks and
 * coordinates.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <log_capture.hpp>
#include <test_support.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/picture.hpp>
#include <vlm/ui/system_menu.hpp>

namespace {

using vlm::formats::IndexedImage;
using vlm::ui::MenuItem;
using vlm::ui::MenuLetters;

/// The menu picture and the small font that the title data script writes.
class MenuFiles {
public:
    // dir_ is initialised before this body runs, so the folder exists for the script, and both
    // files are read only once the script has written them.
    MenuFiles() {
        vlm::test::run_tool_ok({"python3", script(), "folder", dir_.path().string()});
        picture_ = vlm::formats::read_256(vlm::formats::FileSource(dir_ / "MENUSYS2.256")).image;
        small_.emplace_back(
            vlm::formats::read_m16(vlm::formats::FileSource(dir_ / "ASC16S.M16"), vlm::formats::FontVariant::small));
    }
    static std::string script() { return VLM_UI_TEST_DIR "/title_data.py"; }
    const std::filesystem::path& path() const { return dir_.path(); }
    const IndexedImage& picture() const { return picture_; }
    // Points into small_, which must not grow after construction, or the pointers already handed
    // to MenuLetters would dangle.
    const vlm::formats::BitmapFont* small() const { return &small_.front(); }

private:
    vlm::test::TempDir dir_;
    IndexedImage picture_;
    std::vector<vlm::formats::BitmapFont> small_;
};

// Built on the first call and kept until the program ends, so the script's folder mode runs once
// and the font pointer outlives each test.
const MenuFiles& files() {
    static const MenuFiles instance;
    return instance;
}

TEST(MenuLetters, CutsTheLabelsWithTheirSpacing) {
    const MenuLetters letters(files().picture(), vlm::ui::system_menu_labels());
    EXPECT_EQ(letters.height, 13);
    EXPECT_EQ(letters.text_colour, 187);
    EXPECT_EQ(letters.gap, 1);
    EXPECT_EQ(letters.space, 5);
    EXPECT_EQ(letters.letter_count(), 19u) << "18 letters and the full stop";
    EXPECT_EQ(letters.glyph_width('G'), 5) << "the stop touching the G was split off at the G's right edge";
    EXPECT_EQ(letters.glyph_width('.'), 2);
    EXPECT_EQ(letters.glyph_width('I'), 3);
    // Width 0 means that no glyph was cut for the letter, which is why MODS cannot be written
    // until a fallback font supplies the M.
    EXPECT_EQ(letters.glyph_width('M'), 0);
    EXPECT_FALSE(letters.can_write("MODS"));
    EXPECT_TRUE(letters.can_write("SPIEL"));
    MenuLetters with_font = letters;
    with_font.set_fallback(files().small());
    EXPECT_EQ(with_font.glyph_width('M'), 8);
    EXPECT_TRUE(with_font.can_write("MODS LADEN"));
    // M is 8 wide from the fallback, the other eight letters are 5 each, seven gaps of 1 lie
    // inside the two words and the space adds 5: 60 pixels.
    EXPECT_EQ(with_font.text_width("MODS LADEN"), 8 + 5 * 8 + 7 + 5);
}

TEST(MenuLetters, NarrowsTheSpacingOfAWideLabel) {
    const MenuLetters letters(files().picture(), vlm::ui::system_menu_labels());
    const std::string wide = "SPIEL SPIEL SPIEL SPIEL SPIEL"; // 155 pixels with the cut spacing
    // The pair is gap, then space. The glyphs of SPIEL total 23 pixels, so the narrowed label
    // takes 5 * 23 + 4 * 3 = 127.
    EXPECT_EQ(letters.spacing_for(wide), (std::pair{0, 3}));
    EXPECT_EQ(letters.spacing_for("SPIEL"), (std::pair{1, 5}));
}

TEST(ComposeSystemMenu, AnAddedItemEqualsTheReference) {
    const MenuLetters letters = [] {
        MenuLetters l(files().picture(), vlm::ui::system_menu_labels());
        l.set_fallback(files().small());
        return l;
    }();
    const std::vector<MenuItem> items{{168, "MODS LADEN", 164}};
    const IndexedImage composed = vlm::ui::compose_system_menu(files().picture(), items, letters, files().small(), 0);
    const auto out = files().path() / "menu";
    vlm::test::run_tool_ok(
        {"python3", MenuFiles::script(), "menu", files().path().string(), "MODS LADEN", out.string()});
    const std::string reference = vlm::test::read_file(out.string() + ".bin");
    EXPECT_EQ(composed.width, 144u);
    ASSERT_EQ(composed.height, 212u);
    // The loop indexes both buffers with i, so a size mismatch has to end the test here.
    ASSERT_EQ(composed.pixels.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ(composed.pixels[i], static_cast<std::uint8_t>(reference[i])) << "pixel " << i % 144 << "," << i / 144;
}

TEST(ComposeSystemMenu, HiddenRowsAndLabelsThatCannotBeWritten) {
    const MenuLetters letters(files().picture(), vlm::ui::system_menu_labels());
    const IndexedImage& picture = files().picture();
    const std::vector<MenuItem> three{{168, "A", 164}, {169, "B", 164}, {170, "C", 164}};
    // An item is inserted before the row its last field names, even when that row is hidden. The
    // mask 84 sets bits 2, 4 and 6 and so hides 162, 164 and 166; three rows go and three come,
    // which keeps the height.
    EXPECT_EQ(vlm::ui::menu_rows(three, 84), (std::vector<std::uint16_t>{160, 161, 163, 168, 169, 170, 165, 167}));
    EXPECT_EQ(vlm::ui::compose_system_menu(picture, three, letters, nullptr, 84).height, picture.height);
    EXPECT_EQ(vlm::ui::compose_system_menu(picture, {}, letters, nullptr, 0xFF).height, picture.height - 160);

    const std::vector<MenuItem> unwritable{{168, "MMM", 160}};
    const IndexedImage blank = vlm::ui::compose_system_menu(picture, unwritable, letters, nullptr, 0);
    for (std::int32_t y = 16; y < 29; ++y)
        for (std::int32_t x = 11; x <= 133; ++x)
            ASSERT_EQ(blank.pixels[static_cast<std::size_t>(y) * 144 + static_cast<std::size_t>(x)], 40)
                << "without a fallback font the row stays blank";

    // An id below the picture's row codes is an added item, not a row above the picture.
    const std::vector<MenuItem> low{{20, "SPIEL", 160}};
    const IndexedImage added = vlm::ui::compose_system_menu(picture, low, letters, nullptr, 0);
    EXPECT_EQ(added.height, picture.height + 20);
    // 187 is the text colour, so one such pixel in these lines shows that letters were drawn.
    EXPECT_GT(std::count(added.pixels.begin() + 16 * 144, added.pixels.begin() + 29 * 144, 187), 0)
        << "written, in the first row";
}

TEST(ComposeSystemMenu, ASmallPictureTakesNoLetters) {
    vlm::test::LogCapture log;
    // Only the width is too small, by one column.
    const IndexedImage small{143, 192, std::vector<std::uint8_t>(143 * 192, 40)};
    const MenuLetters letters(small, vlm::ui::system_menu_labels());
    EXPECT_EQ(log.lines_with("menu picture 143x192 is smaller than 144x192: no letters taken").size(), 1u);
    EXPECT_EQ(letters.height, 0);
    EXPECT_EQ(letters.letter_count(), 0u);
    const std::vector<MenuItem> items{{168, "X", 160}};
    EXPECT_EQ(vlm::ui::compose_system_menu(small, items, letters, files().small(), 0), small);
    const MenuLetters none(files().picture(), {});
    EXPECT_EQ(none.letter_count(), 0u) << "an English picture gets no labels";
}

TEST(MenuGeometry, HitAreasWithAndWithoutAGame) {
    const std::vector<MenuItem> items{{168, "X", 164}};
    const auto title = vlm::ui::menu_hit_areas(false, items, 0);
    std::vector<std::uint32_t> ids;
    for (const auto& e : title)
        ids.push_back(e.id);
    // Without a game 162, 164 and 166 get no area but still take up their rows: the added item is
    // fourth in this list, yet lies in row 4, below 160 to 163.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{160, 161, 163, 168, 165, 167, 0}));
    EXPECT_EQ(title[3].y0, vlm::ui::menu_row_top(4));
    EXPECT_EQ(title[3].y1, vlm::ui::menu_row_top(4) + 17);
    EXPECT_EQ(title[0].flags, 8192);
    EXPECT_EQ(title[0].kind, 2);
    const auto game = vlm::ui::menu_hit_areas(true, items, 0);
    ASSERT_EQ(game.size(), 11u);
    EXPECT_EQ(game[0].id, 136u);
    EXPECT_EQ(game[0].y0, 192);
    EXPECT_EQ(game[0].y1, 211);
    EXPECT_EQ(vlm::ui::submenu_origin(2, 200, 0), (vlm::render::Point{192, 80}));
    EXPECT_EQ(vlm::ui::submenu_origin_of_code(161, 248, 0), (vlm::render::Point{240, 64}));
    // Rows count from 0: 160 to 163 are 0 to 3, the item is 4, 164 is 5 and 165 is 6. Mask 0x10
    // hides 164, which then has no row.
    EXPECT_EQ(vlm::ui::menu_row_of(165, items, 0), 6);
    EXPECT_EQ(vlm::ui::menu_row_of(164, items, 0x10), -1);
}

} // namespace
