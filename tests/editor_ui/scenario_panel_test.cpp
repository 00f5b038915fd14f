#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vlm/editor/command.hpp>
#include <vlm/editor/document.hpp>
#include <vlm/editor/scenario.hpp>
#include <vlm/editor_ui/scenario_panel.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/save/av.hpp>

#include "editor_fixtures.hpp"
#include "test_support.hpp"
#include "twin/twin_game.hpp"

namespace {

using namespace vlm;
using namespace vlm::editor_ui;
using vlm::editor_ui::test::HeadlessGui;
using vlm::editor_ui::test::TwinShell;

TEST(ScenarioPanel, OneCommandPerChangedGroupInOrder) {
    const TwinShell g;
    const editor::Document& doc = *g.shell->document();
    const ScenarioValues base = ScenarioPanel::read_values(doc);
    EXPECT_EQ(base.name, "NEW MAP");
    EXPECT_EQ(base.profile, 1);
    EXPECT_EQ(base.loans[0], ScenarioValues::Loan{});
    EXPECT_EQ(ScenarioPanel::make_edit(base, base).commands.size(), 0u);
    EXPECT_FALSE(ScenarioPanel::make_edit(base, base).remake_only);

    ScenarioValues e = base;
    e.economy_index = base.economy_index == 50 ? 60 : 50;
    e.stammkapital = 1234;
    e.loans[2] = {500, 8, 3, 5, 9};
    e.views[1].x = 17;
    e.profile = 9;
    e.name = "HARBOUR";
    const ScenarioEdit edit = ScenarioPanel::make_edit(base, e);
    const std::vector<editor::Command> expected = {
        editor::SetMapName{"HARBOUR"},
        editor::SetScenarioProfile{9},
        editor::SetStartCamera{1, 17, base.views[1].y, base.views[1].zoom, base.views[1].level},
        editor::SetLoan{2, 500, 8, 3, 5, 9},
        editor::SetStammkapital{1234},
        editor::SetEconomyIndex{e.economy_index}};
    EXPECT_EQ(edit.commands, expected);
    EXPECT_FALSE(edit.remake_only);

    // Only the description: no command, the remake-only values.
    ScenarioValues d = base;
    d.remake_only.description_en = "A quiet valley.";
    const ScenarioEdit described = ScenarioPanel::make_edit(base, d);
    EXPECT_TRUE(described.commands.empty());
    ASSERT_TRUE(described.remake_only);
    EXPECT_EQ(described.remake_only->description_en, "A quiet valley.");
}

TEST(ScenarioPanel, TextsAndClamps) {
    EXPECT_EQ(ScenarioPanel::loan_text({}, Lang::en), "");
    EXPECT_EQ(ScenarioPanel::loan_text({500, 8, 3, 5, 9}, Lang::en), "8 % per year, due 5/9 in year 3");
    EXPECT_EQ(ScenarioPanel::loan_text({500, 8, 3, 5, 9}, Lang::de), "8 % pro Jahr, fällig 9.5. im Jahr 3");
    struct City {
        std::int32_t profile;
        Lang lang;
        const char* name;
    };
    for (const City c : {City{2, Lang::de, "Göteborg"}, City{2, Lang::en, "Goeteborg"}, City{6, Lang::de, "Moskau"},
                         City{9, Lang::en, "Cayman Islands"}, City{10, Lang::de, "Washington D.C."},
                         City{0, Lang::en, ""}, City{11, Lang::de, ""}})
        EXPECT_EQ(ScenarioPanel::profile_name(c.profile, c.lang), c.name) << c.profile;
    struct Amount {
        std::int64_t dm;
        std::int32_t stored;
    };
    for (const Amount a : {Amount{15, 1}, Amount{2'000'000'000, 100'000'000}, Amount{-5, 0}, Amount{100'000, 10'000}})
        EXPECT_EQ(ScenarioPanel::loan_amount_from_dm(a.dm), a.stored) << a.dm;
    const ScenarioValues::View view = ScenarioPanel::view_at({3, 4, 2, 9}, {140, -3});
    EXPECT_EQ(view, (ScenarioValues::View{127, 0, 2, 9}));

    const auto info = save::scenario_info(1);
    const auto lines = ScenarioPanel::scenario_lines(info, Lang::en);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], fmt::format("Outside investors hold {} shares at the start.", info.outside_holder_shares));
    EXPECT_EQ(lines.size() == 3, info.news_off);
}

TEST(ScenarioPanel, MapNameFieldTakesTheGameFontsLettersAndShowsUmlauts) {
    struct Typed {
        std::string text, name;
    };
    // Cut at 16 characters whatever they are: a letter of two or three bytes counts as one.
    // clang-format off
    const Typed typed[] = {
        {"HARBOUR", "HARBOUR"},
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP"},
        {"M\xC3\x9CNCHEN", "M\xC3\x9CNCHEN"},
        {"\xC3\x84" "BCDEFGHIJKLMNOPQ", "\xC3\x84" "BCDEFGHIJKLMNOP"},
        {"\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F"
         "\xE2\x96\xB2\xE2\x96\xB2\xE2\x80\xB0\xE2\x80\xB0\xE2\x80\xB0",
         "\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F"
         "\xE2\x96\xB2\xE2\x96\xB2\xE2\x80\xB0\xE2\x80\xB0"},
    };
    // clang-format on
    for (const Typed& t : typed)
        EXPECT_EQ(typed_map_name(t.text), t.name) << t.text;
    // Printable ASCII as before ("~" is judged on Apply); above it what the game font has: the
    // umlauts in both cases, sharp s, the inverted marks, per mille and the triangle.
    for (const unsigned c :
         {32u, 65u, 126u, 0xC4u, 0xD6u, 0xDCu, 0xE4u, 0xF6u, 0xFCu, 0xDFu, 0xA1u, 0xBFu, 0x2030u, 0x25B2u})
        EXPECT_TRUE(map_name_character(c)) << c;
    for (const unsigned c : {9u, 31u, 127u, 0xA0u, 0xC9u, 0xE9u, 0x1E9Eu, 0x20ACu, 0xFFFDu})
        EXPECT_FALSE(map_name_character(c)) << c;

    // A stored name in the game's code page is shown as UTF-8, and unedited it is no change.
    const TwinShell g;
    const vlm::test::TempDir dir;
    const auto folder = dir.path() / "UMLAUT";
    ASSERT_FALSE(g.shell->document()->save(folder).failed);
    std::string av = vlm::test::read_file(folder / "AV.DAT");
    const std::string raw = formats::utf8_to_game_text("M\xC3\x9CNCHEN");
    av.replace(save::av_offset::name, save::av_offset::name_size, std::string(save::av_offset::name_size, ' '));
    av.replace(save::av_offset::name, raw.size(), raw);
    vlm::test::write_file(folder / "AV.DAT", av);
    save::IoReport report;
    const auto doc = editor::Document::open(folder, editor::tables_from_game(cli::test::twin_tables()), report);
    ScenarioPanel panel;
    panel.load(*doc);
    EXPECT_EQ(panel.base().name, "M\xC3\x9CNCHEN");
    EXPECT_FALSE(panel.changed());
    EXPECT_TRUE(ScenarioPanel::make_edit(panel.base(), panel.edited()).commands.empty());
}

TEST(ScenarioPanel, WorkingCopyFollowsTheDocument) {
    TwinShell g;
    EditorShell& shell = *g.shell;
    HeadlessGui gui;
    ScenarioPanel& panel = shell.scenario_panel();
    std::optional<ScenarioEdit> out;
    const auto draw = [&](bool expert) {
        gui.frame([&] { out = panel.ui_map_settings(Lang::en, shell.document(), render::Point{140, -3}, expert); });
    };
    draw(false);
    EXPECT_FALSE(out);
    EXPECT_FALSE(panel.changed());
    panel.edited().profile = 4;
    draw(true);
    EXPECT_TRUE(panel.changed()) << "an unapplied edit survives frames";

    // An applied change, from the panel or elsewhere, reloads the copy.
    ASSERT_TRUE(shell.apply_scenario(ScenarioPanel::make_edit(panel.base(), panel.edited())));
    draw(false);
    EXPECT_FALSE(panel.changed());
    EXPECT_EQ(panel.base().profile, 4);
    panel.edited().remake_only.start_cash = 7;
    ASSERT_TRUE(shell.undo());
    draw(false);
    EXPECT_FALSE(panel.changed());
    EXPECT_EQ(panel.base().profile, 1);
    EXPECT_EQ(panel.base().remake_only.start_cash, std::nullopt);
}

/// The scenario panel in a headless frame, its fields reached as keyboard navigation reaches them:
/// a text field entered with its whole text selected, so that typing replaces it, and a button or
/// header pressed.
struct PanelDriver {
    EditorShell& shell;
    bool expert;
    HeadlessGui gui;
    std::optional<ScenarioEdit> out;
    ImGuiID window = 0;

    PanelDriver(EditorShell& s, bool e) : shell(s), expert(e) {
        // Tall enough that every field of the opened loans is drawn unclipped.
        ImGui::GetIO().DisplaySize = ImVec2(1280, 4000);
        ImGui::SetNextWindowSize(ImVec2(1200, 3900));
        frame();
    }
    void frame() {
        gui.frame([&] {
            window = ImGui::GetCurrentWindow()->ID;
            const auto edit = shell.scenario_panel().ui_map_settings(Lang::en, shell.document(), std::nullopt, expert);
            if (edit) out = edit;
        });
    }
    void press(ImGuiID id) {
        ImGui::ActivateItem(id);
        frame();
        frame();
    }
    /// Types the text into the field, and leaves it unless the next field is entered straight on.
    void type(ImGuiID field, const std::string& text, bool leave = true) {
        ImGui::ActivateItem(field);
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        frame();
        frame();
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        frame();
        if (!leave) return;
        ImGui::ClearActiveID();
        frame();
    }
    /// The text a field shows once entered.
    std::string shown(ImGuiID field) {
        ImGui::ActivateItem(field);
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
        frame();
        frame();
        const ImGuiInputTextState* state = ImGui::GetInputTextState(field);
        std::string text = state ? std::string(state->TextA.Data) : std::string("(not entered)");
        ImGui::ClearActiveID();
        frame();
        return text;
    }
    ImGuiID loans_header() const { return ImHashStr("Loans at the start", 0, window); }
    /// The id of loan j's labelled field; `part` picks a number of a three-number field, or the
    /// field of a number with step buttons when -1; `button` names a step button instead.
    ImGuiID loan_field(int j, const char* label, int part, const char* button = "") const {
        const int loan_id = j + 10;
        ImGuiID id = ImHashData(&loan_id, sizeof loan_id, window);
        id = ImHashStr(label, 0, id);
        if (part >= 0) id = ImHashData(&part, sizeof part, id);
        return ImHashStr(button, 0, id);
    }
};

// A due date typed into a loan's fields is held to the days of that month in that year by the
// calendar the game keeps (a leap year every fourth), in both modes, so "Apply" stores it as one
// undo step and is never refused.
TEST(ScenarioPanel, ALoansDueDayIsHeldToItsMonth) {
    struct Case {
        bool expert;
        int day, month, year, held;
    };
    // clang-format off
    const Case cases[] = {
        {false, 31, 4, 1, 30},
        {false, 31, 6, 3, 30},
        {true,  29, 2, 1, 28},
        {false, 29, 2, 4, 29},
        {true,  31, 5, 2, 31},
        {true,  30, 2, 8, 29},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}.{}. year {} expert {}", c.day, c.month, c.year, c.expert));
        TwinShell g;
        EditorShell& shell = *g.shell;
        shell.set_expert(c.expert);
        PanelDriver d(shell, c.expert);
        d.press(d.loans_header());
        const char* amount = c.expert ? "Amount (x 10 DM, 0 = empty)" : "Amount (DM, 0 = empty)";
        d.type(d.loan_field(1, amount, -1), c.expert ? "1000" : "10000");
        ASSERT_EQ(shell.scenario_panel().edited().loans[1].amount, 1000);
        const char* due = c.expert ? "Due (year, month, day)" : "Due on (day, month, year)";
        // The numbers in the order the field shows them, going from one to the next within the field.
        const std::array<int, 3> typed =
            c.expert ? std::array{c.year, c.month, c.day} : std::array{c.day, c.month, c.year};
        for (int part = 0; part < 3; ++part)
            d.type(d.loan_field(1, due, part), std::to_string(typed[static_cast<std::size_t>(part)]), part == 2);
        const ScenarioValues::Loan& loan = shell.scenario_panel().edited().loans[1];
        EXPECT_EQ((std::array{loan.year, loan.month, loan.day}), (std::array{c.year, c.month, c.held}));

        d.press(ImHashStr("Apply", 0, d.window));
        ASSERT_TRUE(d.out);
        const auto steps = g.steps();
        ASSERT_TRUE(shell.apply_scenario(*d.out)) << shell.status_text();
        EXPECT_EQ(g.steps(), steps + 1);
        const sim::Loan& stored = shell.document()->state().state.loans[1];
        EXPECT_EQ(stored.due, static_cast<std::uint32_t>(c.year * 65536 + c.month * 256 + c.held));
        EXPECT_EQ(stored.amount, 4000);
    }
}

// A stored loan past what ten times its units hold in 32 bits shows its true DM figure in the plain
// field, and a step up keeps the loan, held at the largest amount a loan may have.
TEST(ScenarioPanel, APlainLoanFieldShowsAndStepsALargeStoredLoan) {
    const TwinShell made;
    const vlm::test::TempDir dir;
    const auto folder = dir.path() / "BIGLOAN";
    ASSERT_FALSE(made.shell->document()->save(folder).failed);
    std::string av = vlm::test::read_file(folder / "AV.DAT");
    // Loan 0: 1,000,000,000 as stored (a quarter of it in the panel's units of 10 DM), due 1-5-3.
    const auto put = [&av](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            av[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(6232, 1'000'000'000u);
    put(6236, 3u * 65536u + 5u * 256u + 1u);
    vlm::test::write_file(folder / "AV.DAT", av);

    TwinShell g;
    EditorShell& shell = *g.shell;
    ASSERT_TRUE(shell.open(folder)) << shell.status_text();
    ASSERT_EQ(shell.document()->state().state.loans[0].amount, 1'000'000'000);
    PanelDriver d(shell, false);
    d.press(d.loans_header());
    EXPECT_EQ(d.shown(d.loan_field(0, "Amount (DM, 0 = empty)", -1)), "2500000000");

    d.press(d.loan_field(0, "Amount (DM, 0 = empty)", -1, "+"));
    EXPECT_EQ(shell.scenario_panel().edited().loans[0].amount, 100'000'000);
    d.press(ImHashStr("Apply", 0, d.window));
    ASSERT_TRUE(d.out);
    ASSERT_TRUE(shell.apply_scenario(*d.out)) << shell.status_text();
    EXPECT_EQ(shell.document()->state().state.loans[0].amount, 400'000'000);
}

TEST(ShellScenario, ApplyIsOneUndoStepAndARefusalLeavesNothing) {
    TwinShell g;
    EditorShell& shell = *g.shell;
    const ScenarioValues base = ScenarioPanel::read_values(*shell.document());
    ScenarioValues e = base;
    e.profile = 3;
    e.stammkapital = 5000;
    e.loans[0] = {1000, 6, 2, 7, 1};
    e.remake_only.start_cash = original_start_cash;
    e.remake_only.description_de = "Ein ruhiges Tal.";
    const auto steps = g.steps();
    ASSERT_TRUE(shell.apply_scenario(ScenarioPanel::make_edit(base, e))) << shell.status_text();
    EXPECT_EQ(shell.status_text(), "scenario: 3 change(s), remake-only options");
    ASSERT_EQ(g.steps(), steps + 1);
    EXPECT_EQ(shell.document()->history().steps().back().label, "scenario");
    EXPECT_EQ(ScenarioPanel::read_values(*shell.document()), e);

    // A due date the calendar does not have is refused whole; the profile stays.
    ScenarioValues bad = ScenarioPanel::read_values(*shell.document());
    bad.profile = 8;
    bad.loans[1] = {10, 1, 5, 2, 31};
    const std::string hash = shell.document()->hash();
    EXPECT_FALSE(shell.apply_scenario(ScenarioPanel::make_edit(ScenarioPanel::read_values(*shell.document()), bad)));
    EXPECT_TRUE(shell.status_text().starts_with("Refused: ")) << shell.status_text();
    EXPECT_EQ(shell.document()->hash(), hash);
    EXPECT_EQ(g.steps(), steps + 1);
    EXPECT_FALSE(shell.stroke_open());

    // Start values the game's check refuses change nothing; an empty edit is no change.
    ScenarioEdit rich;
    rich.remake_only = e.remake_only;
    rich.remake_only->start_cash = 2'000'000'001;
    EXPECT_FALSE(shell.apply_scenario(rich));
    EXPECT_NE(shell.status_text().find("start cash 2000000001 outside"), std::string::npos) << shell.status_text();
    EXPECT_FALSE(shell.apply_scenario({}));
    EXPECT_EQ(shell.document()->hash(), hash);
}

} // namespace

namespace {

// The map name typed into the scenario tool's field is stored as the game shows it, in capitals;
// one with a character the game font lacks is refused on Apply as the tool's other refused
// values are, and the map stays as it was.
TEST(ShellScenario, TheNameFieldTakesWhatTheGameFontShows) {
    struct Case {
        std::string typed, stored;
    };
    // clang-format off
    const Case cases[] = {
        {"beta",       "BETA"},
        {"a{b",        ""},
        {"tilde~",     ""},
        {"bahnhof 12", "BAHNHOF 12"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TwinShell g;
        EditorShell& shell = *g.shell;
        HeadlessGui gui;
        ScenarioPanel& panel = shell.scenario_panel();
        std::optional<ScenarioEdit> out;
        // The name field comes first: focused the first time, it holds its whole text selected, and
        // typing replaces it.
        gui.frame([&] {
            ImGui::SetKeyboardFocusHere();
            out = panel.ui_map_settings(Lang::en, shell.document(), std::nullopt, false);
        });
        gui.frame([&] { out = panel.ui_map_settings(Lang::en, shell.document(), std::nullopt, false); });
        ImGui::GetIO().AddInputCharactersUTF8(c.typed.c_str());
        gui.frame([&] { out = panel.ui_map_settings(Lang::en, shell.document(), std::nullopt, false); });
        ASSERT_EQ(panel.edited().name, c.typed);
        // Leaving the field, as a click on "Apply" does.
        gui.frame([&] {
            ImGui::ClearActiveID();
            out = panel.ui_map_settings(Lang::en, shell.document(), std::nullopt, false);
        });
        const std::string hash = shell.document()->hash();
        const auto steps = g.steps();
        const bool applied = shell.apply_scenario(ScenarioPanel::make_edit(panel.base(), panel.edited()));
        gui.frame([&] { out = panel.ui_map_settings(Lang::en, shell.document(), std::nullopt, false); });
        if (c.stored.empty()) {
            EXPECT_FALSE(applied);
            EXPECT_EQ(shell.status_text().rfind("Refused: ", 0), 0u) << shell.status_text();
            EXPECT_EQ(shell.document()->hash(), hash);
            EXPECT_EQ(g.steps(), steps);
            continue;
        }
        EXPECT_TRUE(applied) << shell.status_text();
        EXPECT_EQ(g.steps(), steps + 1);
        EXPECT_EQ(shell.document()->raw_name(), c.stored);
        EXPECT_EQ(panel.base().name, c.stored);
        EXPECT_FALSE(panel.changed());
    }
}

} // namespace
