// The drawing half of a frame: the palettes, the conversion, the GUI, the presentation, the
// benchmark samples and the two screenshots.
#include "game.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>
#include <vlm/core/version.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/formats/png.hpp>
#include <vlm/render/edge_fill.hpp>
#include <vlm/render/hd_presentation.hpp>
#include <vlm/sim/simulation.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app::program {

namespace {

double ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

/// The picture with every pixel opaque, written as PNG; the error text, empty on success.
std::string write_opaque_png(const std::filesystem::path& path, const render::Rgba32Image& picture,
                             std::string_view what) {
    // A request to stop that comes while the picture goes into a pipe whose reader does not read
    // stops the write, which then fails as any other; the handling from before it (the frame
    // loop's own catcher, or SDL's outside the loop) comes back after it and gets a request that
    // came while the picture was written, so that the run ends after it. Within the held catcher
    // of a --frames run a file's write goes on (the wait for a pipe's reader still ends), and the
    // run's end sees the request.
    const os::InterruptCatcher catcher(os::NotedRequest::handed_back);
    try {
        std::vector<std::uint8_t> pixels = picture.pixels;
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 255;
        formats::write_rgba_png(path, static_cast<std::uint32_t>(picture.size.width),
                                static_cast<std::uint32_t>(picture.size.height), pixels);
        VLM_LOG("app", info, "{} {}x{} written to {}", what, picture.size.width, picture.size.height,
                log::path_text(path));
        return {};
    } catch (const std::exception& e) {
        // The file writer's texts start with the path already; the encoder's do not.
        const std::string named = log::path_text(path);
        const std::string_view why = e.what();
        if (why.starts_with(named + ": ")) return std::string(why);
        return fmt::format("{}: {}", named, why);
    }
}

/// The refusal of a picture asked for before the first frame was drawn, else empty.
std::string no_frame_yet(const std::filesystem::path& path, const render::Rgba32Image& canvas) {
    if (canvas.size.width > 0 && canvas.size.height > 0) return {};
    return fmt::format("{}: no frame has been drawn yet", log::path_text(path));
}

} // namespace

void draw_version_mark() {
    const std::string_view text = core::version_text();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float margin = ImGui::GetFontSize() / 2;
    ImGui::GetForegroundDrawList()->AddText(ImVec2(display.x - size.x - margin, display.y - size.y - margin),
                                            IM_COL32(210, 210, 210, 170), text.data(), text.data() + text.size());
}

const formats::Palette* Game::find_palette(const PaletteChoice& choice) const {
    const GameArt* art = data_->art.get();
    if (!art) return nullptr;
    if (const formats::Palette* found = art->palette(choice.file, choice.index)) return found;
    if (const formats::Palette* found = art->palette("PLT1.COL", 3)) return found;
    VLM_LOG("app", fatal, "palette {} bank {} and PLT1.COL bank 3 are missing", log::printable(choice.file, 256),
            choice.index);
    return nullptr;
}

bool Game::draw_frame(render::Rgba32Image& canvas) {
    const PaletteLayers layers = app_.palette_layers();
    const formats::Palette* base = find_palette(layers.base);
    if (!base) return false;
    const HdLayers hd = app_.hd_layers();
    hd_output_ = hd.plane != nullptr;
    if (!layers.picture && !layers.picture_colours) {
        if (hd_output_)
            hd_composer_.compose(app_.framebuffer, hd, {base, nullptr, {}}, canvas);
        else
            app_.framebuffer.to_rgba(*base, canvas);
        return true;
    }
    formats::Palette own;
    const formats::Palette* overlay = nullptr;
    if (layers.picture_colours) {
        own.bytes = *layers.picture_colours;
        overlay = &own;
    } else {
        overlay = find_palette(*layers.picture);
    }
    if (!overlay) return false;
    const formats::Palette dimmed = render::dim_palette(*base, layers.screen_percent);
    if (hd_output_) {
        hd_composer_.compose(app_.framebuffer, hd, {&dimmed, overlay, layers.picture_areas}, canvas);
        return true;
    }
    std::vector<render::PaletteRegion> regions;
    for (const render::Rect& area : layers.picture_areas)
        regions.push_back({area, overlay});
    app_.framebuffer.to_rgba_parts(dimmed, regions, canvas);
    return true;
}

