/*
 * Holds the value of each catalogue rule in one vector, indexed like the rows of
 * rule_param_table(), so every method here pairs values[i] with row i. Values start in vanilla(),
 * which takes built-in rows from their defaults and table rows from the two byte views, then lays
 * the currency overrides on top. set() changes single values, after which params() hands the
 * built-in ones out as a RuleParams and apply() writes the table ones back into the views.
 * exe_loaded records whether the table rows hold real data; without it they count as unknown.
 * text() turns the whole state into lines, and fingerprint() hashes them.
 */
#include <vlm/sim/rule_set.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/core/sha256.hpp>

namespace vlm::sim {

namespace {

bool is_table_row(const RuleParamInfo& row) {
    return row.table != RuleParamTable::builtin;
}

// Low byte first: bytes 0x34, 0x12 give 0x1234.
std::uint16_t word_at(const TableView& view, int offset) {
    return static_cast<std::uint16_t>(view.u8(offset) | view.u8(offset + 1) << 8);
}

void set_word_at(const TableView& view, int offset, std::uint16_t word) {
    view.set_u8(offset, static_cast<std::uint8_t>(word & 0xFFu));
    view.set_u8(offset + 1, static_cast<std::uint8_t>(word >> 8));
}

// Both ends included: the construction price words, which both table views hold.
constexpr int shared_first = 3842;
constexpr int shared_last = 4005;

// Always returns false, so a caller can refuse and return in one statement. The log line comes
// first because the message is moved from afterwards; error may be null.
bool refuse(std::string* error, std::string message) {
    VLM_LOG("sim", warn, "rule set: {}", message);
    if (error) *error = std::move(message);
    return false;
}

} // namespace

std::int64_t read_table_value(const RuleParamInfo& row, const TableView& view) {
    const int offset = row.offset;
    switch (row.type) {
    case RuleParamType::u8:
        return view.u8(offset);
    case RuleParamType::i8:
        // The cast brings back the sign: byte 0xFF reads as -1, not 255.
        return static_cast<std::int8_t>(view.u8(offset));
    case RuleParamType::u16:
        return word_at(view, offset);
    case RuleParamType::i16:
        return static_cast<std::int16_t>(word_at(view, offset));
    case RuleParamType::i32: {
        // The high word is widened to unsigned before the shift, so a set top bit never lands in
        // the sign bit of an int.
        const std::uint32_t bits = word_at(view, offset) | static_cast<std::uint32_t>(word_at(view, offset + 2)) << 16;
        return static_cast<std::int32_t>(bits);
    }
    case RuleParamType::bits:
        return (view.u8(offset) & row.mask) >> mask_shift(row.mask);
    }
    return 0;
}

// Stores the low bits of value without a range check. Negative numbers keep their two's complement
// pattern, so -1 in an i8 row is stored as 0xFF and read_table_value gives -1 again.
void write_table_value(const RuleParamInfo& row, const TableView& view, std::int64_t value) {
    const int offset = row.offset;
    const auto bits = static_cast<std::uint64_t>(value);
    switch (row.type) {
    case RuleParamType::u8:
    case RuleParamType::i8:
        view.set_u8(offset, static_cast<std::uint8_t>(bits));
        return;
    case RuleParamType::u16:
    case RuleParamType::i16:
        set_word_at(view, offset, static_cast<std::uint16_t>(bits));
        return;
    case RuleParamType::i32:
        set_word_at(view, offset, static_cast<std::uint16_t>(bits));
        set_word_at(view, offset + 2, static_cast<std::uint16_t>(bits >> 16));
        return;
    case RuleParamType::bits: {
        const std::uint8_t old = view.u8(offset);
        const auto placed = static_cast<std::uint8_t>(row.mask & (bits << mask_shift(row.mask)));
        // Bits outside the mask belong to something else in the same byte and must survive. With
        // mask 0x30, a shift of 4, old byte 0xD5 and value 2, placed is 0x20, the kept bits are
        // 0xC5 and the result is 0xE5.
        view.set_u8(offset, static_cast<std::uint8_t>(placed | (old & ~row.mask)));
        return;
    }
    }
}

RuleSet RuleSet::vanilla(TableView transport, TableView city, Currency currency) {
    const auto& rows = rule_param_table();
    RuleSet set;
    set.values.assign(rows.size(), 0);
    // One view alone is not enough: unless both are present, all table rows stay at the 0 assigned
    // above.
    set.exe_loaded = transport && city;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (!is_table_row(row))
            set.values[i] = row.default_value;
        else if (set.exe_loaded)
            set.values[i] = read_table_value(row, row.table == RuleParamTable::transport ? transport : city);
    }
    const auto& index = rule_key_index();
    // Must run after the loop above, which would otherwise overwrite the overrides.
    for (const auto& [key, value] : currency_overrides(currency)) {
        if (const auto it = index.find(key); it != index.end())
            set.values[it->second] = value;
        else
            VLM_LOG("sim", error, "rule set: currency key {} is not in the catalogue (programming error)", key);
    }
    VLM_LOG("sim", debug, "rule set: {} keys, EXE values {}, currency {}", rows.size(),
            set.exe_loaded ? "loaded" : "unknown", currency_info(static_cast<int>(currency)).name);
    return set;
}

