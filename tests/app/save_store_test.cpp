#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <vlm/app/save_store.hpp>
#include <vlm/formats/png.hpp>

#include "../core/bind_mount.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm::app;
using vlm::test::LogCapture;
using vlm::test::read_file;
using vlm::test::TempDir;
using vlm::test::write_file;

namespace {

/// A writer that puts one file of the given text into the folder, or reports a problem.
SlotWriter writes(std::string text) {
    return [text](const fs::path& folder) {
        write_file(folder / "AV.DAT", text);
        return vlm::save::IoReport{};
    };
}

bool has(const fs::path& path) {
    return fs::exists(path);
}

std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, std::uint8_t type) {
    const std::uint32_t channels = type == 6 ? 4 : type == 2 ? 3 : 1;
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * channels);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i);
    std::optional<vlm::formats::Palette> palette;
    if (type == 3) palette = vlm::formats::Palette{};
    return vlm::formats::encode_png(width, height, type, 8, std::uint64_t{width} * channels, pixels, palette);
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

} // namespace

TEST(SlotMeta, ReadsWhatItWrites) {
    const SlotMeta meta{"Mein Spiel", "TWINTON", -12, "2026-04-01T10:00:00Z", 7};
    const std::string text = slot_meta_to_json(meta);
    EXPECT_EQ(text, "{\n  \"version\": 1,\n  \"label\": \"Mein Spiel\",\n  \"map_name\": \"TWINTON\",\n"
                    "  \"company_value\": -12,\n  \"saved_at\": \"2026-04-01T10:00:00Z\",\n  \"sequence\": 7\n}\n");
    EXPECT_EQ(slot_meta_from_json(text), meta);
}

TEST(SlotMeta, ReadsMembersTolerantly) {
    struct Case {
        std::string json;
        std::optional<SlotMeta> meta;
    };
    const Case cases[] = {
        {R"({"label":"ABCDEFGHIJKLMNOPQRSTUVWXYZ"})", SlotMeta{"ABCDEFGHIJKLMNOPQRST", "", 0, "", 0}},
        // "Ö" takes bytes 20 and 21: the cut falls before it, not inside it.
        {"{\"map_name\":\"ABCDEFGHIJKLMNOPQRS\xc3\x96Z\"}", SlotMeta{"", "ABCDEFGHIJKLMNOPQRS", 0, "", 0}},
        {"{\"label\":\"ABCDEFGHIJKLMNOPQR\xc3\x96Z\"}", SlotMeta{"ABCDEFGHIJKLMNOPQR\xc3\x96", "", 0, "", 0}},
        {R"({"label":12,"map_name":null,"saved_at":["x"]})", SlotMeta{}},
        {R"({"sequence":-5,"company_value":-12})", SlotMeta{"", "", -12, "", 0}},
        {R"({"sequence":12.0})", SlotMeta{}},
        {R"({"sequence":1e3})", SlotMeta{}},
        {R"({"sequence":9223372036854775808})", SlotMeta{}},
        {R"({"sequence":"3"})", SlotMeta{}},
        {R"({"version":2,"sequence":2,"other":true})", SlotMeta{"", "", 0, "", 2}},
        {R"([1,2])", std::nullopt},
        {R"({"label":)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(slot_meta_from_json(c.json), c.meta);
    }
}

TEST(SlotMeta, FileOfAtMost64KiBIsRead) {
    LogCapture log;
    TempDir dir;
    const std::string head = R"({"label":"big","pad":")";
    const std::string body = head + std::string(65'536 - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(body.size(), 65'536u);
    write_file(dir / "a" / "SLOT.JSON", body);
    EXPECT_EQ(read_slot_meta(dir / "a")->label, "big");
    write_file(dir / "b" / "SLOT.JSON", body + " ");
    EXPECT_FALSE(read_slot_meta(dir / "b"));
    EXPECT_EQ(log.lines_with("SLOT.JSON has 65537 bytes; ignored").size(), 1u);
    EXPECT_FALSE(read_slot_meta(dir / "missing"));
}

