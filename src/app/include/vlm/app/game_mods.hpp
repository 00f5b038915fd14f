#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/app/settings.hpp>
#include <vlm/mods/mod_setup.hpp>
#include <vlm/mods/mod_texts.hpp>
#include <vlm/mods/package.hpp>
#include <vlm/scripting/mod_info.hpp>

namespace vlm::app {

/// One notice about a mod for the player's message log.
struct ModNotice {
    enum class Kind : std::uint8_t { suspended = 0, cannot_start = 1, not_loaded = 2 };
    enum class Cause : std::uint8_t { script_errors = 0, instruction_budget = 1, memory_cap = 2 };

    Kind kind = Kind::not_loaded;
    std::string mod;                    ///< "?" for a package without a manifest
    std::string version;                ///< empty for a package without a manifest
    std::string path;                   ///< the package path as UTF-8; may be empty
    Cause cause = Cause::script_errors; ///< suspended notices only
    std::string where;                  ///< suspended notices only: the script place of the last failure
    std::string detail;
    std::int32_t errors = 0; ///< suspended notices only

    bool operator==(const ModNotice&) const = default;
};

/// The mods of one run of the game program: the packages of the mods folder, scanned and resolved
/// once against the player's choices. Immutable after construction and shared as a pointer to a
/// constant object; the mods page's changed choices make a new one that replaces it whole.
class GameMods {
public:
    /// Never throws for a missing folder or bad packages; when scanning or resolving fails the set
    /// has no mods, but keeps the choices and the language.
    GameMods(const std::filesystem::path& mods_dir, std::string language, ModChoices choices);
    GameMods(const GameMods&) = delete;
    GameMods& operator=(const GameMods&) = delete;

    const ModChoices& choices() const { return choices_; }
    /// Null when no mods could be loaded.
    const mods::LoadedMods* loaded() const { return loaded_.get(); }
    /// "de" or "en".
    const std::string& language() const { return language_; }

    /// The installed mods that do not load: rejected packages first, in catalogue order, then the
    /// mods the resolver excluded for any reason but not being enabled.
    std::vector<ModNotice> problem_messages() const;
    /// The loaded packages that change the game, in load order.
    std::vector<mods::Package> game_packages() const;
    /// The loaded packages with a user-interface script, in load order.
    std::vector<mods::Package> ui_packages() const;

private:
    ModChoices choices_;
    std::unique_ptr<mods::LoadedMods> loaded_;
    std::string language_;
};

/// The mod's own texts by key: from `primary`, else from `fallback` (either may be null). Both
/// sets must outlive the function.
scripting::TextLookup mod_text_lookup(const mods::ModTexts* primary, const mods::ModTexts* fallback,
                                      std::string mod_id);
/// A file of the package by its path inside it, read again and checked on every call; nothing when
/// the read fails. The package must outlive the function.
scripting::TextLookup package_source(const mods::Package* package);

} // namespace vlm::app
