// Rule options and rule values come from command lines, settings files, journals and mods. The
// input is lines; the first byte of a line says what it is:
//   'k' a byte picking an option key, then the rest ("=value" or nothing) as option text
//   'r' two bytes picking a rule key, then the rest as its number
//   's' "key=number" for the rule set with any key
//   'c' a byte picking an option key and the rest as the value of a set_rule command
//   anything else: the whole line as option text.
// A refused change leaves everything as it was and says why; what is accepted reads back.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/rule_set.hpp>

#include "fuzz_support.hpp"

namespace {

using namespace vlm::sim;
using vlm::fuzz::check;

/// A data segment's worth of table bytes; any access past it is a finding.
struct Segment {
    std::array<std::uint8_t, 65536> bytes{};
    std::uint8_t u8(int offset) const { return bytes.at(static_cast<std::size_t>(offset)); }
    void set_u8(int offset, std::uint8_t byte) { bytes.at(static_cast<std::size_t>(offset)) = byte; }
};

std::vector<std::pair<bool, std::int32_t>> snapshot(const RuleOptions& options) {
    std::vector<std::pair<bool, std::int32_t>> out;
    for (const OptionInfo& row : option_infos())
        out.emplace_back(option_switch(options, row), option_number(options, row));
    return out;
}

std::int64_t number_of(std::string_view text) {
    std::int64_t value = 0;
    if (text.empty()) return value;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc()) return value;
    std::memcpy(&value, text.data(), std::min(text.size(), sizeof value));
    return value;
}

void option_text(RuleOptions& options, std::string_view text) {
    const auto before = snapshot(options);
    std::string error;
    if (parse_option_value(options, text, &error)) return;
    check(!error.empty() && snapshot(options) == before);
}

void rule_value(RuleSet& rules, std::string_view key, std::int64_t value) {
    const auto before = rules.values;
    std::string error;
    if (rules.set(key, value, &error)) {
        check(rules.get(key) == value);
    } else {
        check(!error.empty() && rules.values == before);
    }
}

} // namespace

VLM_FUZZ_QUIET_LOGGING

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto options_table = option_infos();
    static const auto& params = rule_param_table();
    std::string_view input(reinterpret_cast<const char*>(data), size);

    static const auto patterns = [] {
        std::array<Segment, 2> both;
        for (std::size_t i = 0; i < both[0].bytes.size(); ++i) {
            both[0].bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
            both[1].bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
        }
        return both;
    }();
    const auto transport = std::make_unique<Segment>(patterns[0]);
    const auto city = std::make_unique<Segment>(patterns[1]);
    // The original rules of each currency, with the tables and without.
    static const auto originals = [&] {
        std::array<std::pair<RuleSet, RuleSet>, 4> sets;
        for (std::size_t c = 0; c < sets.size(); ++c)
            sets[c] = {RuleSet::vanilla(transport.get(), city.get(), static_cast<Currency>(c)),
                       RuleSet::vanilla(nullptr, nullptr, static_cast<Currency>(c))};
        return sets;
    }();
    const auto& [loaded, original] = originals[size % 4];
    RuleSet rules = loaded;
    RuleSet unloaded = original;
    RuleOptions options;

    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\n'), input.size());
        std::string_view line = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));
        const char kind = line.empty() ? '\0' : line.front();
        if ((kind == 'k' || kind == 'c') && line.size() >= 2) {
            const OptionInfo& row = options_table[static_cast<std::uint8_t>(line[1]) % options_table.size()];
            const std::string_view rest = line.substr(2);
            if (kind == 'k') {
                option_text(options, std::string(row.key) + std::string(rest));
                continue;
            }
            const auto value = number_of(rest);
            std::string error;
            const auto command = cmd::from_fields(
                {"set_rule", {{"option", static_cast<std::int32_t>(fnv1a32(row.key))}, {"value", value}}}, error);
            check(command.has_value() == (value >= INT32_MIN && value <= INT32_MAX));
            if (command) check(!cmd::describe(*command).empty());
        } else if (kind == 'r' && line.size() >= 3) {
            const std::size_t pick = static_cast<std::uint8_t>(line[1]) | static_cast<std::uint8_t>(line[2]) << 8;
            const RuleParamInfo& row = params[pick % params.size()];
            const auto value = number_of(line.substr(3));
            rule_value(rules, row.key, value);
            rule_value(unloaded, row.key, value);
        } else if (kind == 's') {
            const std::size_t eq = std::min(line.find('='), line.size());
            const std::string_view value = eq < line.size() ? line.substr(eq + 1) : std::string_view();
            rule_value(rules, line.substr(1, eq - 1), number_of(value));
        } else {
            option_text(options, line);
        }
    }

    // What is on reads back as the same options.
    RuleOptions again;
    for (const std::string& item : active_options_text(options))
        check(parse_option_value(again, item));
    check(active_options_text(again) == active_options_text(options));

    (void)rules.params();
    (void)unloaded.params();
    check(unloaded.changed_keys(original).size() <= params.size());
    // The rows written into the tables read back as the same values.
    rules.apply(transport.get(), city.get());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const RuleParamInfo& row = params[i];
        if (row.table == RuleParamTable::builtin) continue;
        const Segment* view = row.table == RuleParamTable::transport ? transport.get() : city.get();
        check(read_table_value(row, view) == rules.values[i]);
    }
    return 0;
}
