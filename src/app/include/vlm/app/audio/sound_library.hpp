#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <vlm/viewer/data_set.hpp>

namespace vlm::app::audio {

/// The sound files of the imported data the sound board may play: paths only, read and decoded
/// when first needed. Music n is CD track n + 1 and AdLib song n.
struct SoundLibrary {
    /// Walks the data set's files once; reads no file.
    static SoundLibrary from_data_set(const viewer::DataSet& data);

    /// The clip of this name in any case, or null.
    const std::filesystem::path* clip_path(std::string_view name) const;
    const std::filesystem::path* track_path(int music) const;
    const std::filesystem::path* song_path(int song) const;

    std::map<std::string, std::filesystem::path> clips; ///< upper-case file name
    std::map<int, std::filesystem::path> tracks;        ///< music number
    std::map<int, std::filesystem::path> songs;         ///< AdLib song number
};

/// "TRACK" + 1 to 3 digits + ".FLAC" in any case, for track 2 and above: the track's value - 1.
std::optional<int> track_number(std::string_view name);
/// "NW" + 1 or 2 digits + ".ADD" in any case, for songs 1 to 12.
std::optional<int> song_number(std::string_view name);

} // namespace vlm::app::audio
