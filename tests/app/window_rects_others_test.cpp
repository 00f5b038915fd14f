// The windows outside the game's window list in the table of window rectangles: the modern pages
// (key help, message log, key bindings, the insight pages), the window host's modern windows, the
// System menu's lists and a mod's dialog, each opened through the player's road over one started
// game or the title screen, drawn again, its own controls used and closed; no pixel outside its
// rectangle changes. With them the language check: in a program
// set to one language no window of the table writes a text of the program's own two-language
// table in the other.
#include <algorithm>
#include <set>

#include <vlm/app/keymap.hpp>
#include <vlm/app/message_log.hpp>
#include <vlm/app/options_records.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/app/rule_page.hpp>
#include <vlm/sim/rule_options.hpp>
#include <vlm/sim/transport/network.hpp>
#include <vlm/ui/canvas.hpp>
#include <vlm/ui/title_flow.hpp>

#include "mods_fixture.hpp"
#include <vlm/app/options_records.hpp>

#include "window_rects.hpp"

namespace vlm::window_rects {

class OtherWindows;

namespace {

/// Every text the canvases write while it lives, each once, in the order first written.
class TextsDrawn {
public:
    TextsDrawn() {
        ui::text_listener = [this](std::string_view text) {
            if (seen_.insert(std::string(text)).second) texts.emplace_back(text);
        };
    }
    ~TextsDrawn() { ui::text_listener = nullptr; }
    TextsDrawn(const TextsDrawn&) = delete;
    TextsDrawn& operator=(const TextsDrawn&) = delete;

