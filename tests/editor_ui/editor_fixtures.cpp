/*
 * Supplies what the editor UI tests share: a shell in memory, a game folder and map on disk, a
 * reference picture, a small PNG reader, and tables of the choices that may draw nothing or look
 * alike. EditorGame writes the map files, and its reference() copies those same files into a scene
 * folder for an external script to draw. The two exception tables pair a reason with a predicate;
 * the first matching row is returned, or null when no exception applies.
 */
#include "editor_fixtures.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>

#include <vlm/editor/document.hpp>
#include <vlm/editor_ui/map_view.hpp>
#include <vlm/render/map_graphics.hpp>

#include "map_fixtures.hpp"
#include "twin/twin_game.hpp"

namespace vlm::editor_ui::test {

namespace fs = std::filesystem;

// The resources point at this object's own graphics member, so the fixture must stay in place
// while the shell is in use. They are filled in before the shell is built from them.
TwinShell::TwinShell() : graphics(render::test::patterned_graphics()) {
    resources.graphics = &graphics;
    resources.tables = editor::tables_from_game(cli::test::twin_tables());
    shell = std::make_unique<EditorShell>(resources, EditorConfig{});
    shell->new_blank(1);
}

namespace {

// Converting char to an unsigned byte works modulo 256, so bytes above 127 survive even where char
// is signed.
std::vector<std::uint8_t> file_bytes(const fs::path& file) {
    const std::string text = vlm::test::read_file(file);
    return {text.begin(), text.end()};
}

void write_bytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    vlm::test::write_file(file, std::string(bytes.begin(), bytes.end()));
}

// Reads four bytes, highest first: 00 00 01 00 gives 256. Each char becomes an unsigned byte
// before it is widened, or a signed 0xFF would fill the upper bits with ones. The caller makes
// sure that at + 3 is inside the string.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 8 | static_cast<std::uint8_t>(s[at + 3]);
}

} // namespace

EditorGame::EditorGame() {
    vlm::render::test::write_graphics_folder(vlm::render::test::patterned_graphics(), game);
    // Four banks of 6-bit values; bank 3 is the map's, black at index 0.
    std::string col;
    // Bank 3 multiplies the index by 1, 3 and 5 for the three components and wraps at 64: index 50
    // gives 50, 22 and 58. The whole file is 4 * 256 * 3 = 3072 bytes.
    for (int bank = 0; bank < 4; ++bank)
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                col.push_back(static_cast<char>(bank == 3 ? (i * (c * 2 + 1)) % 64 : (i + bank + c) % 64));
    vlm::test::write_file(game / "PLT1.COL", col);
    // Repeats the formula of bank 3 with the values widened from 6 bits. The two must change
    // together, or the palette no longer agrees with the file.
    for (int i = 0; i < 256; ++i)
        palette.set_entry(static_cast<std::size_t>(i), formats::widen_6bit(static_cast<std::uint8_t>(i % 64)),
                          formats::widen_6bit(static_cast<std::uint8_t>((i * 3) % 64)),
                          formats::widen_6bit(static_cast<std::uint8_t>((i * 5) % 64)));

    auto document = editor::Document::create_blank({}, 1, "FLATLAND");
    document->write_copy(map);
    fs::remove(map / "VELMORA.JSON");
    // Row 1 (every cell) shows sprite 20 at level 3; row 2 (a band) sprite 33 on top of it.
    auto db = file_bytes(map / "DB.DAT");
    // A row of DB.DAT is 16 bytes with one slot per level, so bytes 16 to 47 are rows 1 and 2.
    // Slots not set below keep 255.
    std::fill(db.begin() + 16, db.begin() + 48, std::uint8_t{255});
    db[16 + 3] = 20;
    db[32 + 3] = 20;
    db[32 + 4] = 33;
    write_bytes(map / "DB.DAT", db);
    auto mb = file_bytes(map / "MB.DAT");
    // The map is stored line by line with 128 cells each, so the band starts at 10 * 128 + 12 =
    // 1292. It is 4 cells wide and 20 high.
    for (int y = 10; y < 30; ++y)
        for (int x = 12; x < 16; ++x)
            mb[static_cast<std::size_t>(y * 128 + x)] = 2;
    write_bytes(map / "MB.DAT", mb);
}

