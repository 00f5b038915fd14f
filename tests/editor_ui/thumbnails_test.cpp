#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <vlm/editor/document.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/picture_list.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/thumbnails.hpp>
#include <vlm/render/camera.hpp>

#include "editor_fixtures.hpp"
#include "log_capture.hpp"
#include "map_fixtures.hpp"
#include "test_support.hpp"
#include "twin/twin_game.hpp"

namespace {

using namespace vlm;
using namespace vlm::editor_ui;
using vlm::editor_ui::test::no_picture;
using vlm::editor_ui::test::same_picture;
namespace fs = std::filesystem;

const editor::Tables& game_tables() {
    static const editor::Tables tables = editor::tables_from_game(cli::test::twin_tables());
    return tables;
}

/// A cache over the patterned graphics and the default game tables, as the reference model draws.
struct Thumbnails {
    render::MapGraphics graphics = render::test::patterned_graphics();
    render::MapRenderer renderer{graphics, world::GameTables{}};
    formats::Palette palette;
    ThumbnailCache cache{game_tables(), &renderer, palette, nullptr};
};

editor::Command terrain(std::string tool, std::int32_t height) {
    editor::TerrainEdit edit;
    edit.tool = std::move(tool);
    edit.x = reference_cell.x;
    edit.y = reference_cell.y;
    edit.radius = 1;
    edit.height = height;
    return edit;
}

/// The reference model's thumbnail: the blank map before and after the commands, each drawn by
/// tests/render/map_reference.py, and the two pictures compared by thumbnail_reference.py.
class ReferenceThumbnails {
public:
    ReferenceThumbnails() { before_ = draw("before", {}); }

    Thumbnail of(const std::vector<editor::Command>& commands) {
        const fs::path after = draw("after", commands);
        const fs::path out = dir_ / "thumbnail.bin";
        const std::vector<std::string> argv = {"python3",
                                               std::string(VLM_EDITOR_UI_TEST_DIR) + "/thumbnail_reference.py",
                                               before_.string(),
                                               after.string(),
                                               "--size",
                                               std::to_string(thumbnail_canvas.width),
                                               std::to_string(thumbnail_canvas.height),
                                               "--out",
                                               out.string()};
        vlm::test::run_tool_ok(argv);
        const std::string bytes = vlm::test::read_file(out);
        Thumbnail t;
        std::memcpy(&t.width, bytes.data(), 4);
        std::memcpy(&t.height, bytes.data() + 4, 4);
        t.pixels.resize(static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height));
        EXPECT_EQ(bytes.size(), 8 + 2 * t.pixels.size());
        if (!t.pixels.empty()) std::memcpy(t.pixels.data(), bytes.data() + 8, 2 * t.pixels.size());
        return t;
    }

private:
    fs::path draw(const std::string& name, const std::vector<editor::Command>& commands) {
        const fs::path scene = dir_ / name;
        fs::remove_all(scene);
        auto document = editor::Document::create_blank(game_tables(), 1, "THUMBS");
        for (const editor::Command& command : commands) {
            const editor::Result r = document->execute(command);
            EXPECT_TRUE(r.ok()) << editor::describe_command(command) << ": " << r.message;
        }
        document->write_copy(scene);
        render::test::write_graphics_folder(render::test::patterned_graphics(), scene);
        vlm::test::write_file(scene / "TABLES.BIN", std::string(756, '\0'));
        render::MapViewport vp =
            render::viewport_for({{0, 0}, {0, 0}}, {32, 16, 704, 544}, render::top_level, 1, false);
        const fs::path out = dir_ / (name + ".bin");
        auto argv = render::test::map_reference_command(std::string(VLM_RENDER_TEST_DIR) + "/map_reference.py", scene,
                                                        vp, thumbnail_canvas, out);
        argv.insert(argv.end(), {"--code-base", "4"});
        vlm::test::run_tool_ok(argv);
        return out;
    }

    vlm::test::TempDir dir_;
    fs::path before_;
};

TEST(ThumbnailCache, PicturesEqualTheReferenceModel) {
    Thumbnails t;
    ReferenceThumbnails reference;
    std::vector<Choice> cases;
    const auto add = [&](const std::vector<Choice>& choices, std::size_t first, std::size_t count) {
        for (std::size_t i = first; i < first + count && i < choices.size(); ++i)
            cases.push_back(choices[i]);
    };
    // Choices whose sprites the model draws: it has no ground art (so no farmland, bought land,
    // houses, slopes or terrain edits) and no multi-level buildings.
    add(ground_choices(Lang::en, 3), 0, 1);
    add(forest_stage_choices(Lang::en), 0, 4);
    int pictures = 0;
    for (const Choice& c : cases) {
        SCOPED_TRACE(c.label);
        const Thumbnail made = t.cache.make(c.commands);
        const Thumbnail expected = reference.of(c.commands);
        EXPECT_EQ(made.width, expected.width);
        EXPECT_EQ(made.height, expected.height);
        EXPECT_TRUE(made == expected);
        pictures += made.width > 0 ? 1 : 0;
    }
    // Open land on open land adds nothing; each of the others adds its sprite.
    EXPECT_EQ(pictures, static_cast<int>(cases.size()) - 1);
}

