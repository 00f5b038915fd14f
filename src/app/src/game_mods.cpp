/*
 * Loads the mods of one folder once, in the constructor, and answers later questions from that
 * stored result: which mods did not load and why, and which loaded packages change the game or
 * bring a UI script. When loading throws, no result is kept and the questions return empty lists.
 * The two free functions at the end turn mod texts and package files into lookup callbacks; these
 * hold plain pointers, so the objects behind them must outlive the callbacks.
 */
#include <exception>
#include <utility>

#include <fmt/format.h>

#include <vlm/app/game_mods.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {

mods::ModLoadOptions load_options(const ModChoices& choices) {
    mods::ModLoadOptions options;
    // The game takes every edition's mods: only the game version, the Lua API and the dependency
    // rules decide.
    options.edition.clear();
    options.enabled = choices.enabled;
    return options;
}

// The result holds copies, in the order of the resolution. The manifest is tested before take runs
// because take gets it by reference.
std::vector<mods::Package> loaded_packages(const mods::LoadedMods* loaded, bool (*take)(const mods::ModManifest&)) {
    std::vector<mods::Package> packages;
    if (!loaded) return packages;
    for (const auto& mod : loaded->resolution.loaded)
        if (mod.package && mod.package->manifest && take(*mod.package->manifest)) packages.push_back(*mod.package);
    return packages;
}

} // namespace

GameMods::GameMods(const std::filesystem::path& mods_dir, std::string language, ModChoices choices)
    : choices_(std::move(choices)), language_(std::move(language)) {
    try {
        // Reads choices_ and not the parameter, which the initializer list has already moved from.
        loaded_ = std::make_unique<mods::LoadedMods>(mods_dir, load_options(choices_));
    } catch (const std::exception& e) {
        VLM_LOG("mods", error, "mods in {} cannot be loaded: {}", log::path_text(mods_dir),
                log::printable(e.what(), 4096));
        loaded_.reset();
    }
}

// Lists the rejected catalog entries first, then the mods the resolution left out. A null loaded_
// gives an empty list, so a load that threw shows up in the log alone.
std::vector<ModNotice> GameMods::problem_messages() const {
    std::vector<ModNotice> notices;
    if (!loaded_) return notices;
    for (const auto& entry : loaded_->catalog.entries) {
        if (entry.state != mods::PackageState::rejected) continue;
        const mods::Package& package = entry.package;
        ModNotice notice;
        notice.kind = ModNotice::Kind::not_loaded;
        notice.mod = package.manifest ? package.manifest->id : "?";
        if (package.manifest) notice.version = package.manifest->version.to_string();
        notice.path = log::to_utf8(package.path);
        // Only the first error is shown; the entry's note stands in when the package recorded
        // none.
        notice.detail = package.errors.empty() ? entry.note : package.errors.front().to_string();
        notices.push_back(std::move(notice));
    }
    for (const auto& exclusion : loaded_->resolution.excluded) {
        // Being switched off is a choice and not a problem, so it yields no notice.
        if (exclusion.reason == mods::ExclusionReason::disabled) continue;
        ModNotice notice;
        notice.kind = ModNotice::Kind::not_loaded;
        notice.mod = exclusion.id;
        notice.version = exclusion.version;
        notice.path = log::to_utf8(exclusion.path);
        notice.detail = exclusion.to_string();
        notices.push_back(std::move(notice));
    }
    return notices;
}

std::vector<mods::Package> GameMods::game_packages() const {
    return loaded_packages(loaded_.get(), [](const mods::ModManifest& m) { return m.changes_game(); });
}

std::vector<mods::Package> GameMods::ui_packages() const {
    return loaded_packages(loaded_.get(), [](const mods::ModManifest& m) { return m.has_ui_script(); });
}

// The fallback works per key: a key that primary lacks is still looked up in fallback, and a null
// pointer is skipped.
scripting::TextLookup mod_text_lookup(const mods::ModTexts* primary, const mods::ModTexts* fallback,
                                      std::string mod_id) {
    return [primary, fallback, id = std::move(mod_id)](std::string_view key) -> std::optional<std::string> {
        for (const mods::ModTexts* texts : {primary, fallback})
            if (texts)
                if (const mods::ModText* text = texts->find(id, key)) return text->text;
        return std::nullopt;
    };
}

scripting::TextLookup package_source(const mods::Package* package) {
    return [package](std::string_view path) -> std::optional<std::string> {
        if (!package) return std::nullopt;
        std::vector<std::uint8_t> bytes;
        // A true result means the read failed. An empty file still gives an empty string, which
        // differs from nullopt.
        if (mods::read_package_file(*package, path, bytes, mods::PackageLimits{})) return std::nullopt;
        return std::string(bytes.begin(), bytes.end());
    };
}

} // namespace vlm::app
