#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlm/sim/commands/command.hpp>

namespace vlm::sim::cmd {

/// One named field of a command's text form; producers may put any 64-bit value here.
struct Field {
    std::string name;
    std::int64_t value = 0;
    bool operator==(const Field&) const = default;
};

/// A command as a name and its fields, the form command lists, replays and mods use.
struct Fields {
    std::string name;
    std::vector<Field> fields;
    bool operator==(const Fields&) const = default;
};

/// A name carried as integers: byte i in word i / 4 at bits 8 x (i mod 4); up to 17 bytes.
struct PackedName {
    std::int32_t length = 0;
    std::int32_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    bool operator==(const PackedName&) const = default;
};

/// Builds the named command from any subset of its fields in any order (later entries win);
/// on failure the result is empty and `error` holds the one message.
std::optional<Command> from_fields(const Fields& fields, std::string& error);
/// Every field of the command, in member order.
Fields fields_of(const Command& command);
std::string_view name_of(const Command& command);
/// One line for people: the name and " field=value" per field; never parsed back.
std::string describe(const Command& command);
/// The 46 names in index order.
std::vector<std::string_view> command_names();
/// The names mods may issue: all but set_rule.
std::vector<std::string_view> player_commands();

PackedName make_name(std::string_view text);
SetName make_set_name(std::uint8_t company, std::string_view text);
/// The rule command for an option key; the key is hashed, not looked up.
SetRule make_set_rule(std::string_view key, std::int32_t value);
std::string name_text(const PackedName& name);
std::string name_text(const SetName& name);

/// The per-record step of `from_fields`: stores the field list into a record that holds its defaults.
template <typename Record>
bool parse_fields(Record& record, const Fields& fields, std::string& error);

} // namespace vlm::sim::cmd
