/*
 * Tests the sources that game data can be read from: plain folders, CD images, floppy images and
 * installer sets. Opening a path looks at what it holds, chooses the kind and builds a sorted list
 * of files with upper-case paths; reading then passes a listed file to a callback in chunks. The
 * media are made with the usual command line tools, so the readers are checked against images they
 * did not write themselves. Listings of path, size and hash let the same content be compared
 * across different media.
 */
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include <vlm/content/source.hpp>
#include <vlm/core/sha256.hpp>
#include <vlm/formats/disc_image.hpp>

#include "fixtures.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using namespace vlm::content;
using vlm::content::test::error_of;
using vlm::test::read_file;
using vlm::test::run_tool_ok;
using vlm::test::TempDir;
using vlm::test::write_file;
namespace fs = std::filesystem;

// The build passes this folder in; the installer set script is run from there.
const fs::path test_dir = VLM_CONTENT_TEST_DIR;

/// "path<TAB>size<TAB>sha256" per file, in the source's order: what the scripts write too.
std::string listing(const Source& source) {
    std::string out;
    // The hash is computed by reading the file through the source, so a listing checks the content
    // as well as the names.
    for (const SourceFile& f : source.files())
        out += f.path + "\t" + std::to_string(f.size) + "\t" + source.sha256(f) + "\n";
    return out;
}

// Gets the hash from the external tool, to have a value that does not depend on the project's own
// SHA-256 code. The line starts with 64 hex digits, followed by the file name.
std::string sha256sum(const fs::path& file) {
    const std::string line = run_tool_ok({"sha256sum", file.string()});
    return line.substr(0, 64);
}

/// A FAT12 image made by mkfs.fat and filled with mcopy; `files` are (path on disk, local file).
fs::path make_floppy(const fs::path& image, const std::string& label,
                     const std::vector<std::pair<std::string, fs::path>>& files) {
    // With -C the tool creates the image file itself, and the size of 1440 KiB is given last,
    // after the file name.
    std::vector<std::string> mkfs{"mkfs.fat", "-C", "-F", "12"};
    // Without a label the option is left out altogether, as an empty string would be passed on as
    // a label.
    if (!label.empty()) mkfs.insert(mkfs.end(), {"-n", label});
    mkfs.insert(mkfs.end(), {image.string(), "1440"});
    run_tool_ok(mkfs);
    for (const auto& [path, local] : files) {
        // Creates the direct parent folder of the file, which is enough for one level such as
        // SUB/NESTED.TXT. For a deeper path the upper folders would have to exist first.
        if (const auto slash = path.rfind('/'); slash != std::string::npos)
            run_tool_ok({"mmd", "-D", "s", "-i", image.string(), "::" + path.substr(0, slash)});
        // "::" stands for the root of the image given with -i.
        run_tool_ok({"mcopy", "-i", image.string(), local.string(), "::" + path});
    }
    return image;
}

// The content of `tree` becomes the root of the disc; the name of the folder itself does not show
// up in the paths.
fs::path make_iso(const TempDir& dir, const fs::path& tree, const std::string& name = "cd.iso") {
    const fs::path iso = dir / name;
    run_tool_ok({"xorriso", "-as", "mkisofs", "-quiet", "-o", iso.string(), tree.string()});
    return iso;
}

TEST(MediumPath, PiecesMustBeFileNames) {
    // A path is split at both kinds of slash. Empty pieces from leading or doubled slashes are
    // ignored, but at least one real piece must remain, so "\\" alone fails. The last case gives
    // its length explicitly, because the string would otherwise end at the zero byte.
    const std::pair<std::string_view, bool> cases[] = {
        {"A/B.DAT", true},
        {"\\GAME\\X.DAT", true},
        {"A//B", true},
        {"..", false},
        {"A\\..\\B", false},
        {"./A", false},
        {"A\x01B", false},
        {"", false},
        {"\\", false},
        {"A B/C~1.TXT", true},
        {std::string_view("A\0B", 3), false},
    };
    for (const auto& [path, safe] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(detail::is_safe_medium_path(path, "/\\"), safe);
    }
}

