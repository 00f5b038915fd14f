/*
 * Keeps a bounded list of dated messages and carries it to and from JSON. New and loaded entries
 * both go through add, which enforces the limits, while the two writers produce the same fields,
 * one as a value tree and one as text. Kinds and dates are stored as text, and the parsers refuse
 * what they cannot read by returning nothing. A separate function derives a map place from a
 * command's fields, under the same range test that loaded places must pass.
 */
#include <vlm/app/message_log.hpp>

#include <array>
#include <charconv>
#include <stdexcept>

#include <fmt/format.h>

#include <vlm/app/news.hpp>
#include <vlm/core/log.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include "json_text.hpp"

namespace vlm::app {

namespace {

// The position is the numeric value of the LogKind, so the order must follow the enum.
constexpr std::array<std::string_view, 5> kind_names = {"news", "advisor", "bank", "stock", "construction"};

bool site_in_range(std::int64_t x, std::int64_t y, std::int64_t level) {
    return x >= 0 && x <= 127 && y >= -64 && y <= 255 && level >= 0 && level <= 15;
}

/// The value of a run of decimal digits if it fits 32 bits and `limit`.
std::optional<std::uint32_t> date_field(std::string_view digits, std::uint32_t limit) {
    if (digits.empty()) return std::nullopt;
    // Checked by hand so that a sign or blank is refused; leading zeros are fine, "007" gives 7.
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Catches numbers too large for 32 bits as well as those above the limit.
    if (error != std::errc() || end != digits.data() + digits.size() || value > limit) return std::nullopt;
    return value;
}

const save::Json* string_member(const save::Json& object, std::string_view key) {
    const save::Json* member = object.find(key);
    return member && member->is_string() ? member : nullptr;
}

} // namespace

// Turns a text such as "NEWSPAPER PICTURE 12" into news number 12 with its headline, in the
// language of the prefix. A number that is 0, too large or not purely digits leaves the entry as
// it was.
void LogEntry::resolve_news_picture() {
    if (kind != LogKind::news) return;
    struct Prefix {
        std::string_view text;
        bool german;
    };
    constexpr Prefix prefixes[] = {{"ZEITUNGSBILD ", true}, {"NEWSPAPER PICTURE ", false}};
    for (const Prefix& prefix : prefixes) {
        if (!std::string_view(text).starts_with(prefix.text)) continue;
        const auto number = date_field(std::string_view(text).substr(prefix.text.size()), news_id_count);
        if (number && *number >= 1) {
            // The number is stored in one byte, so news_id_count must not exceed 255.
            news = static_cast<std::uint8_t>(*number);
            text = news_headline(static_cast<int>(*number), prefix.german);
        }
        return;
    }
}

// Text is cut to max_text, and the oldest entries go first once there are more than max_entries.
// Dropping one shifts every index, so indices from filter hold only until the list changes.
void MessageLog::add(LogEntry entry) {
    if (entry.text.size() > max_text) entry.text.resize(max_text);
    entries_.push_back(std::move(entry));
    while (entries_.size() > max_entries)
        entries_.pop_front();
}

const LogEntry& MessageLog::at(std::uint64_t index) const {
    // Throws std::out_of_range for an index past the end.
    return entries_.at(index);
}

// Returns indices with the newest entry first. A mask of 5 has bits 0 and 2 set and so picks the
// news and bank entries.
std::vector<std::uint64_t> MessageLog::filter(std::uint8_t kind_mask) const {
    std::vector<std::uint64_t> found;
    for (std::size_t i = entries_.size(); i-- > 0;)
        if (static_cast<unsigned>(entries_[i].kind) < kind_names.size() && (kind_mask & log_kind_bit(entries_[i].kind)))
            found.push_back(i);
    return found;
}

save::Json MessageLog::to_json() const {
    // An empty log gives a default value and not an empty array; append_json writes null for it.
    if (entries_.empty()) return {};
    std::vector<save::Json> items;
    items.reserve(entries_.size());
    for (const LogEntry& entry : entries_) {
        save::Json object = save::Json::object();
        object.set("date", save::Json::from_string(format_log_date(entry)));
        object.set("kind", save::Json::from_string(std::string(log_kind_name(entry.kind))));
        object.set("speaker", save::Json::from_string(entry.speaker));
        object.set("text", save::Json::from_string(entry.text));
        // 0 means that the entry has no news number, and the member is left out.
        if (entry.news != 0) object.set("news", save::Json::from_int(entry.news));
        if (entry.site)
            object.set("at",
                       save::Json::array({save::Json::from_int(entry.site->x), save::Json::from_int(entry.site->y),
                                          save::Json::from_int(entry.site->level)}));
        items.push_back(std::move(object));
    }
    return save::Json::array(std::move(items));
}

// Writes the same members in the same order as to_json but without building a tree, so a new field
// has to be added in both.
void MessageLog::append_json(std::string& out, bool pretty, int depth) const {
    namespace text = json_text;
    if (entries_.empty()) {
        out += "null";
        return;
    }
    // Entries stand one level below the list and their members one deeper: depth 0 gives 1 and 2.
    const int inner = depth + 1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const LogEntry& entry = entries_[i];
        text::element(out, pretty, depth, i);
        out.push_back('{');
        text::key(out, pretty, inner + 1, true, "date");
        text::string(out, format_log_date(entry));
        text::key(out, pretty, inner + 1, false, "kind");
        text::string(out, log_kind_name(entry.kind));
        text::key(out, pretty, inner + 1, false, "speaker");
        text::string(out, entry.speaker);
        text::key(out, pretty, inner + 1, false, "text");
        text::string(out, entry.text);
        if (entry.news != 0) {
            text::key(out, pretty, inner + 1, false, "news");
            text::integer(out, entry.news);
        }
        if (entry.site) {
            text::key(out, pretty, inner + 1, false, "at");
            text::integer_row(out, pretty, inner + 1, {entry.site->x, entry.site->y, entry.site->level});
        }
        text::line(out, pretty, inner);
        out.push_back('}');
    }
    text::end_array(out, pretty, depth, entries_.size());
}

