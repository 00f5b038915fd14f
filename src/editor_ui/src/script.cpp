/*
 * Turns a text of JSON lines into steps and carries them out on a live EditorShell, much as a
 * user's mouse and keys would. parse_script checks the outer form of the lines and gives up at the
 * first bad one; run_script_step then takes one step, reads its members through Fields and calls
 * the shell. An empty string means the step held, and other text is the reason it failed. The
 * current tool, the open map and the brush live in the shell, so a step works on what the steps
 * before it left: a click needs its tool chosen first.
 */
#include <vlm/editor_ui/script.hpp>

#include <array>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>

#include <vlm/app/game_script.hpp>
#include <vlm/core/log.hpp>
#include <vlm/editor/autosave.hpp>
#include <vlm/editor/command.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/formats/script_lines.hpp>

namespace vlm::editor_ui {

namespace {

using Kind = save::Json::Kind;

// clang-format off
constexpr std::array<std::string_view, tool_count> tool_names = {
    "select", "height", "ground", "building", "town", "rail", "road", "station", "demolish", "vehicle",
    "super_project", "scenario"};
// clang-format on

std::optional<Tool> tool_named(std::string_view name) {
    // The position in tool_names is taken as the enum value, so the names must stand in the order
    // of Tool. "ground" is found at index 2 and becomes the tool with value 2. An unknown name
    // gives nothing, which the callers report.
    for (std::size_t i = 0; i < tool_names.size(); ++i)
        if (tool_names[i] == name) return static_cast<Tool>(i);
    return std::nullopt;
}

// The way back from tool_named, for messages. A value past the table gives "?" instead of reading
// outside it.
std::string_view script_name(Tool tool) {
    const auto i = static_cast<std::size_t>(tool);
    return i < tool_names.size() ? tool_names[i] : "?";
}

/// Reads one step's members; only the first field error is kept.
struct Fields {
    // Borrowed: the JSON value must outlive this reader. run_script_step points it at the step it
    // was handed.
    const save::Json* step;
    // Empty as long as the members read so far were good. Callers test it before they act, because
    // the readers below hand out fallback values after a failure.
    std::string error;

