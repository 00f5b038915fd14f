/*
 * Checks how map layers with more catalogue rows than the 512 of DB.DAT, and the piece layer
 * beside them, travel through a save set. store_map_layers puts the surplus rows as hex text into
 * the sidecar, and load_catalogue_checked reads them back or returns an error text. The tests
 * build a map with layers_using, store it, look into the sidecar through member, perhaps damage
 * the stored JSON, and load again. A map whose stacks fit once more has to lose its extension. The
 * last two tests read only a short summary of an extension, from a folder and from a set.
 */
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/save/catalogue_extension.hpp>

#include "log_capture.hpp"
#include "save_fixtures.hpp"
#include "test_support.hpp"

namespace {

using vlm::save::CatalogueExtensionInfo;
using vlm::save::Json;
using vlm::save::SaveFile;
using vlm::save::SaveSet;
using vlm::save::SetKind;
using vlm::sim::transport::MapLayers;

// A catalogue of `rows` rows whose cells use the rows 1..used in turn, and further the rows
// `high_from`..`high_to` - 1; row r's bytes tell the row apart.
MapLayers layers_using(std::size_t rows, std::size_t used, std::size_t high_from = 0, std::size_t high_to = 0) {
    // Rows past `used` and outside the high range exist in the catalogue, but no cell points to
    // them, nor to row 0 in the calls made here. At least one row must be in use: with an empty
    // `order` the modulo below would divide by zero.
    MapLayers layers;
    layers.unlimited = true;
    layers.catalogue.resize(rows * 16);
    // The mask keeps these bytes below 0x80. Row 512 starts with (512 * 7 + 0 + 2) & 0x7F = 2 and
    // climbs by 3 per byte, which gives the text 0205080B and so on that the first test expects.
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t k = 0; k < 16; ++k)
            layers.catalogue[r * 16 + k] = static_cast<std::uint8_t>((r * 7 + k * 3 + r / 256) & 0x7F);
    std::vector<std::uint16_t> order;
    for (std::size_t r = 1; r <= used; ++r)
        order.push_back(static_cast<std::uint16_t>(r));
    for (std::size_t r = high_from; r < high_to; ++r)
        order.push_back(static_cast<std::uint16_t>(r));
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x)
            layers.set_catalogue_index(x, y, order[MapLayers::cell_index(x, y) % order.size()]);
    // Has to follow the last set_catalogue_index, so that the counts cover the finished map.
    layers.recount_uses();
    return layers;
}

// Gives a null Json when the set has no sidecar or the sidecar lacks the key, so callers can ask
// is_null() or is_object() straight away. Otherwise the reference leads into the set and must not
// be used after that key is replaced.
const Json& member(const SaveSet& set, std::string_view key) {
    // Static, because a reference to it leaves the function.
    static const Json null;
    const Json* found = set.find_sidecar() ? set.find_sidecar()->extra.find(key) : nullptr;
    return found ? *found : null;
}

// Lists the rows in a fixed order, y outside and x inside, so that two maps can be compared cell
// by cell with one ==.
std::vector<std::uint16_t> cell_rows(const MapLayers& layers) {
    std::vector<std::uint16_t> rows;
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x)
            rows.push_back(layers.catalogue_index(x, y));
    return rows;
}

