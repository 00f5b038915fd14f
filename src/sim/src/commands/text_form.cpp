/*
 * Converts commands between the typed records of the Command variant and a name with a list of
 * integer fields, and packs short texts into the 32-bit words a record can carry. Each record
 * supplies its name and a visit_fields walk, and reading and writing both run on that walk.
 * from_fields finds the record type by name and leaves the filling to parse_fields; fields_of goes
 * the other way and describe prints its list. A bad name or field comes back as text in the error
 * argument. Only names and the 32-bit range are checked here, not whether a value makes sense for
 * its command.
 */
#include <vlm/sim/commands/text_form.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include <vlm/core/log.hpp>
#include <vlm/sim/rule_options.hpp>

namespace vlm::sim::cmd {

namespace {

// Names and fields come from command lists, replays and mods: messages show them made printable.
std::string shown(std::string_view text) {
    // Used in the error texts only; the comparisons with record and field names work on the raw
    // text.
    return log::printable(text);
}

// Builds the alternative of Command whose name matches, by trying the indices in order. An empty
// result means one of two things, told apart by the error: still empty when no name matched,
// filled when the record was found but one of its fields was refused.
template <std::size_t... I>
std::optional<Command> build_named(const Fields& fields, std::string& error, std::index_sequence<I...>) {
    std::optional<Command> result;
    bool failed = false;
    const auto try_one = [&]<std::size_t Index>() {
        using Record = std::variant_alternative_t<Index, Command>;
        // The fold below calls this for every index and cannot stop early, so the guard turns the
        // remaining calls into no-ops once a record has been built or has failed.
        if (result || failed || fields.name != Record::name) return;
        Record record;
        if (parse_fields(record, fields, error))
            result.emplace(std::in_place_index<Index>, record);
        else
            failed = true;
    };
    (try_one.template operator()<I>(), ...);
    return result;
}

// Packs up to `limit` bytes into the words, byte i in word i / 4 at bits 8 x (i mod 4); the words hold
// the bit patterns of the unsigned values.
template <std::size_t Words>
void pack(std::string_view text, std::size_t limit, std::int32_t& length,
          const std::array<std::int32_t*, Words>& words) {
    // Bytes beyond the limit are dropped without an error, even in the middle of a multi-byte
    // character.
    const std::size_t n = std::min(text.size(), limit);
    std::array<std::uint32_t, Words> packed{};
    // "AB" gives 0x41 | 0x42 << 8 = 0x4241 in the first word and length 2. The cast through
    // uint8_t matters for bytes from 0x80 up: a signed char would be sign-extended and set the
    // bits of the bytes above it.
    for (std::size_t i = 0; i < n; ++i)
        packed[i / 4] |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i])) << (8 * (i % 4));
    length = static_cast<std::int32_t>(n);
    // Words past the end of the text are written too, as zero, so equal texts give equal records
    // whatever the words held before.
    for (std::size_t w = 0; w < Words; ++w)
        *words[w] = static_cast<std::int32_t>(packed[w]);
}

// The reverse of pack. The limit must not exceed four times the number of words, or the index
// below would leave the array.
template <std::size_t Words>
std::string unpack(std::int32_t length, const std::array<std::int32_t, Words>& words, std::int32_t limit) {
    // The length may come from a parsed command and hold any number. Clamping makes a negative one
    // an empty text and, with a limit of 17, turns 99 into 17, so the last index is 16 / 4 = 4,
    // the fifth word.
    const std::int32_t n = std::clamp(length, 0, limit);
    std::string text;
    for (std::int32_t i = 0; i < n; ++i) {
        const auto word = static_cast<std::uint32_t>(words[static_cast<std::size_t>(i / 4)]);
        text += static_cast<char>((word >> (8 * (i % 4))) & 0xFFu);
    }
    return text;
}

} // namespace

// Writes the listed fields into the record in list order. A field listed twice ends with its last
// value, and one not listed keeps the value the record came with. On failure the entries before
// the bad one are already written, so a caller has to discard the record, as build_named does.
template <typename Record>
bool parse_fields(Record& record, const Fields& fields, std::string& error) {
    for (const auto& entry : fields.fields) {
        // Checked before the narrowing cast below, which would wrap: 4294967297 would arrive as 1.
        if (entry.value < std::numeric_limits<std::int32_t>::min() ||
            entry.value > std::numeric_limits<std::int32_t>::max()) {
            error = fmt::format("command {}: field '{}' = {} is outside the i32 range", shown(fields.name),
                                shown(entry.name), entry.value);
            return false;
        }
        bool matched = false;
        // The walk hands out references to the record's members, so the assignment writes straight
        // into the record; matched carries the outcome out of the lambda.
        Record::visit_fields(record, [&](std::string_view name, std::int32_t& member) {
            if (name != entry.name) return;
            member = static_cast<std::int32_t>(entry.value);
            matched = true;
        });
        if (!matched) {
            error = fmt::format("command {}: unknown field '{}'", shown(fields.name), shown(entry.name));
            return false;
        }
    }
    return true;
}

