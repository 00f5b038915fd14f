#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace vlm::test {

/// A format-1 manifest of the mod `id` with `extra` members ("," first) added.
inline std::string mod_manifest(const std::string& id, const std::string& version = "1.0.0",
                                const std::string& extra = {}) {
    return R"({"manifest":1,"id":")" + id + R"(","name":"M","version":")" + version +
           R"(","authors":["A"],"license":"MIT","game":"*")" + extra + "}";
}

/// Zips every file below `folder` with Python's zipfile, names relative to `folder`.
inline void zip_contents(const std::filesystem::path& folder, const std::filesystem::path& out) {
    const std::string script = "import os, sys, zipfile\n"
                               "root, out = sys.argv[1], sys.argv[2]\n"
                               "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                               "    for base, dirs, names in os.walk(root):\n"
                               "        for n in names:\n"
                               "            p = os.path.join(base, n)\n"
                               "            z.write(p, os.path.relpath(p, sys.argv[3]))\n";
    run_tool_ok({"python3", "-c", script, folder.string(), out.string(), folder.string()});
}

/// The file count and package hash of a folder as an independent script computes them: SHA-256 per
/// file, then one over name, NUL, hex digest and a line end per file in bytewise name order.
struct ScriptHash {
    std::size_t files = 0;
    std::string hash;
};

inline ScriptHash folder_package_hash(const std::filesystem::path& folder) {
    const std::string script = "import hashlib, os, sys\n"
                               "root = sys.argv[1]\n"
                               "files = []\n"
                               "for base, dirs, names in os.walk(root):\n"
                               "    for n in names:\n"
                               "        p = os.path.join(base, n)\n"
                               "        files.append((os.path.relpath(p, root).encode(),\n"
                               "                      hashlib.sha256(open(p, 'rb').read()).hexdigest().encode()))\n"
                               "files.sort()\n"
                               "h = hashlib.sha256()\n"
                               "for name, digest in files:\n"
                               "    h.update(name + b'\\0' + digest + b'\\n')\n"
                               "print(len(files), h.hexdigest(), end='')\n";
    const std::string out = run_tool_ok({"python3", "-c", script, folder.string()});
    const auto blank = out.find(' ');
    return {static_cast<std::size_t>(std::stoul(out.substr(0, blank))), out.substr(blank + 1)};
}

} // namespace vlm::test
