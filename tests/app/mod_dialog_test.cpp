/*
 * Builds the window of a mod's dialog and drives it through its key, button and wheel handlers
 * without drawing anything. The window and the test share one state object: the handlers write
 * focus, typed digits, field values, scroll position and answer into it, and the test reads them
 * back. Because that state carries over, the steps within a test depend on their order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <vlm/app/mod_dialog.hpp>
#include <vlm/app/window_host.hpp>
#include <vlm/scripting/mods_ui.hpp>

#include "../ui/title_fixtures.hpp"

namespace {

using vlm::app::ModalWindow;
using vlm::app::ModDialogState;
using vlm::app::WindowAction;
using vlm::scripting::DialogButton;
using vlm::scripting::DialogField;

std::shared_ptr<ModDialogState> make_state(std::string text, std::vector<DialogField> fields,
                                           std::vector<DialogButton> buttons) {
    auto state = std::make_shared<ModDialogState>();
    state->dialog = 1;
    state->mod = "m";
    state->title = "Question";
    state->text = std::move(text);
    state->fields = std::move(fields);
    state->buttons = std::move(buttons);
    return state;
}

std::vector<int> codes(const ModalWindow& w) {
    std::vector<int> out;
    for (const auto& b : w.buttons)
        out.push_back(b.id);
    return out;
}

// Gives 5 * count - 1 characters, or an empty string for 0.
std::string words(int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? " " : "") + std::string("word");
    return text;
}

TEST(ModDialog, Layout) {
    struct Case {
        std::string text;
        std::size_t fields;
        int height, buttons_row;
        bool arrows;
    };
    // Eleven four-letter words fill a line of 56 (54 characters), ten one of 53.
    const Case cases[] = {
        {"", 0, 90, 56, false},
        {words(22), 1, 156, 122, false},
        {words(132), 8, 470, 436, false},
        {words(143), 8, 470, 436, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto state =
            make_state(c.text, std::vector<DialogField>(c.fields, DialogField{"f", "F", 1, 0, 9}), {{"ok", "OK"}});
        const ModalWindow w = vlm::app::build_mod_dialog_window(state, vlm::app::Language::en, {80, 10});
        EXPECT_EQ(w.size, (vlm::render::Size{480, c.height}));
        EXPECT_EQ(w.buttons.back().y, c.buttons_row);
        EXPECT_EQ(!codes(w).empty() && codes(w).front() == 1300, c.arrows);
        if (!c.arrows) continue;
        // Five steps down are more than the three possible, so the position has to stop at the
        // end.
        for (int i = 0; i < 5; ++i)
            w.on_button(1301);
        EXPECT_EQ(state->first_line, 15 - 12); // never fewer than 12 lines at the end
        w.on_wheel(1, {5, 40});
        EXPECT_EQ(state->first_line, 2);
    }
}

TEST(ModDialog, ButtonRow) {
    auto four = make_state("", {}, {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}});
    auto w = vlm::app::build_mod_dialog_window(four, vlm::app::Language::en, {});
    // The row is centred in the width of 480: 103 on the left, 274 for the buttons, 103 on the
    // right.
    EXPECT_EQ(w.buttons[0].x, 103);
    EXPECT_EQ(w.buttons[3].x + w.buttons[3].w - w.buttons[0].x, 274);
    auto long_label = make_state("", {}, {{"x", std::string(30, 'a')}});
    w = vlm::app::build_mod_dialog_window(long_label, vlm::app::Language::en, {});
    EXPECT_EQ(w.buttons[0].w, 216);
    // Labels are shown in capitals, and a long one is cut to 24 characters including the two dots.
    EXPECT_EQ(w.buttons[0].label, std::string(22, 'A') + "..");
    auto field = make_state("", {{"n", "N", 0, 0, 9}}, {});
    w = vlm::app::build_mod_dialog_window(field, vlm::app::Language::en, {});
    // With no buttons given, only the field's own pair exists: 1120 steps down, 1140 steps up.
    EXPECT_EQ(codes(w), (std::vector<int>{1120, 1140}));
}

TEST(ModDialog, KeysButtonsAndWheel) {
    auto state = make_state("Pick a number", {{"n", "Number", 5, 0, 500}, {"m", "Other", 123, 0, 200}},
                            {{"yes", "Yes"}, {"cancel", "Cancel"}});
    ModalWindow w = vlm::app::build_mod_dialog_window(state, vlm::app::Language::en, {0, 0});
    const auto key = [&](char c) { return w.on_key(static_cast<std::uint16_t>(c)); };
    EXPECT_EQ(w.on_key(8), WindowAction::redraw); // backspace on 5 with nothing typed
    EXPECT_EQ(state->digits, "0");
    for (char c : std::string("007"))
        key(c);
    // A leading zero is replaced by the next digit, so "0" followed by 007 ends as "7".
    EXPECT_EQ(state->digits, "7");
    for (char c : std::string("1234567890"))
        key(c);
    // Typing stops at nine digits: the 7 and the first eight of the new ones.
    EXPECT_EQ(state->digits, "712345678");
    EXPECT_EQ(key('N'), WindowAction::redraw); // takes the digits over, clamped to 500
    EXPECT_EQ(state->fields[0].value, 500);
    EXPECT_EQ(state->focus, 1);
    // With nothing typed yet, backspace starts from the field's value: 123 loses its last digit.
    w.on_key(8);
    EXPECT_EQ(state->digits, "12");
    // Moving back also stores the typed digits, just as moving on does.
    key('b');
    EXPECT_EQ(state->focus, 0);
    EXPECT_EQ(state->fields[1].value, 12);
    EXPECT_EQ(key('b'), WindowAction::redraw);
    EXPECT_EQ(state->focus, 0); // no wrap at the first item
    EXPECT_EQ(key('+'), WindowAction::redraw);
    EXPECT_EQ(state->fields[0].value, 500);  // already at max
    EXPECT_EQ(key(' '), WindowAction::keep); // space on a field
    // The wheel over the second field's row steps it.
    const auto top = w.buttons[0].y;
    // The row under the pointer decides, not the focus, which is still on the first field. Rows
    // are 22 apart, and 12 plus 3 wheel steps gives 15.
    EXPECT_EQ(w.on_wheel(3, {100, top + 22 + 5}), WindowAction::redraw);
    EXPECT_EQ(state->fields[1].value, 15);
    EXPECT_EQ(w.on_button(1120), WindowAction::redraw);
    EXPECT_EQ(state->fields[0].value, 499);
    EXPECT_EQ(w.on_button(9999), WindowAction::keep);
    // Two fields and two buttons make the items 0 to 3, so five steps from 0 stop at the last
    // button.
    for (int i = 0; i < 5; ++i)
        key('n');
    EXPECT_EQ(state->focus, 3);
    EXPECT_EQ(key('7'), WindowAction::keep); // digits on a button
    EXPECT_EQ(key('E'), WindowAction::close);
    // The answer is the id of the focused button, not its label.
    EXPECT_EQ(state->answer, "cancel");
}

TEST(ModDialog, SaturatesSteps) {
    // The range covers the whole 64-bit type, so a step has to be limited before it is added;
    // signed overflow is undefined.
    auto state = make_state("", {{"n", "N", INT64_MAX, INT64_MIN, INT64_MAX}}, {});
    ModalWindow w = vlm::app::build_mod_dialog_window(state, vlm::app::Language::en, {});
    w.on_button(1140);
    EXPECT_EQ(state->fields[0].value, INT64_MAX);
    state->fields[0].value = INT64_MIN;
    w.on_wheel(INT32_MIN, {100, w.buttons[0].y + 2});
    EXPECT_EQ(state->fields[0].value, INT64_MIN);
    w.on_key(8); // a 19-digit value less one digit
    EXPECT_EQ(state->digits, "0");
}

TEST(ModDialog, DefaultAnswer) {
    struct Case {
        std::vector<DialogButton> buttons;
        std::string answer;
    };
    // With buttons, the answer in these rows is the id of the last one; without any it is "ok".
    const Case cases[] = {
        {{{"yes", "Yes"}, {"cancel", "Cancel"}}, "cancel"},
        {{{"a", "A"}, {"b", "B"}}, "b"},
        {{}, "ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlm::app::dialog_default_answer(*make_state("", {}, c.buttons)), c.answer);
}

} // namespace