/// A picture list as its panel builds it for a map on the given tables.
struct PanelList {
    std::string name;
    std::vector<Choice> choices;
    bool needs_tables = false; ///< built on track or buildable ground, which only a program file makes known
};

std::vector<PanelList> panel_lists(const editor::Document& doc, Lang lang, bool expert) {
    const auto& net = doc.network();
    std::vector<PanelList> lists = {
        {"ground", ground_choices(lang, 3)},
        {"stage", forest_stage_choices(lang)},
        {"town", town_choices(lang, expert, 3)},
        {"rail slope", slope_choices(net, false, lang), true},
        {"road slope", slope_choices(net, true, lang), true},
        {"station", station_choices(net, false, lang), true},
        {"stop", station_choices(net, true, lang), true},
        {"project", project_choices(net, lang)},
    };
    if (expert) lists.push_back({"piece", track_piece_choices(lang), true});
    // Outside expert mode the catalogue follows the game's rules; an expert may switch to format only.
    auto groups = building_choice_groups(doc.city(), expert, lang);
    for (std::size_t g = 0; g < groups.size(); ++g)
        lists.push_back({groups[g].title, std::move(groups[g].choices), g == 0});
    return lists;
}

// Every choice of a panel's picture list that has commands gets its picture on the blank map: the
// game accepts each command as the choice makes it, and the picture is not empty, but for the
// choices that the fixtures' table names. Choices without commands (the subsidiary entries) have
// no picture. No two tiles of one list give the same picture but the pairs that the map's drawing
// gives one (the fixtures' second table), in each language and mode, on every table.
TEST(ThumbnailCache, EveryChoiceWithCommandsHasItsPicture) {
    // The station sides as the program file of the generated game holds them, and as a program
    // file holding the rotations' across directions 1, 7, 3, 5 has them.
    editor::Tables other_sides = game_tables();
    for (std::uint32_t o = 0; o < 4; ++o)
        other_sides.transport.set_u8(0x47C2 + o, std::array<std::uint8_t, 4>{1, 7, 3, 5}[o]);
    // Without a program file the editor works on zero tables: no track piece and no buildable
    // ground is known and no step leads anywhere, so only the lists that need none are drawn there.
    const editor::Tables zero;
    struct Data {
        const char* name;
        const editor::Tables* tables;
        const world::GameTables& drawing;
    };
    const world::GameTables no_program;
    for (const Data& data : {Data{"generated game", &game_tables(), cli::test::twin_tables()},
                             Data{"other station sides", &other_sides, cli::test::twin_tables()},
                             Data{"zero tables", &zero, no_program}}) {
        SCOPED_TRACE(data.name);
        const bool tracks = data.tables != &zero;
        Thumbnails t;
        render::MapRenderer renderer{t.graphics, data.drawing};
        ThumbnailCache cache{*data.tables, &renderer, t.palette, nullptr};
        const auto doc = editor::Document::create_blank(*data.tables, 1, "PANELS");
        const vlm::test::LogCapture log("editor.ui=debug");
        std::map<std::string, Thumbnail> made;
        std::set<std::string> refused;
        for (const Lang lang : {Lang::de, Lang::en})
            for (const bool expert : {false, true})
                for (const PanelList& list : panel_lists(*doc, lang, expert)) {
                    std::vector<std::pair<const Choice*, const Thumbnail*>> pictures;
                    for (const Choice& choice : list.choices) {
                        if (choice.commands.empty() || (!tracks && list.needs_tables)) continue;
                        SCOPED_TRACE(testing::Message() << list.name << ": " << choice.label);
                        std::string key;
                        for (const editor::Command& command : choice.commands)
                            key += editor::command_to_json(command).dump() + "\n";
                        auto it = made.find(key);
                        if (it == made.end()) it = made.emplace(key, cache.make(choice.commands)).first;
                        const auto* left = no_picture(list.name, choice, renderer.tables());
                        if (!left) {
                            EXPECT_GT(it->second.width, 0);
                        } else {
                            EXPECT_EQ(it->second.width, 0) << left->what;
                            if (left->refused) refused.insert(editor::command_to_json(choice.commands.back()).dump());
                        }
                        if (it->second.width > 0) pictures.emplace_back(&choice, &it->second);
                    }
                    // No two tiles of the list look alike but those that the map's drawing gives one
                    // picture.
                    for (std::size_t i = 0; i < pictures.size(); ++i)
                        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
                            if (*pictures[i].second != *pictures[j].second) continue;
                            const Choice& a = *pictures[i].first;
                            const Choice& b = *pictures[j].first;
                            EXPECT_TRUE(same_picture(list.name, a, b, renderer.tables(), tracks))
                                << list.name << ": " << a.label << " and " << b.label << " look alike";
                        }
                }
        // Only the named choices are refused, each once (a picture is made once).
        const auto lines = log.lines_with("refused on the blank map");
        EXPECT_EQ(lines.size(), refused.size());
        for (const std::string& line : lines)
            EXPECT_TRUE(std::ranges::any_of(refused, [&](const std::string& c) {
                return line.find("thumbnail: " + c + " refused") != std::string::npos;
            })) << line;
    }
}

