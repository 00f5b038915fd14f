#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::run_tool;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;
constexpr std::uint64_t ten_gib = 10ull << 30;

/// `head` followed by a hole up to `size` bytes, which costs no disk space.
void sparse_file(const fs::path& path, const std::string& head, std::uint64_t size) {
    fs::create_directories(path.parent_path());
    write_file(path, head);
    run_tool_ok({"truncate", "-s", std::to_string(size), path.string()});
}

std::string le16(std::uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// Files of a known small size are refused from their size before they are read, so a huge one
// costs neither time nor memory; a program file is judged from its first bytes where they decide.
// A picture's header is read without its pixels; a palette, voice or IFF picture file is refused
// by its reader's bound, whatever command opens it.
TEST(WholeFileLimits, HugeFilesAreRefusedFromTheirSize) {
    TempDir dir;
    std::string header_256 = "HUGE";
    header_256.resize(24, '\0');
    header_256 += le16(0) + le16(65535) + le16(65535) + le16(0);
    const std::uint64_t size_256 = 65535ull * 65535ull + 32;
    const std::string voice_head = "Creative Voice File\x1a";
    struct Case {
        std::string file, head;
        std::uint64_t size;
        std::vector<std::string> args; // "{}" stands for the file
        int exit_code;
        std::string text; // on standard error, or on standard output for a success
    };
    // clang-format off
    const Case cases[] = {
        {"eds/big.tsv", "",           ten_gib,  {"identify", dir.path().string(), "--editions", (dir / "eds").string()},
         1, "edition manifest '{}': 10737418240 bytes, more than the limit of 16777216"},
        {"big.iso",     "",           ten_gib,  {"mod", "rules", "--exe", "{}"},
         3, "{}: not a DOS executable (no MZ signature)"},
        {"big.exe",     "MZ",         ten_gib,  {"mod", "rules", "--exe", "{}"},
         3, "{}: 10737418240 bytes, more than the limit of 16777216"},
        {"big.256",     header_256,   size_256, {"asset", "export", "{}", "--out", (dir / "big.png").string()},
         1, "{}: 4294836257 bytes, more than the limit of 16777216"},
        {"big.256",     header_256,   size_256, {"asset", "info", "{}"},
         0, "  dimensions: 65535 x 65535\n  trailing bytes: 0\n"},
        {"big.col",     "",           ten_gib,  {"asset", "info", "{}"},
         1, "{}: 10737418240 bytes, more than the limit of 196608"},
        {"big.col",     "",           197'376,  {"asset", "export", "{}", "--out", (dir / "big.png").string()},
         1, "{}: 197376 bytes, more than the limit of 196608"},
        {"big.voc",     voice_head,   ten_gib,  {"asset", "info", "{}"},
         1, "{}: 10737418240 bytes, more than the limit of 16777216"},
        {"big.lbm",     "FORM",       ten_gib,  {"asset", "info", "{}"},
         1, "{}: 10737418240 bytes, more than the limit of 16777216"},
    };
    // clang-format on
    for (const auto& c : cases) {
        const fs::path file = dir / c.file;
        const auto with_file = [&](std::string text) {
            if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, file.string());
            return text;
        };
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.file);
        fs::remove_all(dir / "eds");
        sparse_file(file, c.head, c.size);
        std::vector<std::string> argv = {cli};
        for (const auto& arg : c.args)
            argv.push_back(with_file(arg));
        const auto r = run_tool(argv, {"VELMORA_LOG="});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE((c.exit_code == 0 ? r.out : r.err).find(with_file(c.text)), std::string::npos) << r.out << r.err;
        EXPECT_FALSE(fs::exists(dir / "big.png"));
    }
}

} // namespace
