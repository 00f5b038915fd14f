// What the import run and the probe share: how the sources are grouped and opened, and which
// source provides which file of an edition.
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <vlm/content/edition.hpp>
#include <vlm/content/identify.hpp>
#include <vlm/content/import.hpp>
#include <vlm/content/source.hpp>

namespace vlm::content::detail {

/// One opened source and what it was identified as.
struct Opened {
    std::unique_ptr<Source> source;
    Identification identification;
};

/// Whether the path is a floppy image or a folder of them. A path whose listing fails holds none:
/// opening it on its own then reports the problem as the source's.
bool holds_floppy_images(const std::filesystem::path& path);
/// The floppy images of every source, in source order.
std::vector<std::filesystem::path> floppy_set_images(const ImportOptions& options);
/// The floppy set at `first`, any other source on its own.
std::unique_ptr<Source> open_source_at(const ImportOptions& options, int first, int i);

/// Opens source `i` (the floppy set at `first`) into `opened` and identifies it without the audio
/// check. On an exception `opened.source` is set when opening got that far.
void open_and_identify(const ImportOptions& options, const EditionDb& db, int first, int i, Opened& opened);

/// One needed file of an edition and the first identification that has it with the expected
/// digest (null when none has).
struct Provided {
    const ManifestFile* file = nullptr;
    const Identification* provider = nullptr;
};
/// Every file of the edition but the extras, in manifest order.
std::vector<Provided> choose_providers(const Edition& edition, const std::vector<const Identification*>& ids);

/// The CD image an edition's music comes from: the first source with a disc, unless a later one
/// was recognised by the program file and it was not. Null when no source has a disc.
const Identification* pick_cd_source(const std::vector<const Identification*>& ids);

/// The first ten names joined with ", ", then " and {} more".
std::string join_names(const std::vector<std::string>& names);

/// Seconds on the steady clock since `start`.
double seconds_since(std::chrono::steady_clock::time_point start);

/// The message for a source whose edition is known only by its program file.
std::string exe_only_message(std::string_view source, std::string_view edition);
/// The message for an edition that the sources cannot complete.
std::string incomplete_message(std::string_view edition, std::uint64_t missing, std::string_view names);

} // namespace vlm::content::detail
