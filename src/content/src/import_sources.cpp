// How the import and the probe group the sources, open and identify them and pick the one that
// provides each file of an edition.
#include "import_sources.hpp"

#include <vlm/formats/disc_image.hpp>

#include <fmt/format.h>

namespace vlm::content {

namespace fs = std::filesystem;

// The index returned here is the `first` that joins_floppy_set and open_source_at expect; -1 means
// that no source holds floppy images. The paths are examined again on each call.
int ImportOptions::first_floppy_source() const {
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (detail::holds_floppy_images(sources[i])) return static_cast<int>(i);
    return -1;
}

// True for the floppy sources after the first, whose images are already part of the set opened at
// `first`. With a folder, floppy A and floppy B as sources, first is 1: index 2 joins, 0 and 1 do
// not.
bool ImportOptions::joins_floppy_set(int first, int i) const {
    return i != first && first != -1 && detail::holds_floppy_images(sources[static_cast<std::size_t>(i)]);
}

namespace detail {

bool holds_floppy_images(const fs::path& path) {
    try {
        return !floppy_images(path).empty();
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<fs::path> floppy_set_images(const ImportOptions& options) {
    std::vector<fs::path> images;
    for (const fs::path& source : options.sources) {
        if (!holds_floppy_images(source)) continue;
        // Lists the images a second time, now outside the guard of holds_floppy_images, so a
        // failure here reaches the caller.
        std::vector<fs::path> more = floppy_images(source);
        images.insert(images.end(), more.begin(), more.end());
    }
    return images;
}

std::unique_ptr<Source> open_source_at(const ImportOptions& options, int first, int i) {
    // With first at -1 this never matches, as i is an index, and each source is opened on its own.
    if (i == first) return open_floppy_source(floppy_set_images(options));
    return open_source(options.sources[static_cast<std::size_t>(i)]);
}

void open_and_identify(const ImportOptions& options, const EditionDb& db, int first, int i, Opened& opened) {
    opened.source = open_source_at(options, first, i);
    IdentifyOptions identify_options;
    identify_options.check_audio = false;
    identify_options.progress = options.progress;
    opened.identification = identify(*opened.source, db, identify_options);
}

// Earlier identifications win, so the order of ids is the order of preference. The result points
// into edition and ids, which must both outlive it.
std::vector<Provided> choose_providers(const Edition& edition, const std::vector<const Identification*>& ids) {
    std::vector<Provided> provided;
    for (std::size_t f = 0; f < edition.files.size(); ++f) {
        const ManifestFile& file = edition.files[f];
        if (file.kind == FileKind::extra) continue;
        Provided item{&file, nullptr};
        for (const Identification* id : ids)
            if (f < id->files.size() && id->files[f].status == FileStatus::ok) {
                item.provider = id;
                break;
            }
        provided.push_back(item);
    }
    return provided;
}

const Identification* pick_cd_source(const std::vector<const Identification*>& ids) {
    const Identification* chosen = nullptr;
    for (const Identification* id : ids) {
        if (!id->source->disc()) continue;
        // Once the chosen source has exe_match nothing replaces it. For three discs with no match,
        // match, match, the second is taken.
        if (!chosen || (id->exe_match && !chosen->exe_match)) chosen = id;
    }
    return chosen;
}

std::string join_names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 10; ++i)
        text += (i ? ", " : "") + names[i];
    // Twelve names give ten and " and 2 more"; exactly ten give no suffix.
    if (names.size() > 10) text += fmt::format(" and {} more", names.size() - 10);
    return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / 1e9;
}

std::string exe_only_message(std::string_view source, std::string_view edition) {
    return fmt::format("source '{}' is {}, whose file list has not been recorded yet", source, edition);
}

std::string incomplete_message(std::string_view edition, std::uint64_t missing, std::string_view names) {
    return fmt::format("edition {} is incomplete: {} needed file(s) missing or different in every source ({})", edition,
                       missing, names);
}

} // namespace detail

} // namespace vlm::content
