#include <algorithm>

#include <vlm/editor/cell_classes.hpp>

namespace vlm::editor {

namespace {

struct SurfaceRow {
    Surface surface;
    std::uint8_t sprite;
    GroundKind kind;
    std::string_view name;
};

// clang-format off
constexpr std::array<SurfaceRow, 6> surface_rows{{
    {Surface::open_land,        0x00, GroundKind::open_land,        "open land"},
    {Surface::field,            0xB3, GroundKind::field,            "field"},
    {Surface::forest,           0xB8, GroundKind::forest,           "forest"},
    {Surface::own_land,         0x01, GroundKind::own_land,         "own land"},
    {Surface::houses,           0xBD, GroundKind::houses,           "houses"},
    {Surface::apartment_blocks, 0xBC, GroundKind::apartment_blocks, "apartment blocks"},
}};

constexpr std::array<std::string_view, 14> ground_names{
    "empty", "open land", "field", "forest", "own land", "slope", "water",
    "other ground", "houses", "apartment blocks", "tower", "factory", "factory yard", "building",
};
// clang-format on

bool is_other_ground(std::uint8_t s) {
    return s == 0x04 || s == 0x05 || s == 0x06 || s == 0x09 || s == 0x0A;
}

} // namespace

std::optional<Surface> surface_of_sprite(std::uint8_t sprite) {
    for (const auto& row : surface_rows)
        if (row.sprite == sprite) return row.surface;
    return std::nullopt;
}

GroundKind ground_kind(std::uint8_t s) {
    if (s == 0xFF) return GroundKind::empty;
    if (const auto surface = surface_of_sprite(s)) return surface_rows[static_cast<std::size_t>(*surface)].kind;
    if (s == 0x36) return GroundKind::slope;
    if (s == 0x34 || s == 0x35) return GroundKind::water;
    if (is_other_ground(s)) return GroundKind::other_ground;
    if (is_tower_sprite(s)) return GroundKind::tower;
    if (s >= 0xA8) return GroundKind::building;
    if (s == 0x38 || s == 0x3B) return GroundKind::factory;
    if (s == 0x0B) return GroundKind::factory_yard;
    return GroundKind::building;
}

std::string_view ground_name(GroundKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    return i < ground_names.size() ? ground_names[i] : "?";
}

std::string_view surface_name(Surface surface) {
    const auto i = static_cast<std::size_t>(surface);
    return i < surface_rows.size() ? surface_rows[i].name : "?";
}

std::uint8_t surface_sprite(Surface surface) {
    const auto i = static_cast<std::size_t>(surface);
    return i < surface_rows.size() ? surface_rows[i].sprite : 0x00;
}

bool is_plain_ground(std::uint8_t s) {
    return s == 0xFF || s == 0x36 || surface_of_sprite(s).has_value() || is_other_ground(s);
}

bool is_tower_sprite(std::uint8_t s) {
    return s >= 0x96 && s <= 0xA7;
}

std::array<int, 4> corner_heights(const sim::transport::MapLayers& layers, int x, int y) {
    return layers.corner_heights(x, y);
}

bool is_flat(const sim::transport::MapLayers& layers, int x, int y) {
    const auto c = layers.corner_heights(x, y);
    return c[0] == c[1] && c[1] == c[2] && c[2] == c[3];
}

int height_at(const sim::transport::MapLayers& layers, int x, int y) {
    constexpr int last = sim::transport::MapLayers::size - 1;
    return layers.mh[sim::transport::MapLayers::cell_index(std::clamp(x, 0, last), std::clamp(y, 0, last))] & 0x3F;
}

CellInfo cell_info(const sim::transport::MapLayers& layers, int x, int y) {
    CellInfo info;
    if (!sim::transport::MapLayers::on_map(x, y)) return info;
    info.ground_level = layers.ground_level(x, y);
    info.flat = is_flat(layers, x, y);
    info.stage = layers.mr[sim::transport::MapLayers::cell_index(x, y)] >> 14;
    for (int level = 15; level >= 0; --level) {
        const std::uint8_t s = layers.catalogue_byte(x, y, level);
        if (s == 255) continue;
        info.top_sprite = s;
        info.top_level = level;
        break;
    }
    info.kind = ground_kind(info.top_sprite);
    for (int level = 0; level < static_cast<int>(sim::transport::MapLayers::track_levels); ++level) {
        if (layers.track_byte(x, y, level) == 255) continue;
        if (level < info.ground_level)
            info.track_below = true;
        else if (level == info.ground_level)
            info.track_at_ground = true;
        else
            info.track_above = true;
    }
    return info;
}

} // namespace vlm::editor
