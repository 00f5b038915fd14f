// A zip package from anywhere read whole: whatever the bytes, the package ends with its problems
// listed, a usable package has a manifest and a hash, and a finished package lists each file once,
// sorted, under a valid package path.
#include <cstddef>
#include <cstdint>
#include <span>

#include <vlm/mods/package.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vlm::mods::PackageOptions options;
    // Small limits let the fuzzer reach every limit with small inputs.
    options.limits.max_entries = 64;
    options.limits.max_file_size = 1 << 20;
    options.limits.max_total_size = 4 << 20;
    const auto package = vlm::mods::read_zip_package(std::span(data, size), "fuzz.zip", options);
    check(package.kind == vlm::mods::PackageKind::zip);
    check(!package.usable() || (package.manifest && package.hash.size() == 64));
    check(package.manifest || !package.errors.empty());
    if (!package.hash.empty()) {
        const vlm::mods::PackageFile* previous = nullptr;
        for (const auto& file : package.files) {
            check(!vlm::mods::check_package_path(file.name));
            check(!previous || previous->name < file.name);
            check(package.find_file(file.name) == &file);
            check(file.sha256.size() == 64);
            previous = &file;
        }
    }
    check(!package.label().empty());
    return 0;
}