bool Game::update_pointer(platform::Window& window) {
    pointer_hidden_ = false;
    const formats::Palette* palette = find_palette(app_.palette_layers().base);
    const render::Point at = input_.last_pointer;
    // A Classic run keeps the original pointer in the canvas, clipped at its edges as it always was.
    if (app_.screen_kind != 0 || options_->classic || app_.video_player || !input_.pointer_inside ||
        !input_.has_pointer || !palette || presentation_.scale < 1 || presentation_.smooth ||
        !render::pointer_clipped(presentation_.canvas, at)) {
        window.set_pointer(nullptr, pointer_generation_, {});
        return false;
    }
    if (pointer_picture_.pixels.empty() || pointer_scale_ != presentation_.scale ||
        pointer_palette_.bytes != palette->bytes) {
        const ui::CursorImage& image = data_->pointer_image;
        pointer_picture_ = render::scaled_pointer_image(image.mask, image.colours, *palette, presentation_.scale);
        pointer_palette_ = *palette;
        pointer_scale_ = presentation_.scale;
        ++pointer_generation_;
    }
    window.set_pointer(&pointer_picture_, pointer_generation_, render::pointer_window_position(presentation_, at));
    if (ui::Desktop* desktop = app_.screen_desktop.get(); desktop && desktop->cursor.visible) {
        desktop->cursor.hide(app_.framebuffer);
        pointer_hidden_ = true;
    }
    return pointer_hidden_;
}

void Game::restore_software_pointer() {
    if (!pointer_hidden_) return;
    if (ui::Desktop* desktop = app_.screen_desktop.get()) desktop->cursor.show(app_.framebuffer);
    pointer_hidden_ = false;
}

void Game::update_backdrop(platform::Window& window) {
    backdrop_ = nullptr;
    const formats::IndexedImage* picture = app_.edge_fill_picture();
    if (!picture) {
        edge_fill_.clear();
        return;
    }
    const PaletteLayers layers = app_.palette_layers();
    if (const formats::Palette* palette = find_palette(layers.picture ? *layers.picture : layers.base))
        backdrop_ = edge_fill_.update(*picture, *palette, window.pixel_size(),
                                      hd_view_ ? hd_presentation_.game : presentation_, render::standard_edge_band);
}

