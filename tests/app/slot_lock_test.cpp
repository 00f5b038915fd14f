#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include <vlm/app/save_store.hpp>
#include <vlm/core/os.hpp>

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

} // namespace
