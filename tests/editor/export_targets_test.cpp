#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>

#include <vlm/core/os.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/export_target.hpp>
#include <vlm/mods/original_files.hpp>
#include <vlm/save/save_set.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace vlm::editor {
namespace {

namespace fs = std::filesystem;

/// Every file below a folder with its bytes, by path relative to it.
std::map<std::string, std::string> files_below(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out[fs::relative(entry.path(), folder).string()] = vlm::test::read_file(entry);
    return out;
}

/// The names whose bytes differ between two listings, or that only one has.
std::string changed_names(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string out;
    for (const auto& [name, bytes] : a)
        if (!b.contains(name) || b.at(name) != bytes) out += name + " ";
    for (const auto& [name, bytes] : b)
        if (!a.contains(name)) out += name + " (gone) ";
    return out;
}

/// A DOSBox drive C with the installed game's folder, and a map folder the editor saved.
struct DosboxFixture {
    vlm::test::TempDir dir;
    fs::path drive = dir / "C";
    fs::path game = drive / "KELDMARK" / "R9";
    fs::path map = dir / "M";
    std::unique_ptr<Document> doc = Document::create_blank(Tables{}, 3, "SLOT MAP");

    DosboxFixture() {
        fs::create_directories(game);
        EXPECT_TRUE(doc->save(map).problems.empty());
    }
};

/// The package settings of the fixture's map.
PackageSettings slot_map_package() {
    PackageSettings settings;
    settings.id = "slot_map";
    settings.author = "A. Author";
    settings.license = "CC0-1.0";
    settings.version = "1.0.0";
    return settings;
}

// An export never writes through a link at its target folder: it would land wherever the link
// leads. The link is refused before anything is written, with or without the confirmation.
TEST(ExportTargets, RefuseALinkAtTheTargetFolder) {
    DosboxFixture f;
    const fs::path elsewhere = f.dir / "elsewhere";
    fs::create_directories(elsewhere);
    const mods::OriginalFiles originals;
    struct Case {
        std::string name;
        std::function<ExportResult(const fs::path& target, bool force)> run;
        fs::path target; ///< where the link goes
    };
    const Case cases[] = {
        {"map export --as map",
         [&](const fs::path& t, bool force) {
             return export_map(*f.doc, t, {{}, force});
         },
         f.dir / "out" / "MAP03"},
        {"map export --as save",
         [&](const fs::path& t, bool force) {
             return export_scenario_save(*f.doc, t, {{}, force}, {});
         },
         f.dir / "out" / "SAV01"},
        {"map export --as package",
         [&](const fs::path& t, bool force) {
             return export_package(*f.doc, t, slot_map_package(), originals, {{}, force});
         },
         f.dir / "out" / "slot_map"},
        {"map dosbox", [&](const fs::path&, bool force) { return copy_to_dosbox(f.map, f.drive, 3, force); },
         f.game / "MAP03"},
    };
    for (const Case& c : cases) {
        for (const bool force : {false, true}) {
            for (const std::string_view trailing : {"", "/"}) {
                SCOPED_TRACE(fmt::format("{} force={} '{}'", c.name, force, trailing));
                fs::remove_all(c.target);
                fs::create_directories(c.target.parent_path());
                fs::create_directory_symlink(elsewhere, c.target);
                const fs::path given = c.target.string() + std::string(trailing);
                const ExportResult result = c.run(given, force);
                EXPECT_FALSE(result.ok);
                const fs::path named = c.name == "map dosbox" ? c.target : given;
                EXPECT_NE(result.message.find(fmt::format("'{}' is a link; give the folder itself", named.string())),
                          std::string::npos)
                    << result.message;
                EXPECT_TRUE(fs::is_symlink(c.target));
                EXPECT_TRUE(fs::is_empty(elsewhere));
                EXPECT_EQ(check_export_target(given, force),
                          fmt::format("'{}' is a link; give the folder itself", given.string()));
            }
        }
    }
}

// The source of a copy to DOSBox is checked whole before the slot is touched: a link, a special
// file or a file over the reader's limit is refused, and the slot stays absent.
TEST(ExportTargets, DosboxChecksTheSourceBeforeWriting) {
    DosboxFixture f;
    vlm::test::write_file(f.dir / "notes.txt", "not json at all");
    const std::string sidecar = (f.map / "VELMORA.JSON").string();
    const auto sparse = [](const fs::path& path, std::uint64_t size) {
        fs::remove(path);
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, size);
    };
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string problem;
    };
    const Case cases[] = {
        {"sidecar link to a text file",
         [&] {
             fs::remove(sidecar);
             fs::create_symlink(f.dir / "notes.txt", sidecar);
         },
         sidecar + ": a link; only the map folder's own files are copied"},
        {"sidecar pipe",
         [&] {
             fs::remove(sidecar);
             ASSERT_EQ(::mkfifo(sidecar.c_str(), 0600), 0);
         },
         sidecar + ": not a regular file"},
        {"sidecar over 64 MiB", [&] { sparse(sidecar, (std::uint64_t{64} << 20) + 1); },
         sidecar + ": 67108865 bytes, more than the limit of 67108864"},
        {"map marker over 1 MiB", [&] { sparse(f.map / "MAP", (std::uint64_t{1} << 20) + 1); },
         (f.map / "MAP").string() + ": 1048577 bytes, more than the limit of 1048576"},
        {"map file link",
         [&] {
             const std::string bytes = vlm::test::read_file(f.map / "AV.DAT");
             vlm::test::write_file(f.dir / "av", bytes);
             fs::remove(f.map / "AV.DAT");
             fs::create_symlink(f.dir / "av", f.map / "AV.DAT");
         },
         (f.map / "AV.DAT").string() + ": a link; only the map folder's own files are copied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(f.map);
        ASSERT_TRUE(f.doc->save(f.map).problems.empty());
        c.make();
        const ExportResult result = copy_to_dosbox(f.map, f.drive, 3, false);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, "copy to DOSBox refused: " + c.problem);
        EXPECT_TRUE(fs::is_empty(f.game));
    }
}

