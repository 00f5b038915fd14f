#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <vlm/app/replay.hpp>
#include <vlm/save/journal.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include <fmt/format.h>

#include "../core/bind_mount.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm;
namespace fs = std::filesystem;
using app::ReplayError;
using app::ReplayFile;

ReplayFile sample_replay() {
    ReplayFile replay;
    replay.release = "velmora 1.2.3";
    replay.map = "Grünstadt";
    replay.start.from_save = true;
    replay.start.files = save::SaveSet(save::SetKind::save);
    replay.start.files.file(save::SaveFile::av)[0] = 0x42;
    replay.start.files.file(save::SaveFile::mb)[100] = 7;
    replay.start.scenario = 3;
    replay.start.rules.fix_land_last_row = true;
    replay.start.first_of_run = true;
    replay.start.day_night = true;
    replay.start.new_game_setup = false;
    replay.modern = false;
    sim::cmd::SetSpeed speed;
    speed.speed = 10;
    replay.journal = {{5, false, speed}, {900, true, sim::cmd::BankOpen{}}};
    replay.ticks = 104'832;
    replay.end = {12, 4, 30};
    replay.checkpoints = {{52'416, "0123456789abcdef"}, {104'832, "fedcba9876543210"}};
    replay.final_hash = std::string(64, 'a');
    return replay;
}

/// A replay folder with the start files of `sample_replay` and this REPLAY.JSON text.
fs::path replay_with_text(const test::TempDir& dir, const std::string& name, const std::string& text) {
    const fs::path folder = dir / name;
    app::write_replay(sample_replay(), folder);
    test::write_file(folder / "REPLAY.JSON", text);
    return folder;
}

std::string error_of(const fs::path& folder) {
    try {
        app::read_replay(folder);
    } catch (const ReplayError& error) {
        return error.what();
    }
    return "(read)";
}

TEST(Replay, RoundTripsThroughItsFolder) {
    test::TempDir dir;
    const ReplayFile replay = sample_replay();
    const fs::path folder = dir / "r1";
    app::write_replay(replay, folder);
    EXPECT_FALSE(fs::exists(dir / "r1.tmp"));

    const std::string text = test::read_file(folder / "REPLAY.JSON");
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_TRUE(
        text.starts_with(R"({"format":"velmora-replay","version":1,"release":"velmora 1.2.3","map":"Grünstadt",)"
                         R"("modern":false,"from_save":true,"scenario":3,"first_of_run":true,"day_night":true,)"
                         R"("new_game_setup":false,"rules":{)"))
        << text;
    EXPECT_NE(text.find(R"(,"ticks":104832,"end":{"year":12,"month":4,"day":30},"final_hash":")"), std::string::npos);
    EXPECT_NE(text.find(R"("checkpoints":[[52416,"0123456789abcdef"],[104832,"fedcba9876543210"]],"journal":{)"),
              std::string::npos);
    EXPECT_EQ(text.back(), '}');

    const ReplayFile back = app::read_replay(folder);
    EXPECT_EQ(back.release, replay.release);
    EXPECT_EQ(back.map, replay.map);
    EXPECT_EQ(back.modern, false);
    EXPECT_EQ(back.start.from_save, true);
    EXPECT_EQ(back.start.scenario, 3u);
    EXPECT_EQ(save::options_to_json(back.start.rules), save::options_to_json(replay.start.rules));
    EXPECT_TRUE(back.start.first_of_run);
    EXPECT_TRUE(back.start.day_night);
    EXPECT_EQ(back.start.new_game_setup, std::optional<bool>(false));
    EXPECT_EQ(back.journal, replay.journal);
    EXPECT_EQ(back.ticks, replay.ticks);
    EXPECT_EQ(back.end, replay.end);
    EXPECT_EQ(back.checkpoints, replay.checkpoints);
    EXPECT_EQ(back.final_hash, replay.final_hash);
    EXPECT_EQ(back.start.folder, folder.string());
    for (const auto& info : save::save_file_table)
        EXPECT_EQ(back.start.files.file(info.file), replay.start.files.file(info.file)) << info.name;

    ReplayFile without = replay;
    without.start.new_game_setup.reset();
    app::write_replay(without, folder);
    EXPECT_EQ(test::read_file(folder / "REPLAY.JSON").find("new_game_setup"), std::string::npos);
    EXPECT_FALSE(app::read_replay(folder).start.new_game_setup);
}

// Only a folder is replaced as a replay: a pipe or a file at its name stays what it was.
TEST(Replay, RefusesWhatIsNoFolder) {
    test::TempDir dir;
    const fs::path pipe = dir / "pipe", file = dir / "file";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    test::write_file(file, "the user's own file");
    for (const fs::path& folder : {pipe, file}) {
        SCOPED_TRACE(folder.string());
        const auto kind = fs::symlink_status(folder).type();
        try {
            app::write_replay(sample_replay(), folder);
            ADD_FAILURE() << "written";
        } catch (const app::ReplayError& e) {
            EXPECT_EQ(std::string(e.what()), folder.string() + " is not a folder");
        }
        EXPECT_EQ(fs::symlink_status(folder).type(), kind);
    }
    EXPECT_EQ(test::read_file(file), "the user's own file");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Replay, ReplacesAnOlderReplayAndALeftOverWorkFolder) {
    test::TempDir dir;
    const fs::path folder = dir / "r";
    app::write_replay(sample_replay(), folder);
    test::write_file(folder / "OLD.TXT", "old");
    fs::create_directories(dir / "r.tmp");
    test::write_file(dir / "r.tmp" / "STALE", "x");
    app::write_replay(sample_replay(), folder);
    EXPECT_FALSE(fs::exists(folder / "OLD.TXT"));
    EXPECT_FALSE(fs::exists(dir / "r.tmp"));
    EXPECT_NO_THROW(app::read_replay(folder));
}

// A recording is replaced only once its successor is whole: a write that fails keeps the last
// good one, and one interrupted between its two renames puts it back at the next write.
TEST(Replay, KeepsTheOldRecordingUntilTheNewOneIsInPlace) {
    test::TempDir dir;
    const fs::path folder = dir / "r";
    ReplayFile old = sample_replay();
    old.ticks = 11;
    app::write_replay(old, folder);

    ReplayFile broken = sample_replay();
    broken.start.files.file(save::SaveFile::av).resize(3);
    try {
        app::write_replay(broken, folder);
        ADD_FAILURE() << "written";
    } catch (const ReplayError& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with(folder.string() + ": the start files cannot be written: "))
            << error.what();
    }
    EXPECT_EQ(app::read_replay(folder).ticks, 11u);

    // What a stop between the renames leaves: the old recording aside, the new one in the work folder.
    fs::rename(folder, dir / "r.old");
    app::write_replay(sample_replay(), dir / "r.tmp");
    EXPECT_EQ(app::read_replay(dir / "r.old").ticks, 11u);
    app::write_replay(sample_replay(), folder);
    EXPECT_EQ(app::read_replay(folder).ticks, sample_replay().ticks);
    EXPECT_FALSE(fs::exists(dir / "r.old"));
    EXPECT_FALSE(fs::exists(dir / "r.tmp"));
}

