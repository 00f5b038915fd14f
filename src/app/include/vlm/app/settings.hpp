#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <vlm/app/audio/music_source.hpp>
#include <vlm/app/display_format.hpp>
#include <vlm/app/language.hpp>
#include <vlm/content/picture_export.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::app {

/// The settings file's name in the user folder.
inline constexpr std::string_view settings_file_name = "velmora.json";
/// Largest settings file read, in bytes (1 MiB); a larger one is refused whole.
inline constexpr std::uint64_t max_settings_file_bytes = 1'048'576;

/// How the fix switches are chosen.
enum class FixesProfile : std::uint8_t { custom = 0, all = 1, none = 2 };
enum class AutosaveMode : std::uint8_t { off = 0, monthly = 1, quarterly = 2 };

/// The modern presentation and rule extras.
struct ModernOptions {
    bool classic = false; ///< never stored: true only during a Classic run
    bool smooth_scrolling = false;
    bool edge_scrolling = false;
    bool wheel_scrolls = false; ///< the wheel scrolls (else it zooms)
    int magnify = 3;
    bool drag_scrolling = false;
    bool build_over = false;
    bool sp_build_over = false;
    bool auto_connect = false;
    bool station_rails = false;
    bool reserve_buildings = false;
    bool ghost_preview = true;
    bool project_map = false;
    bool one_click_messages = true;
    bool right_click_closes_menu = true;
    bool better_menus = true;
    bool auto_pause_messages = false;
    bool colour_blind = false;
    bool larger_text = false;
    content::ImageFormat picture_format = content::ImageFormat::bmp;
    bool better_pictures = false;

    /// Sets `classic` and switches the modern aids off; scrolling, wheel and magnify stay.
    void set_classic();
    /// Copies `classic` and the aids set_classic switches off.
    void copy_classic_fields(const ModernOptions& other);
    /// The options window's choice: 0 without better pictures, else 1 bmp, 2 png, 3 jpg.
    std::uint8_t picture_mode() const;
    void set_picture_mode(std::uint8_t choice);
};

/// One value of a mod's own setting.
using ModSettingValue = std::variant<bool, std::int64_t, std::string>;

/// The player's mod choices.
struct ModChoices {
    std::optional<std::vector<std::string>> enabled; ///< unset: never chosen; empty: no mod
    std::map<std::string, std::map<std::string, ModSettingValue>> defaults;
};

/// The player's settings as one value.
struct Settings {
    std::optional<Language> language;
    bool messages = true;
    bool hour12 = false;
    bool day_night = true;
    bool quick_menu = false;
    int speed = 80;
    bool fullscreen = false;
    DisplayFormat display_format = DisplayFormat::automatic;
    render::Size resolution;
    int ui_scale = 0;
    std::string dosbox_drive_c;
    bool expert = false;
    int zoom = 0;
    ModernOptions modern;
    ModChoices mods;
    std::map<std::string, std::string> keys;
    sim::RuleOptions rules;
    FixesProfile fixes_profile = FixesProfile::custom;
    int music_volume = 100;
    int effects_volume = 100;
    bool news_videos = true;
    bool mux_videos = true;
    bool mouse_confine = false;
    AutosaveMode autosave = AutosaveMode::off;
    std::string language_pack;
    bool record_replays = true;
    audio::MusicSource music_source = audio::MusicSource::automatic;
};

/// Reads the settings file; the defaults for whatever is missing or bad. `found` tells whether the
/// file was read as a JSON object.
Settings load_settings(const std::filesystem::path& path, bool& found);
/// The settings of a file's text; `path` names the file in the log.
Settings settings_from_text(std::string_view text, const std::filesystem::path& path, bool& found);
/// What becomes of a file at the settings' place that holds no settings, before they are written.
enum class BadSettingsFile : std::uint8_t {
    copied,     ///< copied aside whole; the file stays until the write replaces it
    move_aside, ///< renamed aside in its folder (a regular file; else copied): a write that fails
                ///< then leaves no settings file, and the player's bytes are in the backup
};

/// Writes the file whole (a reader finds the old file or the new one); a link there stays a link.
/// A file there that holds no JSON object is first kept under a name as backup_and_reset_settings
/// names its copies (as `how` says), with a warning naming the backup; when the newest backup
/// holds the same bytes already, no other is made and the warning names that one. Nothing is
/// written when the backup fails, nor into a folder, pipe or device there. Why it failed goes into
/// `error`, or into the log when none is given.
bool save_settings(const std::filesystem::path& path, const Settings& settings, std::string* error = nullptr,
                   BadSettingsFile how = BadSettingsFile::copied);
/// The settings as the file holds them.
std::string settings_text(const Settings& settings);
/// Moves the file aside as "<name>.bak-<stamp>" (local time when `stamp` is empty); the copy's
/// path, or empty when nothing was backed up.
std::filesystem::path backup_and_reset_settings(const std::filesystem::path& path, std::string_view stamp = {});

/// The changes of a Classic run: no modern aids, no rule extras, the original rules, no mods.
void apply_classic(Settings& settings);
/// Copies from `stored` every field that apply_classic overrides.
void restore_classic_fields(Settings& target, const Settings& stored);

std::string_view autosave_mode_key(AutosaveMode mode);
std::string_view fixes_profile_key(FixesProfile profile);
/// Switches every fix on (all) or off (none); the number changed, their keys appended to `changed`.
std::size_t apply_fixes_profile(sim::RuleOptions& rules, FixesProfile profile,
                                std::vector<std::string>* changed = nullptr);

} // namespace vlm::app