// Draws the map with the external script and returns the bytes it wrote. The files are copied at
// the time of the call, so changes a test made to the map folder before it are included.
std::vector<std::uint8_t> EditorGame::reference(const render::Rect& screen, render::Size size) const {
    const fs::path scene = dir / "scene";
    vlm::render::test::write_graphics_folder(vlm::render::test::patterned_graphics(), scene);
    // Overwriting is needed because an earlier call leaves its copies in the same scene folder.
    for (const char* name : {"MB.DAT", "MR.DAT", "MH.DAT", "DB.DAT", "DR.DAT"})
        fs::copy_file(map / name, scene / name, fs::copy_options::overwrite_existing);
    // The default game tables: no classes, flags or turned codes.
    vlm::test::write_file(scene / "TABLES.BIN", std::string(756, '\0'));
    MapView view;
    view.set_rect(screen);
    // The reference uses the viewport of a fresh view. Pinning its starting cell makes a changed
    // default show up here and not merely as differing pixels.
    EXPECT_EQ(view.camera().cell, (render::Point{8, 0}));
    const auto vp = view.viewport();
    const fs::path out = dir / "reference.bin";
    vlm::test::run_tool_ok(vlm::render::test::map_reference_command(
        std::string(VLM_RENDER_TEST_DIR) + "/map_reference.py", scene, vp, size, out));
    return file_bytes(out);
}

// Pixels lie row by row with four bytes each: at width 10, the pixel (3, 2) starts at byte 4 * (2
// * 10 + 3) = 92. There is no range check, so x and y must lie inside the picture.
std::array<std::uint8_t, 4> Picture::at(std::int32_t x, std::int32_t y) const {
    const auto i =
        4 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(size.width) + static_cast<std::size_t>(x));
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Reads just the kind of PNG that the tests expect: 8 bits per channel, RGBA, unfiltered rows.
// Other formats fail an expectation; checksums are skipped, not verified.
Picture read_png(const fs::path& file) {
    const std::string s = vlm::test::read_file(file);
    Picture p;
    std::string idat;
    // The first 8 bytes are the PNG signature. A chunk is a length, a type, the data and a
    // checksum, so the next one begins 12 + length bytes on; after the 13-byte IHDR that is byte
    // 33.
    for (std::size_t at = 8; at + 8 <= s.size();) {
        const std::uint32_t length = be32(s, at);
        const std::string type = s.substr(at + 4, 4);
        if (type == "IHDR") {
            p.size = {static_cast<std::int32_t>(be32(s, at + 8)), static_cast<std::int32_t>(be32(s, at + 12))};
            EXPECT_EQ(s[at + 16], 8);
            EXPECT_EQ(s[at + 17], 6);
        }
        // A PNG may split one zlib stream over several IDAT chunks, so the pieces are joined
        // before unpacking.
        if (type == "IDAT") idat += s.substr(at + 8, length);
        at += 12 + length;
    }
    // One filter byte precedes the pixels of each row, so a row of width 10 takes 41 bytes.
    const std::size_t row = 1 + 4 * static_cast<std::size_t>(p.size.width);
    std::vector<std::uint8_t> raw(row * static_cast<std::size_t>(p.size.height));
    uLongf raw_size = static_cast<uLongf>(raw.size());
    // raw_size goes in as the capacity. A stream that unpacks to more than the header promised
    // does not give Z_OK.
    EXPECT_EQ(
        uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())),
        Z_OK);
    for (std::int32_t y = 0; y < p.size.height; ++y) {
        const auto* line = raw.data() + row * static_cast<std::size_t>(y);
        // Filter type 0 means that the bytes are the pixels themselves. Any other type would need
        // the neighbouring pixels to decode, which is not done here.
        EXPECT_EQ(line[0], 0) << "row " << y << " is filtered";
        p.rgba.insert(p.rgba.end(), line + 1, line + row);
    }
    return p;
}

namespace {

bool building_of_tool(const Choice& choice, int tool) {
    return choice.entry.kind == editor::CatalogueKind::building && choice.entry.building.tool == tool;
}

} // namespace

