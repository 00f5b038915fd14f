/*
 * Shows a still picture, optionally with an animation over part of it and a voice clip, as a state
 * machine. `open` saves the background, draws the picture and picks the first state; repeated
 * calls to `update` then poll input, run the animation and return true when the show is finished.
 * The screen is not put back at that point: the owner calls `close` for that. The voice hooks are
 * kept by pointer and must live until `close` has run.
 */
#include <vlm/ui/picture_show.hpp>

#include <algorithm>
#include <memory>

#include <vlm/core/log.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/ui/desktop.hpp>

namespace vlm::ui {
namespace {

/// The id the click area reports.
constexpr std::uint32_t click_id = 32;

} // namespace

std::int64_t PictureShow::frame_period_us(const formats::Flic& file) {
    return file.frame_delay_us();
}

void PictureShow::open(Desktop& desktop, const formats::IndexedImage& picture, render::Point at,
                       const VoiceHooks* voice, const Options& options) {
    VLM_LOG_SCOPE("PictureShow::open", "at={},{} size={}x{} clip={} wait={}", at.x, at.y, picture.width, picture.height,
                  options.clip, options.wait);
    // Opening again first ends the current show, so its saved background is restored before the
    // same id is saved over.
    if (state != State::closed) close(desktop);
    position = at;
    hooks = voice;
    wait = options.wait;
    skipped = options.skipped;
    voice_idle = options.voice_idle;
    clicks_left = 1;
    player.reset();
    animated = running = false;

    // The pointer stays off for the whole show; close brings it back.
    pointer_was_visible = desktop.cursor.visible;
    // The pointer and the press mark are taken off before the background is saved; otherwise
    // `close` would paint them back with it.
    desktop.cursor.hide(desktop.canvas.framebuffer());
    desktop.press.hide(desktop.canvas);
    desktop.backgrounds.save(desktop.canvas, background_id, at.x, at.y, saved_size.width, saved_size.height);
    desktop.canvas.draw_picture(picture, at.x, at.y);

    hits.clear();
    hits.push_back(HitEntry::area(HitKind::rect, click_id, at.x, at.y, at.x + click_size.width - 1,
                                  at.y + click_size.height - 1, 0));
    hits.push_back(HitEntry{});
    state = State::waiting;

    const bool with_animation = options.animation.has_value();
    if (with_animation) {
        // With an animation, a show that waits takes two clicks to end instead of one.
        clicks_left = 2;
        start_animation(desktop, *options.animation);
    }
    // An animation that cannot play takes its clip with it.
    if ((!with_animation || running) && !options.clip.empty() && hooks && hooks->play) {
        hooks->play(options.clip);
        // The clip state is entered only if the hook confirms that the clip is playing. If it did
        // not start, the show goes on as if it had none.
        if (hooks->playing && hooks->playing()) {
            skipped = false;
            voice_idle = false;
            state = State::clip;
        }
    }
    // Without a running clip, a working animation plays by itself; a still picture waits for a
    // click, or is finished at once when no wait was asked for or the show was already skipped.
    if (state == State::waiting) {
        if (running)
            state = State::animating;
        else if (!wait || skipped)
            state = State::finished;
    }
}

void PictureShow::start_animation(Desktop& desktop, const Animation& animation) {
    flic = animation.flic;
    palette = animation.palette;
    // At least 1, because `advance` consumes time in units of this period and zero would use none
    // up.
    period_us = std::max<std::int64_t>(animation.period_us, 1);
    elapsed_us = 0;
    frame_index = 0;
    frame_count = 0;
    palette_changed = false;
    animated = true;
    if (!flic) {
        VLM_LOG("ui", warn, "picture show: no animation file; the picture stays still and no clip plays");
        return;
    }
    // The player keeps its own copy, so that a caller's file going away early cannot leave it
    // reading freed bytes.
    player.emplace(std::make_shared<const formats::Flic>(*flic), formats::FlicPlayer::Mode::key_frames);
    // The smaller of the two counts, so the header's number cannot lead past the records that are
    // present.
    frame_count = std::min<std::uint64_t>(flic->records.size(), flic->frames);
    VLM_LOG("ui", debug, "picture show: animation {} ({}x{}, {} frames, {} us per frame)", flic->name, flic->width,
            flic->height, frame_count, period_us);
    if (frame_count == 0) {
        VLM_LOG("ui", warn, "picture show: {} has no frames; the picture stays still", flic->name);
        return;
    }
    // Set before the first `decode`, which clears it again if that frame is damaged; `open` then
    // sees that nothing is running and plays no clip.
    running = true;
    decode(desktop);
}

// Applies the next frame to the player and copies the visible part to the screen. A damaged frame
// ends the animation and leaves what is already on screen; the frame index moves on only after
// success.
void PictureShow::decode(Desktop& desktop) {
    if (!player) return;
    formats::FrameChanges changes;
    try {
        changes = player->apply_frame(frame_index);
    } catch (const formats::FormatError& error) {
        VLM_LOG("ui", error, "picture show: frame {} of {}: {}; the animation stops", frame_index, flic->name,
                log::printable(error.what(), 4096));
        running = false;
        return;
    }
    ++frame_index;
    if (changes.palette) palette_changed = true;
    if (!changes.picture) return;
    const std::uint32_t stride = player->width();
    formats::IndexedImage cut;
    cut.width = std::min<std::uint32_t>(stride, static_cast<std::uint32_t>(animation_size.width));
    cut.height = std::min<std::uint32_t>(player->height(), static_cast<std::uint32_t>(animation_size.height));
    cut.pixels.reserve(static_cast<std::size_t>(cut.width) * cut.height);
    const std::vector<std::uint8_t>& pixels = player->canvas();
    // Copied row by row because the player's canvas may be wider than the cut, so its rows are not
    // adjacent for this purpose.
    for (std::uint32_t y = 0; y < cut.height; ++y) {
        const auto row = pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * stride);
        cut.pixels.insert(cut.pixels.end(), row, row + cut.width);
    }
    desktop.canvas.draw_picture(cut, position.x + animation_offset.x, position.y + animation_offset.y);
}

