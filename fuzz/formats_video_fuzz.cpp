// Animations and videos come from the player's copy and from mods. Every FLIC that is read has
// all its frames applied in both modes, and every MUX video has its soundtrack collected and all
// its frames decoded.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vlm/formats/flic.hpp>
#include <vlm/formats/mux.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::formats;
using vlm::fuzz::check;
using vlm::fuzz::refused_or_read;

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const vlm::fuzz::MemorySource source(bytes, "fuzz");

    refused_or_read([&] {
        const auto flic = std::make_shared<const Flic>(read_flic_source(source));
        (void)flic->frame_delay_us();
        for (const auto mode : {FlicPlayer::Mode::full, FlicPlayer::Mode::key_frames}) {
            FlicPlayer player(flic, mode);
            for (std::uint64_t i = 0; i < flic->records.size(); ++i) {
                refused_or_read([&] { (void)player.apply_frame(i); });
                check(player.canvas().size() == std::size_t{player.width()} * player.height());
            }
        }
    });

    refused_or_read([&] {
        const auto mux = std::make_shared<const MuxFile>(read_mux_source(source));
        (void)mux->header.frame_us();
        refused_or_read([&] { (void)mux_sound(*mux); });
        MuxPlayer player(mux);
        refused_or_read([&] {
            while (player.next_frame())
                check(player.pixels().size() == std::size_t{mux->header.width} * mux->header.height);
        });
    });
    return 0;
}