    std::vector<std::string> texts;

private:
    std::set<std::string> seen_;
};

/// A text the program holds in both languages, in the game character set, with what names it.
struct TextPair {
    std::string name;
    std::string german;
    std::string english;
};

/// The program's own two-language texts: its text table, the key table's labels and descriptions
/// and its group titles, and the rule pages' groups and rule labels.
const std::vector<TextPair>& text_pairs() {
    static const std::vector<TextPair> pairs = [] {
        std::vector<TextPair> p;
        for (std::size_t i = 0; i < app::text_count; ++i) {
            const auto id = static_cast<app::Text>(i);
            p.push_back({std::string(app::text_key(id)), app::builtin_text(id, app::Language::de),
                         app::builtin_text(id, app::Language::en)});
        }
        for (const app::KeyBinding& key : app::key_bindings()) {
            p.push_back({"key label", app::to_game_charset(key.label_de), app::to_game_charset(key.label_en)});
            p.push_back({"key help", app::to_game_charset(key.help_de), app::to_game_charset(key.help_en)});
        }
        for (std::uint8_t group = 0; group < app::key_group_count; ++group)
            p.push_back({"key group", app::to_game_charset(app::key_group_title(group, app::Language::de)),
                         app::to_game_charset(app::key_group_title(group, app::Language::en))});
        for (const app::RuleGroup& group : app::rule_groups())
            p.push_back(
                {std::string(group.key), app::to_game_charset(group.german), app::to_game_charset(group.english)});
        for (const sim::OptionInfo& option : sim::option_infos())
            p.push_back({std::string(option.key), app::option_label(option, app::Language::de),
                         app::option_label(option, app::Language::en)});
        // The message log names the news "NEWS" in both languages, which the rule pages call
        // "Nachrichten" in German.
        p.push_back({"message log kind", "NEWS", "NEWS"});
        return p;
    }();
    return pairs;
}

/// The written texts that are the other language's than `language` of a text the program holds in
/// both, each with what names it: the whole text, for a text with places filled in its opening
/// words, for a long one wrapped its first line. A wording both languages share, also under
/// another name, is no sign of either.
std::vector<std::string> in_other_language(const std::vector<std::string>& texts, app::Language language) {
    const bool german = language == app::Language::de;
    std::set<std::string> own;
    for (const TextPair& pair : text_pairs())
        own.insert(german ? pair.german : pair.english);
    std::vector<std::string> found;
    for (const TextPair& pair : text_pairs()) {
        const std::string& foreign = german ? pair.english : pair.german;
        const std::string& mine = german ? pair.german : pair.english;
        if (foreign.empty() || own.count(foreign)) continue;
        const std::size_t place = foreign.find('%');
        const std::string opening = foreign.substr(0, place);
        for (const std::string& text : texts) {
            const bool whole = place == std::string::npos && text == foreign;
            const bool opens = place != std::string::npos && opening.size() >= 4 && !mine.starts_with(opening) &&
                               text.starts_with(opening);
            const bool first_line = text.size() >= 12 && foreign.starts_with(text) && !mine.starts_with(text);
            if (whole || opens || first_line) found.push_back(fmt::format("{}: \"{}\"", pair.name, text));
        }
    }
    return found;
}

/// A window outside the game's window list: the player's road that opens it, the rectangle it
/// stays in, what it is open by, and the script lines that use its own controls.
struct OtherRow {
    std::string_view name;
    std::function<void(OtherWindows&)> open;
    std::function<render::Rect(OtherWindows&)> rect;
    std::function<bool(OtherWindows&)> is_open;
    std::string controls = {};
    std::string_view not_run = {};
    /// What the player closes after it, when closing it brings back the window it came from.
    std::function<void(OtherWindows&)> back = {};
    /// Opened from the System menu, which stays up behind it until the player closes it too.
    bool over_system_menu = false;
};

} // namespace

class OtherWindows : public WindowRects {
public:
    app::GameApp& app() { return *game; }
    void key(const std::string& name) { play(test::key_tap(name)); }
    void script(const std::string& lines) { play(lines); }
    void open_system_menu() {
        click_on(system_menu);
        ASSERT_TRUE(game->title_flow.menu_open) << "the System menu opened";
    }
    void choose(std::uint16_t item) {
        ASSERT_NO_FATAL_FAILURE(open_system_menu());
        choose_in_system_menu(item);
    }
    /// The modern window the host shows: its place and size.
    render::Rect hosted() {
        if (!game->window_host.window) return {};
        const app::ModalWindow& w = *game->window_host.window;
        return {w.at.x, w.at.y, w.size.width, w.size.height};
    }
    /// A click on the shown modern window's button of `id`.
    void click_hosted_button(std::int32_t id) {
        ASSERT_TRUE(game->window_host.window) << "a modern window is shown";
        const app::ModalWindow& w = *game->window_host.window;
        const auto button =
            std::find_if(w.buttons.begin(), w.buttons.end(), [id](const app::ModalButton& b) { return b.id == id; });
        ASSERT_NE(button, w.buttons.end()) << w.name << " has no button " << id;
        play(test::click_at({w.at.x + button->x + button->w / 2, w.at.y + button->y + button->h / 2}));
    }
    /// The System menu's list window: its description grown to the rows it shows and widened, at
    /// the place the menu's row gives it.
    render::Rect list_window() {
        const ui::TitleFlow& flow = game->title_flow;
        const formats::FmtWindow& w = data_->assets.fmt.window(flow.list_window_number);
        const auto extra = static_cast<std::int32_t>(flow.rows) - 10;
        return {flow.list_origin.x, flow.list_origin.y, w.width + static_cast<std::int32_t>(flow.list_widened_by),
                w.height + 19 * extra};
    }
    /// A page of width `w` and height `h` centred on the canvas, no higher than 16 pixels from its top.
    render::Rect centred(std::int32_t w, std::int32_t h) {
        const render::Size c = canvas_size();
        return {(c.width - w) / 2, std::max(16, (c.height - h) / 2), w, h};
    }

