#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <vlm/mods/manifest.hpp>
#include <vlm/sim/mod_hooks.hpp>

namespace vlm::scripting {

/// The Lua API version this program provides; a mod declares the one it was written for.
inline constexpr std::int32_t api_major = 1;
inline constexpr std::uint32_t api_revision = 0;

/// A name kept working, for mods that declare an older revision, by forwarding to its replacement.
struct Deprecation {
    std::string_view name;        ///< the deprecated full name, "vlm." and a dotted path
    std::string_view replacement; ///< the full name to use instead
    std::uint32_t since = 0;      ///< the revision that deprecated it
};

/// The names this program's revision deprecates, in the order their forwarders are bound.
std::span<const Deprecation> api_deprecations();

/// Finds a file or a text of one mod by name; empty when there is none.
using TextLookup = std::function<std::optional<std::string>(std::string_view)>;

/// A setting's value as a script sees it: a boolean, an integer or the chosen string.
using SettingValue = std::variant<bool, std::int64_t, std::string>;
using SettingValues = std::vector<std::pair<std::string, SettingValue>>;

/// What a script runtime needs of one mod.
struct ModInfo {
    std::string id;
    std::string version = "0.0.0";
    std::optional<mods::ApiVersion> api_version; ///< absent when mod.json names none
    SettingValues settings;                      ///< the declared settings, in declaration order
    TextLookup text_lookup;                      ///< the mod's texts in the menu language, English as fallback
    TextLookup script_lookup;                    ///< a script of the mod by its path inside the package
};

/// Why `value` does not fit the declared setting; empty when it fits.
std::string check_setting(const mods::ModSetting& setting, const SettingValue& value);
SettingValue setting_default(const mods::ModSetting& setting);
/// The mod's info with the player's values where they fit their settings; logs each value it refuses.
ModInfo make_mod_info(const mods::ModManifest& manifest, TextLookup script_lookup, TextLookup text_lookup,
                      const SettingValues& player_settings);

enum class ApiEntryKind : std::uint8_t { function = 0, value = 1, hook = 2 };

/// The contexts of an API name, as a set of bits.
enum class Contexts : std::uint8_t { sim = 1, ui = 2, both = 3 };

/// One name of the `vlm` table, or one lifecycle or user-interface hook.
struct ApiEntry {
    std::string_view name;
    ApiEntryKind kind = ApiEntryKind::function;
    Contexts contexts = Contexts::both;
    std::string_view usage;       ///< how it is called; for a hook the handler's form
    std::string_view description; ///< what it does; for a hook when it runs
    std::int32_t since = 0;       ///< the API revision that added it
};

/// Every row of the API's vocabulary, in reference order.
std::span<const ApiEntry> api_registry();
/// Exact, case-sensitive match; null for any other name.
const ApiEntry* find_api_entry(std::string_view name);

/// "sim, ui", "sim" or "ui".
std::string_view contexts_text(Contexts contexts);
/// The hook's argument names as "`a`, `b`", or "-" when it has none.
std::string hook_fields_text(const sim::HookInfo& hook);

/// The Lua API reference in Markdown, from the registry, the hook catalogue and the player commands.
std::string write_api_markdown();
/// The plain listing: one line per registry row and per hook.
std::string write_api_listing();

} // namespace vlm::scripting