// A copy into a slot that holds more than map files goes in place, but as one set: a disk that
// fills up half way leaves every old map file of the slot as it was, and no part file.
TEST(ExportTargets, DosboxForceKeepsTheOldSlotWholeOnAFailure) {
    DosboxFixture f;
    ASSERT_TRUE(copy_to_dosbox(f.map, f.drive, 3, false).ok);
    const fs::path slot = f.game / "MAP03";
    vlm::test::write_file(slot / "NOTES.TXT", "the user's own file");
    const auto before = files_below(slot);

    auto other = Document::create_blank(Tables{}, 3, "OTHER MAP");
    const fs::path map = f.dir / "other";
    ASSERT_TRUE(other->save(map).problems.empty());
    std::uint64_t total = 0;
    for (const auto& [name, bytes] : files_below(map))
        total += bytes.size();
    for (const std::uint64_t allowed : {std::uint64_t{0}, total / 2, total - 1}) {
        SCOPED_TRACE(allowed);
        os::limit_written_bytes(allowed);
        const ExportResult failed = copy_to_dosbox(map, f.drive, 3, true);
        os::limit_written_bytes(std::nullopt);
        EXPECT_FALSE(failed.ok);
        EXPECT_NE(failed.message.find("No space left on device"), std::string::npos) << failed.message;
        const auto after = files_below(slot);
        EXPECT_TRUE(after == before) << after.size() << " " << before.size() << " " << changed_names(after, before);
    }
    const ExportResult copied = copy_to_dosbox(map, f.drive, 3, true);
    ASSERT_TRUE(copied.ok) << copied.message;
    EXPECT_EQ(vlm::test::read_file(slot / "AV.DAT"), vlm::test::read_file(map / "AV.DAT"));
    EXPECT_EQ(vlm::test::read_file(slot / "NOTES.TXT"), "the user's own file");
}