std::string RuleSet::vanilla_fingerprint(TableView transport, TableView city, Currency currency) {
    return vanilla(transport, city, currency).fingerprint(RuleOptions{});
}

std::optional<std::int64_t> RuleSet::get(std::string_view key) const {
    const auto& index = rule_key_index();
    const auto it = index.find(key);
    if (it == index.end() || it->second >= values.size()) return std::nullopt;
    // The stored number may be just the 0 placeholder, so the caller gets nothing rather than a
    // false value.
    if (is_table_row(rule_param_table()[it->second]) && !exe_loaded) return std::nullopt;
    return values[it->second];
}

// All checks come before the assignment, so a refused call leaves the set as it was. Both range
// ends are allowed.
bool RuleSet::set(std::string_view key, std::int64_t value, std::string* error) {
    const auto& index = rule_key_index();
    const auto it = index.find(key);
    if (it == index.end() || it->second >= values.size())
        return refuse(error, fmt::format("unknown rule key '{}'", log::printable(key)));
    const auto& row = rule_param_table()[it->second];
    if (value < row.min || value > row.max)
        return refuse(error, fmt::format("{} = {} is outside {}..{} ({})", row.key, value, row.min, row.max,
                                         rule_param_type_text(row.type)));
    if (is_table_row(row) && !exe_loaded)
        return refuse(error, fmt::format("{} comes from the EXE, which is not loaded", row.key));
    values[it->second] = value;
    return true;
}

RuleParams RuleSet::params() const {
    RuleParams params;
    const auto& rows = rule_param_table();
    const auto& slots = rule_params_slots();
    const std::size_t count = std::min(rows.size(), values.size());
    std::string_view previous_pattern;
    std::size_t index = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& row = rows[i];
        if (is_table_row(row)) continue;
        // Position within a run of built-in rows sharing a pattern: three in a row get 0, 1 and 2.
        // Table rows between them do not break the run, but another built-in pattern does, so rows
        // of one pattern must stay together in the catalogue or later ones overwrite element 0
        // onwards.
        index = row.pattern == previous_pattern ? index + 1 : 0;
        previous_pattern = row.pattern;
        const auto slot = slots.find(row.pattern);
        if (slot == slots.end() || index >= slot->second.count) {
            VLM_LOG("sim", error, "rule set: built-in key {} has no RuleParams slot (programming error)", row.key);
            continue;
        }
        slot->second.first(params)[index] = static_cast<std::int32_t>(values[i]); // the low 32 bits
    }
    return params;
}

// Rows appear in catalogue order and unknown table values as "?". Changing the order or the format
// changes every fingerprint.
std::string RuleSet::text(const RuleOptions& options) const {
    const auto& rows = rule_param_table();
    std::string out;
    out.reserve(32 * rows.size());
    out += fmt::format("velmora-rules {}\nexe={}\n", rule_catalogue_version, exe_loaded ? 1 : 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += rows[i].key;
        if (is_table_row(rows[i]) && !exe_loaded)
            out += "=?\n";
        else
            fmt::format_to(std::back_inserter(out), "={}\n", i < values.size() ? values[i] : 0);
    }
    // An option without its own value gets one: "a" becomes "option.a=1", while "a=3" becomes
    // "option.a=3".
    for (const auto& item : active_options_text(options))
        fmt::format_to(std::back_inserter(out), "option.{}{}\n", item, item.find('=') == std::string::npos ? "=1" : "");
    return out;
}

std::string RuleSet::fingerprint(const RuleOptions& options) const {
    return "sha256:" + core::sha256_hex(text(options));
}

void RuleSet::apply(TableView transport, TableView city) const {
    if (!exe_loaded) return;
    // Checked before the first write, so the views are never left half updated.
    if (!transport.writable() || !city.writable()) {
        VLM_LOG("sim", error, "rule set: apply needs both table views writable; nothing written");
        return;
    }
    const auto& rows = rule_param_table();
    const std::size_t count = std::min(rows.size(), values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& row = rows[i];
        if (row.table == RuleParamTable::transport) {
            write_table_value(row, transport, values[i]);
        } else if (row.table == RuleParamTable::city) {
            write_table_value(row, city, values[i]);
            // Keeps the two copies equal: a city row at offset 3842 goes to the same offset in
            // both views, one at 4006 to city only.
            if (row.offset >= shared_first && row.offset <= shared_last) write_table_value(row, transport, values[i]);
        }
    }
}

// Compares stored numbers alone, without looking at exe_loaded; keys come out in catalogue order.
std::vector<std::string> RuleSet::changed_keys(const RuleSet& other) const {
    const auto& rows = rule_param_table();
    const std::size_t count = std::min({rows.size(), values.size(), other.values.size()});
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i)
        if (values[i] != other.values[i]) keys.push_back(rows[i].key);
    return keys;
}

} // namespace vlm::sim
