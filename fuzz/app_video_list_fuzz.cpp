// Video lists and their videos come from the player's copy of the game. The input is a list file,
// then, after each "\xffMUX" separator, the bytes of the next video the list names; every list
// that resolves is played through the video player with updates, draws in both presentations
// and skips. The player never throws: a bad list or video is skipped with a log line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/video_player.hpp>
#include <vlm/render/framebuffer.hpp>

#include "fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;
using vlm::fuzz::check;

/// One folder of this process for the files of an input, removed at exit.
const fs::path& work_folder() {
    // Never destroyed, so that the removal at exit still has the name.
    static const fs::path* const folder = [] {
        std::string pattern = (fs::temp_directory_path() / "vlm-video-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        const auto* made = new fs::path(pattern);
        std::atexit([] { fs::remove_all(work_folder()); });
        return made;
    }();
    return *folder;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string_view> split(std::string_view input) {
    constexpr std::string_view separator = "\xffMUX";
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = input.find(separator);
        parts.push_back(input.substr(0, at));
        if (at == std::string_view::npos) return parts;
        input.remove_prefix(at + separator.size());
    }
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> parts = split(input);
    const fs::path& folder = work_folder();
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove(entry.path());
    write_file(folder / "MUXSLOSH.CFG", parts[0]);

    // Each new name a list asks for gets the next video part; names beyond the parts are missing.
    std::map<std::string, fs::path> videos;
    std::size_t next_part = 1;
    const vlm::app::DataFileLookup lookup = [&](std::string_view name) -> std::optional<fs::path> {
        if (name == "MUXSLOSH.CFG") return folder / "MUXSLOSH.CFG";
        const std::string key(name);
        if (const auto found = videos.find(key); found != videos.end()) return found->second;
        if (next_part >= parts.size()) return std::nullopt;
        const fs::path path = folder / ("V" + std::to_string(next_part) + ".MUX");
        write_file(path, parts[next_part++]);
        return videos[key] = path;
    };

    const auto lists = vlm::app::video_playlist(vlm::app::VideoEvent::lose, true, lookup);
    check(lists.size() <= 1);
    vlm::app::VideoPlayer player(lists);
    vlm::render::Framebuffer8 screen(vlm::render::Size{640, 480});
    constexpr std::int64_t steps[] = {0, 1, 120'002, 40'000, 1'000'000, -5, 250'000};
    for (std::size_t i = 0; i < 40; ++i) {
        if (!player.update(steps[i % std::size(steps)], nullptr)) break;
        player.draw(screen, i % 2 == 0);
        (void)player.palette();
        if (i % 11 == 10) player.skip_video(nullptr);
        if (i % 17 == 16) player.skip_list(nullptr);
    }
    check(screen.pixels().size() == 640u * 480u);
    return 0;
}
