// The game program's session as `run_game` builds it: the map editor as it starts it (what it hands
// the editor, what the editor's setting callbacks store, the way from the title menu to the editor
// and back), the maps of the mods, the first start's display and the canvas of a run. A stand-in
// editor records what it was given and answers as a test tells it.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vlm/app/loaded_data.hpp>
#include <vlm/app/program.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/user_dirs.hpp>
#include <vlm/editor_ui/run.hpp>
#include <vlm/save/save_set.hpp>

#include "game_run.hpp"
#include "log_capture.hpp"
#include "mods_fixture.hpp"
#include "sdl_environment.hpp"
#include "test_support.hpp"
#include "twin_game.hpp"

namespace fs = std::filesystem;
using namespace vlm;

namespace {

/// What the stand-in editor was handed, copied while it ran.
struct EditorCall {
    bool preview_graphics = false;
    std::vector<editor_ui::KnownMap> known_maps;
    std::array<std::uint8_t, 768> palette{};
    fs::path user_folder;
    bool persist = false, english = false, expert = false, main_menu = false;
    int ui_scale = -1;
    fs::path dosbox_drive_c;
    editor_ui::RunOptions run;
};

class EditorMode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new test::TempDir;
        test::run_tool_ok({"python3", VLM_GAME_DATA_SCRIPT, game().string(), "--files-writer", VLM_GAME_FILES});
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path game() { return *folder_ / "game"; }

    /// Runs the program's session over these arguments with the stand-in editor; `answer` acts for
    /// the editor (its setting callbacks, the way back) and gives its exit code.
    /// `press`: button codes pressed on the next-to-last of "--frames".
    int run(std::vector<std::string_view> arguments,
            std::function<int(const editor_ui::EditorConfig&, const editor_ui::RunOptions&)> answer = {},
            std::vector<std::uint16_t> press = {}) {
        app::program::Options options;
        EXPECT_EQ(app::program::parse_options(arguments, options), std::nullopt);
        options.press = std::move(press);
        // A game script in a run with a frame count goes on to the editor, as a windowed game does.
        if (script_frames > 0) options.frames = script_frames;
        app::program::Knowledge knowledge;
        knowledge.builds = cli::test::sim_run_exe_builds();
        knowledge.run_editor = [&](platform::Window& window, const editor_ui::EditorResources& resources,
                                   const editor_ui::EditorConfig& config, const editor_ui::RunOptions& run) {
            EditorCall call;
            call.preview_graphics = resources.preview_graphics;
            call.known_maps = resources.known_maps;
            call.palette = resources.palette.bytes;
            call.user_folder = config.user_folder;
            call.persist = config.persist;
            call.english = config.english;
            call.expert = config.expert;
            call.main_menu = config.main_menu;
            call.ui_scale = config.ui_scale;
            call.dosbox_drive_c = config.dosbox_drive_c;
            call.run = run;
            calls.push_back(call);
            if (editor_loop) return editor_loop(window, resources, config, run);
            return answer ? answer(config, run) : 0;
        };
        app::program::AfterGame after;
        // As the program makes it once the options are read.
        std::optional<vlm::os::InterruptCatcher> interrupts;
        app::program::catch_run_interrupts(options, interrupts);
        return app::program::run_game(options, dirs, "velmora (test)", after, knowledge, interrupts);
    }

    /// The settings file as the program reads it.
    app::Settings stored() const {
        bool found = false;
        return app::load_settings(dirs.root / "velmora.json", found);
    }

    inline static test::TempDir* folder_ = nullptr;
    test::TempDir user;
    const app::UserDirs dirs = app::make_user_dirs(user.path(), false);
    const test::ScopedEnvironment drivers = test::headless_drivers();
    std::vector<EditorCall> calls;
    /// The frame count given to a "--game-script" run.
    std::uint64_t script_frames = 0;
    /// When set, the editor's run after the stand-in has recorded the call.
    std::function<int(platform::Window&, const editor_ui::EditorResources&, const editor_ui::EditorConfig&,
                      const editor_ui::RunOptions&)>
        editor_loop;
};

