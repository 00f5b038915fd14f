#include <vlm/editor/command.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace vlm::editor {
namespace {

/// Only an optional minus and decimal digits within 32 bits: a fraction, an exponent or a wider
/// value would be changed silently by the record.
std::optional<std::int32_t> whole_int32(const save::Json& value) {
    if (!value.is_number()) return std::nullopt;
    const std::string& text = value.text();
    const std::size_t digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == digits || text.size() > digits + 11) return std::nullopt;
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::int64_t v = value.as_int(std::numeric_limits<std::int64_t>::min());
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

template <typename T>
constexpr bool has_name_field = std::is_same_v<T, SetMapName>;

template <typename T>
std::optional<Command> read_fields(const save::Json& object, std::string& error) {
    T record;
    const std::string_view cmd = T::json_name;
    for (auto [key, field] : record.int_fields()) {
        const save::Json* member = object.find(key);
        if (!member) continue;
        const auto v = whole_int32(*member);
        if (!v) {
            error = fmt::format("{}: field '{}' is not a 32-bit integer", cmd, key);
            return std::nullopt;
        }
        *field = *v;
    }
    if constexpr (has_name_field<T>) {
        if (const save::Json* member = object.find("name")) {
            if (!member->is_string()) {
                error = fmt::format("{}: field '{}' is not a string", cmd, "name");
                return std::nullopt;
            }
            record.name = member->text();
        }
    }
    for (const std::string& key : object.keys()) {
        if (key == "cmd") continue;
        bool known = has_name_field<T> && key == "name";
        for (auto [name, field] : record.int_fields())
            known = known || name == key;
        if (!known) {
            error = fmt::format("{}: unknown field '{}'", cmd, key);
            return std::nullopt;
        }
    }
    return Command{std::move(record)};
}

template <std::size_t I = 0>
std::optional<Command> read_by_name(std::string_view name, const save::Json& object, std::string& error,
                                    bool& matched) {
    if constexpr (I < std::variant_size_v<Command>) {
        using T = std::variant_alternative_t<I, Command>;
        if (name == T::json_name) {
            matched = true;
            return read_fields<T>(object, error);
        }
        return read_by_name<I + 1>(name, object, error, matched);
    } else {
        return std::nullopt;
    }
}

} // namespace

bool is_unbuilt_command(std::string_view name) {
    return std::find(unbuilt_command_names.begin(), unbuilt_command_names.end(), name) != unbuilt_command_names.end();
}

save::Json command_to_json(const Command& command) {
    save::Json out = save::Json::object();
    std::visit(
        [&out](auto record) {
            using T = decltype(record);
            out.set("cmd", save::Json::from_string(std::string(T::json_name)));
            for (auto [key, field] : record.int_fields())
                out.set(std::string(key), save::Json::from_int(*field));
            if constexpr (has_name_field<T>) out.set("name", save::Json::from_string(record.name));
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
    bool matched = false;
    auto result = read_by_name(cmd->text(), value, error, matched);
    if (!matched) error = fmt::format("unknown command '{}'", cmd->text());
    return result;
}

std::string describe_command(const Command& command) {
    return command_to_json(command).dump();
}

std::string_view command_name(const Command& command) {
    return std::visit([](const auto& record) { return std::decay_t<decltype(record)>::json_name; }, command);
}

} // namespace vlm::editor