TEST(ThumbnailCache, MakesEachCommandListOnceAndThreeAFrame) {
    Thumbnails t;
    std::vector<std::vector<editor::Command>> lists;
    for (std::int32_t h = 13; h <= 17; ++h)
        lists.push_back({terrain("set", h)});
    // Five new lists: three are made in this frame, the others wait for the next.
    int made = 0;
    for (const auto& list : lists)
        made += t.cache.get(list) ? 1 : 0;
    EXPECT_EQ(made, 3);
    EXPECT_EQ(t.cache.budget(), 0);
    const Thumbnail* first = t.cache.get(lists[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(t.cache.get(lists[4]), nullptr);
    t.cache.new_frame();
    for (const auto& list : lists)
        EXPECT_NE(t.cache.get(list), nullptr);
    EXPECT_EQ(t.cache.size(), 5u);
    // The same commands in another list (another panel) are the same picture, made once.
    const std::vector<editor::Command> again = lists[0];
    EXPECT_EQ(t.cache.get(again), first);
    EXPECT_EQ(t.cache.size(), 5u);
}

TEST(ThumbnailCache, EmptyPictures) {
    Thumbnails t;
    // A refused command, no command, or one that changes nothing visible: no picture, cached too.
    const std::vector<editor::Command> refused = {terrain("no such tool", 0)};
    EXPECT_EQ(t.cache.make(refused), Thumbnail{});
    EXPECT_EQ(t.cache.make({}), Thumbnail{});
    const std::vector<editor::Command> unchanged = {terrain("set", 12)};
    EXPECT_EQ(t.cache.make(unchanged), Thumbnail{});
    const Thumbnail* cached = t.cache.get(refused);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(cached->width, 0);
    // The blank map is blank again after every picture: the same edit makes the same picture.
    const std::vector<editor::Command> raise = {terrain("raise", 0)};
    const Thumbnail once = t.cache.make(raise);
    EXPECT_GT(once.width, 0);
    EXPECT_EQ(t.cache.make(raise), once);
    // Without a renderer nothing is drawn.
    ThumbnailCache none(game_tables(), nullptr, t.palette, nullptr);
    EXPECT_EQ(none.make(raise), Thumbnail{});
    EXPECT_EQ(none.texture(once), nullptr);
}

TEST(ThumbnailCache, PicturesFitTheirBox) {
    struct Case {
        std::int32_t width, height;
        float scale;
        Vec2 min, max;
    };
    // clang-format off
    const Case cases[] = {
        {10,   8,  2.0F, {55, 22}, {75, 38}},   // 130 x 60 box: at most twice the size, centred
        {300, 200, 0.3F, {20, 0},  {110, 60}},
        {130,  30, 1.0F, {0, 15},  {130, 45}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const PictureBox box = fit_picture(c.width, c.height, {0, 0}, {130, 60}, 2.0F);
        EXPECT_FLOAT_EQ(box.scale, c.scale);
        EXPECT_NEAR(box.min.x, c.min.x, 1e-4);
        EXPECT_NEAR(box.min.y, c.min.y, 1e-4);
        EXPECT_NEAR(box.max.x, c.max.x, 1e-4);
        EXPECT_NEAR(box.max.y, c.max.y, 1e-4);
    }
    EXPECT_EQ(fit_picture(0, 8, {0, 0}, {130, 60}, 2.0F).scale, 0.0F);
}

TEST(PictureList, TileLabelsSplitOffAClosingPart) {
    struct Case {
        const char* label;
        const char* main;
        const char* second;
    };
    // clang-format off
    const Case cases[] = {
        {"Station (2)",          "Station",       "(2)"},
        {"Young forest (1) now", "Young forest (1) now", ""},
        {"Pile (coal) (3)",      "Pile",          "(coal) (3)"},
        {"(x)",                  "(x)",           ""},
        {")",                    ")",             ""},
        {"Field",                "Field",         ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto [main, second] = split_tile_label(c.label);
        EXPECT_EQ(main, c.main);
        EXPECT_EQ(second, c.second);
    }
}

TEST(PictureDifference, SetGroundKeepsTheBlankPixelsUnderAHole) {
    render::Framebuffer8 before({6, 4}, 7), after({6, 4}, 7);
    after.set({1, 1}, 9);
    after.set({4, 2}, 0);
    const Thumbnail plain = picture_difference(before, after, false);
    EXPECT_EQ(plain.width, 4);
    EXPECT_EQ(plain.height, 2);
    EXPECT_EQ(plain.pixels, (std::vector<std::int16_t>{9, -1, -1, -1, -1, -1, -1, 0}));
    EXPECT_EQ(picture_difference(before, after, true).pixels,
              (std::vector<std::int16_t>{9, -1, -1, -1, -1, -1, -1, 7}));
    EXPECT_EQ(picture_difference(before, before, true), Thumbnail{});
}

} // namespace
