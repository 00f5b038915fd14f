/*
 * Reads four start options from the 16-bit words at the beginning of DIP.DAT. An unreadable or
 * short file gives no options at all, so the caller never gets a half-filled set.
 */
#include <vlm/app/dip_dat.hpp>

#include <cstdint>

#include <vlm/app/file_access.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {
// The last word read starts at offset 14 and ends with byte 15; word() relies on this size check.
constexpr std::uint64_t dip_dat_bytes = 16;
} // namespace

std::optional<DipOptions> read_dip_dat(const std::filesystem::path& path) {
    // Only the first 16 bytes count; a pipe or a device of that name never blocks the start.
    const auto read = read_player_file(path, dip_dat_bytes, save::OverLimit::read_start);
    if (read.error || read.bytes.size() < dip_dat_bytes) {
        VLM_LOG("app", info, "DIP.DAT not readable at {} (need 16 bytes); using the original's defaults",
                log::path_text(path));
        return std::nullopt;
    }
    const auto word = [&](std::size_t offset) {
        // Low byte first: 12 and 0 give 12.
        return static_cast<std::uint16_t>(read.bytes[offset] | read.bytes[offset + 1] << 8);
    };
    DipOptions options;
    options.messages = word(4) != 0;
    options.toolbar = word(8) != 0;
    // Exactly 12 selects the 12-hour clock; any other value means 24.
    options.hour12 = word(12) == 12;
    options.day_night = word(14) != 0;
    VLM_LOG("app", info, "DIP.DAT {}: messages {}, Symbolleiste {}, clock {} h, day/night {}", log::path_text(path),
            options.messages, options.toolbar, options.hour12 ? 12 : 24, options.day_night);
    return options;
}

} // namespace vlm::app
