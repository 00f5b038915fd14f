/*
 * Works out what a command would do to the map and paints that over the visible picture without
 * issuing it. plan_ghost tries the command through the window context and returns a plan holding
 * before and after pictures or, failing that, single cells to mark. GhostLayer::draw paints such a
 * plan and records the touched pixels in log_, from which erase restores them. While log_ holds
 * entries draw does nothing, so one painting has to be undone before the next can appear.
 */
#include <vlm/app/tools/map_tool.hpp>

#include <algorithm>
#include <type_traits>
#include <variant>

#include <vlm/core/log.hpp>
#include <vlm/sim/city/buildings.hpp>
#include <vlm/sim/city/city.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app::tools {

namespace {

// A reservation's ghost: the reserved-land style when the reservation would go through, the
// refused building style when not.
constexpr std::uint8_t reserved_land_kind = 4;
// The same number plan_ghost computes for a refused command of style 0: 2 * 0 + 1.
constexpr std::uint8_t refused_build_kind = 1;

bool has_picture(const render::Rect& r) {
    return r.width >= 1 && r.height >= 1;
}

// Moves both pictures out of the preview, so the caller must not draw from it afterwards.
void take_pictures(GhostPlan& plan, MapPreview& preview) {
    plan.rect = preview.rect;
    plan.before = std::move(preview.before);
    plan.after = std::move(preview.after);
    plan.result = preview.result;
}

// Right and bottom edges are exclusive: with area.x = 10 and width 5, x = 14 is kept and x = 15
// dropped. Kept points are appended to what out already holds.
void inside_only(std::vector<render::Point>& out, const std::vector<render::Point>& pixels, render::Rect area) {
    for (const auto& p : pixels)
        if (p.x >= area.x && p.y >= area.y && p.x < area.x + area.width && p.y < area.y + area.height) out.push_back(p);
}

/// The building request of a placement, reservation or build-over.
std::optional<sim::city::BuildingRequest> sketch_request(const sim::cmd::Command& command) {
    return std::visit(
        [](const auto& c) -> std::optional<sim::city::BuildingRequest> {
            using C = std::decay_t<decltype(c)>;
            // Being if constexpr in a generic lambda, this branch is not compiled for the other
            // command types, which therefore need none of these fields.
            if constexpr (std::is_same_v<C, sim::cmd::BuildingPlace> || std::is_same_v<C, sim::cmd::BuildingReplace> ||
                          std::is_same_v<C, sim::cmd::BuildingReserve>) {
                sim::city::BuildingRequest request;
                request.tool = c.tool;
                request.variant = c.variant;
                request.group = c.group;
                request.storeys = c.storeys;
                request.x = c.x;
                request.ys = c.ys;
                request.view_level = c.view_level;
                return request;
            } else {
                return std::nullopt;
            }
        },
        command);
}

render::ClipRegion ghost_clip(WindowContext& ctx, render::Rect area, render::Rect keep_free) {
    render::ClipRegion clip(area);
    clip.exclude(keep_free);
    const auto covered = ctx.covered_areas();
    clip.exclude_all(covered);
    return clip;
}

} // namespace

std::optional<MapPreview> building_sketch_preview(WindowContext& ctx, const sim::cmd::Command* command,
                                                  render::Rect area) {
    if (command == nullptr) return std::nullopt;
    const std::optional<sim::city::BuildingRequest> request = sketch_request(*command);
    const sim::city::City* city = ctx.city();
    const sim::Simulation* game = ctx.simulation();
    if (!request || city == nullptr || game == nullptr) return std::nullopt;
    // Carries the verdict out of the callback, which itself returns nothing.
    bool sketched = false;
    std::optional<MapPreview> preview = ctx.preview_network(
        [&](sim::transport::Network& network) {
            // The sketch is drawn into copies of the city and the game state over the copied network.
            sim::city::City copy = *city;
            // The copied city still holds the original's network pointer. Without this line the
            // sketch would work on that network instead of the copy.
            copy.network = &network;
            sim::GameState state = game->state;
            sketched = sim::city::building_sketch(copy, state, *request).code == sim::city::building_code::accepted;
        },
        area);
    if (sketched && preview && has_picture(preview->rect)) return preview;
    VLM_LOG("app", trace, "ghost preview: no sketch of {} ({})", sim::cmd::describe(*command),
            sketched ? "no picture" : "refused");
    return std::nullopt;
}

