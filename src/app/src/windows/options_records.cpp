/*
 * Builds the lists of records that describe the options window: the 32 original rows and the
 * longer Modern page made from them. options_modern_records checks the given rows, falls back to
 * the built-in copy when their shape differs, moves the original groups and then appends the
 * program's own rows through the add_ helpers. Nothing here draws or keeps state between calls. A
 * button carries no id of its own: its position among the 'B' records gives its event code, so the
 * order of the rows is a contract with the window's event handler.
 */
#include <vlm/app/options_records.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <string_view>

#include <vlm/app/display_format.hpp>
#include <vlm/app/game_window.hpp>
#include <vlm/app/own_texts.hpp>
#include <vlm/core/log.hpp>

namespace vlm::app {

namespace {

using formats::FmtRecord;

// The array has a fixed size so that the table can be constexpr. Labels leave the last two numbers
// at zero, and `count` keeps those zeros out of the finished records.
struct BuiltinRow {
    char code;
    std::array<std::int32_t, 4> numbers;
    std::int32_t count; ///< numbers used: 4 for boxes and buttons, 2 for labels
    std::string_view text;
};

// The original options window: clock, music, grid, toolbar, messages and day/night, each a box
// followed by its title and its buttons. "FR\x68HLING" holds the game code page's U umlaut.
// clang-format off
constexpr std::array<BuiltinRow, 32> builtin_rows = {{
    {'D', {8, 9, 256, 13},     4, ""},
    {'6', {24, 12, 0, 0},      2, "ZEITANZEIGE"},
    {'B', {136, 27, 128, 18},  4, "12 ST."},
    {'B', {8, 27, 127, 18},    4, "24 ST."},
    {'D', {8, 57, 256, 13},    4, ""},
    {'6', {24, 60, 0, 0},      2, "MUSIK"},
    {'B', {8, 153, 255, 36},   4, ""},
    {'4', {113, 164, 0, 0},    2, "OHNE"},
    {'B', {8, 75, 127, 38},    4, ""},
    {'4', {47, 86, 0, 0},      2, "FR\x68HLING"},
    {'B', {8, 114, 127, 38},   4, ""},
    {'4', {47, 125, 0, 0},     2, "SOMMER"},
    {'B', {136, 75, 127, 38},  4, ""},
    {'4', {175, 86, 0, 0},     2, "HERBST"},
    {'B', {136, 114, 127, 38}, 4, ""},
    {'4', {175, 125, 0, 0},    2, "WINTER"},
    {'D', {272, 9, 128, 13},   4, ""},
    {'6', {288, 12, 0, 0},     2, "RASTER"},
    {'B', {336, 27, 64, 18},   4, "AUS"},
    {'B', {272, 27, 63, 18},   4, "EIN"},
    {'D', {272, 57, 128, 13},  4, ""},
    {'6', {277, 60, 0, 0},     2, "SYMBOLLEISTE"},
    {'B', {336, 75, 64, 18},   4, "AUS"},
    {'B', {272, 75, 63, 18},   4, "EIN"},
    {'D', {272, 105, 128, 13}, 4, ""},
    {'6', {288, 108, 0, 0},    2, "NACHRICHT"},
    {'B', {336, 123, 64, 18},  4, "AUS"},
    {'B', {272, 123, 63, 18},  4, "EIN"},
    {'D', {272, 153, 128, 13}, 4, ""},
    {'6', {288, 156, 0, 0},    2, "TAG/NACHT"},
    {'B', {336, 171, 64, 18},  4, "AUS"},
    {'B', {272, 171, 63, 18},  4, "EIN"},
}};

// Where each original group goes on the Modern page: its box record, the box's new place and
// width, and how far below the box top its buttons stand (0: they move with the box).
struct GroupMove {
    // Index into a list that has_original_shape has accepted. It must name a 'D' record, or
    // move_row_group returns without moving anything.
    std::size_t box;
    std::int32_t x, y, width, button_offset;
};
// The messages box, record 24, goes from (272, 105) to (8, 249). That is place 0 of the grid
// below, so switch_rows leaves place 0 free and the button offset is 15 instead of 18.
constexpr std::array<GroupMove, 6> group_moves = {{
    {0,  272, 9,   128, 18}, // clock
    {4,  8,   9,   256, 0},  // music
    {16, 272, 57,  128, 18}, // grid
    {20, 272, 105, 128, 18}, // toolbar
    {24, 8,   249, 194, 15}, // messages
    {28, 272, 153, 128, 18}, // day/night
}};

// The two-button switch rows appended to the page, in button order from code 1021: their title,
// grid place and the texts of their left and right buttons (on and off unless named).
struct SwitchRow {
    Text title;
    // Position for place_x and place_y. It is independent of the table order, so a row can be
    // shown elsewhere without changing its event codes.
    std::int32_t place;
    Text left = Text::on;
    Text right = Text::off;
};
// Entry i is row i + 1 of switch_setting in the window, as the language choice comes first as row
// 0. drag_scrolling at index 3 thus owns buttons 27 and 28. A row inserted in the middle shifts
// the codes of the buttons after it. Places 0, 6, 7 and 14 to 24 belong to other rows.
constexpr std::array<SwitchRow, 11> switch_rows = {{
    {Text::smooth_scrolling,   8},
    {Text::edge_scrolling,     9},
    {Text::mouse_wheel,        2, Text::wheel_zoom, Text::wheel_scroll},
    {Text::drag_scrolling,     10},
    {Text::ghost_preview,      1},
    {Text::one_click_messages, 3},
    {Text::right_click_menu,   4},
    {Text::mux_videos,         11},
    {Text::news_animations,    12},
    {Text::better_menus,       5},
    {Text::mouse_confine,      13},
}};
// clang-format on

constexpr std::int32_t place_width = 194;
// From box top to button top: the 13 rows of the box and a gap of 2. With an 18-row button a row
// takes 33 of the 37 that place_y steps by.
constexpr std::int32_t place_offset = 15;

std::string title(Text id, Language language) {
    return to_upper_game(builtin_text(id, language));
}

// Place p of the two-column grid below the original rows.
std::int32_t place_x(std::int32_t p) {
    // The columns start at 8 and 206. With place_width 194 this leaves a gap of 4 and ends the
    // right column at 400.
    return 8 + 198 * (p % 2);
}
std::int32_t place_y(std::int32_t p) {
    // Integer division pairs the places: 6 and 7 both give 249 + 37 * 3 = 360.
    return 249 + 37 * (p / 2);
}

// Records of the player's file may hold any numbers: sums are taken in 64 bits and kept in range.
std::int32_t saturated(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// "RASTER" is 54 wide, so in a box of width 128 at x 272 it starts at 272 + 37 = 309. A text
// nearly as wide as the box, or wider, would leave a margin below 5 or a negative one and starts 4
// from the left edge instead.
std::int32_t centred_label_x(std::int32_t box_x, std::int32_t box_width, std::string_view text) {
    const std::int64_t half = (std::int64_t{box_width} - game_text_width(text)) / 2;
    return saturated(box_x + (half < 5 ? 4 : half));
}

// Appends a title bar and its label but no button, so it shifts no event codes by itself.
void add_box(std::vector<FmtRecord>& records, std::int32_t x, std::int32_t y, std::int32_t width,
             const std::string& text) {
    records.push_back(fmt_record('D', {x, y, width, 13}));
    records.push_back(fmt_record('6', {centred_label_x(x, width, text), y + 3}, text));
}

// Adds exactly one button and so uses one event code, where add_choice_row uses two.
void add_value_row(std::vector<FmtRecord>& records, std::int32_t x, std::int32_t y, std::int32_t width,
                   const std::string& text, const std::string& value) {
    add_box(records, x, y, width, text);
    records.push_back(fmt_record('B', {x, y + place_offset, width, 18}, value));
}

// The space between the buttons, x 32 to 240, stays empty because draw_volume_slider paints the
// scale there. Box tops 153 and 201 put the buttons at 168 and 216, the rows that function draws
// on, so these numbers must change together.
void add_slider_row(std::vector<FmtRecord>& records, std::int32_t y, const std::string& text) {
    add_box(records, 8, y, 256, text);
    records.push_back(fmt_record('B', {8, y + 15, 24, 17}, "-"));
    records.push_back(fmt_record('B', {240, y + 15, 24, 17}, "+"));
}

// The automatic case breaks out to the common return, which also gives a value outside the enum a
// text.
Text music_source_text(audio::MusicSource source) {
    switch (source) {
    case audio::MusicSource::cd:
        return Text::music_cd;
    case audio::MusicSource::adlib:
        return Text::music_adlib;
    case audio::MusicSource::mod:
        return Text::music_mod;
    case audio::MusicSource::automatic:
        break;
    }
    return Text::music_auto;
}

Text autosave_text(AutosaveMode mode) {
    switch (mode) {
    case AutosaveMode::monthly:
        return Text::autosave_monthly;
    case AutosaveMode::quarterly:
        return Text::autosave_quarterly;
    case AutosaveMode::off:
        break;
    }
    return Text::autosave_off;
}

bool ends_with(std::string_view text, std::string_view end) {
    // The size test must come first: for a shorter text the subtraction would wrap around.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

} // namespace

// An estimate by character count, not a measurement of a font. "12 ST." gives 5 * 9 + 4 = 49.
std::int32_t game_text_width(std::string_view text) {
    std::int64_t width = 0;
    for (const char c : text)
        width += c == ' ' ? 4 : 9;
    return saturated(width);
}

std::vector<FmtRecord> builtin_options_records() {
    std::vector<FmtRecord> records;
    records.reserve(builtin_rows.size());
    for (const auto& row : builtin_rows)
        records.push_back(fmt_record(row.code,
                                     std::vector<std::int32_t>(row.numbers.begin(), row.numbers.begin() + row.count),
                                     std::string(row.text)));
    return records;
}

// Compares codes and the least count of numbers, position by position. Texts and coordinates may
// differ, so a translated file still passes. A pass promises 32 records whose boxes and buttons
// hold at least four numbers, which the fixed indices used later depend on.
bool has_original_shape(const std::vector<FmtRecord>& records) {
    if (records.size() != builtin_rows.size()) return false;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].code != builtin_rows[i].code ||
            records[i].numbers.size() < static_cast<std::size_t>(builtin_rows[i].count))
            return false;
    return true;
}

// Moves a box together with the records after it, up to the next 'D'. An index past the end, a
// record that is no box or a box with fewer than four numbers leaves the list unchanged.
void move_row_group(std::vector<FmtRecord>& records, std::size_t box, std::int32_t x, std::int32_t y,
                    std::int32_t width, std::int32_t button_offset) {
    if (box >= records.size() || records[box].code != 'D' || records[box].numbers.size() < 4) return;
    std::vector<std::int32_t>& b = records[box].numbers;
    const std::int32_t old_x = b[0];
    const std::int64_t dx = std::int64_t{x} - b[0];
    const std::int64_t dy = std::int64_t{y} - b[1];
    const bool resized = width != b[2];
    for (std::size_t i = box + 1; i < records.size() && records[i].code != 'D'; ++i) {
        std::vector<std::int32_t>& n = records[i].numbers;
        if (n.size() < 2) continue;
        const bool button = records[i].code == 'B' && n.size() >= 4;
        if (button && resized) {
            // The button that shared the box's old left edge becomes the left half, whatever its
            // order in the list. For the clock box, moved from x 8 to 272 with width 128, "24 ST."
            // at 8 gets x 272 and width 63, and "12 ST." at 136 gets x 336 and width 64.
            if (n[0] == old_x) {
                n[0] = x;
                n[2] = width / 2 - 1;
            } else {
                n[0] = x + width / 2;
                n[2] = width - width / 2;
            }
        } else {
            n[0] = saturated(n[0] + dx);
        }
        n[1] = saturated(n[1] + dy);
        // A positive offset replaces the shift just made, while labels keep it. The music group
        // passes 0 because its buttons stand in several rows and must keep their distances.
        if (button && button_offset > 0) n[1] = y + button_offset;
    }
    b[0] = x;
    b[1] = y;
    b[2] = width;
}

// Width 194 gives a left button of 96 and a right one of 97 starting at x + 97, with one column
// between them. The left button comes first and takes the lower code, unlike the original on/off
// groups, which list the right one first.
void add_choice_row(std::vector<FmtRecord>& records, std::int32_t x, std::int32_t y, std::int32_t width,
                    std::int32_t offset, const std::string& title_text, const std::string& left,
                    const std::string& right) {
    add_box(records, x, y, width, title_text);
    records.push_back(fmt_record('B', {x, y + offset, width / 2 - 1, 18}, left));
    records.push_back(fmt_record('B', {x + width / 2, y + offset, width - width / 2, 18}, right));
}

// The state shows only as the button's text, so the records have to be built again after a toggle.
void add_switch_row(std::vector<FmtRecord>& records, std::int32_t x, std::int32_t y, std::int32_t width,
                    const std::string& title_text, bool on, Language language) {
    add_value_row(records, x, y, width, title_text, builtin_text(on ? Text::on : Text::off, language));
}

std::vector<FmtRecord> options_modern_records(std::vector<FmtRecord> records, Language language,
                                              const DisplayChoice& display, AutosaveMode autosave,
                                              const OptionsView& view) {
    if (!has_original_shape(records)) {
        VLM_LOG("app", warn, "options: window 93 of R9.FMT has another shape ({} records); the built-in copy is used",
                records.size());
        records = builtin_options_records();
    }
    // English clock buttons: the German hour texts and missing or long texts become the program's own.
    if (language == Language::en)
        for (const auto& [index, text] : {std::pair{2U, Text::clock_12}, std::pair{3U, Text::clock_24}}) {
            // Indices 2 and 3 exist because the shape was settled above. "12 ST." is replaced for
            // its ending, while a short text of the file's own, such as "12 H", stays.
            FmtRecord& r = records[index];
            if (r.code == 'B' && (r.text.empty() || ends_with(r.text, " ST.") || r.text.size() >= 8))
                r.text = builtin_text(text, language);
        }
    for (const auto& move : group_moves)
        move_row_group(records, move.box, move.x, move.y, move.width, move.button_offset);
    // Has to follow the moves, since a new width changes the centre. The rows appended below
    // centre their titles in add_box.
    for (std::size_t i = 1; i < records.size(); ++i) {
        const FmtRecord& box = records[i - 1];
        FmtRecord& label = records[i];
        if (label.code == '6' && box.code == 'D' && !label.numbers.empty())
            label.numbers[0] = centred_label_x(box.numbers[0], box.numbers[2], label.text);
    }

    // From here the append order fixes the button numbers. The original rows hold 0 to 14, the
    // sliders take 15 to 18, the language 19 and 20, and the switch rows 21 to 42.
    add_slider_row(records, 153, title(Text::music_volume, language));
    add_slider_row(records, 201, title(Text::effects_volume, language));
    add_choice_row(records, 272, 201, 128, 18, title(Text::language, language),
                   builtin_text(Text::language_name, Language::de), builtin_text(Text::language_name, Language::en));
    for (const auto& row : switch_rows)
        add_choice_row(records, place_x(row.place), place_y(row.place), place_width, place_offset,
                       title(row.title, language), builtin_text(row.left, language), builtin_text(row.right, language));

    // The picture row spans both columns at places 6 and 7.
    add_box(records, 8, 360, 392, title(Text::picture_format, language));
    // clang-format off
    const std::array<std::pair<std::int32_t, std::int32_t>, 4> picture_buttons = {{{8, 157}, {166, 77}, {244, 77}, {322, 78}}};
    // clang-format on
    const std::array<std::string_view, 4> picture_names = {"BMP (CLASSIC)", "BMP", "PNG", "JPG"};
    // These become buttons 43 to 46. The window turns the position into the picture mode, so the
    // order of the names carries meaning.
    for (std::size_t i = 0; i < picture_buttons.size(); ++i)
        records.push_back(fmt_record('B', {picture_buttons[i].first, 375, picture_buttons[i].second, 18},
                                     std::string(picture_names[i])));

    // Graphics takes buttons 47 and 48. The places below do not follow the append order: format
    // and resolution are buttons 49 and 50 at places 16 and 17, and the keys button is 51 at place
    // 15.
    add_choice_row(records, place_x(14), place_y(14), place_width, place_offset, title(Text::graphics, language),
                   builtin_text(Text::fullscreen, language), builtin_text(Text::windowed, language));
    add_value_row(records, place_x(16), place_y(16), place_width, title(Text::display_format, language),
                  std::string(display_format_label(display.format)));
    add_value_row(records, place_x(17), place_y(17), place_width, title(Text::resolution, language),
                  resolution_label(display.resolution));
    const bool german = language == Language::de;
    add_value_row(records, place_x(15), place_y(15), place_width,
                  to_upper_game(to_game_charset(german ? "Tasten" : "Keys")),
                  to_game_charset(german ? "TASTENBELEGUNG" : "KEYBINDINGS"));
    add_value_row(records, place_x(18), place_y(18), place_width, title(Text::autosave, language),
                  builtin_text(autosave_text(autosave), language));
    add_switch_row(records, place_x(19), place_y(19), place_width, title(Text::auto_pause, language),
                   view.auto_pause_messages, language);
    add_switch_row(records, place_x(20), place_y(20), place_width, title(Text::colour_blind, language),
                   view.colour_blind, language);
    add_switch_row(records, place_x(21), place_y(21), place_width, title(Text::larger_text, language), view.larger_text,
                   language);
    add_value_row(records, place_x(22), place_y(22), place_width, title(Text::language_pack, language),
                  view.pack_label.empty() ? builtin_text(Text::off, language) : view.pack_label);
    add_switch_row(records, place_x(23), place_y(23), place_width, title(Text::record_replays, language),
                   view.record_replays, language);
    // Spans both columns, so place 25 beside it has to stay unused.
    add_value_row(records, place_x(24), place_y(24), 392, title(Text::music_source, language),
                  builtin_text(music_source_text(view.music_source), language));
    return records;
}

} // namespace vlm::app
