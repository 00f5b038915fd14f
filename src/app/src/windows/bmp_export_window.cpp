/*
 * Lets a picture be saved under a short name, and shows a banner when writing fails. A caller
 * leaves a request in a single slot with request_bmp_export, and the factory then moves it out
 * into the dialog, so the request must come before the window is opened. The dialog hands name
 * entry and the error message to other windows and picks up the result in on_resume. The same
 * factory also serves the error banners, which need no request.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <vlm/app/bmp_export.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/text_input.hpp>
#include <vlm/app/thread_owner.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::app {

namespace {

constexpr std::uint32_t export_window = 29;
constexpr std::uint32_t disk_error_window = 59;
constexpr std::uint32_t write_error_window = 92;
constexpr std::uint8_t name_colour = 187;

std::optional<BmpExportRequest>& pending() {
    static std::optional<BmpExportRequest> slot;
    return slot;
}
constinit ThreadOwner pending_owner("the pending BMP export");

// Asks for a file name of at most eight characters and writes the picture under it; a failed
// write shows the write-error banner, and closing that banner closes the dialog too.
class ExportWindow final : public GameWindow {
public:
    // name_ is copied from request_, not from the moved parameter, which relies on request_ being
    // declared before name_.
    explicit ExportWindow(BmpExportRequest request) : request_(std::move(request)), name_(request_.name) {}

    Step open(WindowContext& ctx) override {
        origin = request_.has_position ? request_.position : render::Point{244, 200};
        draw(ctx);
        return Step::keep;
    }

    Step on_event(WindowContext& ctx, std::uint16_t code) override {
        switch (code) {
        case 1000: {
            TextInputRequest input;
            input.position =
                request_.has_position ? render::Point{origin.x - 88, origin.y + 80} : render::Point{200, 172};
            input.text = name_;
            input.max_length = 8;
            // The callback captures this, so the dialog must outlive the text input window. It
            // stores and marks the name; drawing waits for on_resume.
            input.on_accept = [this](const std::string& text) {
                name_ = text;
                name_changed_ = true;
            };
            request_text_input(std::move(input));
            ctx.open_window("text_input");
            return Step::keep;
        }
        case 1001:
            VLM_LOG("app", info, "BMP export to '{}.BMP'", log::printable(name_, 64));
            // A request without a write callback counts as a failed write. After a success the
            // name is marked as changed so that redraw_changed does not return early.
            if (request_.write && request_.write(name_)) {
                name_changed_ = true;
                redraw_changed(ctx);
                return Step::keep;
            }
            VLM_LOG("app", warn, "BMP export to '{}.BMP' failed", log::printable(name_, 64));
            // If the error window cannot be opened, there is nothing to resume from later, so the
            // dialog closes at once.
            error_shown_ = ctx.open_window("bmp_write_error");
            return error_shown_ ? Step::keep : Step::close;
        case 1002:
            return Step::close;
        default:
            return Step::keep;
        }
    }

    Step on_resume(WindowContext& ctx) override {
        redraw_changed(ctx);
        return error_shown_ ? Step::close : Step::keep;
    }

private:
    void draw(WindowContext& ctx) {
        draw_fmt(ctx, export_window, origin, 0);
        draw_name(ctx);
    }

    void draw_name(WindowContext& ctx) {
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr || desktop->resources.fonts.large8 == nullptr) return;
        ui::CursorGuard hide(*desktop);
        desktop->canvas.draw_text8(*desktop->resources.fonts.large8, name_, origin.x + 64, origin.y + 13, name_colour,
                                   false);
    }

    void redraw_changed(WindowContext& ctx) {
        if (!name_changed_) return;
        name_changed_ = false;
        ui::Desktop* desktop = ctx.desktop();
        if (desktop == nullptr) return;
        {
            ui::CursorGuard hide(*desktop);
            // The window is drawn first and the name after it, as the window would otherwise cover
            // the new name; the old name disappears the same way.
            desktop->renderer.draw(desktop->canvas, export_window, origin.x, origin.y, window_options(ctx, *desktop));
        }
        draw_name(ctx);
    }

    BmpExportRequest request_;
    std::string name_;
    bool name_changed_ = false;
    bool error_shown_ = false;
};

// A write-error banner that the next event of any kind closes.
class ErrorBanner final : public BannerWindow {
public:
    explicit ErrorBanner(std::uint32_t window) : window_(window) {}
    Step open(WindowContext& ctx) override { return show(ctx, window_, {0, 220}); }

private:
    std::uint32_t window_;
};

} // namespace

void request_bmp_export(BmpExportRequest&& request) {
    pending_owner.check();
    // A second request replaces one that no window has taken yet.
    pending() = std::move(request);
}

std::unique_ptr<GameWindow> factory::bmp_export(const WindowEntry& entry) {
    if (entry.layout_window == static_cast<std::int32_t>(disk_error_window) ||
        entry.layout_window == static_cast<std::int32_t>(write_error_window))
        return std::make_unique<ErrorBanner>(static_cast<std::uint32_t>(entry.layout_window));
    pending_owner.check();
    if (auto& slot = pending()) {
        BmpExportRequest request = std::move(*slot);
        // Moving out of an optional leaves it engaged, so without the reset a later open would
        // find a moved-from request instead of reaching the warning below.
        slot.reset();
        return std::make_unique<ExportWindow>(std::move(request));
    }
    VLM_LOG("app", warn, "window '{}' opened without a request_bmp_export(); nothing to write", entry.name);
    return silent_window(entry);
}

} // namespace vlm::app