TEST_F(EditorMode, TakesTheGameDataOrElseTheBuiltInPreview) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    {
        const test::LogCapture log("app=info");
        // No imported game in the player folder: the preview graphics, no maps.
        ASSERT_EQ(run({"--headless", "--user-dir", user_dir, "--editor", "--frames", "2"}), 0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].preview_graphics);
        EXPECT_TRUE(calls[0].known_maps.empty());
        EXPECT_EQ(log.lines_with("editor without --data: built-in preview graphics").size(), 1u);
        // Without a language in the settings the editor speaks German.
        EXPECT_FALSE(calls[0].english);
    }
    const app::LoadedData loaded(game(), cli::test::sim_run_exe_builds());
    const fs::path map = game() / "editions" / "de-twin" / "files" / "MAP01";
    ASSERT_EQ(run({"--headless", "--data", data, "--user-dir", user_dir, "--editor", map.c_str(), "--frames", "7"}), 0);
    ASSERT_EQ(calls.size(), 2u);
    const EditorCall& call = calls[1];
    EXPECT_FALSE(call.preview_graphics);
    ASSERT_EQ(call.known_maps.size(), loaded.game_data.maps.size());
    ASSERT_FALSE(call.known_maps.empty());
    EXPECT_EQ(call.known_maps[0].folder, loaded.game_data.maps[0].folder);
    EXPECT_EQ(call.known_maps[0].edition, loaded.game_data.maps[0].edition);
    EXPECT_EQ(call.palette, loaded.art->palette("PLT1.COL", 3)->bytes);
    EXPECT_EQ(call.run.open, map);
    EXPECT_EQ(call.run.frames, 7u);
    EXPECT_TRUE(call.run.headless);
    EXPECT_EQ(call.run.back_to_title, nullptr);
    EXPECT_FALSE(call.main_menu);
    EXPECT_EQ(call.user_folder, dirs.root);
}

