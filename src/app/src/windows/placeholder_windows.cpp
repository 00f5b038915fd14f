#include <fmt/format.h>

#include <vlm/app/game_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {

// Stands in for a window that has no implementation yet: says so and closes.
class StubWindow final : public GameWindow {
public:
    explicit StubWindow(const WindowEntry& entry) : entry_(entry) {}
    Step open(WindowContext& ctx) override {
        VLM_LOG("app", warn, "window '{}' ({}, R9.FMT {}) is not implemented yet{}", entry_.name, entry_.caption,
                entry_.layout_window, package_text(entry_.group));
        ctx.show_text_message(fmt::format("{}: {}", to_game_charset(entry_.caption),
                                          builtin_text(Text::not_implemented, ctx.language())));
        return Step::close;
    }

    // The group names the work that brings the window; tracker tags are stored empty and then
    // leave the note out.
    static std::string package_text(std::string_view group) {
        return group.empty() ? std::string() : fmt::format(" (package {})", group);
    }

private:
    const WindowEntry& entry_;
};

// Stands in where a window was opened without the request it needs.
class SilentWindow final : public GameWindow {
public:
    explicit SilentWindow(const WindowEntry& entry) : entry_(entry) {}
    Step open(WindowContext&) override {
        VLM_LOG("app", trace, "window '{}' is not implemented yet{}", entry_.name,
                StubWindow::package_text(entry_.group));
        return Step::close;
    }

private:
    const WindowEntry& entry_;
};

// Hands over to one of the program's own windows.
class LegacyHandOver final : public GameWindow {
public:
    LegacyHandOver(const WindowEntry& entry, std::uint8_t kind) : entry_(entry), kind_(kind) {}
    Step open(WindowContext& ctx) override {
        VLM_LOG("app", debug, "window '{}': the remake's own window stands in{}", entry_.name,
                entry_.group.empty() ? std::string() : fmt::format(" (until package {})", entry_.group));
        ctx.system_request(kind_);
        return Step::close;
    }

private:
    const WindowEntry& entry_;
    std::uint8_t kind_;
};

} // namespace

namespace factory {

std::unique_ptr<GameWindow> stub_window(const WindowEntry& entry) {
    return std::make_unique<StubWindow>(entry);
}

std::unique_ptr<GameWindow> silent_window(const WindowEntry& entry) {
    return std::make_unique<SilentWindow>(entry);
}

std::unique_ptr<GameWindow> legacy_hand_over(const WindowEntry& entry, std::uint8_t kind) {
    return std::make_unique<LegacyHandOver>(entry, kind);
}

} // namespace factory

} // namespace vlm::app
