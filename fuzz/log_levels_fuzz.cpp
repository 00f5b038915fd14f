// Level specs come from the environment and the command line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vlm/core/log.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto spec = vlm::log::parse_level_spec(text, &error);
    if (!spec && error.empty()) __builtin_trap(); // a refusal always says why
    (void)vlm::log::printable(text, 64);
    (void)vlm::log::short_function_name(text);
    (void)vlm::log::short_source_path(text);
    return 0;
}
