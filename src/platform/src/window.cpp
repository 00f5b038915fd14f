/*
 * Opens an SDL2 window with a renderer and, if asked, an ImGui context, turns SDL events into the
 * program's own and draws frames from backdrop, canvas, pointer and GUI. The state sits in
 * Window::Impl. A GUI frame starts in begin_ui_frame and ends in present, which compares its
 * inputs with those of the frame last drawn and skips the drawing when the output still holds the
 * same picture. Whatever may disturb the output or reuse a texture id must therefore clear
 * shown_valid. SDL's window sizes and mouse positions are in points, while drawing and translated
 * events use output pixels; density() converts between them.
 */
#include <vlm/platform/window.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <vlm/platform/platform.hpp>
#include <vlm/platform/sdl_library.hpp>
#include <vlm/render/edge_fill.hpp>

#include "sdl_support.hpp"
#include "texture_upload.hpp"

namespace vlm::platform {

using vlm::render::Point;
using vlm::render::Rect;
using vlm::render::Rgba32Image;
using vlm::render::Size;

namespace {

using detail::pixel_at;
using detail::sdl_fail;
using detail::sdl_warn;
using detail::text_or;
using detail::upload_rects;

// Both the fallback window size and the unit of the automatic one, which is a whole multiple of
// it.
constexpr Size base_window{640, 480};
constexpr float min_ui_scale = 0.5f;
constexpr float max_ui_scale = 4.0f;
// SDL numbers the buttons left, middle, right, X1 and X2 from 1 to 5; translate drops events for
// higher ones.
constexpr std::uint8_t max_mouse_button = 5;
/// SDL2 gives no pixel density for displays: 96 DPI is a content scale of 1.
constexpr float base_dpi = 96.0f;

// A negative side counts as 0. The sides are widened before multiplying: 40000x40000 needs
// 6,400,000,000 bytes, which 32 bits cannot hold.
std::uint64_t byte_count(Size size) {
    return std::uint64_t(std::max(size.width, 0)) * std::uint64_t(std::max(size.height, 0)) * 4;
}

/// The picture has both sides above 0 and exactly its size's bytes.
bool whole_picture(const Rgba32Image& picture) {
    // The sides are tested as well because a picture without an area has a byte count of 0 and
    // would match an empty pixel vector.
    return picture.size.width > 0 && picture.size.height > 0 && picture.pixels.size() == byte_count(picture.size);
}

// Bytes from one row to the next in tightly packed 4-byte pixels. SDL takes an int, so the result
// fits for widths up to 536,870,911.
int pitch_of(std::int32_t width) {
    return static_cast<int>(std::int64_t{width} * 4);
}

SDL_Rect sdl_rect(const Rect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

/// Appends the bytes of `count` values that have no padding between their members.
template <typename T>
void append_bytes(std::vector<std::byte>& out, const T* values, std::size_t count = 1) {
    // This permits reading the values as bytes but does not detect padding; callers must pass
    // types without it, as the assertions below check for the ImGui types.
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const std::byte*>(values);
    // With a count of 0 the range is empty and nothing is added, which covers an empty ImGui
    // buffer whose data pointer is null.
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

// Padding bytes have no defined value, so with them two equal frames could differ in their bytes
// and be drawn again without need.
static_assert(sizeof(ImVec2) == 2 * sizeof(float) && sizeof(ImVec4) == 4 * sizeof(float));
static_assert(sizeof(ImDrawVert) == 2 * sizeof(ImVec2) + sizeof(ImU32), "vertices without padding");

/// Everything of the GUI's finished draw data that decides what the renderer back end draws, as
/// bytes: two frames with the same bytes draw the same pixels (a float is compared by its bits,
/// so at worst an equal value counts as a change). False for draw data that calls back into code
/// of its own, which may draw something else each time.
bool append_draw_data(std::vector<std::byte>& out, const ImDrawData& data, ImVec2 render_scale) {
    // The same vertices land elsewhere on the output when the display area or a scale changes, so
    // these belong to the comparison.
    for (const ImVec2& pair : {data.DisplayPos, data.DisplaySize, data.FramebufferScale, render_scale})
        append_bytes(out, &pair);
    append_bytes(out, &data.CmdListsCount);
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        // The lengths go in before the contents. Without them, two frames that split the same
        // bytes differently between vertices, indices and commands could look equal.
        for (const int count : {list.VtxBuffer.Size, list.IdxBuffer.Size, list.CmdBuffer.Size})
            append_bytes(out, &count);
        append_bytes(out, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size));
        append_bytes(out, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size));
        for (const ImDrawCmd& command : list.CmdBuffer) {
            // ImDrawCallback_ResetRenderState is a marker that the back end recognises, not a
            // function it calls, so its effect is known and the frame stays comparable.
            if (command.UserCallback && command.UserCallback != ImDrawCallback_ResetRenderState) return false;
            const bool reset = command.UserCallback != nullptr;
            // The command is taken member by member, since the struct as a whole may hold padding
            // and also has callback fields that do not matter here.
            append_bytes(out, &command.ClipRect);
            append_bytes(out, &command.TextureId);
            for (const unsigned int value : {command.VtxOffset, command.IdxOffset, command.ElemCount})
                append_bytes(out, &value);
            append_bytes(out, &reset);
        }
    }
    return true;
}

/// The window system may have resized, replaced or dropped the output's pixels.
bool may_replace_output(Uint32 event_type) {
    return event_type == SDL_WINDOWEVENT || event_type == SDL_RENDER_TARGETS_RESET ||
           event_type == SDL_RENDER_DEVICE_RESET;
}

/// Such an event is waiting for the next poll: SDL has acted on it already.
bool output_replacement_pending() {
    // SDL_HasEvents takes a range of event types; the two being neighbours ensures that no other
    // type falls between them.
    static_assert(SDL_RENDER_DEVICE_RESET == SDL_RENDER_TARGETS_RESET + 1);
    return SDL_HasEvents(SDL_WINDOWEVENT, SDL_WINDOWEVENT) ||
           SDL_HasEvents(SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET);
}

// Each KMOD mask joins the left and right key, so either one sets the modifier. Lock states such
// as Caps Lock are not carried over.
std::uint16_t to_modifiers(std::uint16_t sdl_mods) {
    std::uint16_t mods = 0;
    if (sdl_mods & KMOD_SHIFT) mods |= key_modifier::shift;
    if (sdl_mods & KMOD_CTRL) mods |= key_modifier::ctrl;
    if (sdl_mods & KMOD_ALT) mods |= key_modifier::alt;
    if (sdl_mods & KMOD_GUI) mods |= key_modifier::gui;
    return mods;
}

const char* on_off(bool on) {
    return on ? "on" : "off";
}

// Runs before the window exists, so it cannot ask which display the window is on and measures
// display 0.
Size window_size_for_display() {
    SDL_Rect usable{};
    if (SDL_GetNumVideoDisplays() < 1 || SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 ||
        usable.h <= 0) {
        VLM_LOG("platform", debug, "no usable display bounds ({}); window size {}x{}", text_or(SDL_GetError(), ""),
                base_window.width, base_window.height);
        return base_window;
    }
    return automatic_window_size({usable.w, usable.h});
}

void set_window_icon(SDL_Window* window, const Rgba32Image& icon) {
    const std::uint64_t expected = byte_count(icon.size);
    if (!whole_picture(icon)) {
        VLM_LOG("platform", warn, "window icon ignored: {}x{} with {} bytes (expected {})", icon.size.width,
                icon.size.height, icon.pixels.size(), expected);
        return;
    }
    // SDL takes an icon as a surface, so the picture is copied into a temporary one. Its pitch may
    // be larger than a row of pixels, hence the copy row by row.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, icon.size.width, icon.size.height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        sdl_warn("SDL_CreateRGBSurfaceWithFormat", fmt::format("icon {}x{}", icon.size.width, icon.size.height));
        return;
    }
    const auto row = static_cast<std::size_t>(icon.size.width) * 4;
    for (std::int32_t y = 0; y < icon.size.height; ++y)
        std::copy_n(pixel_at(icon, 0, y), row,
                    static_cast<std::uint8_t*>(surface->pixels) + std::ptrdiff_t{y} * surface->pitch);
    // SDL2 sets icons without a result; a window system without icons ignores it.
    SDL_SetWindowIcon(window, surface);
    // SDL_SetWindowIcon keeps a copy of its own, so the surface can be freed at once.
    SDL_FreeSurface(surface);
}