TEST(SlotWrite, ReplacesTheWholeFolder) {
    LogCapture log;
    TempDir dir;
    const fs::path slot = dir / "saves" / "SAV01";
    const auto thumb = png_of(64, 60, 6);
    std::string error;
    ASSERT_TRUE(write_slot_atomic(slot, writes("one"), SlotMeta{"a", "m", 1, "t", 0}, thumb, &error)) << error;
    EXPECT_FALSE(has(dir / "saves" / "SAV01.old"));
    EXPECT_EQ(read_file(slot / "AV.DAT"), "one");
    EXPECT_TRUE(has(slot / "THUMB.PNG"));
    EXPECT_EQ(read_slot_meta(slot)->label, "a");

    // A trailing separator names the same slot; the old thumbnail goes with the old folder.
    ASSERT_TRUE(write_slot_atomic(dir / "saves" / "SAV01/", writes("two"), SlotMeta{"b", "m", 2, "t", 0}, {}, &error));
    EXPECT_EQ(read_file(slot / "AV.DAT"), "two");
    EXPECT_FALSE(has(slot / "THUMB.PNG"));
    EXPECT_EQ(read_slot_meta(slot)->label, "b");
    EXPECT_FALSE(has(dir / "saves" / "SAV01.new"));
    EXPECT_FALSE(has(dir / "saves" / "SAV01.old"));
    EXPECT_EQ(log.lines_with("save written atomically to").size(), 2u);

    // A save of the Classic mode swaps the folder too, without the slot's own files.
    ASSERT_TRUE(write_slot_atomic(slot, writes("three"), &error));
    EXPECT_EQ(read_file(slot / "AV.DAT"), "three");
    EXPECT_FALSE(has(slot / "SLOT.JSON"));
}

// Only a folder is replaced as a slot: a device, a pipe or a file at the slot's name stays what it
// was, and the write fails naming it.
TEST(SlotWrite, RefusesWhatIsNoFolder) {
    TempDir dir;
    const fs::path pipe = dir / "PIPE01", file = dir / "FILE01";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    vlm::test::write_file(file, "the user's own file");
    for (const fs::path& slot : {pipe, file}) {
        SCOPED_TRACE(slot.string());
        const auto kind = fs::symlink_status(slot).type();
        std::string error;
        EXPECT_FALSE(write_slot_atomic(slot, writes("new"), SlotMeta{}, {}, &error));
        EXPECT_EQ(error, slot.string() + " is not a folder");
        EXPECT_EQ(fs::symlink_status(slot).type(), kind);
        EXPECT_FALSE(has(slot.string() + ".old"));
    }
    EXPECT_EQ(read_file(file), "the user's own file");
}

TEST(SlotWrite, FailedWriterLeavesTheSlot) {
    LogCapture log;
    TempDir dir;
    const fs::path slot = dir / "SAV02";
    ASSERT_TRUE(write_slot_atomic(slot, writes("old"), SlotMeta{}, {}, nullptr));
    const SlotWriter failing = [](const fs::path& folder) {
        write_file(folder / "AV.DAT", "half");
        vlm::save::IoReport report;
        report.problems.push_back({"MB.DAT", vlm::save::IoProblemKind::unreadable, 0, 0, "disk full"});
        report.failed = true;
        return report;
    };
    std::string error;
    EXPECT_FALSE(write_slot_atomic(slot, failing, SlotMeta{}, {}, &error));
    EXPECT_EQ(error, "MB.DAT: disk full");
    EXPECT_EQ(read_file(slot / "AV.DAT"), "old");
    EXPECT_FALSE(has(dir / "SAV02.new"));
    EXPECT_EQ(log.lines_with("save to " + slot.string() + " failed: MB.DAT: disk full").size(), 1u);
}

