#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::read_file;
using vlm::test::run_tool;
using vlm::test::TempDir;

const std::string cli = VLM_CLI_PATH;

/// The one bundle folder that the command printed, checked to lie below `out`.
fs::path bundle_of(const vlm::test::ToolResult& r, const fs::path& out) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto lines = vlm::test::lines_of(r.out);
    EXPECT_EQ(lines.size(), 1u) << r.out;
    if (lines.empty()) return {};
    const fs::path bundle = lines[0];
    EXPECT_EQ(bundle.parent_path(), out);
    EXPECT_EQ(bundle.filename().string().rfind("velmora-support-", 0), 0u) << bundle;
    return bundle;
}

TEST(SupportBundle, CopiesTheGivenFilesInOrderAndListsTheMods) {
    TempDir dir;
    vlm::test::write_file(dir / "a.txt", "first\n");
    vlm::test::write_file(dir / "b.txt", "second\n");
    const fs::path out = dir / "OUT";
    const auto r = run_tool({cli, "support-bundle", out.string(), (dir / "a.txt").string(), (dir / "b.txt").string(),
                             "--mods-dir", (dir / "NOPE").string()},
                            {"VELMORA_LOG=", "HOME=" + dir.path().string()});
    const fs::path bundle = bundle_of(r, out);
    const std::string manifest = read_file(bundle / "manifest.txt");
    EXPECT_NE(manifest.find("mods.folder: ~/NOPE\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("mods.installed: (none: no mods folder)\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("extra/1-a.txt\nextra/2-b.txt\n"), std::string::npos) << manifest;
    EXPECT_EQ(read_file(bundle / "extra" / "1-a.txt"), "first\n");
    EXPECT_EQ(read_file(bundle / "extra" / "2-b.txt"), "second\n");

    fs::create_directories(dir / "mods");
    const auto empty = run_tool({cli, "support-bundle", (dir / "O2").string(), "--mods-dir", (dir / "mods").string()},
                                {"VELMORA_LOG="});
    const fs::path second = bundle_of(empty, dir / "O2");
    const std::string listed = read_file(second / "manifest.txt");
    EXPECT_NE(listed.find("mods.installed: (none)\n"), std::string::npos) << listed;
    EXPECT_FALSE(fs::exists(second / "extra" / "1-a.txt"));
}

TEST(SupportBundle, UsageErrorsAndFailures) {
    TempDir dir;
    const auto none = run_tool({cli, "support-bundle"}, {"VELMORA_LOG="});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("support-bundle: missing output folder (usage: support-bundle <out-dir> [file...] "
                            "[--mods-dir <dir>])"),
              std::string::npos)
        << none.err;

    const auto bad = run_tool({cli, "support-bundle", (dir / "o").string(), "--editions", (dir / "none").string()},
                              {"VELMORA_LOG="});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find("command 'support-bundle' failed: cannot list edition folder '"), std::string::npos)
        << bad.err;
    EXPECT_FALSE(fs::exists(dir / "o"));

    // The output folder lies below a file: the writer cannot make the bundle folder.
    vlm::test::write_file(dir / "file", "x");
    const auto blocked = run_tool({cli, "support-bundle", (dir / "file" / "out").string()}, {"VELMORA_LOG="});
    EXPECT_EQ(blocked.exit_code, 1);
    EXPECT_EQ(blocked.out, "");
}

} // namespace
