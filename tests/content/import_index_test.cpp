/*
 * Checks how write_import_json turns the editions in a data folder into an ImportResult and an
 * import.json. The helpers build an Edition in memory and write it as a manifest and an import
 * record under editions/, so no real game data is needed. Each test then runs the index over that
 * folder and checks the order of editions, the primary, the music source and the warnings. JSON
 * content is checked by running jq on the written file.
 */
#include <vlm/content/import_index.hpp>
#include <vlm/content/part_file.hpp>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vlm::content;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;
using vlm::test::write_file;

// 64 characters is the length of a SHA-256 in hex. Equal letters stand for equal content, which is
// what makes two maps count as duplicates.
std::string digest(char c) {
    return std::string(64, c);
}

/// An edition whose map folders are given as (folder, names below it) with one digest for all.
Edition edition(const std::string& id, std::int32_t priority,
                const std::vector<std::pair<std::string, std::vector<std::string>>>& maps, char map_digest = 'c') {
    Edition e;
    e.id = id;
    e.name = "Name of " + id;
    e.language = "de";
    e.medium = "cd";
    e.priority = priority;
    e.exe = "GAME.EXE";
    e.exe_size = 1;
    e.exe_sha256 = digest('e');
    e.files.push_back({"GAME.EXE", FileKind::game, 1, digest('e')});
    for (const auto& [folder, names] : maps)
        for (const std::string& name : names)
            e.files.push_back({folder + "/" + name, FileKind::map, 1, digest(map_digest)});
    // Names arrive in the caller's order, where AV.DAT comes last; sorting by path puts it ahead
    // of MA.DAT within its folder.
    std::sort(e.files.begin(), e.files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return e;
}

/// Puts an imported edition into the data folder under `folder`.
void place(const fs::path& target, const std::string& folder, const Edition& e, bool complete = true, int tracks = 0) {
    const fs::path dir = target / "editions" / folder;
    write_whole_file(dir / "manifest.tsv", write_edition_manifest(e));
    ImportRecord record;
    record.edition = e.id;
    record.complete = complete;
    record.imported = "2026-01-01T00:00:00Z";
    record.files = e.files.size();
    // Track numbers start at 2, so tracks = 3 records tracks 2, 3 and 4, and 0 leaves the record
    // without audio.
    for (int t = 2; t < 2 + tracks; ++t)
        record.audio[t] = {t, 1, digest('p'), 1, digest('f'), true};
    write_import_record(dir / "imported.tsv", record);
}

// The four M files decide whether a map can be a duplicate; AV.DAT is the file its name is read
// from. The MAP2 lists leave out MH.DAT.
const std::vector<std::string> four = {"MA.DAT", "MB.DAT", "MH.DAT", "MR.DAT", "AV.DAT"};

TEST(ImportIndex, PriorityDecidesPrimaryAndOriginalMaps) {
    TempDir dir;
    const fs::path target = dir.path();
    place(target, "de-cd", edition("de-cd", 2, {{"MAP1", four}, {"MAP2", {"MA.DAT", "MB.DAT", "MR.DAT"}}}), true, 0);
    // Folder name and id differ: paths and map names follow the folder.
    place(target, "renamed", edition("en-cd", 1, {{"MAP1", four}, {"MAP2", {"MA.DAT", "MB.DAT", "MR.DAT"}}}), true, 0);
    // Ties with de-cd at priority 2 and is the only edition with audio tracks, so it supplies the
    // music without being primary.
    place(target, "fr-cd", edition("fr-cd", 2, {{"MAP3", four}}, 'd'), true, 3);
    // Priority 0 would put this edition first, but its record is not complete, so it must not
    // appear at all.
    place(target, "half", edition("it-cd", 0, {}), false);
    // The record says complete but the manifest cannot be read: the edition is left out, with
    // neither an exception nor a warning.
    write_file(target / "editions/broken/imported.tsv", "status\tcomplete\n");
    write_file(target / "editions/broken/manifest.tsv", "format\t9\n");
    // The name starts at byte 32. The replacement is 14 bytes for 14, so the file stays 48 bytes
    // long; the two trailing spaces are cut from the reported name.
    std::string av(48, '\0');
    // The name in the game's code page: 0x66 is its Ä, a control code has no character.
    av.replace(32, 14, "\x66RGER \x01 HALL  ");
    write_file(target / "editions/renamed/files/MAP1/AV.DAT", av);
    // Only 40 bytes, too short to hold the whole name field, so the map gets an empty name instead
    // of a run of A's.
    write_file(target / "editions/de-cd/files/MAP1/AV.DAT", std::string(40, 'A'));

    ImportResult result;
    std::vector<std::string> warnings;
    // The database is empty, so the priorities come from the manifests.
    write_import_json(target, EditionDb{}, {"it-cd"}, result, [&](std::string w) { warnings.push_back(w); });
    EXPECT_EQ(result.available, (std::vector<std::string>{"en-cd", "de-cd", "fr-cd"}));
    EXPECT_EQ(result.primary, "en-cd");
    EXPECT_EQ(result.music, "cd-audio:fr-cd");
    EXPECT_TRUE(warnings.empty());
    std::vector<std::string> maps;
    for (const MapReport& m : result.maps)
        maps.push_back(m.edition + "|" + m.folder + "|" + m.name + "|" + m.duplicate_of);
    EXPECT_EQ(maps, (std::vector<std::string>{
                        "en-cd|MAP1|\xC3\x84RGER \xEF\xBF\xBD HALL|",
                        "en-cd|MAP2||",
                        "de-cd|MAP1||en-cd/MAP1",
                        "de-cd|MAP2||", // three of the four files: never a duplicate
                        "fr-cd|MAP3||",
                    }));

    const std::string json = read_file(target / "import.json");
    EXPECT_TRUE(json.ends_with("}\n"));
    // With -e, jq exits with 0 only if the last result is neither false nor null, so the exit code
    // carries the outcome of the comparison.
    const auto jq = [&](const std::string& filter) { return run_tool({"jq", "-e", filter}, {}, json).exit_code; };
    EXPECT_EQ(jq(R"(.format == 1 and .primary == "en-cd" and .music == "cd-audio:fr-cd")"), 0);
    EXPECT_EQ(jq(R"([.editions[].path] == ["editions/renamed", "editions/de-cd", "editions/fr-cd"])"), 0);
    EXPECT_EQ(jq(R"(.editions[2].audio_tracks == 3 and .editions[0].imported == "2026-01-01T00:00:00Z")"), 0);
    // An empty duplicate_of in the result becomes null in the JSON.
    EXPECT_EQ(jq(R"(.maps[0].duplicate_of == null and .maps[2].duplicate_of == "en-cd/MAP1")"), 0);
    EXPECT_EQ(jq(R"(.updated | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$"))"), 0);
}

TEST(ImportIndex, DatabasePriorityAndMissingCdMusic) {
    TempDir dir;
    const fs::path target = dir.path();
    // Placed before a-cd with the same priority, yet listed after it: the order of placing does
    // not count.
    place(target, "b", edition("b-cd", 1, {}));
    place(target, "a", edition("a-cd", 1, {}));
    ImportResult result;
    std::vector<std::string> warnings;
    // Both ids show up in the warning, though x has no folder here.
    write_import_json(target, EditionDb{}, {"b-cd", "x"}, result, [&](std::string w) { warnings.push_back(w); });
    EXPECT_EQ(result.available, (std::vector<std::string>{"a-cd", "b-cd"}));
    EXPECT_EQ(result.music, "opl:a-cd");
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "b-cd, x: no CD image among the sources, so there is no CD music; add a CD image of the "
                            "game to the import (a CD drive cannot be read as audio yet)"}));

    EditionDb db;
    // Priority 0 in the database overrides the 1 in the placed manifest, which moves b-cd ahead of
    // a-cd.
    db.add(edition("b-cd", 0, {}));
    // The warning callback is empty here, and no ids are passed.
    write_import_json(target, db, {}, result, {});
    EXPECT_EQ(result.primary, "b-cd");

    TempDir empty;
    // The result still holds the previous run's values, so the empty fields below show that they
    // are reset. The warning count stays at 1 because a folder without editions adds none, even
    // with b-cd named.
    write_import_json(empty.path(), db, {"b-cd"}, result, [&](std::string w) { warnings.push_back(w); });
    EXPECT_TRUE(result.available.empty());
    EXPECT_EQ(result.primary, "");
    EXPECT_EQ(result.music, "");
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(run_tool({"jq", "-e", ".editions == [] and .maps == []"}, {}, read_file(empty / "import.json")).exit_code,
              0);
}

} // namespace