void Game::diagnostics_overlay(const platform::FrameLimiter& limiter) {
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    ImGui::Begin("Velmora (Ctrl+F1)", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::Text("%s", std::string(core::version_text()).c_str());
    ImGui::Text("%.1f fps, canvas %d x %d, scale %d", limiter.fps(), presentation_.canvas.width,
                presentation_.canvas.height, presentation_.scale);
    ImGui::Text("speed %d", app_.settings_copy.speed);
    if (const GameSession* session = app_.session.get()) {
        const sim::GameState& s = session->simulation().state;
        const std::string name = formats::game_text_to_utf8(session->name());
        ImGui::Text("%s: %03u-%02u-%02u %02u:%03u", name.c_str(), unsigned{s.year}, unsigned{s.month}, unsigned{s.day},
                    unsigned{s.hour}, unsigned{s.sub_tick});
        ImGui::Text("cash %lld DM, ticks %llu", static_cast<long long>(dm_amount(s.cash)),
                    static_cast<unsigned long long>(session->ticks()));
        ImGui::Text("camera %d, %d", app_.main_camera.cell.x, app_.main_camera.cell.y);
    }
    ImGui::End();
}

bool Game::draw_and_present(platform::Window& window, render::Rgba32Image& canvas,
                            const platform::FrameLimiter& limiter) {
    frame_times_.work_done();
    window.set_system_cursor_visible(
        !(window.relative_mouse() || (input_.focused && input_.pointer_inside && !window.ui_wants_mouse())));
    update_pointer(window);
    if (!draw_frame(canvas)) {
        restore_software_pointer();
        return false;
    }
    // Larger texts: the windows just opened are shown twice as large where they stand.
    zoom_ = app_.magnifier_area();
    if (zoom_) render::enlarge_region(canvas, *zoom_);
    // HD layers are shown at the window's scale: the canvas flattened with them into a picture
    // that many times larger, of which only the changed tiles are uploaded.
    flattened_ = nullptr;
    if (hd_output_ && !zoom_ && !app_.video_player && !presentation_.smooth && presentation_.scale >= 2 &&
        (hd_composer_.map_active || hd_composer_.pictures_active))
        flattened_ = &hd_composer_.flatten(canvas, presentation_.scale, hd_parts_);
    // A full-screen picture or video that covers only part of the canvas is shown alone, as large
    // as the window takes it at a whole factor, so that it stays sharp.
    hd_view_ = app_.hd_view();
    if (hd_view_) {
        hd_presentation_ = render::layout_hd_presentation(window.pixel_size(), *hd_view_);
        render::resample_to_scale(flattened_ ? *flattened_ : canvas, flattened_ ? presentation_.scale : 1,
                                  hd_view_->area, hd_presentation_.scale, hd_view_picture_);
    } else if (!hd_view_picture_.pixels.empty()) {
        hd_view_picture_ = {};
    }
    update_backdrop(window);
    window.set_backdrop(backdrop_, edge_fill_.generation());
    frame_times_.converted();
    window.begin_ui_frame();
    // The mark stays off the videos that play on the title screen.
    if (app_.screen_kind == 0 && !app_.video_player) draw_version_mark();
    if (overlay_on_) diagnostics_overlay(limiter);
    const Shown shown = shown_picture(canvas);
    window.present(*shown.picture, shown.presentation, shown.parts);
    restore_software_pointer();
    if (options_->bench_frames > 0)
        bench_samples_.push_back(
            frame_times_.presented(ms(app_.sim_ns), ms(app_.map_ns), ms(app_.frame_ns - app_.sim_ns - app_.map_ns)));
    return true;
}

Game::Shown Game::shown_picture(const render::Rgba32Image& canvas) const {
    if (hd_view_) return {&hd_view_picture_, hd_presentation_.hd, nullptr};
    if (flattened_) {
        // The flattened picture is shown pixel for pixel where the canvas would lie.
        render::Presentation flat = presentation_;
        flat.canvas = flattened_->size;
        flat.scale = 1;
        flat.smooth = false;
        return {flattened_, flat, &hd_parts_};
    }
    return {&canvas, presentation_, nullptr};
}

std::string Game::write_canvas_png(const std::filesystem::path& path, const render::Rgba32Image& canvas) const {
    if (std::string error = no_frame_yet(path, canvas); !error.empty()) return error;
    return write_opaque_png(path, canvas, "last frame");
}

std::string Game::write_window_png(const std::filesystem::path& path, const render::Rgba32Image& canvas,
                                   platform::Window& window) const {
    // The picture the last frame presented, in the window around it as the window showed it.
    if (std::string error = no_frame_yet(path, canvas); !error.empty()) return error;
    render::Rgba32Image picture;
    const bool fits = backdrop_ && backdrop_->size == window.pixel_size();
    const Shown shown = shown_picture(canvas);
    render::compose_window(fits ? backdrop_ : nullptr, *shown.picture, window.pixel_size(), shown.presentation,
                           picture);
    return write_opaque_png(path, picture, "last window frame");
}

} // namespace vlm::app::program
