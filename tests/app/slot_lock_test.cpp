#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vlm/app/save_store.hpp>
#include <vlm/core/os.hpp>
#include <vlm/save/writer_lock.hpp>

#include "test_support.hpp"

namespace fs = std::filesystem;
using namespace vlm::app;
using vlm::test::read_file;
using vlm::test::TempDir;
using vlm::test::write_file;

namespace {

vlm::save::IoReport writes_av(const fs::path& folder) {
    write_file(folder / "AV.DAT", "new");
    return {};
}

// While another run holds the slot's lock, neither its writer nor a recovery touches the slot or
// the ".new" folder that run is filling; once the lock is free, its file left behind, both work.
TEST(SlotLock, AHeldSlotIsLeftAloneAndAFreedOneIsWritten) {
    TempDir dir;
    const fs::path slot = dir / "SAV01";
    write_file(slot / "AV.DAT", "old");
    write_file(dir / "SAV01.new" / "AV.DAT", "the other run's");
    {
        vlm::os::LockFile other;
        std::error_code error;
        ASSERT_EQ(other.lock(dir / "SAV01.lock", error), vlm::os::LockFile::Outcome::locked) << error.message();
        std::string why;
        EXPECT_FALSE(write_slot_atomic(slot, writes_av, SlotMeta{}, {}, &why));
        EXPECT_EQ(why, "another Velmora is writing it");
        EXPECT_FALSE(recover_slot(slot));
        EXPECT_EQ(read_file(slot / "AV.DAT"), "old");
        EXPECT_EQ(read_file(dir / "SAV01.new" / "AV.DAT"), "the other run's");
    }
    ASSERT_TRUE(fs::exists(dir / "SAV01.lock"));
    std::string why;
    EXPECT_TRUE(write_slot_atomic(slot, writes_av, SlotMeta{}, {}, &why)) << why;
    EXPECT_EQ(read_file(slot / "AV.DAT"), "new");
    EXPECT_FALSE(fs::exists(dir / "SAV01.new"));
}

// Only what a write left behind needs the lock: choosing the autosave slot among slots that were
// never written, or asking to recover one, makes no lock files in the player's saves folder.
TEST(SlotLock, SlotsWithoutAnyWriteGetNoLockFile) {
    TempDir dir;
    UserDirs dirs;
    dirs.saves = dir / "saves";
    fs::create_directories(dirs.saves);
    EXPECT_EQ(choose_autosave_slot(dirs).first, 1u);
    EXPECT_FALSE(recover_slot(dirs.saves / "SAV02"));
    EXPECT_FALSE(slot_present(dirs.saves / "SAV02"));
    EXPECT_TRUE(fs::is_empty(dirs.saves));
    // A leftover ".new" is a write's: its recovery takes the lock, whose file stays.
    write_file(dirs.saves / "SAV02.new" / "AV.DAT", "half");
    EXPECT_TRUE(slot_present(dirs.saves / "SAV02"));
    EXPECT_TRUE(recover_slot(dirs.saves / "SAV02"));
    EXPECT_FALSE(fs::exists(dirs.saves / "SAV02.new"));
    EXPECT_TRUE(fs::exists(dirs.saves / "SAV02.lock"));
}

// Every path to one slot leads to one lock file beside the folder itself: through a link to the
// slot, a link to its saves folder, a trailing separator or a "." on the way, and for a slot that
// is not there yet, also through a link (or a chain of them) whose target is missing; a link to
// itself or into a folder that is not there leads nowhere and is taken by its own name.
TEST(SlotLock, EveryPathToASlotMeetsOneLockFile) {
    TempDir dir;
    const fs::path saves = fs::canonical(dir.path()) / "saves";
    fs::create_directories(saves / "SAV05");
    fs::create_directory_symlink(saves / "SAV05", dir / "slot-link");
    fs::create_directory_symlink(saves, dir / "saves-link");
    fs::create_directory_symlink("SAV05", saves / "FIVE");
    fs::create_directory_symlink(saves / "SAV07", dir / "gone-link");
    fs::create_directory_symlink(dir / "gone-link", dir / "chain");
    fs::create_directory_symlink("SAV08", saves / "EIGHT");
    fs::create_directory_symlink("LOOP", saves / "LOOP");
    fs::create_directory_symlink(dir / "unmounted" / "SAV09", saves / "NINE");
    const fs::path five = saves / "SAV05.lock";
    const fs::path six = saves / "SAV06.lock";
    struct Case {
        fs::path folder, lock;
    };
    const Case cases[] = {
        {saves / "SAV05", five},
        {(saves / "SAV05").string() + "/", five},
        {dir / "slot-link", five},
        {saves / "FIVE", five},
        {dir / "saves-link" / "SAV05", five},
        {saves / "." / "SAV05", five},
        {dir / "saves-link" / "SAV06", six},
        {(dir / "saves-link" / "SAV06").string() + "/", six},
        {dir / "gone-link", saves / "SAV07.lock"},
        {dir / "chain", saves / "SAV07.lock"},
        {saves / "EIGHT", saves / "SAV08.lock"},
        {saves / "LOOP", saves / "LOOP.lock"},
        {saves / "NINE", saves / "NINE.lock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(vlm::save::folder_lock_file(c.folder), c.lock);
    }
    // A game and another writer that came by another path exclude each other.
    const SlotLock game(saves / "SAV05");
    ASSERT_TRUE(game.held()) << game.problem();
    const vlm::save::WriterLock tool(vlm::save::folder_lock_file(dir / "slot-link"));
    EXPECT_EQ(tool.state(), vlm::save::WriterLock::State::busy);
    EXPECT_EQ(tool.problem(), "another Velmora is writing it");
}

// Something other than a file at the lock's name is never taken for the lock, nor for a place that
// takes none: the writer is refused, naming it.
TEST(SlotLock, AFolderALinkOrAPipeAtTheLocksNameIsRefused) {
    TempDir dir;
    write_file(dir / "elsewhere", "");
    struct Case {
        const char* kind;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
        {"a link", [&](const fs::path& at) { fs::create_symlink(dir / "elsewhere", at); }},
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path slot = dir / c.kind / "SAV01";
        fs::create_directories(slot.parent_path());
        const fs::path lock = vlm::save::folder_lock_file(slot);
        c.make(lock);
        const SlotLock taken(slot);
        EXPECT_EQ(taken.state(), vlm::save::WriterLock::State::failed);
        EXPECT_EQ(taken.problem(), lock.string() + " is " + c.kind + ", not a lock file");
        std::string why;
        EXPECT_FALSE(write_slot_atomic(slot, writes_av, SlotMeta{}, {}, &why));
        EXPECT_EQ(why, taken.problem());
        EXPECT_FALSE(fs::exists(slot));
    }
}

} // namespace
