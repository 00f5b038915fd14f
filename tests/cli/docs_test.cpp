#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::test::read_file;
using vlm::test::run_tool;

const std::string cli = VLM_CLI_PATH;
const fs::path root = VLM_SOURCE_ROOT;

/// The targets of the Markdown links in `text` that name a file: no scheme, no bare anchor.
std::vector<std::string> file_links(const std::string& text) {
    static const std::regex link(R"(\]\(([^()\s#]+)(#[^()\s]*)?\))");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it)
        if ((*it)[1].str().find("://") == std::string::npos) out.push_back((*it)[1].str());
    return out;
}

TEST(Docs, LinksNameFilesThatExist) {
    std::vector<fs::path> documents = {root / "README.md"};
    for (const auto& entry : fs::recursive_directory_iterator(root / "docs"))
        if (entry.path().extension() == ".md") documents.push_back(entry.path());
    for (const auto& document : documents)
        for (const auto& target : file_links(read_file(document)))
            EXPECT_TRUE(fs::exists(document.parent_path() / target)) << document << " links " << target;

    // The Lua API reference links the modding documents that it is meant to stand beside.
    const auto api = run_tool({cli, "mod", "api", "--markdown"});
    ASSERT_EQ(api.exit_code, 0);
    const auto links = file_links(api.out);
    EXPECT_FALSE(links.empty());
    for (const auto& target : links)
        EXPECT_TRUE(fs::exists(root / "docs" / "modding" / target)) << target;
}

TEST(Docs, TheExampleModPassesTheCheck) {
    const std::string text = read_file(root / "docs" / "modding" / "example-monthly-subsidy.md");
    static const std::regex block("```(json|lua)\n([^`]*)```");
    std::smatch json, lua;
    ASSERT_TRUE(std::regex_search(text, json, block));
    const std::string after = json.suffix();
    ASSERT_TRUE(std::regex_search(after, lua, block));
    ASSERT_EQ(json[1], "json");
    ASSERT_EQ(lua[1], "lua");

    vlm::test::TempDir dir;
    const fs::path mod = dir / "monthly-subsidy";
    vlm::test::write_file(mod / "mod.json", json[2]);
    vlm::test::write_file(mod / "main.lua", lua[2]);
    const auto r = run_tool({cli, "mod", "check", mod.string(), "--days", "100"}, {"VELMORA_LOG="});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("storage {\"s:months_paid\":3}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(mod.string() + ": OK, 0 error(s), 0 warning(s)\n"), std::string::npos) << r.out;
}

} // namespace