// A slot folder that is a mount point (a bind mount, a container volume) cannot be moved aside: the
// game's slot writer fails as with any other failed move aside, before it touches the slot, and
// never writes the slot file by file.
TEST(SlotWrite, AMountPointSlotCannotBeMovedAside) {
    TempDir dir;
    const fs::path volume = dir / "volume" / "SAV03";
    ASSERT_TRUE(write_slot_atomic(volume, writes("old"), SlotMeta{}, {}, nullptr));
    const fs::path slot = dir / "saves" / "SAV03";
    fs::create_directories(slot);
    // In the system's words, whatever the locale.
    const std::string busy =
        "cannot move the old save aside: " + std::make_error_code(std::errc::device_or_resource_busy).message();
    std::string skipped;
    const auto code = vlm::test::run_with_bind_mount(
        volume, slot,
        [&] {
            std::string error;
            const bool written = write_slot_atomic(slot, writes("new"), SlotMeta{}, {}, &error);
            return (written ? 1 : 0) + (error == busy ? 0 : 2) + (read_file(slot / "AV.DAT") == "old" ? 0 : 4) +
                   (has(dir / "saves" / "SAV03.new") ? 8 : 0);
        },
        skipped);
    if (!code) GTEST_SKIP() << skipped;
    EXPECT_EQ(*code, 0) << "1: written, 2: another failure, 4: the slot changed, 8: a .new folder stayed";
    EXPECT_EQ(read_file(volume / "AV.DAT"), "old");
    EXPECT_TRUE(fs::is_empty(slot)) << "the mount is gone with the child";
}

namespace {

/// Every file below the folder with its bytes, by path relative to it.
std::map<std::string, std::string> folder_bytes(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
    return files;
}

} // namespace

TEST(SlotWrite, ClassicSaveReplacesOrKeepsTheWholeSlot) {
    enum class Writer { writes, fails, throws };
    struct Case {
        bool modern_before; ///< the slot holds a Modern save with its SLOT.JSON and THUMB.PNG
        Writer writer;
    };
    // clang-format off
    const Case cases[] = {
        {false, Writer::fails}, {true, Writer::fails}, {true, Writer::throws},
        {false, Writer::writes}, {true, Writer::writes},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "modern " << c.modern_before << " writer " << static_cast<int>(c.writer));
        LogCapture log;
        TempDir dir;
        const fs::path slot = dir / "SAV01";
        write_file(slot / "AV.DAT", "old av");
        write_file(slot / "MB.DAT", "old mb");
        if (c.modern_before) {
            write_file(slot / "SLOT.JSON", slot_meta_to_json(SlotMeta{"mine", "m", 1, "t", 0}));
            write_bytes(slot / "THUMB.PNG", png_of(64, 60, 6));
        }
        const auto before = folder_bytes(slot);
        // A failing or interrupted writer has already overwritten some files in what it was given.
        const SlotWriter writer = [&c](const fs::path& folder) {
            write_file(folder / "AV.DAT", "new av");
            if (c.writer == Writer::throws) throw std::runtime_error("interrupted");
            vlm::save::IoReport report;
            if (c.writer == Writer::fails) {
                report.problems.push_back({"MB.DAT", vlm::save::IoProblemKind::unreadable, 0, 0, "disk full"});
                report.failed = true;
            }
            return report;
        };
        if (c.writer == Writer::throws) {
            EXPECT_THROW(write_slot_atomic(slot, writer, nullptr), std::runtime_error);
            recover_slot(slot);
        } else {
            EXPECT_EQ(write_slot_atomic(slot, writer, nullptr), c.writer == Writer::writes);
        }
        if (c.writer == Writer::writes)
            EXPECT_EQ(folder_bytes(slot), (std::map<std::string, std::string>{{"AV.DAT", "new av"}}));
        else
            EXPECT_EQ(folder_bytes(slot), before);
        EXPECT_FALSE(has(dir / "SAV01.new"));
        EXPECT_FALSE(has(dir / "SAV01.old"));
    }
}

