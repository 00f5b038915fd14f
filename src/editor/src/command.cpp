/*
 * Turns editor commands into JSON, into a readable line and back from JSON, and decides which
 * player commands count as map content. Reading starts in `command_from_json`, which takes the
 * name under "cmd" and lets `read_by_name` try the editor's own records; a name none of them has
 * goes on to the simulation's reader. Writing and describing visit the same variant and the same
 * field lists, so a record's `visit_fields` is the one place that fixes its keys. A failed reading
 * returns nothing and leaves its reason in `error`.
 */
#include <vlm/editor/command.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vlm/sim/commands/text_form.hpp>

namespace vlm::editor {
namespace {

/// Only an optional minus and decimal digits within 64 bits: a fraction or an exponent would be
/// changed silently by the record. The lowest 64-bit value stays the mark of a failed reading.
std::optional<std::int64_t> whole_int64(const save::Json& value) {
    // A quoted number such as "12" is a JSON string and stops here, so a caller never gets a
    // number out of text.
    if (!value.is_number()) return std::nullopt;
    const std::string& text = value.text();
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    // For "-5" one sign character is skipped and "5" is tested; a lone "-" has nothing after its
    // sign and is refused, as "1.5" and "1e3" are for their other characters.
    if (text.size() == digits || !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                                              [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    constexpr std::int64_t failed = std::numeric_limits<std::int64_t>::min();
    const std::int64_t v = value.as_int(failed);
    // The text -9223372036854775808 passes the digit test but equals the mark, so it is refused
    // together with values that overflow.
    if (v == failed) return std::nullopt;
    return v;
}

std::optional<std::int32_t> whole_int32(const save::Json& value) {
    const auto v = whole_int64(value);
    // The range is tested on the 64-bit value before the cast: 2147483648 is refused and cannot
    // wrap to a negative number.
    if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*v);
}

// Fills a record in two passes: first each field of the record is looked up in the object, then
// each key of the object is looked up in the record. The first pass catches wrong types, the
// second misspelt keys, which would otherwise be dropped without notice.
template <typename T>
std::optional<Command> read_fields(const save::Json& object, std::string& error) {
    T record;
    const std::string_view cmd = T::json_name;
    bool good = true;
    T::visit_fields(record, [&](std::string_view key, auto& field) {
        // The visitor cannot end the walk, so after a failure the remaining fields are passed over
        // and `error` keeps the first reason.
        if (!good) return;
        const save::Json* member = object.find(key);
        // A member that is absent is no error: the field keeps the value the record was
        // constructed with.
        if (!member) return;
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
            if (!member->is_string()) {
                error = fmt::format("{}: field '{}' is not a string", cmd, key);
                good = false;
                return;
            }
            field = member->text();
        } else {
            const auto v = whole_int32(*member);
            if (!v) {
                error = fmt::format("{}: field '{}' is not a 32-bit integer", cmd, key);
                good = false;
                return;
            }
            field = *v;
        }
    });
    if (!good) return std::nullopt;
    for (const std::string& key : object.keys()) {
        if (key == "cmd") continue;
        bool known = false;
        T::visit_fields(record, [&](std::string_view name, const auto&) { known = known || name == key; });
        if (!known) {
            error = fmt::format("{}: unknown field '{}'", cmd, key);
            return std::nullopt;
        }
    }
    return Command{std::move(record)};
}

/// A player command: every member an integer of 64 bits, then the simulation's own reader.
std::optional<Command> read_sim_command(const save::Json& object, const std::string& cmd, std::string& error) {
    sim::cmd::Fields fields;
    fields.name = cmd;
    const auto& keys = object.keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == "cmd") continue;
        // Keys and items are walked with one index, so item `i` must be the value of key `i`;
        // "cmd" takes a place in both and is skipped only after the index has counted it.
        const auto v = whole_int64(object.items()[i]);
        if (!v) {
            error = fmt::format("{}: field '{}' is not an integer", cmd, keys[i]);
            return std::nullopt;
        }
        fields.fields.push_back({keys[i], *v});
    }
    auto command = sim::cmd::from_fields(fields, error);
    if (!command) {
        const auto names = sim::cmd::command_names();
        // The list of names is added when the name itself is unknown. A known command with bad
        // fields keeps the reader's own message alone.
        if (std::find(names.begin(), names.end(), cmd) == names.end()) {
            std::string known;
            for (const Command& c : script_commands())
                known += (known.empty() ? "" : ", ") + std::string(command_name(c));
            error += " (the commands: " + known + ")";
        }
        return std::nullopt;
    }
    return Command{SimCommand{std::move(*command)}};
}

