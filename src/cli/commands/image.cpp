#include <array>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vlm/cli/cli.hpp>
#include <vlm/core/log.hpp>
#include <vlm/formats/iso9660.hpp>
#include <vlm/formats/open_disc_image.hpp>

namespace vlm::cli {
namespace {

constexpr std::size_t chunk_size = 1'048'576;

void write_usage() {
    write_text(stderr, "usage: image tracks <image>\n"
                       "       image ls <image> [path] [--recursive]\n"
                       "       image cat <image> <path> [--out <file>]   (writes the file to stdout or <file>)\n");
}

int print_tracks(const formats::DiscImage& image) {
    write_stdout(fmt::format("{}: {} tracks, {} sectors\n", image.name(), image.tracks().size(), image.sector_count()));
    for (const auto& t : image.tracks())
        write_stdout(fmt::format(
            "  track {:2}  {:<11}  start {:>7}  length {:>7} ({:6.1f} s)  pregap {:>3}  stride {}\n", t.number,
            formats::track_mode_name(t.mode), t.start, t.length, t.length / 75.0, t.pregap, t.stride));
    return 0;
}

std::string entry_line(const std::string& full_path, const formats::IsoEntry& e) {
    const std::string size = e.is_directory ? "<dir>" : std::to_string(e.size);
    const std::string date = fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", e.year, e.month, e.day, e.hour, e.minute);
    return fmt::format("{:>10}  {}  {}{}\n", size, date, full_path, e.is_directory ? "/" : "");
}

void list_dir(const formats::Iso9660& volume, const std::string& path, bool recursive) {
    const std::string prefix = path.empty() || path == "/" ? "" : path + "/";
    if (!recursive) {
        for (const auto& e : volume.list(path))
            write_stdout(entry_line(prefix + e.name, e));
        return;
    }
    // The walk refuses folders that point back into the tree, so a damaged image cannot loop.
    volume.walk_tree(path, [&](const std::string& relative, const formats::IsoEntry& e) {
        write_stdout(entry_line(prefix + relative, e));
    });
}

int cat(const formats::Iso9660& volume, const std::string& path, const std::optional<std::string>& out_path) {
    const auto entry = volume.lookup(path);
    if (!entry || entry->is_directory) {
        VLM_LOG("cli", error, "image cat: '{}' is not a file on the image", path);
        return 1;
    }
    std::vector<std::uint8_t> buffer(chunk_size);
    std::ofstream file;
    if (out_path) {
        file.open(std::filesystem::path(*out_path), std::ios::out | std::ios::binary | std::ios::trunc);
        if (!file.is_open()) {
            VLM_LOG("cli", error, "image cat: cannot create '{}'", *out_path);
            return 1;
        }
    }
    for (std::uint64_t offset = 0; offset < entry->size; offset += chunk_size) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, entry->size - offset));
        const std::span<std::uint8_t> chunk(buffer.data(), length);
        volume.read(*entry, offset, chunk);
        if (out_path) {
            file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(length));
            continue;
        }
        const std::size_t written = std::fwrite(chunk.data(), 1, length, stdout);
        if (written < length) {
            VLM_LOG("cli", error, "image cat: writing to stdout failed after {} bytes", offset);
            return 1;
        }
    }
    if (out_path) {
        file.flush();
        if (!file) {
            VLM_LOG("cli", error, "image cat: writing '{}' failed", *out_path);
            return 1;
        }
    } else if (std::fflush(stdout) != 0) {
        VLM_LOG("cli", error, "image cat: writing to stdout failed after {} bytes", entry->size);
        return 1;
    }
    return 0;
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
    VLM_LOG_SCOPE("ImageCommand", "action={} image={}", action, positionals[1]);
    formats::DiscImage image = formats::open_disc_image(std::filesystem::path(positionals[1]));
    if (action == "tracks") return print_tracks(image);
    if (action == "ls") {
        const formats::Iso9660 volume(image, 0);
        write_stdout(fmt::format("volume '{}', {} sectors\n", volume.volume_id(), volume.volume_space_size()));
        list_dir(volume, positionals.size() > 2 ? positionals[2] : "/", parsed->has("--recursive"));
        return 0;
    }
    if (action == "cat" && positionals.size() >= 3) {
        const auto out = parsed->value("--out");
        const formats::Iso9660 volume(image, 0);
        return cat(volume, positionals[2], out);
    }
    VLM_LOG("cli", error, "image: unknown action '{}' or missing path", action);
    write_usage();
    return 2;
}

const CommandRegistration registration({"image", "tracks|ls|cat <image> [path]",
                                        "list tracks or files of a CD image, or extract a file", run});

} // namespace
} // namespace vlm::cli
