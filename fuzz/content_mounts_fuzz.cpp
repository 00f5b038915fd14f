// The mount table is the system's text, but its fields hold whatever names users gave their
// discs and folders (escaped as octal), so every line shape must be taken or skipped safely.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <vlm/content/content_error.hpp>
#include <vlm/content/drives.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& drive : vlm::content::optical_drives_from_mounts(text)) {
        vlm::fuzz::check(drive.has_medium && drive.label.empty());
        vlm::fuzz::check(!drive.root.empty());
    }
    return 0;
}
