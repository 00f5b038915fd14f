// A slot folder lies in the player's saves folder: any AV.DAT and any sidecar give the list a row,
// never a crash. The input's first byte says how long AV.DAT is (7168 bytes, or one byte off either
// way), the rest is the sidecar's text and, repeated, AV.DAT's bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include <vlm/app/session.hpp>
#include <vlm/save/av.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

namespace {

/// One slot folder per run, removed at the end.
struct SlotFolder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("app_slot_info_fuzz." + std::to_string(::getpid()));
    SlotFolder() { std::filesystem::create_directories(path); }
    ~SlotFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SlotFolder slot;
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    const std::size_t av_size = vlm::save::av_size - 1 + data[0] % 3;
    write(slot.path / "AV.DAT", vlm::fuzz::Repeat(rest).take(av_size));
    write(slot.path / "VELMORA.JSON", rest);
    const vlm::app::SlotInfo info = vlm::app::read_slot_info(slot.path);
    if (av_size != vlm::save::av_size) check(info == vlm::app::SlotInfo{});
    check(!info.used || info.scenario != 0);
    check(info.minute < 60);
    check(!info.plain || (!info.has_mods && !info.remake_only));
    return 0;
}
