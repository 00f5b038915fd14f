/*
 * Exercises the settings loader, writer and backup code through real files in temporary folders,
 * and the interface scale helpers as plain functions. Most settings tests put bytes at a path,
 * call load_settings or save_settings, and then compare three results: the returned values, the
 * files left in the folder, and the lines held by a LogCapture. The expected log and error texts
 * are therefore part of what is fixed here, and rewording one in the program makes a test fail.
 * Some tests set a process-wide limit on written bytes to make a write fail at a chosen point, and
 * lift it straight after the call.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vlm/app/settings.hpp>
#include <vlm/app/ui_scale.hpp>
#include <vlm/core/os.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm::app;
using vlm::sim::RuleOptions;

namespace {

// Each call overwrites the same velmora.json, so a loop can share one folder and no text is
// carried from one case to the next. The loader reports through found whether the file gave
// settings.
Settings load_text(const vlm::test::TempDir& dir, const std::string& text, bool& found) {
    vlm::test::write_file(dir / "velmora.json", text);
    return load_settings(dir / "velmora.json", found);
}

// Builds a settings text that switches on the first count fix switches in the order of
// option_infos(), and has no fixes_profile member, which is what makes the loader work out the
// profile itself. A count above the number of fix switches gives all of them.
std::string all_fixes_json(int count) {
    std::string members;
    int written = 0;
    for (const auto& row : vlm::sim::option_infos()) {
        // Rows that are no switch or belong to another group are not counted. Once count is
        // reached the loop runs on but adds nothing.
        if (!row.is_switch() || row.group != vlm::sim::OptionGroup::fix || written == count) continue;
        // The old value of written picks the separator: 0 for the first member, so no comma stands
        // before it, and nonzero for each later one. Two keys a and b give "a": true, "b": true.
        members += (written++ ? ", \"" : "\"") + std::string(row.key) + "\": true";
    }
    return "{\"rules\": {" + members + "}}";
}

} // namespace

TEST(Settings, ReadsMembers) {
    // One row is a whole file text, a predicate over the loaded settings, and a piece of a log
    // line. The predicate is a std::function so that each row can carry its own lambda.
    struct Case {
        std::string json;
        std::function<bool(const Settings&)> check;
        std::string log; ///< a line that must be logged, or empty
    };
    // A whole number out of range is pulled to the nearest limit: speed 120 becomes 80 and -5
    // becomes 0. A value of the wrong kind, such as 40.5 or "40", leaves the default, which is
    // also 80, so the -5 row is the one that shows clamping apart from falling back. A ui_scale of
    // 50 becomes 75, but a negative one becomes 0 and not the lower limit. An unknown word gives
    // the default and a log line that quotes it.
    const Case cases[] = {
        {R"({"speed": 120, "zoom": 20})", [](const Settings& s) { return s.speed == 80 && s.zoom == 16; }, ""},
        {R"({"speed": -5})", [](const Settings& s) { return s.speed == 0; }, ""},
        {R"({"speed": 40.5})", [](const Settings& s) { return s.speed == 80; }, ""},
        {R"({"speed": "40"})", [](const Settings& s) { return s.speed == 80; }, ""},
        {R"({"editor": {"ui_scale": 50}})", [](const Settings& s) { return s.ui_scale == 75; }, ""},
        {R"({"editor": {"ui_scale": -10}})", [](const Settings& s) { return s.ui_scale == 0; }, ""},
        {R"({"editor": {"ui_scale": 300}})", [](const Settings& s) { return s.ui_scale == 250; }, ""},
        {R"({"resolution": "auto"})", [](const Settings& s) { return s.resolution.width == 0; }, ""},
        {R"({"resolution": "1024x768"})",
         [](const Settings& s) { return s.resolution.width == 1024 && s.resolution.height == 768; }, ""},
        {R"({"resolution": "800X600"})", [](const Settings& s) { return s.resolution.width == 0; },
         "settings: \"resolution\" '800X600' is no size of 640x480 or more; AUTO is used"},
        {R"({"resolution": "320x200"})", [](const Settings& s) { return s.resolution.width == 0; }, "'320x200'"},
        {R"({"resolution": "1024 x 768"})", [](const Settings& s) { return s.resolution.width == 0; }, "'1024 x 768'"},
        {R"({"language": "de"})", [](const Settings& s) { return s.language == Language::de; }, ""},
        {R"({"language": 1})", [](const Settings& s) { return !s.language; }, ""},
        {R"({"display_format": "16:9"})",
         [](const Settings& s) { return s.display_format == DisplayFormat::ratio_16_9; }, ""},
        {R"({"display_format": "16/9"})",
         [](const Settings& s) { return s.display_format == DisplayFormat::automatic; },
         "settings: unknown \"display_format\" '16/9'; AUTO is used"},
        {R"({"autosave": "weekly"})", [](const Settings& s) { return s.autosave == AutosaveMode::off; },
         "settings: autosave 'weekly' is not off, monthly or quarterly; using off"},
        {R"({"music_source": "CD"})", [](const Settings& s) { return s.music_source == audio::MusicSource::automatic; },
         "settings: music_source 'CD' is not auto, cd, adlib or mod; using auto"},
        {R"({"music_source": "adlib"})", [](const Settings& s) { return s.music_source == audio::MusicSource::adlib; },
         ""},
        {R"({"extras": {"wheel": "Scroll"}})", [](const Settings& s) { return !s.modern.wheel_scrolls; }, ""},
        {R"({"extras": {"mouse_wheel": true}})", [](const Settings& s) { return s.modern.wheel_scrolls; }, ""},
        {R"({"extras": {"better_pictures": false, "picture_format": "png"}})",
         [](const Settings& s) { return s.modern.picture_format == vlm::content::ImageFormat::bmp; }, ""},
        {R"({"extras": {"better_pictures": true, "picture_format": "gif"}})",
         [](const Settings& s) { return s.modern.picture_mode() == 1; },
         "settings: picture_format 'gif' is not bmp, png or jpg; using bmp"},
        {R"({"extras": {"classic_canvas": true, "ghost_preview": false}})",
         [](const Settings& s) { return s.modern.ghost_preview; }, "the remake presets are back"},
        {R"({"extras": {"title_edge_fill": 1}})", [](const Settings&) { return true; },
         "settings: \"title_edge_fill\" is no longer a setting (the title edge fill is always on outside Classic); "
         "ignored"},
        {R"({"extras": {"build_over": true}})",
         [](const Settings& s) { return s.modern.build_over && !s.modern.auto_connect; },
         "settings: the rule extras moved from \"extras\" to \"rule_extras\" (SPIELREGELN page)"},
        {all_fixes_json(46), [](const Settings& s) { return s.fixes_profile == FixesProfile::all; },
         "settings: 46 fixes all on and no fixes_profile; migrated to fixes_profile all"},
        {all_fixes_json(29), [](const Settings& s) { return s.fixes_profile == FixesProfile::custom; }, ""},
        {R"({"rules": {"fix.land.last_row": true, "fix.city.growth_period": true}, "fixes_profile": "none"})",
         [](const Settings& s) { return !s.rules.fix_land_last_row && !s.rules.fix_city_growth_period; },
         "settings: fixes_profile none changed 2 fix(es): fix.land.last_row, fix.city.growth_period"},
        {R"({"fixes_profile": "all"})", [](const Settings& s) { return s.fixes_profile == FixesProfile::custom; }, ""},
        {R"({"rules": {}, "fixes_profile": "most"})",
         [](const Settings& s) { return s.fixes_profile == FixesProfile::custom; },
         "settings: unknown fixes_profile 'most'; using custom"},
        {R"({"rules": {"tweak.start_capital": true, "tweak.start_capital.amount": 0}})",
         [](const Settings& s) {
             // The refused amount 0 must leave the built-in amount, read here from a fresh
             // RuleOptions so that the test holds when that default changes.
             return s.rules.tweak_start_capital_amount == RuleOptions().tweak_start_capital_amount;
         },
         "settings: option tweak.start_capital.amount: rule option 'tweak.start_capital.amount' = 0 is outside"},
        {R"({"rules": {"tweak.cash_floor": true}})", [](const Settings&) { return true; },
         "settings: the retired rule tweak.cash_floor (Mindestkasse) is dropped; see tweak.start_capital"},
        {R"({"extras": {"boerse_refresh": false}, "rules": {"fix.ui.boerse_refresh": true}})",
         [](const Settings& s) { return !s.rules.fix_ui_boerse_refresh; },
         "settings: extras.boerse_refresh (off) moved to the fix fix.ui.boerse_refresh (off)"},
        {R"({"extras": {"boerse_refresh": false}, "rules": {}, "fixes_profile": "all"})",
         [](const Settings& s) { return s.rules.fix_ui_boerse_refresh; },
         "settings: extras.boerse_refresh (off) moved to the fix fix.ui.boerse_refresh (on)"},
        {R"({"mods": {"enabled": ["a", 5, "a", "b"]}})",
         [](const Settings& s) {
             // The 5 is skipped as no text and the second "a" as a duplicate, so the order of
             // first appearance stays: "a", then "b".
             return s.mods.enabled == std::vector<std::string>{"a", "b"};
         },
         "settings: mods.enabled entry \"a\" ignored"},
        {R"({"mods": {"defaults": {"m": {"on": true, "n": 2.5, "t": "x", "z": null}, "e": {}, "f": 1}}})",
         [](const Settings& s) {
             // Only "m" survives, because "e" is empty and "f" is no object. Within "m" the null
             // is dropped, which leaves three members, and 2.5 becomes the integer 0. std::get
             // throws if the value is held as another type, so this also checks the type. The last
             // test shows that mods.enabled stays unset when the file does not name it, which
             // differs from an empty list.
             return s.mods.defaults.size() == 1 && s.mods.defaults.at("m").size() == 3 &&
                    std::get<std::int64_t>(s.mods.defaults.at("m").at("n")) == 0 && !s.mods.enabled;
         },
         "settings: mods.defaults.m.z = null ignored"},
        {R"({"keys": {"pause": "P", "zoom": 3}})",
         [](const Settings& s) { return s.keys.size() == 1 && s.keys.at("pause") == "P"; },
         "settings: keys.zoom ignored (not a text)"},
    };
    // Shared by all rows, since load_text replaces the file each time.
    vlm::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // A new capture for each row keeps the count below to the lines of this one load.
        vlm::test::LogCapture log;
        bool found = false;
        const Settings settings = load_text(dir, c.json, found);
        // A file with bad members still counts as found; only its bad members are replaced or
        // dropped.
        EXPECT_TRUE(found);
        EXPECT_TRUE(c.check(settings));
        // An empty log text means that the log is not checked for this row, not that the load must
        // be silent. Otherwise exactly one line must match, so a warning given twice fails too.
        if (!c.log.empty()) {
            EXPECT_EQ(vlm::test::log_count(c.log), 1U) << c.log;
        }
    }
}

// A text that cannot be used as a whole gives the defaults and found == false, unlike a bad member
// inside a good object.
TEST(Settings, FilesThatGiveTheDefaults) {
    vlm::test::TempDir dir;
    struct Case {
        std::string name, text, log;
    };
    // Blanks between braces are valid JSON, so the size alone can refuse this file: 1048577 blanks
    // and two braces make 1048579 bytes against a limit of 1048576.
    const std::string big(max_settings_file_bytes + 1, ' ');
    const Case cases[] = {
        {"array", "[]", "is not a JSON object; using defaults"},
        {"brace", "{", "is malformed ("},
        {"big", "{" + big + "}", "bytes, more than the limit of 1048576; using defaults"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vlm::test::LogCapture log;
        // Starts as true, so the check for false proves that the loader sets it on failure as
        // well.
        bool found = true;
        const Settings settings = load_text(dir, c.text, found);
        EXPECT_FALSE(found);
        EXPECT_EQ(settings.speed, 80);
        EXPECT_EQ(vlm::test::log_count(c.log), 1U);
    }
    // A pipe of that name never blocks the start, a folder is no file.
    vlm::test::LogCapture log;
    // The path is put in single quotes for the shell. ASSERT stops the test if no pipe was made,
    // because the load below would then only meet a missing file.
    ASSERT_EQ(system(("mkfifo '" + (dir / "fifo.json").string() + "'").c_str()), 0);
    fs::create_directories(dir / "folder.json");
    bool found = true;
    load_settings(dir / "fifo.json", found);
    EXPECT_FALSE(found);
    load_settings(dir / "folder.json", found);
    load_settings(dir / "missing.json", found);
    // One line each for the pipe, the folder and the missing file, all within the one capture
    // above.
    EXPECT_EQ(vlm::test::log_count("; using defaults"), 3U);
}

// Fixes the text of default settings first, then checks that a saved file, loaded and written out
// again, gives the same text.
TEST(Settings, WritesWhatItReads) {
    vlm::test::TempDir dir;
    Settings plain;
    const std::string text = settings_text(plain);
    // An unset language and an empty key map are left out of the file, while rules and
    // mods.defaults are written even when empty. The checks below include blanks and line breaks,
    // so they fix the layout as well.
    EXPECT_EQ(text.find("\"language\""), std::string::npos);
    EXPECT_EQ(text.find("\"keys\""), std::string::npos);
    EXPECT_NE(text.find("\"rules\": {},"), std::string::npos) << text;
    EXPECT_NE(text.find("\"mods\": {\n    \"defaults\": {}\n  }"), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("{\n  \"messages\": true,\n  \"hour12\": false,")) << text;

    Settings s;
    s.language = Language::en;
    s.speed = 12;
    s.resolution = {1280, 720};
    s.keys["pause"] = "P";
    s.modern.wheel_scrolls = true;
    s.modern.set_picture_mode(3);
    s.rules.tweak_start_capital = true;
    s.rules.tweak_start_capital_amount = 20000000;
    s.rules.tweak_player_portals_amount = 1; // its switch is off: not written
    // A list that is set but empty must be written as "enabled": [], since leaving it out would be
    // read back as unset.
    s.mods.enabled = std::vector<std::string>{};
    // A negative integer has to come back as an integer; read as another type it could change the
    // text compared at the end.
    s.mods.defaults["m"]["n"] = std::int64_t{-3};
    s.dosbox_drive_c = "C:\\dos\t\x01";
    vlm::test::LogCapture log;
    // The folder "sub" does not exist yet, so the save has to create it.
    ASSERT_TRUE(save_settings(dir / "sub" / "velmora.json", s));
    const std::string written = vlm::test::read_file(dir / "sub" / "velmora.json");
    EXPECT_NE(written.find("\"dosbox_drive_c\": \"C:\\\\dos\\t\\u0001\""), std::string::npos) << written;
    EXPECT_EQ(written.find("tweak.player_portals"), std::string::npos);
    EXPECT_NE(written.find("\"enabled\": []"), std::string::npos);
    bool found = false;
    const Settings back = load_settings(dir / "sub" / "velmora.json", found);
    ASSERT_TRUE(found);
    // The settings are compared by their text, which covers every member that is written. The
    // amount set above with its switch off is not among them, so losing it on the way is no
    // failure.
    EXPECT_EQ(settings_text(back), written);
}

TEST(Settings, SavingKeepsALinkAndReportsAFailure) {
    vlm::test::TempDir dir;
    vlm::test::write_file(dir / "real.json", "{}");
    // The link target is relative and is resolved from the link's own folder. The old content "{}"
    // is a valid object, so this save has nothing to back up.
    fs::create_symlink("real.json", dir / "velmora.json");
    Settings s;
    s.speed = 7;
    ASSERT_TRUE(save_settings(dir / "velmora.json", s));
    // Renaming a new file over the path would replace the link itself and leave real.json with its
    // old text. Both names must therefore give speed 7 while the link stays a link.
    EXPECT_TRUE(fs::is_symlink(dir / "velmora.json"));
    bool found = false;
    EXPECT_EQ(load_settings(dir / "velmora.json", found).speed, 7);
    EXPECT_EQ(load_settings(dir / "real.json", found).speed, 7);

    // A plain file stands where the path needs a folder, so the write fails whatever rights the
    // test runs with.
    vlm::test::write_file(dir / "file", "x");
    std::string error;
    vlm::test::LogCapture log;
    EXPECT_FALSE(save_settings(dir / "file" / "velmora.json", s, &error));
    EXPECT_EQ(error, "cannot write the settings file " + (dir / "file" / "velmora.json").string());
}

// backup_and_reset_settings moves the file to a name made from the stamp and returns that name, or
// an empty path when there is nothing to move.
TEST(Settings, BackupNamesCountUp) {
    vlm::test::TempDir dir;
    vlm::test::LogCapture log;
    const fs::path file = dir / "velmora.json";
    EXPECT_EQ(backup_and_reset_settings(file, "1"), fs::path());
    vlm::test::write_file(file, "{\"speed\": 1}");
    EXPECT_EQ(backup_and_reset_settings(file, "20260101-120000"), dir / "velmora.json.bak-20260101-120000");
    EXPECT_FALSE(fs::exists(file));
    vlm::test::write_file(file, "{}");
    // The same stamp is used again, so the name is taken and "-2" is added. The next check shows
    // that the first backup kept its own bytes.
    EXPECT_EQ(backup_and_reset_settings(file, "20260101-120000"), dir / "velmora.json.bak-20260101-120000-2");
    EXPECT_EQ(vlm::test::read_file(dir / "velmora.json.bak-20260101-120000"), "{\"speed\": 1}");
    vlm::test::write_file(file, "{}");
    const fs::path stamped = backup_and_reset_settings(file);
    // Without a given stamp the name depends on the clock, so only its length is compared with
    // that of a date and time stamp.
    EXPECT_EQ(stamped.filename().string().size(), std::string("velmora.json.bak-20260101-120000").size());
}

/// The backups beside the settings file, by name.
std::vector<fs::path> backups_in(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("velmora.json.bak-")) found.push_back(entry.path());
    // A directory iterator gives its entries in no fixed order; sorting makes the result the same
    // on each run.
    std::sort(found.begin(), found.end());
    return found;
}

// A file that holds no settings is the player's all the same: before the settings are written over
// it, it is copied aside whole, also through a link, and a second write of other bad bytes keeps the
// first copy.
TEST(Settings, WritingOverAFileThatHoldsNoSettingsBacksItUpFirst) {
    struct Case {
        std::string name, text;
        bool link;
    };
    // This text is well-formed JSON with a valid speed, and its padding alone takes it over the
    // limit. It is backed up because it was not read, not because it is malformed.
    const std::string large = "{\"speed\": 5, \"pad\": \"" + std::string(max_settings_file_bytes, 'x') + "\"}";
    const Case cases[] = {
        {"a missing comma", "{\"speed\": 5 \"zoom\": 2, \"keys\": {\"help\": \"f2\"}}", false},
        {"a byte-order mark", "\xEF\xBB\xBF{\"speed\": 5}", false},
        {"an array", "[{\"speed\": 5}]", false},
        {"more than 1 MiB", large, false},
        {"a missing comma through a link", "{\"speed\": 5 \"zoom\": 2}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vlm::test::TempDir dir;
        const fs::path file = dir / "velmora.json";
        // Where the bytes really are. With a link they lie in another folder, yet the backups are
        // looked for beside the link, in the folder of the path that was passed to save_settings.
        const fs::path written = c.link ? dir / "elsewhere" / "mine.json" : file;
        if (c.link) {
            fs::create_directories(written.parent_path());
            // The link points at nothing until the bytes are written in the loop below.
            fs::create_symlink(written, file);
        }
        Settings s;
        s.speed = 7;
        // The first round ends with good settings in the file. The second puts bad bytes there
        // again, so a second backup must appear beside the first.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            // Bytes that no backup holds yet, so that each round makes its own copy.
            const std::string text = round == 1 ? c.text : c.text + "\n";
            vlm::test::write_file(written, text);
            vlm::test::LogCapture log;
            std::string error;
            ASSERT_TRUE(save_settings(file, s, &error)) << error;
            const std::vector<fs::path> backups = backups_in(dir.path());
            // The list is not searched recursively, so for the linked case this also proves that
            // the copy lies beside the link.
            ASSERT_EQ(backups.size(), static_cast<std::size_t>(round));
            // A file over the limit may hold good settings: its warning gives the size instead.
            const std::string why = text.size() > max_settings_file_bytes
                                        ? " has " + std::to_string(text.size()) + " bytes, more than the limit of " +
                                              std::to_string(max_settings_file_bytes)
                                        : std::string(" held no settings (not one JSON object)");
            // The reason comes straight before the backup's path in one line, so a single search
            // checks that they belong together.
            const auto warned = log.lines_with(why + "; it is kept as ");
            ASSERT_EQ(warned.size(), 1u);
            EXPECT_NE(warned[0].find("WARN "), std::string::npos) << warned[0];
            // The newest copy is the one the warning names, and it holds the old bytes.
            const auto named = std::find_if(backups.begin(), backups.end(), [&](const fs::path& backup) {
                return warned[0].ends_with(backup.string());
            });
            ASSERT_NE(named, backups.end()) << warned[0];
            EXPECT_EQ(vlm::test::read_file(*named), text);
            EXPECT_EQ(fs::is_symlink(file), c.link);
            bool found = false;
            // Reads the real file and not the link, which shows that the save went through to the
            // target.
            EXPECT_EQ(load_settings(written, found).speed, 7);
            EXPECT_TRUE(found);
            // The settings now read: the next write copies nothing.
            EXPECT_TRUE(save_settings(file, s));
            EXPECT_EQ(backups_in(dir.path()).size(), static_cast<std::size_t>(round));
        }
    }
}

// A bad file that one of its backups holds already is not copied again: a write that keeps failing
// after the copy (a full disk) leaves one backup however often it is tried, and says where it is,
// also when another backup is dated later than that copy or holds other bytes of the same size.
TEST(Settings, AWriteThatKeepsFailingLeavesOneBackup) {
    // A backup that is there beforehand and does not hold the bad file's bytes. It must be neither
    // taken for the copy nor counted as one.
    struct Other {
        std::string name, text;
        int days; ///< its modification time against the bad file's
    };
    const std::string text = "{\"speed\": 5 \"zoom\": 2}";
    // As long as the bad text but different, so comparing sizes is not enough to recognise a copy.
    const std::string same_size(text.size(), 'x');
    const std::vector<std::vector<Other>> cases = {
        {{"velmora.json.bak-20200101-000000", "{\"speed\": 1", -365}},
        {{"velmora.json.bak-20991231-235959", "{\"speed\": 1", 365 * 70}},
        {{"velmora.json.bak-20991231-235959", same_size, 365 * 70},
         {"velmora.json.bak-20200101-000000", same_size, -365}},
    };
    for (std::size_t number = 0; number < cases.size(); ++number) {
        SCOPED_TRACE(number);
        vlm::test::TempDir dir;
        const fs::path file = dir / "velmora.json";
        vlm::test::write_file(file, text);
        for (const Other& other : cases[number]) {
            vlm::test::write_file(dir / other.name, other.text);
            // Dated from the bad file's own time and not from the clock, so that "older" and
            // "later" hold whenever the test runs. The offset of 365 * 70 days puts a backup about
            // seventy years ahead.
            fs::last_write_time(dir / other.name, fs::last_write_time(file) + std::chrono::hours(24 * other.days));
        }
        // The backups laid out above and the one copy that the first round makes.
        const std::size_t backups = cases[number].size() + 1;
        for (int round = 1; round <= 5; ++round) {
            SCOPED_TRACE(round);
            vlm::test::LogCapture log;
            std::string error;
            // Room for the copy, none for the settings after it.
            vlm::os::limit_written_bytes(round == 1 ? text.size() : 0);
            const bool saved = save_settings(file, Settings(), &error);
            // The limit holds for the whole process, so it is lifted before the checks and before
            // the next case writes its files.
            vlm::os::limit_written_bytes(std::nullopt);
            EXPECT_FALSE(saved);
            EXPECT_EQ(backups_in(dir.path()).size(), backups);
            EXPECT_EQ(vlm::test::read_file(file), text);
            // The first round makes the copy, so the note that it is there already can come from
            // the second round on.
            if (round > 1) {
                const auto kept = log.lines_with(" is there already");
                ASSERT_EQ(kept.size(), 1u);
                EXPECT_NE(kept[0].find("its backup " + (dir / "velmora.json.bak-").string()), std::string::npos)
                    << kept[0];
                // The two dates belong to the backups laid out beforehand; naming either would
                // send the player to the wrong bytes.
                EXPECT_EQ(kept[0].find("20200101"), std::string::npos) << kept[0];
                EXPECT_EQ(kept[0].find("20991231"), std::string::npos) << kept[0];
            }
        }
    }
}

// Where the defaults are written at once, a large bad file is renamed aside, never copied: the
// player folder's disk use stays that of the sparse file, and its bytes are the backup's. When the
// write after it fails, no settings file is left, and the next start has nothing to back up.
TEST(Settings, ABadFileMovedAsideIsNotCopied) {
    vlm::test::TempDir dir;
    const fs::path file = dir / "velmora.json";
    {
        std::ofstream out(file, std::ios::binary);
        out << "{\"speed\": 5 \"zoom\": 2";
    }
    // Extends the file to 1 GiB without writing the added bytes, so its size is large while the
    // disk use stays small.
    fs::resize_file(file, std::uintmax_t{1} << 30);
    // Adds up the blocks really allocated, which fs::file_size does not show. On Linux st_blocks
    // counts units of 512 bytes, whatever the block size of the file system.
    const auto used = [&] {
        std::uintmax_t blocks = 0;
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) == 0) blocks += static_cast<std::uintmax_t>(info.st_blocks);
        }
        return blocks * 512;
    };
    const std::uintmax_t before = used();
    // Without sparse files the gigabyte would already be in use, and the comparison after the save
    // would prove nothing.
    ASSERT_LT(before, std::uintmax_t{1} << 20) << "the file system keeps no sparse file";
    vlm::test::LogCapture log;
    std::string error;
    ASSERT_TRUE(save_settings(file, Settings(), &error, BadSettingsFile::move_aside)) << error;
    // Leaves less than 1 MiB for the new settings file, whereas a plain copy of the data would add
    // about 1 GiB.
    EXPECT_LT(used(), before + (std::uintmax_t{1} << 20));
    const std::vector<fs::path> backups = backups_in(dir.path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(fs::file_size(backups[0]), std::uintmax_t{1} << 30);
    EXPECT_EQ(log.lines_with("it is moved aside as " + backups[0].string()).size(), 1u);
    bool found = false;
    load_settings(file, found);
    EXPECT_TRUE(found);

    // The rename made, the write fails: the bytes are the backup's alone, and no copy follows.
    fs::remove(backups[0]);
    vlm::test::write_file(file, "{\"speed\": 5 \"zoom\": 2");
    // A rename writes no file data, so it passes a limit of 0 while the settings after it fail.
    vlm::os::limit_written_bytes(0);
    EXPECT_FALSE(save_settings(file, Settings(), &error, BadSettingsFile::move_aside));
    // By now the bad file has been moved away. This second failing call must not add another
    // backup, hence the count of one below.
    EXPECT_FALSE(save_settings(file, Settings(), &error, BadSettingsFile::move_aside));
    vlm::os::limit_written_bytes(std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(backups_in(dir.path()).size(), 1u);
    EXPECT_EQ(vlm::test::read_file(backups_in(dir.path())[0]), "{\"speed\": 5 \"zoom\": 2");
}

// When the copy cannot be made, the file that holds no settings stays as it was and no part of a
// copy is left.
TEST(Settings, NothingIsWrittenWhenTheBackupFails) {
    vlm::test::TempDir dir;
    const fs::path file = dir / "velmora.json";
    const std::string text = "{\"speed\": 5 \"zoom\": 2, \"mods\": {\"enabled\": [\"trams\", \"ferries\"]}}";
    vlm::test::write_file(file, text);
    vlm::test::LogCapture log;
    std::string error;
    // Half the size lets the copy begin and then run out, which is the case where a partial file
    // could be left behind.
    vlm::os::limit_written_bytes(text.size() / 2);
    const bool saved = save_settings(file, Settings(), &error);
    vlm::os::limit_written_bytes(std::nullopt);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(error.starts_with("cannot write the settings file " + file.string() +
                                  ": it holds no settings and cannot be backed up to " + file.string() + ".bak-"))
        << error;
    // The limit shows up as the system's error for a full disk, and its text is asked of the
    // library because the wording depends on the platform.
    EXPECT_TRUE(error.ends_with(": " + std::make_error_code(std::errc::no_space_on_device).message())) << error;
    EXPECT_EQ(vlm::test::read_file(file), text);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // Lists the whole folder and not just the backups, so a leftover temporary file under another
    // name fails the test too.
    EXPECT_EQ(names, std::vector<std::string>{"velmora.json"});
}

// A pipe, a device or a folder at the settings file is named with the reason and never waited on:
// it gives the defaults and is never written into.
TEST(Settings, APipeADeviceOrAFolderIsNeitherReadNorWritten) {
    vlm::test::TempDir dir;
    ASSERT_EQ(system(("mkfifo '" + (dir / "pipe").string() + "'").c_str()), 0);
    fs::create_directories(dir / "folder");
    struct Case {
        std::string name;
        fs::path target;
        std::string reason;
    };
    const Case cases[] = {
        {"a pipe", dir / "pipe", "not a regular file"},
        {"a device", "/dev/null", "not a regular file"},
        {"a folder", dir / "folder", std::make_error_code(std::errc::is_a_directory).message()},
    };
    for (const Case& c : cases) {
        // Each target is tried under its own path and through a link, and in both cases the
        // messages must name the path that was passed in, not the link's target.
        for (const bool link : {false, true}) {
            SCOPED_TRACE(c.name + (link ? " through a link" : ""));
            const fs::path file = link ? dir / "velmora.json" : c.target;
            // Clears the link of the pass before, or create_symlink would fail. fs::remove takes
            // away the link and not its target, and does nothing when there is none.
            fs::remove(dir / "velmora.json");
            if (link) fs::create_symlink(c.target, file);
            vlm::test::LogCapture log;
            bool found = true;
            const Settings read = load_settings(file, found);
            EXPECT_FALSE(found);
            EXPECT_EQ(read.speed, 80);
            const auto warned =
                log.lines_with("settings file " + file.string() + " cannot be read: " + c.reason + "; using defaults");
            ASSERT_EQ(warned.size(), 1u);
            EXPECT_NE(warned[0].find("WARN "), std::string::npos) << warned[0];
            // The line for a file that does not exist must not be logged here, since something
            // does stand at the path.
            EXPECT_EQ(log.lines_with("no settings file").size(), 0u);
            std::string error;
            EXPECT_FALSE(save_settings(file, read, &error));
            EXPECT_EQ(error, "cannot write the settings file " + file.string() + ": " + c.reason);
            EXPECT_EQ(fs::is_symlink(file), link);
            // --reset-settings leaves it too, and says why.
            EXPECT_EQ(backup_and_reset_settings(file, "1"), fs::path());
            EXPECT_EQ(log.lines_with("--reset-settings: " + file.string() + " is left as it is: " + c.reason).size(),
                      1u);
            EXPECT_TRUE(backups_in(dir.path()).empty());
        }
    }
    // Checked after all passes: the pipe was not replaced by a plain file, and nothing was put
    // into the folder.
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    // A missing file is no fault: the first start.
    vlm::test::LogCapture log;
    bool found = true;
    load_settings(dir / "missing.json", found);
    EXPECT_EQ(log.lines_with("no settings file at " + (dir / "missing.json").string() + "; using defaults").size(), 1u);
}

TEST(Settings, ClassicRunAndItsRestore) {
    Settings s;
    s.modern.smooth_scrolling = true;
    s.modern.colour_blind = true;
    s.modern.build_over = true;
    s.rules.fix_land_last_row = true;
    s.fixes_profile = FixesProfile::all;
    s.mods.enabled = std::vector<std::string>{"a"};
    s.mods.defaults["a"]["k"] = true;
    // apply_classic changes its argument, so it works on a copy and s stays as the source for the
    // restore.
    Settings classic = s;
    apply_classic(classic);
    EXPECT_TRUE(classic.modern.classic);
    // Smooth scrolling outlasts the switch to classic, while the other extras checked next are
    // turned off.
    EXPECT_TRUE(classic.modern.smooth_scrolling);
    EXPECT_FALSE(classic.modern.colour_blind || classic.modern.ghost_preview || classic.modern.build_over);
    EXPECT_FALSE(classic.rules.fix_land_last_row);
    EXPECT_EQ(classic.fixes_profile, FixesProfile::none);
    // Classic sets the list to empty instead of unsetting it, so both the presence of the list and
    // its emptiness are checked.
    EXPECT_TRUE(classic.mods.enabled && classic.mods.enabled->empty());
    EXPECT_TRUE(classic.mods.defaults.empty());
    restore_classic_fields(classic, s);
    EXPECT_EQ(settings_text(classic), settings_text(s));
}

TEST(UiScale, PureFunctions) {
    struct Parse {
        std::string_view text;
        std::optional<int> scale;
    };
    // "auto" gives 0 and is matched by case, so "AUTO" is refused. One percent sign may follow the
    // number. "0" is refused although 0 stands for auto, and so is a number too large for an int,
    // while 60 and 300 are pulled to 75 and 250.
    const Parse parses[] = {{"auto", 0}, {"150", 150},  {"150%", 150},       {"150%%", {}}, {"AUTO", {}},
                            {"", {}},    {"%", {}},     {"0", {}},           {"-20", {}},   {"12a", {}},
                            {"60", 75},  {"300%", 250}, {"99999999999", {}}, {"-", {}}};
    for (const auto& p : parses)
        EXPECT_EQ(parse_ui_scale(p.text), p.scale) << p.text;
    // 0 passes unchanged because it means auto; other values are held between 75 and 250. 130
    // shows that values between the steps are allowed.
    EXPECT_EQ(clamp_ui_scale(0), 0);
    EXPECT_EQ(clamp_ui_scale(-5), 75);
    EXPECT_EQ(clamp_ui_scale(74), 75);
    EXPECT_EQ(clamp_ui_scale(251), 250);
    EXPECT_EQ(clamp_ui_scale(130), 130);
    struct Step {
        int from, direction, to;
    };
    // A value between two steps goes to the next one in the given direction: 130 goes up to 150 or
    // down to 125. At an end, or already beyond it, the value stays, so 300 going up is not pulled
    // back to 250. Direction 0 changes nothing.
    const Step steps[] = {{130, 1, 150}, {250, 1, 250}, {300, 1, 300},  {130, -1, 125},
                          {75, -1, 75},  {60, -1, 60},  {250, -1, 200}, {130, 0, 130}};
    for (const auto& s : steps)
        EXPECT_EQ(ui_scale_steps(s.from, s.direction), s.to) << s.from << " " << s.direction;
    const std::pair<int, int> heights[] = {{0, 0},      {720, 75},   {864, 100}, {1080, 125},
                                           {1440, 175}, {1944, 200}, {2160, 250}};
    for (const auto& [height, scale] : heights)
        EXPECT_EQ(ui_scale_for_height(height), scale) << height;
    // The factor times 100 goes to the nearest multiple of 5 and is then held between 75 and 250:
    // 1.125 gives 112.5, which rounds up to 115. A factor of 0 or less counts as 100.
    const std::pair<float, int> factors[] = {{1.0F, 100}, {1.1F, 110}, {1.125F, 115}, {1.5F, 150},
                                             {0.5F, 75},  {3.0F, 250}, {0.0F, 100},   {-1.0F, 100}};
    for (const auto& [factor, scale] : factors)
        EXPECT_EQ(ui_scale_for_display_scale(factor), scale) << factor;
    // With auto, a display factor of 1 lets the height decide, so 1080 gives 125, while a factor
    // of 2 gives 200. A scale that is set, such as 90, wins over both.
    EXPECT_EQ(effective_ui_scale(0, 1.0F, 1080), 125);
    EXPECT_EQ(effective_ui_scale(0, 2.0F, 1080), 200);
    EXPECT_EQ(effective_ui_scale(90, 2.0F, 1080), 90);
    // The sides ask for 330 + 500 = 830 of 1000 and are shrunk in proportion to 600. The left one
    // gets 330 * 600 / 830 = 238.6, a share of 0.2386. The right one gets 361.4, counted against
    // the 761.4 that remain beside the left, so 0.4747. The bottom is 230 / 800 = 0.2875.
    const DockProportions dock = dock_proportions(1000, 800, 330, 500, 230);
    EXPECT_NEAR(dock.left, 0.2386, 1e-4);
    EXPECT_NEAR(dock.right, 0.4747, 1e-4);
    EXPECT_NEAR(dock.bottom, 0.2875, 1e-6);
    // A difference of one pixel is tolerated and one of two is not.
    EXPECT_FALSE(dock_needs_relayout(1001, 800, 1000, 800));
    EXPECT_TRUE(dock_needs_relayout(1000, 798, 1000, 800));
}
