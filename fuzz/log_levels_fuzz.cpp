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
    // What printable gives holds nothing it would escape: made printable once more it stays the same.
    const std::string shown = vlm::log::printable(text, 64);
    if (vlm::log::printable(shown, shown.size()) != shown) __builtin_trap();
    (void)vlm::log::short_function_name(text);
    (void)vlm::log::short_source_path(text);
    return 0;
}
