/*
 * Sorts the files of a data set into sound clips, numbered music tracks and numbered songs, going
 * by each file's kind and name. from_data_set fills the three maps in one pass, and the path
 * functions then answer from those maps without touching the disk. Track and song numbers come out
 * of the file names through one shared parser, so a misnamed file is skipped without an error.
 */
#include <vlm/app/audio/sound_library.hpp>

#include <vlm/core/log.hpp>

namespace vlm::app::audio {
namespace {

/// The value of `digits` when it is `min_digits` to `max_digits` decimal digits.
std::optional<int> digits_value(std::string_view digits, std::size_t min_digits, std::size_t max_digits) {
    // The callers pass at most 3 digits, which also keeps the sum below far from overflowing an
    // int. Leading zeros count as digits: "02" gives 2.
    if (digits.size() < min_digits || digits.size() > max_digits) return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

/// The digits between `prefix` and `suffix` of an upper-case name longer than `more_than`.
std::optional<int> numbered_name(std::string_view name, std::string_view prefix, std::string_view suffix,
                                 std::size_t more_than, std::size_t max_digits) {
    const std::string key = viewer::upper_ascii(name);
    const std::string_view k = key;
    // more_than equals the length of prefix plus suffix at both callers (5 + 5 and 2 + 4), so at
    // least one character lies between them and the subtraction below cannot wrap.
    if (k.size() <= more_than || !k.starts_with(prefix) || !k.ends_with(suffix)) return std::nullopt;
    return digits_value(k.substr(prefix.size(), k.size() - prefix.size() - suffix.size()), 1, max_digits);
}

// The pointer refers into the map itself, so it holds only while that entry exists; a missing key
// gives null.
template <typename Map, typename Key>
const std::filesystem::path* lookup(const Map& map, const Key& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

} // namespace

// Music numbers run one behind the track numbers: "track02.flac" gives 2 and so music 1. Track 1
// and track 0 are refused.
std::optional<int> track_number(std::string_view name) {
    const auto value = numbered_name(name, "TRACK", ".FLAC", 10, 3);
    if (!value || *value < 2) return std::nullopt;
    return *value - 1;
}

std::optional<int> song_number(std::string_view name) {
    const auto value = numbered_name(name, "NW", ".ADD", 6, 2);
    if (!value || *value < 1 || *value > 12) return std::nullopt;
    return value;
}

SoundLibrary SoundLibrary::from_data_set(const viewer::DataSet& data) {
    SoundLibrary library;
    std::optional<std::string> track_edition;
    for (const viewer::AssetFile& file : data.files) {
        switch (file.kind) {
        case viewer::AssetKind::voc_sound:
            library.clips.emplace(file.key, file.path);
            break;
        case viewer::AssetKind::flac_track:
            // The first file with a valid track number fixes the edition, so the order of
            // data.files decides which disc is used.
            if (const auto music = track_number(file.name)) {
                // The tracks of one disc only: another edition's tracks may be cut differently.
                if (!track_edition) track_edition = file.edition;
                if (file.edition == *track_edition) library.tracks.emplace(*music, file.path);
            }
            break;
        case viewer::AssetKind::other:
            if (const auto song = song_number(file.name)) library.songs.emplace(*song, file.path);
            break;
        default:
            break;
        }
    }
    const std::string edition_part =
        track_edition && !track_edition->empty() ? " (edition " + *track_edition + ")" : std::string();
    VLM_LOG("audio", info, "sound data: {} clips, {} music tracks{}, {} AdLib songs", library.clips.size(),
            library.tracks.size(), edition_part, library.songs.size());
    if (library.tracks.empty() && library.songs.empty())
        VLM_LOG("audio", info, "no CD-audio tracks in {} (import a CD edition with audio): the game plays no music",
                log::path_text(data.root));
    return library;
}

// The name is upper-cased before the search, so a lower-case request matches an upper-case key.
const std::filesystem::path* SoundLibrary::clip_path(std::string_view name) const {
    return lookup(clips, viewer::upper_ascii(name));
}

const std::filesystem::path* SoundLibrary::track_path(int music) const {
    return lookup(tracks, music);
}

const std::filesystem::path* SoundLibrary::song_path(int song) const {
    return lookup(songs, song);
}

} // namespace vlm::app::audio
