/*
 * Stacks the data folder and the loaded mods into one file view, then reads the mod texts through
 * that view. The order counts: the texts come last because they are loaded from the finished
 * stack. Callers can go through open_mod_assets, which gives null when no mods folder is set.
 */
#include <vlm/viewer/mod_assets.hpp>

#include <vlm/core/log.hpp>

namespace vlm::viewer {

namespace {

/// The imported data answers for art and for the game; the mods only for art.
constexpr std::uint8_t data_layer_classes = 3;
constexpr std::uint8_t mod_layer_classes = 1;

mods::ModLoadOptions load_options(const std::optional<std::vector<std::string>>& enabled) {
    mods::ModLoadOptions options;
    options.enabled = enabled;
    return options;
}

} // namespace

ModAssets::ModAssets(const std::filesystem::path& data_folder, const std::filesystem::path& mods_folder,
                     const std::optional<std::vector<std::string>>& enabled, const std::string& language)
    : LoadedMods(mods_folder, load_options(enabled)) {
    VLM_LOG_SCOPE("ModAssets", "data={} mods={} lang={}", log::path_text(data_folder), log::path_text(mods_folder),
                  language);
    vfs.mount(std::make_shared<content::DataLayer>(data_folder, nullptr), data_layer_classes);
    mount(vfs, mod_layer_classes);
    texts = mods::ModTexts::load(vfs, language);
}

std::uint64_t ModAssets::rejected_count() const {
    return replacements.rejected.size() + texts.rejected.size();
}

std::unique_ptr<ModAssets> open_mod_assets(const DataSet& data, const std::filesystem::path& mods_folder,
                                           const std::vector<std::string>& enabled) {
    if (mods_folder.empty()) return nullptr;
    std::optional<std::vector<std::string>> ids;
    // An empty list becomes no list at all, so the mod loader is never given a present but empty
    // selection from here.
    if (!enabled.empty()) ids = enabled;
    return std::make_unique<ModAssets>(data.root, mods_folder, ids, guess_language(data));
}

std::string guess_language(const DataSet& data) {
    // One file with an edition such as "de-cd" settles it; only without one does LIESMICH.TXT
    // decide, and English is the fallback.
    for (const AssetFile& file : data.files)
        if (file.edition.size() >= 2 && file.edition.starts_with("de")) return "de";
    return data.find("LIESMICH.TXT") ? "de" : "en";
}

} // namespace vlm::viewer