TEST(CatalogueExtension, AMapBeyondTheOriginalRowsIsStoredInTheSidecar) {
    // 579 stacks in use cannot move into rows 1..511; the last 20 rows are unused and dropped.
    const MapLayers layers = layers_using(600, 579);
    // Rows 0 to 579 make 580. DB.DAT takes the first 512, so 580 - 512 = 68 rows go to "db". "mx"
    // has 128 lines of 256 characters, two hex digits for each of the 128 cells in a map row.
    SaveSet set(SetKind::map);
    EXPECT_TRUE(vlm::save::store_map_layers(layers, set));
    const Json& catalogue = member(set, "catalogue");
    ASSERT_TRUE(catalogue.is_object());
    EXPECT_EQ(catalogue.keys(), (std::vector<std::string>{"format", "rows", "db", "mx"}));
    EXPECT_EQ(catalogue.find("rows")->as_int(0), 580);
    ASSERT_EQ(catalogue.find("db")->items().size(), 68u);
    ASSERT_EQ(catalogue.find("mx")->items().size(), 128u);
    const std::string& row512 = catalogue.find("db")->items()[0].text();
    EXPECT_EQ(row512.size(), 32u);
    EXPECT_EQ(row512, "0205080B0E1114171A1D202326292C2F");
    EXPECT_EQ(catalogue.find("mx")->items()[0].text().size(), 256u);
    EXPECT_FALSE(set.sidecar().vanilla);
    EXPECT_TRUE(set.sidecar().remake_only);
    // The 512 rows of 16 bytes go into DB.DAT as they are, 8192 bytes. No row gets a new number
    // when an extension is written, which is why the cell rows can be compared directly after the
    // load.
    EXPECT_EQ(set.file(SaveFile::db),
              std::vector<std::uint8_t>(layers.catalogue.begin(), layers.catalogue.begin() + 8192));

    // Through the folder and back, as a save and a load handle it.
    vlm::test::TempDir dir;
    vlm::save::IoReport report;
    set.write(dir / "m", vlm::save::WriteKind::map, report);
    EXPECT_TRUE(report.problems.empty()) << report.summary();
    const SaveSet read = SaveSet::read(dir / "m", SetKind::map, report);
    MapLayers back;
    EXPECT_EQ(vlm::save::load_catalogue_checked(read, back, true), std::nullopt);
    EXPECT_TRUE(back.unlimited);
    EXPECT_EQ(back.row_count(), 580u);
    EXPECT_EQ(cell_rows(back), cell_rows(layers));
    // Walks only the 580 rows of `back`, so the 20 dropped rows at the end of `layers` are not
    // compared.
    EXPECT_TRUE(std::equal(back.catalogue.begin(), back.catalogue.end(), layers.catalogue.begin()));
    EXPECT_EQ(back.used_catalogue_rows(), 579);
}

TEST(CatalogueExtension, HexRowsReadAsTheirPlainDigitsAtEveryByte) {
    // Random bytes in every row beyond the original's, all cells on those rows so none is trimmed.
    MapLayers layers = layers_using(600, 580);
    // The fixed seed gives the same bytes on each run, and unlike those of layers_using they also
    // go above 0x7F.
    std::mt19937 random(42);
    for (std::size_t i = 512 * 16; i < layers.catalogue.size(); ++i)
        layers.catalogue[i] = static_cast<std::uint8_t>(random());
    // The cells run through rows 1..599, so the top row is in use and all 600 - 512 = 88 extra
    // rows have to be kept.
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x)
            layers.set_catalogue_index(x, y, static_cast<std::uint16_t>(1 + MapLayers::cell_index(x, y) % 599));
    layers.recount_uses();
    SaveSet set(SetKind::map);
    ASSERT_TRUE(vlm::save::store_map_layers(layers, set));
    const Json& db = *member(set, "catalogue").find("db");
    ASSERT_EQ(db.items().size(), 88u);
    // A second, simple encoder to judge the real one by: high half of the byte first, upper case,
    // so 0xB0 gives "B0". The braces append both characters at once.
    const auto plain_hex = [](const std::uint8_t* bytes, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += {"0123456789ABCDEF"[bytes[i] >> 4], "0123456789ABCDEF"[bytes[i] & 15]};
        return text;
    };
    for (std::size_t row = 0; row < db.items().size(); ++row)
        EXPECT_EQ(db.items()[row].text(), plain_hex(&layers.catalogue[(512 + row) * 16], 16)) << row;

    MapLayers loaded;
    ASSERT_EQ(vlm::save::load_catalogue_checked(set, loaded, true), std::nullopt);
    EXPECT_EQ(loaded.catalogue, layers.catalogue);

    // Every byte at places in each eight-digit group: a digit of either case is read as its value,
    // anything else refuses the row.
    const Json catalogue = member(set, "catalogue");
    // A copy, because the loop below replaces the "catalogue" key that `db` refers into.
    const std::string row512 = db.items()[0].text();
    // The places touch each of the four groups: 0 and 5 in the first, 8 and 15 at both ends of the
    // second, 23 and 31 at the ends of the third and fourth.
    for (const std::size_t place : {0u, 5u, 8u, 15u, 23u, 31u})
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            std::string text = row512;
            text[place] = c;
            // Changes copies from the inside out: the row text, the "db" array, the catalogue
            // object, then the sidecar. `catalogue` itself stays whole, so each round starts from
            // the same text with one character replaced.
            Json changed = catalogue;
            Json rows = *changed.find("db");
            std::vector<Json> items = rows.items();
            items[0] = Json::from_string(text);
            changed.set("db", Json::array(std::move(items)));
            set.sidecar().extra.set("catalogue", std::move(changed));
            MapLayers back;
            const auto error = vlm::save::load_catalogue_checked(set, back, true);
            // The cast to unsigned char is needed because bytes from 128 on may be negative as
            // char, for which isxdigit is undefined.
            const bool digit = std::isxdigit(static_cast<unsigned char>(c)) != 0;
            if (!digit) {
                EXPECT_EQ(error, "VELMORA.JSON: catalogue row 512 is not 32 hex digits") << place << " " << byte;
                continue;
            }
            ASSERT_EQ(error, std::nullopt) << place << " " << byte;
            // A lower-case digit loads with the same value, but plain_hex writes upper case, so
            // the expected text is raised first.
            std::string upper = text;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](char d) { return static_cast<char>(std::toupper(static_cast<unsigned char>(d))); });
            EXPECT_EQ(plain_hex(&back.catalogue[512 * 16], 16), upper) << place << " " << byte;
        }
    set.sidecar().extra.set("catalogue", catalogue);
}