/// What a present draws from, besides the canvas's pixels and the GUI's draw data.
struct FrameInputs {
    // Pictures are compared by address, which does not reveal changed pixels. For the backdrop and
    // pointer the generation has to tell that, for the canvas the list of parts given to present.
    Size output;
    const Rgba32Image* canvas = nullptr;
    Size canvas_size;
    Rect dest;
    bool smooth = false;
    const Rgba32Image* backdrop = nullptr;
    std::uint64_t backdrop_generation = 0;
    const Rgba32Image* pointer = nullptr;
    std::uint64_t pointer_generation = 0;
    Point pointer_position;

    // The defaulted comparison covers each member, so an input added here takes part in the
    // decision to skip a draw without further code.
    bool operator==(const FrameInputs&) const = default;
};

} // namespace

Size automatic_window_size(Size usable) {
    if (usable.width <= 0 || usable.height <= 0) return base_window;
    // The largest whole factor at which the window takes at most nine tenths of each usable side,
    // but at least 1. For 1920x1080, 9 * 1080 / 4800 and 9 * 1920 / 6400 both round down to 2,
    // giving 1280x960. For 640x480 both give 0, which is raised to 1. The 64-bit factors keep the
    // products from overflowing.
    const std::int64_t n = std::max<std::int64_t>(
        1, std::min(std::int64_t{9} * usable.height / 4800, std::int64_t{9} * usable.width / 6400));
    return {static_cast<std::int32_t>(base_window.width * n), static_cast<std::int32_t>(base_window.height * n)};
}

