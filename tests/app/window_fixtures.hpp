/*
 * Lets tests drive the program's windows with no game running behind them. A test opens a window
 * by name, and the entry given to open_entry goes to the one window manager together with the
 * context itself. Keys pass through the desktop's input queue, and what windows ask of the context
 * ends up in plain vectors and counters to compare. The answers windows get back, such as the key
 * style or a command's result, are public fields to set before the step that reads them.
 */
#pragma once
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <vlm/app/game_window.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_manager.hpp>
#include <vlm/app/window_registry.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include "../ui/title_fixtures.hpp"

namespace vlm::test {

/// The program's services with settings in memory.
struct MemoryServices final : app::SystemServices {
    app::Settings values;
    app::Settings& settings() override { return values; }
};

/// A window context over a test desktop and one window manager, recording what windows ask of it.
class RecordingContext : public app::WindowContext {
public:
    // Declared before the manager, so it is destroyed after it and the desktop outlives the
    // manager.
    DesktopBench bench;
    app::WindowManager manager;
    MemoryServices services;
    std::vector<std::string> text_messages;
    std::vector<std::pair<int, int>> messages;
    std::vector<std::string> issued;
    std::vector<sim::cmd::Command> commands;
    /// What every issued command answers.
    sim::cmd::Result answer{sim::cmd::Code::ok};
    std::vector<int> tools_opened;
    std::vector<std::uint16_t> menu_events;
    std::vector<std::uint16_t> panel_events_run;
    std::vector<std::uint16_t> panel_codes;
    int map_screen_calls = 0;
    int view_bounds_calls = 0;
    bool modern = true;
    bool menus_better = false;
    std::vector<ui::HitEntry> menu_bar;
    std::vector<ui::HitEntry> panel_box;

    ui::Desktop* desktop() override { return &bench.desktop; }
    app::SystemServices* system_services() override { return &services; }
    sim::cmd::Result issue(const sim::cmd::Command& command) override {
        // The command is noted but not carried out here; a test of a refusal sets `answer` to
        // another code first.
        issued.push_back(std::string(sim::cmd::name_of(command)));
        commands.push_back(command);
        return answer;
    }
    void show_text_message(std::string_view text) override { text_messages.emplace_back(text); }
    void show_message(int a, int b) override { messages.emplace_back(a, b); }
    void tool_opened(int kind) override { tools_opened.push_back(kind); }
    void menu_event(std::uint16_t code) override { menu_events.push_back(code); }
    bool is_map_screen() override {
        ++map_screen_calls;
        return true;
    }
    void view_bounds_changed() override { ++view_bounds_calls; }
    std::vector<render::Rect> refreshed;
    void refresh_map_rect(render::Rect rect) override { refreshed.push_back(rect); }
    bool modern_keys() override { return modern; }
    bool better_menus() override { return menus_better; }
    app::HitListRefs menu_hit_lists() override { return {&menu_bar}; }
    app::HitListRefs panel_hit_lists() override { return {&panel_box}; }
    bool is_panel_event(std::uint16_t code) override {
        // `panel_codes` starts empty, so no code counts as a panel event until a test lists it.
        return std::ranges::find(panel_codes, code) != panel_codes.end();
    }
    bool run_panel_event(std::uint16_t code) override {
        // Reported as handled whatever the code is, without a look at `panel_codes`.
        panel_events_run.push_back(code);
        return true;
    }

    bool open(std::string_view name) { return open_window(name); }
    /// Queues a key and runs one input pass of the window manager.
    void key(ui::KeyKind kind, char c = 0) {
        ui::KeyInput k;
        k.kind = kind;
        // The unsigned byte keeps a letter above 127, negative where char is signed, at its code
        // of 128 to 255.
        k.character = static_cast<std::uint8_t>(c);
        bench.desktop.input.push_key(k);
        manager.update(*this);
    }
    // A char argument picks this overload, so key('7') queues a typed character, while a KeyKind
    // alone queues a key with character 0.
    void key(char c) { key(ui::KeyKind::character, c); }

protected:
    bool open_entry(const app::WindowEntry& entry) override { return manager.open(*this, entry); }
};

/// A hit list of one box with `code`, closed by the empty entry.
inline std::vector<ui::HitEntry> box_hits(std::uint32_t code, render::Rect r) {
    return {app::hit_box(code, r), ui::HitEntry{}};
}

} // namespace vlm::test