// The plan's kind is 2 * style, plus 1 when the command is refused, so style 1 gives 2 or 3.
// Reservations ignore style and use the two constants above. Read the verdict from kind: result is
// taken from whichever preview supplied the pictures, and keeps index -1 when cells are marked
// instead.
std::optional<GhostPlan> plan_ghost(WindowContext& ctx, const sim::cmd::Command& command, std::uint8_t style,
                                    const std::vector<render::Point>& pixels, render::Rect area) {
    if (!ctx.build_preview()) return std::nullopt;
    auto preview = ctx.preview_map(command, false, area);
    if (!preview) return std::nullopt;
    GhostPlan plan;
    plan.result.index = -1;
    plan.area = area;
    // Takes the sketch's pictures, or else marks the given cells.
    const auto sketch_or_marks = [&] {
        if (auto sketch = building_sketch_preview(ctx, &command, area))
            take_pictures(plan, *sketch);
        else
            inside_only(plan.marks, pixels, area);
    };
    // A reservation takes its picture from the building sketch even when accepted, so it is
    // settled before the general cases.
    if (std::holds_alternative<sim::cmd::BuildingReserve>(command)) {
        plan.kind = preview->result.code == sim::cmd::Code::ok ? reserved_land_kind : refused_build_kind;
        sketch_or_marks();
        return plan;
    }
    if (preview->result.code != sim::cmd::Code::ok) {
        plan.kind = static_cast<std::uint8_t>(2 * style + 1);
        // A refused command gets a second try with the flag set. Its pictures count only if that
        // try succeeds and they are not empty.
        auto free_run = ctx.preview_map(command, true, area);
        if (free_run && free_run->result.code == sim::cmd::Code::ok && has_picture(free_run->rect))
            take_pictures(plan, *free_run);
        else
            sketch_or_marks();
        VLM_LOG("app", trace, "ghost preview: {} refused ({}), picture {}", sim::cmd::name_of(command),
                sim::cmd::code_name(preview->result.code), has_picture(plan.rect));
        return plan;
    }
    plan.kind = static_cast<std::uint8_t>(2 * style);
    take_pictures(plan, *preview);
    return plan;
}

void GhostLayer::draw(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    if (!plan || !log_.empty() || desktop == nullptr) return;
    ui::CursorGuard hide(*desktop);
    render::Framebuffer8& frame = desktop->canvas.framebuffer();
    // Built afresh for each drawing, since the covered areas can change between two drawings.
    const render::ClipRegion clip = ghost_clip(ctx, plan->area, plan->keep_free);
    render::GhostShade* colours = shade(ctx);
    if (has_picture(plan->rect)) {
        render::GhostShape shape{plan->rect, plan->before, plan->after};
        render::draw_ghost_shape(frame, shape, plan->kind, colours, clip, log_);
    }
    // Marks go on after the shape and into the same log_, so erase handles them together.
    render::mark_ghost_points(frame, plan->marks, colours, clip, log_, false);
    render::mark_ghost_points(frame, plan->second_marks, colours, clip, log_, true);
}

// Returns a pointer into shade_, valid until a changed palette rebuilds it, or null without a
// palette. The comparison has to precede the copy, because kept refers to the very bytes being
// overwritten.
render::GhostShade* GhostLayer::shade(WindowContext& ctx) {
    const std::uint8_t* bytes = ctx.current_palette();
    if (bytes == nullptr) return nullptr;
    const auto& kept = shade_palette_.bytes;
    if (!shade_ || !std::equal(kept.begin(), kept.end(), bytes)) {
        std::copy_n(bytes, kept.size(), shade_palette_.bytes.begin());
        shade_.emplace(shade_palette_);
    }
    return &*shade_;
}

void GhostLayer::erase(WindowContext& ctx) {
    ui::Desktop* desktop = ctx.desktop();
    if (log_.empty() || desktop == nullptr) return;
    ui::CursorGuard hide(*desktop);
    // Asks for the areas covered now, not at drawing time: a window opened since then keeps its
    // pixels.
    const auto covered = ctx.covered_areas();
    log_.undo_outside(desktop->canvas.framebuffer(), covered);
}

} // namespace vlm::app::tools