// Rows 1..100 and 512..530 are in use. These 119 stacks fit into rows 1..511, so storing moves the
// high ones down, returns false and removes the old "catalogue" key.
TEST(CatalogueExtension, AMapWhoseStacksFitLosesItsExtension) {
    struct Case {
        const char* extras; // the sidecar's "remake_extras"
        bool remake_only;   // no saved mod is remake-only, so a lone mark keeps no remake-only set
    };
    for (const Case c : {Case{"[]", false}, Case{"[\"free_building_placement\"]", false}}) {
        SCOPED_TRACE(c.extras);
        // Must exist before the store, or the line about the removed extension would not be
        // caught.
        vlm::test::LogCapture log;
        const MapLayers layers = layers_using(531, 100, 512, 531);
        SaveSet set(SetKind::map);
        // The set starts with an extension and a raised remake_only mark, as if a larger map had
        // been stored in it before; neither may remain.
        set.sidecar().extra.set("catalogue", Json::parse("{\"format\": 1}"));
        set.sidecar().extra.set("remake_extras", Json::parse(c.extras));
        set.sidecar().remake_only = true;
        EXPECT_FALSE(vlm::save::store_map_layers(layers, set));
        EXPECT_TRUE(member(set, "catalogue").is_null());
        EXPECT_EQ(set.sidecar().remake_only, c.remake_only);
        EXPECT_EQ(log.lines_with("the catalogue fits the original's 511 stacks again: extension removed").size(), 1u);

        // The load works with the extension not allowed, because none is left. Row numbers may
        // have changed, so the loop below compares the bytes of sampled cells instead of their
        // rows.
        MapLayers back;
        EXPECT_EQ(vlm::save::load_catalogue_checked(set, back, false), std::nullopt);
        EXPECT_EQ(back.row_count(), 512u);
        EXPECT_EQ(back.used_catalogue_rows(), 119);
        // Each cell keeps its stack, under a row number of DB.DAT.
        for (int y = 0; y < MapLayers::size; y += 17)
            for (int x = 0; x < MapLayers::size; x += 13)
                for (int level = 0; level < 16; ++level)
                    ASSERT_EQ(back.catalogue_byte(x, y, level), layers.catalogue_byte(x, y, level));
    }
}

