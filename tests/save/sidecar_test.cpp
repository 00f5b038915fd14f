/*
 * Pins down how the VELMORA.JSON sidecar is read and written: defaults, limits, the exact wording
 * of notes and errors, and the byte layout of the output. Most tests build a JSON text, pass it
 * through read() and look at the resulting Sidecar; many then write it again with to_json() to
 * show that a round trip loses nothing. A text that cannot be used as a whole throws a
 * FormatError, while a faulty entry inside a usable text is dropped or replaced by a default,
 * often with a line in problems. Later tests cover the neighbouring pieces: rule options, the map
 * extension, the comparison of saved with installed mods, and the size-limited file reads that
 * need real files in a temporary directory.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vlm/formats/format_error.hpp>
#include <vlm/save/catalogue_extension.hpp>
#include <vlm/save/extended_records.hpp>
#include <vlm/save/file_read.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/save/sidecar.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace {

using vlm::save::Json;
using vlm::save::SavedMod;
using vlm::save::Sidecar;

// Throws FormatError when the text does not parse, holds too many values or has no object at its
// top level. Anything milder shows up in the problems of the returned sidecar.
Sidecar read(const std::string& text) {
    return Sidecar::from_json_text(text);
}

// Pastes the elements into the array unchecked, so the caller supplies the commas. The version
// matters: below 2, a record without an id is logged and not listed as a problem, so the default
// of 2 keeps such notes visible.
std::string mods_of(const std::string& elements, int version = 2) {
    return "{\"version\": " + std::to_string(version) + ", \"mods\": [" + elements + "]}";
}

// Gives no version, so the text reads as version 1; the handling of pending events tested here
// does not depend on it.
std::string events_of(const std::string& elements) {
    return "{\"pending_events\": [" + elements + "]}";
}

// Gives the empty list a type. A bare {} has none that EXPECT_EQ or the conditional operator could
// work with.
std::vector<std::string> no_problems() {
    return {};
}

// A text without a version counts as version 1 but is held and written as version 2. The expected
// text also fixes the order of the own members, the two-space indent, the final line break, and
// that empty optional members such as rules_hash and pending_events are left out.
TEST(Sidecar, AnEmptyObjectHasTheDefaults) {
    const Sidecar sidecar = read("{}");
    EXPECT_EQ(sidecar.version, 2u);
    EXPECT_EQ(sidecar.file_version, 1u);
    Sidecar expected;
    expected.file_version = 1;
    EXPECT_EQ(sidecar, expected);
    EXPECT_EQ(sidecar.to_json(), "{\n"
                                 "  \"format\": \"velmora-save\",\n"
                                 "  \"version\": 2,\n"
                                 "  \"release\": \"\",\n"
                                 "  \"vanilla\": true,\n"
                                 "  \"options\": {},\n"
                                 "  \"mods\": []\n"
                                 "}\n");
}

// Two kinds of refusal: text that is valid JSON but no object, and text the parser itself rejects.
// The parser's message must come through unchanged, so it is taken from Json::parse and not
// spelled out here.
TEST(Sidecar, RefusesWhatIsNoObject) {
    struct Case {
        std::string text;
        bool parser_error;
    };
    // The last two are easy to miss: an empty text is a parser error and not an empty object, and
    // text after a complete object is refused as well.
    const Case cases[] = {{"[]", false}, {"\"x\"", false}, {"7", false}, {"{", true}, {"", true}, {"{} x", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string expected = "VELMORA.JSON: the top level must be an object";
        if (c.parser_error) {
            try {
                (void)Json::parse(c.text);
            } catch (const vlm::formats::FormatError& error) {
                expected = error.what();
            }
        }
        try {
            (void)read(c.text);
            // Reached only when nothing was thrown; without it a sidecar that is wrongly accepted
            // would pass the test.
            ADD_FAILURE() << "read";
        } catch (const vlm::formats::FormatError& error) {
            EXPECT_EQ(std::string(error.what()), expected);
        }
    }
}

// The fullest sidecar the save library writes: the most catalogue rows, a piece on every cell,
// every further record at its limit, the most mod records and pending events.
std::string fullest_sidecar() {
    using vlm::sim::transport::MapLayers;
    // Filled through EXPECT and not ASSERT further down, because a gtest ASSERT returns without a
    // value and cannot stand in a function that returns a string.
    MapLayers layers;
    layers.unlimited = true;
    layers.catalogue.resize(MapLayers::max_rows * MapLayers::cell_levels);
    // The second term shifts the pattern by one every 4096 bytes. The first alone repeats every
    // 256, so bytes 0 and 4096 would both be 0; with it they are 0 and 1.
    for (std::size_t i = 0; i < layers.catalogue.size(); ++i)
        layers.catalogue[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
    for (int y = 0; y < MapLayers::size; ++y)
        for (int x = 0; x < MapLayers::size; ++x) {
            // Twice the index plus one is odd, so it stays different from 0 for each cell even
            // after narrowing to 16 bits.
            layers.set_catalogue_index(x, y, static_cast<std::uint16_t>(2 * MapLayers::cell_index(x, y) + 1));
            layers.set_piece_entry(x, y, 0x8fff);
        }
    // Comes after the last cell is set and before the layers are stored, so that the counts match
    // the cells that go into the set.
    layers.recount_uses();
    vlm::save::SaveSet set(vlm::save::SetKind::save);
    EXPECT_TRUE(vlm::save::store_map_layers(layers, set));

    vlm::sim::GameState state;
    // The record lists are sized by the library's own limits, so raising one of these constants
    // makes the text grow and can fail the ratio checks in the test that uses it.
    state.ships.records.resize(vlm::save::max_ship_records);
    state.ships.ship_current = 999;
    state.planes.resize(vlm::save::max_plane_records);
    state.cash = state.min_cash = vlm::save::max_cash_value;
    set.set_av(vlm::save::AvImage{state, {}}, vlm::save::AvWriteMode::finish);

    vlm::sim::transport::Network network;
    for (auto& row : network.freight_stops.stops)
        row.fill(7);
    for (auto& origin : network.freight_stops.origins)
        origin = {1, 2, 1};
    // Starts past the original vehicles: only the slots beyond them are given a model here.
    for (std::size_t slot = vlm::sim::transport::Network::original_vehicles; slot < network.vehicles.size(); ++slot)
        network.vehicles[slot].model = 1;
    auto& buses = network.extra_bus_data;
    buses.turn.fill(1);
    buses.junction_choice.fill(1);
    buses.diagram_vehicle = 60;
    set.write_network(network);

    // A reference into the set, so the mods and events join what the calls above have put into the
    // same sidecar. With a copy, the changes would not reach the set.
    Sidecar& sidecar = set.sidecar();
    for (std::size_t i = 0; i < vlm::save::sidecar_max_mods; ++i) {
        // Each optional member is given a value that is really written: an error count above 0,
        // and a suspension reason, which turns the null into an object. The ids differ because a
        // repeated id would be dropped on reading.
        SavedMod mod;
        mod.id = "mod" + std::to_string(i);
        mod.remake_only = true;
        mod.settings.set("level", Json::from_int(3));
        mod.suspended_reason = "error";
        mod.errors = 5;
        sidecar.mods.push_back(std::move(mod));
    }
    // A name and a depth other than 0 make the event as large as it gets: the object, the hook,
    // the argument array, its four numbers, the name and the depth are nine values.
    for (std::size_t i = 0; i < vlm::save::sidecar_max_events; ++i)
        sidecar.pending_events.push_back({vlm::sim::HookId::mod_event, {1, 2, 3, 4}, "mod0.tick", 1});
    return sidecar.to_json();
}

// Counts the value itself and, recursively, all it contains; keys are not counted. For {"a":[1,2]}
// that is the object, the array and two numbers, so 4. This has to match the way the reader counts
// towards its limit.
std::size_t value_count(const Json& value) {
    std::size_t count = 1;
    for (const Json& item : value.items())
        count += value_count(item);
    return count;
}

// Ties the value limit to what the library can write itself. When a new record makes the fullest
// sidecar larger, this test tells that the limit has to move with it.
TEST(Sidecar, HoldsTheFullestOwnSidecarFourTimesAndNoMore) {
    const std::string text = fullest_sidecar();
    const std::size_t values = value_count(Json::parse(text));
    EXPECT_GE(vlm::save::sidecar_max_values, 4 * values);
    // Whole-number form of limit < 4.5 * values. Together with the line above and a limit of
    // 750000, the fullest sidecar must hold from 166667 to 187500 values.
    EXPECT_LT(2 * vlm::save::sidecar_max_values, 9 * values);
    EXPECT_NO_THROW(read(text));
}

// Checks both sides of the limit: exactly that many values are read, one more is refused as a
// whole and not cut short.
TEST(Sidecar, RefusesMoreValuesThanTheLimit) {
    const std::size_t limit = vlm::save::sidecar_max_values;
    struct Case {
        std::size_t values; // in all, the top-level object included
        bool refused;
    };
    for (const Case c : {Case{limit, false}, Case{limit + 1, true}}) {
        SCOPED_TRACE(c.values);
        // An object holding one array of small numbers: the cheapest values a text can hold.
        std::string text = "{\"many\":[";
        // The object and the array are two of the values, so 750000 in all leaves 749998 numbers.
        // Adding 2 to i, and not subtracting it from the unsigned count, rules out a wrap below
        // zero.
        for (std::size_t i = 0; i + 2 < c.values; ++i)
            text += i == 0 ? "0" : ",0";
        text += "]}";
        if (!c.refused) {
            EXPECT_EQ(read(text).extra.find("many")->items().size(), c.values - 2);
            continue;
        }
        try {
            (void)read(text);
            ADD_FAILURE() << "read";
        } catch (const vlm::formats::FormatError& error) {
            EXPECT_EQ(std::string(error.what()), "VELMORA.JSON: more than 750000 values");
        }
    }
}

// Raw bytes of the text must not reach the message, where an escape byte could act on a terminal.
// They appear as a backslash, an x and two hex digits.
TEST(Sidecar, QuotesBytesOfTheTextAsPrintable) {
    struct Case {
        std::string text, error;
    };
    // The second text starts with a UTF-8 byte order mark, which is refused at its first byte and
    // not skipped. In the third, column 9 is the byte after the backslash, and the message shows
    // the backslash followed by the escaped byte.
    const Case cases[] = {
        {"\x1b[31m{}", "JSON 1:1: unexpected character '\\x1b'"},
        {"\xef\xbb\xbf{}", "JSON 1:1: unexpected character '\\xef'"},
        {"{\"a\": \"\\\x07\"}", "JSON 1:9: bad escape '\\\\x07'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        try {
            (void)read(c.text);
            ADD_FAILURE() << "read";
        } catch (const vlm::formats::FormatError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
}

// file_version is what the text says, version is what will be written: the larger of file_version
// and 2. A newer version is therefore never lowered by loading and saving, while an older one is
// raised.
TEST(Sidecar, Versions) {
    struct Case {
        std::string member; // empty: no "version"
        std::uint32_t file_version, version;
    };
    // Only a number written as an integer counts, so 2.0, 5e9 and "2" all read as version 1, like
    // a missing member. Integers out of range are clamped: -5 becomes 0 and 5000000000 becomes
    // 4294967295.
    const Case cases[] = {
        {"", 1, 2},     {"1", 1, 2},    {"2", 2, 2},
        {"3", 3, 3},    {"-5", 0, 2},   {"\"2\"", 1, 2},
        {"2.0", 1, 2},  {"5e9", 1, 2},  {"5000000000", 4294967295u, 4294967295u},
        {"true", 1, 2}, {"null", 1, 2}, {"4294967295", 4294967295u, 4294967295u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const Sidecar sidecar = read(c.member.empty() ? "{}" : "{\"version\": " + c.member + "}");
        EXPECT_EQ(sidecar.file_version, c.file_version);
        EXPECT_EQ(sidecar.version, c.version);
        EXPECT_EQ(read(sidecar.to_json()).file_version, c.version); // written back as kept
        EXPECT_TRUE(sidecar.problems.empty());
    }
}

// A wrong type is passed over without a note, and the member does not move to the extra ones
// either. Only release is lenient, taking a number as text.
TEST(Sidecar, KnownMembersOfTheWrongTypeKeepTheirDefaults) {
    const Sidecar sidecar = read(R"({"format": 5, "release": 12, "vanilla": "no", "remake_only": 1,
        "options": [], "rules_hash": 3, "mods": {}, "pending_events": "x"})");
    EXPECT_EQ(sidecar.release, "12"); // a number's digits
    EXPECT_TRUE(sidecar.vanilla);
    EXPECT_FALSE(sidecar.remake_only);
    EXPECT_EQ(sidecar.options, Json::object());
    EXPECT_TRUE(sidecar.rules_hash.empty());
    EXPECT_TRUE(sidecar.mods.empty());
    EXPECT_TRUE(sidecar.pending_events.empty());
    EXPECT_EQ(sidecar.extra, Json::object()); // "format" is never kept
    EXPECT_TRUE(sidecar.problems.empty());
}

TEST(Sidecar, PlaceholderModsOfVersionOneAreDroppedQuietly) {
    for (const int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        // Has to exist before the read, since the note about the placeholder is written to the log
        // while reading.
        vlm::test::LogCapture log;
        const Sidecar sidecar = read(mods_of(R"({"version": "1.0"}, {"id": "a"})", version));
        ASSERT_EQ(sidecar.mods.size(), 1u);
        const auto placeholder =
            log.lines_with("VELMORA.JSON version 1: placeholder mod entry {\"version\":\"1.0\"} dropped");
        // Version 0 is treated like version 1, down to the wording of the log line. From version 2
        // on the same record is a real problem and is reported to the caller instead.
        if (version < 2) {
            EXPECT_TRUE(sidecar.problems.empty());
            EXPECT_EQ(placeholder.size(), 1u);
        } else {
            EXPECT_EQ(sidecar.problems,
                      std::vector<std::string>{"mod record {\"version\":\"1.0\"} has no \"id\"; dropped"});
            EXPECT_TRUE(placeholder.empty());
        }
    }
}

// 300 records give m0 to m255 and a single note for the 44 others, not one note for each.
TEST(Sidecar, AtMost256ModsWithDistinctIds) {
    std::string elements;
    for (int i = 0; i < 300; ++i)
        elements += (i ? "," : "") + std::string("{\"id\": \"m") + std::to_string(i) + "\"}";
    const Sidecar many = read(mods_of(elements));
    ASSERT_EQ(many.mods.size(), 256u);
    EXPECT_EQ(many.mods.back().id, "m255");
    EXPECT_EQ(many.problems, std::vector<std::string>{"more than 256 mod records; the rest is dropped"});

    // The first record of an id wins, unlike a repeated further member of the sidecar, where the
    // last value does.
    const Sidecar twice = read(mods_of(R"({"id": "a", "version": "1"}, {"id": "a", "version": "2"})"));
    ASSERT_EQ(twice.mods.size(), 1u);
    EXPECT_EQ(twice.mods[0].version, "1");
    EXPECT_EQ(twice.problems, std::vector<std::string>{"mod 'a' is listed twice; the second record is dropped"});

    // Ids come from the file: a note shows their control bytes escaped.
    const Sidecar odd = read(mods_of(R"({"id": "a\nb"}, {"id": "a\nb"})"));
    EXPECT_EQ(odd.problems, std::vector<std::string>{"mod 'a\\x0ab' is listed twice; the second record is dropped"});
}

// Calls the record parser directly to see the message for each element. A record is dropped only
// when its id or its rng is unusable; other members fall back to defaults.
TEST(Sidecar, ModRecords) {
    struct Case {
        std::string element;
        std::string error; // empty: kept
    };
    // An rng may have fewer than 16 hex digits and may use capitals, but 17 digits, a prefix, a
    // sign, an empty text or a JSON number drop the whole record.
    const Case cases[] = {
        {R"("m")", R"(mod record "m" is not an object; dropped)"},
        {R"({"id": ""})", R"(mod record {"id":""} has no "id"; dropped)"},
        {R"({"id": 7})", R"(mod record {"id":7} has no "id"; dropped)"},
        {R"({"id": "a", "rng": "ABC"})", ""},
        {R"({"id": "a", "rng": "0123456789abcdef0"})",
         R"(mod record {"id":"a","rng":"0123456789abcdef0"} has a bad "rng" (16 hex digits expected); dropped)"},
        {R"({"id": "a", "rng": "0x1"})",
         R"(mod record {"id":"a","rng":"0x1"} has a bad "rng" (16 hex digits expected); dropped)"},
        {R"({"id": "a", "rng": "-1"})",
         R"(mod record {"id":"a","rng":"-1"} has a bad "rng" (16 hex digits expected); dropped)"},
        {R"({"id": "a", "rng": 5})",
         R"(mod record {"id":"a","rng":5} has a bad "rng" (16 hex digits expected); dropped)"},
        {R"({"id": "a", "rng": ""})",
         R"(mod record {"id":"a","rng":""} has a bad "rng" (16 hex digits expected); dropped)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        // New for each case, so that a message cannot carry over; a record that is kept must leave
        // it empty.
        std::string error;
        const auto mod = vlm::save::mod_record_from_json(Json::parse(c.element), &error);
        EXPECT_EQ(mod.has_value(), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
    // The error pointer may be null. "ABC" is 10 * 256 + 11 * 16 + 12 = 2748 and is written back
    // in lower case, padded to 16 digits.
    const auto mod = vlm::save::mod_record_from_json(Json::parse(R"({"id": "a", "rng": "ABC"})"), nullptr);
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->rng, 2748u);
    EXPECT_EQ(vlm::save::mod_record_to_json(*mod).find("rng")->text(), "0000000000000abc");
}

// An empty reason means not suspended. That is why an empty suspended object gets the reason
// "suspended": otherwise the mod would come back active.
TEST(Sidecar, ModRecordMembers) {
    struct Case {
        std::string members;
        std::string reason, date;
        std::int32_t errors;
    };
    // The error count is clamped to 0..1000, so 5000 gives 1000 and -3 gives 0. Text and fractions
    // count as 0.
    const Case cases[] = {
        {R"("suspended": {})", "suspended", "", 0},
        {R"("suspended": {"reason": "error in hook", "date": "12.3.5"})", "error in hook", "12.3.5", 0},
        {R"("suspended": null)", "", "", 0},
        {R"("suspended": "yes")", "", "", 0},
        {R"("errors": 5000)", "", "", 1000},
        {R"("errors": -3)", "", "", 0},
        {R"("errors": "7")", "", "", 0},
        {R"("errors": 7)", "", "", 7},
        {R"("errors": 7.5)", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const auto mod = vlm::save::mod_record_from_json(Json::parse("{\"id\": \"a\", " + c.members + "}"), nullptr);
        ASSERT_TRUE(mod);
        EXPECT_EQ(mod->suspended_reason, c.reason);
        EXPECT_EQ(mod->suspended_date, c.date);
        EXPECT_EQ(mod->errors, c.errors);
        const Json written = vlm::save::mod_record_to_json(*mod);
        // suspended is written in any case, as null when there is no reason, while errors appears
        // only above 0. Reading the result again must give an equal record.
        EXPECT_EQ(written.find("suspended")->is_null(), c.reason.empty());
        EXPECT_EQ(written.find("errors") != nullptr, c.errors > 0);
        EXPECT_EQ(vlm::save::mod_record_from_json(written, nullptr), mod);
    }
}

// Known members are written in a fixed order whatever their order in the file; unknown ones follow
// in the order they were read.
TEST(Sidecar, ModRecordKeepsItsOtherMembers) {
    const auto mod = vlm::save::mod_record_from_json(
        Json::parse(R"({"zeta": 1, "id": "a", "settings": {"n": 2}, "storage": "[1]", "alpha": [true],
                        "remake_only": true, "version": "1.2", "package": "p", "api": "1.0"})"),
        nullptr);
    ASSERT_TRUE(mod);
    EXPECT_EQ(mod->extra.keys(), (std::vector<std::string>{"zeta", "alpha"}));
    EXPECT_EQ(vlm::save::mod_record_to_json(*mod).dump(),
              R"({"id":"a","version":"1.2","package":"p","api":"1.0","remake_only":true,"settings":{"n":2},)"
              R"("storage":"[1]","rng":"0000000000000000","suspended":null,"zeta":1,"alpha":[true]})");
    // A settings member that is no object, a storage that is no string: the defaults.
    const auto plain =
        vlm::save::mod_record_from_json(Json::parse(R"({"id": "a", "settings": 1, "storage": {}})"), nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->settings, Json::object());
    EXPECT_EQ(plain->storage, "{}");
}

// The limit on names is inclusive: 129 characters are refused, and the same name cut by one is
// kept. A name is required for mod.event but not for time.hour.
TEST(Sidecar, PendingEvents) {
    const std::string long_name(129, 'n');
    struct Case {
        std::string element;
        std::string error; // empty: kept
    };
    const Case cases[] = {
        {R"({"hook": "economy.tax.due"})",
         R"(pending event {"hook":"economy.tax.due"} is not a known event hook; dropped)"},
        {R"({"hook": "no.such.hook"})", R"(pending event {"hook":"no.such.hook"} is not a known event hook; dropped)"},
        {R"(["time.hour"])", R"(pending event ["time.hour"] is not a known event hook; dropped)"},
        {R"({"hook": "mod.event"})", "pending mod event without a name; dropped"},
        {R"({"hook": "mod.event", "name": ")" + long_name + R"("})",
         R"(pending event {"hook":"mod.event","name":")" + long_name +
             R"("} has a name longer than 128 characters; dropped)"},
        {R"({"hook": "mod.event", "name": ")" + long_name.substr(1) + R"("})", ""},
        {R"({"hook": "time.hour"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        std::string error;
        EXPECT_EQ(vlm::save::pending_event_from_json(Json::parse(c.element), &error).has_value(), c.error.empty());
        EXPECT_EQ(error, c.error);
    }

    // There are always four arguments: the text "x" becomes 0 and keeps its position, so -3 stays
    // third, and the fifth is cut off. A depth of 20 is lowered to 8.
    const auto event = vlm::save::pending_event_from_json(
        Json::parse(R"({"hook": "vehicle.arrived", "args": [1, "x", -3, 4, 5], "depth": 20})"), nullptr);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->id, vlm::sim::HookId::vehicle_arrived);
    EXPECT_EQ(event->args, (std::array<std::int64_t, 4>{1, 0, -3, 4}));
    EXPECT_EQ(event->depth, 8u);
    EXPECT_EQ(vlm::save::pending_event_to_json(*event).dump(),
              R"({"hook":"vehicle.arrived","args":[1,0,-3,4],"depth":8})");
    // A depth of 0 is left out of the text, just as the empty name was left out above; the four
    // arguments are written even when all are 0.
    vlm::sim::HookEvent named{vlm::sim::HookId::mod_event, {}, "m.e", 0};
    EXPECT_EQ(vlm::save::pending_event_to_json(named).dump(), R"({"hook":"mod.event","args":[0,0,0,0],"name":"m.e"})");
}

// The argument carries the position in the list, so the last one kept, 1023, proves that the first
// 1024 stay and the tail is cut.
TEST(Sidecar, AtMost1024PendingEvents) {
    std::string elements;
    for (int i = 0; i < 1030; ++i)
        elements += (i ? "," : "") + std::string(R"({"hook": "time.day", "args": [)") + std::to_string(i) + "]}";
    const Sidecar sidecar = read(events_of(elements));
    ASSERT_EQ(sidecar.pending_events.size(), 1024u);
    EXPECT_EQ(sidecar.pending_events.back().args[0], 1023);
    EXPECT_EQ(sidecar.problems, std::vector<std::string>{"more than 1024 pending events; the rest is dropped"});
}

// Keeps a damaged file from filling memory and log with notes: 1000 are listed, and one closing
// line, at index 1000, stands for the rest.
TEST(Sidecar, AFloodOfBadEntriesIsNotedUpToALimit) {
    std::string elements;
    for (int i = 0; i < 1500; ++i)
        elements += (i ? "," : "") + std::string("1");
    const Sidecar sidecar = read(events_of(elements));
    ASSERT_EQ(sidecar.problems.size(), 1001u);
    EXPECT_EQ(sidecar.problems[999], "pending event 1 is not a known event hook; dropped");
    EXPECT_EQ(sidecar.problems.back(), "more than 1000 problems; the rest is not listed");
}

// The keys count down so that file order differs from sorted order. The 256th key is made at i =
// 255 and is 299 - 255, hence k44. The version at the end is a known member and does not count.
TEST(Sidecar, UnknownMembersAreKeptInOrderUpTo256) {
    std::string text = "{";
    for (int i = 0; i < 300; ++i)
        text += (i ? "," : "") + std::string("\"k") + std::to_string(299 - i) + "\": " + std::to_string(i);
    text += ", \"version\": 2}";
    const Sidecar sidecar = read(text);
    ASSERT_EQ(sidecar.extra.keys().size(), 256u);
    EXPECT_EQ(sidecar.extra.keys().front(), "k299");
    EXPECT_EQ(sidecar.extra.keys().back(), "k44");
    EXPECT_EQ(sidecar.problems, std::vector<std::string>{"more than 256 unknown keys; the rest is dropped"});
    const Json written = Json::parse(sidecar.to_json());
    // Six own members are written for a sidecar without optional content, so mods has index 5 and
    // the first unknown key follows at 6.
    ASSERT_EQ(written.keys().size(), 6u + 256u);
    EXPECT_EQ(written.keys()[5], "mods");
    EXPECT_EQ(written.keys()[6], "k299");
}

// An extra member with an own name must not lead to the same key twice in the object. Its value
// takes the place of the own one, and the order of keys stays as it was.
TEST(Sidecar, AnExtraMemberOfAnOwnNameReplacesItInPlace) {
    Sidecar sidecar;
    sidecar.extra.set("money64", Json::object());
    sidecar.extra.set("release", Json::from_string("by the editor"));
    const Json written = Json::parse(sidecar.to_json());
    EXPECT_EQ(written.keys(),
              (std::vector<std::string>{"format", "version", "release", "vanilla", "options", "mods", "money64"}));
    EXPECT_EQ(written.find("release")->text(), "by the editor");
}

// Covers all kinds of content at once, including a version above 2 and unknown members both in the
// sidecar and in a mod. Comparing the texts as well as the objects also catches differences the
// equality operator might not see.
TEST(Sidecar, WritesWhatItReads) {
    const std::string text = R"({"format": "velmora-save", "version": 3, "release": "Velmora 1.0.0",
        "vanilla": false, "remake_only": true, "options": {"tweak.no_tax": true}, "rules_hash": "ab12",
        "mods": [{"id": "rails", "version": "2", "package": "f00", "api": "1.1", "settings": {"speed": 3},
                  "storage": "{\"a\":1}", "rng": "00000000deadbeef", "suspended": {"reason": "r", "date": "d"},
                  "errors": 3, "note": "kept"}],
        "pending_events": [{"hook": "mod.event", "args": [1, 2, 3, 4], "name": "rails.tick", "depth": 2}],
        "money64": {"cash": 5000000000}, "catalogue": {"scenario": 4}})";
    const Sidecar sidecar = read(text);
    EXPECT_EQ(sidecar.problems, no_problems());
    const Sidecar again = read(sidecar.to_json());
    EXPECT_EQ(again, sidecar);
    EXPECT_EQ(again.to_json(), sidecar.to_json());
    EXPECT_EQ(sidecar.find_mod("rails")->rng, 0xdeadbeefu);
    // Ids are compared with regard to case, and an unknown id gives a null pointer, so callers
    // have to check before using the result.
    EXPECT_EQ(sidecar.find_mod("Rails"), nullptr);
}

// The further members are printed in place, each one level deeper: the text is the one the
// document printer gives for the whole.
TEST(Sidecar, FurtherMembersPrintAsTheDocumentPrinterWould) {
    // mods stands between unknown members here but is written ahead of them all. Empty arrays and
    // objects, deep nesting and escaped characters are the places where two printers would most
    // easily differ.
    const std::string text = R"({"version": 2, "z": {"b": [1, {}, [], "x\ny", {"c": [[]]}], "d": {"e": null}},
        "mods": [], "e": 5, "f": [], "g": {}, "h": "a\"b"})";
    const Sidecar sidecar = read(text);
    const std::string written = sidecar.to_json();
    EXPECT_EQ(written, Json::parse(written).dump(true));
    EXPECT_EQ(Json::parse(written).keys(), (std::vector<std::string>{"format", "version", "release", "vanilla",
                                                                     "options", "mods", "z", "e", "f", "g", "h"}));
    EXPECT_EQ(read(written), sidecar);
}

// A member whose owner writes its text stands where its value would, byte for byte; a text
// whose member holds a value, or is gone, is not written.
TEST(Sidecar, MemberTextsStandWhereTheirValuesWould) {
    const Json history = Json::parse(R"({"version": 1, "samples": [[1, 2, -3]], "vehicles": []})");
    const Json log = Json::parse(R"([{"text": "a\"\\\u0001b"}, {"at": [1, 2, 3]}])");
    // The owner has to print at depth 1, the level of a sidecar member, because the text is
    // inserted as it is and not indented again.
    const auto text_at_member_depth = [](const Json& value) {
        std::string text;
        value.append_dump(text, true, 1);
        return text;
    };
    // The second round adds an extra release, which is printed in the place of the own member, to
    // show that this does not disturb the texts.
    for (const bool own_name : {false, true}) {
        Sidecar values;
        values.extra.set("rng", Json::parse(R"({"state": 1})"));
        values.extra.set("history", history);
        // A null member that has no text must still be written as null, although a member with a
        // text also holds null in extra. The quote in the key checks that keys are escaped.
        values.extra.set("q\"uote", Json());
        values.extra.set("message_log", log);
        values.extra.set("z", Json::array());
        if (own_name) values.extra.set("release", Json::from_string("by the editor"));
        // Copied before the texts are set, so the two sidecars differ only in how history,
        // message_log and z came to their content.
        Sidecar texts = values;
        texts.set_member_text("history", text_at_member_depth(history));
        texts.set_member_text("message_log", "[]");
        texts.set_member_text("message_log", text_at_member_depth(log)); // the newer text counts
        texts.set_member_text("gone", "[1]");
        // The order matters: the value set on the next line comes after the text and therefore
        // counts, so [] is written and not [1].
        texts.set_member_text("z", "[1]");
        texts.extra.set("z", Json::array());
        // Erasing the member is enough to silence its text; no separate call removes the text.
        texts.extra.erase("gone");
        EXPECT_TRUE(texts.extra.find("history")->is_null());
        EXPECT_EQ(texts.to_json(), values.to_json()) << "own name " << own_name;
    }
}

// The place in the order comes from the first a, the value from the second. A repeated format is
// not kept either time.
TEST(Sidecar, ARepeatedFurtherMemberKeepsItsFirstPlaceAndItsLastValue) {
    const Sidecar sidecar = read(R"({"a": 1, "b": 2, "a": 3, "format": "x", "format": "y"})");
    EXPECT_EQ(sidecar.extra.dump(), R"({"a":3,"b":2})");
}

// Options are read one by one: a faulty one is noted and skipped, and the others still count. A
// bare name such as no_tax is taken as tweak.no_tax.
TEST(Sidecar, RuleOptions) {
    struct Case {
        std::string member;
        std::string problem; // empty: none
        std::vector<std::string> active;
    };
    // An amount that is refused leaves the default of 12500000 in force. The fraction 1.5 reads as
    // 0 and so fails the range check, not the type check. An amount whose option is off is
    // accepted but does not show as active.
    const Case cases[] = {
        {R"("no_tax": true)", "", {"tweak.no_tax"}},
        {R"("bank_always_open": true)", "", {"tweak.bank_always_open"}},
        {R"("tweak.cash_floor": true)", "", {}},
        {R"("tweak.cash_floor.amount": 5)", "", {}},
        {R"("tweak.higher_cash_cap": true)", "", {}},
        {R"("tweak.teleport": true)",
         "unknown rule option 'tweak.teleport' (written by a newer release?) is ignored",
         {}},
        {R"("tweak.no_tax": 1)", "rule option 'tweak.no_tax' must be true or false; ignored", {}},
        {R"("tweak.start_capital": true, "tweak.start_capital.amount": "9")",
         "rule option 'tweak.start_capital.amount' must be a number; ignored",
         {"tweak.start_capital", "tweak.start_capital.amount=12500000"}},
        {R"("tweak.start_capital": true, "tweak.start_capital.amount": 1.5)",
         "rule option 'tweak.start_capital.amount' = 0 is outside 1..1000000000",
         {"tweak.start_capital", "tweak.start_capital.amount=12500000"}},
        {R"("tweak.start_capital": true, "tweak.start_capital.amount": 777)",
         "",
         {"tweak.start_capital", "tweak.start_capital.amount=777"}},
        {R"("tweak.start_capital.amount": true)",
         "rule option 'tweak.start_capital.amount' must be a number; ignored",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        std::vector<std::string> problems;
        const auto options = vlm::save::options_from_json(Json::parse("{" + c.member + "}"), &problems);
        EXPECT_EQ(problems, c.problem.empty() ? no_problems() : std::vector<std::string>{c.problem});
        EXPECT_EQ(vlm::sim::active_options_text(options), c.active);
        // Writing and reading again must leave the same options active, also where the source used
        // a bare name or had a faulty amount.
        EXPECT_EQ(
            vlm::sim::active_options_text(vlm::save::options_from_json(vlm::save::options_to_json(options), nullptr)),
            c.active);
    }
    std::vector<std::string> problems;
    (void)vlm::save::options_from_json(Json(), &problems);
    // A null, as for a missing member, is silently no options at all; any other value that is not
    // an object is worth a note, as the array shows.
    EXPECT_TRUE(problems.empty());
    (void)vlm::save::options_from_json(Json::array(), &problems);
    EXPECT_EQ(problems, std::vector<std::string>{"\"options\" is not an object; no rule options are used"});
    EXPECT_EQ(vlm::save::options_to_json(vlm::sim::RuleOptions{}), Json::object());
}

// Needs the literal true: the number 1 does not switch it on, and a value that is no object gives
// false without an error.
TEST(Sidecar, HigherCashCap) {
    EXPECT_FALSE(vlm::save::has_higher_cash_cap(Json::array()));
    EXPECT_FALSE(vlm::save::has_higher_cash_cap(Json::parse(R"({"tweak.higher_cash_cap": 1})")));
    EXPECT_FALSE(vlm::save::has_higher_cash_cap(Json::parse(R"({"tweak.higher_cash_cap": false})")));
    EXPECT_TRUE(vlm::save::has_higher_cash_cap(Json::parse(R"({"tweak.higher_cash_cap": true})")));
}

// The scenario is taken from catalogue if it has a usable one, otherwise from piece_layer. Since 0
// is both a valid scenario and the answer for none, has_map_extension must be asked to tell the
// two apart.
TEST(Sidecar, MapExtensionScenario) {
    struct Case {
        std::string members;
        std::uint32_t scenario;
        bool extension;
    };
    // The scenario has to fit 16 bits: 70000 is passed over in favour of the 3 in piece_layer,
    // while 65535 is accepted. An extension is present as soon as one of the two members is an
    // object, even without a usable scenario.
    const Case cases[] = {
        {"", 0, false},
        {R"("catalogue": {"scenario": 4})", 4, true},
        {R"("catalogue": {"scenario": 70000}, "piece_layer": {"scenario": 3})", 3, true},
        {R"("catalogue": {}, "piece_layer": {"scenario": 65535})", 65535, true},
        {R"("catalogue": [], "piece_layer": {"scenario": 0})", 0, true},
        {R"("catalogue": {"scenario": "4"})", 0, true},
        {R"("piece_layer": 4)", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const Sidecar sidecar = read("{" + c.members + "}");
        EXPECT_EQ(vlm::save::extension_scenario(sidecar), c.scenario);
        EXPECT_EQ(vlm::save::has_map_extension(sidecar), c.extension);
    }
}

// Mods are matched by id, so the different order of the lists does not matter. Differences come in
// the order of the saved list, and each mod gets one at most.
TEST(Sidecar, ComparesSavedModsWithTheInstalled) {
    const auto mod = [](std::string id, std::string version, std::string package) {
        SavedMod m;
        m.id = std::move(id);
        m.version = std::move(version);
        m.package = std::move(package);
        return m;
    };
    // loose was saved without a package value, so there is nothing to compare its files with and
    // no difference is reported. newer has equal packages but differs in version, which is enough.
    const std::vector<SavedMod> saved = {mod("gone", "1.0", ""), mod("newer", "1.0", "aa"), mod("edited", "2", "aa"),
                                         mod("loose", "3", ""), mod("same", "4", "cc")};
    const std::vector<SavedMod> installed = {mod("same", "4", "cc"), mod("extra", "1", ""), mod("newer", "1.1", "aa"),
                                             mod("edited", "2", "bb"), mod("loose", "3", "dd")};
    const auto comparison = vlm::save::compare_saved_mods(saved, installed);
    std::vector<std::string> lines;
    for (const auto& difference : comparison.differences)
        lines.push_back(difference.describe());
    EXPECT_EQ(lines, (std::vector<std::string>{"gone: missing (saved with 1.0)",
                                               "newer: other version (saved 1.0, installed 1.1)",
                                               "edited: changed files (saved aa, installed bb)"}));
    EXPECT_EQ(comparison.not_in_save, std::vector<std::string>{"extra"});
}

// The size is reported in both cases, so a caller can name it in a message even when the content
// was refused and bytes is empty.
TEST(SidecarFile, ReadsWithinTheLimit) {
    vlm::test::TempDir dir;
    const auto small = dir / "VELMORA.JSON";
    vlm::test::write_file(small, "{\"version\": 2}");
    const auto text = vlm::save::read_sidecar_text(small);
    EXPECT_EQ(text.status, vlm::save::SidecarText::Status::read);
    EXPECT_EQ(text.text(), "{\"version\": 2}");
    EXPECT_EQ(text.size, 14u);

    // 70 MB of nothing, as a sparse file: refused by its size, without reading it.
    const auto large = dir / "large" / "VELMORA.JSON";
    std::filesystem::create_directories(large.parent_path());
    vlm::test::run_tool_ok({"truncate", "-s", "70M", large.string()});
    const auto refused = vlm::save::read_sidecar_text(large);
    EXPECT_EQ(refused.status, vlm::save::SidecarText::Status::too_large);
    // The M of truncate is 1024 * 1024 bytes, so the shift by 20 gives the same 73400320.
    EXPECT_EQ(refused.size, 70u << 20);
    EXPECT_TRUE(refused.bytes.empty());
}

// The link is refused although its target is a valid file. The pipe matters most: opening one for
// reading normally waits for a writer, and with none here a plain open would hang the test.
TEST(SidecarFile, OnlyARegularFileIsRead) {
    vlm::test::TempDir dir;
    vlm::test::write_file(dir / "target.json", "{}");
    std::filesystem::create_symlink(dir / "target.json", dir / "link.json");
    std::filesystem::create_directory(dir / "folder.json");
    vlm::test::run_tool_ok({"mkfifo", (dir / "pipe.json").string()});
    for (const char* name : {"missing.json", "link.json", "folder.json", "pipe.json"}) {
        SCOPED_TRACE(name);
        const auto text = vlm::save::read_sidecar_text(dir / name);
        EXPECT_EQ(text.status, vlm::save::SidecarText::Status::unreadable);
        EXPECT_TRUE(text.error);
    }
}

// size is the size of the file whatever the limit, and going over the limit is a flag and not an
// error. The OverLimit argument decides whether the first bytes are delivered or none.
TEST(BoundedRead, KeepsTheTrueSizeAndReadsAtMostTheLimit) {
    vlm::test::TempDir dir;
    const auto path = dir / "CI.DAT";
    vlm::test::write_file(path, "0123456789");
    struct Case {
        std::uint64_t limit;
        vlm::save::OverLimit over;
        std::string bytes;
        bool over_limit;
    };
    // A limit equal to the size is not over it. With 0 even read_start yields no bytes but still
    // sets the flag. The largest limit guards against sums such as limit + 1 wrapping around to 0.
    const Case cases[] = {
        {4, vlm::save::OverLimit::read_start, "0123", true},
        {4, vlm::save::OverLimit::read_nothing, "", true},
        {10, vlm::save::OverLimit::read_nothing, "0123456789", false},
        {11, vlm::save::OverLimit::read_start, "0123456789", false},
        {0, vlm::save::OverLimit::read_start, "", true},
        {std::numeric_limits<std::uint64_t>::max(), vlm::save::OverLimit::read_start, "0123456789", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const auto read = vlm::save::read_bounded(path, c.limit, c.over);
        EXPECT_FALSE(read.error);
        EXPECT_EQ(read.size, 10u);
        EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), c.bytes);
        EXPECT_EQ(read.over_limit, c.over_limit);
    }
}

TEST(BoundedRead, TheLimitHoldsForAFileLongerThanItsSize) {
    // The system's status files state no size and give their text all the same.
    const auto read = vlm::save::read_bounded("/proc/self/status", 16);
    // With a stated size of 0, comparing sizes alone would take the file for empty. The flag has
    // to come from the reading itself, which stops at 16 bytes and notices that more follows.
    EXPECT_FALSE(read.error);
    EXPECT_EQ(read.size, 0u);
    EXPECT_EQ(read.bytes.size(), 16u);
    EXPECT_TRUE(read.over_limit);
    // With ample room the whole text arrives and the flag stays off, though the file is again
    // longer than its stated size.
    const auto whole = vlm::save::read_bounded("/proc/self/status", 1 << 20);
    EXPECT_GT(whole.bytes.size(), 16u);
    EXPECT_FALSE(whole.over_limit);
}

} // namespace