void PictureShow::take_palette() {
    // The player keeps 6-bit levels; they are widened to 8 bits with rounding.
    const std::array<std::uint8_t, 768>& levels = player->palette();
    // Adding 31, half of 63, before dividing rounds to the nearest: 32 becomes 130 and 63 becomes
    // 255. Entries past `animated_entries` keep the colours given at the start.
    for (std::size_t i = 0; i < animated_entries * 3; ++i)
        palette[i] = static_cast<std::uint8_t>((levels[i] * 255 + 31) / 63);
    palette_changed = false;
}

// A palette change is taken one step after its frame was decoded. The step after the last frame
// takes any final palette and ends the animation, so the last frame also stays for a full period.
void PictureShow::step(Desktop& desktop) {
    if (palette_changed) take_palette();
    if (frame_index < frame_count)
        decode(desktop);
    else
        running = false;
}

void PictureShow::advance(Desktop& desktop, std::int64_t elapsed) {
    if (!running) return;
    elapsed_us += std::max<std::int64_t>(elapsed, 0);
    // Plays the frames that are due, up to a fixed number a call; `running` is checked again
    // because a step may end the animation.
    for (int i = 0; i < max_frames_per_update && running && elapsed_us >= period_us; ++i) {
        elapsed_us -= period_us;
        step(desktop);
    }
    // After a long stall at most one period is left over, so the animation does not race.
    elapsed_us = std::min(elapsed_us, period_us);
}

bool PictureShow::update(Desktop& desktop, std::int64_t elapsed) {
    const std::vector<HitEntry>* lists[] = {&hits};
    PollArgs args;
    args.press_mode = true;
    args.hit_lists = lists;
    switch (state) {
    case State::closed:
    case State::finished:
        return true;
    case State::clip: {
        const PollResult result = desktop.poll(args);
        // Cancel cuts the clip short only when there is a hook to stop it; without one the clip
        // plays to its end.
        if (result.event == event::cancel && hooks && hooks->stop) {
            hooks->stop();
            skipped = true;
        }
        if (!skipped) {
            advance(desktop, elapsed);
            if (hooks && hooks->playing && hooks->playing()) return false;
        }
        // The animation ends with the clip, and the voice is no longer speaking.
        running = false;
        voice_idle = true;
        // A skipped clip, or a show that does not wait, just waits for the buttons to come up;
        // otherwise the picture stays until clicked.
        state = skipped || !wait ? State::releasing : State::waiting;
        return false;
    }
    case State::animating: {
        const PollResult result = desktop.poll(args);
        // Here cancel ends only the animation: `skipped` stays as it was, so a show that waits
        // still wants its clicks.
        if (result.event == event::cancel)
            running = false;
        else
            advance(desktop, elapsed);
        if (running) return false;
        if (wait && !skipped) {
            state = State::waiting;
            return false;
        }
        state = State::finished;
        return true;
    }
    case State::waiting:
        if (desktop.poll(args).event != event::none) state = State::releasing;
        return false;
    case State::releasing: {
        PollArgs bare;
        bare.press_mode = true;
        // Polled without hit lists, just to refresh the button state. The show does not go on
        // while a button is down, so one long press cannot count as two clicks or carry over into
        // what comes next.
        desktop.poll(bare);
        if (desktop.input.left_down || desktop.input.right_down) return false;
        // The order matters: a click is counted only when the show waits and was not skipped.
        // Starting from 2, the first release goes back to waiting and the second finishes.
        if (wait && !skipped && --clicks_left > 0) {
            state = State::waiting;
            return false;
        }
        state = State::finished;
        return true;
    }
    }
    return true;
}

void PictureShow::close(Desktop& desktop) {
    // Closing twice is harmless, and the early return keeps the background from being restored a
    // second time.
    if (state == State::closed) return;
    if (hooks && hooks->playing && hooks->playing() && hooks->stop) hooks->stop();
    if (!desktop.backgrounds.restore(desktop.canvas, background_id, position.x, position.y))
        VLM_LOG("ui", warn, "picture show at {},{}: no saved background to restore", position.x, position.y);
    state = State::closed;
    player.reset();
    animated = running = false;
    // Comes after the restore, so the pointer is drawn over the old background, and only if it was
    // visible when the show opened.
    if (pointer_was_visible) desktop.cursor.show(desktop.canvas.framebuffer());
}

} // namespace vlm::ui