// One instance per record, for callers outside this file.
template bool parse_fields<BankOpen>(BankOpen&, const Fields&, std::string&);
template bool parse_fields<LoanTake>(LoanTake&, const Fields&, std::string&);
template bool parse_fields<LoanRepay>(LoanRepay&, const Fields&, std::string&);
template bool parse_fields<VehicleBuy>(VehicleBuy&, const Fields&, std::string&);
template bool parse_fields<VehicleSell>(VehicleSell&, const Fields&, std::string&);
template bool parse_fields<VehiclePlace>(VehiclePlace&, const Fields&, std::string&);
template bool parse_fields<VehicleRemove>(VehicleRemove&, const Fields&, std::string&);
template bool parse_fields<VehicleReverse>(VehicleReverse&, const Fields&, std::string&);
template bool parse_fields<ScheduleSet>(ScheduleSet&, const Fields&, std::string&);
template bool parse_fields<ScheduleMonths>(ScheduleMonths&, const Fields&, std::string&);
template bool parse_fields<TrackDrag>(TrackDrag&, const Fields&, std::string&);
template bool parse_fields<StationTool>(StationTool&, const Fields&, std::string&);
template bool parse_fields<StationStage>(StationStage&, const Fields&, std::string&);
template bool parse_fields<LandBuy>(LandBuy&, const Fields&, std::string&);
template bool parse_fields<LandSell>(LandSell&, const Fields&, std::string&);
template bool parse_fields<Demolish>(Demolish&, const Fields&, std::string&);
template bool parse_fields<SharesBuy>(SharesBuy&, const Fields&, std::string&);
template bool parse_fields<SharesSell>(SharesSell&, const Fields&, std::string&);
template bool parse_fields<SetSpeed>(SetSpeed&, const Fields&, std::string&);
template bool parse_fields<SetPause>(SetPause&, const Fields&, std::string&);
template bool parse_fields<SetFastForward>(SetFastForward&, const Fields&, std::string&);
template bool parse_fields<SetViewLevel>(SetViewLevel&, const Fields&, std::string&);
template bool parse_fields<TrackSlope>(TrackSlope&, const Fields&, std::string&);
template bool parse_fields<BuildingPlace>(BuildingPlace&, const Fields&, std::string&);
template bool parse_fields<BuildingRemove>(BuildingRemove&, const Fields&, std::string&);
template bool parse_fields<ReportOpen>(ReportOpen&, const Fields&, std::string&);
template bool parse_fields<SubsidiaryMarketOpen>(SubsidiaryMarketOpen&, const Fields&, std::string&);
template bool parse_fields<GrowthOpen>(GrowthOpen&, const Fields&, std::string&);
template bool parse_fields<SubsidiaryBuy>(SubsidiaryBuy&, const Fields&, std::string&);
template bool parse_fields<SubsidiarySell>(SubsidiarySell&, const Fields&, std::string&);
template bool parse_fields<SuperProjectStart>(SuperProjectStart&, const Fields&, std::string&);
template bool parse_fields<SetName>(SetName&, const Fields&, std::string&);
template bool parse_fields<StockOpen>(StockOpen&, const Fields&, std::string&);
template bool parse_fields<StockClose>(StockClose&, const Fields&, std::string&);
template bool parse_fields<ScheduleStop>(ScheduleStop&, const Fields&, std::string&);
template bool parse_fields<VehicleRename>(VehicleRename&, const Fields&, std::string&);
template bool parse_fields<StationRename>(StationRename&, const Fields&, std::string&);
template bool parse_fields<BuildingReplace>(BuildingReplace&, const Fields&, std::string&);
template bool parse_fields<SuperProjectPick>(SuperProjectPick&, const Fields&, std::string&);
template bool parse_fields<SuperProjectOpen>(SuperProjectOpen&, const Fields&, std::string&);
template bool parse_fields<BuildingDemolish>(BuildingDemolish&, const Fields&, std::string&);
template bool parse_fields<PortalBuild>(PortalBuild&, const Fields&, std::string&);
template bool parse_fields<SetRule>(SetRule&, const Fields&, std::string&);
template bool parse_fields<FreightStop>(FreightStop&, const Fields&, std::string&);
template bool parse_fields<BuildingReserve>(BuildingReserve&, const Fields&, std::string&);
template bool parse_fields<DemolishGoods>(DemolishGoods&, const Fields&, std::string&);

