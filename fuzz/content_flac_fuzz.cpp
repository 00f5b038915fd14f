// FLAC files reach the decoder from mods and from the data folder, where anything may have
// happened to them. Decoding must refuse a bad stream with a ContentError, give the same audio
// however the stream's bytes arrive, and whatever it accepts must survive our own encoder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <vlm/content/content_error.hpp>
#include <vlm/content/flac.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::content;
using vlm::fuzz::check;
using Bytes = std::vector<std::uint8_t>;

// A forged length must not ask for more than this; re-encoding stays quick too.
constexpr std::uint64_t frame_limit = 1u << 18;

std::optional<Bytes> decoded_whole(std::span<const std::uint8_t> bytes) {
    try {
        return decode_flac(bytes, frame_limit);
    } catch (const ContentError&) {
        return std::nullopt;
    }
}

/// The same stream handed over in pieces of `piece` bytes at the most.
std::optional<Bytes> decoded_in_pieces(std::span<const std::uint8_t> bytes, std::size_t piece) {
    std::size_t position = 0;
    Bytes pcm;
    try {
        decode_flac_stream(
            [&](std::span<std::uint8_t> out) {
                const std::size_t count = std::min({out.size(), piece, bytes.size() - position});
                std::copy_n(bytes.data() + position, count, out.data());
                position += count;
                return count;
            },
            [&](std::span<const std::uint8_t> block) { pcm.insert(pcm.end(), block.begin(), block.end()); },
            frame_limit);
    } catch (const ContentError&) {
        return std::nullopt;
    }
    return pcm;
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::optional<Bytes> whole = decoded_whole(bytes);
    const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 97;
    check(decoded_in_pieces(bytes, piece) == whole);
    if (whole) {
        check(whole->size() % cd_audio_frame_bytes == 0);
        check(whole->size() / cd_audio_frame_bytes <= frame_limit);
        const Bytes again = encode_flac(*whole, 0);
        check(decode_flac(again, frame_limit) == *whole);
    }
    return 0;
}
