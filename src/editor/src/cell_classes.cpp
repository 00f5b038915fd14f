/*
 * Classifies map cells by their top catalogue sprite and turns a surface or catalogue item into
 * editor commands. cell_info finds the top sprite and ground_kind names its kind; surface_at and
 * plan_surface both start from that result. The layers and the city are read through const
 * references, so nothing here edits the map: the outcome is a list of commands. plan_surface can
 * also refuse, which it reports as a status with an empty command list.
 */
#include <algorithm>

#include <vlm/editor/catalogue.hpp>
#include <vlm/editor/cell_classes.hpp>
#include <vlm/sim/city/building_catalogue.hpp>
#include <vlm/sim/transport/network.hpp>

namespace vlm::editor {

using sim::transport::MapLayers;

namespace {

// One paintable surface with its sprite and kind. The rows must stand in the order of the Surface
// values, because ground_kind, surface_name and surface_sprite use the enum value as the row
// index; a row out of place gives a surface the sprite or name of another.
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

// Indexed by the numeric value of GroundKind, so a new kind needs its name at the same position;
// ground_name answers "?" for a value past the end.
constexpr std::array<std::string_view, 14> ground_names{
    "empty", "open land", "field", "forest", "own land", "slope", "water",
    "other ground", "houses", "apartment blocks", "tower", "factory", "factory yard", "building",
};
// clang-format on

bool is_other_ground(std::uint8_t s) {
    // 0x07 and 0x08 are not in this set, so ground_kind takes them for buildings and plan_surface
    // refuses to paint over them.
    return s == 0x04 || s == 0x05 || s == 0x06 || s == 0x09 || s == 0x0A;
}

} // namespace

std::optional<Surface> surface_of_sprite(std::uint8_t sprite) {
    for (const auto& row : surface_rows)
        if (row.sprite == sprite) return row.surface;
    return std::nullopt;
}

// The order of the tests matters. 0xFF has to be caught first, and the surface sprites 0xB3, 0xB8,
// 0xBC and 0xBD before the range test from 0xA8 up, which would call them buildings: 0xB3 gives
// field, 0xB4 gives building. Any sprite that no test names also ends as a building.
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

// Ground that a new surface may replace. Houses and apartment blocks count as plain because they
// are rows of surface_rows; the water sprites 0x34 and 0x35 do not.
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
    // Coordinates off the map are pulled to the nearest edge cell, so a caller may ask beyond the
    // border. The mask keeps the low six bits, a height of 0..63.
    return layers.mh[sim::transport::MapLayers::cell_index(std::clamp(x, 0, last), std::clamp(y, 0, last))] & 0x3F;
}

