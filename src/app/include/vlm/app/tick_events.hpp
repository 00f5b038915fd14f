#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <vlm/app/message_log.hpp>
#include <vlm/sim/game_state.hpp>
#include <vlm/ui/message_box.hpp>

namespace vlm::app {

class GameSession;

/// What the events of a tick need of the game application: the running game, the program file's
/// texts and the message and news queues.
class TickEventHost {
public:
    virtual ~TickEventHost() = default;
    virtual GameSession* session() = 0;
    /// The original program file's text at a data-segment offset; empty when there is none.
    virtual std::string exe_text(std::uint32_t ds_offset) = 0;
    /// Queues a message of `speaker` and `dialog`, entering the message log as `kind` (none: the
    /// queue decides); `remap` replaces the game's own portrait remap.
    virtual void queue_message(std::int32_t speaker, std::int32_t dialog, std::optional<std::string> argument,
                               std::optional<LogKind> kind, std::optional<ui::PortraitRemap> remap) = 0;
    virtual void queue_news(std::int32_t id, ui::PortraitRemap remap) = 0;
};

/// Where the texts of the events live in the program file's data segment.
inline constexpr std::uint32_t milestone_text_offset = 23430;
inline constexpr std::uint32_t track_milestone_text_offset = 23484;
inline constexpr std::uint32_t takeover_text_offset = 22660;
inline constexpr std::uint32_t christmas_text_offset = 12834;
inline constexpr std::uint32_t new_year_text_offset = 12889;

/// The portrait remap carried by an event's value: bits 1, 3, 2 and 0 in the remap's order.
ui::PortraitRemap portrait_remap_of(std::int32_t value);

/// Turns a tick's events, in order, into queued messages and news. The end of the game is not
/// handled here: the clock reads it.
void handle_events(TickEventHost& host, std::span<const sim::Event> events);

} // namespace vlm::app
