// The rules page as a modal window: the next game's rules from the title screen, the running
// game's from the map screen, where the game itself says which options may still change.
#include <algorithm>
#include <memory>
#include <optional>

#include <vlm/app/game_app.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/rule_page.hpp>
#include <vlm/app/rule_window.hpp>
#include <vlm/app/session.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/simulation.hpp>

namespace vlm::app {

namespace {

WindowAction redraw_if(bool changed) {
    return changed ? WindowAction::redraw : WindowAction::keep;
}

// What a click on the page may change in the settings besides the rules: the Classic switch and
// the rule extras kept with the Modern options.
struct RememberedExtras {
    bool classic = false;
    std::vector<bool> extras;

    explicit RememberedExtras(ModernOptions& modern) : classic(modern.classic) {
        for (const std::string_view key : rule_extra_keys())
            if (const bool* flag = extra_flag(&modern, key)) extras.push_back(*flag);
    }
    bool operator==(const RememberedExtras&) const = default;
};

} // namespace

std::optional<Text> GameApp::running_rule_lock(const sim::OptionInfo& option) {
    if (!session) return std::nullopt;
    sim::Simulation& game = session->simulation();
    // A game started or loaded in Classic keeps the original rules to its end.
    if (!game.rules.modern) return Text::rule_lock_classic;
    // The game is asked about the change a click would make: a switch flipped, a number at its
    // minimum raised to its maximum, else lowered to its minimum.
    std::int32_t probe = 0;
    if (option.is_switch())
        probe = sim::option_switch(game.rules, option) ? 0 : 1;
    else
        probe = sim::option_number(game.rules, option) == option.min ? option.max : option.min;
    return lock_reason_text(game.rule_lock(sim::cmd::make_set_rule(option.key, probe)));
}

void GameApp::open_rules(std::uint8_t mode) {
    rules_mode = mode;
    const RuleMode page_mode = mode == 4 ? RuleMode::tweaks : RuleMode::fixes;
    rules_running = screen_kind == 1 && session != nullptr;
    sim::RuleOptions* edited = &next_game_rules;
    FixesProfile* profile = &next_game_profile;
    if (rules_running) {
        running_rules = session->simulation().rules;
        edited = &running_rules;
        profile = nullptr;
    } else {
        next_game_profile = settings_copy.fixes_profile;
    }
    ModernOptions* extras = page_mode == RuleMode::tweaks && !classic() ? &settings_copy.modern : nullptr;
    // The window points into the page: the old window goes before the page it shows.
    rule_window.reset();
    rule_page = std::make_unique<RulePage>(*edited, language(), rules_running, page_mode, profile, extras);
    if (rules_running)
        rule_page->lock_test = [this](const sim::OptionInfo& option) { return running_rule_lock(option); };
    rule_window = std::make_unique<RuleWindow>(*rule_page);
    VLM_LOG("app", info, "{} page, {}", page_mode == RuleMode::tweaks ? "gameplay tweaks" : "bug fixes",
            rules_running ? "running game (locked rules dimmed)" : "new game");
    open_window(rules_window());
}

ModalWindow GameApp::rules_window() {
    ModalWindow w;
    w.name = "rules";
    w.background_id = 2007;
    const render::Size size = rule_window->fit(canvas());
    render::Point at = window_origin(size);
    at.y = std::max(16, std::min(at.y, canvas().height - size.height - 32));
    w.at = at;
    w.size = size;
    w.title = builtin_text(rule_page->mode() == RuleMode::tweaks ? Text::gameplay_tweaks : Text::bug_fixes, language());
    w.hits = [this](render::Point origin) {
        const formats::Palette* palette =
            classic() || !palette_lookup ? nullptr : palette_lookup(screen_palette_choice());
        rule_window->palette = palette ? palette->bytes.data() : nullptr;
        rule_window->panel_stage = views[0].stage;
        return rule_window->draw(*screen_desktop, origin);
    };
    w.on_button = [this](std::int32_t code) {
        const RememberedExtras before(settings_copy.modern);
        const RuleWindow::Action action = rule_window->click(code);
        rules_changed();
        if (rules_running && !(RememberedExtras(settings_copy.modern) == before)) settings_changed();
        return static_cast<WindowAction>(action);
    };
    w.on_hover = [this](std::int32_t code) { return redraw_if(rule_window->hover(code)); };
    w.on_wheel = [this](std::int32_t steps, render::Point) { return redraw_if(rule_window->scroll_by(steps)); };
    w.on_key = [this](std::uint16_t word) { return redraw_if(rule_window->key(static_cast<char16_t>(word))); };
    w.on_poll = [this, at](ui::Desktop& desktop) { return redraw_if(rule_window->drag(desktop.input, at)); };
    w.on_enter = [this] {
        if (!rule_page->editing) return false;
        rule_page->finish_edit();
        rules_changed();
        return true;
    };
    w.on_escape = [this] {
        if (!rule_page->editing) return false;
        rule_page->cancel_edit();
        VLM_LOG("app", info, "rule value edit cancelled");
        return true;
    };
    return w;
}

void GameApp::rules_changed() {
    if (!rule_page) return;
    if (!rules_running) {
        settings_copy.rules = next_game_rules;
        settings_copy.fixes_profile = next_game_profile;
        settings_changed();
        return;
    }
    if (!session) return;
    const sim::RuleOptions current = session->simulation().rules;
    bool accepted = false;
    for (const sim::OptionInfo& option : sim::option_infos()) {
        std::int32_t wanted = 0;
        if (option.is_switch()) {
            if (sim::option_switch(running_rules, option) == sim::option_switch(current, option)) continue;
            wanted = sim::option_switch(running_rules, option) ? 1 : 0;
        } else {
            wanted = sim::option_number(running_rules, option);
            if (wanted == sim::option_number(current, option)) continue;
        }
        accepted = session->change_rule(option, wanted).code == sim::cmd::Code::ok || accepted;
    }
    // Refused changes snap back on the next draw.
    running_rules = session->simulation().rules;
    if (accepted) saved_count = ~std::uint64_t{0};
}

} // namespace vlm::app
