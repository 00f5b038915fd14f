/*
 * Checks the text form of the simulation's commands, in which a command becomes a name with a list
 * of named integer fields and is parsed back. A generator builds one instance of every variant
 * alternative, so the round trip covers the whole command table without naming each type. Other
 * tests pin the table order, the defaults used for omitted fields, the exact error messages and
 * the one-line description. The last test covers text packed into integer words, which lets names
 * travel inside commands made of plain 32-bit fields.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/commands/text_form.hpp>
#include <vlm/sim/rule_options.hpp>

namespace {

using namespace vlm::sim::cmd;

constexpr std::int32_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();

// Every command of the table, each field set by `value(field number)`.
template <typename Value>
std::vector<Command> every_command(Value value) {
    std::vector<Command> commands;
    // The index sequence turns into one call of the inner lambda per variant alternative, in table
    // order, so the element at position i holds alternative i.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (
            [&] {
                std::variant_alternative_t<I, Command> record;
                // Restarts for each command, so the generator receives the field's position within
                // its own record.
                int n = 0;
                decltype(record)::visit_fields(record,
                                               [&](std::string_view, std::int32_t& member) { member = value(n++); });
                // Constructing by index rather than by type keeps the position exact, which the
                // index checks in the round trip depend on.
                commands.emplace_back(std::in_place_index<I>, record);
            }(),
            ...);
    }
    (std::make_index_sequence<command_count>{});
    return commands;
}

TEST(Commands, RoundTripAtExtremeValues) {
    // The first two sets use the limits of the field type. The third alternates -1 and the
    // minimum, so neighbouring fields that get swapped show up. The fourth gives each field of a
    // command its own value, minimum + n, so any mix-up of fields is caught.
    const std::vector<std::vector<Command>> sets = {
        every_command([](int) { return i32_min; }),
        every_command([](int) { return i32_max; }),
        every_command([](int n) { return n % 2 ? i32_min : -1; }),
        every_command([](int n) { return static_cast<std::int32_t>(0x80000000u | static_cast<std::uint32_t>(n)); }),
    };
    for (const auto& commands : sets) {
        ASSERT_EQ(commands.size(), 46u);
        for (std::size_t i = 0; i < commands.size(); ++i) {
            SCOPED_TRACE(std::string(name_of(commands[i])));
            EXPECT_EQ(commands[i].index(), i);
            const Fields fields = fields_of(commands[i]);
            // Filled beforehand so that the check for an empty string proves a successful parse
            // clears an old message.
            std::string error = "stale";
            const auto back = from_fields(fields, error);
            ASSERT_TRUE(back);
            EXPECT_EQ(error, "");
            EXPECT_EQ(*back, commands[i]);
            EXPECT_EQ(back->index(), i);
        }
    }
    static_assert(std::is_trivially_copyable_v<Command>);
    // Ten 32-bit fields with no padding: 10 * 4 = 40 bytes.
    static_assert(sizeof(TrackDrag) == 40);
}

TEST(Commands, NamesAndDefaults) {
    const auto names = command_names();
    ASSERT_EQ(names.size(), 46u);
    EXPECT_EQ(names[0], "bank_open");
    EXPECT_EQ(names[1], "loan_take");
    EXPECT_EQ(names[44], "building_reserve");
    EXPECT_EQ(names[45], "demolish_goods");
    EXPECT_EQ(names[42], "set_rule");
    const auto players = player_commands();
    // The player list is the full table without set_rule, which sits at index 42. Names after it
    // move down by one, so freight_stop is found at 42 here.
    ASSERT_EQ(players.size(), 45u);
    EXPECT_EQ(std::find(players.begin(), players.end(), "set_rule"), players.end());
    EXPECT_EQ(players[41], "portal_build");
    EXPECT_EQ(players[42], "freight_stop");

    std::string error;
    // Parses a bare name with no fields and turns the result back into text, so the lists below
    // pin names, order and default values together.
    const auto defaults = [&](std::string name) {
        const auto command = from_fields({name, {}}, error);
        EXPECT_TRUE(command) << name;
        return fields_of(*command).fields;
    };
    using F = std::vector<Field>;
    EXPECT_EQ(defaults("vehicle_buy"), (F{{"slot", 0}, {"model", 0}, {"cars", 2}}));
    EXPECT_EQ(defaults("set_speed"), (F{{"speed", 40}}));
    EXPECT_EQ(defaults("super_project_pick"), (F{{"project", 0}, {"flag", 0}, {"x", -1}, {"y", 0}, {"build_over", 0}}));
    EXPECT_EQ(defaults("track_drag"), (F{{"tool", 0},
                                         {"remove", 0},
                                         {"x", 0},
                                         {"ys", 0},
                                         {"view_level", 3},
                                         {"tunnel_level", 0},
                                         {"dir", -1},
                                         {"steps", 0},
                                         {"connect", 0},
                                         {"height", -1}}));
    EXPECT_EQ(defaults("building_remove"),
              (F{{"tool", 10}, {"variant", 0}, {"group", 0}, {"x", 0}, {"ys", 0}, {"view_level", 3}}));
    EXPECT_EQ(defaults("schedule_stop"), (F{{"slot", 0}, {"edit", 0}, {"row", 0}, {"value", 0}, {"extend", -1}}));
    EXPECT_TRUE(defaults("bank_open").empty());
    // The default written in the struct has to agree with the one that parsing fills in.
    EXPECT_EQ(std::get<TrackDrag>(Command{TrackDrag{}}).height, -1);
}

TEST(Commands, FromFieldsErrors) {
    struct Case {
        Fields fields;
        std::string error;
    };
    // Values arrive wider than 32 bits and are range-checked before the field name is looked up:
    // bank_open has no field x, yet 4294967296 is reported as out of range, while 1 is reported as
    // unknown. Names match exactly, including case and trailing spaces, and one bad field rejects
    // the command even when the others are valid.
    const Case cases[] = {
        {{"bank_open", {{"x", 1}}}, "command bank_open: unknown field 'x'"},
        {{"bank_open", {{"x", 4294967296}}}, "command bank_open: field 'x' = 4294967296 is outside the i32 range"},
        {{"set_speed", {{"speed", 2147483648}}},
         "command set_speed: field 'speed' = 2147483648 is outside the i32 range"},
        {{"set_speed", {{"speed", -2147483649}}},
         "command set_speed: field 'speed' = -2147483649 is outside the i32 range"},
        {{"track_drag", {{"y", 1}}}, "command track_drag: unknown field 'y'"},
        {{"demolish", {{"ys", 1}}}, "command demolish: unknown field 'ys'"},
        {{"set_speed", {{"speed", 5}, {"Speed", 1}}}, "command set_speed: unknown field 'Speed'"},
        {{"Set_Speed", {}}, "unknown command 'Set_Speed'"},
        {{"", {}}, "unknown command ''"},
        {{"set_speed ", {}}, "unknown command 'set_speed '"},
        // Names from outside reach the message only in printable form.
        {{"set_speed\n\x1b[2J", {}}, "unknown command 'set_speed\\x0a\\x1b[2J'"},
        {{"set_speed", {{"speed\r", 1}}}, "command set_speed: unknown field 'speed\\x0d'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        EXPECT_FALSE(from_fields(c.fields, error));
        EXPECT_EQ(error, c.error);
    }

    std::string error;
    // The lowest 32-bit value is still accepted; one less is refused in the table above.
    auto speed = from_fields({"set_speed", {{"speed", -2147483648}}}, error);
    ASSERT_TRUE(speed);
    EXPECT_EQ(std::get<SetSpeed>(*speed).speed, i32_min);
    // A repeated field is not an error: the later value replaces the earlier one.
    speed = from_fields({"set_speed", {{"speed", 10}, {"speed", 20}}}, error);
    ASSERT_TRUE(speed);
    EXPECT_EQ(std::get<SetSpeed>(*speed).speed, 20);
    // Fields in any order, the rest at their defaults.
    const auto buy = from_fields({"vehicle_buy", {{"cars", 5}, {"slot", 3}}}, error);
    ASSERT_TRUE(buy);
    EXPECT_EQ(std::get<VehicleBuy>(*buy), (VehicleBuy{.slot = 3, .model = 0, .cars = 5}));
}

TEST(Commands, Describe) {
    EXPECT_EQ(describe(BankOpen{}), "bank_open");
    EXPECT_EQ(describe(SetSpeed{}), "set_speed speed=40");
    EXPECT_EQ(describe(VehicleBuy{.slot = 3, .model = 7}), "vehicle_buy slot=3 model=7 cars=2");
    // An option number that belongs to no known rule is printed as the number; a known one is
    // printed by name, as in the next case.
    EXPECT_EQ(describe(SetRule{.option = -1, .value = 0}), "set_rule option=-1 value=0");
    EXPECT_EQ(describe(make_set_rule("tweak.no_tax", 1)), "set_rule option=tweak.no_tax value=1");
    EXPECT_EQ(name_of(DemolishGoods{}), "demolish_goods");
}

TEST(Commands, PackedNames) {
    const PackedName empty = make_name("");
    EXPECT_EQ(empty, PackedName{});
    const PackedName ab = make_name("AB");
    EXPECT_EQ(ab.length, 2);
    // Characters are packed lowest byte first: 65 + (66 << 8) = 16961.
    EXPECT_EQ(ab.t0, 'A' | 'B' << 8);
    const PackedName long_name = make_name("ABCDEFGHIJKLMNOPQRST");
    // Text is cut at 17 characters: four words of four, with 'Q' left over for a fifth.
    EXPECT_EQ(long_name.length, 17);
    EXPECT_EQ(name_text(long_name), "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(long_name.t4, 'Q');
    // A top byte of 0xFF makes the word negative; it still reads back.
    const PackedName high = make_name("\xff\xff\xff\xff");
    EXPECT_EQ(high.t0, -1);
    EXPECT_EQ(name_text(high), "\xff\xff\xff\xff");

    // The length is a command field and can hold any integer, so reading clamps it: a negative
    // length gives empty text and 40 is cut to the 17 characters stored.
    PackedName odd = long_name;
    odd.length = -3;
    EXPECT_EQ(name_text(odd), "");
    odd.length = 40;
    EXPECT_EQ(name_text(odd), "ABCDEFGHIJKLMNOPQ");

    const SetName company = make_set_name(1, "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(company.company, 1);
    // Company names hold 16 characters, one fewer than the general packed name.
    EXPECT_EQ(company.length, 16);
    EXPECT_EQ(name_text(company), "ABCDEFGHIJKLMNOP");
    // The explicit length 3 keeps the zero byte in the string; the stored length, not a
    // terminator, decides where a packed name ends.
    const std::string with_zero("A\0B", 3);
    EXPECT_EQ(name_text(make_set_name(0, with_zero)), with_zero);

    const SetRule rule = make_set_rule("tweak.cash_64bit", 1);
    // The option is the 32-bit FNV-1a hash of the rule's name kept in a signed field, hence the
    // cast. An unknown name is hashed just the same, so a bad name is not noticed when the command
    // is made.
    EXPECT_EQ(static_cast<std::uint32_t>(rule.option), vlm::sim::fnv1a32("tweak.cash_64bit"));
    EXPECT_EQ(make_set_rule("no.such.option", 0).option,
              static_cast<std::int32_t>(vlm::sim::fnv1a32("no.such.option")));
}

} // namespace