TEST_F(EditorMode, StoresTheEditorsSettingsOnlyWhereTheRunMay) {
    struct Case {
        std::string_view name;
        std::vector<std::string_view> options;
        bool user_dir;
        int ui_scale;        // what the editor starts with
        bool expert;         // ditto
        int stored_ui_scale; // after the editor changed the scale to 200 and expert mode to its opposite
        bool stored_expert;
        bool drive_stored;
    };
    // The file holds a scale of 125 and expert mode on.
    // clang-format off
    const Case cases[] = {
        {"plain",              {},                            true,  125, true,  200, false, true},
        {"--ui-scale 150",     {"--ui-scale", "150"},         true,  150, true,  125, false, true},
        {"--editor-mode simple", {"--editor-mode", "simple"}, true,  125, false, 200, true,  true},
        {"headless, no player folder", {},                    false, 125, true,  125, true,  false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::Settings settings;
        settings.ui_scale = 125;
        settings.expert = true;
        settings.dosbox_drive_c = "/old";
        ASSERT_TRUE(app::save_settings(dirs.root / "velmora.json", settings));
        const std::string user_dir = dirs.root.string();
        std::vector<std::string_view> arguments = {"--headless", "--editor", "--frames", "1"};
        if (c.user_dir) arguments.insert(arguments.end(), {"--user-dir", user_dir});
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        calls.clear();
        ASSERT_EQ(run(arguments,
                      [](const editor_ui::EditorConfig& config, const editor_ui::RunOptions&) {
                          config.on_ui_scale(200);
                          config.on_expert(!config.expert);
                          config.on_dosbox_drive_c(fs::path(u8"/dos/c\u00e4"));
                          return 0;
                      }),
                  0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ui_scale, c.ui_scale);
        EXPECT_EQ(calls[0].expert, c.expert);
        EXPECT_EQ(calls[0].persist, c.user_dir);
        EXPECT_EQ(calls[0].user_folder, c.user_dir ? dirs.root : fs::path());
        EXPECT_EQ(calls[0].dosbox_drive_c, fs::path("/old"));
        const app::Settings after = stored();
        EXPECT_EQ(after.ui_scale, c.stored_ui_scale);
        EXPECT_EQ(after.expert, c.stored_expert);
        EXPECT_EQ(after.dosbox_drive_c, c.drive_stored ? "/dos/c\xc3\xa4" : "/old");
    }
}

TEST_F(EditorMode, WarnsOfEachSettingItCannotStore) {
    // A folder where the settings file belongs: nothing can be written, the editor goes on.
    fs::create_directories(dirs.root / "velmora.json");
    const test::LogCapture log;
    const std::string user_dir = dirs.root.string();
    EXPECT_EQ(run({"--headless", "--user-dir", user_dir, "--editor", "--frames", "1"},
                  [](const editor_ui::EditorConfig& config, const editor_ui::RunOptions&) {
                      config.on_ui_scale(150);
                      config.on_ui_scale(175);
                      config.on_expert(true);
                      config.on_dosbox_drive_c("/c");
                      return 0;
                  }),
              0);
    EXPECT_EQ(log.lines_with("UI scale not stored: ").size(), 2u);
    EXPECT_EQ(log.lines_with("editor expert mode not stored: ").size(), 1u);
    EXPECT_EQ(log.lines_with("DOSBox drive C not stored: ").size(), 1u);
}

TEST_F(EditorMode, FromTheTitleMenuAndBack) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    const std::vector<std::string_view> title_menu = {"--headless", "--data",   data, "--user-dir",
                                                      user_dir,     "--frames", "3"};
    // MAP EDITOR of the title menu.
    const std::vector<std::uint16_t> map_editor = {171};
    {
        const test::LogCapture log("app=info");
        // Back to the title: a new game runs until the window closes.
        const int code = run(
            title_menu,
            [](const editor_ui::EditorConfig& config, const editor_ui::RunOptions& run) {
                EXPECT_TRUE(config.main_menu);
                if (!run.back_to_title) return 1;
                *run.back_to_title = true;
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
                return 0;
            },
            map_editor);
        EXPECT_EQ(code, 0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].run.frames, 3u);
        EXPECT_EQ(log.lines_with("map editor requested from the title menu").size(), 1u);
        EXPECT_EQ(log.lines_with("map editor from the title menu").size(), 1u);
        EXPECT_EQ(log.lines_with("map editor closed: back to the title screen").size(), 1u);
        EXPECT_EQ(log.lines_with("window closed").size(), 1u);
    }
    // Closed, or failed, the editor ends the run with its code.
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        const test::LogCapture log("app=info");
        calls.clear();
        EXPECT_EQ(run(
                      title_menu,
                      [answer](const editor_ui::EditorConfig&, const editor_ui::RunOptions&) { return answer; },
                      map_editor),
                  answer);
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_TRUE(log.lines_with("back to the title screen").empty());
    }
}

