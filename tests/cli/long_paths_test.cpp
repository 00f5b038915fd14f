// Paths that the system would refuse part way: each writer of the tool refuses them with its own
// line before it makes its first folder, so that nothing is left in the folder it runs in.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::names_in;
using vlm::test::run_tool;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::write_file;

const std::string cli = VLM_CLI_PATH;

/// The three shapes of a path too long to write into, relative to the folder `here`: twenty names of
/// 200 bytes and one of 95 (each name fits, the whole does not), a new folder with a name of 256
/// bytes, and folders whose absolute form has about 4,070 bytes (the folder fits, its files do not).
struct Shape {
    std::string name;
    std::string path;
};

std::vector<Shape> long_shapes(const fs::path& here) {
    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += std::string(200, static_cast<char>('a' + i)) + "/";
    twenty += std::string(95, 'z');
    std::string near;
    const std::size_t base = here.string().size() + 1;
    while (base + near.size() + 201 < 4070)
        near += std::string(200, 'n') + "/";
    near += std::string(4070 - base - near.size(), 'm');
    return {{"twenty names", twenty}, {"a 256-byte name", "newdir/" + std::string(256, 'x')}, {"4070 bytes", near}};
}

std::vector<std::string> with_path(std::vector<std::string> args, const std::string& path) {
    for (std::string& arg : args)
        if (arg == "@")
            arg = path;
        else if (arg == "@/velmora.log")
            arg = path + "/velmora.log";
    return args;
}

TEST(LongPaths, EveryWriterRefusesAPathTooLongBeforeItMakesAFolder) {
    TempDir dir;
    const fs::path here = dir / "here";
    fs::create_directories(here);
    const fs::path map = dir / "M";
    const fs::path script = dir / "none.jsonl";
    write_file(script, "");
    // An import's source holds nothing to import; the target is refused before it is looked at.
    const fs::path source = dir / "source";
    fs::create_directories(source);
    run_tool_ok({cli, "map", "edit", "--blank", "--profile", "3", "--name", "LONG", "--script", script.string(),
                 "--out", map.string()});
    const std::string m = map.string();
    struct Writer {
        std::string name;
        std::vector<std::string> args; ///< "@" for the long path
        int exit_code;
        std::string line; ///< the start of the writer's refusal
    };
    const Writer writers[] = {
        {"map export --as map", {cli, "map", "export", m, "--as", "map", "--out", "@"}, 1, "MAPnn export refused: '"},
        {"map export --as save", {cli, "map", "export", m, "--as", "save", "--out", "@"}, 1, "refused: '"},
        {"map export --as package",
         {cli, "map", "export", m, "--as", "package", "--out", "@", "--author", "A. Author", "--license", "CC0-1.0"},
         1,
         "mod package refused: '"},
        {"map edit --out",
         {cli, "map", "edit", "--blank", "--profile", "3", "--script", script.string(), "--out", "@"},
         1,
         "map edit: '"},
        {"save newgame", {cli, "save", "newgame", m, "--out", "@"}, 1, "save newgame: '"},
        {"save to-save", {cli, "save", "to-save", m, "--out", "@"}, 1, "save to-save: '"},
        {"save roundtrip --out", {cli, "save", "roundtrip", m, "--out", "@"}, 1, "save roundtrip: '"},
        {"--log-file", {cli, "--log-file", "@/velmora.log", "map", "info", m}, 1, "cannot open log file '"},
        {"support-bundle", {cli, "support-bundle", "@"}, 1, "cannot create support bundle folder '"},
        {"import --target",
         {cli, "import", "--source", source.string(), "--target", "@"},
         1,
         "cannot create folder '"},
        // Without its folder the command goes on without crash reports.
        {"--crash-dir", {cli, "--crash-dir", "@", "map", "info", m}, 0, "cannot use crash report folder '"},
    };
    for (const Shape& shape : long_shapes(here))
        for (const Writer& w : writers) {
            SCOPED_TRACE(w.name + ", " + shape.name);
            std::vector<std::string> args = {"sh", "-c", "cd \"$0\" && exec \"$@\"", here.string()};
            const std::vector<std::string> own = with_path(w.args, shape.path);
            args.insert(args.end(), own.begin(), own.end());
            const auto r = run_tool(args, {"VELMORA_LOG="});
            EXPECT_EQ(r.exit_code, w.exit_code) << r.out << r.err;
            const std::string said = r.out + r.err;
            EXPECT_NE(said.find(w.line), std::string::npos) << said;
            EXPECT_TRUE(said.find("File name too long") != std::string::npos ||
                        said.find("empty or too long") != std::string::npos)
                << said;
            EXPECT_EQ(names_in(here), std::vector<std::string>{});
        }
}

} // namespace