TEST(SlotWrite, StaleFoldersGoBeforeTheWrite) {
    LogCapture log;
    TempDir dir;
    const fs::path slot = dir / "SAV03";
    write_file(slot / "AV.DAT", "current");
    write_file(dir / "SAV03.old" / "AV.DAT", "stale");
    write_file(dir / "SAV03.new" / "AV.DAT", "half");
    // Loading keeps the stale ".old" beside a present slot; the next write removes it.
    EXPECT_TRUE(recover_slot(slot));
    EXPECT_TRUE(has(dir / "SAV03.old"));
    EXPECT_EQ(read_file(slot / "AV.DAT"), "current");
    ASSERT_TRUE(write_slot_atomic(slot, writes("new"), SlotMeta{}, {}, nullptr));
    EXPECT_FALSE(has(dir / "SAV03.old"));
    EXPECT_EQ(read_file(slot / "AV.DAT"), "new");
}

TEST(SlotRecovery, Table) {
    struct Case {
        bool slot, old, fresh;
        bool result;
        std::string after; ///< the slot's AV.DAT afterwards, "" without a slot
        bool old_after;
    };
    // clang-format off
    //   slot   .old   .new   result after    .old after
    const Case cases[] = {
        {true,  false, false, false, "slot", false},
        {true,  false, true,  true,  "slot", false},
        {true,  true,  false, false, "slot", true},
        {true,  true,  true,  true,  "slot", true},
        {false, true,  false, true,  "old",  false},
        {false, true,  true,  true,  "old",  false},
        {false, false, true,  true,  "",     false},
        {false, false, false, false, "",     false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.slot << c.old << c.fresh);
        LogCapture log;
        TempDir dir;
        const fs::path slot = dir / "SAV04";
        if (c.slot) write_file(slot / "AV.DAT", "slot");
        if (c.old) write_file(dir / "SAV04.old" / "AV.DAT", "old");
        if (c.fresh) write_file(dir / "SAV04.new" / "AV.DAT", "new");
        EXPECT_EQ(recover_slot(slot), c.result);
        EXPECT_EQ(has(slot / "AV.DAT") ? read_file(slot / "AV.DAT") : "", c.after);
        EXPECT_EQ(has(dir / "SAV04.old"), c.old_after);
        EXPECT_FALSE(has(dir / "SAV04.new"));
        EXPECT_EQ(log.lines_with("an interrupted write was undone (the previous save is back)").size(),
                  !c.slot && c.old ? 1u : 0u);
        EXPECT_EQ(log.lines_with("a leftover half-written folder was removed").size(), c.fresh ? 1u : 0u);
    }
}

// A set writer outside the game (`save newgame` and the other save commands, an export) killed
// between its two renames, where no exchange rename swaps two folders, leaves the old slot in
// ".<slot>.<pid>.old": without the slot and its ".old", the recovery puts it back, and the slot
// counts as there meanwhile. One that a running writer holds, one that holds anything but a slot's
// own files, one named with id 0, and any beside a slot or its ".old" stay as they are.
TEST(SlotRecovery, ASetWritersAsideFolderComesBack) {
    const std::string dead = vlm::test::ended_process_id();
    enum class Aside { slot_files, held, users_file, link, id_zero, beside_old, beside_slot };
    struct Case {
        Aside aside;
        bool back;
    };
    const Case cases[] = {
        {Aside::slot_files, true}, {Aside::held, false},       {Aside::users_file, false},  {Aside::link, false},
        {Aside::id_zero, false},   {Aside::beside_old, false}, {Aside::beside_slot, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.aside));
        LogCapture log;
        TempDir dir;
        const fs::path slot = dir / "SAV04";
        const fs::path aside = dir / (".SAV04." + (c.aside == Aside::id_zero ? std::string("0") : dead) + ".old");
        write_file(aside / "AV.DAT", "aside");
        write_file(aside / "SLOT.JSON", "{}");
        write_file(aside / "THUMB.PNG", "picture");
        if (c.aside == Aside::users_file) write_file(aside / "notes.txt", "the user's");
        if (c.aside == Aside::link) fs::create_symlink("AV.DAT", aside / "SB.DAT");
        if (c.aside == Aside::beside_old) write_file(dir / "SAV04.old" / "AV.DAT", "old");
        if (c.aside == Aside::beside_slot) write_file(slot / "AV.DAT", "slot");
        std::optional<vlm::test::HeldLock> held;
        if (c.aside == Aside::held) held.emplace(aside);
        EXPECT_EQ(slot_present(slot), c.aside != Aside::id_zero);
        const bool changed = recover_slot(slot);
        EXPECT_EQ(changed, c.back || c.aside == Aside::beside_old);
        EXPECT_EQ(has(aside), !c.back);
        if (c.back) {
            EXPECT_EQ(read_file(slot / "AV.DAT"), "aside");
            EXPECT_EQ(read_file(slot / "THUMB.PNG"), "picture");
        }
        EXPECT_EQ(log.lines_with("an interrupted write was undone (the previous save is back)").size(),
                  c.back || c.aside == Aside::beside_old ? 1u : 0u);
    }
}