    void run_rows(render::Size size, int zoom, std::optional<app::Language> language, int stage = 3);
    /// The title screen's rows, on the title screen with no game behind it.
    void run_title_rows(render::Size size, int zoom, std::optional<app::Language> language);
    /// The message log at its longest: every kind, the widest letters, the longest speaker and a
    /// text longer than its lines, with umlauts and ß where a line ends and where it is cut, the
    /// largest date, and more entries than the window shows.
    void fill_message_log() {
        const std::string line = std::string(43, 'W') + "ÄÖÜ";
        const std::string text = line + "ß" + std::string(41, 'M') + "ÄÖÜ" + line + "ẞÄ" + std::string(200, 'W');
        for (int i = 0; i < 60; ++i) {
            app::LogEntry entry;
            entry.year = 9999;
            entry.month = 12;
            entry.day = 31;
            entry.hour = 23;
            entry.kind = static_cast<app::LogKind>(i % 5);
            entry.speaker = app::to_game_charset("WWWWWWWWWWWWWWWWWWWWWWWW");
            entry.text = app::to_game_charset(text);
            if (i % 2) entry.site = app::LogSite{255, 255, 0};
            game->session->message_log().add(entry);
        }
    }
    /// A mod whose user-interface script asks a question, with its longest title and a number
    /// field, each time the report window opens.
    void write_asking_mod() {
        const std::filesystem::path mods = user_.path() / "mods";
        const std::string texts =
            R"({"mod":{"title":"WÄHRUNGSÜBERSICHT MIT MAßSTAB WWWWWWWWWWMMMMMMMMMM","n":"WWWWWWWW"}})";
        test::write_mod(mods, "asks", "1.0.0", R"(,"api":"1.0","contents":{"texts":"texts","scripts":{"ui":"ui.lua"}})",
                        {{"ui.lua", "vlm.on('ui.window_opened', function(ev)\n"
                                    "  if ev.name ~= 'report' then return end\n"
                                    "  vlm.ui.dialog{title = 'title', fields = {{id = 'n', label = 'n', value = 0,"
                                    " min = 0, max = 999999999}}, buttons = {{id = 'yes', label = 'Yes'},"
                                    " {id = 'cancel', label = 'Cancel'}}}\n"
                                    "end)"},
                         {"texts/de.json", texts},
                         {"texts/en.json", texts}});
        // A mod with the longest texts its manifest allows, of the widest letters, and no blanks
        // where a line could break.
        const std::string id(48, 'w');
        const std::string name = std::string(44, 'W') + "ÄÖÜß";
        const std::string author(64, 'M');
        const std::string description = std::string(1000, 'W') + std::string(996, 'M') + "ÄÖÜß";
        test::write_file(mods / id / "mod.json", R"({"manifest":1,"id":")" + id + R"(","name":")" + name +
                                                     R"(","description":")" + description +
                                                     R"(","version":"99.99.99","authors":[")" + author + R"(",")" +
                                                     author + R"("],"license":")" + author + R"(","game":"*"})");
        mods_ = std::make_shared<const app::GameMods>(mods, "de", app::ModChoices{});
    }
    /// The table's rows of the window list, run by the frame, with the texts they write read.
    void run_listed_rows(render::Size size, int zoom, std::optional<app::Language> language) {
        const TextsDrawn drawn;
        ASSERT_NO_FATAL_FAILURE(run_table(size, zoom, language, 3));
        expect_in_language(drawn.texts);
        // The stations' and the companies' longest names reach the windows that show them, cut
        // where the windows cut them.
        const std::string name = app::to_game_charset("WWWWWWWWWWÄÖÜßMM");
        for (const std::string& cut : {name, name.substr(0, 12), app::to_game_charset("WWWWWMÄÖ")})
            EXPECT_NE(std::find(drawn.texts.begin(), drawn.texts.end(), cut), drawn.texts.end())
                << "no window wrote \"" << cut << "\"";
    }
    void expect_in_language(const std::vector<std::string>& drawn) {
        const app::Language language = game->language();
        // The game's own windows hold their texts in the edition's language, whatever the program's,
        // and so does the options window's built-in copy of its original rows, taken where the
        // copy's window has another shape; the language row offers both languages by their names.
        std::set<std::string> data_texts = {app::builtin_text(app::Text::language_name, app::Language::de),
                                            app::builtin_text(app::Text::language_name, app::Language::en)};
        for (const formats::FmtWindow& description : data_->assets.fmt.windows)
            for (const formats::FmtRecord& record : description.records)
                data_texts.insert(record.text);
        for (const formats::FmtRecord& record : app::builtin_options_records())
            data_texts.insert(record.text);
        std::vector<std::string> texts;
        for (const std::string& text : drawn)
            if (!data_texts.count(text)) texts.push_back(text);
        for (const std::string& found : in_other_language(texts, language))
            ADD_FAILURE() << "written in " << (language == app::Language::de ? "English" : "German")
                          << " in a program in the other language: " << found;
        // Read as the other language's, the same texts show the program's own: the check sees them.
        const app::Language other = language == app::Language::de ? app::Language::en : app::Language::de;
        EXPECT_FALSE(in_other_language(texts, other).empty()) << "no text of the program's own was written";
    }
};

