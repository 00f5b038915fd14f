#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vlm::test::edition {

namespace fs = std::filesystem;

inline const std::string cli = VLM_CLI_PATH;
// From the build, not __FILE__: a compiler cache may hand the compiler relative source paths.
inline const fs::path script_dir = fs::path(VLM_TESTS_DIR) / "cli";

/// Raw 16-bit stereo PCM at 44.1 kHz: 75 CD sectors a second.
inline std::string tone(const fs::path& file, int seconds, int frequency) {
    run_tool_ok({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-e", "signed-integer", "-L", "-t", "raw",
                 file.string(), "synth", std::to_string(seconds), "sine", std::to_string(frequency)});
    return read_file(file);
}

/// A made-up edition on a CD: a media tree with the program file below HD/, ten map folders, the
/// options file, a read-me and other media; the tree as an ISO made by xorriso; a CUE sheet with
/// that ISO as track 1 and two audio tracks made by sox; and the installed copy (the HD/ folder).
struct SyntheticEdition {
    TempDir dir;
    fs::path tree;
    fs::path iso;
    fs::path cue;
    fs::path installed;

    SyntheticEdition() {
        tree = dir / "tree";
        write_file(tree / "HD" / "_.EXE", random_bytes(300'000, 1));
        write_file(tree / "HD" / "DIP.DAT", random_bytes(16, 2));
        write_file(tree / "HD" / "GAME.DAT", random_bytes(40'000, 3));
        write_file(tree / "HD" / "SUB" / "x.dat", "lower-case name");
        write_file(tree / "HD" / "EMPTY.DAT", "");
        for (int m = 1; m <= 10; ++m) {
            const std::string folder = m < 10 ? "MAP0" + std::to_string(m) : "MAP10";
            write_file(tree / folder / "MB.DAT", random_bytes(16'384, 10 + m));
            write_file(tree / folder / "DC.DAT", random_bytes(3'072, 30 + m));
        }
        write_file(tree / "README.TXT", "read me\n");
        write_file(tree / "VIDEO" / "INTRO.FLC", random_bytes(70'000, 4));

        iso = dir / "cd.iso";
        run_tool_ok({"xorriso", "-as", "mkisofs", "-quiet", "-o", iso.string(), tree.string()});
        tone(dir / "t2.bin", 2, 440);
        tone(dir / "t3.bin", 3, 660);
        cue = write_cue("game.cue", "t2.bin", "t3.bin");

        installed = dir / "installed";
        fs::copy(tree / "HD", installed, fs::copy_options::recursive);
    }

    /// A CUE sheet beside the ISO with these two files as audio tracks 2 and 3 (none for an empty name).
    fs::path write_cue(const std::string& name, const std::string& track2, const std::string& track3) const {
        std::string text = "FILE \"cd.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
        int number = 2;
        for (const std::string& file : {track2, track3}) {
            if (file.empty()) continue;
            text += "FILE \"" + file + "\" BINARY\n  TRACK 0" + std::to_string(number++) +
                    " AUDIO\n    INDEX 01 00:00:00\n";
        }
        write_file(dir / name, text);
        return dir / name;
    }

    /// Writes the manifest of `source` with make-manifest into `folder`/<id>.tsv.
    fs::path make_manifest(const fs::path& source, const fs::path& folder, const std::string& id) const {
        fs::create_directories(folder);
        const fs::path out = folder / (id + ".tsv");
        run_tool_ok({cli, "make-manifest", source.string(), id, "--name", "Synthetic " + id, "--language", "en",
                     "--out", out.string()});
        return out;
    }
};

/// The "file" lines of a manifest text.
inline std::string file_lines(const std::string& manifest) {
    std::string out;
    std::size_t start = 0;
    while (start < manifest.size()) {
        const std::size_t end = manifest.find('\n', start);
        const std::string line = manifest.substr(start, end - start);
        if (line.starts_with("file\t")) out += line + "\n";
        start = end == std::string::npos ? manifest.size() : end + 1;
    }
    return out;
}

} // namespace vlm::test::edition