// Owns the SDL window, renderer and textures and the ImGui context. The pictures it points to
// belong to the callers and are never freed here.
struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* canvas_texture = nullptr;
    Size canvas_texture_size;
    bool canvas_smooth = false;
    // The canvas whose pixels the canvas texture is known to hold, or null when the next draw must
    // upload everything. It is compared but never dereferenced.
    const Rgba32Image* tracked_canvas = nullptr;
    // Borrowed from set_backdrop and read again by later presents, so the picture has to outlive
    // its use or be replaced there first.
    const Rgba32Image* backdrop_image = nullptr;
    std::uint64_t backdrop_generation = 0;
    SDL_Texture* backdrop_texture = nullptr;
    // Waits for the next present, which takes it out again: one call per request.
    std::function<void(const Rgba32Image&)> capture_hook;
    // Key presses gathered by poll_event until begin_ui_frame hands them to the frame it starts.
    std::vector<KeyEvent> pending_key_presses;
    // Set by the first mouse motion and not cleared again.
    bool pointer_moved = false;
    std::vector<KeyEvent> frame_key_presses;
    Size backdrop_texture_size;
    std::uint64_t backdrop_uploaded_generation = 0;
    // A flag of its own, because any generation number, 0 included, can be a real one and so
    // cannot mean "nothing uploaded".
    bool backdrop_uploaded = false;
    const Rgba32Image* pointer_image = nullptr;
    std::uint64_t pointer_generation = 0;
    std::uint64_t pointer_uploaded_generation = 0;
    Point pointer_position;
    SDL_Texture* pointer_texture = nullptr;
    Size pointer_texture_size;
    bool pointer_uploaded = false;
    /// Format of the canvas and backdrop textures.
    detail::TextureLayout texture_layout;
    /// The clipped parts of the present running, kept to reuse their storage.
    std::vector<Rect> clipped_parts;
    // True once the context and both back ends are up. The three flags below record each step by
    // itself, so that teardown undoes just what was set up if the constructor throws midway.
    bool ui_active = false;
    bool ui_context = false;
    bool ui_platform_backend = false;
    bool ui_renderer_backend = false;
    /// The textures of `ui_texture` that their owners have not freed yet.
    std::vector<SDL_Texture*> ui_textures;
    // The style at scale 1, from which each new scale is computed.
    ImGuiStyle base_style;
    float ui_scale = 1.0f;
    bool ui_frame_open = false;
    // The wish last given to set_system_cursor_visible, kept because the GUI back end may show the
    // cursor again.
    bool hide_system_cursor = false;
    std::string renderer_name;
    // 0 means the limit is unknown, and the size check in draw_backdrop is then left out.
    std::int32_t max_texture_size = 0;
    /// The software renderer draws into the window's surface, which keeps its pixels from one
    /// present to the next; other renderers' back buffers are undefined after a present.
    bool output_keeps_frame = false;
    /// The inputs of the frame the output holds; valid only while nothing else can have touched
    /// the output (a window event, a size or mode change, a GUI texture made or freed).
    FrameInputs shown;
    // Starts false, so the first present draws.
    bool shown_valid = false;
    /// The GUI draw data of the frame the output holds, and of the present running.
    std::vector<std::byte> shown_gui, frame_gui;
    Window::PresentCounts counts;
    // What the renderer reports, which may differ from what was asked for.
    bool vsync = false;
    /// `set_fullscreen_mode` chose a display mode: fullscreen switches to it, not to the desktop.
    bool fullscreen_mode_chosen = false;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Also runs when the constructor of Window throws, since impl_ is complete by then; a failed
    // start thus leaves no window or renderer behind.
    ~Impl() { teardown(); }

    // Takes things down against the order of their creation: textures before the renderer they
    // belong to, the GUI back ends before the context they use, and the renderer before its
    // window. Cleared flags and pointers make a second call do nothing.
    void teardown() {
        if (!ui_textures.empty())
            VLM_LOG("platform", warn, "{} GUI texture(s) still held when the window closes; freed now",
                    ui_textures.size());
        // This has to come before SDL_DestroyRenderer, which frees the renderer's remaining
        // textures itself and would leave these pointers dangling.
        for (SDL_Texture* texture : ui_textures)
            SDL_DestroyTexture(texture);
        ui_textures.clear();
        if (ui_renderer_backend) ImGui_ImplSDLRenderer_Shutdown();
        if (ui_platform_backend) ImGui_ImplSDL2_Shutdown();
        if (ui_context) ImGui::DestroyContext();
        ui_active = ui_context = ui_platform_backend = ui_renderer_backend = false;
        for (SDL_Texture** texture : {&canvas_texture, &backdrop_texture, &pointer_texture}) {
            if (*texture) SDL_DestroyTexture(*texture);
            *texture = nullptr;
        }
        if (renderer) SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
    }

    // Output pixels per point, measured along the width: 2880 pixels over 1440 points give 2.0.
    // When either number cannot be had or is 0, the result is 1, so callers can divide by it.
    float density() const {
        int points = 0;
        int pixels = 0;
        SDL_GetWindowSize(window, &points, nullptr);
        if (SDL_GetRendererOutputSize(renderer, &pixels, nullptr) != 0 || points <= 0 || pixels <= 0) return 1.0f;
        return static_cast<float>(pixels) / static_cast<float>(points);
    }

    Size output_size() const {
        int width = 0;
        int height = 0;
        if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return {};
        return {width, height};
    }

    void set_ui_scale(float scale) {
        if (!ui_context) return;
        // NaN is replaced first, because std::clamp would pass it through: every comparison with
        // it is false. A scale of 5 becomes 4.
        scale = std::clamp(std::isnan(scale) ? 1.0f : scale, min_ui_scale, max_ui_scale);
        ImGuiStyle& style = ImGui::GetStyle();
        // ScaleAllSizes multiplies what it finds, so scaling starts from the base each time;
        // otherwise 1.5 followed by 2 would end at 3. Style changes made elsewhere since then are
        // lost here.
        style = base_style;
        style.ScaleAllSizes(scale);
        ImGui::GetIO().FontGlobalScale = scale;
        ui_scale = scale;
        VLM_LOG("platform", debug, "ImGui scale {:.2f}", scale);
    }

    // Reads the state back from the renderer instead of relying on the call's result. The return
    // value tells whether the wanted state is in force, for switching off as well as on.
    bool set_vsync(bool on) {
        if (SDL_RenderSetVSync(renderer, on ? 1 : 0) != 0)
            sdl_warn("SDL_RenderSetVSync", fmt::format("interval={} renderer={}", on ? 1 : 0, renderer_name));
        SDL_RendererInfo info{};
        vsync = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
        return on == vsync;
    }

    std::optional<Event> translate(const SDL_Event& event) const;
    void ensure_texture(Size size, bool smooth);
    bool draw_backdrop(const Rect& dest, std::int32_t width, std::int32_t height);
    void draw_pointer();
    void capture();
    /// Draws the frame of `present`: surroundings, canvas, pointer and the GUI's rendered draw data.
    void draw(const Rgba32Image& canvas, const vlm::render::Presentation& presentation, bool drawn, bool partial,
              bool gui, bool track);
};

// Gives nullopt for events the program has no use for, and poll_event then moves on to the next
// one.
std::optional<Event> Window::Impl::translate(const SDL_Event& event) const {
    // A function rather than a value, so that SDL is asked for the sizes just for events that
    // carry a position or size.
    const auto d = [this] { return density(); };
    switch (event.type) {
    case SDL_QUIT:
        return QuitEvent{};
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            return QuitEvent{};
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // SDL2 reports the new size in points; the program works in output pixels.
            const float f = d();
            // Rounded to the nearest pixel: 801 points at density 1.25 are 1001.25 pixels and
            // become 1001.
            return WindowEvent{WindowEventKind::resized,
                               static_cast<std::int32_t>(std::lround(static_cast<float>(event.window.data1) * f)),
                               static_cast<std::int32_t>(std::lround(static_cast<float>(event.window.data2) * f))};
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            return WindowEvent{WindowEventKind::focus_gained};
        case SDL_WINDOWEVENT_FOCUS_LOST:
            return WindowEvent{WindowEventKind::focus_lost};
        case SDL_WINDOWEVENT_MINIMIZED:
            return WindowEvent{WindowEventKind::minimized};
        case SDL_WINDOWEVENT_RESTORED:
            return WindowEvent{WindowEventKind::restored};
        case SDL_WINDOWEVENT_ENTER:
            return WindowEvent{WindowEventKind::mouse_entered};
        case SDL_WINDOWEVENT_LEAVE:
            return WindowEvent{WindowEventKind::mouse_left};
        default:
            return std::nullopt;
        }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // The scancode names the place of the key and the keycode its meaning in the current
        // layout; both are passed on.
        return KeyEvent{event.type == SDL_KEYDOWN, event.key.repeat != 0,
                        static_cast<std::int32_t>(event.key.keysym.scancode),
                        static_cast<std::uint32_t>(event.key.keysym.sym), to_modifiers(event.key.keysym.mod)};
    case SDL_TEXTINPUT:
        return TextInputEvent{std::string(event.text.text)};
    case SDL_MOUSEMOTION: {
        const float f = d();
        // In relative mode the deltas describe the mouse's own movement and not a way across the
        // window, so they are not scaled by the density. The position is scaled in both modes.
        const float m = SDL_GetRelativeMouseMode() ? 1.0f : f;
        return MouseMotionEvent{static_cast<float>(event.motion.x) * f, static_cast<float>(event.motion.y) * f,
                                static_cast<float>(event.motion.xrel) * m, static_cast<float>(event.motion.yrel) * m};
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (event.button.button < 1 || event.button.button > max_mouse_button) return std::nullopt;
        const float f = d();
        return MouseButtonEvent{event.type == SDL_MOUSEBUTTONDOWN, event.button.button, event.button.clicks,
                                static_cast<float>(event.button.x) * f, static_cast<float>(event.button.y) * f};
    }
    case SDL_MOUSEWHEEL: {
        const float f = d();
        // SDL marks reversed ("natural") scrolling as flipped; multiplying by -1 turns the amounts
        // back, so a wheel step has the same sign under either system setting.
        const float s = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        return MouseWheelEvent{event.wheel.preciseX * s, event.wheel.preciseY * s,
                               static_cast<float>(event.wheel.mouseX) * f, static_cast<float>(event.wheel.mouseY) * f};
    }
    default:
        return std::nullopt;
    }
}