namespace {

/// The rectangle of the modern window the host shows.
render::Rect hosted(OtherWindows& t) {
    return t.hosted();
}

/// Whether the host shows the modern window of `name`.
std::function<bool(OtherWindows&)> host_shows(std::string_view name) {
    return [name](OtherWindows& t) { return t.app().window_host.window && t.app().window_host.window->name == name; };
}

const std::vector<OtherRow>& other_rows() {
    static const std::vector<OtherRow> rows = [] {
        const auto key = [](std::string name) { return [name](OtherWindows& t) { t.key(name); }; };
        const auto menu_row = [](std::uint16_t item) { return [item](OtherWindows& t) { t.choose(item); }; };
        const auto insight_open = [](app::InsightKind kind) {
            return [kind](OtherWindows& t) {
                return t.app().insight_window.is_open && t.app().insight_window.kind == kind;
            };
        };
        const auto insight_rect = [](OtherWindows& t) {
            const app::InsightWindow& w = t.app().insight_window;
            const std::int32_t h = t.canvas_size().height;
            if (w.kind == app::InsightKind::history) return t.centred(616, app::InsightWindow::history_height);
            const auto listed = static_cast<std::int64_t>(w.row_count());
            const std::int64_t shown =
                std::min<std::int64_t>(std::max<std::int64_t>(1, (h - 130) / 16), std::max<std::int64_t>(6, listed));
            return t.centred(616, static_cast<std::int32_t>(16 * shown + 98));
        };
        const auto list_shows = [](std::uint16_t item) {
            return [item](OtherWindows& t) {
                return t.app().title_flow.state == ui::FlowState::list && t.app().title_flow.list_item == item;
            };
        };
        const auto close_system_menu = [](OtherWindows& t) {
            ASSERT_TRUE(t.app().title_flow.menu_open) << "the System menu is back";
            t.key("escape");
        };
        const std::string wheel_down = R"({"do":"wheel","dy":-40})"
                                       "\n";
        // A list of the System menu over the menu, wheeled to its end, the menu closed after it.
        const auto list_row = [&](std::string_view name, std::uint16_t item) {
            return OtherRow{name,
                            [item](OtherWindows& t) { t.choose_in_system_menu(item); },
                            [](OtherWindows& t) { return t.list_window(); },
                            list_shows(item),
                            wheel_down,
                            {},
                            close_system_menu,
                            true};
        };
        const std::string scroll = test::key_tap("down") + test::key_tap("end") + test::key_tap("pageup") +
                                   R"({"do":"wheel","dy":-3})"
                                   "\n" +
                                   test::key_tap("end");
        std::vector<OtherRow> r = {
            {"help", [](OtherWindows& t) { t.script(test::key_tap("right", R"(,"mods":["ctrl","alt","shift"])")); },
             [](OtherWindows& t) {
                 const std::int64_t n = static_cast<std::int64_t>(t.app().help_window.lines.size());
                 const std::int32_t h = t.canvas_size().height;
                 const std::int64_t c = h - 32 < 16 * n + 74 ? h - 106 : 16 * n;
                 return t.centred(616, static_cast<std::int32_t>(16 * std::max<std::int64_t>(1, c / 16) + 74));
             },
             [](OtherWindows& t) { return t.app().help_window.shown; }, scroll},
            {"message_log", key("l"),
             [](OtherWindows& t) {
                 const std::int32_t h = t.canvas_size().height;
                 const std::int32_t shown = std::max(1, h - 32 > 198 ? (h - 134) / 16 : 6);
                 return t.centred(616, 16 * shown + 102);
             },
             [](OtherWindows& t) { return t.app().log_window.is_open; }, scroll},
            // The key bindings open from the options window's button, whose row of the window list
            // the table does not run yet; its press word takes the same road from there on.
            {"key_bindings",
             [](OtherWindows& t) {
                 t.script(R"({"do":"press","code":500})"
                          "\n");
             },
             [](OtherWindows& t) {
                 const std::int64_t n = static_cast<std::int64_t>(t.app().keybind_window.rows.size());
                 const std::int32_t h = t.canvas_size().height;
                 const std::int64_t shown = 16 * n + 74 <= h - 32 ? n : (h - 106) / 16;
                 return t.centred(624, static_cast<std::int32_t>(16 * std::max<std::int64_t>(1, shown) + 74));
             },
             [](OtherWindows& t) { return t.app().keybind_window.is_open; }, scroll},
            {"vehicle_list", key("v"), insight_rect, insight_open(app::InsightKind::vehicles), scroll},
            {"station_list", key("t"), insight_rect, insight_open(app::InsightKind::stations), scroll},
            {"history_graph", key("g"), insight_rect, insight_open(app::InsightKind::history), {}},
            {"bug_fixes", menu_row(168), hosted, host_shows("rules"), scroll},
            {"gameplay_tweaks", menu_row(169), hosted, host_shows("rules"), scroll},
            {"mods", menu_row(170), hosted, host_shows("mods"), scroll},
            list_row("load_list", 161),
            list_row("save_list", 162),
            {"replays",
             {},
             {},
             {},
             {},
             "the title screen's System menu lists it once a replay is recorded, and none is here"},
            // The mods page's button writes the bundle and, once the page has closed, shows where.
            {"support_bundle",
             [](OtherWindows& t) {
                 t.choose(170);
                 t.click_hosted_button(1039);
             },
             hosted,
             host_shows("support_bundle"),
             {},
             {},
             [](OtherWindows& t) {
                 ASSERT_TRUE(host_shows("mods")(t)) << "the mods page is back";
                 t.key("escape");
             }},
            // The mod of the run asks its question once the report window has opened, and the
            // dialog shows when the report has closed again.
            {"mod_dialog",
             [](OtherWindows& t) {
                 t.click_button(138);
                 t.key("escape");
                 t.script(R"({"do":"frames","n":4})"
                          "\n");
             },
             hosted, host_shows("mod_dialog"), test::key_tap("7") + test::key_tap("8") + test::key_tap("9")},
            // The program's own pages for what windows of the window list show: those windows open
            // where a player asks, and no road leads to these.
            {"game_information_page", {}, {}, {}, {}, "the window list's information window opens instead"},
            {"bank_page", {}, {}, {}, {}, "the window list's bank window opens instead"},
            {"balance_sheet", {}, {}, {}, {}, "the window list's report window opens instead"},
            {"note",
             {},
             {},
             {},
             {},
             "the game information page opens it where no game runs, and no road reaches that page"},
            {"message_box",
             {},
             {},
             {},
             {},
             "opened by the game's own messages; none is opened by a player's road on this game"},
        };
        return r;
    }();
    return rows;
}

/// The modern windows the title screen's System menu opens; the menu comes back when they close.
const std::vector<OtherRow>& title_rows() {
    static const std::vector<OtherRow> rows = [] {
        const auto menu_row = [](std::uint16_t item) {
            return [item](OtherWindows& t) { t.choose_in_system_menu(item); };
        };
        const std::string scroll = test::key_tap("down") + test::key_tap("end") + test::key_tap("pageup");
        return std::vector<OtherRow>{
            {"bug_fixes_over_the_title", menu_row(168), hosted, host_shows("rules"), scroll},
            {"gameplay_tweaks_over_the_title", menu_row(169), hosted, host_shows("rules"), scroll},
            {"mods_over_the_title", menu_row(170), hosted, host_shows("mods"), scroll},
        };
    }();
    return rows;
}

} // namespace

