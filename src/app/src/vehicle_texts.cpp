/*
 * Copies zero-terminated strings out of the data segment of a game executable by way of a table of
 * string offsets. The table is looked up by its reference address, each entry leads to one string,
 * and a missing table or an unterminated string throws FormatError.
 */
#include <vlm/app/vehicle_texts.hpp>

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/core/bytes.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::app {

void read_vehicle_texts(const formats::ExeDgroup& dgroup, std::uint16_t reference, std::span<std::string> destination,
                        std::size_t count) {
    const auto own = dgroup.text_table(reference);
    if (!own)
        throw formats::FormatError(
            fmt::format("vehicle texts: the {} build has no table for DS:{:#06x}", dgroup.layout().label, reference));
    // Checked before the loop, so a count that is too large leaves the destination unchanged.
    if (count > destination.size())
        throw std::invalid_argument(fmt::format("vehicle texts: {} strings asked for DS:{:#06x}, room for {}", count,
                                                reference, destination.size()));
    const std::span<const std::uint8_t> image = dgroup.image();
    for (std::size_t i = 0; i < count; ++i) {
        // Entries are four bytes apart, but only the first two, the little-endian string offset,
        // are read.
        const std::uint64_t entry = dgroup.own_bytes(static_cast<std::uint32_t>(*own + 4 * i), 2);
        const std::uint16_t string_offset = core::le16(image, entry);
        const std::uint64_t start = dgroup.own_bytes(string_offset, 0);
        const auto end = std::find(image.begin() + static_cast<std::ptrdiff_t>(start), image.end(), std::uint8_t{0});
        if (end == image.end())
            throw formats::FormatError(
                fmt::format("vehicle texts: string at file offset {:#x} is unterminated", start));
        // Strings are stored as they are found: if a later entry throws, the earlier ones have
        // already been replaced.
        destination[i].assign(image.begin() + static_cast<std::ptrdiff_t>(start), end);
    }
}

} // namespace vlm::app