// Builds window, renderer and GUI in that order, as each needs the one before. sdl_fail throws,
// and what exists by then is released by the destructor of Impl.
Window::Window(const WindowOptions& options) : impl_(std::make_unique<Impl>()) {
    VLM_LOG_SCOPE("Window::Window", "title={} size={}x{} fullscreen={} vsync={}", options.title, options.size.width,
                  options.size.height, options.fullscreen, options.vsync);
    load_sdl_library();
    Impl& impl = *impl_;
    // A size with a side of 0 or less asks for the automatic size.
    const Size points = options.size.width > 0 && options.size.height > 0 ? options.size : window_size_for_display();
    // SDL2's plain fullscreen switches the display mode; the program starts on the desktop's.
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    impl.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, points.width,
                                   points.height, flags);
    if (!impl.window)
        sdl_fail("SDL_CreateWindow",
                 fmt::format("title='{}' size={}x{} flags=0x{:x}", options.title, points.width, points.height, flags));
    // An empty icon means that none was given, so it is passed over without the warning a
    // malformed one gets.
    if (!options.icon.pixels.empty()) set_window_icon(impl.window, options.icon);

    // Index -1 lets SDL choose the driver, following SDL_HINT_RENDER_DRIVER if it is set. Vsync is
    // not requested by a flag here but by set_vsync below.
    impl.renderer = SDL_CreateRenderer(impl.window, -1, 0);
    if (!impl.renderer)
        sdl_fail("SDL_CreateRenderer", fmt::format("window={}x{} SDL_RENDER_DRIVER={}", points.width, points.height,
                                                   text_or(SDL_GetHint(SDL_HINT_RENDER_DRIVER), "(auto)")));
    SDL_RendererInfo info{};
    // Without this information the texture limit stays 0 and output_keeps_frame stays false, so
    // each present draws in full.
    if (SDL_GetRendererInfo(impl.renderer, &info) == 0) {
        impl.renderer_name = text_or(info.name, "?");
        impl.max_texture_size = info.max_texture_width;
        impl.output_keeps_frame = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    } else {
        impl.renderer_name = "?";
    }
    // The result is not checked: a window without the wanted vsync is still usable, and the log
    // line at the end shows the real state.
    impl.set_vsync(options.vsync);
    impl.texture_layout = detail::texture_layout_for(impl.renderer, impl.window);
    VLM_LOG("platform", debug, "canvas and backdrop textures in {}",
            SDL_GetPixelFormatName(impl.texture_layout.format));

    if (options.ui) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        impl.ui_context = true;
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr; // nothing is ever written to disk
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        const float scale = display_scale();
        ImGui::StyleColorsDark();
        // Saved after the colours are chosen and before any scaling, since set_ui_scale copies it
        // back each time.
        impl.base_style = ImGui::GetStyle();
        // Needs ui_context to be set already; otherwise it returns without doing anything.
        impl.set_ui_scale(scale);
        impl.ui_platform_backend = ImGui_ImplSDL2_InitForSDLRenderer(impl.window);
        if (!impl.ui_platform_backend)
            sdl_fail("ImGui_ImplSDL2_InitForSDLRenderer", fmt::format("renderer={}", impl.renderer_name));
        impl.ui_renderer_backend = ImGui_ImplSDLRenderer_Init(impl.renderer);
        if (!impl.ui_renderer_backend)
            sdl_fail("ImGui_ImplSDLRenderer_Init", fmt::format("renderer={}", impl.renderer_name));
        impl.ui_active = true;
    }
    const Size pixels = pixel_size();
    VLM_LOG("platform", info,
            "window {}x{} points, {}x{} pixels (density {:.2f}, display scale {:.2f}), renderer '{}' (max texture {}, "
            "vsync {}), imgui {}",
            points.width, points.height, pixels.width, pixels.height, pixel_density(), display_scale(),
            impl.renderer_name, impl.max_texture_size, on_off(impl.vsync), options.ui ? IMGUI_VERSION : "off");
}

Window::~Window() = default;

// Goes on past events that translate to nothing, so nullopt means that the queue is empty. Callers
// repeat the call until they get it.
std::optional<Event> Window::poll_event() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        // The GUI sees each event before it is translated, including those the program never gets
        // to see.
        if (impl_->ui_active) ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_MOUSEMOTION) impl_->pointer_moved = true;
        // Noted here even for window events that translate drops, such as an exposed window,
        // because those can spoil the output too.
        if (may_replace_output(event.type)) impl_->shown_valid = false;
        if (auto translated = impl_->translate(event)) {
            // Key repeats and releases are not collected: holding a key down counts as one press.
            if (const auto* key = std::get_if<KeyEvent>(&*translated); key && key->down && !key->repeat)
                impl_->pending_key_presses.push_back(*key);
            return translated;
        }
    }
    return std::nullopt;
}

const std::vector<KeyEvent>& Window::ui_key_presses() const {
    return impl_->frame_key_presses;
}

