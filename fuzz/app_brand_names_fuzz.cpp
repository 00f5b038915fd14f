// The company names of a BRAND.DAT of any bytes: 36 names of at most 8 bytes, none holding a
// 0 byte, each the start of its own record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include <vlm/app/brand_names.hpp>

#include "fuzz_support.hpp"

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto names = vlm::app::brand_names(std::span<const std::uint8_t>(data, size));
    vlm::fuzz::check(names.size() == 36);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        vlm::fuzz::check(name.size() <= 8);
        vlm::fuzz::check(name.find('\0') == std::string::npos);
        const std::size_t start = i * 9;
        if (name.empty()) continue;
        vlm::fuzz::check(start + name.size() <= size && std::memcmp(data + start, name.data(), name.size()) == 0);
        const std::size_t end = start + name.size();
        vlm::fuzz::check(name.size() == 8 || end == size || data[end] == 0);
    }
    return 0;
}