// The old "scenario" value survives the rewrite, while "rows" 3 gives way to the real count. It
// starts in the middle of the object and has to end up last.
TEST(CatalogueExtension, RewritingKeepsTheScenarioAsTheLastMember) {
    SaveSet set(SetKind::map);
    set.sidecar().extra.set("catalogue", Json::parse("{\"format\": 1, \"scenario\": 7, \"rows\": 3}"));
    vlm::save::store_map_layers(layers_using(600, 579), set);
    EXPECT_EQ(member(set, "catalogue").keys(), (std::vector<std::string>{"format", "rows", "db", "mx", "scenario"}));
    EXPECT_EQ(member(set, "catalogue").find("scenario")->as_int(0), 7);
}

// Each case changes a stored 580-row extension; the load gives the text.
TEST(CatalogueExtension, LoadRefusals) {
    // Builds a changed copy and leaves the given array alone; an index past the end changes
    // nothing.
    const auto replaced = [](const Json& array, std::size_t index, std::string text) {
        Json out = Json::array();
        for (std::size_t i = 0; i < array.items().size(); ++i)
            out.push_back(i == index ? Json::from_string(text) : array.items()[i]);
        return out;
    };
    // Written as `i + 1 < size` because size - 1 would wrap for an empty array; here that case
    // just gives an empty copy.
    const auto shortened = [](const Json& array) {
        Json out = Json::array();
        for (std::size_t i = 0; i + 1 < array.items().size(); ++i)
            out.push_back(array.items()[i]);
        return out;
    };
    struct Case {
        const char* name;
        // Receives a copy of the stored catalogue, which the loop puts back into the sidecar, and
        // the set itself for cases that alter file bytes.
        std::function<void(Json&, SaveSet&)> change;
        bool allowed;
        std::optional<std::string> error;
    };
    const std::string note =
        "the map uses the remake-only unlimited cell catalogue (580 DB rows; the original holds 512 incl. the void "
        "row). Switch on the rule option tweak.unlimited_catalogue (Extras > Tweaks: Unlimited catalogue) to load it; "
        "the original game lists it as an empty slot";
    // The cases also fix the order of the checks: when the extension is not allowed, the note
    // comes first, even for 32769 rows. A format of 1.0 is not taken as an integer, so the text
    // shows 0. In "MR bit 13" the index 2 * (2 * 128 + 3) + 1 = 519 is the high byte of the word
    // for cell (3, 2), where 0x20 is bit 13.
    const Case cases[] = {
        {"unchanged", [](Json&, SaveSet&) {}, true, std::nullopt},
        {"not allowed", [](Json&, SaveSet&) {}, false, note},
        {"not allowed before the rows are checked", [](Json& c, SaveSet&) { c.set("rows", Json::from_int(32769)); },
         false,
         "the map uses the remake-only unlimited cell catalogue (32769 DB rows; the original holds 512 incl. the void "
         "row). Switch on the rule option tweak.unlimited_catalogue (Extras > Tweaks: Unlimited catalogue) to load "
         "it; the original game lists it as an empty slot"},
        {"no object", [](Json& c, SaveSet&) { c = Json::array(); }, true,
         "VELMORA.JSON: \"catalogue\" is not an object"},
        {"no format", [](Json& c, SaveSet&) { c.erase("format"); }, true,
         "VELMORA.JSON: the catalogue extension has no valid format number (0)"},
        {"format 2", [](Json& c, SaveSet&) { c.set("format", Json::from_int(2)); }, true,
         "VELMORA.JSON: the catalogue extension has format 2 (this release reads 1); it was written by a newer "
         "release"},
        {"format 1.0", [](Json& c, SaveSet&) { c.set("format", Json::parse("1.0")); }, true,
         "VELMORA.JSON: the catalogue extension has no valid format number (0)"},
        {"rows 512", [](Json& c, SaveSet&) { c.set("rows", Json::from_int(512)); }, true,
         "VELMORA.JSON: catalogue rows 512 outside 513..32768"},
        {"rows 32769", [](Json& c, SaveSet&) { c.set("rows", Json::from_int(32769)); }, true,
         "VELMORA.JSON: catalogue rows 32769 outside 513..32768"},
        {"one db row too few", [&](Json& c, SaveSet&) { c.set("db", shortened(*c.find("db"))); }, true,
         "VELMORA.JSON: catalogue \"db\" must list the 68 rows 512..579"},
        {"127 mx lines", [&](Json& c, SaveSet&) { c.set("mx", shortened(*c.find("mx"))); }, true,
         "VELMORA.JSON: catalogue \"mx\" must have 128 lines"},
        {"31 digits", [&](Json& c, SaveSet&) { c.set("db", replaced(*c.find("db"), 3, std::string(31, '0'))); }, true,
         "VELMORA.JSON: catalogue row 515 is not 32 hex digits"},
        {"33 digits", [&](Json& c, SaveSet&) { c.set("db", replaced(*c.find("db"), 0, std::string(33, '0'))); }, true,
         "VELMORA.JSON: catalogue row 512 is not 32 hex digits"},
        {"a G", [&](Json& c, SaveSet&) { c.set("db", replaced(*c.find("db"), 1, "G" + std::string(31, '0'))); }, true,
         "VELMORA.JSON: catalogue row 513 is not 32 hex digits"},
        {"lower case",
         [&](Json& c, SaveSet&) { c.set("db", replaced(*c.find("db"), 1, "abcdef" + std::string(26, '0'))); }, true,
         std::nullopt},
        {"bad mx line", [&](Json& c, SaveSet&) { c.set("mx", replaced(*c.find("mx"), 9, std::string(255, '0'))); },
         true, "VELMORA.JSON: catalogue \"mx\" line 9 is not 256 hex digits"},
        {"MR bit 13", [](Json&, SaveSet& set) { set.file(SaveFile::mr)[2 * (2 * 128 + 3) + 1] |= 0x20; }, true,
         "cell (3, 2): MR bit 13 is set in a map with the catalogue extension"},
        {"a cell at the row count",
         [&](Json& c, SaveSet& set) {
             // Points cell (0, 0) one row too far: the low byte 68 and the "01" in "mx", with bit
             // 12 of the MR word cleared, read as 512 + 68 = 580, while the rows end at 579.
             set.file(SaveFile::mb)[0] = 68;
             set.file(SaveFile::mr)[1] &= 0xEF;
             c.set("mx", replaced(*c.find("mx"), 0, "01" + std::string(254, '0')));
         },
         true, "cell (0, 0): cell type 580 outside the 580 catalogue rows"},
    };
    // Stored once and copied for each case, so that no change leaks into the next.
    SaveSet stored(SetKind::map);
    vlm::save::store_map_layers(layers_using(600, 579), stored);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveSet set = stored;
        Json catalogue = member(set, "catalogue");
        c.change(catalogue, set);
        set.sidecar().extra.set("catalogue", catalogue);
        MapLayers layers;
        EXPECT_EQ(vlm::save::load_catalogue_checked(set, layers, c.allowed), c.error);
        // A refused extension leaves the original 512 rows.
        if (c.error) {
            EXPECT_EQ(layers.row_count(), 512u);
        }
    }
}