void Window::begin_ui_frame() {
    // Swapping lets both lists keep their storage; the old frame's list is then emptied to collect
    // anew. This comes before the test for the GUI, so the presses are handed over, and do not
    // pile up, in a window without one.
    impl_->frame_key_presses.swap(impl_->pending_key_presses);
    impl_->pending_key_presses.clear();
    if (!impl_->ui_active) return;
    // Both back ends go before ImGui::NewFrame, which reads the display size, time and input they
    // store in the IO.
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    // Without a display no window ever gets the mouse focus, and the back end then leaves the GUI
    // without a pointer; a run on the dummy driver (scripts, tests) takes it from SDL's mouse state,
    // which pointer warps move, once the pointer has moved at all.
    if (ImGuiIO& io = ImGui::GetIO(); impl_->pointer_moved && !ImGui::IsMousePosValid(&io.MousePos) &&
                                      SDL_GetMouseFocus() == nullptr &&
                                      std::string_view(SDL_GetCurrentVideoDriver()) == "dummy") {
        // SDL's mouse state is in window points, the same units as the GUI's mouse position, so no
        // density is applied.
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    // The back end may show the system cursor while it sets the GUI's own.
    if (impl_->hide_system_cursor && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE && SDL_ShowCursor(SDL_DISABLE) < 0)
        sdl_warn("SDL_ShowCursor", "after the ImGui frame start");
    ImGui::NewFrame();
    // present ends the frame and clears this; until then the frame takes widgets.
    impl_->ui_frame_open = true;
}

bool Window::ui_wants_mouse() const {
    // The test for ui_active must stay first: without a context, ImGui::GetIO has nothing to
    // return.
    return impl_->ui_active && ImGui::GetIO().WantCaptureMouse;
}

bool Window::ui_wants_keyboard() const {
    return impl_->ui_active && ImGui::GetIO().WantCaptureKeyboard;
}

float Window::ui_scale() const {
    return impl_->ui_scale;
}

void Window::set_ui_scale(float scale) {
    impl_->set_ui_scale(scale);
}

// Returns null when there is no GUI, the picture is malformed or SDL refuses the texture, so
// callers must be ready to do without. The texture stays valid until free_ui_texture or the end of
// the window, and later changes to the picture do not reach it.
ImTextureID Window::ui_texture(const Rgba32Image& picture) {
    Impl& impl = *impl_;
    if (!impl.ui_active) return nullptr;
    const Size size = picture.size;
    // SDL_UpdateTexture reads as many rows as the size claims, so a shorter pixel vector would be
    // read past its end.
    if (!whole_picture(picture)) {
        VLM_LOG("platform", warn, "GUI texture refused: {}x{} with {} bytes (expected {})", size.width, size.height,
                picture.pixels.size(), byte_count(size));
        return nullptr;
    }
    // The SDL renderer back end draws a texture id as the SDL texture it is.
    SDL_Texture* texture =
        SDL_CreateTexture(impl.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, size.width, size.height);
    if (!texture) {
        sdl_warn("SDL_CreateTexture", fmt::format("GUI {}x{} renderer={} max={}", size.width, size.height,
                                                  impl.renderer_name, impl.max_texture_size));
        return nullptr;
    }
    if (SDL_UpdateTexture(texture, nullptr, picture.pixels.data(), pitch_of(size.width)) != 0) {
        sdl_warn("SDL_UpdateTexture", fmt::format("GUI {}x{}", size.width, size.height));
        SDL_DestroyTexture(texture);
        return nullptr;
    }
    if (SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND) != 0 ||
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest) != 0)
        sdl_warn("SDL_SetTexture*Mode", "GUI texture");
    impl.ui_textures.push_back(texture);
    // A texture may be made where a freed one was, with other pixels under the same id.
    impl.shown_valid = false;
    return texture;
}

void Window::free_ui_texture(ImTextureID texture) {
    auto& textures = impl_->ui_textures;
    // Looking the id up first makes null, an unknown id and one freed before harmless: they are
    // not in the list and nothing is destroyed.
    const auto it = std::find(textures.begin(), textures.end(), static_cast<SDL_Texture*>(texture));
    if (it == textures.end()) return;
    SDL_DestroyTexture(*it);
    textures.erase(it);
    impl_->shown_valid = false;
}

std::size_t Window::ui_texture_count() const {
    return impl_->ui_textures.size();
}

// In points, unlike pixel_size, which gives the renderer's output in pixels.
Size Window::size() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(impl_->window, &width, &height);
    return {width, height};
}

Size Window::pixel_size() const {
    int width = 0;
    int height = 0;
    if (SDL_GetRendererOutputSize(impl_->renderer, &width, &height) != 0) {
        sdl_warn("SDL_GetRendererOutputSize", impl_->renderer_name);
        return {};
    }
    return {width, height};
}

float Window::pixel_density() const {
    return impl_->density();
}

float Window::display_scale() const {
    float dpi = 0;
    const int display = SDL_GetWindowDisplayIndex(impl_->window);
    // The negated comparison also catches NaN. A display that reports 144 DPI gives 144 / 96 =
    // 1.5.
    if (display < 0 || SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0 || !(dpi > 0)) return 1.0f;
    return dpi / base_dpi;
}

std::int32_t Window::display_height() const {
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(impl_->window);
    if (display < 0 || SDL_GetDesktopDisplayMode(display, &mode) != 0 || mode.h <= 0) return 0;
    return mode.h;
}

Size Window::usable_display_size() const {
    SDL_Rect usable{};
    const int display = SDL_GetWindowDisplayIndex(impl_->window);
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return {};
    // Converts points to pixels: usable bounds of 1920x1040 at density 2 give 3840x2080. A density
    // below 1 counts as 1, so the result is never smaller than SDL's own numbers.
    const float f = std::max(1.0f, pixel_density());
    return {static_cast<std::int32_t>(std::lround(static_cast<float>(usable.w) * f)),
            static_cast<std::int32_t>(std::lround(static_cast<float>(usable.h) * f))};
}

std::vector<Size> Window::fullscreen_modes() const {
    std::vector<Size> modes;
    const int display = SDL_GetWindowDisplayIndex(impl_->window);
    // The -1 puts a missing display on the same path as a failed SDL call, which returns a
    // negative number.
    const int count = display < 0 ? -1 : SDL_GetNumDisplayModes(display);
    if (count < 0) {
        VLM_LOG("platform", debug, "no fullscreen display modes: {}", text_or(SDL_GetError(), ""));
        return modes;
    }
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(display, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
        const Size size{mode.w, mode.h};
        // SDL lists a size once for each refresh rate and pixel format; it is kept a single time.
        if (std::find(modes.begin(), modes.end(), size) == modes.end()) modes.push_back(size);
    }
    // Widest first, and the taller first at equal width: 1920x1200, 1920x1080, 1280x1024.
    std::sort(modes.begin(), modes.end(),
              [](Size a, Size b) { return a.width != b.width ? a.width > b.width : a.height > b.height; });
    return modes;
}

bool Window::fullscreen() const {
    // The bits of SDL_WINDOW_FULLSCREEN are part of SDL_WINDOW_FULLSCREEN_DESKTOP, so this is true
    // for both kinds of fullscreen.
    return (SDL_GetWindowFlags(impl_->window) & SDL_WINDOW_FULLSCREEN) != 0;
}

void Window::set_fullscreen(bool on) {
    impl_->shown_valid = false;
    // Fullscreen uses the desktop's mode unless set_fullscreen_mode has chosen another.
    const Uint32 mode = !on ? 0 : impl_->fullscreen_mode_chosen ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_SetWindowFullscreen(impl_->window, mode) != 0) sdl_warn("SDL_SetWindowFullscreen", on_off(on));
}

