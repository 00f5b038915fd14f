#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlm::content {

/// Where a replacement asset came from: a file of one mounted layer.
struct ReplacementSource {
    std::string layer;          ///< the layer's id; the data folder's layer is "base"
    std::string label;          ///< the layer's label, used in every log line
    std::string path;           ///< the file's name as the layer stores it
    std::uint64_t position = 0; ///< mount position: 0 first mounted, larger is higher

    /// "label: path", the file name that readers put into their messages.
    std::string display_name() const { return label + ": " + path; }
    bool operator==(const ReplacementSource&) const = default;
};

/// HD art comes in these scales of the original size.
inline constexpr int min_hd_scale = 2;
inline constexpr int max_hd_scale = 4;
/// Sprites come in sheets T01.X32 to T08.X32 of 64 each.
inline constexpr std::uint64_t sprites_per_sheet = 64;
inline constexpr std::uint64_t sprite_sheets = 8;

// Paths of the replacement-asset layout inside a layer. Asset names are upper-cased by
// `asset_key`; folder words are lower case. Lookups compare upper-cased paths, so a mod's own
// letter case does not matter.

/// The asset name as it goes into a path: ASCII letters upper-cased.
std::string asset_key(std::string_view name);
/// "pictures/NAME.png".
std::string picture_path(std::string_view name);
/// "palettes/NAME/BANK.png" for a bank of a palette file, "palettes/NAME.png" for a whole one.
std::string palette_path(std::string_view name, std::optional<std::uint64_t> bank);
/// "sprites/T{sheet:02}.X32/{index}.png" with sheet = id / 64 + 1, index = id % 64.
std::string sprite_path(std::uint64_t id);
/// "hd/{scale}x/" before the picture's path.
std::string hd_picture_path(std::string_view name, int scale);
/// "hd/{scale}x/" before the sprite's path.
std::string hd_sprite_path(std::uint64_t id, int scale);
/// "fonts/NAME.png", the glyph sheet of a font.
std::string font_sheet_path(std::string_view name);
/// "fonts/NAME.json", the sheet's description in the same layer.
std::string font_metrics_path(std::string_view name);
/// "music/TRACK{nn}.wav", ".ogg", ".flac" for CD track number + 1, in the order they are tried.
std::array<std::string, 3> music_paths(int number);
/// "sounds/NAME.wav", ".ogg", ".flac", in the order they are tried.
std::array<std::string, 3> sound_paths(std::string_view name);
/// The sheet (0..7) that holds a sprite id.
constexpr std::uint64_t sprite_sheet_of(std::uint64_t id) {
    return id >> 6;
}

/// What a file below hd/ stands for.
enum class HdArtKind : std::uint8_t { picture = 0, sprite = 1 };
struct HdArtPath {
    HdArtKind kind = HdArtKind::picture;
    int scale = 0;
    std::string name;         ///< a picture's name, upper-cased, without ".PNG"; empty for a sprite
    std::uint64_t sprite = 0; ///< a sprite's id, (sheet - 1) * 64 + index; 0 for a picture
    bool operator==(const HdArtPath&) const = default;
};

/// The reverse of the HD path builders, in any letter case: HD/kX/PICTURES/NAME.PNG with a NAME
/// without "/", or HD/kX/SPRITES/T0n.X32/i.PNG with n in 1..8 and i in 0..63 written without a
/// leading zero; k is 2, 3 or 4. Nothing for any other path.
std::optional<HdArtPath> parse_hd_art_path(std::string_view path);

} // namespace vlm::content