// Walks the alternatives of `Command` at compile time from index 1, since index 0 is the player
// command, which has no single `json_name`. An editor record is tried first, so it would win over
// a player command of the same name.
template <std::size_t I = 1>
std::optional<Command> read_by_name(const std::string& name, const save::Json& object, std::string& error) {
    if constexpr (I < std::variant_size_v<Command>) {
        using T = std::variant_alternative_t<I, Command>;
        if (name == T::json_name) return read_fields<T>(object, error);
        return read_by_name<I + 1>(name, object, error);
    } else {
        return read_sim_command(object, name, error);
    }
}

} // namespace

// Writes "cmd" first and then the fields under the keys `command_from_json` looks for, so the
// result can be read back through it.
save::Json command_to_json(const Command& command) {
    save::Json out = save::Json::object();
    out.set("cmd", save::Json::from_string(std::string(command_name(command))));
    std::visit(
        [&out](const auto& record) {
            using T = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<T, SimCommand>) {
                for (const auto& field : sim::cmd::fields_of(record.command).fields)
                    out.set(field.name, save::Json::from_int(field.value));
            } else {
                T::visit_fields(record, [&out](std::string_view key, const auto& field) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>)
                        out.set(std::string(key), save::Json::from_string(field));
                    else
                        out.set(std::string(key), save::Json::from_int(field));
                });
            }
        },
        command);
    return out;
}

std::optional<Command> command_from_json(const save::Json& value, std::string& error) {
    if (!value.is_object()) {
        error = "command is not an object";
        return std::nullopt;
    }
    const save::Json* cmd = value.find("cmd");
    if (!cmd || !cmd->is_string()) {
        error = "'cmd' is missing or not a string";
        return std::nullopt;
    }
    return read_by_name(cmd->text(), value, error);
}

std::string describe_command(const Command& command) {
    return std::visit(
        [](const auto& record) {
            using T = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<T, SimCommand>) {
                return sim::cmd::describe(record.command);
            } else {
                // For people and logs, never read back: a text goes between quotes as it stands.
                std::string text(T::json_name);
                T::visit_fields(record, [&text](std::string_view key, const auto& field) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>)
                        text += fmt::format(" {}=\"{}\"", key, field);
                    else
                        text += fmt::format(" {}={}", key, field);
                });
                return text;
            }
        },
        command);
}

std::string_view command_name(const Command& command) {
    return std::visit(
        [](const auto& record) -> std::string_view {
            using T = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<T, SimCommand>)
                return sim::cmd::name_of(record.command);
            else
                return T::json_name;
        },
        command);
}

std::vector<Command> script_commands() {
    std::vector<Command> out;
    // The editor's own records follow the player command at index 0.
    [&out]<std::size_t... I>(std::index_sequence<I...>) {
        (out.push_back(Command{std::variant_alternative_t<I + 1, Command>{}}), ...);
    }
    (std::make_index_sequence<std::variant_size_v<Command> - 1>{});
    // Each player command is built from its bare name with no fields; one that the reader will not
    // build that way, or that changes no map content, is left out of the list.
    for (const std::string_view name : sim::cmd::command_names()) {
        std::string error;
        auto command = sim::cmd::from_fields({std::string(name), {}}, error);
        if (command && changes_map_content(*command)) out.push_back(Command{SimCommand{std::move(*command)}});
    }
    return out;
}

// Works by exclusion: a command type that is not named here counts as map content. A newly added
// player command is therefore accepted by `run_sim_command` until it is put in this list.
bool changes_map_content(const sim::cmd::Command& command) {
    return std::visit(
        [](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            using namespace sim::cmd;
            // Money, views, windows and the stock market belong to a running game, not to a map.
            return !(std::is_same_v<T, BankOpen> || std::is_same_v<T, SharesBuy> || std::is_same_v<T, SharesSell> ||
                     std::is_same_v<T, SetSpeed> || std::is_same_v<T, SetPause> || std::is_same_v<T, SetFastForward> ||
                     std::is_same_v<T, SetViewLevel> || std::is_same_v<T, ReportOpen> ||
                     std::is_same_v<T, SubsidiaryMarketOpen> || std::is_same_v<T, GrowthOpen> ||
                     std::is_same_v<T, SubsidiaryBuy> || std::is_same_v<T, SubsidiarySell> ||
                     std::is_same_v<T, SuperProjectStart> || std::is_same_v<T, StockOpen> ||
                     std::is_same_v<T, StockClose> || std::is_same_v<T, SuperProjectPick> ||
                     std::is_same_v<T, SuperProjectOpen> || std::is_same_v<T, BuildingDemolish> ||
                     std::is_same_v<T, PortalBuild> || std::is_same_v<T, BuildingReserve> ||
                     std::is_same_v<T, DemolishGoods>);
        },
        command);
}

} // namespace vlm::editor
