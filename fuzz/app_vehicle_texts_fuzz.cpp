// The vehicle texts come from a program file the player supplies: any file of any size must give the
// strings or a FormatError, for the reference build and for a build whose tables are mapped, and so
// must the whole table read from it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <vlm/app/tools/vehicle_ui.hpp>
#include <vlm/app/vehicle_texts.hpp>
#include <vlm/formats/exe_dgroup.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

namespace {

constexpr std::array<vlm::formats::DsRange, 1> whole_segment = {{{0, 0xFFFF, 0}}};
constexpr std::array<vlm::formats::DsPair, 2> tables = {{{0x0010, 0x0020}, {0x0030, 0}}};
const vlm::formats::ExeLayout small_build{"fuzz", "fuzz", 0x40, 0, whole_segment, {}, tables, false};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> image(data, size);
    std::array<std::string, 53> strings;
    for (const vlm::formats::ExeLayout* layout : {&vlm::formats::reference_layout(), &small_build}) {
        const vlm::formats::ExeDgroup dgroup(image, *layout);
        for (const std::uint16_t reference : {std::uint16_t{0x0010}, std::uint16_t{0x0030}, std::uint16_t{0x0A3C}}) {
            try {
                vlm::app::read_vehicle_texts(dgroup, reference, strings, strings.size());
            } catch (const vlm::formats::FormatError&) {
            }
        }
    }
    // The whole table as the game data loader reads it: every group, then the stripe colours.
    try {
        const vlm::app::VehicleTexts texts = vlm::app::load_vehicle_texts(image, vlm::formats::exe_builds());
        (void)texts.loaded();
    } catch (const vlm::formats::FormatError&) {
    }
    return 0;
}
