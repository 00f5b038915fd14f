/*
 * Runs imports of a small made-up copy of the game and checks what is reported about them.
 * ImportJob works on its own thread, so its tests poll for the end before they read the result,
 * which describe_import then turns into a title and lines for the player. The DescribeImport test
 * feeds that function hand-built results instead, with no import run. The last test drives the
 * unattended import, which reports through standard output and its exit code and is stopped by a
 * signal.
 */
#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/app/import_job.hpp>
#include <vlm/app/program.hpp>
#include <vlm/content/import.hpp>
#include <vlm/core/sha256.hpp>

#include "log_capture.hpp"
#include "made_up_copy.hpp"
#include "test_support.hpp"

using namespace vlm;
namespace fs = std::filesystem;
using test::MadeUpCopy;
using test::part_files;

namespace {

// Polls for at most 6000 * 5 ms = 30 seconds, so a job that never ends fails the test and does not
// hang in this loop. The function returns void because a gtest ASSERT needs that.
void wait_until_finished(const app::ImportJob& job) {
    for (int i = 0; i < 6000 && !job.finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(job.finished());
}

} // namespace

TEST(ImportJob, ImportsOnItsThreadAndSaysSo) {
    test::LogCapture capture;
    MadeUpCopy copy;
    content::ImportOptions options;
    options.sources = {copy.source};
    options.target = copy.target;
    // Declared after the options and the copy, so it is destroyed before the files and the
    // database it works with.
    app::ImportJob job(options, copy.db);
    wait_until_finished(job);
    ASSERT_EQ(job.result().status, content::ImportStatus::ok) << job.result().message;
    EXPECT_TRUE(app::has_imported_game(copy.target));
    // A finished import has to end with its progress full, or a progress bar would stop short of
    // the end.
    EXPECT_EQ(job.progress().total, job.progress().done);
    const auto summary = app::describe_import(job.result(), copy.db, false, app::Language::en, formats::exe_builds());
    EXPECT_TRUE(summary.ok);
    EXPECT_EQ(summary.title, "Import complete");
    EXPECT_EQ(summary.lines[0], "Made-up CD: 4 files, 0 music tracks (FLAC)");
    EXPECT_EQ(summary.lines[1], "Maps: 1");
}

TEST(ImportJob, CancelMidCopyStopsAtTheNextReportAndLeavesNoPartFile) {
    test::LogCapture capture;
    MadeUpCopy copy;
    // Both flags are shared with the worker through the callback below. They are atomic because
    // the two threads hand over to each other with them, and they stand before the job so that
    // they outlive it.
    std::atomic<bool> copying{false};
    std::atomic<bool> cancelled{false};
    content::ImportOptions options;
    options.sources = {copy.source};
    options.target = copy.target;
    // The first copied piece holds the copy until the owner has pressed Cancel.
    options.copied_bytes = [&](std::uint64_t) {
        copying = true;
        while (!cancelled)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    app::ImportJob job(options, copy.db);
    // Leaves the loop once the worker is inside the callback, which means that a file is partly
    // copied at this moment.
    while (!copying)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The order matters: the request must be in before the worker is released. Released first, it
    // could finish this small copy and the job would end as complete.
    job.cancel();
    EXPECT_TRUE(job.cancel_requested());
    cancelled = true;
    wait_until_finished(job);
    EXPECT_EQ(job.result().status, content::ImportStatus::cancelled);
    EXPECT_TRUE(part_files(copy.target).empty());
    EXPECT_FALSE(app::has_imported_game(copy.target));
    // A cancel is logged as the player's choice, once, and not as a failure.
    EXPECT_EQ(test::log_count("import job failed"), 0u);
    EXPECT_EQ(test::log_count("import cancelled by the player"), 1u);
    for (const auto& [language, title] :
         {std::pair{app::Language::en, "Import cancelled"}, std::pair{app::Language::de, "Import abgebrochen"}}) {
        const auto summary = app::describe_import(job.result(), copy.db, true, language, formats::exe_builds());
        EXPECT_FALSE(summary.ok);
        EXPECT_EQ(summary.title, title);
        // A cancelled import has one line and no list of files or maps, even though copying had
        // begun.
        EXPECT_EQ(summary.lines.size(), 1u);
    }
}

TEST(ImportJob, DestroyedWhileRunningWaitsForTheWorker) {
    MadeUpCopy copy;
    content::ImportOptions options;
    options.sources = {copy.source};
    options.target = copy.target;
    { const app::ImportJob job(options, copy.db); }
    // The job above goes out of scope right after it starts. Its destructor has to wait for the
    // worker, since one that still copied could leave a part file behind at this point.
    EXPECT_TRUE(part_files(copy.target).empty());
}

TEST(DescribeImport, EachOutcomeInBothLanguages) {
    // Three editions for three situations: one whose program file is recorded, one that is
    // recognised by its program file but cannot be imported, and one without a size or digest for
    // its program file.
    content::EditionDb db;
    content::Edition known;
    known.id = "known-cd";
    known.name = "Known CD";
    known.medium = "cd";
    known.exe_size = 1234;
    known.exe_sha256 = std::string(64, 'a');
    db.add(known);
    content::Edition listless;
    listless.id = "exe-only";
    listless.name = "Listless";
    listless.status = content::EditionStatus::exe_only;
    db.add(listless);
    content::Edition floppy;
    floppy.id = "floppy";
    floppy.name = "Floppy";
    floppy.medium = "floppy";
    db.add(floppy);
    // Matches the size and digest of known-cd, which makes that edition the playable one. The
    // build only views the digest's text, so known must stay alive and unchanged while builds is
    // in use.
    const formats::ExeBuild build{"known", 1234, std::string_view(known.exe_sha256), formats::reference_layout()};
    const std::span<const formats::ExeBuild> builds(&build, 1);

    // The edition's line is expected to begin with the id "floppy", not with the database's name
    // "Floppy". The two empty music entries give the "2 music tracks".
    content::ImportResult ok;
    ok.editions.push_back({"floppy", "", {}, 12, 12, 0, 0, 0, {{}, {}}, 0});
    // The second map names known-cd/MAP01 in its last field and is left out of the count, so two
    // entries give "Maps: 1".
    ok.maps = {{"floppy", "MAP01", "A", ""}, {"floppy", "MAP02", "B", "known-cd/MAP01"}};
    ok.available = {"floppy"};
    ok.music = "cd-audio:floppy";
    ok.warnings = {"w1"};

    content::ImportResult problem;
    problem.status = content::ImportStatus::source_problem;
    problem.message = "nothing found";
    // The sources go from unrecognised, to recognised but without a file list, to recognised with
    // 2 files missing and 1 different.
    problem.sources.push_back({"a.iso", "", "", false, false, 0, 0, 0, ""});
    problem.sources.push_back({"b.iso", "iso", "exe-only", true, false, 0, 0, 0, "r"});
    problem.sources.push_back({"c", "folder", "known-cd", true, true, 5, 2, 1, "r"});

    content::ImportResult empty_problem;
    // The bare number 9 is expected to get the same title as source_problem. With no sources to
    // list, the message itself becomes the first line; the result above has sources, and its
    // message appears in the details alone.
    empty_problem.status = static_cast<content::ImportStatus>(9);
    empty_problem.message = "no source";

    content::ImportResult failed;
    failed.status = content::ImportStatus::failed;
    failed.message = "disk full";
    content::ImportResult invalid;
    invalid.status = content::ImportStatus::invalid_arguments;
    invalid.message = "no target";

    const std::string floppy_note_en =
        "Note: Velmora cannot play with this edition alone yet; it also needs the German CD, the US CD or the English "
        "floppy edition of your own copy of the original game (their program file holds the game's tables). The maps "
        "of this edition are then offered too.";
    struct Case {
        const content::ImportResult* result;
        app::Language language;
        bool ok;
        std::string title;
        std::vector<std::string> lines;
    };
    // Each case points to a result and does not copy it, so the results must not change until the
    // loop below is done. The German case must stay second with its note as the third line,
    // because a later check reads cases[1].lines[2]. The supported editions leave out the exe_only
    // one and list Floppy first although it was added last.
    const Case cases[] = {
        {&ok,
         app::Language::en,
         true,
         "Import complete",
         {"floppy: 12 files, 2 music tracks (FLAC)", "Maps: 1", floppy_note_en, "Music: CD audio", "Note: w1"}},
        {&ok,
         app::Language::de,
         true,
         "Import abgeschlossen",
         {"floppy: 12 Dateien, 2 Musikstücke (FLAC)", "Karten: 1",
          "Hinweis: Mit dieser Ausgabe allein kann Velmora noch nicht spielen; es braucht zusätzlich die deutsche CD, "
          "die US-CD oder die englische Diskettenausgabe deiner eigenen Kopie des Originalspiels (ihr Programm enthält "
          "die Tabellen des Spiels). Ihre Karten werden dann ebenfalls angeboten.",
          "Musik: CD-Audio", "Hinweis: w1"}},
        {&problem,
         app::Language::en,
         false,
         "This source cannot be imported",
         {"a.iso: not a supported edition of the game (or not readable)",
          "b.iso: Listless - recognised, but its file list is not recorded yet, so it cannot be imported yet",
          "c: Known CD (2 missing, 1 different)",
          "An installed game lacks the maps, videos and music of the CD: add the CD or its image as another source.",
          "Supported editions: Floppy (floppy), Known CD (known-cd)"}},
        {&empty_problem,
         app::Language::de,
         false,
         "Diese Quelle kann nicht importiert werden",
         {"no source", "Unterstützte Ausgaben: Floppy (floppy), Known CD (known-cd)"}},
        {&failed,
         app::Language::en,
         false,
         "The import failed",
         {"disk full", "Check the free disk space and that the source is readable; the log has the details."}},
        {&failed,
         app::Language::de,
         false,
         "Der Import ist fehlgeschlagen",
         {"disk full", "Bitte freien Speicherplatz und die Lesbarkeit der Quelle prüfen; Einzelheiten stehen im Log."}},
        {&invalid, app::Language::en, false, "The import could not start", {"no target"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const auto summary = app::describe_import(*c.result, db, false, c.language, builds);
        EXPECT_EQ(summary.ok, c.ok);
        EXPECT_EQ(summary.title, c.title);
        EXPECT_EQ(summary.lines, c.lines);
    }
    // Without a supported edition (the built-in list is empty) the line says so. A run stopped by a
    // termination request cancels the importer without the player's Cancel: still a cancelled import.
    content::ImportResult stopped;
    // The player's flag is false in the calls below, so the title has to come from the status
    // alone.
    stopped.status = content::ImportStatus::cancelled;
    stopped.message = "import cancelled";
    for (const auto& [language, none, title] :
         {std::tuple{app::Language::en, "Supported editions: none in this version", "Import cancelled"},
          std::tuple{app::Language::de, "Unterstützte Ausgaben: keine in dieser Version", "Import abgebrochen"}}) {
        EXPECT_EQ(app::describe_import(empty_problem, content::EditionDb(), false, language, formats::exe_builds())
                      .lines.back(),
                  none);
        EXPECT_EQ(app::describe_import(stopped, db, false, language, formats::exe_builds()).title, title);
    }
    // One playable edition among those imported drops the note; "opl:" music has its own line.
    ok.available.push_back("known-cd");
    // The result is changed in place and keeps both changes for all checks that follow.
    ok.music = "opl:floppy";
    const auto playable = app::describe_import(ok, db, false, app::Language::en, builds);
    EXPECT_EQ(playable.lines, (std::vector<std::string>{"floppy: 12 files, 2 music tracks (FLAC)", "Maps: 1",
                                                        "Music: synthesizer music of the floppy edition", "Note: w1"}));
    // Without a recorded build no edition is playable, also one whose program file is unknown too
    // (the floppy's size 0 and empty digest), and the note says that every program file is refused.
    const formats::ExeBuild unmeasured{"unmeasured", 0, "", formats::reference_layout()};
    // The second sentence is added to the note, not put in its place, so both texts build on the
    // ones used above.
    const std::pair<app::Language, std::string> refusing[] = {
        {app::Language::en, floppy_note_en + " This version of Velmora records the program file of none of these "
                                             "editions, so it refuses every program file."},
        {app::Language::de, cases[1].lines[2] + " Diese Version von Velmora erfasst die Programmdatei keiner dieser "
                                                "Ausgaben und lehnt daher jede Programmdatei ab."},
    };
    for (const auto& [language, note] : refusing) {
        // The build has size 0 and an empty digest, just like the floppy edition in the database.
        // A plain comparison would call them equal and take the floppy for playable.
        const auto lines = app::describe_import(ok, db, false, language, std::span(&unmeasured, 1)).lines;
        // Files, maps, note, music and warning make five lines; checking this first keeps the
        // index below within the vector.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[2], note);
    }
    // Each source adds its report, or its path when the report is empty, as with a.iso. The status
    // and message close the list.
    const auto details = app::describe_import(problem, db, false, app::Language::en, builds).details;
    EXPECT_EQ(details, (std::vector<std::string>{"a.iso", "r", "r", "source-problem: nothing found"}));
    // A cancel that came after the last report does not hide a complete import.
    EXPECT_TRUE(app::describe_import(ok, db, true, app::Language::en, builds).ok);
}

TEST(ImportStageText, NamesEachStage) {
    // An empty stage name stands for the time before the first report and still needs a text.
    EXPECT_EQ(app::import_stage_text("", app::Language::en), "Starting the import");
    EXPECT_EQ(app::import_stage_text("copy", app::Language::de), "Dateien werden kopiert und geprüft");
    EXPECT_EQ(app::import_stage_text("audio", app::Language::en), "Converting the CD music to FLAC");
    EXPECT_EQ(app::import_stage_text("identify", app::Language::en), "Identifying and checking the source");
}

TEST(HasImportedGame, NeedsTheRecordFileAndTheEditionsFolder) {
    test::TempDir dir;
    EXPECT_FALSE(app::has_imported_game({}));
    // The content "{}" is enough here; the checks below turn on which entries exist and whether
    // they are files or folders.
    test::write_file(dir / "a/import.json", "{}");
    EXPECT_FALSE(app::has_imported_game(dir / "a"));
    test::write_file(dir / "a/editions", "x");
    EXPECT_FALSE(app::has_imported_game(dir / "a"));
    // The plain file has to go first, as a folder cannot be created under a name that a file
    // already holds.
    fs::remove(dir / "a/editions");
    fs::create_directories(dir / "a/editions");
    EXPECT_TRUE(app::has_imported_game(dir / "a"));
    // The reverse mix-up: the folder is right, but the record is itself a folder and does not
    // count.
    fs::create_directories(dir / "b/import.json");
    fs::create_directories(dir / "b/editions");
    EXPECT_FALSE(app::has_imported_game(dir / "b"));
}

TEST(UnattendedImport, InterruptMidCopyReportsCancelledWith130AndNoPartFile) {
    test::LogCapture capture;
    MadeUpCopy copy;
    app::program::Options options;
    options.imports = {copy.source};
    options.data = copy.target;
    // Lets the callback raise the signal for the first piece only, however many pieces are still
    // reported before the import stops.
    bool raised = false;
    const auto prepare = [&](content::ImportOptions& import) {
        // Ctrl-C while the first piece is copied.
        import.copied_bytes = [&](std::uint64_t) { if (!std::exchange(raised, true)) std::raise(SIGINT);
    };
};
testing::internal::CaptureStdout();
// The signal's default action would end the whole test program, so a handler must be in place
// before the first piece is copied. The prepare callback gets the import's options before the copy
// starts.
const int code =
    app::program::run_unattended_import(options, app::make_user_dirs(copy.dir / "user", false), copy.db, prepare);
const std::string out = testing::internal::GetCapturedStdout();
EXPECT_TRUE(raised);
// 130 is the shell's usual code for a program ended by Ctrl-C: 128 plus SIGINT's number 2.
EXPECT_EQ(code, 130);
EXPECT_NE(out.find("\"status\": \"cancelled\""), std::string::npos) << out;
EXPECT_TRUE(part_files(copy.target).empty());

// Without an interrupt the same import completes, and "--no-audio" reaches the importer.
options.no_audio = true;
// Starts as true so that false at the end proves both that the callback ran and that the option
// got through. This run is in the same process and on the same target, so the earlier interrupt
// must not carry over into it.
bool audio = true;
testing::internal::CaptureStdout();
EXPECT_EQ(app::program::run_unattended_import(options, app::make_user_dirs(copy.dir / "user", false), copy.db,
                                              [&](content::ImportOptions& import) { audio = import.convert_audio; }),
          0);
EXPECT_NE(testing::internal::GetCapturedStdout().find("\"status\": \"ok\""), std::string::npos);
EXPECT_FALSE(audio);
}