    // Looks one member up and returns null for two different cases. An absent optional member
    // leaves the error alone, but a member of the wrong kind records one even when it is optional,
    // so {"shift": 1} is reported and not quietly taken as false.
    const save::Json* get(std::string_view name, Kind kind, bool required) {
        const save::Json* v = step->find(name);
        if (!v) {
            if (required && error.empty()) error = fmt::format("field \"{}\" is missing", name);
            return nullptr;
        }
        if (v->kind() != kind) {
            if (error.empty()) error = fmt::format("field \"{}\" has the wrong type", name);
            return nullptr;
        }
        return v;
    }
    // The fallback stands for an absent member and for one of the wrong kind; the difference shows
    // in the error.
    bool flag(std::string_view name, bool fallback) {
        const save::Json* v = get(name, Kind::boolean, false);
        return v ? v->flag() : fallback;
    }
    /// A member's whole number, or nothing when it is absent, of another kind or not whole (the last
    /// two record their field error). A number that is not whole (2.5, 3.0, 1e3) fails as a member of
    /// the wrong type does, so that a step never acts on a number that was not written. Errors of
    /// earlier members do not hide this one: each member is read on its own.
    std::optional<std::int64_t> whole(std::string_view name, bool required) {
        const save::Json* v = get(name, Kind::number, required);
        if (!v) return std::nullopt;
        std::int64_t number = 0;
        // An empty answer means the number was converted. Otherwise the answer is the reason,
        // which is kept unless an earlier member has already failed.
        if (std::string why = app::script_whole_number(*v, name, number); !why.empty()) {
            if (error.empty()) error = std::move(why);
            return std::nullopt;
        }
        return number;
    }
    // For a required member the fallback is a mere placeholder: the caller has to look at the
    // error before it uses the number.
    std::int64_t integer(std::string_view name, std::int64_t fallback, bool required) {
        return whole(name, required).value_or(fallback);
    }
    /// The "level" member when it can be read: empty inside for null (the surface), else its whole
    /// number as written. Nothing when it is absent, of another kind or not whole.
    std::optional<std::optional<std::int64_t>> level() {
        const save::Json* v = step->find("level");
        // Null has to be caught before whole() runs, which would record it as a member of the
        // wrong type.
        if (v && v->is_null()) return std::optional<std::int64_t>();
        const std::optional<std::int64_t> number = whole("level", false);
        if (!number) return std::nullopt;
        // The value is wrapped twice: the outer optional says the member could be read, the inner
        // one whether it names a level. Null gives a filled outer with an empty inner, 5 fills
        // both, and an absent member leaves the outer empty.
        return std::make_optional(number);
    }
    // An empty result can mean absent, of the wrong type or truly empty; the first two differ from
    // the third by the error when the member is required.
    std::string text(std::string_view name, bool required) {
        const save::Json* v = get(name, Kind::string, required);
        return v ? v->text() : std::string();
    }
};

// The map has 128 x 128 cells, numbered 0 to 127. The test takes the 64-bit numbers as written, so
// that it comes before they are narrowed.
bool in_map(std::int64_t x, std::int64_t y) {
    return x >= 0 && x < 128 && y >= 0 && y < 128;
}

// Reads a required pair of coordinates under the two given names, which lets a drag use it for
// "x", "y" as well as "x2", "y2".
std::optional<render::Point> read_cell(Fields& f, std::string_view xn, std::string_view yn) {
    const std::int64_t x = f.integer(xn, 0, true);
    const std::int64_t y = f.integer(yn, 0, true);
    // This also stops on an error recorded before this call, so no cell is handed out once the
    // step is known to be bad.
    if (!f.error.empty()) return std::nullopt;
    if (!in_map(x, y)) {
        f.error = fmt::format("cell ({}, {}) is outside the map", x, y);
        return std::nullopt;
    }
    // The casts lose nothing, since in_map has limited both numbers to 0..127.
    return render::Point{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

struct ClickFields {
    bool remove = false;
    bool build_over = false;
    // Holds a button name that is a string but not a known one. Members of the wrong type go to
    // the error in Fields instead, so callers have two errors to look at.
    std::string error;
};

// Folds the button and the modifier flags into what the click means. Removing wins over building:
// ctrl with shift gives remove = true and build_over = false, shift alone gives build_over = true,
// and neither leaves both false.
ClickFields click_fields(Fields& f) {
    ClickFields c;
    const std::string button = f.text("button", false);
    if (!button.empty() && button != "left" && button != "right") {
        c.error = fmt::format("button must be left or right, got \"{}\"", log::printable(button, 64));
        return c;
    }
    bool ctrl = f.flag("ctrl", false);
    // "remove" is another way to write "ctrl" in a step; either of them asks for removal.
    if (!ctrl) ctrl = f.flag("remove", false);
    const bool shift = f.flag("shift", false);
    // The value is dropped on purpose: the call is there so that an "alt" of the wrong type is
    // recorded as an error.
    f.flag("alt", false);
    const bool right = button == "right";
    c.remove = ctrl || right;
    c.build_over = shift && !ctrl && !right;
    if (right && !ctrl)
        VLM_LOG("editor.script", debug, "old key used: the right button removes; the game's key is Ctrl + click");
    return c;
}

// Does with the current tool what a press and release on one cell would do. The returned text is
// the step's failure; empty means there is none to report.
std::string click(EditorShell& shell, render::Point cell, bool remove, bool build_over) {
    shell.set_hover(cell);
    switch (shell.tool()) {
    case Tool::select:
        VLM_LOG("editor.script", info, "select ({}, {}): {}", cell.x, cell.y, shell.cell_text(cell));
        return {};
    case Tool::terrain:
        // With no stroke open, stroke_terrain opens and closes one of its own, which makes this
        // click a single undo step.
        shell.stroke_terrain(cell, remove);
        return {};
    case Tool::ground:
    case Tool::buildings: {
        // Its outcome shows in the document and the status line, never as the step's failure.
        const bool ground = shell.tool() == Tool::ground;
        if (remove) {
            if (ground)
                shell.pick_ground(cell);
            else
                shell.demolish_at(cell);
        } else {
            // Opening a stroke empties the list of cells already painted. Two click steps on the
            // same cell therefore both paint, while a cell is painted once within one stroke.
            shell.begin_stroke(ground ? "paint ground" : "place building");
            shell.paint(cell, build_over);
            shell.end_stroke();
        }
        return {};
    }
    case Tool::rail:
    case Tool::road:
    case Tool::station:
    case Tool::demolish:
        // A refused command leaves its reason in the status line, and that text becomes the
        // failure of the step.
        return shell.transport_click(cell, ClickIntent{.remove = remove}) ? std::string() : shell.status_text();
    case Tool::vehicle:
        return shell.vehicle_click(cell, ClickIntent{.remove = remove}) ? std::string() : shell.status_text();
    case Tool::town:
        if (shell.town_tool().surface()) {
            // Painting or clearing town ground never fails the step; its outcome shows in the document.
            if (remove) {
                shell.clear_town(cell);
            } else {
                shell.begin_stroke("paint town");
                shell.paint(cell, false);
                shell.end_stroke();
            }
            return {};
        }
        return shell.town_at(cell, remove) ? std::string() : shell.status_text();
    case Tool::super_project:
        return shell.super_project_at(cell, remove) ? std::string() : shell.status_text();
    case Tool::scenario:
        return "the scenario tool has no map click";
    }
    // Reached when the shell holds a value outside the enum, since the cases above all return.
    return fmt::format("tool {} is no tool", static_cast<int>(shell.tool()));
}

// Takes one of three ways. A rail or road choice that drags track becomes one command from start
// to end; tools that do not paint get a plain click on the start cell; the painting tools visit
// the cells of the line within a single stroke.
std::string drag_step(EditorShell& shell, render::Point from, render::Point to, bool remove) {
    shell.set_hover(to);
    if ((shell.tool() == Tool::rail || shell.tool() == Tool::road) && shell.transport_tool().drags_track(shell.tool()))
        return shell.transport_drag(from, to, ClickIntent{.remove = remove}) ? std::string() : shell.status_text();
    const bool terrain = shell.tool() == Tool::terrain;
    const bool town = shell.tool() == Tool::town;
    // The end cell plays no part here, and click() moves the hover back to the start cell.
    if (!terrain && !town && shell.tool() != Tool::ground && shell.tool() != Tool::buildings)
        return click(shell, from, remove, false);
    // Painting along a line has no removing form here, and a town choice without a surface is
    // placed by single clicks, so both are turned down before a stroke is opened.
    if (remove || (town && !shell.town_tool().surface()))
        return "a drag with this tool needs a brush choice and the left button";
    // One stroke around the whole line makes the drag one undo step. For terrain the stroke is
    // open before the tool has started, and stroke_terrain starts it at the first cell.
    shell.begin_stroke(terrain ? "terrain" : "paint");
    for (const render::Point cell : line_cells(from, to))
        if (terrain)
            shell.stroke_terrain(cell, false);
        else
            shell.paint(cell, false);
    shell.end_stroke();
    return {};
}

/// Hands the entry at the index to the setter, or says why there is none.
std::string choose(const std::vector<Choice>& choices, std::int64_t index, const std::string& label,
                   const std::function<void(std::int32_t)>& set) {
    // The index is a place in the list, not the value that gets set. It is compared as a 64-bit
    // number, so a negative or huge one is refused before the cast.
    if (index < 0 || index >= static_cast<std::int64_t>(choices.size()))
        return fmt::format("{}: the list has {} entries", label, choices.size());
    const Choice& entry = choices[static_cast<std::size_t>(index)];
    // Entries that cannot be chosen still take up a place in the list, so the places of the others
    // do not depend on them. Picking one is refused with its label.
    if (!entry.available) return fmt::format("{} ('{}') is not available", label, entry.label);
    set(entry.value);
    VLM_LOG("editor.script", info, "picked {} = '{}' (value {})", label, entry.label, entry.value);
    return {};
}

// Chooses an entry by list name and position, counted from 0. The choice lists are built anew from
// the document and the current language on each call. The result is a tool setting; the map itself
// is not edited here.
std::string pick(EditorShell& shell, Fields& f) {
    const std::string list = f.text("list", true);
    const std::int64_t index = f.integer("index", 0, true);
    if (!f.error.empty()) return f.error;
    const editor::Document* doc = shell.document();
    if (!doc) return "no map is open";
    const std::string label = fmt::format("list \"{}\" index {}", log::printable(list, 64), index);
    TransportTool& transport = shell.transport_tool();
    const Lang lang = shell.lang();
    if (list == "station" || list == "stop") {
        // Station and stop share one code path: the flag selects the list that is built and also
        // the field that takes the value.
        const bool bus = list == "stop";
        return choose(station_choices(doc->network(), bus, lang), index, label,
                      [&](std::int32_t v) { (bus ? transport.bus_stop_type : transport.station_type) = v; });
    }
    if (list == "slope")
        return choose(slope_choices(doc->network(), shell.tool() == Tool::road, lang), index, label,
                      [&](std::int32_t v) { transport.slope_variant = v; });
    if (list == "piece")
        return choose(track_piece_choices(lang), index, label, [&](std::int32_t v) { transport.raw_piece = v; });
    if (list == "ground" || list == "stage") {
        // Clamped before the cast to int, so that a 64-bit index such as 5000000000 becomes 1000
        // and does not wrap round to some other entry.
        if (!shell.catalogue().pick_ground(static_cast<int>(std::clamp<std::int64_t>(index, -1, 1000)), list == "stage",
                                           lang))
            return fmt::format("{}: no such entry", label);
        return {};
    }
    if (list == "building") {
        const std::int64_t group = f.integer("group", 0, false);
        // "group" is read after the first error check, so it needs a check of its own before the
        // groups are searched.
        if (!f.error.empty()) return f.error;
        const auto groups =
            building_choice_groups(doc->city(), transport.strictness == editor::Strictness::format_only, lang);
        const auto clamp = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, -1, 100000)); };
        if (!shell.catalogue().pick_building(groups, clamp(group), clamp(index)))
            return fmt::format("{} group {}: no such entry ({} groups)", label, group, groups.size());
        return {};
    }
    if (list == "town") {
        TownTool& town = shell.town_tool();
        return choose(town_choices(lang, shell.expert(), town.target + 1), index, label,
                      [&](std::int32_t v) { town.choose(v); });
    }
    if (list == "project" || list == "direction") {
        SuperProjectTool& tool = shell.super_project_tool();
        return list == "project"
                   ? choose(project_choices(doc->network(), lang), index, label,
                            [&](std::int32_t v) { tool.project = v; })
                   : choose(line_choices(lang), index, label, [&](std::int32_t v) { tool.direction = v; });
    }
    return fmt::format(
        "unknown list \"{}\" (ground, stage, building, town, station, stop, slope, piece, project, direction)",
        log::printable(list, 64));
}

// Builds the same key codes that key_code gives for real presses, then sends the chord through
// key_press. A step thus meets the user's key bindings, and a key without one is a failure.
std::string key_step(EditorShell& shell, Fields& f) {
    const std::string key = f.text("key", true);
    if (!f.error.empty()) return f.error;
    Chord chord;
    chord.ctrl = f.flag("ctrl", false);
    chord.shift = f.flag("shift", false);
    chord.alt = f.flag("alt", false);
    const auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    if (key.size() == 1 && alnum(key[0])) {
        // Letters are stored as capitals: "z" is 122 - 32 = 90. "Z" gives the same chord, so a
        // capital does not imply Shift; the "shift" flag has to say so.
        chord.key = static_cast<std::uint16_t>(key[0] >= 'a' && key[0] <= 'z' ? key[0] - 32 : key[0]);
    } else if (key == "[" || key == "]") {
        chord.key = static_cast<std::uint16_t>(key[0]);
    } else if (key.size() == 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9') {
        // "F5" becomes 256 + 5 = 261, which is the code key_code returns for that key.
        chord.key = static_cast<std::uint16_t>(256 + (key[1] - '0'));
    } else if (key == "PageUp") {
        chord.key = 288;
    } else if (key == "PageDown") {
        chord.key = 289;
    } else if (key == "Escape") {
        chord.key = 304;
    } else {
        return fmt::format("unknown key \"{}\" (a letter or digit, F1..F9, PageUp, PageDown, Escape, [ ])",
                           log::printable(key, 64));
    }
    if (!shell.key_press(chord)) return fmt::format("key {} has no binding", log::printable(key, 64));
    return {};
}

// Compares the shell with the members that are present and returns the first mismatch. A member
// that is absent is not checked, so a step may ask about a single thing.
std::string expect_step(EditorShell& shell, Fields& f) {
    if (const auto* v = f.get("tool", Kind::string, false)) {
        const auto t = tool_named(v->text());
        // An unknown name and a wrong tool give the same message; the name that was asked for
        // shows which it was.
        if (!t || *t != shell.tool())
            return fmt::format("expected tool {}, the current tool is {}", log::printable(v->text(), 64),
                               script_name(shell.tool()));
    }
    // A member of the wrong kind records its error and skips only its own check; the error is the
    // result when every check that could be made holds.
    if (const auto brush = f.whole("brush", false); brush && *brush != shell.brush())
        return fmt::format("expected brush {}, it is {}", *brush, shell.brush());
    if (const auto* v = f.get("dirty", Kind::boolean, false)) {
        // With no map open the editor counts as not dirty.
        const bool dirty = shell.document() && editor::is_dirty(*shell.document());
        if (v->flag() != dirty) return fmt::format("expected dirty={}, it is {}", v->flag(), dirty);
    }
    if (const auto zoom = f.whole("zoom", false); zoom && *zoom != shell.view().zoom())
        return fmt::format("expected zoom {}, it is {}", *zoom, shell.view().zoom());
    // Two optionals are compared, so an empty one equals an empty one: null in the step matches
    // the surface.
    if (const auto want = f.level(); want && *want != shell.working_level()) {
        const auto level_text = [](std::optional<std::int64_t> l) {
            return l ? std::to_string(*l) : std::string("surface");
        };
        return fmt::format("expected working level {}, it is {}", level_text(*want), level_text(shell.working_level()));
    }
    if (const auto* v = f.get("help", Kind::boolean, false); v && v->flag() != shell.help_open())
        return fmt::format("expected help open={}, it is {}", v->flag(), shell.help_open());
    if (const auto* v = f.get("tooltip", Kind::string, false)) {
        const auto t = tool_named(v->text());
        if (!t) return fmt::format("unknown tool \"{}\" for the tooltip", log::printable(v->text(), 64));
        const std::string contains = f.text("contains", false);
        const std::string tip = shell.tool_tooltip(*t);
        // Without "contains" the search text is empty and is found at position 0, so the check
        // then fails for an empty tooltip alone.
        if (tip.empty() || tip.find(contains) == std::string_view::npos)
            return fmt::format("the tooltip of {} is \"{}\", expected it to contain \"{}\"", v->text(), tip,
                               log::printable(contains));
    }
    if (const auto* v = f.get("status", Kind::string, false);
        v && shell.status_text().find(v->text()) == std::string::npos)
        return fmt::format("expected status containing \"{}\", it is \"{}\"", log::printable(v->text()),
                           log::printable(shell.status_text()));
    return f.error;
}

} // namespace

