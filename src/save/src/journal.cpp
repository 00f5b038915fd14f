/*
 * Turns a list of issued commands into a JSON document and back. Writing makes one object per
 * command and wraps the list in an object with a format tag and a version. Reading goes from file
 * to text to document, each step handing on to the next, and ends in commands_from_json, which
 * checks the entries before the simulation builds commands from them. A list that breaks a rule is
 * refused with a FormatError, so a caller gets no half-read list.
 */
#include <vlm/save/journal.hpp>

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::save {

namespace {

constexpr std::string_view format_tag = "velmora-commands";
constexpr std::string_view rule_command = "set_rule";
constexpr std::string_view rule_field = "option";
// Journals written before this option was retired may still carry it; it no longer means anything.
constexpr std::string_view retired_option = "tweak.higher_cash_cap";

// Never returns, so code after a failed check may rely on what was checked, as commands_from_json
// does when it uses the list pointer after the test for 'commands'.
template <typename... Args>
[[noreturn]] void refuse(fmt::format_string<Args...> format, Args&&... args) {
    throw formats::FormatError(fmt::format(format, std::forward<Args>(args)...));
}

// Names and keys come from the document; they reach messages and logs only in printable form.
std::string shown(std::string_view text) {
    return log::printable(text);
}

Json entry_of(const sim::cmd::Issued& issued) {
    Json entry = Json::object();
    // The tick is unsigned, the JSON integer signed. A tick above 9223372036854775807 is written
    // as that value, since a negative one would be refused on reading.
    const auto tick = std::min<std::uint64_t>(issued.tick, std::numeric_limits<std::int64_t>::max());
    entry.set("tick", Json::from_int(static_cast<std::int64_t>(tick)));
    if (issued.free) entry.set("free", Json::from_bool(true));
    auto fields = sim::cmd::fields_of(issued.command);
    // Compared before the name is moved into the entry on the next line.
    const bool is_rule = fields.name == rule_command;
    entry.set("cmd", Json::from_string(std::move(fields.name)));
    for (auto& field : fields.fields) {
        // A rule option is held as a 32-bit hash in a wider signed field. The cast brings back the
        // unsigned hash, so a stored -1 is looked up as 0xFFFFFFFF. A known option is written by
        // its key, an unknown hash as the plain number.
        const sim::OptionInfo* option = nullptr;
        if (is_rule && field.name == rule_field)
            option = sim::find_option_by_hash(static_cast<std::uint32_t>(field.value));
        entry.set(std::move(field.name),
                  option ? Json::from_string(std::string(option->key)) : Json::from_int(field.value));
    }
    return entry;
}

} // namespace

// Keeps the order of the span without checking it, while commands_from_json refuses ticks that go
// backwards.
Json commands_to_json(std::span<const sim::cmd::Issued> commands) {
    Json list = Json::array();
    for (const auto& issued : commands)
        list.push_back(entry_of(issued));
    Json document = Json::object();
    document.set("format", Json::from_string(std::string(format_tag)));
    document.set("version", Json::from_int(1));
    document.set("commands", std::move(list));
    return document;
}

// Takes the object that commands_to_json writes, or a bare array of entries. In an object the
// format and version may be absent, but are checked when present.
std::vector<sim::cmd::Issued> commands_from_json(const Json& document) {
    const Json* list = &document;
    if (document.is_object()) {
        if (const Json* format = document.find("format")) {
            const bool has_text = format->is_string() || format->is_number();
            if (!format->is_string() || format->text() != format_tag)
                refuse("command list: format '{}' is not velmora-commands",
                       has_text ? shown(format->text()) : std::string());
        }
        // A later version may mean other things by the same names: reading it as this one would run
        // other commands than its writer meant.
        if (const Json* version = document.find("version")) {
            const bool has_text = version->is_string() || version->is_number();
            // Must be a number whose text is exactly 1; the string "1" is refused.
            if (!version->is_number() || version->text() != "1")
                refuse("command list: version '{}' is not one this program reads (it reads version 1)",
                       has_text ? shown(version->text()) : std::string());
        }
        list = document.find("commands");
        if (!list) refuse("command list: no 'commands' array");
    }
    if (!list->is_array()) refuse("command list: 'commands' is not an array");

    std::vector<sim::cmd::Issued> commands;
    commands.reserve(list->items().size());
    // Equal ticks are allowed: 5, 5, 9 passes, while 5, 4 is refused at the second entry.
    std::int64_t previous_tick = 0;
    for (std::size_t index = 0; index < list->items().size(); ++index) {
        const Json& entry = list->items()[index];
        if (!entry.is_object()) refuse("command {}: not an object", index);
        const Json* tick_value = entry.find("tick");
        // -1 marks a missing or non-numeric tick and is also the fallback given to as_int, so the
        // one test below covers these cases and negative ticks.
        const std::int64_t tick = tick_value && tick_value->is_number() ? tick_value->as_int(-1) : -1;
        if (tick < 0) refuse("command {}: 'tick' is missing or not a number >= 0", index);
        const Json* name_value = entry.find("cmd");
        if (!name_value || !name_value->is_string()) refuse("command {}: 'cmd' is missing or not a string", index);
        if (tick < previous_tick)
            refuse("command {}: tick {} is before the previous command's tick {}", index, tick, previous_tick);
        // Set before the skip below, so an ignored entry still counts for the tick order.
        previous_tick = tick;

        const std::string& name = name_value->text();
        const bool is_rule = name == rule_command;
        if (is_rule) {
            // Done ahead of the field loop, which refuses option keys that find_option does not
            // know. A skipped entry makes the result shorter than the list.
            const Json* option = entry.find(rule_field);
            if (option && option->is_string() && option->text() == retired_option) {
                VLM_LOG("save", warn, "command {}: set_rule of the retired option '{}' is ignored", index,
                        retired_option);
                continue;
            }
        }

        sim::cmd::Issued issued;
        issued.tick = static_cast<std::uint64_t>(tick);
        sim::cmd::Fields fields;
        fields.name = name;
        for (std::size_t m = 0; m < entry.keys().size(); ++m) {
            const std::string& key = entry.keys()[m];
            const Json& member = entry.items()[m];
            // Both were read above. Other members except 'free' become fields of the command, in
            // document order.
            if (key == "tick" || key == "cmd") continue;
            if (key == "free") {
                if (!member.is_bool()) refuse("command {}: 'free' is not a boolean", index);
                issued.free = member.flag();
                continue;
            }
            std::int64_t value = 0;
            if (member.is_bool()) {
                value = member.flag() ? 1 : 0;
            } else if (member.is_string() && is_rule && key == rule_field) {
                if (!sim::find_option(member.text()))
                    refuse("command {} ({}): unknown rule option '{}'", index, shown(name), shown(member.text()));
                // Keeps the hash's 32 bits but reads them as signed, the reverse of the cast in
                // entry_of: 0xFFFFFFFF becomes -1.
                value = static_cast<std::int32_t>(sim::fnv1a32(member.text()));
            } else {
                const std::optional<std::int64_t> number = member.whole_number();
                if (!number) refuse("command {} ({}): field '{}' is not an integer", index, shown(name), shown(key));
                value = *number;
            }
            fields.fields.push_back({key, value});
        }
        std::string error;
        auto command = sim::cmd::from_fields(fields, error);
        if (!command) refuse("command {}: {}", index, error); // already printable
        issued.command = std::move(*command);
        commands.push_back(std::move(issued));
    }
    VLM_LOG("save", debug, "command list: {} commands", commands.size());
    return commands;
}

// The size is tested before the parse, so an overlong text is refused without building a document.
std::vector<sim::cmd::Issued> commands_from_text(std::string_view text) {
    if (text.size() > journal_max_bytes)
        refuse("command list: {} bytes is more than the limit of {} bytes", text.size(), journal_max_bytes);
    return commands_from_json(Json::parse(text));
}

std::vector<sim::cmd::Issued> read_commands_file(const std::filesystem::path& path) {
    const formats::FileSource source(path);
    // Tested before the buffer is allocated, so the file's size cannot ask for more memory than
    // the limit.
    if (source.size() > journal_max_bytes)
        refuse("{}: command list: {} bytes is more than the limit of {} bytes", source.name(), source.size(),
               journal_max_bytes);
    std::string text(static_cast<std::size_t>(source.size()), '\0');
    source.read_at(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    // Puts the file name in front of a refusal, so that "command 3: ..." also says which file it
    // is in. The size refusal above names the file itself and stays outside.
    try {
        return commands_from_text(text);
    } catch (const formats::FormatError& error) {
        refuse("{}: {}", source.name(), error.what());
    }
}

} // namespace vlm::save