// Off the map the default CellInfo comes back. On the map the levels are scanned from 15 down, so
// the first byte other than 255 is the top sprite; a cell with no sprite keeps the default top
// level, which surface_at and plan_surface must allow for.
CellInfo cell_info(const sim::transport::MapLayers& layers, int x, int y) {
    CellInfo info;
    if (!sim::transport::MapLayers::on_map(x, y)) return info;
    info.ground_level = layers.ground_level(x, y);
    info.flat = is_flat(layers, x, y);
    // The stage is the top two bits of the 16-bit MR word, 0..3: 0x8005 gives 2.
    info.stage = layers.mr[sim::transport::MapLayers::cell_index(x, y)] >> 14;
    for (int level = 15; level >= 0; --level) {
        const std::uint8_t s = layers.catalogue_byte(x, y, level);
        if (s == 255) continue;
        info.top_sprite = s;
        info.top_level = level;
        break;
    }
    info.kind = ground_kind(info.top_sprite);
    // A cell may carry track on several levels, so more than one of the three flags can be set.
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

std::optional<SurfaceInfo> surface_at(const MapLayers& layers, int x, int y) {
    const CellInfo info = cell_info(layers, x, y);
    // The surface must be the top sprite and lie exactly at ground level; anything standing on it,
    // or a surface sprite at another height, gives none.
    if (info.top_level < 0 || info.top_level != info.ground_level) return std::nullopt;
    const auto surface = surface_of_sprite(info.top_sprite);
    if (!surface) return std::nullopt;
    // The stored stage means something only for forest here; other surfaces report 3 whatever the
    // cell holds.
    return SurfaceInfo{*surface, *surface == Surface::forest ? info.stage : 3};
}

// Works out the commands that paint `surface` on one cell. The checks run before any command is
// added, so a refused plan has none. An empty list with the status untouched means the cell
// already looks as asked.
SurfacePlan plan_surface(const MapLayers& layers, int x, int y, Surface surface, int stage,
                         const PaintOptions& options) {
    SurfacePlan plan;
    if (!MapLayers::on_map(x, y)) {
        plan.status = PaintStatus::outside_map;
        return plan;
    }
    plan.cell = cell_info(layers, x, y);
    if (plan.cell.kind == GroundKind::water) {
        plan.status = PaintStatus::water;
        return plan;
    }
    const Stack old = stack_at(layers, x, y);
    const auto ground = static_cast<std::size_t>(std::clamp(plan.cell.ground_level, 0, 15));
    for (std::size_t level = ground + 1; level < old.size(); ++level)
        if (old[level] != 255) {
            plan.status = PaintStatus::in_the_way;
            return plan;
        }
    if (!is_plain_ground(old[ground])) {
        plan.status = PaintStatus::in_the_way;
        return plan;
    }
    if (!plan.cell.flat) {
        plan.status = PaintStatus::not_flat;
        return plan;
    }
    constexpr std::uint8_t slope = 0x36;
    Stack stack = old;
    stack[ground] = surface_sprite(surface);
    // Gives the new surface a base. Empty levels below the ground become slope, and from level 3
    // up plain ground does too. With ground at 5, an empty level 1 and an open-land level 4 both
    // turn to 0x36, while an open-land level 2 stays.
    for (std::size_t level = 0; level < ground; ++level)
        if (stack[level] == 255 || (level >= 3 && is_plain_ground(stack[level]))) stack[level] = slope;
    const int s = std::clamp(stage, 0, 3);
    const bool stage_change = surface == Surface::forest && s != plan.cell.stage;
    // This has to come before the expert test: repainting a cell with what it already shows
    // changes nothing, so track at ground level is then no reason to refuse.
    if (stack == old && !stage_change) return plan;
    if (plan.cell.track_at_ground && !options.expert) {
        plan.status = PaintStatus::needs_expert;
        return plan;
    }
    // Each command is added only for what differs, so a forest that merely changes its stage gets
    // no SetCellStack.
    if (stack != old) plan.commands.emplace_back(SetCellStack{x, y, stack_hex(stack)});
    if (stage_change) plan.commands.emplace_back(SetCropStage{x, y, s});
    return plan;
}

std::vector<BuildingChoice> building_choices(const sim::city::City& city) {
    std::vector<BuildingChoice> out;
    // Tool 18 is tried with three groups, the other tools with group 0 only. Combinations that the
    // city's tables leave without a building are skipped.
    for (const int tool : {10, 11, 12, 13, 14, 15, 16, 17, 18, 22, 23})
        for (int group = 0; group < (tool == 18 ? 3 : 1); ++group)
            for (int variant = 0; variant < 16; ++variant) {
                const sim::city::Building b = sim::city::building_of(city, tool, variant, group);
                if (b.kind == sim::city::BuildingKind::none) continue;
                const sim::city::BlockSize size = sim::city::footprint_size(city, b.id, b.kind);
                out.push_back({tool,
                               variant,
                               group,
                               b.id,
                               static_cast<std::uint8_t>(b.kind),
                               {std::max(size.w, 1), std::max(size.h, 1)}});
            }
    return out;
}

namespace {

/// The commands of a catalogue item; with a city, a building stands at the anchor its tables give.
std::vector<Command> item_commands(const CatalogueItem& item, const MapLayers& layers, const sim::city::City* city,
                                   int x, int y, std::optional<int> level) {
    std::vector<Command> out;
    if (!MapLayers::on_map(x, y)) return out;
    const int at = level.value_or(layers.ground_level(x, y));
    switch (item.kind) {
    case CatalogueKind::stack:
        // A stack equal to the present one needs no command, and a negative item stage leaves the
        // cell's stage alone.
        if (stack_at(layers, x, y) != item.stack) out.emplace_back(SetCellStack{x, y, stack_hex(item.stack)});
        if (item.stage >= 0 && item.stage != layers.mr[MapLayers::cell_index(x, y)] >> 14)
            out.emplace_back(SetCropStage{x, y, item.stage});
        break;
    case CatalogueKind::building: {
        // Piers stand on the water's level. The simulation places a building where it is asked to, so
        // the anchor is taken here as the game's building tool takes it for its cursor.
        const BuildingChoice& b = item.building;
        // Without an explicit level, placements 4 to 6 use level 3 and all others the cell's
        // ground level.
        const int view = level.value_or(b.placement >= 4 && b.placement <= 6 ? 3 : layers.ground_level(x, y));
        // View positions are shifted up by two rows per level: y 40 at level 3 becomes 34. Without
        // a city there are no tables to snap by, so the shifted cell itself is the anchor.
        const sim::city::ViewPosition anchor =
            city ? sim::city::snap_position(*city, b.tool, b.variant, false, x, y - 2 * view, view)
                 : sim::city::ViewPosition{x, y - 2 * view};
        out.emplace_back(
            SimCommand{sim::cmd::BuildingPlace{b.tool, b.variant, b.group, item.storeys, anchor.x, anchor.ys, view}});
        break;
    }
    case CatalogueKind::factory:
        out.emplace_back(PlaceFactory{x, y, item.large ? 1 : 0});
        break;
    case CatalogueKind::material_pile:
        out.emplace_back(SetMaterialPile{x, y, at, item.units});
        break;
    case CatalogueKind::add_subsidiary:
        out.emplace_back(AddSubsidiary{item.category, x, y});
        break;
    case CatalogueKind::remove_subsidiary:
        out.emplace_back(RemoveSubsidiary{item.category, x, y});
        break;
    case CatalogueKind::tower: {
        // The command carries one less than the number of storeys, 0..7. An item with 12 storeys
        // is clamped to 8 and sends 7 for both values.
        const int n = std::clamp(item.storeys, 1, 8);
        out.emplace_back(SetTower{x, y, item.tower_sprite, n - 1, n - 1, 1, 0});
        break;
    }
    }
    return out;
}

} // namespace

std::vector<Command> paint_commands(const CatalogueItem& item, const sim::city::City& city, int x, int y,
                                    std::optional<int> level) {
    return item_commands(item, city.network->layers, &city, x, y, level);
}

std::vector<Command> paint_commands(const CatalogueItem& item, const MapLayers& layers, int x, int y,
                                    std::optional<int> level) {
    return item_commands(item, layers, nullptr, x, y, level);
}

} // namespace vlm::editor