// Walks a Bresenham line with both ends included; equal ends give one cell. From (0, 0) to (3, 1),
// dx = 3, dy = -1 and err starts at 2, which yields (0, 0), (1, 0), (2, 1), (3, 1). Neighbouring
// cells may touch at a corner only.
std::vector<render::Point> line_cells(render::Point from, render::Point to) {
    std::vector<render::Point> cells;
    std::int32_t x0 = from.x, y0 = from.y;
    // dy is held negative, so that one running error serves both axes and the loop needs no
    // separate case for steep lines.
    const std::int32_t dx = std::abs(to.x - x0), dy = -std::abs(to.y - y0);
    const std::int32_t sx = x0 < to.x ? 1 : -1, sy = y0 < to.y ? 1 : -1;
    std::int32_t err = dx + dy;
    for (;;) {
        cells.push_back({x0, y0});
        if (x0 == to.x && y0 == to.y) break;
        // Taken once before either step, because the first step changes err and both tests must
        // judge the same value. When both hold, the line moves diagonally.
        const std::int32_t e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += sx;
        if (e2 <= dx) err += dx, y0 += sy;
    }
    return cells;
}

// Gives the steps in the order of the lines, or nothing with the reason and line number in the
// error. On success the error is left as it was.
std::optional<std::vector<ScriptStep>> parse_script(std::string_view text, std::string& error) {
    std::vector<ScriptStep> steps;
    bool good = true;
    formats::each_script_line(text, [&](std::uint64_t number, std::string_view line) {
        save::Json value;
        try {
            value = save::Json::parse(line);
        } catch (const std::exception& e) {
            error = fmt::format("line {}: {}", number, e.what());
            // The assignment does two jobs: it marks the script as bad for the code after the loop
            // and hands false back to the line reader.
            return good = false;
        }
        if (!value.is_object() || (!value.find("do") && !value.find("cmd"))) {
            error = fmt::format("line {}: an object with \"do\" or \"cmd\" is expected", number);
            return good = false;
        }
        steps.push_back({number, std::move(value)});
        return true;
    });
    if (!good) return std::nullopt;
    return steps;
}