// An empty folder at the slot's name holds no save: the previous save that an interrupted write
// left in ".old" or in a set writer's aside takes its place. A removal never follows a link, so a
// ".old" holding a link is put back and a ".new" holding one removed, the link as a link; a special
// file in either makes it no folder the game wrote: it is neither put back nor removed, and a save
// into the slot fails while it is there.
TEST(SlotRecovery, AnEmptySlotFolderIsMissingAndALeftoverWithASpecialFileStays) {
    const std::string dead = vlm::test::ended_process_id();
    enum class Inside { nothing, link, pipe };
    struct Case {
        std::string name;
        std::string leftover; ///< below the slot's folder
        Inside inside;
        std::string after; ///< the slot's AV.DAT afterwards, "" for none
    };
    const Case cases[] = {
        {"the game's .old", "SAV04.old", Inside::nothing, "previous"},
        {"a set writer's aside", ".SAV04." + dead + ".old", Inside::nothing, "previous"},
        {"a .old holding a link", "SAV04.old", Inside::link, "previous"},
        {"a .new holding a link", "SAV04.new", Inside::link, ""},
        {"a .old holding a pipe", "SAV04.old", Inside::pipe, ""},
        {"a .new holding a pipe", "SAV04.new", Inside::pipe, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path slot = dir / "SAV04";
        fs::create_directories(slot);
        const fs::path leftover = dir / c.leftover;
        const fs::path users = dir / "users";
        write_file(users / "SB.DAT", "the user's");
        write_file(leftover / "AV.DAT", "previous");
        if (c.inside == Inside::link) fs::create_directory_symlink(users, leftover / "linked");
        if (c.inside == Inside::pipe) {
            ASSERT_EQ(::mkfifo((leftover / "SB.DAT").c_str(), 0600), 0);
        }
        recover_slot(slot);
        EXPECT_EQ(has(slot / "AV.DAT") ? read_file(slot / "AV.DAT") : "", c.after);
        EXPECT_EQ(has(leftover), c.inside == Inside::pipe);
        if (c.inside == Inside::link && !c.after.empty()) {
            EXPECT_TRUE(fs::is_symlink(slot / "linked"));
        }
        EXPECT_EQ(read_file(users / "SB.DAT"), "the user's");
        if (c.inside == Inside::pipe) {
            std::string error;
            EXPECT_FALSE(write_slot_atomic(slot, writes("new"), &error));
            EXPECT_NE(error.find(leftover.string() + " is in the way"), std::string::npos) << error;
            EXPECT_EQ(read_file(leftover / "AV.DAT"), "previous");
            EXPECT_FALSE(has(slot / "AV.DAT"));
        }
    }
}

// A slot that is a link to a user's folder, or a slot folder holding a link, is saved again and
// again: the link goes aside and is removed as a link, never what it leads to, and the slot becomes
// a folder of the game's own. A ".old" that is a link beside a missing slot is put back as the slot.
TEST(SlotWrite, ALinkedSlotIsSavedAgainAndTheUsersFolderKept) {
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "the slot is a link" : "the slot holds a link");
        LogCapture log;
        TempDir dir;
        const fs::path users = dir / "users";
        write_file(users / "AV.DAT", "the user's save");
        write_file(users / "notes" / "a.txt", "the user's notes");
        const fs::path slot = dir / "saves" / "SAV06";
        if (whole) {
            fs::create_directories(dir / "saves");
            fs::create_directory_symlink(users, slot);
        } else {
            write_file(slot / "AV.DAT", "old");
            fs::create_directory_symlink(users, slot / "linked");
        }
        for (const std::string text : {"one", "two", "three"}) {
            std::string error;
            EXPECT_TRUE(write_slot_atomic(slot, writes(text), SlotMeta{text, "m", 1, "t", 0}, {}, &error)) << error;
            EXPECT_FALSE(fs::is_symlink(slot));
            EXPECT_EQ(read_file(slot / "AV.DAT"), text);
            EXPECT_FALSE(has(dir / "saves" / "SAV06.old"));
            EXPECT_FALSE(fs::is_symlink(dir / "saves" / "SAV06.old"));
        }
        EXPECT_EQ(folder_bytes(users), (std::map<std::string, std::string>{{"AV.DAT", "the user's save"},
                                                                           {"notes/a.txt", "the user's notes"}}));
        EXPECT_EQ(log.lines_with("left as it is").size(), 0u);
    }
    // A slot moved aside as a link and not yet replaced: the link comes back as the slot.
    TempDir dir;
    const fs::path users = dir / "users";
    write_file(users / "AV.DAT", "the user's save");
    fs::create_directory_symlink(users, dir / "SAV07.old");
    EXPECT_TRUE(slot_present(dir / "SAV07"));
    EXPECT_TRUE(recover_slot(dir / "SAV07"));
    EXPECT_TRUE(fs::is_symlink(dir / "SAV07"));
    EXPECT_EQ(read_file(dir / "SAV07" / "AV.DAT"), "the user's save");
    EXPECT_FALSE(fs::is_symlink(dir / "SAV07.old"));
}

