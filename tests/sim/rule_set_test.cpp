/*
 * Checks the rule catalogue, whose rows give each key its range, default and source, and the
 * RuleSet that holds one value per row. Values come from built-in defaults or are decoded from two
 * table views, may be changed with set(), and go back to the views with apply(). PatternView
 * stands in for those views: its bytes follow from their offsets, so a test can work out the
 * expected value of a row by itself, and it reports access outside its ranges. Later tests compare
 * views before and after apply(), then load them again to prove the round trip. The last test
 * repeats this on the simulation's own table types.
 */
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/sim/city/city_tables.hpp>
#include <vlm/sim/rule_set.hpp>
#include <vlm/sim/transport/tables.hpp>

namespace {

using namespace vlm::sim;

// A table view over the data segment that holds only the given ranges (both ends included) and
// fails the test on any access outside them, filled with a byte pattern of the offset.
class PatternView {
public:
    // Every byte is filled, also those outside the ranges, which only limit access. Neighbouring
    // bytes differ by 7, so an offset wrong by one or a swapped byte order shows: offset 234 holds
    // 1641 mod 256 = 0x69 and offset 235 holds 0x70. The pattern repeats after 256 bytes, so an
    // error of exactly that distance would not show.
    explicit PatternView(std::vector<std::pair<int, int>> ranges) : ranges_(std::move(ranges)) {
        for (std::size_t i = 0; i < bytes_.size(); ++i)
            bytes_[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    std::uint8_t u8(int offset) const {
        // EXPECT_TRUE records the failure but lets the test run on, so the range is tested again
        // below to keep a bad offset from indexing the array.
        EXPECT_TRUE(covers(offset)) << "read outside the view at " << offset;
        return covers(offset) ? bytes_[static_cast<std::size_t>(offset)] : 0;
    }
    void set_u8(int offset, std::uint8_t byte) {
        EXPECT_TRUE(covers(offset)) << "write outside the view at " << offset;
        if (covers(offset)) bytes_[static_cast<std::size_t>(offset)] = byte;
    }
    bool covers(int offset) const {
        for (const auto& [first, last] : ranges_)
            if (offset >= first && offset <= last) return true;
        return false;
    }

private:
    std::vector<std::pair<int, int>> ranges_;
    // Spans all 65536 offsets of the segment, so an offset is used as the index without
    // translation.
    std::array<std::uint8_t, 65536> bytes_{};
};

// Both ends are included here: 3842..4005 is 164 bytes, or 82 words. The city view holds the same
// span, which is why a price row can be written to both.
PatternView transport_view() {
    return PatternView({{112, 783}, {3842, 4005}, {7218, 7729}, {14336, 15311}, {15812, 15871}, {18368, 19471}});
}

PatternView city_view() {
    // The city view's ranges exclude their ends.
    const std::pair<int, int> ends[] = {{510, 656},     {3842, 4006},   {4062, 4096},   {5680, 5702},   {6850, 6922},
                                        {7218, 7730},   {13660, 14124}, {14428, 14684}, {14736, 14808}, {15246, 15812},
                                        {15874, 15916}, {15916, 15992}, {21536, 22472}};
    std::vector<std::pair<int, int>> ranges;
    // Subtracting one turns an excluded end into the included one PatternView expects: {510, 656}
    // becomes 510..655.
    for (const auto& [first, end] : ends)
        ranges.emplace_back(first, end - 1);
    return PatternView(std::move(ranges));
}

using Range = std::pair<std::int64_t, std::int64_t>;

TEST(RuleCatalogue, Shape) {
    const auto& rows = rule_param_table();
    // The three counts per table below must add up to this one: 148 + 293 + 1042 = 1483. Adding a
    // row means changing the total and the count of its table. ASSERT stops the test here, before
    // front() and back() could meet an empty table.
    ASSERT_EQ(rows.size(), 1483u);
    EXPECT_EQ(rule_param_patterns().size(), 94u);
    int builtin = 0, transport = 0, city = 0;
    for (const auto& row : rows) {
        builtin += row.table == RuleParamTable::builtin;
        transport += row.table == RuleParamTable::transport;
        city += row.table == RuleParamTable::city;
        EXPECT_LE(row.min, row.max) << row.key;
    }
    EXPECT_EQ(builtin, 148);
    EXPECT_EQ(transport, 293);
    EXPECT_EQ(city, 1042);
    EXPECT_EQ(rows.front().key, "economy.newgame.cash");
    EXPECT_EQ(rows.back().key, "news.random.cooldown.3");
    EXPECT_EQ(rule_key_index().size(), 1483u);
    EXPECT_EQ(rule_params_slots().size(), 72u);
    EXPECT_EQ(builtin_values().size(), 63u);
}

TEST(RuleCatalogue, Rows) {
    // An index below the pattern's first one has no row, and keys match by exact text: "012" finds
    // nothing although model 12 exists.
    EXPECT_EQ(find_param_spec("economy.milestone.0.down"), nullptr);
    EXPECT_NE(find_param_spec("economy.milestone.5.down"), nullptr);
    EXPECT_EQ(find_param_spec("transport.model.012.fare"), nullptr);

    const auto* chance = find_param_spec("city.growth.chance.3.5");
    ASSERT_NE(chance, nullptr);
    EXPECT_EQ(chance->offset, 0x3998 + 3 * 8 + 5);
    EXPECT_EQ(chance->index, "n = 0..7, j = 0..7");
    EXPECT_EQ(chance->vanilla_source, "DS:0x3998 + 8n + j");
    EXPECT_EQ(chance->pattern, "city.growth.chance.<n>.<j>");

    const auto* follow = find_param_spec("news.7.follow_up_weeks");
    ASSERT_NE(follow, nullptr);
    // News keys count from 1 while the n of the source text counts from 0, so news.1 lies at the
    // base itself and news.3 at base + 2.
    EXPECT_EQ(find_param_spec("news.1.follow_up_weeks")->offset, 0x54da);
    EXPECT_EQ(follow->vanilla_source, "DS:0x54da + n, bits 0x1f");
    EXPECT_EQ(Range(follow->min, follow->max), Range(0, 31));
    // Two rows can share one byte, each owning other bits of it, so equal offsets are expected
    // here.
    EXPECT_EQ(find_param_spec("news.3.phase_op")->offset, find_param_spec("news.3.price_op")->offset);
    EXPECT_EQ(find_param_spec("news.3.price_op")->max, 3);
    // Pool entries count from 0 and are 3 bytes apart, which puts entry 2 at base + 6.
    EXPECT_EQ(find_param_spec("news.pool.2.event")->offset, 0x5421 + 6);
    EXPECT_EQ(find_param_spec("news.pool.2.event")->max, 149);
    EXPECT_EQ(find_param_spec("news.random.cooldown.2")->max, 63);
    EXPECT_EQ(find_param_spec("news.random.cooldown.2")->default_value, 26);

    const auto* price = find_param_spec("transport.model.12.fare");
    ASSERT_NE(price, nullptr);
    EXPECT_EQ(price->vanilla_source, "DS:0x0158 + 2m");
    EXPECT_EQ(find_param_spec("economy.newgame.cash")->vanilla_source, "built-in constant");
    // 81 price words of construction items, k = 0..80.
    EXPECT_NE(find_param_spec("construction.building_price.80"), nullptr);
    EXPECT_EQ(find_param_spec("construction.building_price.81"), nullptr);
    // 3842 + 2 * 80 = 4002, the last price word that has a row.
    EXPECT_EQ(find_param_spec("construction.building_price.80")->offset, 4002);

    // The range of a bit field is its mask shifted down to bit 0: 0x60 has two bits set, so it
    // holds 0..3 wherever those bits stand in the byte.
    EXPECT_EQ(type_range(RuleParamType::bits, 0x60), Range(0, 3));
    EXPECT_EQ(type_range(RuleParamType::bits, 0xc0), Range(0, 3));
    EXPECT_EQ(type_range(RuleParamType::bits, 0x07), Range(0, 7));
    // The value 9 names no type; the text function must still answer instead of failing.
    EXPECT_EQ(rule_param_type_text(static_cast<RuleParamType>(9)), "?");
    EXPECT_EQ(rule_param_table_text(RuleParamTable::city), "exe");
}

TEST(RuleCatalogue, DivisorsAndRingCountsCannotStall) {
    for (const char* key : {"city.growth.step_cost", "economy.tax.income_divisor", "market.fee_divisor",
                            "construction.remove_divisor", "transport.running_cost.interval"}) {
        SCOPED_TRACE(key);
        EXPECT_GE(find_param_spec(key)->min, 1);
    }
    // These rows are narrower than their type: a u8 could hold 255, but the catalogue stops at
    // 128, and set() must go by the row.
    for (const char* key : {"city.material.radius", "city.tower.storey_radius"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(find_param_spec(key)->min, 0);
        EXPECT_EQ(find_param_spec(key)->max, 128);
    }
    RuleSet rules = RuleSet::vanilla(nullptr, nullptr, Currency::dm);
    std::string error;
    EXPECT_FALSE(rules.set("city.growth.step_cost", 0, &error));
    EXPECT_EQ(error, "city.growth.step_cost = 0 is outside 1..32767 (i16)");
    EXPECT_FALSE(rules.set("city.material.radius", 255, &error));
    EXPECT_EQ(error, "city.material.radius = 255 is outside 0..128 (u8)");
}

TEST(RuleCatalogue, EveryTableRowLiesInsideItsView) {
    const PatternView transport = transport_view();
    const PatternView city = city_view();
    for (const auto& row : rule_param_table()) {
        if (row.table == RuleParamTable::builtin) continue;
        const PatternView& view = row.table == RuleParamTable::transport ? transport : city;
        const int width = type_width(row.type);
        // Each byte of a value is tested, since a word may start inside a range and end outside
        // it. Calling covers() instead of u8() lets the failure name the row.
        for (int b = 0; b < width; ++b)
            EXPECT_TRUE(view.covers(row.offset + b)) << row.key;
    }
}

TEST(RuleParams, DefaultsMatchTheBuiltinRows) {
    const RuleSet rules = RuleSet::vanilla(nullptr, nullptr, Currency::dm);
    EXPECT_EQ(rules.params(), RuleParams{});
    RuleParams params;
    for (const auto& row : rule_param_table()) {
        if (row.table != RuleParamTable::builtin) continue;
        const auto& slot = rule_params_slots().at(row.pattern);
        // Finds a row's place in its array. Key and pattern agree up to the first '<', so that
        // position in the key is where its number starts, and stoi stops at the next non-digit.
        // The first number in the index text is then subtracted: news.random.cooldown.3 counts
        // from 1 and gives 3 - 1 = 2. A slot with one value must skip this, as a pattern without
        // '<' would make substr throw.
        const std::size_t index = slot.count == 1
                                      ? 0
                                      : static_cast<std::size_t>(std::stoi(row.key.substr(row.pattern.find('<'))) -
                                                                 std::stoi(row.index.substr(row.index.find('=') + 2)));
        EXPECT_EQ(slot.first(params)[index], row.default_value) << row.key;
    }
    // Literal values, so that the same mistake made in both the catalogue and RuleParams is still
    // noticed.
    EXPECT_EQ(params.economy_milestone_down[0], 90000000);
    EXPECT_EQ(params.news_random_cooldown[2], 52);
}

TEST(RuleSet, VanillaWithoutViews) {
    const RuleSet rules = RuleSet::vanilla(nullptr, nullptr, Currency::dm);
    ASSERT_EQ(rules.values.size(), 1483u);
    EXPECT_FALSE(rules.exe_loaded);
    EXPECT_EQ(rules.get("economy.newgame.cash"), 12500000);
    EXPECT_EQ(rules.find("market.company.35.volatility"), 10);
    // A row whose table is not loaded and a key that does not exist both answer nullopt; the text
    // tells them apart, listing the first with "=?".
    EXPECT_EQ(rules.get("transport.model.0.price"), std::nullopt);
    EXPECT_EQ(rules.get("no.such.key"), std::nullopt);

    const std::string text = rules.text(RuleOptions{});
    EXPECT_TRUE(text.starts_with("velmora-rules 3\nexe=0\neconomy.newgame.cash=12500000\n"));
    std::size_t unknown = 0;
    for (std::size_t at = text.find("=?\n"); at != std::string::npos; at = text.find("=?\n", at + 1))
        ++unknown;
    // Every row that is not built in lacks a value here: 1483 - 148 = 1335.
    EXPECT_EQ(unknown, 1335u);
    EXPECT_NE(text.find("\ntransport.model.54.price=?\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nnews.random.cooldown.3=52\n"));
    // A fixed digest: a changed default that reaches the fingerprint fails here, even where no
    // other test looks at that row.
    EXPECT_EQ(rules.fingerprint(RuleOptions{}),
              "sha256:cb26ace7e208e340351601e2b644f5542488e200f7b6bed1892ebc8cfd59c81d");
    EXPECT_EQ(RuleSet::vanilla_fingerprint(nullptr, nullptr, Currency::dm), rules.fingerprint(RuleOptions{}));
}

TEST(RuleSet, TextListsTheActiveOptions) {
    const RuleSet rules = RuleSet::vanilla(nullptr, nullptr, Currency::dm);
    RuleOptions options;
    options.tweak_monthly_payment = true;
    options.fix_land_last_row = true;
    const std::string text = rules.text(options);
    // Option lines follow the last row, and only for options that are on. The amount was not set
    // above, so the line shows its default.
    EXPECT_TRUE(text.ends_with("news.random.cooldown.3=52\noption.fix.land.last_row=1\noption.tweak.monthly_payment=1\n"
                               "option.tweak.monthly_payment.amount=5000000\n"));
    EXPECT_NE(rules.fingerprint(options), rules.fingerprint(RuleOptions{}));
    // A copy must give the same fingerprint, so nothing in it may depend on the object's identity.
    EXPECT_EQ(rules.fingerprint(options), RuleSet(rules).fingerprint(options));
}

TEST(RuleSet, CurrencyOverrides) {
    const RuleSet dollars = RuleSet::vanilla(nullptr, nullptr, Currency::dollars);
    EXPECT_EQ(dollars.get("economy.currency"), 1);
    EXPECT_EQ(dollars.get("market.price.week_down"), 133);
    // Two thirds of the 12500000 for Currency::dm, with the fraction dropped.
    EXPECT_EQ(dollars.params().economy_newgame_cash, 8333333);
    const RuleSet dm = RuleSet::vanilla(nullptr, nullptr, Currency::dm);
    EXPECT_EQ(dm.changed_keys(dollars).size(), 11u);
    EXPECT_EQ(dm.changed_keys(dollars).front(), "economy.newgame.cash");
    EXPECT_TRUE(dm.changed_keys(dm).empty());
    RuleSet shorter = dollars;
    // Only rows present in both sets are compared: with one value left, the other keys that differ
    // between the currencies are not reported.
    shorter.values.resize(1);
    EXPECT_EQ(dm.changed_keys(shorter), (std::vector<std::string>{"economy.newgame.cash"}));
    EXPECT_EQ(RuleSet::vanilla(nullptr, nullptr, Currency::dm_floppy).changed_keys(dm),
              (std::vector<std::string>{"economy.currency"}));
}

// Pins the order of the checks in set(): first the key, then the range, then whether the row's
// source is loaded. The message depends on it, as one call can break several rules at once.
TEST(RuleSet, SetChecksInOrder) {
    RuleSet rules = RuleSet::vanilla(nullptr, nullptr, Currency::dm);
    struct Case {
        std::string key;
        std::int64_t value;
        std::string error;
    };
    const Case cases[] = {
        {"no.such.key", 1, "unknown rule key 'no.such.key'"},
        {"bad\nkey", 1, "unknown rule key 'bad\\x0akey'"},
        // The range comes before the source test, also on a table row.
        {"transport.model.0.price", 70000, "transport.model.0.price = 70000 is outside 0..65535 (u16)"},
        {"transport.model.0.price", 100, "transport.model.0.price comes from the EXE, which is not loaded"},
        {"economy.newgame.map_divisor", 0, "economy.newgame.map_divisor = 0 is outside 1..32767 (i16)"},
        {"economy.currency", 4, "economy.currency = 4 is outside 0..3 (u8)"},
        {"economy.cash.max", 2147483648, "economy.cash.max = 2147483648 is outside -2147483648..2147483647 (i32)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::string error;
        EXPECT_FALSE(rules.set(c.key, c.value, &error));
        EXPECT_EQ(error, c.error);
        // The error pointer is optional, also when the call fails.
        EXPECT_FALSE(rules.set(c.key, c.value, nullptr));
    }
    // No refused call may leave a trace in the values.
    EXPECT_EQ(rules.values, RuleSet::vanilla(nullptr, nullptr, Currency::dm).values);

    // Success does not clear the string, so callers must go by the returned bool and not by an
    // empty message.
    std::string error = "untouched";
    EXPECT_TRUE(rules.set("economy.cash.min", -2147483648, &error));
    EXPECT_EQ(error, "untouched");
    // Written as a subtraction because 2147483648 does not fit an int, and a minus sign applies
    // only after the literal has its type.
    EXPECT_EQ(rules.params().economy_cash_min, -2147483647 - 1);
    EXPECT_TRUE(rules.set("market.company.3.volatility", 255));
    EXPECT_EQ(rules.params().market_company_volatility[3], 255);
    EXPECT_EQ(rules.changed_keys(RuleSet::vanilla(nullptr, nullptr, Currency::dm)),
              (std::vector<std::string>{"economy.cash.min", "market.company.3.volatility"}));
}

TEST(RuleSet, VanillaReadsTheViews) {
    const PatternView transport = transport_view();
    const PatternView city = city_view();
    const RuleSet rules = RuleSet::vanilla(&transport, &city, Currency::dm);
    EXPECT_TRUE(rules.exe_loaded);
    // Repeats PatternView's fill formula, so the expected values do not pass through the view.
    const auto byte = [](int offset) { return static_cast<std::uint8_t>(offset * 7 + 3); };
    for (int m : {0, 12, 54}) {
        const int at = 234 + 2 * m;
        // Words are stored low byte first: for model 0, bytes 0x69 and 0x70 give 0x7069 = 28777.
        EXPECT_EQ(rules.get("transport.model." + std::to_string(m) + ".price"), byte(at) | byte(at + 1) << 8);
    }
    const int profile = 0x395e + 5;
    // The demand profile is signed: the byte at 0x395e + 5 is 184, which must read as -72.
    EXPECT_EQ(rules.get("transport.demand.profile_a.5"), static_cast<std::int8_t>(byte(profile)));
    const int news = 0x5606 + 2;
    // The byte at this offset is 0x3b: its low three bits give 3, and bits 5 and 6 give 1.
    EXPECT_EQ(rules.get("news.3.phase_op"), byte(news) & 0x07);
    EXPECT_EQ(rules.get("news.3.price_op"), (byte(news) & 0x60) >> 5);
    const int price = 0x0f02 + 2 * 4;
    EXPECT_EQ(rules.get("construction.building_price.4"),
              static_cast<std::int16_t>(byte(price) | byte(price + 1) << 8));
    EXPECT_TRUE(rules.text(RuleOptions{}).starts_with("velmora-rules 3\nexe=1\n"));
    EXPECT_EQ(rules.text(RuleOptions{}).find("=?"), std::string::npos);

    // One view alone does not load the table rows.
    EXPECT_FALSE(RuleSet::vanilla(&transport, nullptr, Currency::dm).exe_loaded);
}

TEST(RuleSet, ApplyWritesTheRowsAndKeepsNeighbouringBits) {
    PatternView transport = transport_view();
    PatternView city = city_view();
    RuleSet rules = RuleSet::vanilla(&transport, &city, Currency::dm);
    ASSERT_TRUE(rules.set("news.3.phase_op", 5));
    ASSERT_TRUE(rules.set("news.3.price_op", 2));
    ASSERT_TRUE(rules.set("news.pool.4.group", 1));
    ASSERT_TRUE(rules.set("construction.building_price.4", -2));
    ASSERT_TRUE(rules.set("city.growth.chance.3.5", -7));
    ASSERT_TRUE(rules.set("transport.model.54.price", 0xBEEF));

    // The copies are taken after the set() calls and before apply(), since set() changes only the
    // rule set and the views change when apply() writes them.
    const PatternView transport_before = transport;
    const PatternView city_before = city;
    rules.apply(&transport, &city);

    const int news = 0x5606 + 2;
    // Both fields are replaced and the bits under 0x98 stay: 0x3b keeps 0x18, then 5 and 2 << 5
    // make 0x5d.
    EXPECT_EQ(city.u8(news), (city_before.u8(news) & ~0x67) | 5 | 2 << 5);
    const int pool = 0x5422 + 12;
    // The group fills the top two bits, so 1 is stored as 0x40 and the six bits below must
    // survive.
    EXPECT_EQ(city.u8(pool), (city_before.u8(pool) & 0x3f) | 0x40);
    // The price words reach both views; other city rows only the city view.
    const int price = 0x0f02 + 8;
    // -2 is the word 0xFFFE, stored low byte first.
    EXPECT_EQ(city.u8(price), 0xFE);
    EXPECT_EQ(city.u8(price + 1), 0xFF);
    EXPECT_EQ(transport.u8(price), 0xFE);
    EXPECT_EQ(transport.u8(price + 1), 0xFF);
    EXPECT_EQ(city.u8(0x3998 + 29), 0xF9);
    EXPECT_EQ(transport.u8(234 + 108), 0xEF);
    EXPECT_EQ(transport.u8(234 + 109), 0xBE);

    // Read back, the views give the same rule set; the bytes no row names are untouched.
    EXPECT_EQ(RuleSet::vanilla(&transport, &city, Currency::dm).values, rules.values);
    // The four spans left out are those where transport rows may write; any other covered byte
    // must keep its value. A new transport row elsewhere needs its span added here once its value
    // is changed above. ASSERT ends the test at the first difference instead of reporting
    // thousands.
    for (int offset = 0; offset < 65536; ++offset) {
        if (transport.covers(offset) && !(offset >= 3842 && offset <= 4005) && !(offset >= 112 && offset <= 783) &&
            !(offset >= 19204 && offset <= 19228) && !(offset >= 14686 && offset <= 14733)) {
            ASSERT_EQ(transport.u8(offset), transport_before.u8(offset)) << offset;
        }
    }

    // A rule set without the views writes nothing.
    PatternView untouched = city_view();
    const PatternView untouched_before = untouched;
    // Both views are passed, but this set was built without them and has no values for their rows,
    // so writing would put made-up bytes into the tables.
    RuleSet::vanilla(nullptr, nullptr, Currency::dm).apply(&transport, &untouched);
    for (int offset : {news, pool, price})
        EXPECT_EQ(untouched.u8(offset), untouched_before.u8(offset));
}

// The simulation's own table views, filled with the same byte pattern as the pattern views.
template <typename Tables>
Tables pattern_tables() {
    Tables tables;
    for (const auto& range : Tables::ranges) {
        std::vector<std::uint8_t> bytes;
        // The end is excluded here, unlike in PatternView. The ranges are filled one by one, and
        // complete() is asked only after the last.
        for (int offset = range.start; offset < range.end; ++offset)
            bytes.push_back(static_cast<std::uint8_t>(offset * 7 + 3));
        tables.fill(range.start, bytes);
    }
    EXPECT_TRUE(tables.complete());
    return tables;
}

TEST(RuleSet, WorksOnTheSimulationsTableViews) {
    auto transport = pattern_tables<vlm::sim::transport::Tables>();
    auto city = pattern_tables<vlm::sim::city::CityTables>();
    PatternView transport_pattern = transport_view();
    PatternView city_pattern = city_view();
    RuleSet rules = RuleSet::vanilla(&transport, &city, Currency::pounds);
    EXPECT_TRUE(rules.exe_loaded);
    // The same bytes must decode to the same values through either kind of view, so results from
    // the pattern views also hold for the real tables.
    EXPECT_EQ(rules.values, RuleSet::vanilla(&transport_pattern, &city_pattern, Currency::pounds).values);
    EXPECT_EQ(rules.get("economy.currency"), 2);

    ASSERT_TRUE(rules.set("construction.building_price.0", 1234));
    ASSERT_TRUE(rules.set("news.149.price_op", 3));
    ASSERT_TRUE(rules.set("transport.distance_factor.24", 99));
    rules.apply(&transport, &city);
    rules.apply(&transport_pattern, &city_pattern);
    for (const auto& row : rule_param_table()) {
        if (row.table == RuleParamTable::builtin) continue;
        // Compares every byte of every table row, not just the three changed ones, so a stray
        // write into another row is found too.
        for (int b = 0; b < type_width(row.type); ++b) {
            const auto offset = static_cast<std::uint32_t>(row.offset + b);
            if (row.table == RuleParamTable::transport)
                ASSERT_EQ(transport.u8(offset), transport_pattern.u8(static_cast<int>(offset))) << row.key;
            else
                ASSERT_EQ(city.u8(offset), city_pattern.u8(static_cast<int>(offset))) << row.key;
        }
    }
    // The price row must reach both tables; updating one alone would leave them with different
    // prices.
    EXPECT_EQ(transport.u16(0x0f02), 1234);
    EXPECT_EQ(city.u16(0x0f02), 1234);
    EXPECT_EQ(RuleSet::vanilla(&transport, &city, Currency::pounds).values, rules.values);
}

} // namespace