TEST(FolderSource, ListsSortedNormalisedPathsAndReadsExactly) {
    TempDir dir;
    // The names are chosen for their sort order: '.' comes just before '/', and both come before
    // letters. Comparing whole paths gives A.B, A/B, AB, while sorting folder by folder could give
    // another order.
    const auto tree = dir.make_tree({{"A.B", "1"}, {"A/B", "22"}, {"AB", "333"}, {"data/map.dat", "map"}, {"E", ""}});
    const auto source = open_source(tree);
    EXPECT_EQ(source->type(), "folder");
    EXPECT_EQ(source->disc(), nullptr);
    EXPECT_EQ(source->name(), tree.string());
    std::vector<std::string> paths;
    for (const auto& f : source->files())
        paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"A.B", "A/B", "AB", "DATA/MAP.DAT", "E"}));

    // The lookup compares exactly. Callers have to pass the upper-case form that the list holds.
    EXPECT_EQ(source->find("data/map.dat"), nullptr);
    ASSERT_NE(source->find("DATA/MAP.DAT"), nullptr);
    EXPECT_EQ(source->sha256(*source->find("DATA/MAP.DAT")), vlm::core::sha256_hex(std::string_view("map")));

    // An empty file must not lead to a call with an empty chunk. Its hash is still that of empty
    // input.
    int calls = 0;
    source->read(*source->find("E"), [&](auto) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(source->sha256(*source->find("E")), vlm::core::sha256_hex(std::string_view()));
}

TEST(FolderSource, KeepsOneOfTwoNamesThatDifferInCase) {
    TempDir dir;
    // Both names become DATA/MAP.DAT in upper case. The two files can exist side by side only on a
    // file system that tells case apart.
    const auto tree = dir.make_tree({{"Data/Map.dat", "a"}, {"DATA/MAP.DAT", "b"}});
    vlm::test::LogCapture log;
    const auto source = open_source(tree);
    // One entry stays, so a path in the list is unique. The test leaves open which of the two
    // contents is kept.
    ASSERT_EQ(source->files().size(), 1u);
    EXPECT_EQ(source->files()[0].path, "DATA/MAP.DAT");
    EXPECT_EQ(log.lines_with("differ only in case; using the first").size(), 1u);
}

TEST(FolderSource, ReadOfAChangedFileFailsWithBothCounts) {
    TempDir dir;
    const auto tree = dir.make_tree({{"F.DAT", std::string(5000, 'x')}});
    const auto source = open_source(tree);
    // The size was recorded when the source was opened, and the file shrinks afterwards. The read
    // has to notice that 3000 bytes are fewer than the 5000 listed.
    write_file(tree / "F.DAT", std::string(3000, 'x'));
    std::uint64_t delivered = 0;
    EXPECT_EQ(error_of([&] { source->read(source->files()[0], [&](auto c) { delivered += c.size(); }); }),
              "reading '" + (tree / "F.DAT").string() +
                  "' failed after 3000 of 5000 bytes (file changed or I/O error)");
    // The callback has already received the 3000 bytes when the error comes, so a consumer must
    // drop partial output if a read fails.
    EXPECT_EQ(delivered, 3000u);
    // The entry is made by hand and was never in the list, which the source has to check before
    // reading.
    EXPECT_EQ(error_of([&] {
                  source->read({"NOPE", 1}, [](auto) {});
              }),
              tree.string() + ": file 'NOPE' is not in the folder");
}