TEST(Thumbnail, SamplesEverySecondCellFromRowSix) {
    std::array<std::uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i)
        palette[static_cast<std::size_t>(i) * 3] = static_cast<std::uint8_t>(i);
    TempDir dir;
    std::vector<std::pair<int, int>> asked;
    const auto png = make_thumbnail_png(
        [&](int x, int y) {
            asked.emplace_back(x, y);
            return static_cast<std::uint8_t>(x + y);
        },
        palette.data());
    ASSERT_EQ(asked.size(), 64u * 60u);
    EXPECT_EQ(asked.front(), std::make_pair(0, 6));
    EXPECT_EQ(asked[1], std::make_pair(2, 6));
    EXPECT_EQ(asked.back(), std::make_pair(126, 124));
    write_bytes(dir / "s" / "THUMB.PNG", png);
    const ThumbRgb whole = read_thumbnail(dir / "s", 64, 60);
    ASSERT_EQ(whole.rgb.size(), 64u * 60u * 3u);
    EXPECT_EQ(whole.rgb[0], 6);      // cell (0, 6)
    EXPECT_EQ(whole.rgb[3], 8);      // cell (2, 6)
    EXPECT_EQ(whole.rgb[64 * 3], 8); // cell (0, 8)
    EXPECT_EQ(whole.rgb[1], 0);      // green and blue of palette entries are 0
}

