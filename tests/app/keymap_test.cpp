/*
 * Checks the table that ties key presses to actions: its rows, the text form of a chord, the
 * matching of a press, the overrides laid over the table, and the search for the action that
 * already holds a key. Small builders put the presses together and tables of cases run them. The
 * overrides live outside the fixture, so what one test sets would show in the next unless it is
 * cleared. Rebinding works on two stores at once: the map of names and chord texts that the test
 * hands in, and the overrides that key_matches reads.
 */
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <vlm/app/keymap.hpp>

#include "log_capture.hpp"

namespace {

using namespace vlm::app;
using vlm::ui::KeyInput;
using vlm::ui::KeyKind;

// For KeyKind::function the character field carries the number of the key:
// press(KeyKind::function, 5) is the press that the text "f5" stands for. The modifiers keep the
// defaults of KeyInput.
KeyInput press(KeyKind kind, char c = 0) {
    KeyInput k;
    k.kind = kind;
    k.character = static_cast<std::uint8_t>(c);
    return k;
}
KeyInput chr(char c) {
    return press(KeyKind::character, c);
}
// The two shift keys have a flag each because the table tells them apart: map_scroll_keys answers
// to the right one alone, tool_variant to either.
KeyInput with_shift(KeyInput k, bool left, bool right) {
    k.shift = left;
    k.right_shift = right;
    return k;
}
KeyInput with_ctrl(KeyInput k) {
    k.ctrl = true;
    return k;
}

// Leaves the overrides empty for the next test, whatever this one set.
struct KeyTable : testing::Test {
    // GoogleTest calls this after a failed assertion too, so a test that stops early leaves no
    // override behind either.
    void TearDown() override { set_key_overrides({}); }
};

TEST_F(KeyTable, HoldsEveryActionOnceWithTheRebindableSets) {
    EXPECT_EQ(key_bindings().size(), key_action_count);
    int rebindable = 0;
    int one_char = 0;
    // The index is cast straight to an action, so the enumerators have to run from 0 to
    // key_action_count - 1 without a gap, and the lookup by action has to give back the row of
    // that same action.
    for (std::size_t i = 0; i < key_action_count; ++i) {
        const auto action = static_cast<KeyAction>(i);
        EXPECT_EQ(key_binding(action).action, action);
        EXPECT_EQ(key_action_from_name(key_action_name(action)), action);
        rebindable += is_rebindable(action);
        one_char += single_char_only(action);
    }
    // Both totals are fixed numbers: a new action, or a row whose rebindable or single-character
    // mark changes, needs them counted anew.
    EXPECT_EQ(rebindable, 57);
    EXPECT_EQ(one_char, 48);
    // The lookup by name minds the case: the action is called "help", and a name that is not in
    // the table gives an empty optional, not an exception.
    EXPECT_FALSE(key_action_from_name("Help"));
    EXPECT_EQ(key_bindings().front().action, KeyAction::map_scroll_keys);
    EXPECT_EQ(key_bindings()[7].action, KeyAction::map_overlay);
    // The count itself is the first value past the last action, and group 6 the first past the
    // last title, so these two check the upper bound exactly.
    EXPECT_THROW(key_action_name(static_cast<KeyAction>(key_action_count)), std::out_of_range);
    EXPECT_THROW(key_group_title(6, Language::en), std::out_of_range);
    EXPECT_EQ(key_group_title(5, Language::de), "KARTENEDITOR");
}

TEST_F(KeyTable, ParsesAndWritesChordTexts) {
    struct Case {
        std::string_view text;
        std::optional<KeyChord> chord;
    };
    // F1 and F11 have kinds of their own and leave first at 0; the other function keys share
    // KeyKind::function and put their number there, so "f12" becomes that kind with first 12.
    const auto key = [](KeyKind k, std::uint8_t first = 0, std::uint8_t mods = 0) {
        return KeyChord{ChordKind::key, static_cast<std::uint8_t>(k), first, 0, mods, MouseGesture::none};
    };
    // A character chord names no key: the character stands in first and the key field holds
    // no_key. A text has to be lower case to parse, so "x" gives a chord while "X" and "F5" give
    // none. In "ctrl++" the first plus separates and the second is the key, which is why "ctrl+"
    // alone is refused.
    const auto chars = [](char c, std::uint8_t mods = 0) {
        return KeyChord{ChordKind::chars, no_key, static_cast<std::uint8_t>(c), 0, mods, MouseGesture::none};
    };
    // clang-format off
    const Case cases[] = {
        {"f1",           key(KeyKind::f1)},
        {"f11",          key(KeyKind::f11)},
        {"f12",          key(KeyKind::function, 12)},
        {"f5",           key(KeyKind::function, 5)},
        {"f0",           std::nullopt},
        {"f13",          std::nullopt},
        {"F5",           std::nullopt},
        {"ctrl+",        std::nullopt},
        {"ctrl++",       chars('+', key_mod::ctrl)},
        {"+",            chars('+')},
        {"space",        chars(' ')},
        {"x",            chars('x')},
        {"X",            std::nullopt},
        {"ctrl+shift+s", chars('s', key_mod::ctrl | key_mod::shift)},
        {"alt+pageup",   key(KeyKind::page_up, 0, key_mod::alt)},
        {"meta+x",       std::nullopt},
        {"enter",        key(KeyKind::enter)},
        {"",             std::nullopt},
        {"é",            std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_chord(c.text);
        EXPECT_EQ(parsed, c.chord);
        // Only the chord has to survive the way through text and back, not the spelling, since the
        // modifiers may come out in another order than they went in.
        if (parsed) {
            EXPECT_EQ(parse_chord(chord_text(*parsed)), parsed);
        }
    }
    // The written form has one fixed order of modifiers, whatever order was read. Here and below
    // the optional is dereferenced unchecked, so these texts must be ones that parse.
    EXPECT_EQ(chord_text(*parse_chord("shift+ctrl+s")), "ctrl+shift+s");
    // The label is for display and not for parsing: upper case, spaces around the plus, and key
    // names in the chosen language.
    EXPECT_EQ(chord_label(*parse_chord("ctrl+shift+s"), Language::de), "STRG + UMSCHALT + S");
    EXPECT_EQ(chord_label(*parse_chord("space"), Language::en), "SPACE");
    EXPECT_EQ(chord_label(*parse_chord("alt+pageup"), Language::de), "ALT + BILD AUF");
}

TEST_F(KeyTable, MatchesPressesAsTheModifiersSay) {
    // A modifier that a row does not ask for spoils the match. F1 with Ctrl is therefore
    // diagnostics and not help, and the arrow key scrolls with the right shift alone, not with
    // both shifts held.
    const KeyInput up = press(KeyKind::up);
    struct Case {
        KeyAction action;
        KeyInput input;
        bool match;
    };
    // clang-format off
    const Case cases[] = {
        {KeyAction::map_scroll_keys, with_shift(up, false, true),  true},
        {KeyAction::map_scroll_keys, with_shift(up, true, false),  false},
        {KeyAction::map_scroll_keys, with_shift(up, true, true),   false},
        {KeyAction::map_scroll_keys, up,                           false},
        {KeyAction::tool_variant,    with_shift(chr('r'), true, false), true},
        {KeyAction::tool_variant,    with_shift(chr('r'), false, true), true},
        {KeyAction::tool_variant,    with_ctrl(chr('r')),          false},
        {KeyAction::help,            press(KeyKind::f1),           true},
        {KeyAction::help,            with_ctrl(press(KeyKind::f1)), false},
        {KeyAction::diagnostics,     with_ctrl(press(KeyKind::f1)), true},
        {KeyAction::quick_save,      press(KeyKind::function, 5),  true},
        {KeyAction::quick_save,      press(KeyKind::function, 6),  false},
        {KeyAction::map_scroll_digits, chr('5'),                   true},
        {KeyAction::map_scroll_digits, chr('0'),                   false},
        {KeyAction::message_close,   chr('x'),                     false},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(key_action_name(c.action));
        EXPECT_EQ(key_matches(c.action, c.input), c.match);
    }
    // Typing takes characters by range and not one by one; 0xC4 lies above ASCII and is refused.
    EXPECT_TRUE(key_takes_char(KeyAction::text_type, 'Q'));
    EXPECT_FALSE(key_takes_char(KeyAction::text_type, 0xC4));
    // With no overrides set, key_char gives the character among an action's keys: help also
    // answers to F1, yet yields 'h'. An action without a character key yields 0.
    EXPECT_EQ(key_char(KeyAction::question_answer), 'j');
    EXPECT_EQ(key_char(KeyAction::help), 'h');
    EXPECT_EQ(key_char(KeyAction::fullscreen), 0);
}

TEST_F(KeyTable, OverridesFromTheKeysObject) {
    // The capture has to exist before the first call that logs, or log_count would miss its lines.
    vlm::test::LogCapture log;
    set_key_overrides({{"map_overlay", "x"}});
    // One character given for map_overlay fills two slots, the plain key and the same key with
    // shift, and leaves the third at its default. The name shown for the action further down is
    // still just "X".
    const auto chords = key_chord(KeyAction::map_overlay);
    EXPECT_EQ(chords[0], *parse_chord("x"));
    EXPECT_EQ(chords[1], *parse_chord("shift+x"));
    EXPECT_EQ(chords[2], KeyChord{});
    EXPECT_FALSE(key_matches(KeyAction::map_overlay, chr('o')));
    EXPECT_TRUE(key_matches(KeyAction::map_overlay, with_shift(chr('x'), true, false)));
    EXPECT_EQ(key_chord_name(KeyAction::map_overlay, Language::en), "X");
    EXPECT_TRUE(has_key_override(KeyAction::map_overlay));

    // Entries are judged one by one, so a refused one does not stop those after it: f6 is turned
    // down for vehicle_list and taken for quick_save in the same call. Two actions may be given
    // the same key here; being taken is a reason to refuse only in rebind_key.
    set_key_overrides({{"satellite", "x"},
                       {"no_such", "y"},
                       {"vehicle_list", "f6"},
                       {"quick_save", "f6"},
                       {"help", "space"},
                       {"map_overlay", "space"},
                       {"bad\x01name", "z"}});
    EXPECT_EQ(vlm::test::log_count("key binding 'satellite' ignored: not a rebindable action"), 1u);
    EXPECT_EQ(vlm::test::log_count("key binding 'no_such' ignored: not a rebindable action"), 1u);
    // The control byte in the name has to reach the log as four printable characters, hence the
    // doubled backslash in the expected text.
    EXPECT_EQ(vlm::test::log_count("key binding 'bad\\x01name' ignored"), 1u);
    EXPECT_EQ(vlm::test::log_count("key binding 'vehicle_list' = 'f6' ignored: not a key this action can take"), 1u);
    EXPECT_FALSE(has_key_override(KeyAction::vehicle_list));
    EXPECT_TRUE(key_matches(KeyAction::quick_save, press(KeyKind::function, 6)));
    EXPECT_TRUE(key_matches(KeyAction::help, chr(' ')));
    // An override replaces the keys of the row and does not add to them: with help on the space
    // bar, F1 no longer opens it.
    EXPECT_FALSE(key_matches(KeyAction::help, press(KeyKind::f1)));
    EXPECT_TRUE(has_key_override(KeyAction::map_overlay));
}

TEST_F(KeyTable, Rebinds) {
    vlm::test::LogCapture log;
    std::map<std::string, std::string> keys;
    struct Case {
        KeyAction action;
        KeyInput input;
        RebindResult result;
        std::optional<KeyAction> taken_by;
    };
    // clang-format off
    const Case cases[] = {
        {KeyAction::help,             chr('v'),                            RebindResult::taken, KeyAction::vehicle_list},
        {KeyAction::quick_save,       chr('k'),                            RebindResult::taken, KeyAction::text_type},
        {KeyAction::map_overlay,      chr('v'),                            RebindResult::taken, KeyAction::vehicle_list},
        {KeyAction::satellite,        chr('k'),                            RebindResult::not_rebindable, {}},
        {KeyAction::help,             press(KeyKind::escape),              RebindResult::unsuitable, {}},
        {KeyAction::fullscreen,       with_ctrl(press(KeyKind::escape)),   RebindResult::unsuitable, {}},
        {KeyAction::map_overlay,      with_ctrl(chr('k')),                 RebindResult::unsuitable, {}},
        {KeyAction::map_overlay,      with_shift(chr('k'), true, false),   RebindResult::unsuitable, {}},
        {KeyAction::map_overlay,      chr(' '),                            RebindResult::unsuitable, {}},
        {KeyAction::map_overlay,      press(KeyKind::function, 4),         RebindResult::unsuitable, {}},
        {KeyAction::map_overlay,      press(KeyKind::other),               RebindResult::unsuitable, {}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(key_action_name(c.action));
        // The cases share one map. Each of them is refused, so none changes what the next one
        // meets, and the map must still be empty after the loop.
        const auto outcome = rebind_key(keys, c.action, c.input);
        EXPECT_EQ(outcome.result, c.result);
        // The holder is compared only where the key is taken; the other results promise nothing
        // about that field.
        if (c.taken_by) {
            EXPECT_EQ(outcome.taken_by, *c.taken_by);
        }
    }
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(vlm::test::log_count("key v refused for help: taken by vehicle_list"), 1u);

    // The entry is put straight into the map. Binding the tool to 'r', its key in the table,
    // succeeds and removes the entry, so the map keeps no text that merely repeats the table.
    keys["editor_tool_rail"] = "k";
    EXPECT_EQ(rebind_key(keys, KeyAction::editor_tool_rail, chr('r')).result, RebindResult::rebound);
    EXPECT_FALSE(keys.contains("editor_tool_rail"));

    // F1 is just one of the two keys help has by default, so this choice differs from the table:
    // it is stored, and 'h' stops working.
    EXPECT_EQ(rebind_key(keys, KeyAction::help, press(KeyKind::f1)).result, RebindResult::rebound);
    EXPECT_EQ(keys.at("help"), "f1");
    EXPECT_FALSE(key_matches(KeyAction::help, chr('h')));

    EXPECT_EQ(rebind_key(keys, KeyAction::map_overlay, chr('k')).result, RebindResult::rebound);
    EXPECT_EQ(keys.at("map_overlay"), "k");
    EXPECT_EQ(vlm::test::log_count("key of map_overlay is now k"), 1u);
    // Resetting one action leaves the others alone, so the entry of help is still there for
    // reset_all_keys to clear, from the map and from the live overrides.
    reset_key(keys, KeyAction::map_overlay);
    EXPECT_FALSE(has_key_override(KeyAction::map_overlay));
    reset_all_keys(keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(has_key_override(KeyAction::help));
}

TEST_F(KeyTable, HoldersFollowTheScopes) {
    // An everywhere action collides with every game scope, editor scopes only with their own; the
    // first row in table order that would also take the key is named. The typing of a name holds
    // no key of the actions that rest while a name is typed.
    EXPECT_EQ(key_holder(KeyAction::help, *parse_chord("v")), KeyAction::vehicle_list);
    // The same key gets two answers: 'k' is free for help, which rests while a name is typed, but
    // not for quick_save, which does not.
    EXPECT_EQ(key_holder(KeyAction::help, *parse_chord("k")), std::nullopt);
    EXPECT_EQ(key_holder(KeyAction::quick_save, *parse_chord("k")), KeyAction::text_type);
    EXPECT_EQ(key_holder(KeyAction::help, *parse_chord("ctrl+s")), KeyAction::satellite);
    EXPECT_EQ(key_holder(KeyAction::map_overlay, *parse_chord("v")), KeyAction::vehicle_list);
    // An action's own key is no collision: 'r' already belongs to this tool and no holder is
    // named.
    EXPECT_EQ(key_holder(KeyAction::editor_tool_rail, *parse_chord("r")), std::nullopt);
    EXPECT_EQ(key_holder(KeyAction::editor_tool_rail, *parse_chord("s")), KeyAction::editor_tool_select);
    // The modifiers count in the search: map_scroll_keys needs shift, so it holds Home with shift
    // and leaves plain Home free.
    EXPECT_EQ(key_holder(KeyAction::map_arrow_up, *parse_chord("shift+home")), KeyAction::map_scroll_keys);
    EXPECT_EQ(key_holder(KeyAction::map_arrow_up, *parse_chord("home")), std::nullopt);
    // A nav_keys chord stands for a group of keys and names none itself, so overlaps has to test
    // membership: Home is in the group, Enter is not.
    EXPECT_TRUE(parse_chord("home")->overlaps(KeyChord{ChordKind::nav_keys, no_key, 0, 0, 0, MouseGesture::none}));
    EXPECT_FALSE(parse_chord("enter")->overlaps(KeyChord{ChordKind::nav_keys, no_key, 0, 0, 0, MouseGesture::none}));
}

} // namespace