// A "--frames" run of the editor that SIGINT or SIGTERM ends before its frames fails with the line
// the game's runs give, and still writes its "--shot" and "--save-as": the request, raised just
// before the real loop starts, is noted by the run's catcher, made once its options were read (it
// lives through the load of the data and holds for the end writes), never read as a closed window.
// A player's close is an ordinary end.
TEST_F(EditorMode, AFramesRunEndedByASignalFailsAndAClosedWindowDoesNot) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    struct Case {
        const char* what;
        std::vector<std::string_view> mode;
        int signal; // 0: the player closes the window
        const char* name;
    };
    const Case cases[] = {
        {"headless, SIGINT", {"--headless"}, SIGINT, "SIGINT"},
        {"a 640x480 window, SIGTERM", {"--window", "640x480"}, SIGTERM, "SIGTERM"},
        {"a 640x480 window over the data, SIGINT", {"--window", "640x480", "--data", data}, SIGINT, "SIGINT"},
        {"a 640x480 window over the data, closed", {"--window", "640x480", "--data", data}, 0, ""},
        {"headless over the data, SIGTERM", {"--headless", "--data", data}, SIGTERM, "SIGTERM"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shot = user / fmt::format("map-{}.png", number);
        const fs::path saved = user / fmt::format("saved-{}", number++);
        const std::string shot_text = shot.string(), saved_text = saved.string();
        std::vector<std::string_view> arguments = {"--user-dir", user_dir,  "--editor",  "--frames", "1000",
                                                   "--shot",     shot_text, "--save-as", saved_text};
        arguments.insert(arguments.end(), c.mode.begin(), c.mode.end());
        editor_loop = [&](platform::Window& window, const editor_ui::EditorResources& resources,
                          const editor_ui::EditorConfig& config, const editor_ui::RunOptions& run) {
            if (c.signal != 0) {
                EXPECT_EQ(std::raise(c.signal), 0);
            } else {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                EXPECT_EQ(SDL_PushEvent(&quit), 1);
            }
            return editor_ui::run_editor(window, resources, config, run);
        };
        const test::LogCapture log("app=info,editor.ui=info");
        testing::internal::CaptureStderr();
        const int code = run(arguments);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(fs::is_regular_file(shot));
        EXPECT_TRUE(fs::is_regular_file(saved / "AV.DAT"));
        if (c.signal == 0) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(err.find("the run ended after"), std::string::npos) << err;
            EXPECT_EQ(log.lines_with("editor ends after 1 frames").size(), 1u);
            continue;
        }
        EXPECT_EQ(code, 1);
        EXPECT_NE(err.find("velmora: --frames 1000: the run ended after 0 frames\n"), std::string::npos) << err;
        EXPECT_EQ(log.lines_with(fmt::format("{} received: the editor ends", c.name)).size(), 1u);
        EXPECT_EQ(log.lines_with(fmt::format("--frames 1000: {} ended the run after 0 frames", c.name)).size(), 1u);
    }
}

// Between a --frames run's game and the editor that its title menu opens, the run's catcher holds:
// a request there stops no write, and the editor's loop, which takes the hold off, ends on it
// before its first frame; the run fails with its line and still writes the map picture.
TEST_F(EditorMode, ASignalBetweenTheGameAndTheEditorEndsTheEditorsFramesRun) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string shot = (user / fmt::format("between-{}.png", signal)).string();
        editor_loop = [&](platform::Window& window, const editor_ui::EditorResources& resources,
                          const editor_ui::EditorConfig& config, const editor_ui::RunOptions& run) {
            EXPECT_EQ(std::raise(signal), 0);
            EXPECT_FALSE(os::caught_interrupt()) << "held: the request stops no work";
            return editor_ui::run_editor(window, resources, config, run);
        };
        const test::LogCapture log("app=info,editor.ui=info");
        testing::internal::CaptureStderr();
        const int code =
            run({"--headless", "--data", data, "--user-dir", user_dir, "--frames", "3", "--shot", shot}, {}, {171});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1);
        EXPECT_EQ(log.lines_with("map editor from the title menu").size(), 1u);
        EXPECT_NE(err.find("velmora: --frames 3: the run ended after 0 frames\n"), std::string::npos) << err;
        EXPECT_EQ(log.lines_with(" received: the editor ends").size(), 1u);
        EXPECT_EQ(log.lines_with("(map picture) 640x480 written to " + shot).size(), 1u);
    }
}

