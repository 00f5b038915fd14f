#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/cli/interrupts.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/formats/iso9660.hpp>
#include <vlm/formats/open_disc_image.hpp>

namespace vlm::cli {
namespace {

constexpr std::size_t chunk_size = 1'048'576;

constexpr std::string_view usage_text =
    "usage: image tracks <image>\n"
    "       image ls <image> [path] [--recursive]\n"
    "       image cat <image> <path> [--out <file>]   (writes the file to stdout or\n"
    "                                                 <file>)\n"
    "  <image> is a CD image: ISO, CUE/BIN, CloneCD (.ccd/.img) or Media\n"
    "  Descriptor (.mds/.mdf)\n";

constexpr Action actions[] = {{"tracks"}, {"ls"}, {"cat"}};

void write_usage() {
    write_text(stderr, usage_text);
}

/// Standard output for a command's listing; remembers whether every write reached it.
struct Listing {
    bool ok = true;
    void write(std::string_view text) { ok = write_stdout(text) && ok; }
};

void print_tracks(const formats::DiscImage& image, Listing& out) {
    out.write(fmt::format("{}: {} tracks, {} sectors\n", image.name(), image.tracks().size(), image.sector_count()));
    for (const auto& t : image.tracks())
        out.write(fmt::format("  track {:2}  {:<11}  start {:>7}  length {:>7} ({:6.1f} s)  pregap {:>3}  stride {}\n",
                              t.number, formats::track_mode_name(t.mode), t.start, t.length, t.length / 75.0, t.pregap,
                              t.stride));
}

std::string entry_line(const std::string& full_path, const formats::IsoEntry& e) {
    const std::string size = e.is_directory ? "<dir>" : std::to_string(e.size);
    const std::string date = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", e.year, e.month, e.day, e.hour, e.minute);
    return fmt::format("{:>10}  {}  {}{}\n", size, date, full_path, e.is_directory ? "/" : "");
}

void list_dir(const formats::Iso9660& volume, const std::string& path, bool recursive, Listing& out) {
    const std::string prefix = path.empty() || path == "/" ? "" : path + "/";
    if (!recursive) {
        for (const auto& e : volume.list(path))
            out.write(entry_line(prefix + e.name, e));
        return;
    }
    // The walk refuses folders that point back into the tree, so a damaged image cannot loop.
    volume.walk_tree(path, [&](const std::string& relative, const formats::IsoEntry& e) {
        out.write(entry_line(prefix + relative, e));
    });
}

/// A ".img" without a CloneCD descriptor is most likely a floppy image, which this command does not
/// read: say so with the user's own file instead of the descriptor's missing size.
bool is_lone_img(const std::filesystem::path& path) {
    if (formats::ascii_lower(path.extension().string()) != ".img") return false;
    std::error_code error;
    return !std::filesystem::exists(formats::companion_path(path, ".ccd"), error) &&
           !std::filesystem::exists(formats::resolve_file_name(path.string() + ".ccd"), error);
}

/// Writes the copy into `out_path` through the replacing writer. Ctrl-C and termination requests
/// stop it between its pieces: the part file goes, and the command ends as a signalled one.
template <typename Copy>
int cat_into(const std::string& out_path, const Copy& copy) {
    return run_interruptible("image cat", [&] {
        const std::filesystem::path target(out_path);
        // What a killed run left beside the target; a running one's part file stays.
        os::remove_ended_part_files(target);
        bool opened = false;
        const std::error_code error = os::write_file_replacing(target, [&](os::File& out) {
            opened = true;
            return copy([&](std::span<const std::uint8_t> chunk) {
                content::throw_if_interrupted();
                return out.write(chunk);
            });
        });
        // A request that stopped the copy cancels it; a copy that was renamed into place is written.
        if (error) content::throw_if_interrupted();
        if (error && !opened) {
            VLM_LOG("cli", error, "image cat: cannot create '{}': {}", log::printable(out_path, 1024), error.message());
            return 1;
        }
        if (error) {
            VLM_LOG("cli", error, "image cat: writing '{}' failed: {}", log::printable(out_path, 1024),
                    error.message());
            return 1;
        }
        return 0;
    });
}

int cat(const formats::Iso9660& volume, const std::filesystem::path& image_path, const std::string& path,
        const std::optional<std::string>& out_path) {
    const auto entry = volume.lookup(path);
    if (!entry || entry->is_directory) {
        VLM_LOG("cli", error, "image cat: '{}' is not a file on the image", log::printable(path, 1024));
        return 1;
    }
    if (out_path && is_file_of_image(std::filesystem::path(*out_path), image_path, volume.disc())) {
        VLM_LOG("cli", error, "image cat: cannot create '{}': it is a file of the image being read",
                log::printable(*out_path, 1024));
        return 1;
    }
    std::vector<std::uint8_t> buffer(chunk_size);
    // Copies the file piece by piece into `write`; the first failed write ends the copy.
    const auto copy = [&](const auto& write) -> std::error_code {
        for (std::uint64_t offset = 0; offset < entry->size; offset += chunk_size) {
            const std::size_t length =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, entry->size - offset));
            const std::span<std::uint8_t> chunk(buffer.data(), length);
            volume.read(*entry, offset, chunk);
            if (const std::error_code error = write(std::span<const std::uint8_t>(chunk))) return error;
        }
        return {};
    };
    if (out_path) return cat_into(*out_path, copy);
    // A failed write ends the copy; the tool's entry reports why.
    const std::error_code failed = copy([](std::span<const std::uint8_t> chunk) {
        return write_text(stdout, {reinterpret_cast<const char*>(chunk.data()), chunk.size()}) < chunk.size()
                   ? std::make_error_code(std::errc::io_error)
                   : std::error_code();
    });
    return failed || !write_stdout({}) ? 1 : 0;
}