TEST(OpenSource, ChoosesTheKindFromWhatThePathHolds) {
    TempDir dir;
    const auto data = dir.make_tree({{"HELLO.TXT", "hello"}}, "data");
    const auto floppy = make_floppy(dir / "proto.ima", "", {{"HELLO.TXT", data / "HELLO.TXT"}});
    const auto iso = make_iso(dir, data);
    // The .bin is a copy of the iso, so it has plain 2048-byte sectors, as the cue sheet written
    // below says.
    const auto bin = dir / "proto.bin";
    fs::copy_file(iso, bin);

    // `files` is the number of files that the opened source must list, not the number of entries
    // put in the folder.
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, fs::path>> entries; // name in the folder, file copied there
        std::string type;
        std::size_t files;
    };
    // Text and nfo files beside images are ignored, but a program, a second iso or an iso next to
    // a cue sheet makes it a plain folder. The two floppies are copies of one image, so their
    // HELLO.TXT is listed once.
    const Case cases[] = {
        {"two floppies and a text",
         {{"DISK1.IMA", floppy}, {"DISK2.IMA", floppy}, {"README.TXT", data / "HELLO.TXT"}},
         "floppy",
         1},
        {"floppies and a program", {{"DISK1.IMA", floppy}, {"SETUP.EXE", data / "HELLO.TXT"}}, "folder", 2},
        {"cue, bin and nfo", {{"GAME.CUE", {}}, {"GAME.BIN", bin}, {"INFO.NFO", data / "HELLO.TXT"}}, "image", 1},
        {"an iso and a cue", {{"GAME.ISO", iso}, {"GAME.CUE", {}}}, "folder", 2},
        {"two isos", {{"A.ISO", iso}, {"B.ISO", iso}}, "folder", 2},
        {"one iso", {{"only.iso", iso}}, "image", 1},
        {"nothing", {}, "folder", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / ("case " + c.name);
        fs::create_directories(folder);
        for (const auto& [name, file] : c.entries) {
            // An empty path in the table stands for the cue sheet, whose text is written here. Its
            // name for the data file has to match GAME.BIN in the same folder.
            if (file.empty())
                write_file(folder / name, "FILE \"GAME.BIN\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
            else
                fs::copy_file(file, folder / name);
        }
        const auto source = open_source(folder);
        EXPECT_EQ(source->type(), c.type);
        EXPECT_EQ(source->files().size(), c.files);
        // Only a CD image offers a disc; a caller must expect null from the other kinds.
        EXPECT_EQ(source->disc() != nullptr, c.type == "image");
    }

    // A subfolder beside floppy images makes it a plain folder.
    fs::create_directories(dir / "with sub" / "SUB");
    // Without the subfolder, this single image would be opened as a floppy source.
    fs::copy_file(floppy, dir / "with sub" / "A.IMA");
    EXPECT_EQ(open_source(dir / "with sub")->type(), "folder");
}

TEST(OpenSource, FailsWithTheSourceNamed) {
    TempDir dir;
    const auto text = dir.make_tree({{"NOTES.TXT", "not a disc"}}, "t") / "NOTES.TXT";
    EXPECT_EQ(error_of([&] { open_source(dir / "nope"); }), "source '" + (dir / "nope").string() + "' does not exist");
    // The reason after the colon comes from the attempt to read the image, so just the beginning
    // is compared.
    EXPECT_TRUE(error_of([&] {
                    open_source(text);
                }).starts_with("source '" + text.string() + "' is not a readable CD image: "));
    EXPECT_EQ(error_of([&] { open_floppy_source({dir / "gone.ima"}); }),
              "floppy image '" + (dir / "gone.ima").string() + "' does not exist");
    // An empty list is refused, since there would be no first disk to name the source after.
    EXPECT_EQ(error_of([&] { make_floppy_source({}); }), "no floppy image given");
    EXPECT_TRUE(error_of([&] { open_floppy_source({text}); }).starts_with("floppy image " + text.string()));
}

// The extension counts in any case, but .img is also used for CD images with a .ccd file beside
// them. CD.IMG is therefore no floppy, although its companion is spelled cd.ccd. Most names in the
// table do not exist on disk, so the answer must not depend on opening the file. "IMG" and ".img"
// have no extension in the sense of std::filesystem.
TEST(FloppyImage, IsNamedByItsExtension) {
    TempDir dir;
    write_file(dir / "CD.IMG", "");
    write_file(dir / "cd.ccd", "");
    const std::pair<std::string, bool> cases[] = {
        {"X.IMG", true},   {"X.Img", true},  {"X.vfd", true}, {"X.IMA", true},
        {"CD.IMG", false}, {"X.ISO", false}, {"IMG", false},  {".img", false},
    };
    for (const auto& [name, floppy] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_floppy_image(dir / name), floppy);
    }
}

