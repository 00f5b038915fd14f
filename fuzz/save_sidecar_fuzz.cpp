// VELMORA.JSON lies in every map and save folder that players trade. Any text is read or refused
// with FormatError; what is read writes a file that reads back as the same sidecar, without a
// problem, and the rule options it stores come back unchanged through their own writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/save/sidecar.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;
using vlm::save::Sidecar;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vlm::fuzz::refused_or_read([&] {
        Sidecar first = Sidecar::from_json_text(text);
        const Sidecar again = Sidecar::from_json_text(first.to_json());
        check(again.problems.empty());
        first.problems.clear();
        first.file_version = first.version;
        check(again == first);
        check(again.to_json() == first.to_json());

        const auto options = vlm::save::options_from_json(first.options, nullptr);
        const auto stored = vlm::save::options_to_json(options);
        check(vlm::sim::active_options_text(vlm::save::options_from_json(stored, nullptr)) ==
              vlm::sim::active_options_text(options));
        (void)vlm::save::extension_scenario(first);
        (void)vlm::save::compare_saved_mods(first.mods, again.mods);
    });
    return 0;
}