// A mod with two maps, one of them damaged: the good one is offered to the game and the editor,
// the damaged one is named with its fault, and the game starts all the same.
TEST_F(EditorMode, OffersTheMapsOfTheMods) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    const fs::path original = game() / "editions" / "de-twin" / "files" / "MAP01";
    const fs::path mod = test::write_mod(dirs.mods, "harbours", "1.0.0", "");
    for (const char* folder : {"Harbour", "Broken"}) {
        fs::create_directories(mod / "maps" / folder);
        for (const auto& entry : fs::directory_iterator(original))
            fs::copy_file(entry.path(), mod / "maps" / folder / entry.path().filename());
        test::write_file(mod / "maps" / folder / "map.json",
                         std::string(R"({"name":{"de":")") + (folder[0] == 'H' ? "HAFEN" : "KAPUTT") + R"("}})");
    }
    fs::resize_file(mod / "maps" / "Broken" / "MB.DAT", 100);

    struct Case {
        const char* what;
        std::vector<std::string_view> arguments;
        bool editor;
    };
    const Case cases[] = {
        {"the editor", {"--headless", "--data", data, "--user-dir", user_dir, "--editor", "--frames", "2"}, true},
        {"a new game",
         {"--headless", "--data", data, "--user-dir", user_dir, "--new-game", "HAFEN", "--frames", "30"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const test::LogCapture log("app=info,mods=info");
        calls.clear();
        ASSERT_EQ(run(c.arguments), 0);
        EXPECT_EQ(log.lines_with("mod map 'HAFEN' from ").size(), 1u);
        EXPECT_EQ(log.lines_with("map maps/Broken rejected: MB.DAT has 100 bytes, a map file has 16384").size(), 1u);
        EXPECT_TRUE(log.lines_with("mod map 'KAPUTT'").empty());
        if (c.editor) {
            ASSERT_EQ(calls.size(), 1u);
            std::vector<fs::path> folders;
            for (const auto& known : calls[0].known_maps)
                folders.push_back(known.folder);
            EXPECT_NE(std::find(folders.begin(), folders.end(), fs::path("harbours") / "maps" / "Harbour"),
                      folders.end());
            EXPECT_EQ(std::find(folders.begin(), folders.end(), fs::path("harbours") / "maps" / "Broken"),
                      folders.end());
            // The mod's map comes with its files held in memory, since its folder only names it;
            // the game's own maps lie in their folders.
            for (const auto& known : calls[0].known_maps) {
                SCOPED_TRACE(known.folder.string());
                const bool mods_map = known.folder == fs::path("harbours") / "maps" / "Harbour";
                ASSERT_EQ(known.files != nullptr, mods_map);
                if (mods_map) {
                    const auto& mb = known.files->file(save::SaveFile::mb);
                    EXPECT_EQ(std::string(mb.begin(), mb.end()), test::read_file(original / "MB.DAT"));
                }
            }
        } else {
            const std::string source = (fs::path("harbours") / "maps" / "Harbour").string();
            const auto started = log.lines_with("new game '");
            ASSERT_EQ(started.size(), 1u);
            EXPECT_NE(started[0].find(") from " + source + ": "), std::string::npos) << started[0];
            EXPECT_EQ(log.lines_with("end: '").size(), 1u) << "the game ran";
        }
    }
}

// The mods page's choice holds for the rest of the run: the map editor from the title menu and the
// game after it take the new set, not the one the run started with.
TEST_F(EditorMode, TheGameAfterTheEditorTakesTheModsChosenOnThePage) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    const fs::path mod = test::write_rules_mod(dirs.mods, "subsidy", "economy.newgame.map_divisor", 7);
    // The mod brings a map too, which the editor offers with the mod alone.
    fs::create_directories(mod / "maps" / "Harbour");
    for (const auto& entry : fs::directory_iterator(game() / "editions" / "de-twin" / "files" / "MAP01"))
        fs::copy_file(entry.path(), mod / "maps" / "Harbour" / entry.path().filename());
    test::write_file(mod / "maps" / "Harbour" / "map.json", R"({"name":{"de":"HAFEN"}})");
    struct Case {
        const char* what;
        const char* enabled; ///< the settings file's mods at the start
        bool with_mods;      ///< the new game after the editor has the mod
    };
    const Case cases[] = {{"switched on", "[]", true}, {"switched off", R"(["subsidy"])", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        test::write_file(dirs.root / "velmora.json", std::string(R"({"mods":{"enabled":)") + c.enabled + "}}");
        const fs::path script = user.path() / "play.jsonl";
        // The mods page from the title, E on its only mod, Esc, then MAP EDITOR.
        test::write_file(script, R"({"do":"press","code":170})"
                                 "\n"
                                 R"({"do":"key","name":"e"})"
                                 "\n"
                                 R"({"do":"key","name":"escape"})"
                                 "\n"
                                 R"({"do":"press","code":171})"
                                 "\n");
        script_frames = 100000;
        const test::LogCapture log("app=info,mods=info");
        const int code = run({"--headless", "--data", data, "--user-dir", user_dir, "--game-script", script.c_str()},
                             [&](const editor_ui::EditorConfig&, const editor_ui::RunOptions& run) {
                                 if (!run.back_to_title) return 1;
                                 *run.back_to_title = true;
                                 // Back on the title screen the player starts a new game on the first
                                 // map of the list (its first row on the 640 x 480 title).
                                 test::write_file(script, R"({"do":"press","code":160})"
                                                          "\n"
                                                          R"({"do":"click","x":410,"y":70})"
                                                          "\n"
                                                          R"({"do":"frames","n":5})"
                                                          "\n");
                                 return 0;
                             });
        EXPECT_EQ(code, 0);
        ASSERT_EQ(calls.size(), 1u);
        const auto& known = calls[0].known_maps;
        EXPECT_EQ(std::count_if(known.begin(), known.end(),
                                [](const editor_ui::KnownMap& map) {
                                    return map.folder == fs::path("subsidy") / "maps" / "Harbour";
                                }),
                  c.with_mods ? 1 : 0);
        EXPECT_EQ(log.lines_with("mod selection changed: loading the installed mods again").size(), 1u);
        EXPECT_EQ(log.lines_with("map editor closed: back to the title screen").size(), 1u);
        EXPECT_EQ(log.lines_with("new game '").size(), 1u);
        EXPECT_EQ(log.lines_with("new game with mods: subsidy").size(), c.with_mods ? 1u : 0u);
    }
}

/// The width and height in a PNG file's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& file) {
    const std::string bytes = test::read_file(file);
    if (bytes.size() < 24) return {0, 0};
    const auto be32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        return value;
    };
    return {be32(16), be32(20)};
}

