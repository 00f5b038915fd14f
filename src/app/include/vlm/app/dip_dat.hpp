#pragma once
#include <filesystem>
#include <optional>

namespace vlm::app {

/// The four options the original game keeps in its options file DIP.DAT.
struct DipOptions {
    bool messages = true;
    bool toolbar = false;
    bool hour12 = false;
    bool day_night = true;
};

/// The options of the file's first 16 bytes; empty when it cannot be read as that many (never throws).
std::optional<DipOptions> read_dip_dat(const std::filesystem::path& path);

} // namespace vlm::app