TEST(FloppySource, OrdersDisksByLabelAndKeepsTheFirstCopy) {
    TempDir dir;
    // The two shared files differ in length, 10 and 12 bytes, so the size in the listing already
    // shows which copy was kept.
    const auto in = dir.make_tree({{"ONE.DAT", vlm::test::random_bytes(3000, 1)},
                                   {"TWO.DAT", vlm::test::random_bytes(70000, 2)},
                                   {"SHARED1", "first copy"},
                                   {"SHARED2", "second copy!"},
                                   {"NESTED.TXT", "deep"}},
                                  "in");
    // Given in the order C, A, B; the labels put B first, then C, then A.
    const auto c = make_floppy(dir / "c.img", "DISK 2", {{"TWO.DAT", in / "TWO.DAT"}, {"SHARED.DAT", in / "SHARED2"}});
    const auto a = make_floppy(dir / "a.img", "DISK 3", {{"SUB/NESTED.TXT", in / "NESTED.TXT"}});
    // The label makes this the first disk, so its SHARED.DAT has to win over the one on c.img,
    // which is given earlier.
    const auto b = make_floppy(dir / "b.img", "DISK 1", {{"ONE.DAT", in / "ONE.DAT"}, {"SHARED.DAT", in / "SHARED1"}});

    vlm::test::LogCapture log;
    const auto source = open_floppy_source({c, a, b});
    EXPECT_EQ(source->type(), "floppy");
    // The source is named after the first disk in label order, not the first one passed in.
    EXPECT_EQ(source->name(), b.string() + " (+2 more disks)");
    // The files are sorted by path across all disks, so nothing in the listing shows which disk a
    // file came from.
    const std::string expected = "ONE.DAT\t3000\t" + sha256sum(in / "ONE.DAT") + "\n" + "SHARED.DAT\t10\t" +
                                 sha256sum(in / "SHARED1") + "\n" + "SUB/NESTED.TXT\t4\t" +
                                 sha256sum(in / "NESTED.TXT") + "\n" + "TWO.DAT\t70000\t" + sha256sum(in / "TWO.DAT") +
                                 "\n";
    EXPECT_EQ(listing(*source), expected);
    // The warning names the disk whose copy is used and must appear once for the duplicate.
    const auto warnings = log.lines_with("'SHARED.DAT' is on several disks; using the first (" + b.string() + ")");
    EXPECT_EQ(warnings.size(), 1u);

    // The labels put c before a here too. The text says "disk" for one more, and a single disk
    // gets no suffix at all.
    EXPECT_EQ(open_floppy_source({a, c})->name(), c.string() + " (+1 more disk)");
    EXPECT_EQ(open_floppy_source({a})->name(), a.string());
}

TEST(ImageSource, ListsTheTreeAndStreamsInBoundedChunks) {
    TempDir dir;
    // The size is three chunks of 1 MiB plus one byte, which shows both the upper limit of a chunk
    // and a short last one.
    const std::string big = vlm::test::random_bytes(3 * 1'048'576 + 1, 5);
    const auto tree = dir.make_tree({{"HD/BIG.BIN", big}, {"HD/sub/small.txt", "small"}, {"EMPTY", ""}});
    const auto iso = make_iso(dir, tree);
    const auto source = open_source(iso);
    EXPECT_EQ(source->type(), "image");
    ASSERT_NE(source->disc(), nullptr);
    EXPECT_EQ(source->name(), iso.string());
    std::vector<std::string> paths;
    for (const auto& f : source->files())
        paths.push_back(f.path);
    // Folder and file names from the disc are put in upper case, just like those from a folder, so
    // the same data gives the same paths.
    EXPECT_EQ(paths, (std::vector<std::string>{"EMPTY", "HD/BIG.BIN", "HD/SUB/SMALL.TXT"}));

    std::vector<std::size_t> chunks;
    std::string bytes;
    source->read(*source->find("HD/BIG.BIN"), [&](std::span<const std::uint8_t> c) {
        chunks.push_back(c.size());
        bytes.append(reinterpret_cast<const char*>(c.data()), c.size());
    });
    // A consumer can rely on at most 1 MiB at a time and need not hold the whole file in memory.
    EXPECT_EQ(chunks, (std::vector<std::size_t>{1'048'576, 1'048'576, 1'048'576, 1}));
    EXPECT_EQ(bytes, big);
    EXPECT_EQ(error_of([&] {
                  source->read({"NOPE", 1}, [](auto) {});
              }),
              iso.string() + ": file 'NOPE' is not on the image");
}

/// The installer set that installer_set.py builds, and the listing it expects.
struct InstallerSet {
    TempDir dir;
    // Built from `dir`, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    fs::path folder = dir / "set";
    std::string expected;