void OtherWindows::run_rows(render::Size size, int zoom, std::optional<app::Language> language, int stage) {
    app::Settings settings = first_start();
    settings.zoom = zoom;
    settings.language = language;
    // The key help's own key as long as its name can be: it is named in the help's list and in
    // its closing line.
    settings.keys["help"] = "ctrl+alt+shift+right";
    write_asking_mod();
    ASSERT_NO_FATAL_FAILURE(start(size, settings));
    game->set_speed(0);
    game->views[0].stage = stage;
    fill_message_log();
    ASSERT_NO_FATAL_FAILURE(give_longest_content(language == app::Language::en));
    window->frames(2);
    const TextsDrawn drawn;
    // The game runs at its slowest speed, and a frame without a window may run a tick: a
    // picture is compared with the one from before only while the game has run none since.
    const auto ticks = [&] { return game->session->ticks(); };
    for (const OtherRow& row : other_rows()) {
        if (!row.not_run.empty()) continue;
        SCOPED_TRACE(fmt::format("row {}", row.name));
        game->draw_full_map_screen();
        window->frames(2);
        rest_pointer();
        const std::vector<std::uint8_t> map_screen = screen();
        const std::uint64_t ticks_before = ticks();
        if (row.over_system_menu) {
            ASSERT_NO_FATAL_FAILURE(open_system_menu());
            rest_pointer();
        }
        const std::vector<std::uint8_t> before = screen();
        const std::uint64_t ticks_menu = ticks();
        ASSERT_NO_FATAL_FAILURE(row.open(*this));
        ASSERT_TRUE(row.is_open(*this)) << "the player's road opens it";
        EXPECT_EQ(game->title_flow.menu_open, row.over_system_menu) << "the System menu stays behind it or goes";
        const std::uint64_t ticks_open = ticks();
        const bool still = ticks_open == ticks_menu;
        const render::Rect area = row.rect(*this);
        const std::string where = fmt::format(" outside ({}, {}, {} x {})", area.x, area.y, area.width, area.height);
        rest_pointer();
        // While it is open the game stands still: outside it the screen stays as it was.
        const std::vector<std::uint8_t> opened = screen();
        if (still) {
            EXPECT_EQ(changes(before, opened, area), "unchanged") << "opened," << where;
        }
        window->frames(3);
        EXPECT_EQ(changes(opened, screen(), area), "unchanged") << "drawn again," << where;
        if (!row.controls.empty()) {
            play(row.controls);
            rest_pointer();
            ASSERT_TRUE(row.is_open(*this)) << "its own controls leave it open";
            EXPECT_EQ(changes(opened, screen(), area), "unchanged") << "its own controls used," << where;
        }
        EXPECT_EQ(ticks(), ticks_open) << "the game stands still while it is open";
        // The picture of the frame that closes it, before a later frame runs the game on.
        window->play(test::key_tap("escape"));
        ASSERT_FALSE(row.is_open(*this)) << "Escape closes it";
        if (row.back) {
            ASSERT_NO_FATAL_FAILURE(row.back(*this));
            ASSERT_FALSE(game->modal_open()) << "the window it came from closes too";
        }
        const std::vector<std::uint8_t> closed = screen();
        if (ticks() == ticks_before) {
            EXPECT_EQ(changes(map_screen, closed, {}), "unchanged") << "closed, as before it opened";
        }
        game->draw_full_map_screen();
        EXPECT_EQ(changes(screen(), closed, {}), "unchanged") << "closed, as a whole redraw draws the screen";
    }
    expect_in_language(drawn.texts);
}

