#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/save/json.hpp>
#include <vlm/sim/commands/command.hpp>

namespace vlm::app {

/// What an entry of the message log is; in a kind mask kind k is the bit 2^k.
enum class LogKind : std::uint8_t { news = 0, advisor = 1, bank = 2, stock = 3, construction = 4 };

inline constexpr std::uint8_t all_log_kinds = 0x1f;

/// A place on the map that a message refers to.
struct LogSite {
    std::int32_t x = 0;
    std::int32_t y = 0; ///< the row the map view centres on: a screen row plus twice its level
    std::int32_t level = 0;
    bool operator==(const LogSite&) const = default;
};

/// One message the running game showed. Speaker and text are the message box's bytes, unchanged.
struct LogEntry {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    LogKind kind = LogKind::advisor;
    std::string speaker;
    std::string text; ///< at most `MessageLog::max_text` bytes once added
    std::optional<LogSite> site;
    std::uint8_t news = 0; ///< newspaper event 1..149, 0 for none

    /// An old news entry whose text is "ZEITUNGSBILD n" or "NEWSPAPER PICTURE n" becomes news n
    /// with that event's headline in the prefix's language.
    void resolve_news_picture();
    bool operator==(const LogEntry&) const = default;
};

struct LogDate {
    std::uint32_t year = 0;
    std::uint32_t month = 0;
    std::uint32_t day = 0;
    std::uint32_t hour = 0;
    bool operator==(const LogDate&) const = default;
};

/// The messages of one running game, oldest first, never more than `max_entries`; it travels in
/// the save's sidecar as "message_log".
class MessageLog {
public:
    static constexpr std::size_t max_entries = 500;
    static constexpr std::size_t max_text = 240;

    /// Appends the entry (its text cut to `max_text` bytes) and drops the oldest beyond the limit.
    void add(LogEntry entry);
    std::uint64_t size() const { return entries_.size(); }
    /// Index 0 is the oldest entry; an index past the end throws std::out_of_range.
    const LogEntry& at(std::uint64_t index) const;
    /// The indices of the entries whose kind is in the mask, newest first.
    std::vector<std::uint64_t> filter(std::uint8_t kind_mask) const;

    /// An array of entry objects, or null for an empty log (which a save leaves out).
    save::Json to_json() const;
    /// Appends the text `to_json()` dumps, as it would stand at `depth` of a document (a pretty
    /// document's final line feed left to it), written without building the value.
    void append_json(std::string& out, bool pretty = false, int depth = 0) const;
    /// Replaces the log by the valid entries of the value; bad ones are logged and skipped.
    /// Returns the number of entries now held.
    std::uint64_t from_json(const save::Json& value);

    bool operator==(const MessageLog&) const = default;

private:
    std::deque<LogEntry> entries_;
};

/// "news", "advisor", "bank", "stock", "construction"; std::out_of_range above 4.
std::string_view log_kind_name(LogKind kind);
/// The kind of that exact name (case matters).
std::optional<LogKind> parse_log_kind(std::string_view name);
std::uint8_t log_kind_bit(LogKind kind);
/// "Y-M-D H" in decimal digits (leading zeros allowed), year <= 999, month <= 12, day <= 31,
/// hour <= 23.
std::optional<LogDate> parse_log_date(const std::string& text);
/// The date as the log writes it: "007-03-01 09".
std::string format_log_date(const LogEntry& entry);
/// The map place of a player command: its "x" with "ys" and "view_level" or with "y" and "level".
/// None unless the place is one a saved log reads back (x 0..127, y -64..255, level 0..15).
std::optional<LogSite> log_site_from_fields(const sim::cmd::Command& command);

} // namespace vlm::app