int run(const Context& context) {
    static constexpr std::array<std::string_view, 1> value_options{"--out"};
    static constexpr std::array<std::string_view, 1> flag_words{"--recursive"};
    std::string error;
    const auto parsed = parse_args(context.args, value_options, flag_words, error);
    if (!parsed || parsed->positionals.size() < 2) {
        VLM_LOG("cli", error, "image: {}", error.empty() ? "missing arguments" : error);
        write_usage();
        return 2;
    }
    const auto& positionals = parsed->positionals;
    const std::string& action = positionals[0];
    VLM_LOG_SCOPE("ImageCommand", "action={} image={}", log::printable(action, 64),
                  log::printable(positionals[1], 1024));
    // An empty --out names no file: refused before the image is read.
    if (action == "cat")
        if (const std::string empty = empty_path_error(parsed->value("--out"), "--out", "file"); !empty.empty()) {
            VLM_LOG("cli", error, "image cat: {}", empty);
            write_usage();
            return 2;
        }
    const std::filesystem::path image_path(positionals[1]);
    if (is_lone_img(image_path)) {
        VLM_LOG("cli", error,
                "image {}: {}: no CloneCD descriptor '{}.ccd'/'{}.ccd' beside it (for a floppy image use identify or "
                "import)",
                log::printable(action), log::printable(positionals[1], 1024),
                log::printable(image_path.filename().string(), 1024), log::printable(image_path.stem().string(), 1024));
        return 1;
    }
    formats::DiscImage image = formats::open_disc_image(image_path);
    Listing out;
    if (action == "tracks") print_tracks(image, out);
    if (action == "ls") {
        const formats::Iso9660 volume(image, 0);
        out.write(fmt::format("volume '{}', {} sectors\n", volume.volume_id(), volume.volume_space_size()));
        list_dir(volume, positionals.size() > 2 ? positionals[2] : "/", parsed->has("--recursive"), out);
    }
    if (action == "tracks" || action == "ls") return out.ok ? 0 : 1;
    if (action == "cat" && positionals.size() >= 3) {
        const formats::Iso9660 volume(image, 0);
        return cat(volume, image_path, positionals[2], parsed->value("--out"));
    }
    VLM_LOG("cli", error, "image: unknown action '{}' or missing path", log::printable(action, 64));
    write_usage();
    return 2;
}

const CommandRegistration registration({"image", "tracks|ls|cat <image> [path]",
                                        "list tracks or files of a CD image, or extract a file", run, usage_text,
                                        actions});

} // namespace
} // namespace vlm::cli