// A folder of the user's bound at a replay's work folder or at its aside is never entered: the
// write fails, saying why, the mounted files stay byte for byte and the last recording stays.
TEST(Replay, AMountPointAtItsWorkFolderOrAsideKeepsItsFiles) {
    test::TempDir dir;
    const fs::path users = dir / "users";
    test::write_file(users / "thesis.txt", "years of work");
    test::write_file(users / "START" / "AV.DAT", "the user's own");
    const test::Tree expected = test::tree_of(users);
    const fs::path folder = dir / "r";
    ReplayFile old = sample_replay();
    old.ticks = 11;
    app::write_replay(old, folder);
    struct Case {
        std::string at;
        std::string error; ///< how the write's message begins
    };
    const Case cases[] = {
        {"r.tmp", folder.string() + ": " + (dir / "r.tmp").string() + " cannot be removed: "},
        {"r.old", folder.string() + " cannot be put in place: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        fs::create_directories(dir / c.at);
        const fs::path seen = dir / "seen.txt";
        std::string skipped;
        const auto code = test::run_with_bind_mount(
            users, dir / c.at,
            [&] {
                std::string message = "(written)";
                try {
                    app::write_replay(sample_replay(), folder);
                } catch (const ReplayError& error) {
                    message = error.what();
                }
                test::write_file(seen, message);
                return 0;
            },
            skipped);
        if (!code) GTEST_SKIP() << skipped;
        EXPECT_EQ(*code, 0);
        EXPECT_TRUE(test::read_file(seen).starts_with(c.error)) << test::read_file(seen);
        EXPECT_EQ(test::tree_of(users), expected);
        EXPECT_EQ(app::read_replay(folder).ticks, 11u);
        fs::remove_all(dir / c.at);
    }
}

TEST(Replay, RefusesWhatItCannotPlay) {
    test::TempDir dir;
    const std::string journal = R"("journal":{"format":"velmora-commands","version":1,"commands":[]})";
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {R"({"format":"velmora-replay ","version":1,)" + journal + "}", "{}: the format is not velmora-replay"},
        {R"({"version":1,)" + journal + "}", "{}: the format is not velmora-replay"},
        {R"(["velmora-replay"])", "{}: the format is not velmora-replay"},
        {R"({"format":"velmora-replay","version":2,)" + journal + "}", "{}: version 2 (this release reads version 1)"},
        {R"({"format":"velmora-replay","version":"1",)" + journal + "}",
         "{}: version 0 (this release reads version 1)"},
        {R"({"format":"velmora-replay","version":1,"ticks":7})", "{}: no journal"},
        {R"({"format":"velmora-replay","version":1,"ticks":4294967296,)" + journal + "}",
         "{}: 4294967296 ticks, more than 4294967295"},
        {R"({"format":"velmora-replay","version":1)", "{} cannot be read: JSON 1:39: ',' or '}' expected"},
        {R"({"format":"velmora-replay","version":1,"journal":{"format":"other"}})", "{} cannot be read: "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const fs::path folder = replay_with_text(dir, "case" + std::to_string(n++), c.text);
        std::string expected = c.error;
        expected.replace(0, 2, folder.string());
        EXPECT_TRUE(error_of(folder).starts_with(expected)) << error_of(folder);
    }

    const fs::path missing = dir / "missing";
    fs::create_directories(missing / "START");
    EXPECT_EQ(error_of(missing), missing.string() + " is not a replay: REPLAY.JSON is missing");
    fs::create_directories(dir / "dir" / "REPLAY.JSON");
    EXPECT_EQ(error_of(dir / "dir"), (dir / "dir").string() + " is not a replay: REPLAY.JSON is missing");

    // A pipe in the place of the description is refused at once instead of waiting for a writer.
    const fs::path pipe = dir / "pipe";
    fs::create_directories(pipe / "START");
    ASSERT_EQ(::mkfifo((pipe / "REPLAY.JSON").c_str(), 0600), 0);
    EXPECT_EQ(error_of(pipe), pipe.string() + " is not a replay: REPLAY.JSON is missing");

    const fs::path no_start =
        replay_with_text(dir, "nostart", R"({"format":"velmora-replay","version":1,)" + journal + "}");
    fs::remove_all(no_start / "START");
    EXPECT_TRUE(error_of(no_start).starts_with(no_start.string() + ": the start files cannot be read: "))
        << error_of(no_start);

    // A description above the limit is refused by its size, before anything of it is read; the
    // file is sparse and takes no room on the disk.
    const fs::path large = replay_with_text(dir, "large", "{}");
    fs::resize_file(large / "REPLAY.JSON", app::replay_max_bytes() + 1);
    EXPECT_EQ(error_of(large), fmt::format("{} cannot be read: {} bytes, more than the limit of {}", large.string(),
                                           app::replay_max_bytes() + 1, app::replay_max_bytes()));
}

// A description that is a link to the player's own file is read through it, as the list counts
// such a folder; where it leads to no readable file, or to one above the limit, it is refused as
// a description in its place would be.
TEST(Replay, ReadsADescriptionThroughALink) {
    test::TempDir dir;
    app::write_replay(sample_replay(), dir / "kept");
    const fs::path text = dir / "kept" / "REPLAY.JSON";
    const fs::path pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const fs::path large = dir / "large.json";
    test::write_file(large, "{}");
    fs::resize_file(large, app::replay_max_bytes() + 1);
    struct Case {
        const char* name;
        fs::path target;
        std::string error; ///< "{}" for the folder's name; empty: read
    };
    const std::string missing = "{} is not a replay: REPLAY.JSON is missing";
    const Case cases[] = {
        {"absolute", text, ""},
        {"relative", fs::path("..") / ".." / "kept" / "REPLAY.JSON", ""},
        {"to a pipe", pipe, missing},
        {"to nothing", dir / "gone.json", missing},
        {"to a large file", large,
         fmt::format("{{}} cannot be read: {} bytes, more than the limit of {}", app::replay_max_bytes() + 1,
                     app::replay_max_bytes())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "linked" / c.name;
        app::write_replay(sample_replay(), folder);
        fs::remove(folder / "REPLAY.JSON");
        fs::create_symlink(c.target, folder / "REPLAY.JSON");
        if (c.error.empty()) {
            const ReplayFile replay = app::read_replay(folder);
            EXPECT_EQ(replay.ticks, sample_replay().ticks);
            EXPECT_EQ(replay.map, sample_replay().map);
            const auto list = app::list_replays(dir / "linked");
            EXPECT_TRUE(
                std::any_of(list.begin(), list.end(), [&](const app::ReplayInfo& i) { return i.folder == folder; }));
        } else {
            EXPECT_EQ(error_of(folder), fmt::format(fmt::runtime(c.error), folder.string()));
        }
        EXPECT_TRUE(fs::is_symlink(folder / "REPLAY.JSON")) << "the link stays";
    }
}

TEST(Replay, ReadsMissingAndOddMembersAsTheirDefaults) {
    test::TempDir dir;
    const fs::path folder =
        replay_with_text(dir, "odd",
                         R"({"format":"velmora-replay","version":1,"ticks":-5,"end":[1,2,3],"map":"ABC","modern":"no",)"
                         R"("new_game_setup":1,"checkpoints":[[1,"a"],[2],[3,"c",4],"x",[4.5,"d"]],)"
                         R"("journal":{"format":"velmora-commands","version":1,"commands":[]}})");
    const ReplayFile replay = app::read_replay(folder);
    EXPECT_EQ(replay.ticks, 0u);
    EXPECT_EQ(replay.end, (std::array<std::uint16_t, 3>{0, 0, 0}));
    EXPECT_TRUE(replay.modern);
    EXPECT_EQ(replay.map, "ABC");
    EXPECT_EQ(replay.start.new_game_setup, std::optional<bool>(false));
    EXPECT_EQ(replay.checkpoints, (std::vector<app::ReplayCheckpoint>{{1, "a"}, {0, "d"}}));
    EXPECT_TRUE(replay.journal.empty());
    EXPECT_EQ(save::options_to_json(replay.start.rules), save::options_to_json(sim::RuleOptions{}));
}

/// How much the peak resident size grows while `work` runs in a child process (in bytes), or -1
/// when `work` returned false there.
long long peak_growth(const std::function<bool()>& work) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return -2;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const bool ok = work();
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const long long growth = ok ? (after.ru_maxrss - before.ru_maxrss) * 1024LL : -1;
        [[maybe_unused]] const auto written = ::write(pipe_ends[1], &growth, sizeof growth);
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    long long growth = -2;
    if (::read(pipe_ends[0], &growth, sizeof growth) != sizeof growth) growth = -2;
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return growth;
}

std::size_t values_in(const save::Json& value) {
    std::size_t count = 1;
    for (const save::Json& item : value.items())
        count += values_in(item);
    return count;
}

/// The bound on reading a text of that size at the value cap: 16 bytes per byte and 64 MiB.
// Under AddressSanitizer the resident size counts its shadow memory and its quarantine of freed
// blocks, not what the program itself holds, so the memory bounds are checked in the normal build.
#ifdef __SANITIZE_ADDRESS__
constexpr bool memory_is_measured = false;
#else
constexpr bool memory_is_measured = true;
#endif

long long memory_bound(std::size_t text_bytes) {
    return 16LL * static_cast<long long>(text_bytes) + (64LL << 20);
}

// The densest replay that the recorder can write within the size limit reads back, and a text of
// the same size made of nothing but values is refused at the cap; neither takes more memory than
// the bound.
TEST(Replay, BoundsItsNumberOfValues) {
    test::TempDir dir;
    ReplayFile replay = sample_replay();
    replay.journal.clear();
    replay.checkpoints.clear();
    const std::string empty = app::replay_json_text(replay);

    // The command kind whose entries hold the most values per byte of text, as the writer writes them.
    sim::cmd::Issued densest;
    double best = 0;
    const auto kinds = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::vector<sim::cmd::Command>{std::variant_alternative_t<I, sim::cmd::Command>{}...};
    }
    (std::make_index_sequence<sim::cmd::command_count>{});
    for (const sim::cmd::Command& command : kinds) {
        replay.journal = {{0, false, command}};
        const std::string one = app::replay_json_text(replay);
        const double density =
            static_cast<double>(values_in(save::Json::parse(one)) - values_in(save::Json::parse(empty))) /
            static_cast<double>(one.size() - empty.size() + 1); // the comma between entries
        if (density > best) {
            best = density;
            densest = {0, false, command};
        }
    }

    // Every checkpoint of the longest replay, and the rest filled with the densest entries. The text
    // of n entries is the writer's text of one with n - 1 more spliced in after it, which the
    // writer's own text of three entries confirms; it is built so, to spare the test the writer's
    // tree of ten million values.
    for (std::uint64_t tick = app::replay_checkpoint_ticks; tick <= app::replay_max_ticks;
         tick += app::replay_checkpoint_ticks)
        replay.checkpoints.push_back({tick, std::string(app::replay_checkpoint_digits, 'f')});
    replay.journal = {densest};
    const std::string one = app::replay_json_text(replay);
    replay.journal = {densest, densest};
    const std::string two = app::replay_json_text(replay);
    const std::size_t splice =
        static_cast<std::size_t>(std::mismatch(one.begin(), one.end(), two.begin()).first - one.begin());
    const std::string more = two.substr(splice, two.size() - one.size());
    const auto text_of = [&](std::size_t entries) {
        std::string text;
        text.reserve(one.size() + (entries - 1) * more.size());
        text.append(one, 0, splice);
        for (std::size_t i = 1; i < entries; ++i)
            text += more;
        text.append(one, splice);
        return text;
    };
    replay.journal.assign(3, densest);
    ASSERT_EQ(text_of(3), app::replay_json_text(replay));
    const std::size_t entries = (app::replay_max_bytes() - one.size()) / more.size() + 1;
    const std::string full = text_of(entries);
    replay.journal.clear();
    ASSERT_LE(full.size(), app::replay_max_bytes());
    ASSERT_GT(full.size() + more.size(), app::replay_max_bytes());
    const long long read_growth = peak_growth([&] {
        const ReplayFile back = app::replay_from_json_text(full, "full");
        return back.journal.size() == entries;
    });
    EXPECT_GE(read_growth, 0) << "the densest replay did not read back";
    if (memory_is_measured) {
        EXPECT_LE(read_growth + static_cast<long long>(full.size()), memory_bound(full.size()));
    }

    std::string zeros = R"({"format":"velmora-replay","version":1,"x":[0)";
    zeros.reserve(app::replay_max_bytes());
    while (zeros.size() + 4 <= app::replay_max_bytes())
        zeros += ",0";
    zeros += "]}";
    const fs::path folder = replay_with_text(dir, "zeros", zeros);
    zeros = {};
    const std::string expected =
        fmt::format("{} cannot be read: REPLAY.JSON: more than {} values", folder.string(), app::replay_max_values());
    EXPECT_EQ(error_of(folder), expected);
    const long long refuse_growth = peak_growth([&] { return error_of(folder) == expected; });
    EXPECT_GE(refuse_growth, 0);
    if (memory_is_measured) {
        EXPECT_LE(refuse_growth, memory_bound(app::replay_max_bytes()));
    }
    std::printf("densest replay: %zu bytes, peak growth %lld MiB; a text of zeros: peak growth %lld MiB; cap %zu\n",
                full.size(), read_growth >> 20, refuse_growth >> 20, app::replay_max_values());
}

