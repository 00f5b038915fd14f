/*
 * Previews an editor command on the map picture and can take the preview off again. plan dry-runs
 * the command and draws the outcome into picture_, paint lays that over a framebuffer while
 * logging to drawn_, and erase undoes the log. paint does nothing while drawn_ still has entries.
 */
#include <vlm/editor_ui/ghost.hpp>

#include <exception>

#include <vlm/core/log.hpp>
#include <vlm/editor_ui/map_view.hpp>

namespace vlm::editor_ui {

EditorGhost::EditorGhost(const formats::Palette* palette) {
    if (palette) shade_.emplace(*palette);
}

// The key must change with everything that affects the preview. It is stored before the dry run,
// so a command that fails or changes no cells is not tried again under the same key.
void EditorGhost::plan(const std::string& key, const editor::Document& document, const editor::Command& command,
                       bool removal, const render::MapViewport& viewport, const render::Rect& clip,
                       const render::GhostPainter& draw) {
    if (key == key_) return;
    key_ = key;
    picture_.area = {};
    clip_ = clip;
    kind_ = removal ? 2 : 0;
    ++dry_runs_;
    try {
        sim::transport::MapLayers after;
        const editor::DryRun dry = document.dry_run(command, &after);
        if (!dry.result.ok() || dry.cells.empty()) return;
        // A plain view: the picture is the map picture's own pixels, at scale 1.
        render::draw_ghost(picture_, snapshot_map_data(document), snapshot_map_data(document, after), viewport,
                           render::ScaledView{clip, 1}, clip, draw);
    } catch (const std::exception& e) {
        picture_.area = {};
        VLM_LOG("editor.ui", warn, "ghost preview of {} not drawn: {}", editor::command_to_json(command).dump(),
                log::printable(e.what(), 4096));
    }
}

// Dropping the key makes the next plan run afresh; drawn_ is kept so that erase still works.
void EditorGhost::clear() {
    key_.clear();
    picture_.area = {};
}

std::optional<render::Rect> EditorGhost::erase(render::Framebuffer8& picture) {
    if (drawn_.empty()) return std::nullopt;
    drawn_.undo(picture);
    return drawn_area_;
}

std::optional<render::Rect> EditorGhost::paint(render::Framebuffer8& picture) {
    if (!visible() || !drawn_.empty()) return std::nullopt;
    render::draw_ghost_shape(picture, picture_, kind_, shade_ ? &*shade_ : nullptr, render::ClipRegion(clip_), drawn_);
    if (drawn_.empty()) return std::nullopt;
    drawn_area_ = picture_.area;
    return drawn_area_;
}

// Discards the log without restoring pixels, for when undoing it would put old pixels over a newer
// picture.
void EditorGhost::forget_painted() {
    render::PixelLog none;
    std::swap(drawn_, none);
}

} // namespace vlm::editor_ui
