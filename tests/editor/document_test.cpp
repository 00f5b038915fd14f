/*
 * The tests drive an editor Document with commands, from JSON or as records, then look at the
 * results from several sides: the raw bytes of its numbered parts, its hash, its undo history and
 * its journal. Execute turns a command into changed bytes plus a history step, or into a refusal
 * that leaves the bytes alone; the journal records both. Undo, redo and replay must lead back to
 * the same hashes, so hash equality is the usual proof. The diff tests fix how steps are cut into
 * byte runs, and StepCheck uses the plain whole-part diff as the reference for real edits. Tests
 * that open prepared sets fill them with blank_files and blank_av before changing single bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <vlm/core/sha256.hpp>

#include <vlm/editor/document.hpp>
#include <vlm/save/save_set.hpp>
#include <vlm/sim/commands/execute.hpp>
#include <vlm/sim/commands/text_form.hpp>

#include "log_capture.hpp"
#include "test_support.hpp"

namespace vlm::editor {
namespace {

using sim::transport::MapLayers;

// Joins two bytes, low byte first, so 0x00 0x40 reads as 16384. The position is a byte offset, not
// a word index: entry n of a word table is at 2 * n. Neither access is range checked, so at + 1
// must lie inside the vector.
std::uint16_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::unique_ptr<Document> blank(unsigned profile = 3, std::string_view name = "TEST LINE") {
    return Document::create_blank(Tables{}, profile, name);
}

// A text that cannot be read fails the test but does not end it: the caller still gets a default
// SetHeight, so later failures in the same test may only follow from the first one.
Command parse(std::string_view json) {
    std::string error;
    auto c = command_from_json(save::Json::parse(json), error);
    EXPECT_TRUE(c) << error;
    return c ? *c : Command{SetHeight{}};
}

// A blank document counts as modified although its saved hash equals its current one, so the
// modified flag cannot be a plain comparison of the two hashes.
TEST(EditorDocument, BlankMapHasConsistentCountersAndHashesItsFiles) {
    const auto doc = blank();
    EXPECT_EQ(doc->provenance(), Provenance::blank);
    EXPECT_TRUE(doc->modified());
    EXPECT_EQ(doc->saved_hash(), doc->hash());
    EXPECT_EQ(doc->raw_name(), "TEST LINE");
    const auto& dc = doc->parts()[4];
    // Part 4 holds the use counters as words. 16384 is 128 * 128, the number of cells: the whole
    // map counts on entry 1, and once more on entry 512, where the second group of counters
    // begins.
    EXPECT_EQ(word(dc, 2 * 1), 16384);
    EXPECT_EQ(word(dc, 2 * 512), 16384);
    // The digest runs over the first map_file_count parts joined in index order, with no
    // separators or lengths between them. Changing that order would change the hash of every map.
    core::Sha256 sha;
    for (std::size_t i = 0; i < save::map_file_count; ++i)
        sha.update(doc->parts()[i]);
    EXPECT_EQ(core::to_hex(sha.finish()), doc->hash());
    // The same profile and name must give the same bytes each time. Replaying a journal depends on
    // this, because it starts from a newly made blank map whose hash has to match the recorded
    // base.
    EXPECT_EQ(Document::create_blank(Tables{}, 3, "TEST LINE")->hash(), doc->hash());
    for (const unsigned bad : {0u, 11u})
        EXPECT_THROW(blank(bad), EditorError);
    EXPECT_NO_THROW(blank(1));
    EXPECT_NO_THROW(blank(10));
}

TEST(EditorDocument, ValueCommandsChangeTheirBytesAndUndoRestoresTheHash) {
    const auto doc = blank();
    const std::string opened = doc->hash();
    // The loop stops at the first refusal, since the byte checks below need all three commands to
    // have taken effect.
    for (const char* line : {R"({"cmd":"set_height","x":10,"y":20,"height":16})",
                             R"({"cmd":"set_cell_sprite","x":5,"y":6,"level":4,"sprite":5})",
                             R"({"cmd":"set_start_camera","window":0,"x":20,"y":30,"zoom":1,"level":15})"})
        ASSERT_TRUE(doc->execute(parse(line)).ok()) << line;
    const auto& parts = doc->parts();
    // The height part has one byte per cell, row after row: cell (10, 20) is byte 20 * 128 + 10 =
    // 2570.
    EXPECT_EQ(parts[2][20 * 128 + 10], 16);
    const std::size_t cell = 6 * 128 + 5;
    // Part 0 gives a cell the number of its row in the catalogue, not its sprites. Cells share
    // rows, so the edited cell must leave row 1, or the edit would show on the other cells using
    // that row.
    const std::size_t row = parts[0][cell];
    EXPECT_NE(row, 1u);
    // A catalogue row is 16 bytes, one per level, so the sprite set on level 4 is at row * 16 + 4.
    // Level 3 is checked as well to show that the neighbouring level was left alone.
    EXPECT_EQ(parts[5][row * 16 + 4], 5);
    EXPECT_EQ(parts[5][row * 16 + 3], 0);
    // These are byte offsets into part 12: the profile at 0, then the camera's x, y, zoom and
    // level for window 0.
    for (const auto& [at, value] :
         std::vector<std::pair<std::size_t, int>>{{0, 3}, {62, 20}, {66, 30}, {84, 1}, {92, 15}})
        EXPECT_EQ(word(parts[12], at), value) << at;
    EXPECT_EQ(doc->history().steps().size(), 3u);
    const std::string edited = doc->hash();
    // Undo returns false once no step is left, which ends the loop; the body is empty because the
    // call itself does the work. The redo loop below works the same way.
    while (doc->undo()) {
    }
    EXPECT_EQ(doc->hash(), opened);
    while (doc->redo()) {
    }
    EXPECT_EQ(doc->hash(), edited);
}

TEST(EditorDocument, RefusalsNameTheCommandAndChangeNothing) {
    // clang-format off
    struct Case { const char* json; const char* message; };
    // Fields left out of the JSON take the record's defaults, and the messages show them:
    // set_height without a height is reported as "= 12", and the camera without a level as level
    // 15. The range part of each message is compared word for word, so changing a limit means
    // changing the text here too.
    const std::vector<Case> cases = {
        {R"({"cmd":"set_height","x":128,"y":0})", "set_height (128, 0) = 12: cell outside the map or height outside 0..63"},
        {R"({"cmd":"set_height","x":-1,"y":0})", "set_height (-1, 0) = 12: cell outside the map or height outside 0..63"},
        {R"({"cmd":"set_cell_sprite","level":16})", "set_cell_sprite (0, 0) L16 = 0x0: outside the map, levels 0..15 or sprites 0..255"},
        {R"({"cmd":"set_track_sprite","level":12})", "set_track_sprite (0, 0) L12 = 0x0: outside the map, levels 0..11 or sprites 0..255"},
        {R"({"cmd":"set_map_name","name":"ABCDEFGHIJKLMNOPQ"})", "set_map_name \"ABCDEFGHIJKLMNOPQ\": at most 16 characters of the game font (letters, digits, punctuation, umlauts)"},
        {R"({"cmd":"set_map_name","name":"A\u20ac"})", "set_map_name \"A\u20ac\": at most 16 characters of the game font (letters, digits, punctuation, umlauts)"},
        {R"({"cmd":"set_map_name","name":"A~"})", "set_map_name \"A~\": at most 16 characters of the game font (letters, digits, punctuation, umlauts)"},
        {R"({"cmd":"set_scenario_profile","slot":0})", "set_scenario_profile 0: the slot is 1..10"},
        {R"({"cmd":"set_start_camera","zoom":3})", "set_start_camera window 0 (0, 0) zoom 3 level 15: window 0..1, cell 0..127, zoom 1..2, level 0..15"},
        {R"({"cmd":"set_loan","amount":5,"year":3,"month":2,"day":29})", "set_loan slot 0 amount 5 rate 0 due 3-2-29: slot 0..4, amount 0..100000000, rate 0..1000, a calendar date in years 1..999"},
        {R"({"cmd":"set_stammkapital","amount":100000001})", "set_stammkapital 100000001: 0..100000000"},
        {R"({"cmd":"set_economy_index","value":221})", "set_economy_index 221: 5..220"},
    };
    // clang-format on
    const auto doc = blank();
    const std::string before = doc->hash();
    for (const auto& c : cases) {
        // Parsing must succeed even for these values, since the JSON reader checks only the types
        // of fields. Ranges are checked later, by execute.
        const Result r = doc->execute(parse(c.json));
        EXPECT_EQ(r.refusal, Refusal::invalid_argument) << c.json;
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(doc->hash(), before);
    EXPECT_TRUE(doc->history().steps().empty());
    // Refused commands leave no history step but are still written to the journal, one entry each.
    EXPECT_EQ(doc->journal().entries.size(), cases.size());
    // The ones just inside their ranges pass.
    for (const char* ok :
         {R"({"cmd":"set_height","x":127,"y":127,"height":63})", R"({"cmd":"set_map_name","name":"ABCDEFGHIJKLMNOP"})",
          R"({"cmd":"set_loan","amount":100000000,"year":100,"month":2,"day":29})",
          R"({"cmd":"set_economy_index","value":5})", R"({"cmd":"set_map_name","name":"\u00e4bcdefghijklmnop"})"})
        EXPECT_TRUE(doc->execute(parse(ok)).ok()) << ok;
    // The loan of 100000000 is held as 400000000, four times the amount in the command. The same
    // command shows the calendar rule: 29 February is accepted in year 100, which the Gregorian
    // calendar would not allow, while year 3 was refused above.
    EXPECT_EQ(doc->state().state.loans[0].amount, 400000000);
    // Sixteen characters in the game's code page, though more bytes in UTF-8.
    EXPECT_EQ(doc->raw_name(), "\x66"
                               "BCDEFGHIJKLMNOP");
}

TEST(EditorCommand, JsonReadingTakesOnlyWhole32BitFieldsItKnows) {
    // clang-format off
    struct Case { const char* json; const char* error; };
    // Two readers answer here. Names of editor records get the "32-bit integer" wording; other
    // names, known or not, go to the reader of player commands, which tests field types before it
    // looks up the name, so Set_Height with 1.5 complains about x. In editor records a wrong type
    // wins over an unknown field: with "z":1 and "y":true the error names y. Of several unknown
    // fields the first one written is named. 1e2 is refused although its value is whole, because
    // the notation counts.
    const std::vector<Case> cases = {
        {"[1]", "command is not an object"},
        {R"({"x":1})", "'cmd' is missing or not a string"},
        {R"({"cmd":"set_height","x":1.5})", "set_height: field 'x' is not a 32-bit integer"},
        {R"({"cmd":"set_height","x":2147483648})", "set_height: field 'x' is not a 32-bit integer"},
        {R"({"cmd":"set_height","x":1e2})", "set_height: field 'x' is not a 32-bit integer"},
        {R"({"cmd":"set_height","x":"1"})", "set_height: field 'x' is not a 32-bit integer"},
        {R"({"cmd":"set_height","z":1,"y":true})", "set_height: field 'y' is not a 32-bit integer"},
        {R"({"cmd":"set_height","z":1})", "set_height: unknown field 'z'"},
        {R"({"cmd":"set_map_name","name":3})", "set_map_name: field 'name' is not a string"},
        {R"({"cmd":"terrain","tool":1})", "terrain: field 'tool' is not a string"},
        {R"({"cmd":"set_cell_stack","z":1,"stack":5})", "set_cell_stack: field 'stack' is not a string"},
        {R"({"cmd":"set_stop_name","q":1,"p":2})", "set_stop_name: unknown field 'q'"},
        {R"({"cmd":"repair_junctions","x":1})", "repair_junctions: unknown field 'x'"},
        {R"({"cmd":"set_tower","X":1})", "set_tower: unknown field 'X'"},
        // The whole list of the commands follows the name (checked below).
        {R"({"cmd":"Set_Height"})", "unknown command 'Set_Height' (the commands: set_height, set_cell_sprite, "},
        {R"({"cmd":"Set_Height","x":1.5})", "Set_Height: field 'x' is not an integer"},
        {R"({"cmd":"track_drag","x":-9223372036854775808})", "track_drag: field 'x' is not an integer"},
        {R"({"cmd":"track_drag","x":true})", "track_drag: field 'x' is not an integer"},
        {R"({"cmd":"track_drag","x":3000000000})", "command track_drag: field 'x' = 3000000000 is outside the i32 range"},
        {R"({"cmd":"track_drag","q":1})", "command track_drag: unknown field 'q'"},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(command_from_json(save::Json::parse(c.json), error)) << c.json;
        // For an unknown command the expected text is just the beginning, as the list of commands
        // that follows grows with every new command. The other messages must match completely.
        if (std::string_view(c.error).starts_with("unknown command"))
            EXPECT_TRUE(error.starts_with(c.error)) << error;
        else
            EXPECT_EQ(error, c.error);
    }
    // The list names the editor's commands and the player commands that change a map, and ends.
    std::string unknown;
    EXPECT_FALSE(command_from_json(save::Json::parse(R"({"cmd":"bogus"})"), unknown));
    const auto commands = script_commands();
    // The space before the name and the comma or closing bracket after it make the search match
    // whole names, so a name that is only part of a longer one does not pass. The bracket is
    // expected after the last command alone, which also fixes the order of the list.
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const std::string name(command_name(commands[i]));
        EXPECT_NE(unknown.find(" " + name + (i + 1 == commands.size() ? ")" : ",")), std::string::npos) << name;
    }
    // A command outside the script list must not be offered.
    EXPECT_EQ(unknown.find("shares_buy"), std::string::npos) << unknown;
    // The lowest 32-bit value is still accepted, and "cmd" need not be the first key. The missing
    // x and height come back as their defaults, 0 and 12.
    const Command c = parse(R"({"y":-2147483648,"cmd":"set_height"})");
    EXPECT_EQ(describe_command(c), "set_height x=0 y=-2147483648 height=12");
    std::string error;
    EXPECT_EQ(command_from_json(command_to_json(c), error), c);
}

// Walks through the alternatives of Command at compile time, one instantiation per record, so a
// new record is tested without being listed here. It starts at 1 because alternative 0 is
// SimCommand, which wraps the player commands and has no record of its own. A failed ASSERT
// returns before the recursive call, so the records after it are not tested in that run.
template <std::size_t I = 1>
void check_every_record() {
    if constexpr (I < std::variant_size_v<Command>) {
        using T = std::variant_alternative_t<I, Command>;
        const std::string name(T::json_name);
        std::string error;
        // The text holds nothing but the name, so the result must equal a default-constructed
        // record of exactly this type.
        const auto read = command_from_json(save::Json::parse(R"({"cmd":")" + name + "\"}"), error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(read->index(), I) << name;
        EXPECT_EQ(*read, Command{T{}}) << name;
        EXPECT_EQ(command_name(*read), name);
        // Every field is written, in the record's order, and reads back equal.
        T changed;
        // "cmd" stands first in the written object, before the fields.
        std::vector<std::string> keys = {"cmd"};
        // Number fields get -5, -4, -3 and so on, each a different value, so two fields swapped
        // while writing or reading would show up. The values may be out of range for the command,
        // since nothing is executed here.
        std::int32_t n = -5;
        // The visitor hands over each field by reference, so the lambda fills the record and
        // collects the expected key order in one pass. The quotes in the text value test the
        // escaping.
        T::visit_fields(changed, [&](std::string_view key, auto& field) {
            keys.emplace_back(key);
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>)
                field = "a \"quoted\" text";
            else
                field = n++;
        });
        const save::Json json = command_to_json(changed);
        EXPECT_EQ(json.keys(), keys) << name;
        // Reading compares against the changed record, not the default one, so a field that is
        // written but ignored on reading is noticed.
        EXPECT_EQ(command_from_json(json, error), Command{changed}) << error;
        check_every_record<I + 1>();
    }
}

TEST(EditorCommand, EveryRecordReadsItsDefaultsAndRoundTrips) {
    check_every_record();
    const Command terrain = parse(R"({"cmd":"terrain"})");
    // The one-line text: the name, then " key=value" per field in the record's order; a text stands
    // between quotes as the record holds it.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {R"({"cmd":"terrain"})", R"(terrain tool="raise" x=0 y=0 radius=0 strength=4 height=12 smooth=0)"},
        {R"({"cmd":"set_super_project"})", "set_super_project project=0 flag=1 x=0 y=6 state=0 cells=0"},
        {R"({"cmd":"repair_junctions"})", "repair_junctions"},
        {R"({"cmd":"set_cell_sprite","x":3,"y":4,"level":15,"sprite":200})",
         "set_cell_sprite x=3 y=4 level=15 sprite=200"},
        {R"({"cmd":"set_height","x":-3})", "set_height x=-3 y=0 height=12"},
        {R"({"cmd":"set_map_name","name":"A \"B\""})", R"(set_map_name name="A "B"")"},
        {R"({"cmd":"set_stop_name","bus":1,"record":2,"name":"Hof"})", R"(set_stop_name bus=1 record=2 name="Hof")"},
    };
    // The text is made for people and does not escape: quotes inside a name stand as they are, so
    // it cannot be read back as the JSON form can.
    for (const auto& [json, text] : texts)
        EXPECT_EQ(describe_command(parse(json)), text) << json;

    // A player command keeps the simulation's own name and every field, in its order.
    const Command drag = parse(R"({"cmd":"track_drag","x":5,"ys":9,"tool":1})");
    // Must stop the test on failure, because std::get<SimCommand> below throws when another
    // alternative is held.
    ASSERT_EQ(drag.index(), 0u);
    EXPECT_EQ(command_name(drag), "track_drag");
    // Only tool, x and ys were given; the written form adds the remaining fields with their
    // defaults and uses the command's own field order, not that of the input.
    EXPECT_EQ(command_to_json(drag).dump(), R"({"cmd":"track_drag","tool":1,"remove":0,"x":5,"ys":9,"view_level":3,)"
                                            R"("tunnel_level":0,"dir":-1,"steps":0,"connect":0,"height":-1})");
    EXPECT_EQ(describe_command(drag), sim::cmd::describe(std::get<SimCommand>(drag).command));
    std::string error;
    EXPECT_EQ(command_from_json(command_to_json(drag), error), drag);
    // The answer depends on the type of command, not on what it would do: these are
    // default-constructed and never run. Commands for which it is false, such as set_speed, are
    // refused in the editor.
    EXPECT_FALSE(changes_map_content(sim::cmd::BankOpen{}));
    EXPECT_FALSE(changes_map_content(sim::cmd::SetSpeed{}));
    EXPECT_TRUE(changes_map_content(sim::cmd::TrackDrag{}));
    EXPECT_TRUE(changes_map_content(sim::cmd::VehiclePlace{}));
}

TEST(EditorDocument, PlayerCommandsRunThroughTheSimulation) {
    const auto doc = blank();
    const std::string before = doc->hash();
    // The three refusals come from different places: commands not meant for the editor, an editor
    // operation's own check, and the simulation. The refusal value lets a caller tell them apart
    // without reading the message.
    const Result speed = doc->execute(parse(R"({"cmd":"set_speed","speed":2})"));
    EXPECT_EQ(speed.refusal, Refusal::not_in_editor);
    EXPECT_EQ(speed.message, "'set_speed' changes no map content and is not available in the editor");
    // An editor operation's refusal is its own, with nothing changed.
    const Result portal = doc->execute(parse(R"({"cmd":"set_portal","x":60,"y":60,"level":1})"));
    EXPECT_EQ(portal.refusal, Refusal::invalid_argument);
    EXPECT_EQ(portal.message, "set_portal (60, 60) L1: portals only in the map-edge band (x or y 0, 1, 126, 127) or "
                              "the last two screen rows the view shows of the level");
    // The simulation's refusal keeps its result and names its code and messages.
    const Result sell = doc->execute(parse(R"({"cmd":"vehicle_sell","slot":3})"));
    EXPECT_EQ(sell.refusal, Refusal::sim_refused);
    EXPECT_NE(sell.sim.code, sim::cmd::Code::ok);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // message begins with the command's name.
    EXPECT_EQ(sell.message.rfind("vehicle_sell", 0), 0u) << sell.message;
    EXPECT_NE(sell.message.find(fmt::format(": refused ({}, message", sim::cmd::code_name(sell.sim.code))),
              std::string::npos)
        << sell.message;
    // Hash and history are checked once, after all three refusals, while the journal has kept each
    // of them.
    EXPECT_EQ(doc->hash(), before);
    EXPECT_TRUE(doc->history().steps().empty());
    EXPECT_EQ(doc->journal().entries.size(), 3u);
}

TEST(EditorHistory, DiffMergesRunsCloserThanTheGap) {
    // clang-format off
    struct Case { std::vector<std::uint8_t> before, after; std::uint64_t gap; std::vector<std::pair<std::uint32_t, std::size_t>> runs; };
    // Two changes join one run when fewer equal bytes than the gap lie between them. With gap 8,
    // changes at 10 and 18 have 7 equal bytes between them and give one run of 9 bytes; at 10 and
    // 19 there are 8, so two runs of one byte result. With gap 1, a single equal byte is already
    // enough to split.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, {1, 0, 1, 0}, 8, {{0, 3}}},
        {{0, 0, 0, 0}, {1, 0, 1, 0}, 1, {{0, 1}, {2, 1}}},
        {std::vector<std::uint8_t>(30), [] { std::vector<std::uint8_t> v(30); v[10] = v[18] = 1; return v; }(), 8, {{10, 9}}},
        {std::vector<std::uint8_t>(30), [] { std::vector<std::uint8_t> v(30); v[10] = v[19] = 1; return v; }(), 8, {{10, 1}, {19, 1}}},
        {std::vector<std::uint8_t>(5), {0, 0, 0, 0, 7}, 8, {{4, 1}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Only part 3 is filled, so exactly one part may appear in the diff.
        Parts b, a;
        b[3] = c.before;
        a[3] = c.after;
        const auto d = diff(b, a, c.gap);
        ASSERT_EQ(d.size(), 1u);
        ASSERT_EQ(d[0].runs.size(), c.runs.size());
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(d[0].runs[i].offset, c.runs[i].first);
            EXPECT_EQ(d[0].runs[i].after.size(), c.runs[i].second);
        }
        // Passing false applies the diff backwards, from the later bytes to the earlier ones. The
        // equal bytes swallowed by a joined run must survive this too.
        Parts undone = a;
        ASSERT_TRUE(apply(undone, d, false));
        EXPECT_EQ(undone, b);
    }
    // When a part appears or changes its size, offsets cannot line up, so the diff stores the part
    // as a whole instead of cutting runs.
    Parts empty, grown;
    grown[14].assign(20, 9);
    const auto d = diff(empty, grown, 8);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_TRUE(d[0].runs[0].whole_part());
    // Equal parts leave no entry at all, and StepCheck relies on that to recognise commands that
    // changed nothing.
    EXPECT_TRUE(diff(grown, grown, 8).empty());
}

TEST(EditorHistory, ChangedBytesGiveTheRunsOfTheWholePart) {
    // The part after the change, what the marked bytes held before, and the gap; outside the marks
    // the part is as it was.
    struct Mark {
        // Position of the mark's first byte in the part; the mark covers as many bytes as the
        // vector below holds.
        std::uint32_t offset;
        std::vector<std::uint8_t> before;
    };
    struct Case {
        std::string_view name;
        std::vector<std::uint8_t> after;
        std::vector<Mark> marks;
        std::uint64_t gap;
    };
    // Builds a part of 64 zero bytes with the given positions set, which keeps each case down to
    // the bytes that matter.
    const auto zeros_with = [](std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
        std::vector<std::uint8_t> v(64);
        for (const auto& [at, value] : set)
            v[at] = value;
        return v;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"one byte",                 zeros_with({{10, 1}}),          {{10, {0}}},                       8},
        {"a mark that kept its bytes", zeros_with({{10, 1}}),        {{10, {1}}},                       8},
        {"changes closer than the gap in two marks", zeros_with({{10, 1}, {17, 2}}), {{10, {0}}, {17, {0}}}, 8},
        {"changes the gap apart",    zeros_with({{10, 1}, {19, 2}}), {{10, {0}}, {19, {0}}},            8},
        {"a run over unmarked equal bytes", zeros_with({{2, 5}, {4, 5}, {6, 5}}), {{2, {0}}, {4, {0}}, {6, {0}}}, 2},
        {"gap 0",                    zeros_with({{3, 1}, {4, 1}}),   {{3, {0, 0}}},                     0},
        {"marks at both ends",       zeros_with({{0, 9}, {63, 9}}),  {{0, {0, 0}}, {62, {0, 0}}},       8},
        {"a wide mark, changes inside", zeros_with({{20, 7}, {40, 7}}), {{16, std::vector<std::uint8_t>(32)}}, 8},
        {"a change back inside a mark", zeros_with({{5, 1}}),        {{4, {3, 0, 0}}},                  8},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier part is rebuilt from the later one by writing back what each mark held. The
        // two can therefore differ only inside marks, which is the precondition for diff_changed.
        std::vector<std::uint8_t> before = c.after;
        std::vector<ChangedBytes> changed;
        for (const Mark& m : c.marks) {
            std::copy(m.before.begin(), m.before.end(), before.begin() + m.offset);
            changed.push_back({m.offset, m.before});
        }
        // The scan of the whole part is the reference. Working from the marks alone must give the
        // same runs: a mark is a hint, not a run. A wide mark over 16 to 47 with changes at 20 and
        // 40 still gives two runs, and a mark whose byte did not change gives none.
        const FileDiff whole = diff_part(2, before, c.after, c.gap);
        EXPECT_EQ(diff_changed(2, changed, c.after, c.gap), whole);
    }
}

/// The parts the layers hold, as the map files and the editor's blocks store them.
Parts layer_parts(const MapLayers& l) {
    // Writes each word low byte first, whatever the byte order of the machine, to match how the
    // files store words.
    const auto words = [](std::span<const std::uint16_t> w) {
        std::vector<std::uint8_t> out;
        for (const std::uint16_t v : w)
            out.insert(out.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        return out;
    };
    Parts parts;
    parts[0].assign(l.mb.begin(), l.mb.end());
    parts[1] = words(l.mr);
    parts[2].assign(l.mh.begin(), l.mh.end());
    parts[3].assign(l.ma.begin(), l.ma.end());
    parts[4] = words(l.uses);
    // The file has room for 8192 bytes, 512 rows of 16. Rows beyond that are compared through the
    // extension block in part 13.
    parts[5].assign(l.catalogue.begin(), l.catalogue.begin() + 8192);
    parts[6].assign(l.track_rows.begin(), l.track_rows.end());
    // Parts 7 to 12 stay empty because the layers hold nothing for them, so the result must not be
    // compared with a document's parts as a whole.
    parts[13] = l.extension_block();
    parts[14] = l.piece_layer_bytes();
    return parts;
}

/// A blank map with piece entries on level 3 of these cells.
std::unique_ptr<Document> blank_with_pieces(std::initializer_list<std::size_t> cells) {
    auto doc = blank();
    Parts with_pieces = doc->parts();
    // The piece layer has two bytes per cell and is absent on a plain blank map, so it is created
    // at full size first. Each chosen cell gets 0x11 as the piece and 3 as its level.
    with_pieces[14].assign(2 * MapLayers::cells, 0);
    for (const std::size_t cell : cells) {
        with_pieces[14][2 * cell] = 0x11;
        with_pieces[14][2 * cell + 1] = 0x03;
    }
    // Restoring puts the bytes in place without making a history step, so a StepCheck on this
    // document can start at zero. Take the opening hash after this call.
    doc->restore(with_pieces);
    return doc;
}

/// Runs commands one by one and checks each: the parts hold what the layers hold, and the step it
/// made is the diff of all parts before and after (no step when nothing changed).
struct StepCheck {
    Document& doc;
    // The number of steps the history should hold. Code that executes commands without going
    // through this checker has to raise it by hand, or the next check fails.
    std::size_t steps = 0;
    // An ASSERT needs a function returning void and leaves only that function, so after a mismatch
    // the calling check still runs on.
    void held() const {
        const Parts layers = layer_parts(doc.network().layers);
        for (const std::size_t part : {0, 1, 2, 3, 4, 5, 6, 13, 14})
            ASSERT_EQ(doc.parts()[part], layers[part]) << slot_name(part);
    }
    void operator()(const Command& command) {
        SCOPED_TRACE(describe_command(command));
        const Parts before = doc.parts();
        // The result is ignored on purpose: the lists contain refused commands, and whether a step
        // is due is judged from the bytes alone.
        doc.execute(command);
        held();
        // The gap of 8 has to be the one the document uses for its own steps. With another value
        // the runs would be cut differently and the comparison would fail although the bytes are
        // right.
        const auto expected = diff(before, doc.parts(), 8);
        if (expected.empty()) {
            ASSERT_EQ(doc.history().steps().size(), steps);
            return;
        }
        ASSERT_EQ(doc.history().steps().size(), ++steps);
        EXPECT_EQ(doc.history().steps().back().diffs, expected);
    }
    /// The commands in one transaction: one step, the diff of the parts at its begin and commit.
    void stroke(const std::vector<Command>& commands) {
        const Parts before = doc.parts();
        doc.begin("stroke");
        for (const Command& command : commands)
            doc.execute(command);
        // Expects the stroke to change something: each call counts on exactly one new step. Bytes
        // that are changed and changed back within the stroke do not appear in it, since only its
        // begin and commit are compared.
        ASSERT_TRUE(doc.commit());
        ASSERT_EQ(doc.history().steps().size(), ++steps);
        EXPECT_EQ(doc.history().steps().back().diffs, diff(before, doc.parts(), 8));
        held();
    }
    /// Undoing every step gives the document as it was opened; redoing them all, as it was edited.
    void round_trip(const std::string& opened) {
        // The edited hash is taken first, so call this while nothing is undone. It also needs
        // every step to be still held; had the history dropped old ones, undo would stop short of
        // the opened state.
        const std::string edited = doc.hash();
        while (doc.undo()) {
        }
        EXPECT_EQ(doc.history().cursor(), 0u);
        EXPECT_EQ(doc.hash(), opened);
        while (doc.redo()) {
        }
        EXPECT_EQ(doc.hash(), edited);
    }
};

TEST(EditorDocument, UndoStepsAreTheDiffsOfTheWholeFiles) {
    // Every command in turn: the parts hold what the layers hold, and the step it made is the diff
    // of all parts before and after.
    // Piece entries on level 3 of two cells: one goes when its level changes, then the other and
    // with it the piece layer.
    const auto doc = blank_with_pieces({MapLayers::cell_index(90, 90), MapLayers::cell_index(95, 91)});
    const std::string opened = doc->hash();
    StepCheck check{*doc};
    // clang-format off
    const std::vector<Command> commands = {
        SetHeight{10, 20, 16}, SetHeight{10, 20, 16}, SetHeight{11, 20, 63}, SetHeight{128, 0, 1},
        SetBuildingState{3, 4, 200}, SetBuildingState{3, 4, 0}, SetBuildingState{-1, 4, 1},
        SetCellSprite{5, 6, 4, 5}, SetCellSprite{6, 6, 4, 5}, SetCellSprite{5, 6, 4, 0},
        SetCellSprite{5, 6, 16, 1}, SetTrackSprite{7, 7, 3, 0x10}, SetTrackSprite{8, 7, 3, 0x10},
        SetTrackSprite{7, 7, 3, 0xFE}, SetTrackSprite{8, 7, 3, 0xFE}, SetMapName{"STEPS"}, SetStartCamera{0, 20, 30, 1, 15},
        TerrainEdit{"raise", 60, 60, 3, 16, 12, 0}, SetCellStack{61, 64, "3636363636FFFFFFFFFFFFFFFFFFFFFF"},
    };
    // clang-format on
    for (const Command& c : commands)
        check(c);
    // Past 256 stacks a row index needs MR's bit; the last cells free their rows again.
    for (int i = 0; i < 300; ++i)
        check(SetCellSprite{i % 128, 40 + i / 128, 3 + i / 200, 1 + i % 200});
    // The stacks made above differ from cell to cell: the sprite is 1 + i % 200 and the level
    // rises by one at i = 200, so cells 0 and 200 share the number 1 but on levels 3 and 4.
    // Clearing one therefore gives up a row that no other of these cells uses.
    for (int i = 299; i >= 250; --i)
        check(SetCellSprite{i % 128, 40 + i / 128, 3 + i / 200, 0});
    // The order matters. The first two edits miss the entries, one in the neighbouring cell and
    // one on another level of the same cell; the third hits level 3 of (90, 90), and the fourth
    // removes the last entry.
    for (const SetCellSprite& c : {SetCellSprite{90, 91, 3, 9}, SetCellSprite{90, 90, 4, 9},
                                   SetCellSprite{90, 90, 3, 9}, SetCellSprite{95, 91, 3, 9}})
        check(c);
    // Rows past the original's 512 live in the catalogue extension.
    ASSERT_TRUE(doc->set_unlimited_catalogue(true).ok());
    // Level 5 repeats its sprites after 250 cells, so level 6 gets i / 250 to keep the stacks
    // apart: cell 0 has (1, 0) and cell 250 has (1, 1). Without that the later cells would share
    // rows and the catalogue would grow less.
    for (int i = 0; i < 400; ++i) {
        check(SetCellSprite{i % 128, 80 + i / 128, 5, 1 + i % 250});
        check(SetCellSprite{i % 128, 80 + i / 128, 6, i / 250});
    }
    // Makes sure that the extension is really reached; otherwise the checks after this would pass
    // without testing it.
    ASSERT_GT(doc->network().layers.row_count(), MapLayers::original_rows + 100);
    for (int i = 399; i >= 380; --i)
        check(SetCellSprite{i % 128, 80 + i / 128, 5, 255});
    // A stroke of commands is one step: the diff of the parts at its begin and at its commit.
    for (int stroke = 0; stroke < 3; ++stroke) {
        SCOPED_TRACE(stroke);
        std::vector<Command> in_stroke;
        for (int i = 0; i < 40; ++i) {
            // Only three different sprites are used over 40 cells, so cells leave and join shared
            // rows within one stroke. The heights always go to the same 40 cells but take 5, 6 and
            // 7 in turn, so each stroke has something to change.
            in_stroke.push_back(SetCellSprite{i, 100 + stroke, 7, 1 + (i + stroke) % 3});
            in_stroke.push_back(SetHeight{i, 110, 5 + stroke});
            if (stroke == 2) in_stroke.push_back(SetTrackSprite{i, 111, 2, 0x20 + i % 2});
        }
        if (stroke == 1) in_stroke.push_back(TerrainEdit{"raise", 30, 120, 2, 16, 12, 0});
        in_stroke.push_back(SetCellSprite{90, 90, 3, 0});
        check.stroke(in_stroke);
    }
    check.round_trip(opened);
}

// A terrain edit writes the heights of its plan's corners and the stacks of the cells round them:
// its step is still the diff of the whole files, whatever rows the stacks leave and take.
TEST(EditorDocument, TerrainUndoStepsAreTheDiffsOfTheWholeFiles) {
    const auto doc = blank_with_pieces({MapLayers::cell_index(90, 90), MapLayers::cell_index(40, 41)});
    const std::string opened = doc->hash();
    StepCheck check{*doc};
    // clang-format off
    const std::vector<Command> commands = {
        TerrainEdit{"raise",  90, 90, 0,  4, 12, 0},  // drops the piece entry of (90, 90)
        TerrainEdit{"raise",  60, 60, 3, 16, 12, 0},  // the corner rule pulls a wide ring along
        TerrainEdit{"raise",  60, 60, 3, 16, 12, 0},
        TerrainEdit{"lower",  62, 61, 4,  8, 12, 1},
        TerrainEdit{"smooth", 61, 60, 2, 16, 12, 0},
        TerrainEdit{"level",  58, 62, 2,  4, 20, 0},
        TerrainEdit{"set",    64, 58, 1,  4, 40, 0},
        TerrainEdit{"water",  40, 40, 2,  4,  8, 0},  // floods cells and drops the last piece entry
        TerrainEdit{"water",  40, 40, 2,  4,  8, 0},  // nothing left to do: no step
        TerrainEdit{"raise",   0,  0, 8, 16, 12, 0},
        TerrainEdit{"lower", 127, 127, 8, 16, 12, 1},
        SetBuildingState{20, 21, 7},
        TerrainEdit{"raise",  20, 21, 1,  8, 12, 0},  // blocked: refused, no step
        TerrainEdit{"dig",    20, 21, 1,  8, 12, 0},  // unknown tool: refused, no step
        TerrainEdit{"lower",  60, 60, 3, 16, 12, 0},  // back down: rows the raise took go free
        TerrainEdit{"lower",  60, 60, 3, 16, 12, 0},
    };
    // clang-format on
    for (const Command& c : commands)
        check(c);
    // Brushes over each other in one stroke, among other commands.
    check.stroke({TerrainEdit{"raise", 30, 30, 2, 8, 12, 0}, SetCellSprite{31, 30, 5, 3},
                  TerrainEdit{"raise", 31, 31, 2, 8, 12, 1}, TerrainEdit{"water", 29, 30, 1, 4, 9, 0},
                  TerrainEdit{"lower", 30, 30, 2, 4, 12, 0}});

    // Every row of the catalogue in use: an edit that needs a new stack is refused and leaves
    // nothing; with the unlimited catalogue its new rows go into the extension block.
    for (int i = 0;; ++i) {
        // Ends the test if the catalogue never fills up, instead of looping for ever.
        ASSERT_LT(i, 1000);
        // Gives each cell its own stack: the sprite runs from 1 to 250, then the level goes up by
        // one. Each success takes rows until one more cannot be had.
        const Result r = doc->execute(SetCellSprite{i % 128, 100 + i / 128, 5 + i / 250, 1 + i % 250});
        if (!r.ok()) {
            ASSERT_EQ(r.refusal, Refusal::catalogue_full) << r.message;
            break;
        }
        // These commands bypass the checker for the sake of the refusal test, so its count is kept
        // up here.
        ++check.steps;
    }
    const Parts full = doc->parts();
    // A terrain edit touches several cells, so it may find the catalogue full after some of them
    // are done. Comparing all parts, not just the hash, shows that nothing of it is left behind.
    const Result refused = doc->execute(TerrainEdit{"set", 20, 60, 1, 4, 60, 0});
    EXPECT_EQ(refused.refusal, Refusal::catalogue_full) << refused.message;
    EXPECT_EQ(doc->parts(), full);
    EXPECT_EQ(doc->history().steps().size(), check.steps);
    // Switching the catalogue makes no history step, which is why the checker's count is not
    // raised here.
    ASSERT_TRUE(doc->set_unlimited_catalogue(true).ok());
    check(TerrainEdit{"set", 20, 60, 1, 4, 60, 0});
    EXPECT_GT(doc->network().layers.row_count(), MapLayers::original_rows);
    check(TerrainEdit{"set", 20, 60, 1, 4, 12, 0});
    check.stroke({TerrainEdit{"raise", 70, 20, 3, 16, 12, 0}, TerrainEdit{"lower", 70, 20, 3, 16, 12, 0},
                  TerrainEdit{"water", 72, 20, 1, 4, 6, 0}});

    check.round_trip(opened);
}

TEST(EditorHistory, KeepsTheNewestStepsAndDropsTheRedoTail) {
    const auto doc = blank();
    const std::string opened = doc->hash();
    // Each command sets a different cell, x running to 127 and then on to the next row, so none is
    // without effect. All 201 steps stay: 200 is the number kept at least, and older ones go only
    // when the byte budget is passed.
    for (int i = 0; i < 201; ++i)
        ASSERT_TRUE(doc->execute(SetHeight{i % 128, i / 128, i % 2 == 0 ? 20 : 30}).ok());
    int undone = 0;
    while (doc->undo())
        ++undone;
    EXPECT_EQ(undone, 201);
    EXPECT_EQ(doc->hash(), opened);
    // Two redos and one undo leave the cursor after the first step, with 200 steps still ahead of
    // it. The new command must discard them, so nothing is left to redo.
    ASSERT_TRUE(doc->redo());
    ASSERT_TRUE(doc->redo());
    ASSERT_TRUE(doc->undo());
    ASSERT_TRUE(doc->execute(SetHeight{1, 1, 40}).ok());
    EXPECT_FALSE(doc->redo());

    // Large steps go from the oldest end once the budget is passed, but never below the floor.
    History small(1000, 2);
    // The history takes a budget of 1000 bytes and a floor of two steps. The third push brings the
    // command texts alone to 1200 bytes, so the oldest goes; this happens again on the fourth and
    // fifth, making three dropped.
    for (int i = 0; i < 5; ++i)
        small.push(HistoryStep{"step", {std::string(400, 'x')}, {}, {}});
    EXPECT_EQ(small.steps().size(), 2u);
    EXPECT_EQ(small.dropped(), 3u);
    // The cursor counts held steps, so it has to move down with each one dropped from the front.
    EXPECT_EQ(small.cursor(), 2u);

    // The document's own budget: a step of 256 MiB stays while it is among the 200 newest, and
    // goes as the oldest once 200 newer ones are held.
    History full;
    full.push(HistoryStep{
        "huge", {}, {FileDiff{0, {ByteRun{0, {}, std::vector<std::uint8_t>(History::default_budget)}}}}, {}});
    // One step alone is over the budget, so from here on only the floor keeps it.
    EXPECT_GT(full.bytes(), History::default_budget);
    for (int i = 0; i < 199; ++i)
        full.push(HistoryStep{"small", {"x"}, {}, {}});
    EXPECT_EQ(full.steps().size(), 200u);
    EXPECT_EQ(full.steps().front().label, "huge");
    full.push(HistoryStep{"small", {"x"}, {}, {}});
    EXPECT_EQ(full.steps().size(), 200u);
    EXPECT_EQ(full.dropped(), 1u);
    EXPECT_EQ(full.steps().front().label, "small");
    // Dropping a step must also take its size off the total, or the history would stay over budget
    // and go on dropping.
    EXPECT_LT(full.bytes(), 1u << 20);
}

TEST(EditorDocument, TransactionsNestAndRollBack) {
    const auto doc = blank();
    const std::string opened = doc->hash();
    doc->begin("a");
    doc->begin("b");
    // Undo is refused while a transaction is open, as the changes made so far do not form a step
    // yet.
    EXPECT_FALSE(doc->undo());
    doc->execute(SetHeight{1, 1, 30});
    // Slot 0 is outside 1..10, so this is refused. It does not break the transaction, and the step
    // lists only the command that succeeded.
    doc->execute(SetScenarioProfile{0});
    // The inner commit only closes its level. The step is made by the outermost one and carries
    // that label, "a"; a commit with nothing open returns false.
    EXPECT_TRUE(doc->commit());
    EXPECT_TRUE(doc->commit());
    EXPECT_FALSE(doc->commit());
    ASSERT_EQ(doc->history().steps().size(), 1u);
    EXPECT_EQ(doc->history().steps()[0].label, "a");
    EXPECT_EQ(doc->history().steps()[0].commands.size(), 1u);
    doc->begin("c");
    doc->execute(SetHeight{2, 2, 30});
    EXPECT_TRUE(doc->rollback());
    EXPECT_FALSE(doc->rollback());
    EXPECT_EQ(doc->history().steps().size(), 1u);
    ASSERT_TRUE(doc->undo());
    // A single undo reaches the opened state, which shows that the rolled-back height at (2, 2)
    // left no bytes behind.
    EXPECT_EQ(doc->hash(), opened);
    // The report has five lines of its own, followed by at most the last 20 journal entries.
    EXPECT_EQ(doc->report().size(), 5u + doc->journal().tail(20).size());
}

TEST(EditorDocument, StaleCountersAreRecountedInTheCommandsStep) {
    // Seven cells on row 3 whose counter says nobody uses it: a setter must not take it as free.
    save::SaveSet set(save::SetKind::map);
    blank_files(set);
    set.file(save::SaveFile::av) = blank_av(3, "STALE");
    auto& db = set.file(save::SaveFile::db);
    for (int level = 0; level < 16; ++level)
        db[3 * 16 + static_cast<std::size_t>(level)] = 54;
    // Points the first seven cells at row 3 without touching the counters, which is how the files
    // come to disagree.
    for (int i = 0; i < 7; ++i)
        set.file(save::SaveFile::mb)[static_cast<std::size_t>(i)] = 3;
    const auto doc = Document::open_set(set, Tables{}, "stale", save::Json());
    const std::string opened = doc->hash();
    ASSERT_TRUE(doc->execute(SetCellSprite{50, 50, 4, 9}).ok());
    // Recounting a copy gives the true numbers. They must already equal the document's counters,
    // as the command is expected to have corrected them itself.
    MapLayers recount = doc->network().layers;
    recount.recount_uses();
    EXPECT_EQ(recount.uses, doc->network().layers.uses);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(doc->network().layers.catalogue_index(i, 0), 3);
        EXPECT_EQ(doc->network().layers.catalogue_byte(i, 0, 4), 54);
    }
    // The opened hash includes the wrong counters, so it comes back only if the correction was
    // stored in the same step as the edit.
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->hash(), opened);
    ASSERT_TRUE(doc->execute(SetCellSprite{50, 50, 4, 9}).ok());
    EXPECT_EQ(recount.uses, doc->network().layers.uses);
}

TEST(EditorDocument, StaleCountersNeverLetAnEditMoveOtherCells) {
    // Seven cells on the first rows a new stack or piece would take if their counters, which say
    // nobody uses them, were believed: DB row 2 and DR row 1.
    save::SaveSet set(save::SetKind::map);
    blank_files(set);
    set.file(save::SaveFile::av) = blank_av(3, "STALE");
    auto& db = set.file(save::SaveFile::db);
    for (std::size_t level = 0; level < 16; ++level)
        db[2 * 16 + level] = 54;
    // Track rows are 12 bytes wide, one per level, so this is level 3 of row 1.
    set.file(save::SaveFile::dr)[1 * 12 + 3] = 0x10;
    auto& mr = set.file(save::SaveFile::mr);
    for (std::size_t i = 0; i < 7; ++i) {
        set.file(save::SaveFile::mb)[i] = 2;
        // The track layer has two bytes per cell with the low byte first; writing 1 there points
        // the cell at track row 1.
        mr[2 * i] = 1;
    }
    const auto doc = Document::open_set(set, Tables{}, "stale", save::Json());
    // The dry run recounts its copy as a real run would: only the edited cell changes.
    const DryRun dry = doc->dry_run(SetTrackPiece{60, 60, 3, 0x11});
    ASSERT_TRUE(dry.result.ok()) << dry.result.message;
    EXPECT_EQ(dry.cells, (std::vector<MapCell>{{60, 60}}));
    ASSERT_TRUE(doc->execute(SetCellStack{61, 61, "3636363636FFFFFFFFFFFFFFFFFFFFFF"}).ok());
    ASSERT_TRUE(doc->execute(SetTrackPiece{60, 60, 3, 0x11}).ok());
    // The seven cells must still show their old sprite and track, which proves that neither edit
    // wrote into the rows they share.
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(doc->network().layers.catalogue_byte(x, 0, 4), 54) << x;
        EXPECT_EQ(doc->network().layers.track_byte(x, 0, 3), 0x10) << x;
    }
}

TEST(EditorDocument, UndoRefusesDataThatNoLongerMatches) {
    // Has to exist before the undo, so that its warning is captured.
    const test::LogCapture capture;
    const auto doc = blank();
    ASSERT_TRUE(doc->execute(SetHeight{4, 4, 40}).ok());
    Parts changed = doc->parts();
    // Cell (4, 4) now holds 41 where the step left 40. Undo compares the current bytes with what
    // the step wrote before it changes anything.
    changed[2][4 * 128 + 4] = 41;
    doc->restore(changed);
    const std::string hash = doc->hash();
    EXPECT_FALSE(doc->undo());
    EXPECT_EQ(doc->hash(), hash);
    // The step is not used up: the cursor still stands after it.
    EXPECT_EQ(doc->history().cursor(), 1u);
    EXPECT_EQ(test::log_count("undo data for MH.DAT does not match the current file"), 1u);
}

TEST(EditorDocument, SavedMapOpensWithTheSameHash) {
    const test::TempDir dir;
    const auto doc = blank();
    ASSERT_TRUE(doc->execute(SetHeight{10, 20, 16}).ok());
    const auto report = doc->save(dir / "M");
    ASSERT_TRUE(report.problems.empty()) << report.summary();
    EXPECT_EQ(doc->saved_hash(), doc->hash());
    save::IoReport read;
    // Starts after the first save, so the counts below cover only opening the map and saving it
    // again.
    const test::LogCapture capture;
    const auto again = Document::open(dir / "M", Tables{}, read);
    EXPECT_EQ(again->hash(), doc->hash());
    // The origin has to be stored with the map, as the reopened document knows nothing of the one
    // that made it.
    EXPECT_EQ(again->provenance(), Provenance::blank);
    EXPECT_FALSE(again->modified());
    EXPECT_EQ(test::log_count("does not round-trip"), 0u);
    EXPECT_EQ(Document::files_hash(again->set()), doc->hash());
    // Saving the unchanged map onto its own folder writes nothing.
    EXPECT_TRUE(again->save(dir / "M").problems.empty());
    EXPECT_EQ(test::log_count("is not rewritten"), 1u);
}

TEST(EditorDocument, OpenSetRefusesFilesOfTheWrongSize) {
    save::SaveSet set(save::SetKind::map);
    blank_files(set);
    set.file(save::SaveFile::av) = blank_av(1, "X");
    // One byte short of 128 * 128 words of two bytes.
    set.file(save::SaveFile::mr).resize(32767);
    try {
        Document::open_set(set, Tables{}, "pkg", save::Json());
        // Reached only when no exception came, and then fails the test.
        FAIL();
    } catch (const EditorError& e) {
        EXPECT_STREQ(e.what(), "pkg: MR.DAT has 32767 bytes, the game needs exactly 32768");
    }
}

} // namespace
} // namespace vlm::editor

namespace vlm::editor {
namespace {

TEST(EditorJournal, TextReadsBackAndReplaysToTheSameHash) {
    const test::TempDir dir;
    const auto doc = Document::create_blank(Tables{}, 3, "JOURNAL");
    // The quotes in the label, and the tab in the name below, must be escaped in the text, or the
    // line would not be valid JSON.
    doc->begin("stroke \"one\"");
    doc->execute(SetHeight{3, 4, 20});
    doc->execute(SetMapName{"TAB\tNAME"});
    doc->commit();
    doc->execute(SetCellSprite{9, 9, 4, 7});
    // The journal records actions, not results, so a rolled-back transaction and an undo followed
    // by a redo are part of what replay has to repeat.
    doc->begin("dropped");
    doc->execute(SetHeight{5, 5, 30});
    doc->rollback();
    doc->undo();
    doc->redo();
    const std::string text = doc->journal().to_text();
    EXPECT_TRUE(text.starts_with("{\"format\":\"velmora-editor-journal\",\"version\":1,\"base\":\"" +
                                 doc->journal().base + "\"}\n"));
    EXPECT_NE(text.find("{\"op\":\"cmd\",\"cmd\":\"set_height\",\"x\":3,\"y\":4,\"height\":20}\n"), std::string::npos);

    // Every line is JSON to another reader too.
    test::write_file(dir / "j.jsonl", text);
    // The tool prints ok only after every line has been parsed; on an error its message is shown
    // from the error output. The test needs python3 on the machine.
    const auto python =
        test::run_tool({"python3", "-c", "import json,sys\nfor l in open(sys.argv[1]): json.loads(l)\nprint('ok')",
                        (dir / "j.jsonl").string()});
    EXPECT_EQ(python.out, "ok\n") << python.err;

    const Journal read = parse_journal(text);
    EXPECT_EQ(read.to_text(), text);
    const auto again = Document::create_blank(Tables{}, 3, "JOURNAL");
    // Replay makes sense only from the state the journal began with, so the base hash in the
    // header is checked first.
    ASSERT_EQ(again->hash(), read.base);
    std::string error;
    ASSERT_TRUE(replay(*again, read.entries, &error)) << error;
    EXPECT_EQ(again->hash(), doc->hash());

    // A redo with nothing to redo stops the replay and names the entry.
    std::vector<JournalEntry> extra = read.entries;
    // The journal ends with a redo that used up the only undone step, so one more has nothing to
    // act on. The error counts entries from zero, hence size - 1.
    extra.push_back({JournalOp::redo, {}, std::nullopt});
    const auto third = Document::create_blank(Tables{}, 3, "JOURNAL");
    EXPECT_FALSE(replay(*third, extra, &error));
    EXPECT_EQ(error, fmt::format("journal entry {} (redo): nothing to redo", extra.size() - 1));
}

TEST(EditorJournal, BadTextsNameTheirLine) {
    // clang-format off
    struct Case { const char* text; const char* message; };
    const std::vector<Case> cases = {
        {"", "journal: no header line"},
        {"[1]\n", "journal line 1: not an object"},
        {"{\"format\":\"other\",\"version\":2}\n", "journal line 1: not an velmora-editor-journal header"},
        {"{\"format\":\"velmora-editor-journal\",\"version\":2}\n", "journal line 1: version 2 is not supported (only 1)"},
        {"{\"format\":\"velmora-editor-journal\"}\n", "journal line 1: version none is not supported (only 1)"},
        {"{\"format\":\"velmora-editor-journal\",\"version\":1}\r\n\n{\"x\":1}\n", "journal line 3: 'op' is missing"},
        {"{\"format\":\"velmora-editor-journal\",\"version\":1}\n{\"op\":\"jump\"}\n", "journal line 2: unknown op 'jump'"},
        {"{\"format\":\"velmora-editor-journal\",\"version\":1}\n{\"op\":\"cmd\",\"cmd\":\"set_height\",\"q\":1}\n", "journal line 2: set_height: unknown field 'q'"},
    };
    // clang-format on
    for (const auto& c : cases) {
        try {
            parse_journal(c.text);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.text;
        } catch (const formats::FormatError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

} // namespace
} // namespace vlm::editor

namespace vlm::editor {
namespace {

TEST(EditorDocument, OpenedAvKeepsEveryByteItWasGiven) {
    // A wrong check value and bytes in the areas a finished save clears: the editor writes back
    // what it read, so opening and saving changes nothing the player did not change.
    save::SaveSet set(save::SetKind::map);
    blank_files(set);
    auto av = blank_av(2, "KEEP");
    av[70] ^= 0x5a;
    // Overwrites every 97th byte with the low 8 bits of i * 31: byte 97 gets 3007 % 256 = 191.
    // Spreading the values over the whole file catches any area that is rebuilt instead of kept.
    for (std::size_t i = 0; i < av.size(); i += 97)
        av[i] = static_cast<std::uint8_t>(i * 31);
    set.file(save::SaveFile::av) = av;
    const test::LogCapture capture;
    const auto doc = Document::open_set(set, Tables{}, "kept", save::Json());
    EXPECT_EQ(doc->parts()[12], av);
    EXPECT_EQ(test::log_count("does not round-trip"), 0u);
    ASSERT_TRUE(doc->execute(SetHeight{1, 2, 3}).ok());
    // The bytes must also survive an edit and its undo, not just the opening.
    ASSERT_TRUE(doc->undo());
    EXPECT_EQ(doc->parts()[12], av);
}

} // namespace
} // namespace vlm::editor