TEST(FirstStartZoom, TheHeightInHalfLinesOf1080UntilTheCanvasFits) {
    struct Case {
        std::int32_t width, height;
        int zoom;
    };
    // clang-format off
    const Case cases[] = {
        {1920, 1080, 2}, {3840, 2160, 4}, {2560, 1440, 3}, {1280, 720, 1}, {1366, 768, 1}, {1280, 1024, 2},
        {1024, 768, 1},  {2560, 1080, 2}, {1200, 1600, 1}, {1279, 1080, 1}, {640, 0, 1},   {800, -5, 1},
        {7680, 4320, 8}, {1920, 1350, 2}, {8000, 4590, 9}, {8000, 4589, 8},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(app::program::first_start_zoom(c.width, c.height), c.zoom) << c.width << "x" << c.height;
}

class ProgramSession : public EditorMode {};

// A first start with a window of the display's choosing goes fullscreen at a zoom for the display
// and writes that at once; with "--window" or headless the settings stay as they are.
TEST_F(ProgramSession, AFirstStartWithAWindowFillsTheDisplay) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    const fs::path file = dirs.root / "velmora.json";
    struct Case {
        const char* what;
        std::vector<std::string_view> extra;
        bool writable;
        bool chosen; ///< the display decides
    };
    const Case cases[] = {
        {"a window", {}, true, true},
        {"a window, the settings cannot be written", {}, false, true},
        {"--window", {"--window", "800x600"}, true, false},
        {"headless", {"--headless"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        if (!c.writable) fs::create_directories(file);
        std::vector<std::string_view> arguments = {"--data", data, "--user-dir", user_dir, "--frames", "2"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const test::LogCapture log("app=info");
        ASSERT_EQ(run(arguments), 0);
        EXPECT_EQ(log.lines_with("stopping after 2 frames").size(), 1u) << "the game runs";
        const auto monitor = log.lines_with("first start: monitor ");
        ASSERT_EQ(monitor.size(), c.chosen ? 1u : 0u);
        EXPECT_EQ(log.lines_with("first-start settings not saved: ").size(), c.chosen && !c.writable ? 1u : 0u);
        if (!c.chosen) {
            EXPECT_FALSE(fs::exists(file) && stored().fullscreen);
            continue;
        }
        int width = 0, height = 0, zoom = 0;
        const std::size_t at = monitor[0].find("first start: monitor ");
        ASSERT_EQ(std::sscanf(monitor[0].c_str() + at, "first start: monitor %dx%d -> borderless fullscreen, zoom %d",
                              &width, &height, &zoom),
                  3)
            << monitor[0];
        EXPECT_GT(width, 0);
        EXPECT_EQ(zoom, app::program::first_start_zoom(width, height));
        if (c.writable) {
            ASSERT_TRUE(fs::is_regular_file(file));
            EXPECT_TRUE(stored().fullscreen);
            EXPECT_EQ(stored().zoom, zoom);
        }
    }
    fs::remove_all(file);
}

/// The names of the settings file's backups in the folder.
std::vector<fs::path> settings_backups(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("velmora.json.bak-")) found.push_back(entry.path());
    return found;
}

/// What a settings file that holds no settings can look like.
struct Malformed {
    const char* what;
    std::string text;
    bool link; ///< velmora.json is a link to the file
};

std::vector<Malformed> malformed_settings() {
    // A player's file with one fault: every choice in it would be lost with it.
    const std::string large =
        R"({"messages": true, "pad": ")" + std::string(app::max_settings_file_bytes, ' ') + R"("})";
    return {
        {"a missing comma", R"({"messages": true "keys": {"help": "f2"}, "zoom": 3})", false},
        {"a byte-order mark", "\xEF\xBB\xBF{\"messages\": true}", false},
        {"an array", R"([{"messages": true}])", false},
        {"more than 1 MiB", large, false},
        {"a missing comma through a link", R"({"messages": true "zoom": 3})", true},
    };
}

/// Puts the case's text at velmora.json of the folder; the file it is written into.
fs::path place_malformed(const fs::path& root, const Malformed& c) {
    const fs::path file = root / "velmora.json";
    fs::remove_all(file);
    for (const fs::path& backup : settings_backups(root))
        fs::remove(backup);
    const fs::path target = c.link ? root / "mine" / "settings.json" : file;
    test::write_file(target, c.text);
    if (c.link) fs::create_symlink(target, file);
    return target;
}

/// Checks that the case's text was kept aside once (`kept` says how), named by a warning, and that
/// the settings written over it read again.
void expect_backed_up(const test::LogCapture& log, const fs::path& root, const Malformed& c, const fs::path& target,
                      std::string_view kept = "it is kept as ") {
    const std::vector<fs::path> backups = settings_backups(root);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(test::read_file(backups[0]), c.text);
    // A file over the limit may hold good settings: its warning gives the size instead.
    const std::string why = c.text.size() > app::max_settings_file_bytes
                                ? " has " + std::to_string(c.text.size()) + " bytes, more than the limit of " +
                                      std::to_string(app::max_settings_file_bytes)
                                : std::string(" held no settings (not one JSON object)");
    EXPECT_EQ(log.lines_with(why + "; " + std::string(kept) + backups[0].string()).size(), 1u);
    EXPECT_EQ(fs::is_symlink(root / "velmora.json"), c.link);
    bool found = false;
    app::load_settings(target, found);
    EXPECT_TRUE(found);
}

// The player's normal start reads a file that holds no settings as a first start and writes the
// first start's choices at once: the file is renamed aside first (through a link, copied).
TEST_F(ProgramSession, AFirstStartKeepsAFileThatHoldsNoSettings) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    for (const Malformed& c : malformed_settings()) {
        SCOPED_TRACE(c.what);
        const fs::path target = place_malformed(dirs.root, c);
        const test::LogCapture log("app=info");
        ASSERT_EQ(run({"--data", data, "--user-dir", user_dir, "--frames", "2"}), 0);
        ASSERT_EQ(log.lines_with("first start: monitor ").size(), 1u);
        expect_backed_up(log, dirs.root, c, target, c.link ? "it is kept as " : "it is moved aside as ");
        // The first start's values: fullscreen, and the original options file's messages (off).
        EXPECT_TRUE(stored().fullscreen);
        EXPECT_FALSE(stored().messages);
        EXPECT_TRUE(stored().keys.empty());
    }
}

// A pipe or a folder at velmora.json neither holds the start nor takes the first start's settings.
TEST_F(ProgramSession, AFirstStartNeverWaitsOnAPipeOrWritesIntoAFolder) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    const fs::path file = dirs.root / "velmora.json";
    struct Case {
        const char* what;
        bool pipe;
        std::string reason;
    };
    const Case cases[] = {
        {"a pipe", true, "not a regular file"},
        {"a folder", false, std::make_error_code(std::errc::is_a_directory).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file);
        if (c.pipe)
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_directories(file);
        const test::LogCapture log("app=info");
        ASSERT_EQ(run({"--data", data, "--user-dir", user_dir, "--frames", "2"}), 0);
        EXPECT_EQ(log.lines_with("stopping after 2 frames").size(), 1u) << "the game runs";
        EXPECT_EQ(log.lines_with("settings file " + file.string() + " cannot be read: " + c.reason).size(), 1u);
        EXPECT_EQ(log.lines_with("first-start settings not saved: cannot write the settings file " + file.string() +
                                 ": " + c.reason)
                      .size(),
                  1u);
        EXPECT_TRUE(log.lines_with("no settings file").empty());
        EXPECT_TRUE(c.pipe ? fs::is_fifo(file) : fs::is_directory(file));
        EXPECT_TRUE(settings_backups(dirs.root).empty());
    }
    fs::remove_all(file);
}

