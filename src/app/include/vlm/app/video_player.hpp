#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/formats/mux.hpp>
#include <vlm/formats/palette.hpp>
#include <vlm/render/framebuffer.hpp>

namespace vlm::app {

namespace audio {
class SoundBoard;
}

/// The occasion of a video sequence; any other value has no videos.
enum class VideoEvent : std::uint8_t { intro = 0, lose = 1, win = 2 };

/// One video list file of the data folder, and the one looked up when it is missing (empty: none).
struct VideoListName {
    std::string name;
    std::string fallback;
};

/// The path of a data file by its name, or nothing.
using DataFileLookup = std::function<std::optional<std::filesystem::path>(std::string_view)>;
using VideoList = std::vector<std::filesystem::path>;

/// A list file larger than this is refused unread: the data's own hold a few names.
inline constexpr std::uint64_t max_video_list_bytes = 64u * 1024;

/// The list files of an event in playing order; `german` prefers the German-voiced lists.
std::vector<VideoListName> video_list_names(VideoEvent event, bool german);
/// The lists of an event with the videos of each that exist; a list that names none of them is an
/// empty step, a list file that is missing or cannot be read is left out. Nothing without a lookup.
std::vector<VideoList> video_playlist(VideoEvent event, bool german, const DataFileLookup& lookup);
/// The size at which a video of this size is drawn: 320 x 200 fills 640 x 400 in the Modern
/// presentation and 640 x 480 otherwise; any other size is drawn unscaled.
render::Size video_screen_size(std::int32_t width, std::int32_t height, bool modern);

/// Plays video lists one video after the other in step with real time: decodes the frames due,
/// hands the soundtrack to the sound board and draws the current frame scaled and centred.
class VideoPlayer {
public:
    explicit VideoPlayer(std::vector<VideoList> lists);
    VideoPlayer(VideoPlayer&&) noexcept = default;
    VideoPlayer& operator=(VideoPlayer&&) noexcept = default;
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    /// Advances by the frame's elapsed time (a negative one counts as 0); false once every list is
    /// played out. The next video starts, its first frame decoded, in the call the last one ends.
    bool update(std::int64_t elapsed_us, audio::SoundBoard* sound);
    /// Opens the next playable video, passing over those that cannot be played; false when none is left.
    bool start_next(audio::SoundBoard* sound);
    /// Ends the video being shown and stops its sound.
    void end_current(audio::SoundBoard* sound);
    /// Ends the current video; the next update goes on with the next video of the list.
    void skip_video(audio::SoundBoard* sound);
    /// Ends the current video and passes over the rest of its list.
    void skip_list(audio::SoundBoard* sound);

    /// Clears the screen to index 0 and draws the current frame; nothing before the first frame.
    void draw(render::Framebuffer8& screen, bool modern) const;
    /// The current frame's palette; black while no frame is decoded.
    const formats::Palette& palette() const;

    /// The current video's width and height; 0 and 0 between videos.
    render::Size video_size() const;
    /// The decoder's frame number; -1 without a video.
    std::int32_t frame_index() const;
    /// The current video's name; empty between videos.
    std::string current_name() const;
    bool finished() const;

private:
    std::vector<VideoList> lists_;
    std::size_t list_index_ = 0;
    std::size_t next_index_ = 0;
    std::shared_ptr<const formats::MuxFile> file_;
    std::unique_ptr<formats::MuxPlayer> decoder_;
    std::int64_t elapsed_us_ = 0;
    std::int64_t duration_us_ = 0;
    formats::Palette black_palette_{};
};

} // namespace vlm::app
