/*
 * Helpers that build zip packages for the mods tests by running Python, and that turn package
 * errors into text. make_zip completes a JSON spec with the output path, hands it to make_zip.py
 * and reads back one JSON object per output line, while zip_tree packs an existing folder.
 */
#include <fixtures.hpp>

#include <gtest/gtest.h>

#include <test_support.hpp>
#include <vlm/mods/json.hpp>

namespace vlm::mods::test {

std::vector<Written> make_zip(const std::filesystem::path& out, const std::string& spec_members) {
    const std::string spec = "{\"out\":\"" + out.string() + "\"," + spec_members + "}";
    const auto result = vlm::test::run_tool({"python3", VLM_MODS_TEST_DIR "/make_zip.py"}, {}, spec);
    // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<Written> written;
    for (const auto& line : vlm::test::lines_of(result.out)) {
        const auto parsed = json::parse(line);
        // Output that is not JSON is passed over. A line that parses must be an object with all
        // three members.
        if (!parsed.value) continue;
        written.push_back({parsed.value->find("name")->text,
                           static_cast<std::uint64_t>(parsed.value->find("size")->integer),
                           static_cast<std::uint64_t>(parsed.value->find("compress_size")->integer)});
    }
    return written;
}

void zip_tree(const std::filesystem::path& folder, const std::filesystem::path& out) {
    // relpath puts the folder's own files at the root of the zip. Only files are written, so empty
    // folders leave no entry.
    const std::string script = "import os, sys, zipfile\n"
                               "root, out = sys.argv[1], sys.argv[2]\n"
                               "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                               "    for base, dirs, files in os.walk(root):\n"
                               "        for f in files:\n"
                               "            p = os.path.join(base, f)\n"
                               "            z.write(p, os.path.relpath(p, root))\n";
    vlm::test::run_tool_ok({"python3", "-c", script, folder.string(), out.string()});
}

std::vector<std::string> texts(const std::vector<PackageError>& errors) {
    std::vector<std::string> out;
    for (const auto& e : errors)
        out.push_back(e.to_string());
    return out;
}

} // namespace vlm::mods::test
