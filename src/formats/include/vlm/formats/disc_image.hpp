#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/byte_source.hpp>

namespace vlm::formats {

/// How the sectors of a track are stored; the values are what the image parsers store.
enum class TrackMode : std::uint8_t {
    mode1_2048 = 0, ///< only the 2048 user bytes of each sector
    mode1_2352 = 1, ///< raw sectors, user data at byte 16
    mode2_2352 = 2, ///< raw sectors, user data at byte 24 (Form 1 only)
    audio = 3,      ///< 2352 bytes of CD audio per sector
};

/// "MODE1/2048", "MODE1/2352", "MODE2/2352", "AUDIO", or "?" for any other value.
std::string_view track_mode_name(TrackMode mode);

/// Where the sectors of one track lie: sector s is at offset + (s - start) * stride of source.
struct Track {
    std::int32_t number = 0;
    TrackMode mode = TrackMode::mode1_2048;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::int32_t pregap = 0; ///< shown only, never checked or used here
    std::shared_ptr<const ByteSource> source;
    std::uint64_t offset = 0;
    std::uint32_t stride = 2048;
};

/// A pregap of that many sectors as a track holds it: a count past the field's range is held as
/// its largest value, not wrapped.
constexpr std::int32_t capped_pregap(std::uint64_t sectors) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(sectors, INT32_MAX));
}

/// A CD image as a checked, immutable list of up to 99 tracks over byte sources.
class DiscImage {
public:
    static constexpr std::size_t sector_size = 2048;

    /// Checks the list once: numbers 1..99 ascending, no empty or overlapping tracks,
    /// strides that fit the modes and sources large enough for their tracks.
    DiscImage(std::string name, std::vector<Track> tracks);

    const std::string& name() const { return name_; }
    const std::vector<Track>& tracks() const { return tracks_; }

    const Track* find_track(int number) const;
    const Track* first_data_track() const;
    const Track* track_at(std::uint32_t lba) const;
    /// The end of the last track.
    std::uint32_t sector_count() const;

    /// The 2048 user bytes of the data sector at `lba`.
    void read_sector(std::uint32_t lba, std::uint8_t* out) const;
    std::array<std::uint8_t, sector_size> read_sector(std::uint32_t lba) const;
    /// The user bytes of `count` consecutive data sectors from `lba` (count * 2048 bytes), with the
    /// checks of read_sector, in few large reads of the sources.
    void read_sectors(std::uint32_t lba, std::uint32_t count, std::uint8_t* out) const;
    /// `count` raw 2352-byte audio sectors from sector `first` of the track (counted from its start).
    std::vector<std::uint8_t> read_audio(int track, std::uint32_t first, std::uint32_t count) const;

private:
    const Track& data_track_at(std::uint32_t lba) const;

    std::string name_;
    std::vector<Track> tracks_;
};

} // namespace vlm::formats
