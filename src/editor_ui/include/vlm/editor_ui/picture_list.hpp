#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <vlm/editor_ui/choices.hpp>

struct ImDrawList;

namespace vlm::editor_ui {

class ThumbnailCache;

struct Vec2 {
    float x = 0, y = 0;
    bool operator==(const Vec2&) const = default;
};

/// The corner arrow of a tile: the shaft from `tail` to `base` and the head's triangle.
struct ArrowShape {
    Vec2 tail, base, tip, left, right;
    float thickness = 0;
};
/// The arrow for a corner direction 1, 3, 5 or 7 round a centre; none for another direction.
std::optional<ArrowShape> arrow_shape(Vec2 centre, float size, int direction);
void draw_arrow(ImDrawList* list, Vec2 centre, float size, int direction, std::uint32_t colour);

/// A label "name (part)" as the tile shows it: the name, and the part in parentheses for the line
/// below; the whole label and nothing when it does not end in such a part.
std::pair<std::string, std::string> split_tile_label(std::string_view label);

/// A grid of tiles, one per choice, each with its picture (or a placeholder), label and detail;
/// returns the position of the tile clicked this frame, or -1. Runs inside an open window.
int picture_list(std::string_view id, std::span<const Choice> choices, int current, ThumbnailCache* cache);

} // namespace vlm::editor_ui