void OtherWindows::run_title_rows(render::Size size, int zoom, std::optional<app::Language> language) {
    app::Settings settings = first_start();
    settings.zoom = zoom;
    settings.language = language;
    write_asking_mod();
    window.reset();
    game = make_app(settings);
    window.emplace(*game, size);
    window->frames(3);
    ASSERT_EQ(game->screen_kind, 0);
    ASSERT_TRUE(game->title_flow.menu_open) << "the title screen shows its System menu";
    const TextsDrawn drawn;
    for (const OtherRow& row : title_rows()) {
        SCOPED_TRACE(fmt::format("row {}", row.name));
        rest_pointer();
        const std::vector<std::uint8_t> before = screen();
        ASSERT_NO_FATAL_FAILURE(row.open(*this));
        ASSERT_TRUE(row.is_open(*this)) << "the player's road opens it";
        const render::Rect area = row.rect(*this);
        const std::string where = fmt::format(" outside ({}, {}, {} x {})", area.x, area.y, area.width, area.height);
        rest_pointer();
        const std::vector<std::uint8_t> opened = screen();
        window->frames(3);
        EXPECT_EQ(changes(opened, screen(), area), "unchanged") << "drawn again," << where;
        play(row.controls);
        rest_pointer();
        EXPECT_EQ(changes(opened, screen(), area), "unchanged") << "its own controls used," << where;
        play(test::key_tap("escape"));
        ASSERT_FALSE(row.is_open(*this)) << "Escape closes it";
        rest_pointer();
        EXPECT_TRUE(game->title_flow.menu_open) << "the System menu is back";
        EXPECT_EQ(changes(before, screen(), {}), "unchanged") << "closed, as before it opened";
    }
    expect_in_language(drawn.texts);
}