// The editor's own settings are stored over a file that holds none only after it was copied aside.
TEST_F(ProgramSession, AnEditorSettingKeepsAFileThatHoldsNoSettings) {
    const std::string user_dir = dirs.root.string();
    for (const Malformed& c : malformed_settings()) {
        SCOPED_TRACE(c.what);
        const fs::path target = place_malformed(dirs.root, c);
        const test::LogCapture log("app=info");
        ASSERT_EQ(run({"--headless", "--user-dir", user_dir, "--editor", "--frames", "1"},
                      [](const editor_ui::EditorConfig& config, const editor_ui::RunOptions&) {
                          config.on_ui_scale(150);
                          config.on_expert(true);
                          return 0;
                      }),
                  0);
        expect_backed_up(log, dirs.root, c, target);
        EXPECT_EQ(stored().ui_scale, 150);
        EXPECT_TRUE(stored().expert);
    }
}

// Classic draws its fixed 640 x 480 canvas in any window; otherwise the map screen fills it.
TEST_F(ProgramSession, ClassicKeepsItsCanvas) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    const fs::path shot = dirs.root / "shot.png";
    const std::string shot_text = shot.string();
    struct Case {
        const char* what;
        std::vector<std::string_view> extra;
        std::pair<std::uint32_t, std::uint32_t> canvas;
    };
    const Case cases[] = {
        {"--classic", {"--classic"}, {640, 480}},
        {"modern", {}, {1280, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(shot);
        std::vector<std::string_view> arguments = {"--headless", "--data",   data,         "--user-dir", user_dir,
                                                   "--window",   "1280x720", "--new-game", "1",          "--frames",
                                                   "3",          "--shot",   shot_text};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(run(arguments), 0);
        EXPECT_EQ(png_size(shot), c.canvas);
    }
}

// A display mode applied from the settings tells the application the display's modes again.
TEST_F(ProgramSession, ADisplayChangeRenewsTheDisplayInfo) {
    const std::string data = game().string(), user_dir = dirs.root.string();
    test::write_file(dirs.root / "velmora.json", R"({"fullscreen": false, "resolution": "800x600"})");
    const test::LogCapture log("app=info");
    ASSERT_EQ(run({"--data", data, "--user-dir", user_dir, "--frames", "2"}), 0);
    EXPECT_EQ(log.lines_with("display: window at 800x600").size(), 1u);
    EXPECT_EQ(log.lines_with(" fullscreen modes, usable area ").size(), 2u);
}

} // namespace
