#include <vlm/app/tools/map_tool.hpp>

#include <algorithm>

#include <vlm/core/log.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app::tools {

namespace {

bool has_picture(const render::Rect& r) {
    return r.width >= 1 && r.height >= 1;
}

void take_pictures(GhostPlan& plan, MapPreview& preview) {
    plan.rect = preview.rect;
    plan.before = std::move(preview.before);
    plan.after = std::move(preview.after);
    plan.result = preview.result;
}

void inside_only(std::vector<render::Point>& out, const std::vector<render::Point>& pixels, render::Rect area) {
    for (const auto& p : pixels)
        if (p.x >= area.x && p.y >= area.y && p.x < area.x + area.width && p.y < area.y + area.height) out.push_back(p);
}

render::ClipRegion ghost_clip(WindowContext& ctx, render::Rect area, render::Rect keep_free) {
    render::ClipRegion clip(area);
    clip.exclude(keep_free);
    const auto covered = ctx.covered_areas();
    clip.exclude_all(covered);
    return clip;
}

} // namespace

std::optional<GhostPlan> plan_ghost(WindowContext& ctx, const sim::cmd::Command& command, std::uint8_t style,
                                    const std::vector<render::Point>& pixels, render::Rect area) {
    if (!ctx.build_preview()) return std::nullopt;
    auto preview = ctx.preview_map(command, false, area);
    if (!preview) return std::nullopt;
    GhostPlan plan;
    plan.result.index = -1;
    plan.area = area;
    if (preview->result.code != sim::cmd::Code::ok) {
        plan.kind = static_cast<std::uint8_t>(2 * style + 1);
        auto free_run = ctx.preview_map(command, true, area);
        if (free_run && free_run->result.code == sim::cmd::Code::ok && has_picture(free_run->rect))
            take_pictures(plan, *free_run);
        else
            inside_only(plan.marks, pixels, area);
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
    const render::ClipRegion clip = ghost_clip(ctx, plan->area, plan->keep_free);
    render::GhostShade* colours = shade(ctx);
    if (has_picture(plan->rect)) {
        render::GhostShape shape{plan->rect, plan->before, plan->after};
        render::draw_ghost_shape(frame, shape, plan->kind, colours, clip, log_);
    }
    render::mark_ghost_points(frame, plan->marks, colours, clip, log_, false);
    render::mark_ghost_points(frame, plan->second_marks, colours, clip, log_, true);
}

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
    const auto covered = ctx.covered_areas();
    log_.undo_outside(desktop->canvas.framebuffer(), covered);
}

} // namespace vlm::app::tools
