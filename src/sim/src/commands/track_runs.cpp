/*
 * Checks the numbers of a track command, passes them as a request to the transport tools and turns
 * the tool's answer into a Result. Both runs take the same path: valid comes first, so that
 * nothing out of range reaches the network, then the tool call, and then the outcomes in a fixed
 * order: a refusal with a message, a refusal for lack of money, success. The tools do the building
 * and booking; this code only translates.
 */
#include "track_runs.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include <vlm/sim/commands/run_helpers.hpp>
#include <vlm/sim/transport/track_build.hpp>

namespace vlm::sim::cmd {

namespace {

/// The dialog that tells the player the money does not reach.
constexpr std::uint32_t not_enough_money = 12;

// Stricter than a test for non-zero: 2 is refused, not taken as true.
bool is_flag(std::int32_t value) {
    return value == 0 || value == 1;
}

// Both ends belong to the range.
bool in_range(std::int32_t value, std::int32_t lo, std::int32_t hi) {
    return value >= lo && value <= hi;
}

/// The tools that draw only along the map's axes: the road tools and the tunnels.
bool axes_only(std::int32_t tool) {
    return tool == 1 || tool == 2 || tool == 3 || tool == 5;
}

// For the axes-only tools the even directions are refused: tool 1 passes with dir 3 and fails with
// dir 2. A dir of -1 passes for every tool.
bool valid(const TrackDrag& c) {
    return in_range(c.tool, 0, 6) && is_flag(c.remove) && is_flag(c.connect) && in_range(c.dir, -1, 7) &&
           !(axes_only(c.tool) && c.dir >= 0 && c.dir % 2 == 0) && in_range(c.steps, 0, 127) &&
           in_range(c.view_level, 0, 15) && in_range(c.tunnel_level, 0, 11) && in_range(c.x, 0, 127) &&
           in_range(c.ys, -30, 127) && in_range(c.height, -1, 11);
}

// ys may be negative down to -30, while x starts at 0, as for a drag.
bool valid(const TrackSlope& c) {
    return is_flag(c.road) && is_flag(c.remove) && is_flag(c.connect) && in_range(c.variant, 1, 4) &&
           in_range(c.view_level, 0, 15) && in_range(c.x, 0, 127) && in_range(c.ys, -30, 127);
}

} // namespace

namespace detail {

// The cast to TrackTool does no checking, so the command must have passed valid before.
transport::DragRequest drag_request(const TrackDrag& c) {
    transport::DragRequest request;
    request.tool = static_cast<transport::TrackTool>(c.tool);
    request.remove = c.remove != 0;
    request.x = c.x;
    request.ys = c.ys;
    request.view_level = c.view_level;
    request.tunnel_level = c.tunnel_level;
    request.dir = c.dir;
    request.steps = c.steps;
    request.connect = c.connect != 0;
    request.height = c.height;
    return request;
}

} // namespace detail

Result run(const TrackDrag& c, const Target& target, bool free) {
    if (!valid(c)) return Result(Code::invalid_argument);
    const transport::DragResult drag =
        transport::track_drag(*target.network, *target.state, detail::drag_request(c), free, true);
    // Added in 64 bits and capped: 2,000,000,000 + 500,000,000 gives 2,147,483,647 instead of
    // overflowing.
    const auto price = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{drag.tool_price} + drag.land_price,
                                                                        std::numeric_limits<std::int32_t>::max()));
    Result result(Code::ok);
    // A message outranks the lack of money, so a drag with both answers start_refused.
    if (drag.message_group != 0) {
        result = Result(Code::start_refused, drag.message_group, drag.message_id);
    } else if (drag.cash_refused) {
        result = Result(Code::cannot_afford, 0, not_enough_money);
        result.index = drag.level;
    } else {
        // Only the first notice is reported. It packs the speaker in the low byte and the dialog
        // above it: 0x0C05 is speaker 5, dialog 12.
        if (!drag.notices.empty()) {
            result.speaker = drag.notices.front() & 0xFFu;
            result.dialog = static_cast<std::uint32_t>(drag.notices.front() >> 8);
        }
        result.detail = drag.built;
        result.amount = drag.booked;
        result.index = drag.level;
        result.level = drag.level;
    }
    // Set after the branches because two of them replace the whole Result; a refused drag thus
    // still tells its price.
    result.price = price;
    return result;
}

Result run(const TrackSlope& c, const Target& target, bool free) {
    if (!valid(c)) return Result(Code::invalid_argument);
    transport::SlopeRequest request;
    request.road = c.road != 0;
    request.variant = c.variant;
    request.remove = c.remove != 0;
    request.x = c.x;
    request.ys = c.ys;
    request.view_level = c.view_level;
    request.connect = c.connect != 0;
    const transport::SlopeResult slope = transport::slope_tool(*target.network, *target.state, request, free, true);
    if (slope.message_group != 0) {
        // Packs group and id the way TrackMessage does, group in the low byte: group 3 and id 5
        // give 3 + 1280 = 1283.
        const bool full =
            (slope.message_group | slope.message_id << 8) == static_cast<int>(transport::TrackMessage::catalogue_full);
        return Result(full ? Code::catalogue_full : Code::start_refused, slope.message_group, slope.message_id);
    }
    if (slope.cash_refused) return Result(Code::cannot_afford, 0, not_enough_money);
    Result result(Code::ok);
    result.detail = slope.written;
    result.amount = slope.booked;
    // -1 tells the caller that no connection was asked for.
    result.index = c.connect != 0 ? slope.opened : -1;
    result.level = slope.level;
    return result;
}

} // namespace vlm::sim::cmd
