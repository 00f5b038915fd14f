#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vlm/formats/flic.hpp>
#include <vlm/formats/indexed_image.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/hit_list.hpp>
#include <vlm/ui/message_box.hpp>

namespace vlm::ui {

class Desktop;

/// A full-screen picture held over the game until the player has seen it (a news picture, for
/// instance), optionally with an animation played into a fixed area of it, a voice clip and
/// clicks to wait for. The background under it comes back when it is closed.
class PictureShow {
public:
    enum class State : std::uint8_t { closed = 0, clip = 1, animating = 2, waiting = 3, releasing = 4, finished = 5 };

    struct Animation {
        /// Owned by the caller and valid while the show is open; may be null.
        const formats::Flic* flic = nullptr;
        /// 8-bit RGB to start with; entries 224..255 keep these values throughout.
        std::array<std::uint8_t, 768> palette{};
        std::int64_t period_us = 0;
    };

    struct Options {
        std::string clip;
        /// Wait for the player's clicks after the clip and the animation.
        bool wait = false;
        /// The previous show of a chain was skipped: no waiting unless a clip plays.
        bool skipped = false;
        std::optional<Animation> animation;
        /// The owner's voice state when the show opens: no message voice is playing.
        bool voice_idle = true;
    };

    /// Where the show keeps the screen under it.
    static constexpr std::int32_t background_id = 10087;
    static constexpr render::Size saved_size{640, 480};
    static constexpr render::Size click_size{640, 400};
    /// Where the animation goes in the picture, and the most of it that is shown.
    static constexpr render::Point animation_offset{270, 90};
    static constexpr render::Size animation_size{266, 196};
    static constexpr int max_frames_per_update = 4;
    /// Entries from here on keep the animation's starting values.
    static constexpr std::size_t animated_entries = 224;

    State state = State::closed;
    render::Point position;
    const VoiceHooks* hooks = nullptr;
    bool wait = false;
    /// Cleared when the clip starts; set when the player stops it.
    bool skipped = false;
    /// The owner's voice state, handed in at open; false while the show's own clip speaks. The
    /// owner takes it back when the show closes.
    bool voice_idle = true;
    bool pointer_was_visible = false;
    /// 1, or 2 with an animation.
    std::int32_t clicks_left = 1;
    std::vector<HitEntry> hits;
    std::optional<formats::FlicPlayer> player;
    const formats::Flic* flic = nullptr;
    /// The show's present palette, 8-bit RGB.
    std::array<std::uint8_t, 768> palette{};
    std::uint64_t frame_count = 0;
    std::uint64_t frame_index = 0;
    bool animated = false;
    bool running = false;
    bool palette_changed = false;
    std::int64_t period_us = 1;
    std::int64_t elapsed_us = 0;

    /// Closes a show still open first.
    void open(Desktop& desktop, const formats::IndexedImage& picture, render::Point at, const VoiceHooks* voice,
              const Options& options);
    /// One frame; true once the show is finished or closed.
    bool update(Desktop& desktop, std::int64_t elapsed);
    void close(Desktop& desktop);
    void start_animation(Desktop& desktop, const Animation& animation);
    /// The next frame decoded and drawn; a broken frame stops the animation.
    void decode(Desktop& desktop);

    /// The time between two frames of the file.
    static std::int64_t frame_period_us(const formats::Flic& file);

private:
    void advance(Desktop& desktop, std::int64_t elapsed);
    void step(Desktop& desktop);
    void take_palette();
};

} // namespace vlm::ui