// Chooses the display mode for fullscreen; a size with a side of 0 or less goes back to the
// desktop's. For a window that is not fullscreen the choice is just stored, and set_fullscreen
// uses it later.
bool Window::set_fullscreen_mode(Size pixels) {
    impl_->shown_valid = false;
    // Forgets the chosen mode and, if the window is fullscreen now, moves it to the desktop's
    // mode. A window that is not fullscreen needs no SDL call and counts as success.
    auto desktop = [this] {
        impl_->fullscreen_mode_chosen = false;
        return !fullscreen() || SDL_SetWindowFullscreen(impl_->window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    };
    if (pixels.width <= 0 || pixels.height <= 0) {
        if (desktop()) return true;
        sdl_warn("SDL_SetWindowFullscreen", "desktop");
        return false;
    }
    const int display = SDL_GetWindowDisplayIndex(impl_->window);
    // A format and refresh rate of 0 state no preference and leave both to SDL.
    const SDL_DisplayMode wanted{0, pixels.width, pixels.height, 0, nullptr};
    SDL_DisplayMode closest{};
    // SDL may answer with a larger mode than was asked for, but gives null when all modes are too
    // small. The window then falls back to the desktop's mode, and the caller is told false.
    if (display < 0 || !SDL_GetClosestDisplayMode(display, &wanted, &closest)) {
        sdl_warn("SDL_GetClosestDisplayMode", fmt::format("{}x{}", pixels.width, pixels.height));
        desktop();
        return false;
    }
    if (SDL_SetWindowDisplayMode(impl_->window, &closest) != 0) {
        sdl_warn("SDL_SetWindowDisplayMode", fmt::format("{}x{}", closest.w, closest.h));
        return false;
    }
    // Set after SDL has accepted the mode, so a failure above leaves the earlier choice in place.
    impl_->fullscreen_mode_chosen = true;
    // A window that is fullscreen already moves from the desktop to the chosen mode.
    if (fullscreen() && SDL_SetWindowFullscreen(impl_->window, SDL_WINDOW_FULLSCREEN) != 0)
        sdl_warn("SDL_SetWindowFullscreen", "on");
    VLM_LOG("platform", info, "fullscreen display mode {}x{} (density {:.2f}, {:.0f} Hz) for {}x{}", closest.w,
            closest.h, 1.0f, static_cast<float>(closest.refresh_rate), pixels.width, pixels.height);
    return true;
}

void Window::set_pixel_size(Size pixels) {
    // Cleared before the size is checked, so even a refused size leads to a full draw at the next
    // present.
    impl_->shown_valid = false;
    if (pixels.width <= 0 || pixels.height <= 0) return;
    const float f = std::max(1.0f, pixel_density());
    // SDL sizes windows in points: 1920x1080 pixels at density 1.5 become 1280x720 points.
    // Centring follows the resize so that it works with the new size.
    const int width = static_cast<int>(std::lround(static_cast<float>(pixels.width) / f));
    const int height = static_cast<int>(std::lround(static_cast<float>(pixels.height) / f));
    SDL_SetWindowSize(impl_->window, width, height);
    SDL_SetWindowPosition(impl_->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    VLM_LOG("platform", info, "window size {}x{} points for {}x{} pixels", width, height, pixels.width, pixels.height);
}

bool Window::set_vsync(bool on) {
    impl_->shown_valid = false;
    return impl_->set_vsync(on);
}

void Window::set_title(std::string_view title) {
    // A string_view need not end in a null character, which SDL expects, hence the copy.
    SDL_SetWindowTitle(impl_->window, std::string(title).c_str());
}

bool Window::set_mouse_grab(bool on) {
    // SDL2 reports no result for this call, so the function returns true in all cases.
    SDL_SetWindowGrab(impl_->window, on ? SDL_TRUE : SDL_FALSE);
    VLM_LOG("platform", debug, "mouse grab {}", on_off(on));
    return true;
}

bool Window::set_relative_mouse(bool on) {
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0) {
        sdl_warn("SDL_SetRelativeMouseMode", on_off(on));
        return false;
    }
    VLM_LOG("platform", debug, "relative mouse mode {}", on_off(on));
    return true;
}

bool Window::relative_mouse() const {
    return SDL_GetRelativeMouseMode() == SDL_TRUE;
}

void Window::set_system_cursor_visible(bool visible) {
    // Stored even when the cursor is already in the wanted state, because begin_ui_frame enforces
    // it after the GUI back end has run.
    impl_->hide_system_cursor = !visible;
    const bool shown = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
    if (shown == visible) return;
    if (SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE) < 0) sdl_warn("SDL_ShowCursor", "");
}