    // The script writes both the disks and the expected listing, so the expected values do not
    // come from the code being tested.
    InstallerSet() {
        run_tool_ok(
            {"python3", (test_dir / "installer_set.py").string(), folder.string(), (dir / "expected").string()});
        expected = read_file(dir / "expected");
    }
};

TEST(InstallerSet, FolderOfDisksListsWhatTheScriptExpects) {
    InstallerSet set;
    vlm::test::LogCapture log;
    const auto source = open_source(set.folder);
    EXPECT_EQ(source->type(), "folder");
    EXPECT_EQ(source->name(), set.folder.string());
    EXPECT_EQ(listing(*source), set.expected);
    // An entry with an unusable name is skipped with a warning, and the rest of the set stays
    // usable.
    EXPECT_EQ(log.lines_with("entry '..' has a name that cannot be a file name; left out").size(), 1u);
    // The type is still "folder", but this message speaks of an installer set, which shows that
    // the folder was not read as a plain one.
    EXPECT_EQ(error_of([&] {
                  source->read({"GAME.PAK", 1}, [](auto) {});
              }),
              set.folder.string() + ": file 'GAME.PAK' is not in the installer set");

    // A folder with the program file in it is an installed game, not an installer set.
    write_file(set.folder / "GAME" / "_.EXE", "x");
    // The folder is opened again, because its kind is decided at that moment. It now lists its
    // files as they lie on disk.
    EXPECT_EQ(open_source(set.folder)->files().size(), 7u);
}

TEST(InstallerSet, FloppyImagesInAnyOrderListWhatTheScriptExpects) {
    InstallerSet set;
    std::vector<fs::path> images;
    // The order is mixed on purpose; DISK1 comes second and is therefore images[1] in the check of
    // the name below.
    for (const char* disk : {"DISK3", "DISK1", "DISK2"}) {
        std::vector<std::pair<std::string, fs::path>> files;
        // The order of a directory iterator is unspecified, which does no harm here as the source
        // sorts its list.
        for (const auto& entry : fs::directory_iterator(set.folder / disk))
            files.emplace_back(entry.path().filename().string(), entry.path());
        std::string label = disk;
        // Turns "DISK3" into "DISK 3", the form of label that the disks are ordered by.
        label.insert(4, " ");
        // The images are written next to the set folder and not into it, so the set itself stays
        // unchanged.
        images.push_back(make_floppy(set.dir / (std::string(disk) + ".img"), label, files));
    }
    const auto source = open_floppy_source(images);
    EXPECT_EQ(source->type(), "floppy");
    EXPECT_EQ(source->name(), images[1].string() + " (+2 more disks)");
    // The same listing is expected as for the folder, so the medium must not influence the result.
    EXPECT_EQ(listing(*source), set.expected);
}

TEST(InstallerSet, RefusesAnArchiveTooLargeToHold) {
    TempDir dir;
    // UNPAK.EXE marks the folder as an installer set; the test needs it so that the archive is
    // looked at as an installer archive.
    const auto folder = dir.make_tree({{"UNPAK.EXE", "x"}}, "set");
    {
        // A sparse file: its size is all that is ever looked at.
        std::ofstream big(folder / "HUGE.PAK", std::ios::binary);
        // Seeking to the limit and writing one byte gives a size of limit + 1, the smallest that
        // is refused. The block closes the stream, so the size is on disk before the folder is
        // opened.
        big.seekp(static_cast<std::streamoff>(detail::pak_part_limit));
        big.put('\0');
    }
    EXPECT_EQ(error_of([&] { open_source(folder); }),
              folder.string() + ": installer archive HUGE.PAK is " + std::to_string(detail::pak_part_limit + 1) +
                  " bytes, more than the " + std::to_string(detail::pak_part_limit) + " bytes allowed");
}

TEST(InstallerSet, DamagedArchiveFailsTheWholeSource) {
    TempDir dir;
    // The archive lies in a subfolder, as on a set of disks, and the message names it without that
    // folder.
    const auto folder = dir.make_tree({{"UNPAK.EXE", "x"}, {"A/GAME.PAK", "not an archive"}}, "set");
    // Opening itself fails, so no caller gets a source from which the files of one archive are
    // silently missing.
    EXPECT_TRUE(error_of([&] { open_source(folder); }).starts_with(folder.string() + ": installer archive GAME.PAK: "));
}

} // namespace