/// Whether the text holds a byte that would move a terminal or start a new log line.
bool has_control_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A folder name with ESC, BEL or a newline reaches neither the terminal nor the log raw, and a write
// that fails names the folder the user gave, never the hidden folder the files go into first.
TEST(ExportTargets, MessagesShowTheGivenTargetWithItsControlBytesEscaped) {
    DosboxFixture f;
    const mods::OriginalFiles originals;
    struct Case {
        std::string name;
        std::function<ExportResult(const fs::path& target, bool force)> run;
    };
    const Case cases[] = {
        {"map",
         [&](const fs::path& t, bool force) {
             return export_map(*f.doc, t, {{}, force});
         }},
        {"save",
         [&](const fs::path& t, bool force) {
             return export_scenario_save(*f.doc, t, {{}, force}, {});
         }},
        {"package",
         [&](const fs::path& t, bool force) {
             return export_package(*f.doc, t, slot_map_package(), originals, {{}, force});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = f.dir / ("out-" + c.name) / "M\x1b[31m\x07\nX";
        const std::string escaped = (target.parent_path() / "M\\x1b[31m\\x07\\x0aX").string();

        vlm::test::LogCapture log;
        os::limit_written_bytes(0);
        const ExportResult full = c.run(target, false);
        os::limit_written_bytes(std::nullopt);
        EXPECT_FALSE(full.ok);
        EXPECT_NE(full.message.find(escaped), std::string::npos) << full.message;
        EXPECT_NE(full.message.find("No space left on device"), std::string::npos) << full.message;
        EXPECT_FALSE(has_control_byte(full.message)) << full.message;
        for (const std::string& line : log.lines()) {
            EXPECT_EQ(line.find(".part"), std::string::npos) << line;
            EXPECT_FALSE(has_control_byte(line)) << line;
        }

        const ExportResult written = c.run(target, false);
        ASSERT_TRUE(written.ok) << written.message;
        EXPECT_NE(written.message.find(escaped), std::string::npos) << written.message;
        EXPECT_FALSE(has_control_byte(written.message)) << written.message;

        const ExportResult refused = c.run(target, false);
        EXPECT_FALSE(refused.ok);
        EXPECT_NE(refused.message.find(escaped + " exists and is not empty"), std::string::npos) << refused.message;
        EXPECT_FALSE(has_control_byte(refused.message)) << refused.message;
    }

    // The copy into a DOSBox slot names its source the same way.
    const fs::path odd = f.dir / "M\x1b\nX";
    fs::rename(f.map, odd);
    const ExportResult copied = copy_to_dosbox(odd, f.drive, 3, false);
    ASSERT_TRUE(copied.ok) << copied.message;
    EXPECT_NE(copied.message.find((f.dir / "M\\x1b\\x0aX").string()), std::string::npos) << copied.message;
    EXPECT_FALSE(has_control_byte(copied.message)) << copied.message;
}

// A target folder that is a mount's root (a container volume, a bind mount) cannot be renamed: each
// writer of a folder writes it file by file, as it writes a folder that holds other files, decided
// before the set is built, and warns that a kill can leave it mixed. The same empty folder that is
// no mount is built whole beside it and swapped in.
TEST(ExportTargets, AMountPointIsWrittenFileByFile) {
    DosboxFixture f;
    const mods::OriginalFiles originals;
    const save::SaveSet set = f.doc->save_set();
    struct Case {
        std::string name;
        std::function<bool()> run; ///< whether the write succeeded
        fs::path target;
    };
    const fs::path out = f.dir / "out";
    const Case cases[] = {
        {"map export --as map",
         [&] {
             return export_map(*f.doc, out / "MAP03", {{}, true}).ok;
         },
         out / "MAP03"},
        {"map export --as save",
         [&] {
             return export_scenario_save(*f.doc, out / "SAV01", {{}, true}, {}).ok;
         },
         out / "SAV01"},
        {"map export --as package",
         [&] {
             return export_package(*f.doc, out / "slot_map", slot_map_package(), originals, {{}, true}).ok;
         },
         out / "slot_map"},
        {"map edit --out, save newgame",
         [&] { return write_set_folder(set, out / "EDIT", save::WriteKind::map).problems.empty(); }, out / "EDIT"},
        {"map dosbox", [&] { return copy_to_dosbox(f.map, f.drive, 3, true).ok; }, f.game / "MAP03"},
    };
    for (const Case& c : cases) {
        for (const bool mounted : {false, true}) {
            SCOPED_TRACE(c.name + (mounted ? " on a mount point" : ""));
            vlm::test::LogCapture log;
            fs::remove_all(c.target);
            fs::create_directories(c.target);
            struct stat before {};
            ASSERT_EQ(::stat(c.target.c_str(), &before), 0);
            const std::vector<std::string> beside = vlm::test::names_in(c.target.parent_path());
            bool asked_first = false;
            os::set_mount_point_check([&](const fs::path& path) {
                if (path != c.target) return false;
                asked_first = fs::is_empty(c.target) && vlm::test::names_in(c.target.parent_path()) == beside;
                return mounted;
            });
            const bool ok = c.run();
            os::set_mount_point_check({});
            EXPECT_TRUE(ok);
            EXPECT_TRUE(asked_first) << "decided before the set is built";
            struct stat after {};
            ASSERT_EQ(::stat(c.target.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino == before.st_ino, mounted) << "written in place only on a mount point";
            EXPECT_FALSE(fs::is_empty(c.target));
            EXPECT_EQ(vlm::test::names_in(c.target.parent_path()), beside);
            // Logged where it is decided; a map export logs its notes once more.
            EXPECT_EQ(log.lines_with(c.target.string() + " is a mount point: it is written file by file, so a kill "
                                                         "while it is written can leave it with old and new files "
                                                         "mixed")
                          .empty(),
                      !mounted);
        }
    }
}

} // namespace
} // namespace vlm::editor
