/*
 * Builds the virtual paths under which replacement art, palettes, fonts, music and sounds are
 * looked up, and turns an HD art path back into what it replaces. Names pass through `asset_key`,
 * so spellings with the same key share a path. The HD builders put a scale folder in front of the
 * 1x path, and `parse_hd_art_path` undoes that step by step, so a change to a picture or sprite
 * path has to be made in both directions.
 */
#include <vlm/content/replacement_paths.hpp>
#include <vlm/content/vfs.hpp>

#include <fmt/format.h>

namespace vlm::content {

namespace {

constexpr std::string_view sound_extensions[] = {".wav", ".ogg", ".flac"};

// A failed match leaves `text` untouched, which lets the parser try the picture prefix first and
// the sprite prefix next on the same remainder.
bool take(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string asset_key(std::string_view name) {
    return upper_key(name);
}

std::string picture_path(std::string_view name) {
    return fmt::format("pictures/{}.png", asset_key(name));
}

std::string palette_path(std::string_view name, std::optional<std::uint64_t> bank) {
    if (bank) return fmt::format("palettes/{}/{}.png", asset_key(name), *bank);
    return fmt::format("palettes/{}.png", asset_key(name));
}

// The sheet number is one based and padded to two digits, while the index within the sheet is zero
// based and unpadded. The parser relies on both.
std::string sprite_path(std::uint64_t id) {
    return fmt::format("sprites/T{:02}.X32/{}.png", sprite_sheet_of(id) + 1, id % sprites_per_sheet);
}

std::string hd_picture_path(std::string_view name, int scale) {
    return fmt::format("hd/{}x/{}", scale, picture_path(name));
}

std::string hd_sprite_path(std::uint64_t id, int scale) {
    return fmt::format("hd/{}x/{}", scale, sprite_path(id));
}

std::string font_sheet_path(std::string_view name) {
    return fmt::format("fonts/{}.png", asset_key(name));
}

std::string font_metrics_path(std::string_view name) {
    return fmt::format("fonts/{}.json", asset_key(name));
}

// Number 1 gives music/TRACK02 with .wav, .ogg and .flac. The array order is also the preference
// within a layer.
std::array<std::string, 3> music_paths(int number) {
    std::array<std::string, 3> paths;
    for (std::size_t i = 0; i < paths.size(); ++i)
        paths[i] = fmt::format("music/TRACK{:02}{}", number + 1, sound_extensions[i]);
    return paths;
}

std::array<std::string, 3> sound_paths(std::string_view name) {
    std::array<std::string, 3> paths;
    for (std::size_t i = 0; i < paths.size(); ++i)
        paths[i] = fmt::format("sounds/{}{}", asset_key(name), sound_extensions[i]);
    return paths;
}

std::optional<HdArtPath> parse_hd_art_path(std::string_view path) {
    const std::string key = upper_key(path);
    // `rest` is a view into `key`, so `key` has to outlive the parsing. The literals below are
    // upper case to match it.
    std::string_view rest = key;
    // The length test comes before `rest[0]` and `rest[1]` are read. The scale is a single digit.
    if (!take(rest, "HD/") || rest.size() < 2 || rest[0] < '0' + min_hd_scale || rest[0] > '0' + max_hd_scale ||
        rest[1] != 'X')
        return std::nullopt;
    HdArtPath art;
    art.scale = rest[0] - '0';
    rest.remove_prefix(2);
    if (!take(rest, "/") || !rest.ends_with(".PNG")) return std::nullopt;
    rest.remove_suffix(4);
    if (take(rest, "PICTURES/")) {
        if (rest.empty() || rest.find('/') != std::string_view::npos) return std::nullopt;
        art.kind = HdArtKind::picture;
        art.name = rest;
        return art;
    }
    // The zero belongs to the prefix, so one digit is left for the sheet.
    if (!take(rest, "SPRITES/T0") || rest.empty() || !is_digit(rest[0])) return std::nullopt;
    const auto sheet = static_cast<std::uint64_t>(rest[0] - '0');
    if (sheet < 1 || sheet > sprite_sheets) return std::nullopt;
    rest.remove_prefix(1);
    // One or two digits without a leading zero: "7" passes and "07" does not, so a sprite has one
    // spelling, the one `sprite_path` writes.
    if (!take(rest, ".X32/") || rest.empty() || rest.size() > 2 || !is_digit(rest[0]) ||
        (rest.size() == 2 && (rest[0] == '0' || !is_digit(rest[1]))))
        return std::nullopt;
    std::uint64_t index = 0;
    for (const char c : rest)
        index = index * 10 + static_cast<std::uint64_t>(c - '0');
    if (index >= sprites_per_sheet) return std::nullopt;
    art.kind = HdArtKind::sprite;
    // T03 with index 4 gives 2 * sprites_per_sheet + 4.
    art.sprite = (sheet - 1) * sprites_per_sheet + index;
    return art;
}

} // namespace vlm::content