TEST(Thumbnail, ScalesByNearestNeighbour) {
    TempDir dir;
    // Red is the source column, green the source row.
    std::vector<std::uint8_t> rgba;
    for (int r = 0; r < 60; ++r)
        for (int c = 0; c < 64; ++c)
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r), 0, 255});
    write_bytes(dir / "s" / "THUMB.PNG", vlm::formats::encode_rgba_png(64, 60, rgba));
    const ThumbRgb small = read_thumbnail(dir / "s", 24, 16);
    ASSERT_EQ(small.rgb.size(), 1152u);
    const int rows[] = {0, 3, 7, 11, 15, 18, 22, 26, 30, 33, 37, 41, 45, 48, 52, 56};
    const int columns[] = {0, 2, 5, 8, 10, 13, 16, 18, 21, 24, 26, 29, 32, 34, 37, 40, 42, 45, 48, 50, 53, 56, 58, 61};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * 24 + static_cast<std::size_t>(x)) * 3;
            EXPECT_EQ(small.rgb[at], columns[x]);
            EXPECT_EQ(small.rgb[at + 1], rows[y]);
        }
    EXPECT_EQ(read_thumbnail(dir / "s", 128, 120).rgb.size(), 128u * 120u * 3u);
    EXPECT_TRUE(read_thumbnail(dir / "s", 0, 16).rgb.empty());
}