// Replaces the whole log. A bad entry is dropped alone and the rest are still read. The count
// returned is what the log holds afterwards, which max_entries may make smaller than the number of
// good entries.
std::uint64_t MessageLog::from_json(const save::Json& value) {
    // Cleared before the type test, so a value that is not a list leaves an empty log and not the
    // former one.
    entries_.clear();
    if (!value.is_array()) {
        VLM_LOG("app", warn, "sidecar 'message_log' is not a list; ignored");
        return 0;
    }
    for (const save::Json& element : value.items()) {
        const save::Json* date = string_member(element, "date");
        const save::Json* kind = string_member(element, "kind");
        const save::Json* speaker = string_member(element, "speaker");
        const save::Json* text = string_member(element, "text");
        // A missing member and an unreadable one both end as nullopt, so a single test below
        // covers them.
        const auto parsed_date = date ? parse_log_date(date->text()) : std::nullopt;
        const auto parsed_kind = kind ? parse_log_kind(kind->text()) : std::nullopt;
        if (!parsed_date || !parsed_kind || !speaker || !text) {
            VLM_LOG("app", warn, "sidecar 'message_log': an entry is not valid; dropped");
            continue;
        }
        LogEntry entry;
        entry.year = static_cast<std::uint16_t>(parsed_date->year);
        entry.month = static_cast<std::uint8_t>(parsed_date->month);
        entry.day = static_cast<std::uint8_t>(parsed_date->day);
        entry.hour = static_cast<std::uint8_t>(parsed_date->hour);
        entry.kind = *parsed_kind;
        entry.speaker = speaker->text();
        entry.text = text->text();
        if (const save::Json* news = element.find("news")) {
            const std::int64_t number = news->as_int(0);
            // A number outside the known range becomes 0, and the entry is kept without it.
            entry.news = number >= 1 && number <= news_id_count ? static_cast<std::uint8_t>(number) : 0;
        }
        // Runs after the stored number is read, so a number found in the text wins, and before
        // add, so the headline is subject to the length limit too.
        entry.resolve_news_picture();
        if (const save::Json* at = element.find("at"); at && at->is_array() && at->items().size() == 3) {
            // The fallbacks -1, -1000 and -1 all lie outside the allowed ranges: one element that
            // is not a number drops the place but not the entry.
            const std::int64_t x = at->items()[0].as_int(-1);
            const std::int64_t y = at->items()[1].as_int(-1000);
            const std::int64_t level = at->items()[2].as_int(-1);
            if (site_in_range(x, y, level))
                entry.site = LogSite{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                     static_cast<std::int32_t>(level)};
        }
        add(std::move(entry));
    }
    VLM_LOG("app", debug, "sidecar 'message_log': {} entries taken", entries_.size());
    return entries_.size();
}

