/*
 * Checks how optical drives are found, first from the text of a mount table alone and then from
 * block device names, device nodes and a mount table together. The second test builds these in a
 * temporary folder and passes their paths in a DriveSystemFiles, so its expected lists do not
 * depend on the machine. It also reads the log back to check the line written for each drive.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/content/drives.hpp>
#include <vlm/core/log.hpp>

#include "test_support.hpp"

namespace {

using vlm::content::DriveSystemFiles;
using vlm::content::optical_drives;
using vlm::content::optical_drives_from_mounts;
using vlm::content::OpticalDrive;
namespace fs = std::filesystem;

TEST(OpticalDrives, FromMountTable) {
    struct Case {
        std::string table;
        std::vector<OpticalDrive> drives;
    };
    // An escape is a backslash with three octal digits that fit a byte: \040 becomes a space,
    // while \400 (256), \04 and \0 stay as written. In the case with two backslashes the first
    // stays, \134 gives a backslash and \011 a tab. A line without a file system type, or with one
    // in capitals, gives no drive.
    const Case cases[] = {
        {"/dev/sr0 /media/cd\\040rom iso9660 ro 0 0\n", {{"/media/cd rom", "", true}}},
        {"/dev/sda1 / ext4 rw 0 0\n/dev/sr1 /mnt/dvd udf ro 0 0", {{"/mnt/dvd", "", true}}},
        {"/dev/sr0 /media/cd\n\n", {}},
        {"/dev/sr0 /media/x ISO9660 ro\n", {}},
        {"/dev/sr0 /a\\400b iso9660\n", {{"/a\\400b", "", true}}},
        {"/dev/sr0 /a\\04 iso9660\n", {{"/a\\04", "", true}}},
        {"/dev/sr0 /a\\0 iso9660\n", {{"/a\\0", "", true}}},
        {"/dev/sr0 /a\\\\134\\011b iso9660\n", {{"/a\\\\\tb", "", true}}},
        {"  /dev/sr0\t/x   udf\n/dev/sr1 /y iso9660\n", {{"/x", "", true}, {"/y", "", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(optical_drives_from_mounts(c.table), c.drives);
    }
}

// A drive listing over system files made here: sr0 holds a real ISO 9660 image and is mounted,
// sr1 holds no disc and is mounted through a link to its node, sr10 has no node at all.
TEST(OpticalDrives, ListsDrivesFromSystemFiles) {
    vlm::test::TempDir dir;
    const fs::path tree = dir.make_tree({{"README.TXT", "x"}});
    const DriveSystemFiles system{dir / "block", dir / "dev", dir / "mounts"};
    // Of these names just sr0, sr1 and sr10 are drives, since "sr" must be followed by a number.
    // They are created out of order, and the result must still be sorted.
    for (const char* name : {"sr10", "sda", "sr1", "sr", "srx", "sr0"})
        fs::create_directories(system.block_devices / name);
    fs::create_directories(system.device_nodes);
    vlm::test::run_tool_ok({"xorriso", "-as", "mkisofs", "-quiet", "-V", "VELMORA_TEST", "-o",
                            (system.device_nodes / "sr0").string(), tree.string()});
    // 40000 zero bytes reach past sector 16, where an ISO 9660 volume descriptor would lie (bytes
    // 32768 to 34815). The read itself succeeds, and it is the absent signature that makes this
    // drive count as empty.
    vlm::test::write_file(system.device_nodes / "sr1", std::string(40000, '\0'));
    fs::create_symlink(system.device_nodes / "sr1", system.device_nodes / "cdrom");
    vlm::test::write_file(system.mount_table, "/dev/sda1 / ext4 rw 0 0\n" + (system.device_nodes / "sr0").string() +
                                                  " /media/test\\040cd iso9660 ro 0 0\n" +
                                                  (system.device_nodes / "cdrom").string() + " /mnt/x udf ro 0 0\n");

    const std::vector<OpticalDrive> expected = {
        {"/media/test cd", "VELMORA_TEST", true}, {"/mnt/x", "", false}, {system.device_nodes / "sr10", "", false}};
    vlm::log::Config config;
    // Ignoring the environment keeps a log setting of the user's shell from changing which lines
    // appear.
    config.use_environment = false;
    config.levels = "content=debug";
    ASSERT_TRUE(vlm::log::init(config));
    EXPECT_EQ(optical_drives(system), expected);
    const auto lines = vlm::log::recent_lines();
    // The lines are copied and the log closed before the next ASSERT, which would leave the
    // function on failure with the log still running.
    vlm::log::shutdown();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[lines.size() - 3].ends_with("optical drive /media/test cd 'VELMORA_TEST' medium=true"))
        << lines[lines.size() - 3];
    EXPECT_TRUE(lines.back().ends_with("optical drive " + (system.device_nodes / "sr10").string() + " '' medium=false"))
        << lines.back();

    // Without a mount table the drives are named by their nodes.
    fs::remove(system.mount_table);
    const auto unmounted = optical_drives(system);
    ASSERT_EQ(unmounted.size(), 3u);
    // The label is read from the node and not from the mount point, so it is still found.
    EXPECT_EQ(unmounted[0], (OpticalDrive{system.device_nodes / "sr0", "VELMORA_TEST", true}));

    EXPECT_TRUE(optical_drives({dir / "none", dir / "none", dir / "none"}).empty());
    // Uses the real system, whose drives are unknown here, so there is nothing to compare beyond
    // the call not throwing.
    EXPECT_NO_THROW(optical_drives());
}

} // namespace