void Window::set_text_input(bool on) {
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

SDL_Window* Window::native_handle() {
    return impl_->window;
}

const std::string& Window::renderer_name() const {
    return impl_->renderer_name;
}

// ---- presentation ----

void Window::set_backdrop(const Rgba32Image* picture, std::uint64_t generation) {
    // Passing null frees the texture at once. Another picture leaves it in place, and
    // draw_backdrop reuses it if the size is the same.
    if (!picture && impl_->backdrop_texture) {
        SDL_DestroyTexture(impl_->backdrop_texture);
        impl_->backdrop_texture = nullptr;
        impl_->backdrop_uploaded = false;
        VLM_LOG("platform", debug, "backdrop texture released");
    }
    impl_->backdrop_image = picture;
    impl_->backdrop_generation = generation;
}

void Window::set_pointer(const Rgba32Image* picture, std::uint64_t generation, Point position) {
    if (!picture && impl_->pointer_texture) {
        SDL_DestroyTexture(impl_->pointer_texture);
        impl_->pointer_texture = nullptr;
        impl_->pointer_uploaded = false;
    }
    impl_->pointer_image = picture;
    impl_->pointer_generation = generation;
    // The place of the picture's top left corner in output pixels; draw_pointer adds no offset and
    // no scaling.
    impl_->pointer_position = position;
}

void Window::capture_next_frame(std::function<void(const Rgba32Image&)> hook) {
    // Replaces a hook that is still waiting, which is then never called.
    impl_->capture_hook = std::move(hook);
}

// Leaves a canvas texture of the given size and filter ready, or throws. A texture of the right
// size is kept, so its contents survive for partial uploads.
void Window::Impl::ensure_texture(Size size, bool smooth) {
    if (!canvas_texture || canvas_texture_size != size) {
        VLM_LOG_SCOPE("Window::ensure_texture", "size={}x{}", size.width, size.height);
        if (canvas_texture) SDL_DestroyTexture(canvas_texture);
        // Streaming access is needed because upload_rects may lock the texture, which SDL refuses
        // for static ones.
        canvas_texture =
            SDL_CreateTexture(renderer, texture_layout.format, SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
        if (!canvas_texture) {
            canvas_texture_size = {};
            sdl_fail("SDL_CreateTexture", fmt::format("RGBA32 streaming {}x{} renderer={} max={}", size.width,
                                                      size.height, renderer_name, max_texture_size));
        }
        if (SDL_SetTextureBlendMode(canvas_texture, SDL_BLENDMODE_NONE) != 0)
            sdl_warn("SDL_SetTextureBlendMode", "none");
        canvas_texture_size = size;
        // Records the opposite of what is wanted, so that the test below sees a difference and
        // sets the filter on the new texture.
        canvas_smooth = !smooth;
        // The new texture holds none of the canvas yet, so the coming upload must be a whole one.
        tracked_canvas = nullptr;
        VLM_LOG("platform", debug, "canvas texture {}x{} created", size.width, size.height);
    }
    if (smooth != canvas_smooth) {
        if (SDL_SetTextureScaleMode(canvas_texture, smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest) != 0)
            sdl_warn("SDL_SetTextureScaleMode", smooth ? "linear" : "nearest");
        canvas_smooth = smooth;
    }
}

// Fills the output around dest from the backdrop. False means the surroundings are not covered,
// and draw then clears to black instead.
bool Window::Impl::draw_backdrop(const Rect& dest, std::int32_t width, std::int32_t height) {
    // The backdrop is drawn without scaling, so it must have exactly the output's size; after a
    // resize it is left out until the caller supplies a matching one.
    if (!backdrop_image || backdrop_image->size != Size{width, height} ||
        backdrop_image->pixels.size() != byte_count(backdrop_image->size))
        return false;
    if (max_texture_size > 0 && (width > max_texture_size || height > max_texture_size)) return false;
    // The canvas covers dest itself, so just the bands around it are drawn.
    const auto outside = vlm::render::outside_bands({width, height}, dest);
    const auto bands = outside.rects();
    if (!backdrop_texture || backdrop_texture_size != backdrop_image->size) {
        VLM_LOG_SCOPE("Window::draw_backdrop", "size={}x{}", width, height);
        if (backdrop_texture) SDL_DestroyTexture(backdrop_texture);
        // Cleared with the old texture, since the new one is empty whatever generation was
        // uploaded before.
        backdrop_uploaded = false;
        backdrop_texture =
            SDL_CreateTexture(renderer, texture_layout.format, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!backdrop_texture) {
            sdl_warn("SDL_CreateTexture",
                     fmt::format("backdrop {}x{} renderer={} max={}", width, height, renderer_name, max_texture_size));
            return false;
        }
        backdrop_texture_size = {width, height};
        if (SDL_SetTextureBlendMode(backdrop_texture, SDL_BLENDMODE_NONE) != 0 ||
            SDL_SetTextureScaleMode(backdrop_texture, SDL_ScaleModeNearest) != 0)
            sdl_warn("SDL_SetTexture*Mode", "backdrop");
    }
    if (!backdrop_uploaded || backdrop_uploaded_generation != backdrop_generation) {
        if (const auto failure = upload_rects(backdrop_texture, texture_layout, *backdrop_image, bands)) {
            sdl_warn(failure->call, fmt::format("backdrop {}x{}", width, height));
            return false;
        }
        backdrop_uploaded_generation = backdrop_generation;
        backdrop_uploaded = true;
    }
    for (const auto& band : bands) {
        // The same rectangle serves as source and target, because picture and output share their
        // coordinates.
        const SDL_Rect rect = sdl_rect(band);
        if (SDL_RenderCopy(renderer, backdrop_texture, &rect, &rect) != 0) sdl_warn("SDL_RenderCopy", "backdrop");
    }
    return true;
}

// Without a picture, or with a malformed one, no pointer is drawn. Failures are logged and the
// frame goes on without it.
void Window::Impl::draw_pointer() {
    if (!pointer_image || !whole_picture(*pointer_image)) return;
    const Size size = pointer_image->size;
    if (!pointer_texture || pointer_texture_size != size) {
        if (pointer_texture) SDL_DestroyTexture(pointer_texture);
        pointer_uploaded = false;
        pointer_texture =
            SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, size.width, size.height);
        if (!pointer_texture) {
            sdl_warn("SDL_CreateTexture", fmt::format("pointer {}x{}", size.width, size.height));
            return;
        }
        pointer_texture_size = size;
        if (SDL_SetTextureBlendMode(pointer_texture, SDL_BLENDMODE_BLEND) != 0 ||
            SDL_SetTextureScaleMode(pointer_texture, SDL_ScaleModeNearest) != 0)
            sdl_warn("SDL_SetTexture*Mode", "pointer");
    }
    // Moving the pointer costs no upload: the pixels are sent again just for a new texture or a
    // new generation.
    if (!pointer_uploaded || pointer_uploaded_generation != pointer_generation) {
        if (SDL_UpdateTexture(pointer_texture, nullptr, pointer_image->pixels.data(), pitch_of(size.width)) != 0) {
            sdl_warn("SDL_UpdateTexture", "pointer");
            return;
        }
        pointer_uploaded_generation = pointer_generation;
        pointer_uploaded = true;
    }
    const SDL_Rect dest{pointer_position.x, pointer_position.y, size.width, size.height};
    if (SDL_RenderCopy(renderer, pointer_texture, nullptr, &dest) != 0) sdl_warn("SDL_RenderCopy", "pointer");
}

void Window::Impl::capture() {
    if (!capture_hook) return;
    // The hook is taken out before anything can fail, so it gets one attempt and no retry. As the
    // member is empty by the time the hook runs, the hook may ask for the following frame itself.
    auto hook = std::move(capture_hook);
    capture_hook = nullptr;
    const Size size = output_size();
    Rgba32Image frame;
    if (size.width <= 0 || size.height <= 0) {
        sdl_warn("SDL_RenderReadPixels", renderer_name);
        return;
    }
    frame.size = size;
    frame.pixels.resize(byte_count(size));
    // Has to run before SDL_RenderPresent, after which the back buffer's contents are undefined
    // for most renderers. The rows are written without gaps, as byte_count assumes.
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, frame.pixels.data(), pitch_of(size.width)) !=
        0) {
        sdl_warn("SDL_RenderReadPixels", renderer_name);
        return;
    }
    hook(frame);
}

