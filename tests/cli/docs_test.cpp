/*
 * Holds the Markdown documents to what the program does. Links are collected with regular
 * expressions and looked up on disk; examples are cut out of their code blocks, written to a
 * temporary folder and run through the tool, whose exit code and printed text are compared. The
 * tests find the examples by their labels and fences, so rewording a label in a document can fail
 * a test though the example still works.
 */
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
    // The target stops at a #, so rules.md#keys gives rules.md, and a link that is only an anchor
    // does not match because the target needs at least one character.
    static const std::regex link(R"(\]\(([^()\s#]+)(#[^()\s]*)?\))");
    std::vector<std::string> out;
    // The iterator points into text, but the targets are copied out as strings, so a caller may
    // pass a temporary and keep the list.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it)
        if ((*it)[1].str().find("://") == std::string::npos) out.push_back((*it)[1].str());
    return out;
}

TEST(Docs, LinksNameFilesThatExist) {
    std::vector<fs::path> documents = {root / "README.md"};
    for (const auto& entry : fs::recursive_directory_iterator(root / "docs"))
        if (entry.path().extension() == ".md") documents.push_back(entry.path());
    // A link is resolved from the folder of the document that holds it, not from the root of the
    // source tree.
    for (const auto& document : documents)
        for (const auto& target : file_links(read_file(document)))
            EXPECT_TRUE(fs::exists(document.parent_path() / target)) << document << " links " << target;

    // The Lua API reference links the modding documents that it is meant to stand beside.
    const auto api = run_tool({cli, "mod", "api", "--markdown"});
    ASSERT_EQ(api.exit_code, 0);
    const auto links = file_links(api.out);
    // An empty list would let the loop below pass without checking anything.
    EXPECT_FALSE(links.empty());
    for (const auto& target : links)
        EXPECT_TRUE(fs::exists(root / "docs" / "modding" / target)) << target;

    // The Lua reference and the linter's rules name the documents they lean on in parentheses.
    static const std::regex named(R"(\(([a-z-]+\.md)\))");
    for (const std::vector<std::string>& listing :
         {std::vector<std::string>{"mod", "api", "--markdown"}, {"mod", "lint-rules"}}) {
        std::vector<std::string> argv = {cli};
        argv.insert(argv.end(), listing.begin(), listing.end());
        const auto out = run_tool(argv);
        ASSERT_EQ(out.exit_code, 0) << out.err;
        // Counts the names so that a listing whose wording no longer fits the pattern fails
        // instead of passing with nothing checked.
        std::size_t count = 0;
        for (auto it = std::sregex_iterator(out.out.begin(), out.out.end(), named); it != std::sregex_iterator();
             ++it, ++count)
            EXPECT_TRUE(fs::exists(root / "docs" / "modding" / (*it)[1].str())) << listing.back() << ": " << (*it)[1];
        EXPECT_GT(count, 0u) << listing.back();
    }
}

/// The text of the first ```json block after `label` in `text`; empty when there is none.
std::string json_block_after(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) return {};
    static const std::regex block("```json\n([^`]*)```");
    std::smatch match;
    // The match points into the searched string, so the tail needs a name that outlives the
    // search; regex_search does not accept a temporary here. The block itself may not contain a
    // backtick, as the pattern ends at the first one.
    const std::string rest = text.substr(at);
    return std::regex_search(rest, match, block) ? match[1].str() : std::string();
}

