/*
 * Checks the codec that decodes the 7168 bytes of AV.DAT into an AvImage, a game state beside the
 * raw bytes, and encodes it again. Most tests plant words at known offsets in random or all-zero
 * bytes, decode, perhaps change one member, encode and compare. The Members table ties layout
 * names to members of the state, so a manifest from a Python script can drive the first test field
 * by field. Patch mode has to keep whatever did not change, while finish mode also clears fixed
 * areas and stores a check value at offset 70.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/core/bytes.hpp>
#include <vlm/formats/format_error.hpp>
#include <vlm/save/av.hpp>

#include "test_support.hpp"

namespace {

using vlm::save::av_size;
using vlm::save::AvImage;
using vlm::save::AvWriteMode;
using vlm::sim::GameState;
using vlm::sim::PlaneRecord;
using vlm::sim::ShipRecord;
using Bytes = std::vector<std::uint8_t>;

// Builds a full-size file of arbitrary bytes. It can hold words no game would write, and that is
// useful: decoding has to accept them and patch mode has to give them back.
Bytes random_av(std::uint32_t seed) {
    const std::string text = vlm::test::random_bytes(av_size, seed);
    return {text.begin(), text.end()};
}

std::uint16_t word_at(const Bytes& bytes, std::size_t at) {
    return vlm::core::le16(bytes, at);
}

// Stores the low byte first, the order word_at reads: 0x0105 becomes 05 01. Both bytes must
// already exist, since nothing here grows or checks the vector.
void set_word(Bytes& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::int32_t int32_at(const Bytes& bytes, std::size_t at) {
    return static_cast<std::int32_t>(vlm::core::le32(bytes, at));
}

// Goes through the unsigned type so that the shift works on plain bits. For -12345 these are
// 0xFFFFCFC7: 0xCFC7 lands at `at` and 0xFFFF two bytes later.
void set_int32(Bytes& bytes, std::size_t at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    set_word(bytes, at, static_cast<std::uint16_t>(bits));
    set_word(bytes, at + 2, static_cast<std::uint16_t>(bits >> 16));
}

Bytes encode(const AvImage& image, AvWriteMode mode = AvWriteMode::patch) {
    return vlm::save::encode_av(image, mode);
}

// Every field of the game state that AV.DAT holds, by the name the file's layout gives it. The test
// reaches each member on its own, so a field the codec moves to or from a wrong place shows here
// even where a byte-for-byte round trip would hide it.
struct Member {
    // Both accessors use int64_t, which holds every signed and unsigned 32-bit value, so one loop
    // can treat flags, words and money alike.
    std::function<std::int64_t(const GameState&)> get;
    std::function<void(GameState&, std::int64_t)> set;
};

class Members {
public:
    Members();
    // Gives nullptr for an unknown name instead of failing, because the raw words of the manifest
    // must have no entry. The pointer leads into the map, so it must not outlive this object.
    const Member* find(const std::string& name) const {
        const auto it = members_.find(name);
        return it == members_.end() ? nullptr : &it->second;
    }

private:
    // `ref` is a generic lambda that gives the member of a const or a mutable state.
    template <typename Ref>
    void add(const std::string& name, Ref ref) {
        // Both lambdas keep their own copy of `ref`, since they run after add has returned. Adding
        // a name twice replaces the first entry without notice, so names must be unique.
        members_[name] = {
            [ref](const GameState& s) { return static_cast<std::int64_t>(ref(s)); },
            [ref](GameState& s, std::int64_t v) {
                // `field` is a reference, so its type has to lose the & before it can be the
                // target of the cast. The cast narrows to whatever type the member has.
                auto& field = ref(s);
                field = static_cast<std::remove_reference_t<decltype(field)>>(v);
            },
        };
    }
    std::map<std::string, Member> members_;
};

// Maps a word index to its member. Record is deduced as const or not, so one switch serves reading
// and writing. With `auto&` all returns must have the same type, so a member of another type
// cannot be listed without a compile error. The index must stay in 0..23, as the loop in the
// Members constructor keeps it.
template <typename Record>
auto& plane_word(Record& p, std::size_t w) {
    // In the order of the record's 24 words.
    switch (w) {
    case 0:
        return p.active;
    case 1:
        return p.heading;
    case 2:
        return p.state;
    case 3:
        return p.timer;
    case 4:
        return p.x;
    case 5:
        return p.y;
    case 6:
        return p.level;
    case 7:
        return p.previous_x;
    case 8:
        return p.previous_y;
    case 9:
        return p.previous_level;
    case 10:
        return p.park_x;
    case 11:
        return p.park_y;
    case 12:
        return p.ground;
    case 13:
        return p.entry_x;
    case 14:
        return p.entry_y;
    case 15:
        return p.entry_level;
    case 16:
        return p.after_entry;
    case 17:
        return p.taxi_end_x;
    case 18:
        return p.taxi_end_y;
    case 19:
        return p.descent_x;
    case 20:
        return p.descent_y;
    case 21:
        return p.step_count;
    default:
        // Words 22 and 23 become spare[0] and spare[1]. Smaller indices are taken by the cases
        // above, so the subtraction cannot wrap.
        return p.spare[w - 22];
    }
}

// The same scheme for the ten words of a ship record. The default stands for word 9 but takes any
// larger index too, so a loop bound set too high would reach cargo again instead of failing.
template <typename Record>
auto& ship_word(Record& r, std::size_t w) {
    switch (w) {
    case 0:
        return r.in_use;
    case 1:
        return r.dock_x;
    case 2:
        return r.dock_y;
    case 3:
        return r.dock_direction;
    case 4:
        return r.entry_x;
    case 5:
        return r.entry_y;
    case 6:
        return r.inbound_heading;
    case 7:
        return r.edge_x;
    case 8:
        return r.edge_y;
    default:
        return r.cargo;
    }
}

// Covers the 17 ship words outside the records. Positions come as x, y pairs, first the present
// middle, front and back, then the previous ones. The default is word 16, the ship index that a
// later test examines at offset 6572.
template <typename Ships>
auto& ship_state_word(Ships& s, std::size_t w) {
    switch (w) {
    case 0:
        return s.phase;
    case 1:
        return s.middle.x;
    case 2:
        return s.middle.y;
    case 3:
        return s.heading;
    case 4:
        return s.units;
    case 5:
        return s.dock_counter;
    case 6:
        return s.front.x;
    case 7:
        return s.front.y;
    case 8:
        return s.back.x;
    case 9:
        return s.back.y;
    case 10:
        return s.previous_middle.x;
    case 11:
        return s.previous_middle.y;
    case 12:
        return s.previous_front.x;
    case 13:
        return s.previous_front.y;
    case 14:
        return s.previous_back.x;
    case 15:
        return s.previous_back.y;
    default:
        return s.ship_current;
    }
}

// Words 0 to 6 are single members and words 7 to 11 are lines[0] to lines[4]. The elements of
// lines must have the same type as the other members, or the return type cannot be deduced.
template <typename Project>
auto& project_word(Project& p, std::size_t w) {
    switch (w) {
    case 0:
        return p.state;
    case 1:
        return p.direction;
    case 2:
        return p.level;
    case 3:
        return p.start_x;
    case 4:
        return p.start_y;
    case 5:
        return p.head_x;
    case 6:
        return p.head_y;
    default:
        return p.lines[w - 7];
    }
}

// Fills the table that find searches. The names must match those in the manifest letter for
// letter, as a mismatch ends the first test with "no member for". Each lambda is generic, so the
// same expression gives a const reference for get and a mutable one for set.
Members::Members() {
    // clang-format off
    //   name in the file's layout        member of the game state
    add("vehicle_slot",           [](auto& s) -> auto& { return s.vehicle_slot; });
    add("year",                   [](auto& s) -> auto& { return s.year; });
    add("month",                  [](auto& s) -> auto& { return s.month; });
    add("day",                    [](auto& s) -> auto& { return s.day; });
    add("hour",                   [](auto& s) -> auto& { return s.hour; });
    add("sub_tick",               [](auto& s) -> auto& { return s.sub_tick; });
    add("weekday",                [](auto& s) -> auto& { return s.weekday; });
    add("economy_phase",          [](auto& s) -> auto& { return s.economy_phase; });
    add("year_overflow",          [](auto& s) -> auto& { return s.year_overflow; });
    add("milestone_level",        [](auto& s) -> auto& { return s.milestone_level; });
    add("track_milestone_level",  [](auto& s) -> auto& { return s.milestone2; });
    add("season",                 [](auto& s) -> auto& { return s.season; });
    add("land_valuation_running", [](auto& s) -> auto& { return s.valuation_running; });
    add("land_value_sum",         [](auto& s) -> auto& { return s.valuation_sum; });
    add("bank_rate",              [](auto& s) -> auto& { return s.interest_rate; });
    add("day_type",               [](auto& s) -> auto& { return s.day_type; });
    add("office_hours",           [](auto& s) -> auto& { return s.office_hours; });
    add("economy_index",          [](auto& s) -> auto& { return s.economy_index; });
    add("cash",                   [](auto& s) -> auto& { return s.cash; });
    add("min_cash",               [](auto& s) -> auto& { return s.min_cash; });
    // The layout's five asset values are spread over three members: entry 0 is land_holdings,
    // entries 1 to 3 are the state's asset_values one index lower, and entry 4 is portfolio_value.
    add("asset_values[0]",        [](auto& s) -> auto& { return s.land_holdings; });
    add("asset_values[1]",        [](auto& s) -> auto& { return s.asset_values[0]; });
    add("asset_values[2]",        [](auto& s) -> auto& { return s.asset_values[1]; });
    add("asset_values[3]",        [](auto& s) -> auto& { return s.asset_values[2]; });
    add("asset_values[4]",        [](auto& s) -> auto& { return s.portfolio_value; });
    add("other_expenses[0]",      [](auto& s) -> auto& { return s.park_investment; });
    add("other_expenses[1]",      [](auto& s) -> auto& { return s.purchase_expenses; });
    add("other_expenses[2]",      [](auto& s) -> auto& { return s.interest_paid; });
    add("loans",                  [](auto& s) -> auto& { return s.loans_total; });
    add("income_tax",             [](auto& s) -> auto& { return s.income_tax; });
    add("wealth_tax",             [](auto& s) -> auto& { return s.wealth_tax; });
    add("tax_due",                [](auto& s) -> auto& { return s.tax_due; });
    add("stammkapital",           [](auto& s) -> auto& { return s.share_capital; });
    add("profit",                 [](auto& s) -> auto& { return s.profit; });
    add("other_revenue[0]",       [](auto& s) -> auto& { return s.subsidiary_sales; });
    add("other_revenue[1]",       [](auto& s) -> auto& { return s.interest_income; });
    add("ytd",                    [](auto& s) -> auto& { return s.year_result; });
    // clang-format on
    const auto at = [](const std::string& base, std::size_t i) { return base + "[" + std::to_string(i) + "]"; };
    // `at` builds indexed names: at("av_words380", 2) is "av_words380[2]", and nesting adds a
    // second index. Loop variables are captured by value because the stored lambdas are called
    // after the loops have ended; a captured reference would dangle.
    for (std::size_t i = 0; i < 4; ++i)
        add(
            at("av_words380", i), [i](auto& s) -> auto& { return s.carried_words[i]; });
    for (std::size_t k = 0; k < 18; ++k)
        add(
            at("city_stats", k), [k](auto& s) -> auto& { return s.population[k]; });
    // Each of the 36 stocks adds 14 names: two prices, eleven history entries and the shares held,
    // 504 in all.
    for (std::size_t c = 0; c < 36; ++c) {
        add(
            at("stock_price", c), [c](auto& s) -> auto& { return s.share_price[c]; });
        add(
            at("stock_last_price", c), [c](auto& s) -> auto& { return s.last_price[c]; });
        for (std::size_t h = 0; h < 11; ++h)
            add(
                at(at("stock_history", c), h), [ c, h ](auto& s) -> auto& { return s.price_history[c][h]; });
        add(
            at("shares_held", c), [c](auto& s) -> auto& { return s.shares_held[c]; });
    }
    for (std::size_t g = 0; g < 5; ++g) {
        const std::string slot = at("loans_slot", g);
        add(
            slot + ".rate", [g](auto& s) -> auto& { return s.loans[g].rate; });
        add(
            slot + ".amount", [g](auto& s) -> auto& { return s.loans[g].amount; });
        add(
            slot + ".due", [g](auto& s) -> auto& { return s.loans[g].due; });
    }
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t w = 0; w < 12; ++w)
            add(
                at(at("super_projects", r), w),
                [ r, w ](auto& s) -> auto& { return project_word(s.super_projects[r], w); });
    // The layout numbers 36 values in one run where the state has three groups of twelve: entry 13
    // is cash_hist[1][1], and entry 35 is cash_hist[2][11].
    for (std::size_t i = 0; i < 36; ++i)
        add(
            at("cash_hist", i), [i](auto& s) -> auto& { return s.cash_hist[i / 12][i % 12]; });
    for (std::size_t m = 0; m < 12; ++m) {
        add(
            at("aktiva", m), [m](auto& s) -> auto& { return s.aktiva[m]; });
        add(
            at("expenses", m), [m](auto& s) -> auto& { return s.year_expenses[m]; });
        add(
            at("liabilities", m), [m](auto& s) -> auto& { return s.liabilities[m]; });
        add(
            at("capital", m), [m](auto& s) -> auto& { return s.capital[m]; });
        add(
            at("revenue", m), [m](auto& s) -> auto& { return s.revenue[m]; });
    }
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t k = 0; k < 36; ++k) {
            add(
                at(at("expense", c), k), [ c, k ](auto& s) -> auto& { return s.expenses[c][k]; });
            add(
                at(at("income", c), k), [ c, k ](auto& s) -> auto& { return s.income[c][k]; });
        }
    for (std::size_t p = 0; p < 2; ++p)
        for (std::size_t w = 0; w < 24; ++w)
            add(
                at(at("planes", p), w), [ p, w ](auto& s) -> auto& { return plane_word(s.planes[p], w); });
    for (std::size_t w = 0; w < 17; ++w)
        add(
            at("ship_state", w), [w](auto& s) -> auto& { return ship_state_word(s.ships, w); });
    // Reaches records[0] to records[4] without a check, so a state passed to these accessors must
    // hold at least five ships.
    for (std::size_t r = 0; r < 5; ++r)
        for (std::size_t w = 0; w < 10; ++w)
            add(
                at(at("ships", r), w), [ r, w ](auto& s) -> auto& { return ship_word(s.ships.records[r], w); });
}

// One manifest line: name, kind, byte offset and value, parted by white space, so a name cannot
// contain a blank. The kind decides how much of the word at `offset` belongs to the field and how
// its value is compared.
struct ManifestLine {
    std::string name, kind;
    std::size_t offset = 0;
    std::int64_t value = 0;
};

// "byte", "bool" and "bit0" count as 2 because each lives inside a 16-bit word; expect_written
// deals with them before it asks for the width.
std::size_t width_of(const std::string& kind) {
    return kind == "u32" || kind == "i32" ? 4 : 2;
}

// The bytes the encoder must leave after the member was set to `value`, from the bytes before.
void expect_written(Bytes& bytes, const ManifestLine& field, std::int64_t value) {
    const auto low16 = static_cast<std::uint16_t>(value);
    if (field.kind == "byte") {
        // A changed byte field takes over its whole word, with the high byte set to 0: 0x0105 with
        // the new value 6 becomes 0x0006. This holds only for a real change; an unchanged field
        // keeps its high byte.
        bytes[field.offset] = static_cast<std::uint8_t>(value);
        bytes[field.offset + 1] = 0;
    } else if (field.kind == "bool") {
        set_word(bytes, field.offset, value != 0 ? 1 : 0);
    } else if (field.kind == "bit0") {
        // Replaces bit 0 and leaves the other fifteen bits of the word: 0xFFFE with value 1
        // becomes 0xFFFF.
        bytes[field.offset] = static_cast<std::uint8_t>((bytes[field.offset] & 0xFE) | (value & 1));
    } else if (width_of(field.kind) == 4) {
        set_int32(bytes, field.offset, static_cast<std::int32_t>(value));
    } else {
        set_word(bytes, field.offset, low16);
    }
}

// Takes each mapped manifest line in both directions: the decoded member must equal the value the
// script noted, then a changed member must alter just its own bytes in the encoded file. Offsets
// and values come from the script and not from the codec, so an offset mistaken alike in decoder
// and encoder still shows.
TEST(AvCodec, EveryNamedFieldReachesItsMemberAndBack) {
    vlm::test::TempDir dir;
    const auto av = dir / "AV.DAT";
    const auto manifest = dir / "fields.txt";
    vlm::test::run_tool_ok({"python3", VLM_SAVE_TEST_DIR "/av_fields.py", av.string(), manifest.string(), "21"});
    const std::string text = vlm::test::read_file(av);
    const Bytes file(text.begin(), text.end());
    const AvImage image = vlm::save::decode_av(file);
    const Members members;

    // The Members constructor adds 37 single names, then 4 + 18 + 504 for carried words, city and
    // stocks, 15 + 24 + 36 + 60 for loans, projects, cash history and the tables of twelve, 216
    // for expense and income, and 48 + 17 + 50 for planes and ships. That makes 1029, the number
    // of mapped lines expected at the end.
    std::size_t mapped = 0, raw = 0;
    for (const std::string& line : vlm::test::lines_of(vlm::test::read_file(manifest))) {
        ManifestLine field;
        std::istringstream(line) >> field.name >> field.kind >> field.offset >> field.value;
        SCOPED_TRACE(line);
        // Looked up before the kind is tested, since a raw line has to find nothing.
        const Member* member = members.find(field.name);
        if (field.kind == "raw") {
            // The state has no member for it: the word travels in the raw bytes.
            EXPECT_EQ(member, nullptr);
            EXPECT_EQ(vlm::save::av_word(image, field.offset), field.value);
            ++raw;
            continue;
        }
        ASSERT_NE(member, nullptr) << "no member for " << field.name;
        ++mapped;
        const std::int64_t got = member->get(image.state);
        // The masks make the sign irrelevant: for a byte, a member of -1 agrees with 255 in the
        // manifest, and for words both sides are cut to 16 bits, so -2 agrees with 65534. Flags
        // and i32 values are compared as they stand.
        if (field.kind == "byte")
            EXPECT_EQ(got & 0xFF, field.value); // the state may keep the byte signed
        else if (field.kind == "u16" || field.kind == "i16")
            EXPECT_EQ(got & 0xFFFF, field.value & 0xFFFF); // the state may keep the word unsigned
        else if (field.kind == "u32")
            EXPECT_EQ(got & 0xFFFFFFFF, field.value);
        else
            EXPECT_EQ(got, field.value);

        // Written back alone, the new value lands at the field's place and nowhere else.
        const std::int64_t changed = field.kind == "bool" || field.kind == "bit0" ? !field.value
                                     : field.kind == "byte"                       ? field.value ^ 0x11
                                                                                  : field.value ^ 0x1111;
        // The new value differs from the old one in each case: flags flip, a byte 0x05 becomes
        // 0x14, and a word 0x1234 becomes 0x0325, which alters both of its bytes. A fresh copy for
        // each line keeps earlier changes out of the comparison.
        AvImage copy = image;
        member->set(copy.state, changed);
        // Starting from the untouched file and editing one field makes the comparison catch a
        // stray write anywhere in the 7168 bytes.
        Bytes expected = file;
        expect_written(expected, field, changed);
        EXPECT_EQ(encode(copy), expected);
    }
    // Every offset of the layout was listed, and those the state lacks are few.
    EXPECT_EQ(mapped, 1029u);
    // Giving one of these words a member moves its line from this count to the other, so both
    // numbers change together.
    EXPECT_EQ(raw, 6u);
}

// Words that the state holds only in part, such as a flag stored as 0x0200, have to survive too,
// so the encoder cannot rebuild the file from the state alone.
TEST(AvCodec, PatchModeGivesTheFileBack) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes file = random_av(seed);
        EXPECT_EQ(encode(vlm::save::decode_av(file)), file);
    }
}

TEST(AvCodec, RefusesOtherSizes) {
    for (const std::size_t size : {std::size_t{0}, av_size - 1, av_size + 1}) {
        const Bytes bytes(size);
        try {
            (void)vlm::save::decode_av(bytes);
            // Reached only when decode_av returned; without it, a codec that accepts a wrong size
            // would pass unnoticed.
            ADD_FAILURE() << size;
        } catch (const vlm::formats::FormatError& error) {
            EXPECT_EQ(std::string(error.what()), "AV.DAT: expected 7168 bytes, got " + std::to_string(size));
        }
    }
}

// The state can hold more money than the signed 32 bits of the file. Cutting off the upper bits
// would turn 5,000,000,000 into 705,032,704, so the encoder has to stop at 2,147,483,647. Values
// at or inside the limits go through unchanged.
TEST(AvCodec, MoneyIsClampedTo32Bits) {
    struct Case {
        std::int64_t cash;
        std::int32_t written;
    };
    const Case cases[] = {
        {5'000'000'000, std::numeric_limits<std::int32_t>::max()},
        {-5'000'000'000, std::numeric_limits<std::int32_t>::min()},
        {2'147'483'647, 2'147'483'647},
        {-12'345, -12'345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cash);
        AvImage image = vlm::save::decode_av(random_av(3));
        image.state.cash = c.cash;
        image.state.cash_hist[2][11] = c.cash;
        const Bytes file = encode(image);
        EXPECT_EQ(int32_at(file, 5044), c.written);
        // The last of the 36 history entries lies at 5040, directly before the cash at 5044.
        EXPECT_EQ(int32_at(file, 4900 + 4 * 35), c.written);
        EXPECT_EQ(vlm::save::decode_av(file).state.cash, c.written);
    }
}

// Stores one word, decodes it, sets the member and looks at the word encode gives. Setting the
// same value again must not tidy the word; only a real change may rewrite it.
TEST(AvCodec, PartialWordsKeepTheirOtherBits) {
    // The vehicle slot is the low byte of word 2, the land valuation flag the word at 372, the
    // game-over flag bit 0 of word 20: a field that does not change leaves the whole word alone.
    struct Case {
        std::size_t offset;
        std::uint16_t stored;
        std::int64_t decoded, set;
        std::uint16_t written;
    };
    // At 372 the word 0x0200 reads as 1: it stays when the flag is set to 1 again and becomes 0
    // when cleared, while a flag raised from 0 writes 1. At 18 the low byte 0xFF reads as -1 and
    // the 0x77 above it stays. At 4766 the word is signed, and 70000, which is 0x11170, is written
    // as its low 16 bits, 0x1170.
    const Case cases[] = {
        {2, 0x0105, 5, 5, 0x0105},         {2, 0x0105, 5, 6, 0x0006},   {372, 0x0200, 1, 1, 0x0200},
        {372, 0x0200, 1, 0, 0x0000},       {372, 0x0000, 0, 1, 0x0001}, {20, 0xFFFE, 0, 1, 0xFFFF},
        {20, 0xFFFF, 1, 0, 0xFFFE},        {20, 0x0001, 1, 1, 0x0001},  {18, 0x77FF, -1, -1, 0x77FF},
        {4766, 0xFFFE, -2, 70000, 0x1170},
    };
    const Members members;
    // Needs an entry for each offset used above, spelled as in the Members table: at() throws for
    // a missing offset, and the result of find is dereferenced without a check.
    const std::map<std::size_t, std::string> names = {{2, "vehicle_slot"},
                                                      {372, "land_valuation_running"},
                                                      {20, "year_overflow"},
                                                      {18, "economy_phase"},
                                                      {4766, "bank_rate"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.stored << " -> " << c.set);
        const Member& member = *members.find(names.at(c.offset));
        Bytes file = random_av(4);
        set_word(file, c.offset, c.stored);
        AvImage image = vlm::save::decode_av(file);
        EXPECT_EQ(member.get(image.state), c.decoded);
        member.set(image.state, c.set);
        EXPECT_EQ(word_at(encode(image), c.offset), c.written);
    }
}

// The layout has five ship records, so with eight ships an index of 6 cannot be stored and becomes
// 4. With exactly five records even 7 passes unchanged: the limit applies to states that outgrew
// the file, not to odd values the file itself may hold.
TEST(AvCodec, ShipIndexBeyondTheFileIsWrittenAsTheLast) {
    struct Case {
        std::size_t ships;
        std::int16_t current, written;
    };
    const Case cases[] = {{8, 6, 4}, {8, 4, 4}, {8, 3, 3}, {5, 3, 3}, {5, 7, 7}, {6, -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ships << " ships, current " << c.current);
        AvImage image = vlm::save::decode_av(random_av(5));
        image.state.ships.records.resize(c.ships);
        image.state.ships.ship_current = c.current;
        EXPECT_EQ(static_cast<std::int16_t>(word_at(encode(image), 6572)), c.written);
        // Only the file gets the lowered index; the state in memory keeps its own.
        EXPECT_EQ(image.state.ships.ship_current, c.current);
    }
}

// Decoding does not judge a date: month 13 is read as it is, reported by check_game_state, and
// written back byte for byte.
TEST(AvCodec, DatesAreCarriedForTheStateCheckToJudge) {
    struct Case {
        std::uint16_t year, month, day;
        std::string verdict; // empty: a valid state
    };
    const Case cases[] = {
        {4, 2, 29, ""},
        {100, 2, 29, ""}, // every fourth year leaps, centuries too
        {5, 2, 29, "day 29 outside 1..28 (year 5 month 2)"},
        {7, 13, 1, "month 13 outside 1..12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        // All other words are 0, which the state check accepts, so a verdict can come only from
        // the date.
        Bytes file(av_size, 0);
        set_word(file, 6, c.year);
        set_word(file, 8, c.month);
        set_word(file, 10, c.day);
        const AvImage image = vlm::save::decode_av(file);
        EXPECT_EQ(image.state.day, c.day);
        EXPECT_EQ(vlm::sim::check_game_state(image.state).value_or(""), c.verdict);
        EXPECT_EQ(encode(image), file);
    }
}

TEST(AvCodec, TooFewRecordsCannotBeEncoded) {
    AvImage image = vlm::save::decode_av(random_av(6));
    image.state.planes.resize(1);
    EXPECT_THROW(encode(image), vlm::formats::FormatError);
    // Where encode throws, the check value of the same image is simply 0.
    EXPECT_EQ(vlm::save::av_check_value(image), 0);
}

TEST(AvCodec, FinishClearsTheAreasAndStoresTheCheckValue) {
    const Bytes file = random_av(7);
    const AvImage image = vlm::save::decode_av(file);
    const Bytes patched = encode(image, AvWriteMode::patch);
    const Bytes finished = encode(image, AvWriteMode::finish);
    EXPECT_EQ(patched, file);
    // clang-format off
    //  first   last: the areas the original game clears, the check value's word inside 70..83
    const std::pair<std::size_t, std::size_t> cleared[] = {
        {72, 83}, {128, 129}, {140, 141}, {192, 199}, {202, 205}, {290, 293}, {296, 301}, {312, 315},
        {324, 327}, {352, 359}, {364, 367}, {378, 379}, {390, 395}, {3702, 3705}, {3738, 3741},
        {4776, 4777}, {4858, 4883}, {4896, 4899}, {6880, 7167},
    };
    // clang-format on
    Bytes expected = file;
    // Both ends belong to the area, hence the <=: {72, 83} clears twelve bytes.
    for (const auto& [first, last] : cleared)
        for (std::size_t i = first; i <= last; ++i)
            expected[i] = 0;
    // The check value is taken from the image before clearing, yet the finished file must give the
    // same one when it is decoded again. So the sum may not depend on any byte in the cleared
    // areas.
    set_word(expected, 70, vlm::save::av_check_value(image));
    EXPECT_EQ(finished, expected);
    EXPECT_EQ(vlm::save::av_check_value(vlm::save::decode_av(finished)), word_at(finished, 70));
}

TEST(AvCodec, CheckValueAgreesWithPython) {
    vlm::test::TempDir dir;
    std::string expected;
    std::vector<std::string> argv = {
        "python3", "-c",
        "import struct, sys\n"
        "for path in sys.argv[1:]:\n"
        "    b = open(path, 'rb').read()\n"
        "    year, = struct.unpack_from('<H', b, 6)\n"
        "    w52, day = struct.unpack_from('<HH', b, 52)[0], struct.unpack_from('<H', b, 10)[0]\n"
        "    s25, s21 = struct.unpack_from('<bb', b, 25)[0], struct.unpack_from('<b', b, 21)[0]\n"
        "    cash, = struct.unpack_from('<i', b, 5044)\n"
        "    rem = abs(cash) % 10000 * (1 if cash >= 0 else -1)\n"
        "    print((year % 10 + w52 + day + s25 + s21 + rem) % 65536)\n"};
    // The script sums the bytes of finished files on its own. Python's % follows the sign of the
    // divisor, so -12345 % 10000 would be 7655; the script takes abs and puts the sign back to get
    // -2345, the remainder C++ gives.
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        AvImage image = vlm::save::decode_av(random_av(seed));
        // Even seeds get a negative cash whatever the random bytes hold, seed 2 for example
        // -24,691,358. The largest amount, 148,148,148 for seed 12, still fits 32 bits and is not
        // clamped.
        if (seed % 2 == 0) image.state.cash = -static_cast<std::int64_t>(seed) * 12'345'679;
        const Bytes finished = encode(image, AvWriteMode::finish);
        const auto path = dir / ("AV" + std::to_string(seed) + ".DAT");
        vlm::test::write_file(path, std::string(finished.begin(), finished.end()));
        argv.push_back(path.string());
        // The script prints one line per path in argument order, so this text has to grow in step
        // with argv.
        expected += std::to_string(word_at(finished, 70)) + "\n";
    }
    EXPECT_EQ(vlm::test::run_tool_ok(argv), expected);
}

// With year 12, day 3 and the other bytes 0, the sum is 12 % 10 + 3 = 5 plus the last four digits
// of the cash with their sign. 12,345 gives 5 + 2,345 = 2,350, and -12,345 gives -2,340, stored as
// 65,536 - 2,340 = 63,196.
TEST(AvCodec, CheckValueSums) {
    struct Case {
        std::int32_t cash;
        std::uint16_t check;
    };
    const Case cases[] = {{-12'345, 63'196}, {12'345, 2'350}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cash);
        Bytes file(av_size, 0);
        set_word(file, 6, 12);
        set_word(file, 10, 3);
        set_int32(file, 5044, c.cash);
        const AvImage image = vlm::save::decode_av(file);
        EXPECT_EQ(vlm::save::av_check_value(image), c.check);
        EXPECT_EQ(word_at(encode(image, AvWriteMode::finish), 70), c.check);
    }
}

// The name fills 16 bytes at offset 32. Trailing blanks and NULs are dropped, a NUL between
// letters stays, and a name of 16 letters needs no terminator.
TEST(AvCodec, Name) {
    struct Case {
        std::string field, name;
    };
    // The explicit lengths matter, as a string built from a plain literal would end at its first
    // NUL. Each field needs at least 16 characters, because copy_n takes that many.
    const Case cases[] = {
        {"Hafenstadt A     ", "Hafenstadt A"},
        {std::string(16, '\0'), ""},
        {"Neu Berg" + std::string(8, ' '), "Neu Berg"},
        {"ABC" + std::string(13, '\0'), "ABC"},
        {std::string("A\0B", 3) + std::string(13, ' '), std::string("A\0B", 3)},
        {"0123456789ABCDEF", "0123456789ABCDEF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(av_size, 0);
        std::copy_n(c.field.begin(), 16, file.begin() + 32);
        EXPECT_EQ(vlm::save::av_name(vlm::save::decode_av(file)), c.name);
    }
}

// A word needs two bytes, so 7166 is the last offset allowed, and 7167 is refused although that
// byte exists. av_set_word returns the offset just after the word.
TEST(AvCodec, WordsInsideTheFileOnly) {
    AvImage image = vlm::save::decode_av(random_av(8));
    EXPECT_EQ(vlm::save::av_set_word(image, 7166, 0xBEEF), 7168u);
    EXPECT_EQ(vlm::save::av_word(image, 7166), 0xBEEF);
    EXPECT_EQ(image.raw[7167], 0xBE);
    // The two largest offsets aim at overflow: offset + 2 would wrap to 0 and 1 and slip through a
    // test such as offset + 2 <= 7168.
    const std::size_t refused[] = {7167, 7168, std::numeric_limits<std::size_t>::max() - 1,
                                   std::numeric_limits<std::size_t>::max()};
    for (const std::size_t offset : refused) {
        SCOPED_TRACE(offset);
        EXPECT_THROW((void)vlm::save::av_word(image, offset), vlm::formats::FormatError);
        EXPECT_THROW(vlm::save::av_set_word(image, offset, 1), vlm::formats::FormatError);
    }
    // Adds no failure for a call that returns, since the loop above already demands an exception
    // for 7167, which is 0x1BFF.
    try {
        (void)vlm::save::av_word(image, 7167);
    } catch (const vlm::formats::FormatError& error) {
        EXPECT_EQ(std::string(error.what()), "AV.DAT word offset 0x1BFF outside the file");
    }
}

} // namespace
