#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vlm/app/game_mods.hpp>
#include <vlm/app/language.hpp>
#include <vlm/app/settings.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/mods/package.hpp>
#include <vlm/mods/resolver.hpp>
#include <vlm/scripting/mods_ui.hpp>

namespace vlm::app {

enum class RowStatus : std::uint8_t { on = 0, off = 1, error = 2, incompatible = 3, missing_dependency = 4 };

using SettingValue = ModSettingValue;

/// One installed (or enabled but absent) mod as the mods page lists it.
struct ModRow {
    std::string id;
    std::string name;
    std::string version;
    RowStatus status = RowStatus::off;
    std::string problem; ///< why the mod is not loaded; empty for on and off
    std::string file;
    const mods::Package* package = nullptr;
    bool changes_game = false;
    bool enabled = false;
};

struct SettingRow {
    std::string key;
    std::string label;
    std::string value;
};

/// What the mods page's window asks of its owner; any of them may be empty.
struct ModsPageActions {
    std::function<void(const ModChoices&)> choices_changed;
    std::function<bool()> open_folder;
    std::function<void(const ModalWindow&)> replace_window;
    std::function<void(std::int32_t)> run_extra;
    std::function<void()> support_bundle;
};

/// The model of the mods page: the installed mods enabled, ordered and configured on a working
/// copy of the player's choices, with every refusal said in `message`.
class ModsPage {
public:
    ModsPage(std::shared_ptr<const GameMods> mods, ModChoices choices, Language language, bool running_game);

    const ModRow* selected_row() const;
    void select(std::int32_t index);
    void select_by(std::int32_t delta);
    bool toggle();
    bool move(std::int32_t delta);
    bool step_setting(std::uint64_t index, std::int32_t delta);
    bool has_settings() const;
    bool has_extras() const;
    std::vector<scripting::ExtrasEntry> extras_of_selected() const;
    std::vector<SettingRow> setting_rows() const;
    SettingValue setting_value(const std::string& mod_id, const mods::ModSetting& setting) const;
    std::string value_text(const mods::ModSetting& setting, const SettingValue& value) const;
    std::vector<std::string> details_lines(std::size_t width);
    /// The page's modal window of 600 x 362 at `origin`; the page must outlive it.
    static ModalWindow open_window(ModsPage& page, ModsPageActions actions, render::Point origin);
    bool is_locked(const ModRow& row) const { return running_game && row.changes_game; }
    std::vector<std::string> enabled_order() const;
    const std::vector<std::string>& rule_keys(const mods::Package& package);

    std::shared_ptr<const GameMods> mods;
    ModChoices choices;
    Language language;
    bool running_game;
    std::vector<const mods::Package*> packages;
    mods::Resolution resolution;
    std::vector<ModRow> rows;
    std::int32_t selected = -1;
    std::string message;
    std::vector<scripting::ExtrasEntry> extras;
    bool game_changes_pending = false;
    bool maps_pending = false;
    std::map<std::string, std::vector<std::string>> rule_key_cache;

private:
    void rebuild();
    ModRow make_row(const std::string& id, bool enabled) const;
    const mods::Package* find_package(std::string_view id) const;
    std::string_view pick(std::string_view german, std::string_view english) const;
};

/// The row's tag in the list ("ON", "MISSING", ...).
std::string_view status_tag(RowStatus status, Language language);

/// The footer of the mods page's window (UTF-8): the last refusal, else what the state means.
std::string mods_page_footer(const ModsPage& page, bool list_view);

/// A page text as the game font shows it: the game charset, "_" as "-".
std::string window_text(std::string_view utf8);

} // namespace vlm::app