// Throws for a value without a name, and so do to_json and append_json, which call it.
std::string_view log_kind_name(LogKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    if (index >= kind_names.size()) throw std::out_of_range(fmt::format("log kind {} is not one of 0..4", index));
    return kind_names[index];
}

std::optional<LogKind> parse_log_kind(std::string_view name) {
    for (std::size_t i = 0; i < kind_names.size(); ++i)
        if (kind_names[i] == name) return static_cast<LogKind>(i);
    return std::nullopt;
}

std::uint8_t log_kind_bit(LogKind kind) {
    // The `& 7` keeps the shift within one byte: kind 3 gives 8.
    return static_cast<std::uint8_t>(1u << (static_cast<unsigned>(kind) & 7u));
}

// Splits at two dashes and the blank after them: "012-03-09 17" gives year 12, month 3, day 9,
// hour 17. The hour runs to the end of the text, so anything after it makes the whole date
// invalid.
std::optional<LogDate> parse_log_date(const std::string& text) {
    const std::string_view all(text);
    const std::size_t dash1 = all.find('-');
    if (dash1 == std::string_view::npos) return std::nullopt;
    const std::size_t dash2 = all.find('-', dash1 + 1);
    if (dash2 == std::string_view::npos) return std::nullopt;
    const std::size_t blank = all.find(' ', dash2 + 1);
    if (blank == std::string_view::npos) return std::nullopt;
    const auto year = date_field(all.substr(0, dash1), 999);
    const auto month = date_field(all.substr(dash1 + 1, dash2 - dash1 - 1), 12);
    const auto day = date_field(all.substr(dash2 + 1, blank - dash2 - 1), 31);
    const auto hour = date_field(all.substr(blank + 1), 23);
    if (!year || !month || !day || !hour) return std::nullopt;
    return LogDate{*year, *month, *day, *hour};
}

// The fields are padded with zeros in the order parse_log_date expects.
std::string format_log_date(const LogEntry& entry) {
    return fmt::format("{:03}-{:02}-{:02} {:02}", entry.year, entry.month, entry.day, entry.hour);
}

// Looks the fields up by name, so it works for any command that has an `x` and either `ys` or `y`;
// `ys` is preferred when both are there. Others give no place.
std::optional<LogSite> log_site_from_fields(const sim::cmd::Command& command) {
    const sim::cmd::Fields fields = sim::cmd::fields_of(command);
    const auto field = [&](std::string_view name) -> std::optional<std::int64_t> {
        for (const sim::cmd::Field& f : fields.fields)
            if (f.name == name) return f.value;
        return std::nullopt;
    };
    const auto x = field("x");
    // As an unsigned number a negative x becomes huge, so one comparison covers both ends of
    // 0..127.
    if (!x || static_cast<std::uint64_t>(*x) >= 128) return std::nullopt;
    std::int64_t y = 0;
    std::int64_t level = 0;
    // This form holds a row that depends on the view level, and two rows per level are added back:
    // ys 40 at view_level 3 gives y 46. A missing level counts as 0.
    if (const auto ys = field("ys")) {
        level = field("view_level").value_or(0);
        // In 64 bits with wrapping, so that no field value can overflow; the range test below
        // refuses whatever did not come from a real place.
        y = static_cast<std::int64_t>(static_cast<std::uint64_t>(*ys) + 2 * static_cast<std::uint64_t>(level));
    } else if (const auto row = field("y")) {
        y = *row;
        level = field("level").value_or(0);
    } else {
        return std::nullopt;
    }
    // The last gate before the casts to 32 bits, which lose nothing within these ranges.
    if (!site_in_range(*x, y, level)) return std::nullopt;
    return LogSite{static_cast<std::int32_t>(*x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(level)};
}

} // namespace vlm::app