TEST(Thumbnail, RefusesOtherPictures) {
    struct Case {
        std::uint32_t width, height;
        std::uint8_t type;
        bool usable;
        std::string message;
    };
    const Case cases[] = {
        {64, 60, 2, true, ""},
        {64, 60, 3, false, "thumbnail is not a true-colour 64x60 picture; ignored"},
        {65, 60, 6, false, "thumbnail not readable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width * 10 + c.type);
        LogCapture log("app=debug");
        TempDir dir;
        write_bytes(dir / "s" / "THUMB.PNG", png_of(c.width, c.height, c.type));
        EXPECT_EQ(read_thumbnail(dir / "s", 24, 16).rgb.empty(), !c.usable);
        if (!c.message.empty()) {
            EXPECT_EQ(log.lines_with(c.message).size(), 1u);
        }
    }
    TempDir dir;
    EXPECT_TRUE(read_thumbnail(dir / "none", 24, 16).rgb.empty());
}

namespace {

/// Autosave slots 1..3: absent (none), in use without SLOT.JSON (0), or with `meta` and that sequence.
void write_autosaves(const UserDirs& dirs, const std::vector<std::optional<std::uint64_t>>& slots, SlotMeta meta) {
    for (std::uint32_t n = 1; n <= slots.size(); ++n) {
        const auto& s = slots[n - 1];
        if (!s) continue;
        const fs::path folder = slot_folder_name(dirs, {SlotKind::autosave, n});
        write_file(folder / "AV.DAT", "x");
        meta.sequence = *s;
        if (*s != 0) write_file(folder / "SLOT.JSON", slot_meta_to_json(meta));
    }
}

} // namespace

TEST(Autosave, Rotation) {
    struct Case {
        std::vector<std::optional<std::uint64_t>> slots; ///< per AUTO slot: absent, or its sequence (0: no SLOT.JSON)
        std::uint32_t slot;
        std::uint64_t sequence;
    };
    using S = std::optional<std::uint64_t>;
    const Case cases[] = {
        {{S{}, S{}, S{}}, 1, 1},   {{S{1}, S{}, S{}}, 2, 2},   {{S{4}, S{5}, S{6}}, 1, 7},
        {{S{3}, S{}, S{2}}, 2, 4}, {{S{4}, S{0}, S{6}}, 2, 7}, {{S{5}, S{5}, S{6}}, 1, 7},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const UserDirs dirs = make_user_dirs(dir.path(), false);
        write_autosaves(dirs, c.slots, SlotMeta{});
        EXPECT_EQ(choose_autosave_slot(dirs), std::make_pair(c.slot, c.sequence));
    }
}

// Past the largest sequence SLOT.JSON holds the chosen slot gets 3 and the other autosaves with
// metadata 1 and 2 in their present order; one without metadata stays as it is.
TEST(Autosave, RenumbersWhenTheLargestSequenceHasNoSuccessor) {
    constexpr std::uint64_t largest = 9'223'372'036'854'775'807u;
    struct Case {
        std::vector<std::optional<std::uint64_t>> slots; ///< per AUTO slot: absent, or its sequence (0: no SLOT.JSON)
        std::uint32_t slot;
        std::vector<std::optional<std::uint64_t>> after; ///< the others' sequences read back
    };
    using S = std::optional<std::uint64_t>;
    const Case cases[] = {
        {{S{largest}, S{7}, S{largest - 1}}, 2, {S{2}, S{}, S{1}}},
        {{S{largest}, S{}, S{5}}, 2, {S{2}, S{}, S{1}}},
        {{S{largest}, S{0}, S{4}}, 2, {S{2}, S{}, S{1}}},
        {{S{0}, S{largest}, S{}}, 3, {S{}, S{1}, S{}}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const UserDirs dirs = make_user_dirs(dir.path(), false);
        write_autosaves(dirs, c.slots, SlotMeta{"L", "M", 9, "T", 0});
        EXPECT_EQ(choose_autosave_slot(dirs), std::make_pair(c.slot, std::uint64_t{3}));
        for (std::uint32_t n = 1; n <= 3; ++n) {
            if (n == c.slot) continue;
            const auto meta = read_slot_meta(slot_folder_name(dirs, {SlotKind::autosave, n}));
            EXPECT_EQ(meta ? S{meta->sequence} : S{}, c.after[n - 1]) << n;
            if (meta) {
                EXPECT_EQ(meta->label, "L");
                EXPECT_EQ(meta->company_value, 9);
            }
        }
    }
}

TEST(Autosave, Schedule) {
    EXPECT_TRUE(autosave_due(AutosaveMode::quarterly, 4));
    EXPECT_FALSE(autosave_due(AutosaveMode::quarterly, 3));
    for (std::uint16_t month = 1; month <= 12; ++month) {
        EXPECT_TRUE(autosave_due(AutosaveMode::monthly, month));
        EXPECT_FALSE(autosave_due(AutosaveMode::off, month));
    }
    EXPECT_FALSE(autosave_due(static_cast<AutosaveMode>(7), 1));
}

TEST(SlotNames, Folders) {
    const UserDirs dirs = make_user_dirs("/u", false);
    EXPECT_EQ(slot_folder_name(dirs, {SlotKind::named, 7}), dirs.saves / "SAV07");
    EXPECT_EQ(slot_folder_name(dirs, {SlotKind::autosave, 2}), dirs.saves / "AUTO02");
    EXPECT_EQ(slot_folder_name(dirs, {SlotKind::quick, 9}), dirs.saves / "QUICK");
    EXPECT_EQ(slot_folder_name(dirs, {static_cast<SlotKind>(9), 40}), dirs.saves / "SAV40");
}

TEST(Timestamps, LocalForm) {
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", "UTC0", 1);
    tzset();
    struct Case {
        std::string utc, local;
    };
    const Case cases[] = {
        {"2026-04-01T10:00:00Z", "2026-04-01 10:00:00"},
        {"2026-04-31T10:00:00Z", "2026-05-01 10:00:00"},
        {"1999-12-31T23:59:60Z", "2000-01-01 00:00:00"},
        {"2026-04-01T10:00:00Z ", ""},
        {"2026-04-01 10:00:00Z", ""},
        {"2026-13-01T10:00:00Z", ""},
        {"2026-04-01T10:-5:00Z", ""},
        {"2026-04-00T10:00:00Z", ""},
        {"2026-04-01T24:00:00Z", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utc);
        EXPECT_EQ(format_local_timestamp(c.utc), c.local);
    }
    const std::string now = format_utc_timestamp();
    EXPECT_EQ(now.size(), 20u);
    EXPECT_FALSE(format_local_timestamp(now).empty());
    saved ? setenv("TZ", saved->c_str(), 1) : unsetenv("TZ");
    tzset();
}
