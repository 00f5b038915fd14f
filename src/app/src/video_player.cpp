/*
 * Plays lists of MUX videos one after another, with their sound, and scales the current frame onto
 * an 8-bit screen. video_playlist turns an event into lists of existing paths, which are handed to
 * a VideoPlayer. The owner then calls update with the time passed and draw to show the result;
 * update opens the next video whenever none is running. file_ and decoder_ are set and cleared
 * together, so a present decoder also means a present file. Videos that cannot be read or decoded
 * are logged and passed over.
 */
#include <vlm/app/video_player.hpp>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include <vlm/app/audio/sound_board.hpp>
#include <vlm/core/log.hpp>
#include <vlm/core/os.hpp>

namespace vlm::app {
namespace {

/// The whole regular file at `path`, opened without waiting (a pipe or device under the name is
/// refused, not waited on) and refused above `limit` bytes before it is read; throws
/// std::runtime_error with the problem.
std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& path, std::uint64_t limit) {
    std::error_code ec;
    os::File file = os::open_regular_for_reading(path, ec, os::FinalLink::followed);
    if (ec) throw std::runtime_error(fmt::format("cannot open it as a regular file: {}", ec.message()));
    const std::uint64_t size = file.size(ec);
    if (ec) throw std::runtime_error(fmt::format("cannot read its size: {}", ec.message()));
    if (size > limit) throw std::runtime_error(fmt::format("{} bytes, more than the limit of {}", size, limit));
    // Allocated only after the limit check, so a huge file cannot demand a huge buffer.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        // A read may deliver less than was asked for, hence the loop. Zero bytes before the end
        // means that the file became shorter after its size was taken; without the throw the loop
        // would never finish.
        const std::size_t now = file.read_at(got, std::span(bytes).subspan(got), ec);
        if (ec) throw std::runtime_error(fmt::format("read failed at byte {}: {}", got, ec.message()));
        if (now == 0) throw std::runtime_error(fmt::format("ended after {} of {} bytes", got, size));
        got += now;
    }
    return bytes;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

/// The names of a list file: one a line (CR, LF or CR LF), trimmed, empty lines left out.
std::vector<std::string_view> list_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // With CR LF the gap between the two characters is an empty line and is dropped like any
    // other. When no line end is left, `end` is the text size and `start` moves one past it, which
    // stops the loop.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && is_blank(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && is_blank(line.back()))
            line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Changes a to z only; other bytes stay as they are, whatever the locale.
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The fallback name is tried only when the first is not found, not when the first is found but
// cannot be read. No value means that the whole step is dropped from the playlist.
std::optional<VideoList> resolve_list(const VideoListName& list, const DataFileLookup& lookup) {
    std::optional<std::filesystem::path> path = lookup(list.name);
    if (!path && !list.fallback.empty()) {
        VLM_LOG("video", info, "{} not in the data folder; using {}", list.name, list.fallback);
        path = lookup(list.fallback);
    }
    if (!path) {
        VLM_LOG("video", info, "video list {} not in the data folder (an edition without videos?); skipped", list.name);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    try {
        bytes = read_whole_file(*path, max_video_list_bytes);
    } catch (const std::exception& e) {
        VLM_LOG("video", warn, "video list {} cannot be read; skipped", log::path_text(*path));
        VLM_LOG("video", debug, "{}: {}", log::path_text(*path), log::printable(e.what(), 4096));
        return std::nullopt;
    }
    VideoList videos;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (const std::string_view line : list_lines(text)) {
        // Names are upper-cased before the lookup, so the case used in the list does not matter.
        if (std::optional<std::filesystem::path> video = lookup(ascii_upper(line)))
            videos.push_back(std::move(*video));
        else
            VLM_LOG("video", warn, "{} names {}, which is not in the data folder; skipped", log::path_text(*path),
                    log::printable(line));
    }
    // A list that names no video there is still a step of its own: its player ends at once.
    return videos;
}

} // namespace

// Each entry is a list name and its fallback, empty if there is none. The intro has two lists,
// played in this order, and skip_list can pass over them one at a time.
std::vector<VideoListName> video_list_names(VideoEvent event, bool german) {
    switch (event) {
    case VideoEvent::intro:
        if (german) return {{"MUXS1.CFG", ""}, {"MUXS2HP.CFG", "MUXS2H.CFG"}};
        return {{"MUXS1.CFG", ""}, {"MUXS2H.CFG", ""}};
    case VideoEvent::lose:
        if (german) return {{"MUXSLHP.CFG", "MUXSLOSH.CFG"}};
        return {{"MUXSLOSH.CFG", ""}};
    case VideoEvent::win:
        if (german) return {{"MUXSWHP.CFG", "MUXSWINH.CFG"}};
        return {{"MUXSWINH.CFG", ""}};
    }
    return {};
}

std::vector<VideoList> video_playlist(VideoEvent event, bool german, const DataFileLookup& lookup) {
    std::vector<VideoList> lists;
    if (!lookup) return lists;
    for (const VideoListName& name : video_list_names(event, german))
        if (std::optional<VideoList> list = resolve_list(name, lookup)) lists.push_back(std::move(*list));
    return lists;
}

render::Size video_screen_size(std::int32_t width, std::int32_t height, bool modern) {
    // The small format is doubled in width. In height it is either doubled to 400 or stretched to
    // 480, where each source row fills two or three output rows.
    if (width == 320 && height == 200) return {640, modern ? 400 : 480};
    return {width, height};
}

VideoPlayer::VideoPlayer(std::vector<VideoList> lists) : lists_(std::move(lists)) {}

// Opens the next playable video and returns false when no list has one left. It expects no video
// to be running: update calls it only without a decoder.
bool VideoPlayer::start_next(audio::SoundBoard* sound) {
    while (list_index_ < lists_.size()) {
        const VideoList& list = lists_[list_index_];
        // The list is used up, or was empty from the start; go on with the first video of the next
        // one.
        if (next_index_ >= list.size()) {
            ++list_index_;
            next_index_ = 0;
            continue;
        }
        // Taken before opening: a video that fails is passed over, not retried.
        const std::filesystem::path& path = list[next_index_++];
        const std::string name = log::path_text(path);
        try {
            // File, decoder and sound are built in locals first, so a failed read or parse leaves
            // the members as they were.
            auto file = std::make_shared<formats::MuxFile>(
                formats::read_mux(read_whole_file(path, formats::max_mux_size), name));
            auto decoder = std::make_unique<formats::MuxPlayer>(file);
            const formats::PcmSound soundtrack = formats::mux_sound(*file);
            const std::int64_t frames_us = static_cast<std::int64_t>(file->frames) * file->header.frame_us();
            // A rate of zero counts as no sound and avoids a division by zero. Otherwise 22050
            // samples at a rate of 11025 last 2,000,000 microseconds.
            const std::int64_t sound_us = soundtrack.rate == 0 ? 0
                                                               : static_cast<std::int64_t>(soundtrack.samples.size()) *
                                                                     1'000'000 / soundtrack.rate;
            // The longer of picture and sound decides, so neither is cut off by the other.
            duration_us_ = std::max(frames_us, sound_us);
            elapsed_us_ = 0;
            file_ = std::move(file);
            decoder_ = std::move(decoder);
            VLM_LOG("video", info, "playing {}: {}x{}, {} frames, {:.1f} s", name, file_->header.width,
                    file_->header.height, file_->frames, static_cast<double>(duration_us_) / 1'000'000.0);
            if (sound) sound->play_video_sound(soundtrack);
            return true;
        } catch (const std::exception& e) {
            VLM_LOG("video", warn, "{} cannot be played: {}; skipped", name, log::printable(e.what(), 1024));
        }
    }
    return false;
}

// Returns true while a video is running and false once everything has been played. One call can
// end a video and start the next.
bool VideoPlayer::update(std::int64_t elapsed_us, audio::SoundBoard* sound) {
    for (;;) {
        if (!decoder_ && !start_next(sound)) return false;
        elapsed_us_ += std::max<std::int64_t>(elapsed_us, 0);
        // The time is spent once: a video started in a later round of this loop begins at zero and
        // does not inherit the time that ended the one before.
        elapsed_us = 0;
        // With frames of 100,000 microseconds, 250,000 elapsed gives frame 2. Frames are decoded
        // in order until that index is reached, so a late call catches up by decoding several and
        // showing the last.
        const std::int64_t target = elapsed_us_ / file_->header.frame_us();
        try {
            while (decoder_->frame_index() < target)
                if (!decoder_->next_frame()) break;
        } catch (const std::exception& e) {
            VLM_LOG("video", warn, "{}: {}; the rest of the video is skipped", file_->name,
                    log::printable(e.what(), 1024));
            end_current(sound);
            continue;
        }
        // Time ends the video, not the last frame: that frame stays up while longer sound plays
        // on.
        if (elapsed_us_ < duration_us_) return true;
        end_current(sound);
    }
}

// Harmless when nothing is playing. The log line needs both pointers and therefore comes before
// the resets.
void VideoPlayer::end_current(audio::SoundBoard* sound) {
    if (!decoder_) return;
    VLM_LOG("video", debug, "{} ended at frame {}", file_->name, decoder_->frame_index());
    if (sound) sound->stop_video_sound();
    decoder_.reset();
    file_.reset();
}

// The position in the list already moved on when this video was started, so the next update opens
// the one after it.
void VideoPlayer::skip_video(audio::SoundBoard* sound) {
    if (decoder_) VLM_LOG("video", info, "{} skipped", file_->name);
    end_current(sound);
}

void VideoPlayer::skip_list(audio::SoundBoard* sound) {
    // Even during the last video of a list, list_index_ still points at that list, because
    // start_next leaves it only on its next run. One step forward therefore skips exactly the
    // current list.
    if (list_index_ < lists_.size()) {
        VLM_LOG("video", info, "rest of video list {} skipped", list_index_ + 1);
        ++list_index_;
        next_index_ = 0;
    }
    end_current(sound);
}

void VideoPlayer::draw(render::Framebuffer8& screen, bool modern) const {
    // Before the first decoded frame the screen is left as it is, not even cleared.
    if (!decoder_ || decoder_->frame_index() < 0) return;
    const std::int64_t width = file_->header.width;
    const std::int64_t height = file_->header.height;
    const render::Size out = video_screen_size(file_->header.width, file_->header.height, modern);
    screen.clear(0);
    const std::int64_t screen_width = screen.width();
    const std::int64_t screen_height = screen.height();
    // Both offsets are negative when the picture is larger than the screen; then its middle part
    // is shown.
    const std::int64_t top = (screen_height - out.height) / 2;
    const std::int64_t left = (screen_width - out.width) / 2;
    const std::vector<std::uint8_t>& frame = decoder_->pixels();
    const std::span<std::uint8_t> pixels = screen.pixels();
    // Only the output columns that land on the screen are walked.
    const std::int64_t first_column = std::max<std::int64_t>(0, -left);
    const std::int64_t end_column = std::min<std::int64_t>(out.width, screen_width - left);
    if (first_column >= end_column) return;
    // The source column of every output column, worked out once a frame rather than per pixel.
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(end_column - first_column));
    for (std::int64_t j = first_column; j < end_column; ++j)
        columns[static_cast<std::size_t>(j - first_column)] = static_cast<std::uint32_t>(width * j / out.width);
    const auto span_length = static_cast<std::size_t>(end_column - first_column);
    std::int64_t previous_source = -1;
    std::size_t previous_row = 0;
    for (std::int64_t i = 0; i < out.height; ++i) {
        const std::int64_t y = top + i;
        if (y < 0 || y >= screen_height) continue;
        // From 200 to 480 rows, output rows 0 to 2 show source row 0, and rows 3 and 4 show source
        // row 1.
        const std::int64_t source_row = i * height / out.height;
        // Adding first_column to `left` keeps the start of the row at or right of the screen's
        // left edge.
        const auto row = static_cast<std::size_t>(y * screen_width + left + first_column);
        // A row drawn again (the doubled rows) is a copy of the one before.
        if (source_row == previous_source) {
            std::memcpy(&pixels[row], &pixels[previous_row], span_length);
            continue;
        }
        const std::uint8_t* source = frame.data() + static_cast<std::size_t>(source_row * width);
        std::uint8_t* target = &pixels[row];
        for (std::size_t j = 0; j < span_length; ++j)
            target[j] = source[columns[j]];
        previous_source = source_row;
        previous_row = row;
    }
}

// Follows the same condition as draw: until a frame is decoded the palette is the player's own
// black_palette_.
const formats::Palette& VideoPlayer::palette() const {
    if (decoder_ && decoder_->frame_index() >= 0) return decoder_->palette();
    return black_palette_;
}

// The size stored in the video, before any doubling by video_screen_size; zero by zero when
// nothing is playing.
render::Size VideoPlayer::video_size() const {
    if (!file_) return {0, 0};
    return {file_->header.width, file_->header.height};
}

std::int32_t VideoPlayer::frame_index() const {
    return decoder_ ? decoder_->frame_index() : -1;
}

std::string VideoPlayer::current_name() const {
    return file_ ? file_->name : std::string();
}

// After skip_video on the very last video this is still false; the next update moves past the end
// of the list and makes it true.
bool VideoPlayer::finished() const {
    return !decoder_ && list_index_ >= lists_.size();
}

} // namespace vlm::app