TEST(Docs, TheRulesExampleModPassesTheCheck) {
    const std::string text = read_file(root / "docs" / "modding" / "rules.md");
    const std::string manifest = json_block_after(text, "`mod.json`:");
    const std::string rules = json_block_after(text, "`rules.json`:");
    ASSERT_NE(manifest, "");
    ASSERT_NE(rules, "");

    vlm::test::TempDir dir;
    const fs::path mod = dir / "rich-start";
    vlm::test::write_file(mod / "mod.json", manifest);
    vlm::test::write_file(mod / "rules.json", rules);
    const auto r = run_tool({cli, "mod", "check", mod.string(), "--days", "0"}, {"VELMORA_LOG="});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The example has to set exactly one key, to a value other than the default; a value equal to
    // vanilla would still apply but count 0 differences.
    EXPECT_NE(r.out.find("rules: 1 of 1 file(s) applied, 1 key(s) set, 1 key(s) differ from vanilla\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(mod.string() + ": OK, 0 error(s), 0 warning(s)\n"), std::string::npos) << r.out;
}

TEST(Docs, TheExampleModPassesTheCheck) {
    const std::string text = read_file(root / "docs" / "modding" / "example-monthly-subsidy.md");
    static const std::regex block("```(json|lua)\n([^`]*)```");
    std::smatch json, lua;
    ASSERT_TRUE(std::regex_search(text, json, block));
    // The second search starts after the first block, so it cannot find the same one again. It
    // needs a string of its own, because the lua match points into it until the files are written.
    const std::string after = json.suffix();
    ASSERT_TRUE(std::regex_search(after, lua, block));
    // The pattern takes either language, so the order is checked here: the manifest first, then
    // the script.
    ASSERT_EQ(json[1], "json");
    ASSERT_EQ(lua[1], "lua");

    vlm::test::TempDir dir;
    const fs::path mod = dir / "monthly-subsidy";
    vlm::test::write_file(mod / "mod.json", json[2]);
    vlm::test::write_file(mod / "main.lua", lua[2]);
    const auto r = run_tool({cli, "mod", "check", mod.string(), "--days", "100"}, {"VELMORA_LOG="});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // The stored counter shows that the script really ran: 100 days must leave it at 3, where a
    // script that only loaded would leave nothing.
    EXPECT_NE(r.out.find("storage {\"s:months_paid\":3}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(mod.string() + ": OK, 0 error(s), 0 warning(s)\n"), std::string::npos) << r.out;
}

} // namespace

namespace {

TEST(Docs, TheMapEditExampleMakesAMapThatPassesTheValidator) {
    const std::string text = read_file(root / "docs" / "map-scripts.md");
    // Between the phrase and its block there may be no backtick, so no inline code, and the fence
    // must have no language name after it.
    static const std::regex example("A new blank map with a hill[^`]*```\\n([^`]*)```");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, example));

    vlm::test::TempDir dir;
    vlm::test::write_file(dir / "hill.jsonl", match[1]);
    const auto made = run_tool(
        {cli, "map", "edit", "--blank", "--script", (dir / "hill.jsonl").string(), "--out", (dir / "HILLS").string()},
        {"VELMORA_LOG="});
    ASSERT_EQ(made.exit_code, 0) << made.out << made.err;
    // The count belongs to the document's script, so adding or removing a line there changes this
    // number too.
    EXPECT_TRUE(made.out.starts_with("4 line(s) applied, 0 refused\n")) << made.out;
    EXPECT_TRUE(made.out.ends_with("saved " + (dir / "HILLS").string() + "\n")) << made.out;
    // A separate run reads the map back from disk, so the check covers what was saved and not what
    // the editor held in memory.
    const auto validated = run_tool({cli, "map", "validate", (dir / "HILLS").string()}, {"VELMORA_LOG="});
    EXPECT_EQ(validated.exit_code, 0) << validated.out << validated.err;
    const auto info = run_tool({cli, "map", "info", (dir / "HILLS").string()}, {"VELMORA_LOG="});
    EXPECT_NE(info.out.find("HILLS"), std::string::npos) << info.out;
}

} // namespace

namespace {

TEST(Docs, TheCommandListExamplePrintsWhatItsDocumentShows) {
    const std::string text = read_file(root / "docs" / "command-lists.md");
    const std::string list = json_block_after(text, "## Example");
    ASSERT_NE(list, "");
    vlm::test::TempDir dir;
    vlm::test::write_file(dir / "loan.json", list);
    const auto r =
        run_tool({cli, "sim", "run", "--days", "2", "--commands", (dir / "loan.json").string()}, {"VELMORA_LOG="});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Every command line the document shows after the example, each as the run prints it.
    const std::string after = text.substr(text.find("```", text.find("```json") + 7));
    std::size_t shown = 0;
    for (const auto& line : vlm::test::lines_of(after))
        if (line.starts_with("    cmd tick ")) {
            ++shown;
            // The document indents the line by four spaces, which the run does not print. The line
            // break makes the end of the line count, so a longer printed line does not pass.
            EXPECT_NE(r.out.find(line.substr(4) + "\n"), std::string::npos) << line << "\n" << r.out;
        }
    EXPECT_GT(shown, 0u);
}

} // namespace
