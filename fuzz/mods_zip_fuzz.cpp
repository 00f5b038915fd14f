// Mod packages arrive as zip files from anywhere. Opening any bytes must end open or not open with
// problems, never more; every accepted entry must be a valid, allowed, unique package path, and
// reading it must never hand out more than its declared size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <vlm/mods/zip_reader.hpp>

#include "fuzz_support.hpp"

using vlm::fuzz::check;

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<vlm::mods::PackageError> errors;
    // Small limits let the fuzzer reach every limit with small inputs.
    vlm::mods::PackageLimits limits;
    limits.max_entries = 64;
    limits.max_file_size = 1 << 20;
    limits.max_total_size = 4 << 20;
    const auto archive = vlm::mods::ZipArchive::open_memory(std::span(data, size), limits, errors);
    check(archive.is_open() || archive.entries().empty());
    check(archive.is_open() || !errors.empty());
    std::uint64_t total = 0;
    const vlm::mods::ZipEntry* previous = nullptr;
    for (const auto& entry : archive.entries()) {
        check(!vlm::mods::check_package_path(entry.name) && vlm::mods::is_allowed_file(entry.name));
        check(!previous || previous->name < entry.name);
        check(archive.find(entry.name) == &entry);
        check(entry.size <= limits.max_file_size);
        total += entry.size;
        previous = &entry;
        std::uint64_t received = 0;
        const auto problem =
            archive.read(entry, [&](std::span<const std::uint8_t> chunk) { received += chunk.size(); });
        check(received <= entry.size);
        check(problem.has_value() || received == entry.size);
    }
    for (const auto& error : errors)
        for (const char c : error.to_string())
            check(static_cast<unsigned char>(c) >= 0x20 || c == '\t');
    (void)total;
    return 0;
}
