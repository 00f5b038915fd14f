// AV.DAT comes from map and save folders that players trade. Any 7168 bytes decode, and the
// decoded image written back in patch mode gives exactly those bytes; a finished file decodes to
// an image that writes itself back unchanged and carries its own check value.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/core/bytes.hpp>
#include <vlm/save/av.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;
using vlm::save::AvWriteMode;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    vlm::fuzz::refused_or_read([&] { (void)vlm::save::decode_av(input); });

    vlm::fuzz::Repeat repeat(input);
    const std::vector<std::uint8_t> file = repeat.take(vlm::save::av_size);
    const vlm::save::AvImage image = vlm::save::decode_av(file);
    check(vlm::save::encode_av(image, AvWriteMode::patch) == file);

    const std::vector<std::uint8_t> finished = vlm::save::encode_av(image, AvWriteMode::finish);
    const vlm::save::AvImage again = vlm::save::decode_av(finished);
    check(again.state == image.state);
    check(vlm::save::encode_av(again, AvWriteMode::patch) == finished);
    check(vlm::save::av_check_value(again) == vlm::core::le16(finished, vlm::save::av_offset::check_value));
    return 0;
}