namespace {

// No row is run without its road, rectangle and sign of being open, and none is named twice.
TEST(WindowRectsTable, EveryWindowOutsideTheWindowListIsRunOrNamed) {
    std::vector<OtherRow> all = other_rows();
    all.insert(all.end(), title_rows().begin(), title_rows().end());
    std::set<std::string_view> listed;
    for (const OtherRow& row : all) {
        EXPECT_TRUE(listed.insert(row.name).second) << row.name << " twice";
        EXPECT_EQ(app::find_window_entry(row.name), nullptr) << row.name << " is a row of the window list";
        const bool whole = row.open && row.rect && row.is_open;
        EXPECT_NE(whole, !row.not_run.empty()) << row.name << ": a road, a rectangle and a sign, or a reason";
    }
}

TEST_F(OtherWindows, At640x480InGerman) {
    run_rows({640, 480}, 0, std::nullopt);
}

TEST_F(OtherWindows, At640x480InEnglish) {
    run_rows({640, 480}, 0, app::Language::en);
}

// The modern windows that a window description draws take the right panel's corners.
TEST_F(OtherWindows, At640x480InGermanAtPanelStage1) {
    run_rows({640, 480}, 0, std::nullopt, 1);
}

TEST_F(OtherWindows, At640x480InGermanAtPanelStage2) {
    run_rows({640, 480}, 0, std::nullopt, 2);
}

TEST_F(OtherWindows, At640x480InEnglishAtPanelStage1) {
    run_rows({640, 480}, 0, app::Language::en, 1);
}

TEST_F(OtherWindows, At640x480InEnglishAtPanelStage2) {
    run_rows({640, 480}, 0, app::Language::en, 2);
}

TEST_F(OtherWindows, OnALargeCanvasInGerman) {
    run_rows({2560, 1920}, 2, std::nullopt);
}

TEST_F(OtherWindows, OnALargeCanvasInEnglish) {
    run_rows({2560, 1920}, 2, app::Language::en);
}

TEST_F(OtherWindows, OverTheTitleAt640x480InGerman) {
    run_title_rows({640, 480}, 0, std::nullopt);
}

TEST_F(OtherWindows, OverTheTitleAt640x480InEnglish) {
    run_title_rows({640, 480}, 0, app::Language::en);
}

TEST_F(OtherWindows, OverTheTitleOnALargeCanvasInGerman) {
    run_title_rows({2560, 1920}, 2, std::nullopt);
}

TEST_F(OtherWindows, OverTheTitleOnALargeCanvasInEnglish) {
    run_title_rows({2560, 1920}, 2, app::Language::en);
}

// The rows of the window list write no text of the program's own in the other language.
TEST_F(OtherWindows, TheWindowListsRowsAt640x480InGermanWriteNoEnglish) {
    run_listed_rows({640, 480}, 0, std::nullopt);
}

TEST_F(OtherWindows, TheWindowListsRowsAt640x480InEnglishWriteNoGerman) {
    run_listed_rows({640, 480}, 0, app::Language::en);
}

TEST_F(OtherWindows, TheWindowListsRowsOnALargeCanvasInGermanWriteNoEnglish) {
    run_listed_rows({2560, 1920}, 2, std::nullopt);
}

TEST_F(OtherWindows, TheWindowListsRowsOnALargeCanvasInEnglishWriteNoGerman) {
    run_listed_rows({2560, 1920}, 2, app::Language::en);
}

} // namespace
} // namespace vlm::window_rects