// Dispatches one step. "allow_refusal" forgives a refusal by the shell, but not a mistake in the
// step itself: an unknown verb, a bad member or a command that cannot be read still fails.
std::string run_script_step(EditorShell& shell, ScriptHost& host, const ScriptStep& step) {
    Fields f{&step.step, {}};
    if (step.step.find("cmd")) {
        // "allow_refusal" and "do" belong to the script, not to the command: a line with both "cmd"
        // and "do" is an editor command, whatever its "do" holds.
        save::Json object = step.step;
        object.erase("allow_refusal");
        object.erase("do");
        std::string error;
        const auto command = editor::command_from_json(object, error);
        // A command that cannot be read fails here, before "allow_refusal" is looked at.
        if (!command) return error;
        if (shell.run_command(*command, fmt::format("script {}", editor::command_name(*command)))) return {};
        const save::Json* allow = step.step.find("allow_refusal");
        return allow && allow->is_bool() && allow->flag() ? std::string() : shell.status_text();
    }
    const save::Json* verb_value = step.step.find("do");
    if (!verb_value) return "field \"do\" is missing";
    if (!verb_value->is_string()) return "field \"do\" has the wrong type";
    // Read ahead of the verb's own members, so a flag of the wrong type is on record before the
    // branches below test the error, and they do not act.
    const bool allow_refusal = f.flag("allow_refusal", false);
    const std::string& verb = verb_value->text();
    std::string refusal;
    if (verb == "tool") {
        const std::string name = f.text("name", true);
        if (f.error.empty()) {
            const auto tool = tool_named(name);
            if (!tool) return fmt::format("unknown tool \"{}\"", log::printable(name, 64));
            shell.set_tool(*tool);
        }
    } else if (verb == "brush") {
        const std::int64_t size = f.integer("size", 1, true);
        // The wide clamp just brings the number into an int's range; set_brush then limits it to
        // 1..9, so 0 gives a brush of 1.
        if (f.error.empty()) shell.set_brush(static_cast<int>(std::clamp<std::int64_t>(size, -1000, 1000)));
    } else if (verb == "level") {
        const save::Json* v = step.step.find("level");
        // The member must be present even though it may be null: leaving it out is a mistake,
        // while null asks for the surface.
        if (!v) return "field \"level\" is missing";
        const auto level = f.level();
        // Held in an int's range on the way; the shell keeps the working level within 0..15.
        if (level && f.error.empty())
            shell.set_working_level(
                *level ? std::optional<int>(static_cast<int>(std::clamp<std::int64_t>(**level, -1000, 1000)))
                       : std::nullopt);
    } else if (verb == "mode") {
        shell.set_expert(f.flag("expert", false));
    } else if (verb == "lang") {
        const std::string lang = f.text("lang", true);
        if (f.error.empty()) {
            if (lang != "de" && lang != "en")
                return fmt::format("lang must be de or en, got \"{}\"", log::printable(lang, 64));
            shell.set_lang(lang == "de" ? Lang::de : Lang::en);
        }
    } else if (verb == "scale") {
        const std::int64_t percent = f.integer("percent", 0, true);
        if (f.error.empty()) shell.set_ui_scale(static_cast<int>(std::clamp<std::int64_t>(percent, -1000, 1000)));
    } else if (verb == "click") {
        const ClickFields c = click_fields(f);
        if (!c.error.empty()) return c.error;
        if (const auto cell = read_cell(f, "x", "y")) refusal = click(shell, *cell, c.remove, c.build_over);
    } else if (verb == "drag") {
        const auto from = read_cell(f, "x", "y");
        // The second cell is read once the first is good, so the message names the first bad one.
        const auto to = from ? read_cell(f, "x2", "y2") : std::nullopt;
        const ClickFields c = click_fields(f);
        if (!c.error.empty()) return c.error;
        if (from && to) refusal = drag_step(shell, *from, *to, c.remove);
    } else if (verb == "key") {
        refusal = key_step(shell, f);
    } else if (verb == "wheel") {
        const std::int64_t delta = f.integer("delta", 0, true);
        const Modifiers m{f.flag("ctrl", false), f.flag("shift", false), f.flag("alt", false)};
        if (!f.error.empty()) return f.error;
        // Only the sign of the delta counts, 5 turns the wheel as far as 1 does, and 0 has no
        // direction to turn in.
        if (delta == 0) return "\"delta\" must be +1 (up) or -1 (down)";
        shell.wheel(delta > 0 ? 1 : -1, m);
    } else if (verb == "undo" || verb == "redo") {
        // The shell also returns false when no map is open or a stroke is still running, and those
        // cases get the same words.
        if (!(verb == "undo" ? shell.undo() : shell.redo())) refusal = fmt::format("nothing to {}", verb);
    } else if (verb == "pick") {
        refusal = pick(shell, f);
    } else if (verb == "panel") {
        if (const auto* v = f.get("name", Kind::string, true); v && !shell.focus_window_named(v->text()))
            return fmt::format("unknown panel \"{}\" (tools, inspector, catalogue, validation, history)",
                               log::printable(v->text(), 64));
    } else if (verb == "frames") {
        // One frame when "n" is absent. Negative numbers become 0 first, because -1 cast to an
        // unsigned type would wait for an enormous count.
        host.wait_frames(static_cast<std::uint64_t>(std::max<std::int64_t>(0, f.integer("n", 1, false))));
    } else if (verb == "shot") {
        const std::string file = f.text("file", true);
        const bool window = f.flag("window", false);
        // The bytes go through u8string so that the path is read as UTF-8 on each platform and not
        // in the local narrow encoding.
        if (f.error.empty() && !host.shot(std::filesystem::path(std::u8string(file.begin(), file.end())), window))
            return fmt::format("screenshot {} cannot be taken here", log::printable(file, 1024));
    } else if (verb == "expect") {
        // Returned directly, so "allow_refusal" does not soften a failed expectation.
        return expect_step(shell, f);
    } else if (verb == "open") {
        const std::string label = f.text("map", true);
        if (f.error.empty()) {
            const KnownMap* map = shell.known_map_labelled(label);
            if (!map) return fmt::format("no known map \"{}\"", log::printable(label));
            if (!shell.open_known(*map))
                refusal = fmt::format("open {} failed: {}", log::printable(label), shell.status_text());
        }
    } else if (verb == "save_as") {
        const std::string folder = f.text("folder", true);
        if (f.error.empty() && !shell.save_as(std::filesystem::path(std::u8string(folder.begin(), folder.end()))))
            refusal = fmt::format("save as {} failed: {}", log::printable(folder, 1024), shell.status_text());
    } else {
        return fmt::format("unknown step \"{}\"", log::printable(verb, 64));
    }
    // Mistakes in the step come before the shell's refusal and are reported whether or not
    // refusals are allowed.
    if (!f.error.empty()) return f.error;
    return allow_refusal ? std::string() : refusal;
}

} // namespace vlm::editor_ui