std::optional<Command> from_fields(const Fields& fields, std::string& error) {
    // The emptiness of the error tells the cases apart below; a text left over from an earlier
    // call would hide an unknown command.
    error.clear();
    auto result = build_named(fields, error, std::make_index_sequence<command_count>{});
    // parse_fields sets a text whenever it fails, so an error that is still empty means no record
    // has this name.
    if (!result && error.empty()) error = fmt::format("unknown command '{}'", shown(fields.name));
    return result;
}

// Lists the fields in visit_fields order, including those at their default. The values are 32-bit
// already, so from_fields passes the list through its range check.
Fields fields_of(const Command& command) {
    return std::visit(
        [](const auto& record) {
            using Record = std::decay_t<decltype(record)>;
            Fields out{std::string(Record::name), {}};
            Record::visit_fields(record, [&](std::string_view name, const std::int32_t& member) {
                out.fields.push_back({std::string(name), member});
            });
            return out;
        },
        command);
}

std::string_view name_of(const Command& command) {
    return std::visit([](const auto& record) { return std::decay_t<decltype(record)>::name; }, command);
}

// Gives the command's name followed by " field=value" for each field. SetRule is treated apart
// because its option is a hash, which tells a reader nothing; the option's key is printed instead.
std::string describe(const Command& command) {
    if (const auto* rule = std::get_if<SetRule>(&command)) {
        const OptionInfo* option = find_option_by_hash(static_cast<std::uint32_t>(rule->option));
        if (option) return fmt::format("{} option={} value={}", SetRule::name, option->key, rule->value);
        // A hash that belongs to no known option is printed as the signed number stored, so
        // 0xFFFFFFFE appears as -2.
        return fmt::format("{} option={} value={}", SetRule::name, rule->option, rule->value);
    }
    const Fields fields = fields_of(command);
    std::string text = fields.name;
    for (const auto& field : fields.fields)
        fmt::format_to(std::back_inserter(text), " {}={}", field.name, field.value);
    return text;
}

// The names stand in the order of the variant's alternatives, so a position in the list is also
// the index of the record in Command.
std::vector<std::string_view> command_names() {
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return std::vector<std::string_view>{std::variant_alternative_t<I, Command>::name...};
    }
    (std::make_index_sequence<command_count>{});
}

std::vector<std::string_view> player_commands() {
    auto names = command_names();
    // Removed by name, so the remaining names keep their order but no longer line up with the
    // variant's indices.
    std::erase(names, SetRule::name);
    return names;
}

// Keeps at most 17 bytes: four full words and one byte in the fifth. name_text has to use the same
// limit and word order.
PackedName make_name(std::string_view text) {
    PackedName name;
    pack<5>(text, 17, name.length, {&name.t0, &name.t1, &name.t2, &name.t3, &name.t4});
    return name;
}

// Here the limit is 16 bytes, which fills four words exactly; a text that fits make_name can lose
// its last byte here.
SetName make_set_name(std::uint8_t company, std::string_view text) {
    SetName command;
    command.company = company;
    pack<4>(text, 16, command.length, {&command.t0, &command.t1, &command.t2, &command.t3});
    return command;
}

// The key is hashed without being looked up, so an unknown key still yields a command.
SetRule make_set_rule(std::string_view key, std::int32_t value) {
    SetRule command;
    command.option = static_cast<std::int32_t>(fnv1a32(key)); // the hash's bit pattern
    command.value = value;
    return command;
}

// The length is clamped on reading, so the result can be shorter than name.length claims;
// store_name tests the length itself for that reason.
std::string name_text(const PackedName& name) {
    return unpack<5>(name.length, {name.t0, name.t1, name.t2, name.t3, name.t4}, 17);
}

std::string name_text(const SetName& name) {
    return unpack<4>(name.length, {name.t0, name.t1, name.t2, name.t3}, 16);
}

} // namespace vlm::sim::cmd
