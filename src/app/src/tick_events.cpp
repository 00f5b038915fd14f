/*
 * Turns simulation events into queued messages and news on the host, in the order of the span.
 * Some kinds pass just a speaker and a number; milestones, takeover warnings and greetings fetch
 * their wording from the executable tables, write it to the session's message buffer and then
 * queue it. Kinds without a case are logged and otherwise ignored.
 */
#include <vlm/app/tick_events.hpp>

#include <string_view>

#include <vlm/app/news.hpp>
#include <vlm/app/session.hpp>
#include <vlm/app/window_context.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {

constexpr std::int32_t advisor_speaker = 1135;
constexpr std::int32_t bank_speaker = 33;
constexpr std::int32_t broker_speaker = 1035;

// Without a session the buffer is skipped, but the callers still queue their message.
void write_buffer(TickEventHost& host, std::string_view text) {
    if (GameSession* game = host.session()) game->write_message_buffer(text);
}

/// A milestone's text with its number, queued when the text has a number's place.
void queue_milestone(TickEventHost& host, std::uint32_t offset, std::int32_t number) {
    const std::string text = host.exe_text(offset);
    // An empty text is dropped silently; one without the placeholder is dropped with a warning.
    if (text.size() >= 3 && text.find("%ld") != std::string::npos) {
        std::string filled = fill_placeholder(text, std::to_string(number));
        // Must stay ahead of the queue call, which moves the string away.
        write_buffer(host, filled);
        host.queue_message(advisor_speaker, 1, std::move(filled), LogKind::advisor, std::nullopt);
    } else if (!text.empty()) {
        VLM_LOG("app", warn, "milestone text without %ld; not shown");
    }
}

/// The track-length threshold of a milestone level 1..4; `fallback` outside them or without a game.
std::int32_t track_milestone_number(TickEventHost& host, std::int32_t level, std::int32_t fallback) {
    const GameSession* game = host.session();
    if (game == nullptr || level < 1 || level > 4) return fallback;
    // Level 1 reads entry 0 and level 4 entry 3, so the range test above also guards the index.
    return game->simulation().rules.params.economy_milestone2_length[static_cast<std::size_t>(level - 1)];
}

} // namespace

// Bits 1, 3, 2 and 0 fill the four flags in that order: 5 (binary 0101) gives false, false, true,
// true.
ui::PortraitRemap portrait_remap_of(std::int32_t value) {
    const auto bit = [value](int n) { return ((value >> n) & 1) != 0; };
    return {bit(1), bit(3), bit(2), bit(0)};
}

void handle_events(TickEventHost& host, std::span<const sim::Event> events) {
    using sim::EventKind;
    for (const sim::Event& e : events) {
        VLM_LOG("app", info, "event {} (a {}, b {})", static_cast<int>(e.kind), e.a, e.b);
        switch (e.kind) {
        case EventKind::loan_reminder:
            host.queue_message(bank_speaker, 9, std::nullopt, LogKind::bank, std::nullopt);
            break;
        case EventKind::annual_report:
            host.queue_message(bank_speaker, e.b, std::nullopt, LogKind::advisor, std::nullopt);
            break;
        case EventKind::milestone:
            queue_milestone(host, milestone_text_offset, e.a);
            break;
        case EventKind::news_fired:
            host.queue_news(e.a, portrait_remap_of(e.b));
            break;
        case EventKind::broker_message:
            // Both numbers come from the event, with b passed first as the speaker.
            host.queue_message(e.b, e.a, std::nullopt, LogKind::stock, std::nullopt);
            break;
        case EventKind::takeover_warning: {
            const std::string text = host.exe_text(takeover_text_offset);
            if (text.empty()) break;
            write_buffer(host, text);
            host.queue_message(broker_speaker, 14, text, LogKind::stock, std::nullopt);
            break;
        }
        case EventKind::track_milestone:
            queue_milestone(host, track_milestone_text_offset, track_milestone_number(host, e.a, e.b));
            break;
        case EventKind::greeting: {
            // Value 2 picks the Christmas text and every other value the New Year one.
            const std::uint32_t offset = e.a == 2 ? christmas_text_offset : new_year_text_offset;
            const std::string text = host.exe_text(offset);
            if (text.empty()) {
                VLM_LOG("app", warn, "greeting {} not shown: no text DS:{:#06x} in the executable tables", e.a, offset);
                break;
            }
            write_buffer(host, text);
            // The message number follows the event: 1 gives 11 and 2 gives 12.
            host.queue_message(advisor_speaker, e.a + 10, text, LogKind::news, portrait_remap_of(e.b));
            break;
        }
        default:
            break;
        }
    }
}

} // namespace vlm::app