TEST(Replay, ListsReadableReplaysGreatestFirst) {
    test::TempDir dir;
    EXPECT_FALSE(app::has_replays(dir / "none"));
    EXPECT_TRUE(app::list_replays(dir / "none").empty());
    EXPECT_FALSE(app::has_replays(dir.path()));
    fs::create_directories(dir / "only-start" / "START");
    EXPECT_FALSE(app::has_replays(dir.path()));

    app::write_replay(sample_replay(), dir / "2026-01");
    app::write_replay(sample_replay(), dir / "2026-03");
    // What an interrupted write leaves: the replay under its work name, which lists.
    app::write_replay(sample_replay(), dir / "2026-02");
    fs::rename(dir / "2026-02", dir / "2026-02.tmp");
    replay_with_text(dir, "2026-04", "{broken");
    EXPECT_TRUE(app::has_replays(dir.path()));

    test::LogCapture capture;
    const auto list = app::list_replays(dir.path());
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].folder, dir / "2026-03");
    EXPECT_EQ(list[1].folder, dir / "2026-02.tmp");
    EXPECT_EQ(list[2].folder, dir / "2026-01");
    EXPECT_EQ(list[0].ticks, 104'832u);
    EXPECT_EQ(list[0].map, "Grünstadt");
    EXPECT_EQ(list[0].end, (std::array<std::uint16_t, 3>{12, 4, 30}));
    EXPECT_EQ(capture.lines_with("replay " + (dir / "2026-04").string() + " left out of the list: ").size(), 1u);

    fs::remove_all(dir / "2026-01");
    fs::remove_all(dir / "2026-02.tmp");
    fs::remove_all(dir / "2026-03");
    EXPECT_TRUE(app::has_replays(dir.path())); // the damaged one still holds a REPLAY.JSON
}

} // namespace
