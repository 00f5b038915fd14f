#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <vlm/app/message_log.hpp>
#include <vlm/app/palette_layers.hpp>
#include <vlm/formats/flic.hpp>
#include <vlm/render/geometry.hpp>
#include <vlm/ui/message_box.hpp>
#include <vlm/ui/picture_show.hpp>

namespace vlm::app {

/// Where a shown message's text came from, as the mods' "ui.message_shown" hook hears it: the
/// message table ("DIAL") and the text's number in it, or the mod and 0 for a mod's message, or an
/// empty name and 0 for the game's own notices.
struct MessageSource {
    std::string name;
    std::int64_t id = 0;
};

/// One entry of the running game's queue of things to show the player: a message box, or a
/// full-screen picture (a newspaper, the intro) with the message that goes with it.
struct PendingMessage {
    /// The picture the picture show opens; empty: the message alone.
    std::string picture;
    std::string palette;
    /// The palette of the palette file; -1 for a palette file of its own (".PAL").
    std::int32_t palette_bank = 3;
    std::string sound;
    /// A FLIC animation played over the picture; empty for none.
    std::string animation;
    /// The picture first and its message after it; false opens the message over the picture.
    bool news = true;
    std::uint32_t news_id = 0;
    std::optional<ui::ResolvedMessage> message;
    MessageSource source;
    /// The mods were told of the box; a box shown again on a new desktop is not news to them.
    bool told = false;
};

/// The Modern presentation's one-line note over the map, shown for 1.5 s of frame time.
struct QuickNote {
    static constexpr std::int64_t shown_us = 1'500'000;
    std::string text; ///< empty while no note is shown
    std::int64_t left_us = 0;
    render::Point at;
    /// The box as it was last drawn, for the map redraw that takes it away.
    render::Rect box;
};

/// The map place a map tool gave for the message its command causes.
struct MessagePlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 0;
    bool set = false;
};

/// What the game application keeps of the messages, news and quick notes of the running game.
struct GameMessages {
    std::deque<PendingMessage> pending;
    /// The news or intro picture on screen; at most one.
    ui::PictureShow show;
    std::optional<ui::ResolvedMessage> after_picture;
    MessageSource after_picture_source;
    /// The message whose box opened last, with its picture when the box stands over it: a new
    /// desktop shows it again while the box is still open.
    std::optional<PendingMessage> shown;
    /// The open picture has its message box over it.
    bool over_picture = false;
    /// The animation of the last newspaper, which the open show may be playing.
    std::unique_ptr<formats::Flic> animation;
    /// The palette the screen shows while a picture is up, and the one it replaced.
    std::optional<PaletteChoice> palette_override;
    std::optional<PaletteChoice> saved_override;
    /// The music was paused for the picture's sound.
    bool sound_playing = false;
    /// Missing news pictures were reported once in this run.
    bool pictures_reported = false;
    QuickNote note;
    MessagePlace place;
    /// The kind the tick's event handling gives the messages it queues; none lets the top window
    /// decide.
    std::optional<LogKind> event_log_kind;
};

/// The kind a logged message gets from the top window ("" for none): the bank's speaker 28 in
/// the bank, share dealings, the map tools' construction, else the advisor.
LogKind log_kind_for_window(std::string_view top_window, std::int32_t speaker);
/// Where the quick note of `length` bytes stands on a canvas `canvas_width` wide whose panel
/// column starts at `panel_column`: its box, 8 n + 32 by 40 pixels at y 24.
render::Rect quick_note_box(std::uint64_t length, std::int32_t panel_column, std::int32_t canvas_width);

} // namespace vlm::app