// A stack whose level 2 holds a multi-cell building at (5, 6), and a plain sprite at (7, 6).
MapLayers layers_with_buildings() {
    // Rows 1 and 2 serve all the cells at first, so row 3 is free and its stack appears at (5, 6)
    // alone. Byte k of a row is level k, hence 3 * 16 + 2 for level 2. The fill with 0x20 has to
    // come before the 0xB0, or it would overwrite it.
    MapLayers layers = layers_using(512, 2);
    layers.catalogue.assign(512 * 16, 0x20);
    layers.set_catalogue_index(5, 6, 3);
    layers.catalogue[3 * 16 + 2] = 0xB0;
    return layers;
}

// A cell [x, y, level, su, sv] becomes the word 0x8000 + level * 256 + sv * 16 + su, so [5, 6, 2,
// 3, 4] gives 0x8243. A value that is not an integer, such as "6" or 0.5, appears as -1 in the
// note. A bad cell costs only a note: the load itself still reports no error.
TEST(PieceLayer, Cells) {
    struct Case {
        const char* cell;
        std::uint16_t word; // at (5, 6); 0 when skipped
        const char* note;
    };
    const Case cases[] = {
        {"[5, 6, 2, 1, 0]", 0x8201, ""},
        {"[5, 6, 2, 3, 4]", 0x8243, ""},
        {"[5, 6, 2, 0, 0]", 0, "VELMORA.JSON: piece layer cell 0 skipped: values [5, 6, 2, 0, 0] out of range"},
        {"[7, 6, 2, 1, 0]", 0,
         "VELMORA.JSON: piece layer cell 0 skipped: cell (7, 6) L2 holds sprite 0x20, not a multi-cell building"},
        {"[5, \"6\", 2, 1, 0]", 0, "VELMORA.JSON: piece layer cell 0 skipped: values [5, -1, 2, 1, 0] out of range"},
        {"[5, 6, 2, 1]", 0, "VELMORA.JSON: piece layer cell 0 skipped: not [x, y, level, su, sv]"},
        {"[128, 6, 2, 1, 0]", 0, "VELMORA.JSON: piece layer cell 0 skipped: values [128, 6, 2, 1, 0] out of range"},
        {"[5, 6, 16, 1, 0]", 0, "VELMORA.JSON: piece layer cell 0 skipped: values [5, 6, 16, 1, 0] out of range"},
        {"[5, 6, 2, 1, 0.5]", 0, "VELMORA.JSON: piece layer cell 0 skipped: values [5, 6, 2, 1, -1] out of range"},
        {"{}", 0, "VELMORA.JSON: piece layer cell 0 skipped: not [x, y, level, su, sv]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        MapLayers layers = layers_with_buildings();
        layers.set_piece_entry(1, 1, 0x8111); // dropped by the load
        std::vector<std::string> notes;
        const Json value = Json::parse(std::string("{\"format\": 1, \"cells\": [") + c.cell + "]}");
        EXPECT_EQ(vlm::save::piece_layer_from_json(value, layers, &notes), std::nullopt);
        EXPECT_EQ(layers.piece_word(5, 6), c.word);
        EXPECT_EQ(layers.piece_word(1, 1), 0);
        // An empty text in the table stands for no notes at all, not for one empty note.
        EXPECT_EQ(notes, *c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    }
}

// Unlike a bad cell, a bad format or a missing array refuses the whole layer. The piece set
// beforehand must vanish even then, so pieces from an earlier map cannot linger. The caller may
// pass a null pointer when it wants no notes.
TEST(PieceLayer, Refusals) {
    struct Case {
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {"[]", "VELMORA.JSON: \"piece_layer\" is not an object"},
        {"{\"cells\": []}", "VELMORA.JSON: the piece layer has no valid format number (0)"},
        {"{\"format\": 0, \"cells\": []}", "VELMORA.JSON: the piece layer has no valid format number (0)"},
        {"{\"format\": -3, \"cells\": []}", "VELMORA.JSON: the piece layer has no valid format number (-3)"},
        {"{\"format\": 2, \"cells\": []}",
         "VELMORA.JSON: the piece layer has format 2 (this release reads 1); it was written by a newer release"},
        {"{\"format\": 1, \"cells\": {}}", "VELMORA.JSON: the piece layer has no \"cells\" array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        MapLayers layers = layers_with_buildings();
        layers.set_piece_entry(5, 6, 0x8201);
        EXPECT_EQ(vlm::save::piece_layer_from_json(Json::parse(c.value), layers, nullptr), c.error);
        EXPECT_TRUE(layers.pieces.empty());
    }
}

// The result of store_map_layers speaks of the catalogue extension only: it is false here although
// a piece layer was written and the set marked. The second store shows that the mark is not added
// twice.
TEST(PieceLayer, StoredOnceMarkedAndRemovedWithTheLastPiece) {
    MapLayers layers = layers_with_buildings();
    layers.set_piece_entry(5, 6, 0x8243);
    SaveSet set(SetKind::map);
    EXPECT_FALSE(vlm::save::store_map_layers(layers, set));
    EXPECT_FALSE(vlm::save::store_map_layers(layers, set));
    EXPECT_EQ(member(set, "piece_layer").dump(), "{\"format\":1,\"cells\":[[5,6,2,3,4]]}");
    EXPECT_EQ(member(set, "remake_extras").dump(), "[\"free_building_placement\"]");
    EXPECT_TRUE(set.sidecar().remake_only);
    EXPECT_FALSE(set.sidecar().vanilla);

    MapLayers back;
    // Pieces load with the last argument false, which bars only the catalogue extension.
    EXPECT_EQ(vlm::save::load_catalogue_checked(set, back, false), std::nullopt);
    EXPECT_EQ(back.piece_word(5, 6), 0x8243);

    // The word 0 removes the piece. The "piece_layer" key goes with the last one, but the mark in
    // "remake_extras" stays.
    layers.set_piece_entry(5, 6, 0);
    vlm::save::store_map_layers(layers, set);
    EXPECT_TRUE(member(set, "piece_layer").is_null());
    EXPECT_EQ(member(set, "remake_extras").dump(), "[\"free_building_placement\"]");
}

// The summary bends numbers into range instead of refusing them: 2000000 rows become 1000000,
// scenario -4 becomes 0 and 70000 becomes 65535, while rows of 0.5 or an absent scenario read as
// 0. A missing file, text that is not JSON, or a catalogue that is not an object gives nullopt.
// The file is also found under its lower-case name.
TEST(CatalogueExtension, OfAFolder) {
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t size; // 0: the text as it is
        std::optional<CatalogueExtensionInfo> info;
    };
    const Case cases[] = {
        {"", "", 0, std::nullopt},
        {"VELMORA.JSON", "{\"catalogue\": {\"rows\": 600, \"scenario\": 4}}", 0, CatalogueExtensionInfo{600, 4}},
        {"velmora.json", "{\"catalogue\": {\"rows\": 600}}", 0, CatalogueExtensionInfo{600, 0}},
        {"VELMORA.JSON", "{\"catalogue\": {\"rows\": 2000000, \"scenario\": -4}}", 0,
         CatalogueExtensionInfo{1000000, 0}},
        {"VELMORA.JSON", "{\"catalogue\": {\"rows\": 0.5, \"scenario\": 70000}}", 0, CatalogueExtensionInfo{0, 65535}},
        {"VELMORA.JSON", "{\"catalogue\": []}", 0, std::nullopt},
        {"VELMORA.JSON", "{}", 0, std::nullopt},
        {"VELMORA.JSON", "not json", 0, std::nullopt},
        {"VELMORA.JSON", "[]", 0, std::nullopt},
        {"VELMORA.JSON", "{}", (64u << 20) + 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        vlm::test::TempDir dir;
        std::filesystem::create_directories(dir / "m");
        if (*c.name) vlm::test::write_file(dir / "m" / c.name, c.text);
        // Stretches the file with zero bytes to the given size, here one byte more than 64 MiB.
        if (c.size != 0)
            vlm::test::run_tool_ok({"truncate", "-s", std::to_string(c.size), (dir / "m" / c.name).string()});
        EXPECT_EQ(vlm::save::catalogue_extension(dir / "m"), c.info);
    }
}

// The summary of a set in memory asks for neither "format" nor "db", which load_catalogue_checked
// does. It tells that an extension is present, not that it would load.
TEST(CatalogueExtension, OfASet) {
    SaveSet set(SetKind::map);
    EXPECT_EQ(vlm::save::catalogue_extension_of(set), std::nullopt);
    set.sidecar().extra.set("catalogue", Json::parse("{\"rows\": 700}"));
    EXPECT_EQ(vlm::save::catalogue_extension_of(set), (CatalogueExtensionInfo{700, 0}));
}

} // namespace