// Returns the row that explains why a choice may draw nothing, or null if it has to show
// something. The rows are static, so the pointer stays valid after the call.
const NoPicture* no_picture(const std::string& list, const Choice& choice, const render::MapTableBlock& tables) {
    static const std::vector<NoPicture> rows = {
        {"open land: the blank map is open land already", false,
         [](const std::string& l, const Choice& c, const render::MapTableBlock&) {
             // The list name is needed because the value 0 occurs in other lists too, such as
             // station type 0.
             return l == "ground" && c.value == 0;
         }},
        {"a raw track piece of track class 0 in the generated tables, which the map does not draw", false,
         [](const std::string& l, const Choice& c, const render::MapTableBlock& t) {
             return l == "piece" && t.track_class(static_cast<std::uint8_t>(c.value)) == 0;
         }},
        {"raw track piece 0x0F: of track class 1, yet it draws no pixel with the patterned graphics", false,
         [](const std::string& l, const Choice& c, const render::MapTableBlock&) {
             return l == "piece" && c.value == 0x0F;
         }},
        {"the airport: building 186 has the footprint byte 0 in the generated tables, so it covers no cell", false,
         [](const std::string&, const Choice& c, const render::MapTableBlock&) { return building_of_tool(c, 22); }},
    };
    const auto row = std::ranges::find_if(rows, [&](const NoPicture& r) { return r.matches(list, choice, tables); });
    return row == rows.end() ? nullptr : &*row;
}

namespace {

/// The last command of a choice when it is a T.
template <typename T>
const T* last_command(const Choice& choice) {
    // The last command is the one that places the thing itself; earlier ones may only prepare the
    // ground, as the way does for a station. Gives null for a choice without commands or with
    // another type at the end.
    return choice.commands.empty() ? nullptr : std::get_if<T>(&choice.commands.back());
}

} // namespace

// Returns the row that explains why two choices of one list may look the same, or null if their
// pictures have to differ. Some rows apply only when program_file is false.
const SamePicture* same_picture(const std::string& list, const Choice& a, const Choice& b,
                                const render::MapTableBlock& tables, bool program_file) {
    static const std::vector<SamePicture> rows = {
        {nullptr, "the small and the large factory: the map draws the codes 0x38 and 0x3B both as sprite 12",
         [](const Choice& x, const Choice& y, const render::MapTableBlock&, bool) {
             return last_command<editor::PlaceFactory>(x) && last_command<editor::PlaceFactory>(y);
         }},
        {nullptr,
         "the two Super Projects on one line: the guideway's pieces follow the line's direction, not the project; "
         "only the train of a finished line differs",
         [](const Choice& x, const Choice& y, const render::MapTableBlock&, bool) {
             const auto* p = last_command<editor::SetSuperProject>(x);
             const auto* q = last_command<editor::SetSuperProject>(y);
             // The project itself is left out of the comparison: two choices match when their line
             // is the same, whichever project each one sets.
             return p && q && p->flag == q->flag && p->x == q->x && p->y == q->y && p->cells == q->cells;
         }},
        {nullptr,
         "material piles without a program file: every piece kind is 0 then, and the map draws no piece of "
         "kind 0, so only the bought land under the pile shows",
         [](const Choice& x, const Choice& y, const render::MapTableBlock&, bool program) {
             return !program && last_command<editor::SetMaterialPile>(x) && last_command<editor::SetMaterialPile>(y);
         }},
        {nullptr, "high-rises without a program file: every storey and top code is 0 then",
         [](const Choice& x, const Choice& y, const render::MapTableBlock&, bool program) {
             return !program && last_command<editor::SetTower>(x) && last_command<editor::SetTower>(y);
         }},
        {"stage", "forest stages without a program file: no sprite has variants then, so every stage draws sprite 184",
         [](const Choice&, const Choice&, const render::MapTableBlock&, bool program) { return !program; }},
    };
    // A row without a list name applies to every list, and the null test must come first because a
    // string cannot be compared with a null pointer. The stage row needs its name: its predicate
    // ignores both choices and would otherwise excuse every pair when there is no program file.
    const auto row = std::ranges::find_if(rows, [&](const SamePicture& r) {
        return (!r.list || list == r.list) && r.matches(a, b, tables, program_file);
    });
    return row == rows.end() ? nullptr : &*row;
}

// Puts the program's path in front of the arguments and hands back the result, leaving the caller
// to judge it, so runs that are meant to fail can be tested too.
vlm::test::ToolResult editor_run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VLM_EDITOR_RUN};
    argv.insert(argv.end(), args.begin(), args.end());
    return vlm::test::run_tool(argv);
}

std::string file_text(const fs::path& file) {
    return vlm::test::read_file(file);
}

} // namespace vlm::editor_ui::test
