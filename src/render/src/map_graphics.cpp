#include <vlm/render/map_graphics.hpp>

#include <string>

#include <vlm/core/log.hpp>
#include <vlm/core/os_files.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/format_error.hpp>

namespace vlm::render {
namespace {

using formats::throw_format_error;

/// A whole data file of at least `minimum` bytes, cut to exactly `minimum`.
std::vector<std::uint8_t> read_at_least(const std::filesystem::path& path, std::size_t minimum) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status) && (!ec || ec == std::errc::no_such_file_or_directory))
        throw_format_error(log::path_text(path), ": file not found (the map view needs it from the game folder)");
    // A pipe, a folder or a file that may not be read is named with its own reason.
    if (!std::filesystem::is_regular_file(status))
        throw_format_error(log::path_text(path), ": ", formats::open_failure_text(path, ec.value()));
    const formats::FileSource source(path);
    if (source.size() < minimum)
        throw_format_error(log::path_text(path), ": expected at least ", minimum, " bytes, found ", source.size());
    return source.read_bytes(0, minimum);
}

} // namespace

MapGraphics MapGraphics::load(const std::filesystem::path& folder) {
    const std::string folder_text = log::path_text(folder);
    VLM_LOG_SCOPE("MapGraphics::load", "dir={}", folder_text);
    // Every file is found in any letter case, as the game data check finds it.
    const formats::TileDirectory directory =
        formats::read_tile_dat(formats::FileSource(os::game_file(folder, "TILE.DAT")));
    MapGraphics graphics;
    graphics.sprites.resize(sprite_count);
    constexpr auto per_sheet = formats::TileDirectory::sprites_per_sheet;
    for (std::uint64_t n = 0; n <= formats::SpriteSheet::max_index; ++n) {
        const formats::SpriteSheet sheet(
            n, formats::FileSource(os::game_file(folder, "T0" + std::to_string(n + 1) + ".X32")));
        for (std::uint64_t k = 0; k < per_sheet; ++k)
            graphics.sprites[n * per_sheet + k] = sheet.sprite(directory, n * per_sheet + k);
    }
    graphics.masks = read_at_least(os::game_file(folder, "MT.X32"), mask_bytes);
    graphics.mirror_table = read_at_least(os::game_file(folder, "TV.DAT"), mirror_bytes);
    graphics.masks_half = read_at_least(os::game_file(folder, "MT.X16"), half_mask_bytes);
    graphics.wide_flags = read_at_least(os::game_file(folder, "WIDE.DAT"), wide_bytes);
    VLM_LOG("render", debug, "map graphics loaded from {}: {} sprites, {} mask bytes", folder_text, sprite_count,
            mask_bytes);
    return graphics;
}

} // namespace vlm::render