// Shows one frame. parts lists what changed in the canvas since its last present, and an empty
// list means nothing did; null makes no promise, so the whole canvas is uploaded. Pixels changed
// but not listed stay stale on the output.
void Window::present(const Rgba32Image& canvas, const vlm::render::Presentation& presentation,
                     const std::vector<Rect>* parts) {
    Impl& impl = *impl_;
    const Rect& dest = presentation.dest;
    // With an empty canvas or destination the frame still shows, as black with the pointer and GUI
    // on it.
    const bool drawn = canvas.size.width > 0 && canvas.size.height > 0 && dest.width > 0 && dest.height > 0;
    if (drawn) {
        const std::uint64_t expected = byte_count(canvas.size);
        // Checked ahead of the uploads, which trust the size and would read past the end of a
        // vector that is too short.
        if (canvas.pixels.size() != expected) {
            VLM_LOG("platform", error, "canvas {}x{} has {} bytes, expected {}", canvas.size.width, canvas.size.height,
                    canvas.pixels.size(), expected);
            throw PlatformError("canvas byte count does not match its size", "present", {});
        }
    }
    ++impl.counts.presents;
    impl.frame_gui.clear();
    bool comparable = true;
    const bool gui = impl.ui_frame_open;
    if (gui) {
        // Closes the GUI frame even if the drawing is skipped below: its draw data is needed for
        // the comparison, and ImGui expects each frame to end before the next begins.
        ImGui::Render();
        impl.ui_frame_open = false;
        const ImGuiIO& io = ImGui::GetIO();
        comparable = append_draw_data(impl.frame_gui, *ImGui::GetDrawData(), io.DisplayFramebufferScale);
    }
    // A tracked canvas with no changed part inside it holds what its texture holds.
    const bool partial = drawn && parts && impl.tracked_canvas == &canvas;
    // upload_rects requires rectangles that lie inside the picture and are not empty. A part
    // reaching over the edge is cut, and one wholly outside is dropped and does not count as a
    // change.
    impl.clipped_parts.clear();
    if (partial)
        for (const auto& part : *parts)
            if (const Rect clipped = vlm::render::clip_rect(part, canvas.size); !clipped.empty())
                impl.clipped_parts.push_back(clipped);
    const FrameInputs inputs{impl.output_size(),
                             drawn ? &canvas : nullptr,
                             canvas.size,
                             dest,
                             presentation.smooth,
                             impl.backdrop_image,
                             impl.backdrop_generation,
                             impl.pointer_image,
                             impl.pointer_generation,
                             impl.pointer_position};
    // Each condition rules out one way for the output to differ: a disturbed output, a GUI
    // callback, an untracked canvas, changed canvas parts, other inputs and other GUI data.
    // Waiting events are looked at last, since SDL may have replaced the output although
    // poll_event has not delivered the news. Without a GUI both byte lists are empty and equal.
    const bool unchanged = impl.shown_valid && comparable && partial && impl.clipped_parts.empty() &&
                           inputs == impl.shown && impl.frame_gui == impl.shown_gui && !output_replacement_pending();
    if (!unchanged) {
        // draw can throw halfway and leave a mixture of two frames, so the old record is dropped
        // first.
        impl.shown_valid = false;
        impl.draw(canvas, presentation, drawn, partial, gui, parts != nullptr);
        impl.shown = inputs;
        // Swapping keeps the storage of both buffers, and frame_gui is cleared at the next
        // present.
        impl.shown_gui.swap(impl.frame_gui);
        // Stays false for renderers whose back buffer is undefined after a present, so they draw
        // each time.
        impl.shown_valid = impl.output_keeps_frame && comparable;
        ++impl.counts.drawn;
    }
    // Works for a skipped draw too, as the output then still holds the frame.
    impl.capture();
    SDL_RenderPresent(impl.renderer);
}

Window::PresentCounts Window::present_counts() const {
    return impl_->counts;
}

// Draws from back to front: surroundings, canvas, pointer, GUI. A failed canvas texture or upload
// throws, while most other failures are logged and the frame goes on.
void Window::Impl::draw(const Rgba32Image& canvas, const vlm::render::Presentation& presentation, bool drawn,
                        bool partial, bool gui, bool track) {
    const Rect& dest = presentation.dest;
    bool surrounded = false;
    if (drawn) {
        int width = 0;
        int height = 0;
        const bool read = SDL_GetRendererOutputSize(renderer, &width, &height) == 0;
        // A canvas that covers the whole output needs nothing behind it. On 1920x1080, a dest of
        // 1440x1080 at x = 240 ends at 1680, short of 1920, so bands 240 wide remain at both
        // sides. The sums use 64 bits because a far offset plus a large size could overflow.
        if (read && dest.x <= 0 && dest.y <= 0 && std::int64_t{dest.x} + dest.width >= width &&
            std::int64_t{dest.y} + dest.height >= height)
            surrounded = true;
        else if (read && width > 0 && draw_backdrop(dest, width, height))
            surrounded = true;
    }
    // Clears the whole output, so pixels of the previous frame do not stay around the canvas.
    if (!surrounded && (SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer) != 0))
        sdl_warn("SDL_RenderClear", renderer_name);

    if (drawn) {
        ensure_texture(canvas.size, presentation.smooth);
        // A new texture starts untracked, and until this upload succeeds the next present must
        // upload the whole canvas.
        const bool still_tracked = partial && tracked_canvas == &canvas;
        tracked_canvas = nullptr;
        if (still_tracked) {
            if (const auto failure = upload_rects(canvas_texture, texture_layout, canvas, clipped_parts))
                sdl_fail(failure->call,
                         fmt::format("part {},{} {}x{} of {}x{}", failure->rect.x, failure->rect.y, failure->rect.width,
                                     failure->rect.height, canvas.size.width, canvas.size.height));
            // Counts uploaded pixels, so where parts overlap the shared area counts more than
            // once.
            for (const auto& part : clipped_parts)
                counts.canvas_pixels += std::uint64_t(part.width) * std::uint64_t(part.height);
        } else {
            const Rect whole{0, 0, canvas.size.width, canvas.size.height};
            if (const auto failure = upload_rects(canvas_texture, texture_layout, canvas, {&whole, 1}))
                sdl_fail(failure->call, fmt::format("{}x{} pitch {}", canvas.size.width, canvas.size.height,
                                                    pitch_of(canvas.size.width)));
            counts.canvas_pixels += std::uint64_t(whole.width) * std::uint64_t(whole.height);
        }
        // Tracking starts when the caller passes a list of parts, because that is what will report
        // later changes. Without one, the next present uploads the canvas whole again.
        tracked_canvas = track ? &canvas : nullptr;
        const SDL_Rect target = sdl_rect(dest);
        if (SDL_RenderCopy(renderer, canvas_texture, nullptr, &target) != 0)
            sdl_warn("SDL_RenderCopy", fmt::format("dest {},{} {}x{}", dest.x, dest.y, dest.width, dest.height));
    }
    draw_pointer();
    if (gui) {
        const ImGuiIO& io = ImGui::GetIO();
        // GUI vertices are in points, and the scale brings them to output pixels. It is set back
        // to 1 afterwards because the copies of the next frame are given in pixels.
        SDL_RenderSetScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
        ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
        SDL_RenderSetScale(renderer, 1, 1);
    }
}

} // namespace vlm::platform
