// The game program's screens as a player meets them, on SDL's dummy drivers: the first-start
// import screen driven through its buttons, text field and file dialogs, the error screen left
// with Esc or the window's close, and the box that a failed restart in Classic mode shows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vlm/app/import_job.hpp>
#include <vlm/app/import_screen.hpp>
#include <vlm/app/program.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/core/os.hpp>
#include <vlm/platform/platform.hpp>
#include <vlm/platform/window.hpp>

#include "log_capture.hpp"
#include "made_up_copy.hpp"
#include "sdl_environment.hpp"
#include "test_support.hpp"

using namespace vlm;

namespace {

/// A player at the GUI: on every frame (right after the GUI's frame start) the current step runs;
/// it returns true when it is done, and the next one runs from the next frame on. Steps press
/// buttons through the GUI's own activation of an item, as a click would, or put keys, text and
/// the window's close into SDL's event queue, which the screen reads at its next frame.
class Player {
public:
    using Step = std::function<bool()>;

    explicit Player(std::vector<Step> steps) : steps_(std::move(steps)) {
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_NewFramePost;
        hook.Callback = [](ImGuiContext*, ImGuiContextHook* self) { static_cast<Player*>(self->UserData)->frame(); };
        hook.UserData = this;
        hook_ = ImGui::AddContextHook(ImGui::GetCurrentContext(), &hook);
    }
    ~Player() { ImGui::RemoveContextHook(ImGui::GetCurrentContext(), hook_); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    /// The steps not reached, for a failure message.
    std::size_t left() const { return steps_.size() - next_; }

private:
    void frame() {
        if (next_ < steps_.size() && steps_[next_]()) ++next_;
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    ImGuiID hook_ = 0;
};

/// The import screen's items are in its one full-window GUI window; `scope` is the index that a
/// row's items are pushed under, if any.
ImGuiID screen_item(const char* label, int scope = -1) {
    ImGuiID seed = ImHashStr("##import");
    if (scope >= 0) seed = ImHashData(&scope, sizeof(scope), seed);
    return ImHashStr(label, 0, seed);
}

Player::Step press(const char* label, int scope = -1) {
    return [=] {
        ImGui::ActivateItem(screen_item(label, scope));
        return true;
    };
}

void push(SDL_Event event) {
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

SDL_Event key_event(Uint32 type, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}

/// A key pressed on one frame and let go on the next: the GUI sees the press only so.
std::vector<Player::Step> key(SDL_Scancode scancode) {
    return {[=] {
                push(key_event(SDL_KEYDOWN, scancode));
                return true;
            },
            [=] {
                push(key_event(SDL_KEYUP, scancode));
                return true;
            }};
}

/// Into the path field (as keyboard navigation enters a text field), the text, then Enter.
std::vector<Player::Step> type_path(const std::string& text) {
    std::vector<Player::Step> steps;
    steps.push_back([] {
        ImGui::ActivateItem(screen_item("##path"));
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        return true;
    });
    steps.push_back([=] {
        // SDL carries text in pieces of at most 31 bytes.
        for (std::size_t at = 0; at < text.size(); at += 31) {
            SDL_Event event{};
            event.type = SDL_TEXTINPUT;
            text.copy(event.text.text, 31, at);
            push(event);
        }
        return true;
    });
    for (auto& step : key(SDL_SCANCODE_RETURN))
        steps.push_back(std::move(step));
    return steps;
}

Player::Step wait_for_log(std::string text, std::size_t count = 1) {
    return [=] { return test::log_count(text) >= count; };
}

/// The text the screen draws on the next frame, as the GUI's own log of its items gives it: the GUI
/// ends its log with the screen's window and hands it to the clipboard, which is caught here.
std::vector<Player::Step> capture_text(std::string& into) {
    struct Clipboard {
        void (*set)(void*, const char*) = nullptr;
        void* user_data = nullptr;
    };
    auto kept = std::make_shared<Clipboard>();
    return {[kept, &into] {
                ImGuiIO& io = ImGui::GetIO();
                *kept = {io.SetClipboardTextFn, io.ClipboardUserData};
                io.SetClipboardTextFn = [](void* target, const char* text) {
                    *static_cast<std::string*>(target) = text;
                };
                io.ClipboardUserData = &into;
                ImGui::LogBegin(ImGuiLogType_Clipboard, 0);
                return true;
            },
            [kept] {
                ImGuiIO& io = ImGui::GetIO();
                io.SetClipboardTextFn = kept->set;
                io.ClipboardUserData = kept->user_data;
                return true;
            }};
}

Player::Step close_window() {
    return [] {
        SDL_Event event{};
        event.type = SDL_QUIT;
        push(event);
        return true;
    };
}

std::vector<Player::Step> steps_of(std::initializer_list<std::vector<Player::Step>> parts) {
    std::vector<Player::Step> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

/// The import screen on the dummy drivers, unpaced, ended by the steps (or after many frames, so
/// that a step that never comes true fails the test instead of hanging it).
struct ScreenRun {
    app::ImportScreenResult result = app::ImportScreenResult::quit;
    std::size_t steps_left = 0;
};

ScreenRun run_screen(const std::filesystem::path& target, app::Language language, std::vector<Player::Step> steps,
                     const content::EditionDb* editions = nullptr,
                     std::span<const formats::ExeBuild> builds = formats::exe_builds(),
                     render::Size size = {640, 480}) {
    const platform::Platform platform({"velmora", true});
    platform::WindowOptions options;
    options.title = "Velmora";
    options.size = size;
    options.ui = true;
    platform::Window window(options);
    app::ImportScreenParams params;
    params.target = target;
    params.language = language;
    params.fps = 0;
    params.frames = 20000;
    if (editions) params.editions = [editions] { return *editions; };
    params.builds = builds;
    ScreenRun run;
    Player player(std::move(steps));
    run.result = app::run_import_screen(window, params);
    run.steps_left = player.left();
    return run;
}

std::string after(const std::string& line, std::string_view marker) {
    const auto at = line.find(marker);
    return at == std::string::npos ? std::string() : line.substr(at + marker.size());
}

} // namespace

TEST(ImportScreen, TypedPathsAreTrimmedAddedOnceAndRemoved) {
    auto drivers = test::headless_drivers();
    test::LogCapture log;
    test::TempDir dir;
    const std::string source = (dir / "my copy").string();
    const std::string doubled = dir.path().string() + "//my copy";
    const std::string added = "import source added: ";
    const auto run = run_screen(dir / "data", app::Language::en,
                                steps_of({
                                    type_path("  \"" + doubled + "\"\t"),
                                    {wait_for_log(added + doubled)},
                                    // The same folder once more, "/" single: no second row.
                                    type_path(source),
                                    {press("Remove", 0)},
                                    // With the row removed, the folder is new again.
                                    type_path(source),
                                    {wait_for_log(added + source), close_window()},
                                }));
    EXPECT_EQ(run.steps_left, 0u);
    EXPECT_EQ(run.result, app::ImportScreenResult::quit);
    EXPECT_EQ(log.lines_with(added).size(), 2u);
    EXPECT_EQ(log.lines_with("import screen closed by the player").size(), 1u);
}

TEST(ImportScreen, AFailedImportGoesBackAndSpeaksTheChosenLanguage) {
    auto drivers = test::headless_drivers();
    test::LogCapture log;
    test::TempDir dir;
    const auto nothing = dir / "no game here";
    std::filesystem::create_directories(nothing);
    const std::string finished = "import finished: ";
    // English first; the German labels below exist only once the switch took.
    const auto run = run_screen(
        dir / "data", app::Language::en,
        steps_of({
            type_path(nothing.string()),
            {wait_for_log("import source added: "), press("Import"), wait_for_log(finished), press("Deutsch"),
             press("Zurück"), press("Importieren"), wait_for_log(finished, 2), close_window()},
        }));
    EXPECT_EQ(run.steps_left, 0u);
    EXPECT_EQ(run.result, app::ImportScreenResult::quit);
    const auto titles = log.lines_with(finished);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_NE(after(titles[0], finished), after(titles[1], finished)) << titles[0];
    EXPECT_TRUE(std::filesystem::is_empty(nothing)) << "the source is only read";
}

TEST(ImportScreen, TheWelcomeSaysWhenNoImportCanStartTheGame) {
    auto drivers = test::headless_drivers();
    test::TempDir dir;
    const formats::ExeBuild measured{"measured", 3, std::string(64, 'a'), formats::reference_layout()};
    content::EditionDb none;
    content::EditionDb one;
    content::Edition edition;
    edition.id = "made-cd";
    edition.name = "Made-up CD";
    one.add(edition);
    struct Case {
        app::Language language;
        const content::EditionDb* editions;
        bool recorded;
        std::string_view promise, note;
    };
    constexpr std::string_view english_unknown = "This version of Velmora has no edition's manifest built in, so it "
                                                 "recognises no copy of the original game: an import cannot succeed "
                                                 "yet.";
    constexpr std::string_view german_unknown = "In diese Version von Velmora ist das Manifest keiner Ausgabe "
                                                "eingebaut; sie erkennt daher keine Kopie des Originalspiels, und ein "
                                                "Import kann noch nicht gelingen.";
    constexpr std::string_view english_note = "This version of Velmora records the program file of no edition, so "
                                              "the game cannot start from an import yet.";
    constexpr std::string_view german_note = "Diese Version von Velmora erfasst die Programmdatei keiner Ausgabe; mit "
                                             "einem Import lässt sich das Spiel daher noch nicht starten.";
    constexpr std::string_view english_promise = "afterwards the game runs without the CD or an image.";
    constexpr std::string_view german_promise = "danach läuft das Spiel ohne CD und ohne Abbild.";
    // clang-format off
    const Case cases[] = {
        // No manifest built in (this version's own editions): no copy is recognised, build or not.
        {app::Language::en, nullptr, false, english_promise, english_unknown},
        {app::Language::en, &none,   true,  english_promise, english_unknown},
        {app::Language::de, &none,   false, german_promise,  german_unknown},
        // A manifest without a recorded build: an import works, the game cannot start from it.
        {app::Language::en, &one,    false, english_promise, english_note},
        {app::Language::de, &one,    false, german_promise,  german_note},
        {app::Language::en, &one,    true,  english_promise, {}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.note.empty() ? "no note" : c.note) + (c.recorded ? ", a build recorded" : ""));
        std::string page;
        const auto run =
            run_screen(dir / "data", c.language, steps_of({capture_text(page), {close_window()}}), c.editions,
                       c.recorded ? std::span(&measured, 1) : std::span<const formats::ExeBuild>());
        EXPECT_EQ(run.steps_left, 0u);
        // The text wraps at the window's width: the words are compared without the line breaks.
        std::string words = page;
        std::replace(words.begin(), words.end(), '\n', ' ');
        EXPECT_NE(words.find(c.promise), std::string::npos) << page;
        for (const std::string_view note : {english_unknown, german_unknown, english_note, german_note})
            EXPECT_EQ(words.find(note) != std::string::npos, note == c.note) << page;
    }
}

TEST(ImportScreen, TheImageHintNamesTheFolderOfAnInstalledGame) {
    auto drivers = test::headless_drivers();
    test::TempDir dir;
    constexpr std::string_view german =
        "CD-Abbilder: .cue (+ .bin), .iso, .mds (+ .mdf), .ccd (+ .img); Disketten-Abbilder: .ima, .img, .vfd (jede "
        "Diskette einzeln hinzufügen). Ein installiertes Spiel (z. B. ein DOSBox-Laufwerk C:\\KELDMARK\\R9) braucht "
        "bei CD-Ausgaben zusätzlich die CD oder ihr Abbild (Karten, Videos, Musik). Die Musik kann noch nicht direkt "
        "vom CD-Laufwerk gelesen werden: für die Musik ein Abbild verwenden.";
    constexpr std::string_view english =
        "CD images: .cue (+ .bin), .iso, .mds (+ .mdf), .ccd (+ .img); floppy images: .ima, .img, .vfd (add every "
        "disk). For a CD edition an installed game (e.g. a DOSBox drive C:\\KELDMARK\\R9) also needs the CD or its "
        "image (maps, videos, music). The music cannot be read from a CD drive yet: use an image to get it.";
    for (const render::Size size : {render::Size{640, 480}, render::Size{1280, 960}})
        for (const auto language : {app::Language::de, app::Language::en}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                         (language == app::Language::de ? ", German" : ", English"));
            std::string page;
            const auto run = run_screen(dir / "data", language, steps_of({capture_text(page), {close_window()}}),
                                        nullptr, formats::exe_builds(), size);
            EXPECT_EQ(run.steps_left, 0u);
            // Wrapped at the window's width: the words are compared without the line breaks.
            std::replace(page.begin(), page.end(), '\n', ' ');
            EXPECT_NE(page.find(language == app::Language::de ? german : english), std::string::npos) << page;
        }
}

TEST(ImportScreen, CancelledThenCompleteImportStartsTheGame) {
    auto drivers = test::headless_drivers();
    test::LogCapture log;
    test::MadeUpCopy copy;
    const std::string finished = "import finished: ";
    bool cancel_left_nothing = false;
    std::string result_page;
    // Cancel goes in two frames after Import, long before the 5 MB are read and copied.
    const auto run = run_screen(copy.target, app::Language::en,
                                steps_of({
                                    type_path(copy.source.string()),
                                    {wait_for_log("import source added: "), press("Import"), press("Cancel"),
                                     wait_for_log(finished + "Import cancelled"),
                                     [&] {
                                         cancel_left_nothing = test::part_files(copy.target).empty() &&
                                                               !app::has_imported_game(copy.target);
                                         return true;
                                     },
                                     press("Back"), press("Import"), wait_for_log(finished + "Import complete")},
                                    capture_text(result_page),
                                    {press("Start the game")},
                                }),
                                &copy.db);
    EXPECT_EQ(run.steps_left, 0u);
    EXPECT_EQ(run.result, app::ImportScreenResult::start_game);
    EXPECT_TRUE(cancel_left_nothing);
    EXPECT_TRUE(app::has_imported_game(copy.target));
    // No build is recorded, so the note on an edition that cannot play alone must not promise the others.
    EXPECT_NE(result_page.find("Note: Velmora cannot play with this edition alone yet;"), std::string::npos)
        << result_page;
    EXPECT_NE(result_page.find("This version of Velmora records the program file of none of these editions, so it "
                               "refuses every program file."),
              std::string::npos)
        << result_page;
}

// A --frames run's catcher lives through the import screen: a request to stop ends the screen at
// the next frame, and the import under way stops and leaves nothing in the target.
TEST(ImportScreen, ARequestToStopEndsTheScreenOfAFramesRunAndItsImport) {
    auto drivers = test::headless_drivers();
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        test::LogCapture log;
        test::MadeUpCopy copy;
        std::optional<os::InterruptCatcher> interrupts(std::in_place, os::NotedRequest::dropped, os::CatcherSpan::run);
        const auto run = run_screen(
            copy.target, app::Language::en,
            steps_of({
                type_path(copy.source.string()),
                {wait_for_log("import source added: "), press("Import"), [signal] { return std::raise(signal) == 0; }},
            }),
            &copy.db);
        EXPECT_EQ(run.steps_left, 0u);
        EXPECT_EQ(run.result, app::ImportScreenResult::stopped);
        EXPECT_EQ(log.lines_with(" received: the import screen ends").size(), 1u);
        EXPECT_TRUE(test::part_files(copy.target).empty());
        EXPECT_FALSE(app::has_imported_game(copy.target));
        EXPECT_TRUE(log.lines_with("import finished: ").empty()) << "the screen did not wait for the import";
    }
}

TEST(ImportScreen, FileDialogsAddTheirChoiceOrReportTheirFailure) {
    auto drivers = test::headless_drivers();
    test::LogCapture log;
    test::TempDir dir;
    const auto image = dir / "game.iso";
    test::write_file(image, std::string(2048, '\0'));
    // The system's dialog program: a file for the image dialog, a failure for the folder one.
    const auto fake = dir / "bin";
    std::filesystem::create_directories(fake);
    test::write_file(fake / "zenity", "#!/bin/sh\n"
                                      "for arg; do [ \"$arg\" = --directory ] && { echo 'cannot open display' >&2; "
                                      "exit 3; }; done\n"
                                      "echo '" +
                                          image.string() + "'\n");
    std::filesystem::permissions(fake / "zenity", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    test::ScopedEnvironment env{{"PATH", fake.string() + ":" + (path ? path : "")}};
    const std::string failed = "file dialog failed: zenity exited with status 3: cannot open display";
    const auto run = run_screen(dir / "data", app::Language::en,
                                {press("Choose an image ..."), wait_for_log("import source added: " + image.string()),
                                 press("Choose a game folder ..."), wait_for_log(failed), close_window()});
    EXPECT_EQ(run.steps_left, 0u);
    EXPECT_EQ(log.lines_with("import source added: ").size(), 1u);
    EXPECT_EQ(log.lines_with(failed).size(), 1u);
}

TEST(ErrorScreen, EndsOnEscOrTheWindowsClose) {
    // A windowed run (the dummy drivers stand in for a display) on a folder without game data
    // shows the error screen until the player leaves it; the frame limit only stops a hang.
    auto drivers = test::headless_drivers();
    test::TempDir dir;
    std::filesystem::create_directories(dir / "empty");
    struct Case {
        const char* what;
        std::function<SDL_Event()> event;
    };
    const Case cases[] = {
        {"Esc", [] { return key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE); }},
        {"close",
         [] {
             SDL_Event event{};
             event.type = SDL_QUIT;
             return event;
         }},
    };
    for (const auto& c : cases) {
        const std::string user = (dir / c.what).string();
        const std::string data = (dir / "empty").string();
        const std::vector<std::string_view> arguments{"--user-dir", user, "--data", data, "--frames", "900"};
        const std::vector<std::string> utf8(arguments.begin(), arguments.end());
        app::program::Knowledge knowledge;
        knowledge.editions = [] { return content::builtin_editions(); };
        // The event goes in once SDL runs; nothing reads the queue before the error screen does.
        std::atomic<bool> stop{false};
        std::thread leaver([&] {
            while (!stop && SDL_WasInit(SDL_INIT_VIDEO) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!stop) push(c.event());
        });
        testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        const int code = app::program::run(arguments, utf8, dir.path(), knowledge);
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::string err = testing::internal::GetCapturedStderr();
        stop = true;
        leaver.join();
        EXPECT_EQ(code, 1) << c.what;
        EXPECT_NE(err.find("velmora: " + data + " holds no game data"), std::string::npos) << err;
        // 900 frames take 30 s at 30 per second.
        EXPECT_LT(seconds, 10.0) << c.what << ": the error screen did not end";
        EXPECT_NE(test::read_file(dir / c.what / "logs" / "velmora.log").find("cannot be used"), std::string::npos);
    }
}

TEST(ClassicRestart, FailedWindowedRestartSaysWhyInTheRunsLanguage) {
    test::TempDir dir;
    // The error box goes to the system's dialog program when there is no display; a stand-in
    // records what it was asked to show.
    const auto record = dir / "box.txt";
    test::write_file(dir / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n");
    std::filesystem::permissions(dir / "zenity", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    test::ScopedEnvironment env{
        {"PATH", dir.path().string() + ":" + (path ? path : "")}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    const app::program::Restarter failing = [](std::span<const std::string>, std::string* error) {
        *error = "cannot start /opt/velmora: Permission denied (error 13)";
        return false;
    };
    struct Case {
        bool english;
        const char* box_text;
    };
    // clang-format off
    const Case cases[] = {
        {true,  "Velmora could not restart in Classic mode:"},
        {false, "Velmora konnte nicht im klassischen Modus neu starten:"},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::filesystem::remove(record);
        log::Config config;
        config.ring_lines = 256;
        config.use_environment = false;
        test::restart_log(config);
        testing::internal::CaptureStderr();
        const int code = app::program::restart_in_classic({}, config, {true, c.english}, false, failing);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err, "velmora: restart in Classic mode failed: cannot start /opt/velmora: Permission denied "
                       "(error 13)\n");
        // The log was shut for the restart and is open again for the failure.
        EXPECT_EQ(test::log_count("restart in Classic mode failed: cannot start /opt/velmora"), 1u);
        const std::string box = std::filesystem::exists(record) ? test::read_file(record) : "";
        EXPECT_NE(box.find(c.box_text), std::string::npos) << box;
        EXPECT_NE(box.find("Permission denied (error 13)"), std::string::npos) << box;
        log::shutdown();
    }
}
