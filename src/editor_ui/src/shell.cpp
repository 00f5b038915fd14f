/*
 * Drives the map editor: each frame lays out the panels, turns keys and mouse into edits, and then
 * brings the map picture, the ghost and the overlays up to date. Tool edits run in strokes:
 * begin_stroke opens a document transaction, the tools execute commands in it, and end_stroke
 * commits it as one undo step. Mouse, scripts and panel buttons share the same methods, so
 * refusals reach the status line in the same words. A new or opened map comes in through
 * replace_document, which drops what was derived from the old one. The document's hash keys the
 * cached picture, plans and hints.
 */
#include <vlm/editor_ui/shell.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <SDL_keycode.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vlm/app/keymap.hpp>
#include <vlm/app/ui_scale.hpp>
#include <vlm/content/edition.hpp>
#include <vlm/core/log.hpp>
#include <vlm/editor/cell_classes.hpp>
#include <vlm/editor/export.hpp>
#include <vlm/editor/export_target.hpp>
#include <vlm/editor_ui/labels.hpp>
#include <vlm/editor_ui/refusals.hpp>
#include <vlm/formats/byte_source.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/render/cell_geometry.hpp>
#include <vlm/save/sidecar.hpp>
#include <vlm/ui/input_router.hpp>

#include "dialog_parts.hpp"

namespace vlm::editor_ui {

namespace {

// One row of tool_table. The key letter is the one shown in the tools list; the binding that
// key_press obeys comes from tool_keys and the key table, as does the key named in the tooltip.
struct ToolInfo {
    Tool tool;
    std::string_view de, en;
    char key;
    std::string_view tip_de, tip_en;
};

// clang-format off
constexpr std::array<ToolInfo, tool_count> tool_table = {{
    {Tool::select,        "Auswählen",     "Select",         'S', "Zeigt, was auf der Zelle unter der Maus ist.", "Shows what is on the cell under the pointer."},
    {Tool::terrain,       "Gelände",       "Terrain",        'H', "Land heben (Klick) oder senken (Strg + Klick) mit dem runden Pinsel.", "Raise (click) or lower (Ctrl + click) the land with the round brush."},
    {Tool::ground,        "Boden",         "Ground",         'G', "Bodenarten malen. Strg + Klick nimmt die Bodenart unter der Maus auf.", "Paint ground types. Ctrl + click picks up the ground type under the pointer."},
    {Tool::buildings,     "Gebäude",       "Buildings",      'B', "Gebäude setzen. Strg + Klick reißt ab, Umschalt + Klick ersetzt, was dort steht.", "Place buildings. Ctrl + click removes, Shift + click replaces what stands there."},
    {Tool::town,          "Stadt",         "Town",           'T', "Häuser, Blöcke und Hochhäuser der Stadt. Strg + Klick entfernt sie.", "Houses, blocks and high-rises of the town. Ctrl + click removes them."},
    {Tool::rail,          "Gleise",        "Rail",           'R', "Gleise legen (Klick oder ziehen). Strg + Klick reißt Gleise ab.", "Lay track (click or drag). Ctrl + click removes track."},
    {Tool::road,          "Straßen",       "Roads",          'W', "Straßen legen (Klick oder ziehen). Strg + Klick reißt Straßen ab.", "Lay roads (click or drag). Ctrl + click removes roads."},
    {Tool::station,       "Bahnhöfe",      "Stations",       'A', "Bahnhöfe und Bushaltestellen setzen. R dreht die Art, Strg + Klick reißt ab.", "Place stations and bus stops. R turns the type, Ctrl + click removes."},
    {Tool::demolish,      "Abriss",        "Demolish",       'D', "Reißt Gebäude und Anlagen auf der Zelle ab.", "Removes the buildings and works on the cell."},
    {Tool::vehicle,       "Fahrzeuge",     "Vehicles",       'V', "Fahrzeuge auf die Karte stellen. Strg + Klick nimmt sie weg.", "Put vehicles on the map. Ctrl + click takes them off."},
    {Tool::super_project, "Superprojekte", "Super Projects", 'P', "Ein Großprojekt über eine Linie setzen. Strg + Klick löscht es.", "Set a super project along a line. Ctrl + click clears it."},
    {Tool::scenario,      "Szenario",      "Scenario",       'C', "Startbedingungen, Ziele und Regeln des Szenarios.", "Start conditions, goals and rules of the scenario."},
}};

// Plain C strings, because shell_text hands them on to ImGui calls that need a terminating zero.
struct ShellText {
    const char* de;
    const char* en;
};

// The shell's own words, by id.
constexpr std::array<ShellText, 160> shell_texts = {{
    {"Karteneditor", "Map editor"},
    {"Datei", "File"},
    {"Bearbeiten", "Edit"},
    {"Ansicht", "View"},
    {"Neue leere Karte", "New blank map"},
    {"Neu: geleerte Kopie dieser Karte", "New: cleared copy of this map"},
    {"Öffnen ...", "Open ..."},
    {"Speichern", "Save"},
    {"Speichern unter ...", "Save as ..."},
    {"Beenden", "Quit"},
    {"Rückgängig", "Undo"},
    {"Wiederholen", "Redo"},
    {"Halbe Größe", "Half size"},
    {"180°-Ansicht", "180° view"},
    {"Gitter des Spiels (Mesh)", "Game grid (mesh)"},
    {"Tiefste Ebene", "Deepest level"},
    {"Hilfslinien anzeigen", "Show overlays"},
    {"Zellraster", "Cell grid"},
    {"Cursor", "Cursor"},
    {"Pinsel", "Brush"},
    {"Markierungen", "Markers"},
    {"Fensteranordnung zurücksetzen", "Reset panel layout"},
    {"Sprache", "Language"},
    {"Oberflächengröße", "UI scale"},
    {"Automatisch (Bildschirm)", "Automatic (display)"},
    {"Werkzeuge", "Tools"},
    {"Eigenschaften", "Inspector"},
    {"Katalog", "Catalogue"},
    {"Prüfung", "Validation"},
    {"Verlauf", "History"},
    {"Auswählen", "Select"},
    {"Gelände", "Terrain"},
    {"Boden", "Ground"},
    {"Gebäude", "Buildings"},
    {"Stadt", "Town"},
    {"Gleise", "Rail"},
    {"Straßen", "Roads"},
    {"Bahnhöfe", "Stations"},
    {"Abriss", "Demolish"},
    {"Fahrzeuge", "Vehicles"},
    {"Superprojekte", "Super Projects"},
    {"Szenario", "Scenario"},
    {"Folgt mit einem späteren Paket (M9.4 bis M9.9).", "Comes with a later package (M9.4 to M9.9)."},
    {"Heben, Senken, Einebnen, Glätten, Höhe setzen und Wasser mit dem runden Pinsel.", "Raise, lower, level, smooth, set height and water with the round brush."},
    {"Arbeitsebene", "Working level"},
    {"Oberfläche", "Surface"},
    {"Pinselgröße", "Brush size"},
    {"Keine Zelle unter dem Mauszeiger", "No cell under the pointer"},
    {"Zelle", "Cell"},
    {"Zelltyp", "Cell type"},
    {"Gleiseintrag", "Track entry"},
    {"Höhe", "Height"},
    {"Ecken", "Corners"},
    {"Gebäudezustand (MA)", "Building state (MA)"},
    {"Landklasse", "Land class"},
    {"Stapel DB", "DB stack"},
    {"Stapel DR", "DR stack"},
    {"Zelltypen (DB)", "Cell types (DB)"},
    {"Gleiseinträge (DR)", "Track entries (DR)"},
    {"Belegte Zeilen", "Rows in use"},
    {"Meldungen der Regelprüfung (Klick springt zur Zelle):", "Checker messages (click jumps to the cell):"},
    {"Keine Meldungen. Die Karte besteht die Regelprüfung.", "No messages. The map passes the checks."},
    {"Fehler", "Errors"},
    {"Warnungen", "Warnings"},
    {"Hinweise", "Notes"},
    {"Ausgangszustand", "Start"},
    {"ältere Schritte verworfen", "older steps dropped"},
    {"schreibgeschützt", "read-only"},
    {"Originalkarte: bleibt unverändert, Änderungen nur mit „Speichern unter“.", "Original map: stays unchanged, save changes with \"Save as\" only."},
    {"aus einer Originalkarte: nur lokal", "derived from an original map: local only"},
    {"ungespeichert", "unsaved"},
    {"Ungespeicherte Änderungen verwerfen?", "Discard unsaved changes?"},
    {"Die Karte hat ungespeicherte Änderungen. Speichern, verwerfen oder abbrechen?", "The map has unsaved changes. Save them, discard them or cancel?"},
    {"Verwerfen", "Discard"},
    {"Karteneditor verlassen", "Leave the map editor"},
    {"Ungespeicherte Änderungen speichern?", "Save the unsaved changes?"},
    {"Nicht speichern", "Don't save"},
    {"Hauptmenü", "Main menu"},
    {"Karte öffnen", "Open map"},
    {"Ordner (MAPnn oder SAVnn)", "Folder (MAPnn or SAVnn)"},
    {"Bekannte Karten", "Known maps"},
    {"Speichern unter", "Save as"},
    {"Kartenname", "Map name"},
    {"Zielordner", "Target folder"},
    {"OK", "OK"},
    {"Abbrechen", "Cancel"},
    {"Geöffnet", "Opened"},
    {"Öffnen fehlgeschlagen", "Open failed"},
    {"Gespeichert", "Saved"},
    {"Speichern fehlgeschlagen", "Save failed"},
    {"Abgelehnt", "Refused"},
    {"Eine Originalkarte wird nie überschrieben; bitte einen anderen Namen wählen.", "An original map is never overwritten; choose another name."},
    {"Der Ordner existiert schon und stammt nicht vom Editor.", "The folder exists and was not written by the editor."},
    {"Keine Änderung.", "No change."},
    {"Vorschaugrafik (ohne Spieldaten)", "Preview graphics (no game data)"},
    {"Exportieren", "Export"},
    {"Kartenordner MAPnn ...", "MAPnn map folder ..."},
    {"Szenario als Spielstand SAVnn ...", "Scenario as save SAVnn ..."},
    {"Mod-Paket ...", "Mod package ..."},
    {"In DOSBox kopieren ...", "Copy to DOSBox ..."},
    {"Ziel (Ordner oder .zip)", "Target (folder or .zip)"},
    {"Vorhandenen Editor-Ordner überschreiben", "Overwrite an existing editor folder"},
    {"DOSBox-Laufwerk C (Ordner)", "DOSBox drive C (folder)"},
    {"Platz (MAP01..MAP10)", "Slot (MAP01..MAP10)"},
    {"Autor", "Author"},
    {"Lizenz (z. B. CC-BY-4.0)", "License (e.g. CC-BY-4.0)"},
    {"Mod-ID (leer = automatisch)", "Mod id (empty = automatic)"},
    {"Als .zip", "As .zip"},
    {"Exportiert", "Exported"},
    {"Export abgelehnt", "Export refused"},
    {"Export blockiert durch Fehler:", "Export blocked by errors:"},
    {"Aus Originalkarten abgeleitete Karten bleiben lokal: kein Mod-Paket.", "Maps derived from original maps stay local: no mod package."},
    {"DOSBox ignoriert Startgeld und -datum; der SAVnn-Export übernimmt sie.", "DOSBox ignores start cash and date; the SAVnn export carries them."},
    {"Expertenmodus", "Expert mode"},
    {"Experte", "Expert"},
    {"Was ist hier?", "What is here?"},
    {"Hier ist keine Bodenart, sondern:", "No ground type here but:"},
    {"Bodenart übernommen", "Ground type taken"},
    {"Hier kann keine Linie eines Super-Projekts liegen.", "No Super Project line can pass here."},
    {"Hier steht ein Gebäude oder liegt ein Gleis. Erst abreißen.", "A building or track is in the way. Demolish first."},
    {"Die Linie ist an den roten Feldern blockiert.", "The line is blocked at the red cells."},
    {"Unbegrenzter Katalog an (nur Remake)", "Unlimited catalogue on (remake-only)"},
    {"Unbegrenzter Katalog aus", "Unlimited catalogue off"},
    {"Zellen gefunden", "cells found"},
    {"Nächster Befund", "Fix next"},
    {"Springt zum nächsten Befund mit Zelle (Fehler zuerst), zeigt ihn in der Karte und wählt die Zelle.", "Jumps to the next finding that has a cell (errors first), centres the map on it and selects the cell."},
    {"wird nach dem Strich neu geprüft", "re-checked after the stroke"},
    {"Klick auf einen Befund springt zur Zelle.", "Click a finding to jump to its cell."},
    {"Rückgängig", "Undo"},
    {"Wiederholen", "Redo"},
    {"Nichts zum Rückgängigmachen", "Nothing to undo"},
    {"Nichts zu wiederholen", "Nothing to redo"},
    {"Schritte", "steps"},
    {"Dieser Befund hat keine Zelle.", "This finding has no cell."},
    {"Hilfe", "Help"},
    {"Tastenbelegung", "Key help"},
    {"Tastenbelegung des Karteneditors", "Key help of the map editor"},
    {"Tasten und Maus des Karteneditors; sie folgen dem Spiel.", "Keys and mouse of the map editor; they follow the game."},
    {"Eigene Tasten: im Spiel unter Optionen > Tastenbelegung. Sie gelten auch hier.", "Your own keys: in the game under Options > Keybindings. They count here too."},
    {"Alte Tasten (gelten noch eine Version)", "Old keys (work for one more version)"},
    {"Rechtsklick entfernt: jetzt Strg + Klick.", "Right click removes: now Ctrl + click."},
    {"Bild auf / Bild ab: Ebene, jetzt E / Q.", "Page Up / Page Down: level, now E / Q."},
    {"Strg + Mausrad: Ebene, jetzt Alt + Mausrad.", "Ctrl + wheel: level, now Alt + wheel."},
    {"Unterschiede zum Spiel (Absicht)", "Differences from the game (on purpose)"},
    {"Strg + Klick gilt für alles auf der Karte, nicht nur für eigene Gebäude. Im Boden-Werkzeug nimmt es die Bodenart auf, im Gelände-Werkzeug senkt es das Land.", "Ctrl + click works on everything on the map, not only on your own buildings. In the Ground tool it picks up the ground type, in the Terrain tool it lowers the land."},
    {"Umschalt + Klick ersetzt das Gebäude auf der Zelle ohne Rückfrage und ohne Option.", "Shift + click replaces the building on the cell without asking and without an option."},
    {"In den Werkzeugen Bahnhof und Gleise dreht das Mausrad die Auswahl: dort ändert Alt + Mausrad die Ebene und F5 zoomt.", "In the Station and Rail tools the wheel turns the choice: there Alt + wheel changes the level and F5 zooms."},
    {"Taste", "Key"},
    {"Zeigt, was auf der Zelle unter der Maus ist.", "Shows what is on the cell under the pointer."},
    {"Land heben (Klick) oder senken (Strg + Klick) mit dem runden Pinsel.", "Raise (click) or lower (Ctrl + click) the land with the round brush."},
    {"Bodenarten malen. Strg + Klick nimmt die Bodenart unter der Maus auf.", "Paint ground types. Ctrl + click picks up the ground type under the pointer."},
    {"Gebäude setzen. Strg + Klick reißt ab, Umschalt + Klick ersetzt, was dort steht.", "Place buildings. Ctrl + click removes, Shift + click replaces what stands there."},
    {"Häuser, Blöcke und Hochhäuser der Stadt. Strg + Klick entfernt sie.", "Houses, blocks and high-rises of the town. Ctrl + click removes them."},
    {"Gleise legen (Klick oder ziehen). Strg + Klick reißt Gleise ab.", "Lay track (click or drag). Ctrl + click removes track."},
    {"Straßen legen (Klick oder ziehen). Strg + Klick reißt Straßen ab.", "Lay roads (click or drag). Ctrl + click removes roads."},
    {"Bahnhöfe und Bushaltestellen setzen. R dreht die Art, Strg + Klick reißt ab.", "Place stations and bus stops. R turns the type, Ctrl + click removes."},
    {"Reißt Gebäude und Anlagen auf der Zelle ab.", "Removes the buildings and works on the cell."},
    {"Fahrzeuge auf die Karte stellen. Strg + Klick nimmt sie weg.", "Put vehicles on the map. Ctrl + click takes them off."},
    {"Ein Großprojekt über eine Linie setzen. Strg + Klick löscht es.", "Set a super project along a line. Ctrl + click clears it."},
    {"Startbedingungen, Ziele und Regeln des Szenarios.", "Start conditions, goals and rules of the scenario."},
}};

/// Shell actions by their key table rows; the tool keys follow separately.
struct KeyRow {
    app::KeyAction key;
    Action action;
};
// key_press walks this list from the top and stops at the first match, before it looks at the tool
// keys. When two rows share a chord, the earlier one wins.
constexpr KeyRow action_keys[] = {
    {app::KeyAction::editor_undo,          Action::undo},
    {app::KeyAction::editor_redo,          Action::redo},
    {app::KeyAction::editor_save,          Action::save},
    {app::KeyAction::editor_save_as,       Action::save_as},
    {app::KeyAction::editor_open,          Action::open},
    {app::KeyAction::editor_new,           Action::new_blank},
    {app::KeyAction::editor_expert,        Action::expert_mode},
    {app::KeyAction::editor_overlays,      Action::overlays},
    {app::KeyAction::editor_grid,          Action::cell_grid},
    {app::KeyAction::editor_half_size,     Action::half_size},
    {app::KeyAction::editor_rotated,       Action::view_180},
    {app::KeyAction::editor_mesh,          Action::mesh},
    {app::KeyAction::editor_cut_down,      Action::deepest_level_down},
    {app::KeyAction::editor_cut_up,        Action::deepest_level_up},
    {app::KeyAction::editor_level_up,      Action::level_up},
    {app::KeyAction::editor_level_down,    Action::level_down},
    {app::KeyAction::editor_brush_smaller, Action::brush_smaller},
    {app::KeyAction::editor_brush_larger,  Action::brush_larger},
    {app::KeyAction::editor_cancel,        Action::cancel_stroke},
    {app::KeyAction::editor_help,          Action::key_help},
};
// Indexed by the value of Tool, in the same order as tool_table. The array has a fixed size, so a
// list that is too short still compiles and leaves a zero action at its end.
constexpr app::KeyAction tool_keys[tool_count] = {
    app::KeyAction::editor_tool_select,   app::KeyAction::editor_tool_height,   app::KeyAction::editor_tool_ground,
    app::KeyAction::editor_tool_building, app::KeyAction::editor_tool_tower,    app::KeyAction::editor_tool_rail,
    app::KeyAction::editor_tool_road,     app::KeyAction::editor_tool_station,  app::KeyAction::editor_tool_demolish,
    app::KeyAction::editor_tool_vehicle,  app::KeyAction::editor_tool_super_project,
    app::KeyAction::editor_tool_scenario,
};
// The panels that focus_window_named can find.
constexpr DockPanel panels[] = {DockPanel::tools, DockPanel::inspector, DockPanel::catalogue, DockPanel::validation,
                                DockPanel::history};
// clang-format on

bool is_transport_tool(Tool tool) {
    // These four share the press and release gesture, the preview and the command maker in
    // transport_.
    return tool == Tool::rail || tool == Tool::road || tool == Tool::station || tool == Tool::demolish;
}

// The enum value is the row number, so the rows must keep the order of Tool. A value past the
// table falls back to the first row, which lets callers use the reference unchecked.
const ToolInfo& tool_info(Tool tool) {
    const auto i = static_cast<std::size_t>(tool);
    return i < tool_table.size() ? tool_table[i] : tool_table[0];
}

/// The chord as the game's key table reads a press; nothing for a code it has no key for.
std::optional<ui::KeyInput> key_input(const Chord& chord) {
    ui::KeyInput in;
    in.ctrl = chord.ctrl;
    in.shift = chord.shift;
    in.alt = chord.alt;
    const std::uint16_t k = chord.key;
    // Letters arrive as capitals and leave as small ones: 65 becomes 97, 'a'. This test has to
    // come before the next, whose range 32..126 contains the capitals too.
    if (k >= 65 && k <= 90) {
        in.kind = ui::KeyKind::character;
        in.character = static_cast<std::uint8_t>(k + 32);
    } else if (k >= 32 && k <= 126) {
        in.kind = ui::KeyKind::character;
        in.character = static_cast<std::uint8_t>(k);
    } else if (k == 257) {
        in.kind = ui::KeyKind::f1;
    } else if (k >= 258 && k <= 265) {
        in.kind = ui::KeyKind::function;
        // The function kind carries the number of the key: 261 gives 5 for F5. F1 has a kind of
        // its own above.
        in.character = static_cast<std::uint8_t>(k - 256);
    } else if (k == 288) {
        in.kind = ui::KeyKind::page_up;
    } else if (k == 289) {
        in.kind = ui::KeyKind::page_down;
    } else if (k == 304) {
        in.kind = ui::KeyKind::escape;
    } else {
        return std::nullopt;
    }
    return in;
}

// The document keeps the name in the game's own text encoding; the status line and the log need
// UTF-8.
std::string map_name(const editor::Document& document) {
    return formats::game_text_to_utf8(document.raw_name());
}

// ImGui takes the part after "###" as the window's identity. The visible title can change with the
// language while the window stays the same one.
std::string title_with_id(const char* label, std::string_view id) {
    return fmt::format("{}###{}", label, id);
}

} // namespace

// An unknown tool gets the text of the first row, since tool_info falls back to it.
std::string_view tool_label(Tool tool, Lang lang) {
    const ToolInfo& t = tool_info(tool);
    return lang == Lang::de ? t.de : t.en;
}

std::string_view tool_description(Tool tool, Lang lang) {
    const ToolInfo& t = tool_info(tool);
    return lang == Lang::de ? t.tip_de : t.tip_en;
}

bool tool_available(Tool tool) {
    return static_cast<std::size_t>(tool) < tool_count;
}

// Maps an SDL key to the editor's own code: capitals for letters, the character itself for other
// printable keys, and numbers above 256 for named keys. Keys without a code give nothing, and F3
// and F4 are among them.
std::optional<std::uint16_t> key_code(std::uint32_t k) {
    // Letters must be caught before the printable range, which holds them as small letters:
    // key_press compares with 'Z', and key_step builds capitals as well.
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<std::uint16_t>(k - SDLK_a + 65);
    // Every other character key, as the game reads it: the key bindings give editor actions any of
    // them.
    if (k >= ' ' && k <= '~') return static_cast<std::uint16_t>(k);
    if (k == SDLK_F1) return 257;
    if (k == SDLK_F2) return 258;
    // F5 to F9 follow one another in SDL, so F7 gives 261 + 2 = 263.
    if (k >= SDLK_F5 && k <= SDLK_F9) return static_cast<std::uint16_t>(261 + (k - SDLK_F5));
    if (k == SDLK_PAGEUP) return 288;
    if (k == SDLK_PAGEDOWN) return 289;
    if (k == SDLK_ESCAPE) return 304;
    return std::nullopt;
}

// The id is a position in shell_texts and callers write it as a bare number: 86 is "Opened", 90 is
// "Refused". A row inserted in the middle would shift the ids after it, so new rows belong at the
// end. An id past the table gives "?".
const char* shell_text(std::uint16_t id, Lang lang) {
    if (id >= shell_texts.size()) return "?";
    return lang == Lang::de ? shell_texts[id].de : shell_texts[id].en;
}

// Decides whether a map folder must be left alone. Doubt counts as original: no sidecar, an
// unreadable one and one that does not parse all give true. open() makes such a map read-only and
// save_as refuses to write over it.
bool is_original_folder(const std::filesystem::path& folder) {
    const auto file = folder / "VELMORA.JSON";
    const save::SidecarText text = save::read_sidecar_text(file);
    if (text.status != save::SidecarText::Status::read) {
        // A folder without a sidecar is an original one; a sidecar that stands there but cannot be
        // read is said, as one that cannot be parsed is.
        if (text.status == save::SidecarText::Status::too_large)
            VLM_LOG("editor.io", warn,
                    "{}: VELMORA.JSON unreadable (larger than a sidecar may be); treated as an "
                    "original map",
                    log::path_text(folder));
        else if (std::error_code ec; std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
            VLM_LOG("editor.io", warn, "{}: VELMORA.JSON unreadable ({}); treated as an original map",
                    log::path_text(folder), formats::open_failure_text(file, text.error.value()));
        return true;
    }
    try {
        const save::Sidecar sidecar = save::Sidecar::from_json_text(text.text());
        const save::Json* map = sidecar.extra.find("map");
        // A sidecar alone does not prove that the editor wrote the folder; it must hold a "map"
        // object with a "provenance" member.
        return !(map && map->is_object() && map->find("provenance"));
    } catch (const std::exception& e) {
        VLM_LOG("editor.io", warn, "{}: VELMORA.JSON unreadable ({}); treated as an original map",
                log::path_text(folder), log::printable(e.what(), 4096));
        return true;
    }
}

// Builds the parts in the order they depend on each other and publishes a first set of metadata.
// There is no document yet, so the methods test document_ before they use it.
EditorShell::EditorShell(const EditorResources& resources, EditorConfig config, platform::Window* window)
    : resources_(resources), config_(std::move(config)) {
    lang_ = config_.english ? Lang::en : Lang::de;
    ui_scale_ = app::clamp_ui_scale(config_.ui_scale);
    expert_ = config_.expert;
    // Checked before the renderer is made, because the next line dereferences the pointer.
    if (!resources_.graphics) throw editor::EditorError("editor shell: no map graphics");
    renderer_ = std::make_unique<render::MapRenderer>(*resources_.graphics, resources_.game_tables);
    // The thumbnail cache receives a plain pointer to the renderer, so the renderer has to exist
    // first.
    thumbnails_ = std::make_unique<ThumbnailCache>(resources_.tables, renderer_.get(), resources_.palette, window);
    ghost_.emplace(&resources_.palette);
    // The game grid starts as the game's program file has it.
    view_state_.code_base = resources_.game_tables.art.word_0ee2;
    // Without a user folder, or with persistence off, there is no autosaver, and the pointer stays
    // null. Code that uses it has to allow for that.
    if (config_.persist && !config_.user_folder.empty())
        autosaver_ = std::make_unique<editor::Autosaver>(editor::editor_folders(config_.user_folder).autosave, 180);
    VLM_LOG("editor.ui", info, "editor shell ready (language {}, {} graphics, user folder '{}', {} mode)",
            lang_ == Lang::en ? "en" : "de", resources_.preview_graphics ? "preview" : "game",
            log::path_text(config_.user_folder), expert_ ? "expert" : "simple");
    publish_metadata();
}

EditorShell::~EditorShell() = default;

// The one place where the document is exchanged. It resets what was computed from the old map: the
// picture cache, the selection, the markers and the findings. A new member that depends on the
// document has to be reset here too.
void EditorShell::replace_document(std::unique_ptr<editor::Document> document, std::filesystem::path folder,
                                   bool read_only) {
    // The stroke belongs to the old document and must be committed to it before the pointer is
    // replaced.
    if (stroke_open_) end_stroke();
    document_ = std::move(document);
    folder_ = std::move(folder);
    read_only_ = read_only;
    // Cleared for each new document; open_known sets it again after this call returns.
    held_in_memory_ = false;
    map_cache_.reset();
    map_cache_hash_.clear();
    picture_dirty_ = true;
    selected_valid_ = false;
    export_findings_.clear();
    markers_.clear();
    findings_.clear();
    findings_hash_.clear();
    findings_valid_ = false;
    if (autosaver_) autosaver_->new_document();
}

// The new map has no folder and is not read-only, so a later save() asks for a folder.
void EditorShell::new_blank(unsigned profile) {
    VLM_LOG_SCOPE("EditorShell::new_blank", "profile={}", profile);
    replace_document(editor::Document::create_blank(resources_.tables, profile, "NEW MAP"), {}, false);
    set_status(86, map_name(*document_));
}

// Opens a map folder or the first map of a mod package. On failure the reason goes to the log, to
// open_failure_ and to the status line, and the map that was open stays.
bool EditorShell::open(const std::filesystem::path& folder) {
    VLM_LOG_SCOPE("EditorShell::open", "folder={}", log::path_text(folder));
    // Everything that can fail runs before the document is replaced, so a failure keeps the map.
    try {
        if (!editor::is_mod_package(folder)) {
            if (auto refusal = editor::map_folder_refusal(folder)) throw editor::EditorError(std::move(*refusal));
            save::IoReport report;
            auto document = editor::Document::open(folder, resources_.tables, report);
            // Settled before the replacement, so that the new document never stands with the wrong
            // write permission.
            const bool read_only = is_original_folder(folder);
            replace_document(std::move(document), folder, read_only);
            VLM_LOG("editor.io", info, "opened '{}' from {}{}", log::printable(map_name(*document_)),
                    log::path_text(folder), read_only ? " (original map: read-only)" : "");
            set_status(86, map_name(*document_));
            return true;
        }
        const auto maps = editor::package_maps(folder, originals());
        if (maps.empty())
            throw editor::EditorError(fmt::format("{} has no map (maps/<folder>/map.json)", log::path_text(folder)));
        // A package may hold several maps; this opens the first in the list, and the log line
        // gives the number.
        auto document = editor::import_package_map(folder, maps.front().folder, resources_.tables, originals());
        // The empty folder and the read-only mark both lead save() to ask for a new place, so the
        // package is not written to.
        replace_document(std::move(document), {}, true);
        VLM_LOG("editor.io", info, "opened '{}' from the package {} (maps/{}; {} map(s) in it)",
                log::printable(map_name(*document_)), log::path_text(folder), log::printable(maps.front().folder),
                maps.size());
        set_status(86, fmt::format("{} (maps/{})", map_name(*document_), maps.front().folder));
        return true;
    } catch (const std::exception& e) {
        VLM_LOG("editor.io", error, "cannot open {}: {}", log::path_text(folder), log::printable(e.what(), 4096));
        open_failure_ = e.what();
        set_status(87, e.what());
        return false;
    }
}

// Known maps come in two forms: with a folder to read from, or with their files already in memory.
// The second kind has no folder to save to.
bool EditorShell::open_known(const KnownMap& map) {
    if (!map.files) return open(map.folder);
    // A mod's map: its folder only names it, and a folder of that name here is someone else's.
    const std::string origin = log::path_text(map.folder);
    VLM_LOG_SCOPE("EditorShell::open_known", "map={}", origin);
    try {
        auto document = editor::Document::open_set(*map.files, resources_.tables, origin, save::Json());
        replace_document(std::move(document), {}, false);
        // Has to follow replace_document, which clears the mark.
        held_in_memory_ = true;
        VLM_LOG("editor.io", info, "opened '{}' from {} (files held in memory)", log::printable(map_name(*document_)),
                origin);
        set_status(86, map_name(*document_));
        return true;
    } catch (const std::exception& e) {
        VLM_LOG("editor.io", error, "cannot open {}: {}", origin, log::printable(e.what(), 4096));
        open_failure_ = e.what();
        set_status(87, e.what());
        return false;
    }
}

// Built on first use and then kept, so opening plain map folders does not pay for it. The
// reference stays good as long as the shell lives.
const mods::OriginalFiles& EditorShell::originals() {
    if (!original_files_) {
        original_files_ = std::make_unique<mods::OriginalFiles>(content::builtin_editions().all());
        VLM_LOG("editor.export", debug, "original-file guard: {} known files", original_files_->size());
    }
    return *original_files_;
}

// Returns true when the map was written. When there is no place to write to, it raises a request
// for the save dialog and returns false, so false does not mean that an error occurred.
bool EditorShell::save() {
    if (!document_) return false;
    if (!read_only_ && !folder_.empty()) return save_as(folder_);
    VLM_LOG("editor.io", info, "save: {} - Save as needed",
            read_only_        ? "original map is read-only"
            : held_in_memory_ ? "the map has no folder"
                              : "new map");
    save_as_requested_ = true;
    return false;
}

// Runs its refusals first and writes last. The folder and the read-only mark change after a save
// without problems, so a failed attempt leaves the document tied to where it was.
bool EditorShell::save_as(const std::filesystem::path& folder) {
    VLM_LOG_SCOPE("EditorShell::save_as", "folder={}", log::path_text(folder));
    if (!document_) return false;
    std::error_code ec;
    // The files themselves are compared and not the spelling of the paths, so another way to write
    // the same folder is caught. A target that does not exist sets the error code and counts as a
    // different folder.
    if (!folder_.empty() && read_only_ && std::filesystem::equivalent(folder, folder_, ec) && !ec) {
        VLM_LOG("editor.io", warn, "save as {} refused: that is the original map the document came from",
                log::path_text(folder));
        set_status(91, "");
        return false;
    }
    // The code is used again below, and a leftover from the comparison would switch that check
    // off.
    ec.clear();
    // AV.DAT in the target shows that a map is there, and is_original_folder then tells whether
    // the editor wrote it. A folder without that file passes this check.
    if (std::filesystem::symlink_status(folder / "AV.DAT", ec).type() != std::filesystem::file_type::not_found && !ec &&
        is_original_folder(folder)) {
        VLM_LOG("editor.io", warn, "save as {} refused: the folder holds a map the editor did not write",
                log::path_text(folder));
        set_status(92, "");
        return false;
    }
    // Game media, imported data and mod packages are never written, whatever the folder holds.
    if (const auto refusal = editor::target_refusal(folder, true)) {
        VLM_LOG("editor.io", warn, "save as {} refused: {}", log::path_text(folder), *refusal);
        // The package case has words in both languages; for other refusals the editor's own text
        // is shown.
        set_status(89, editor::is_mod_package_folder(folder)
                           ? text("Der Ordner ist ein Mod-Paket; bitte einen anderen Ordner wählen.",
                                  "The folder is a mod package; choose another folder.")
                           : *refusal);
        return false;
    }
    const save::IoReport report = document_->save(folder);
    if (!report.problems.empty()) {
        VLM_LOG("editor.io", error, "save as {} failed: {}", log::path_text(folder), report.summary());
        set_status(89, report.summary());
        return false;
    }
    folder_ = folder;
    // The map now lives in a folder that the editor wrote, so the next save() goes there without
    // asking.
    read_only_ = false;
    VLM_LOG("editor.io", info, "saved '{}' to {} (hash {})", log::printable(map_name(*document_)),
            log::path_text(folder), document_->hash());
    set_status(88, log::to_utf8(folder));
    return true;
}

// Refused while a stroke is open, because its transaction has not yet become a step in the
// history.
bool EditorShell::undo() {
    if (!document_ || stroke_open_ || !document_->undo()) return false;
    VLM_LOG("editor.ui", debug, "undo -> step {}", document_->history().cursor());
    return true;
}

bool EditorShell::redo() {
    if (!document_ || stroke_open_ || !document_->redo()) return false;
    VLM_LOG("editor.ui", debug, "redo -> step {}", document_->history().cursor());
    return true;
}

// Switches between simple and expert mode. Leaving expert mode also takes back the settings that
// simple mode does not offer, so that they cannot go on working unseen.
void EditorShell::set_expert(bool on) {
    // Returns early when nothing changes, so the layout is not rebuilt and the callback does not
    // run.
    if (on == expert_) return;
    expert_ = on;
    // The catalogue's place is laid out only in expert mode.
    dock_rebuild_ = true;
    if (!on) {
        // Simple mode keeps to what the game's own tools can build.
        transport_.strictness = editor::Strictness::game_rules;
        for (std::uint8_t* choice : {&transport_.rail_choice, &transport_.road_choice})
            if (*choice == 5 || *choice == 6) *choice = 0;
        catalogue_.raw_stack = false;
    }
    VLM_LOG("editor.ui", info, "{} mode", on ? "expert" : "simple");
    // Called last, when the shell's own state already agrees with the new mode.
    if (config_.on_expert) config_.on_expert(on);
}

// The stored setting and the applied percentage are two things: this one works out the second from
// the setting and the display's scale and height.
int EditorShell::ui_scale_percent() const {
    return app::effective_ui_scale(ui_scale_, display_scale_, display_height_);
}

void EditorShell::set_ui_scale(int percent) {
    const int p = app::clamp_ui_scale(percent);
    // Compares after clamping, so a request beyond the limit does nothing once the limit is
    // reached.
    if (p == ui_scale_) return;
    const int old = ui_scale_;
    ui_scale_ = p;
    VLM_LOG("editor.ui", info, "UI scale {} -> {} (applied {} %)", old, p, ui_scale_percent());
    if (config_.on_ui_scale) config_.on_ui_scale(p);
}

// Steps from the percentage in effect and not from the stored setting, so the change is relative
// to what is on the screen.
void EditorShell::step_ui_scale(int direction) {
    set_ui_scale(app::ui_scale_steps(ui_scale_percent(), direction));
}

// Sizes run from 1 to 9. Callers may pass a size one too small or too large, as the brush keys do
// at the ends, and get back the size that was kept.
int EditorShell::set_brush(int size) {
    brush_ = std::clamp(size, 1, 9);
    return brush_;
}

// No value means the surface of each cell; a number is limited to 0..15.
void EditorShell::set_working_level(std::optional<int> level) {
    working_level_ = level ? std::optional(std::clamp(*level, 0, 15)) : std::nullopt;
}

// Changes the tool after closing whatever the old one had begun. The stroke is committed and not
// rolled back, so work done so far stays as its own undo step.
void EditorShell::set_tool(Tool tool) {
    end_stroke();
    // A press of the old tool never becomes a gesture of the new one.
    press_button_ = -1;
    paint_button_ = false;
    if (!tool_available(tool)) {
        VLM_LOG("editor.ui", warn, "tool {} is no tool of the editor", static_cast<int>(tool));
        return;
    }
    // Experts pick the ground tool's raw stacks in the catalogue window.
    if (expert_ && tool == Tool::ground && tool_ != Tool::ground)
        focus_window_ = dock_panel_id(DockPanel::catalogue).data();
    tool_ = tool;
    VLM_LOG("editor.ui", debug, "tool {}", tool_label(tool));
}

// On the screen the flag lasts one frame: ui_map_input clears it and sets it again when the
// pointer is over a cell.
void EditorShell::set_hover(render::Point cell) {
    hover_ = cell;
    hover_valid_ = true;
}

// Writes the text of the id, followed by ": " and the detail when there is one. The language is
// that of the moment; a later change does not translate the line.
void EditorShell::set_status(std::uint16_t text_id, std::string_view detail) {
    const char* text = shell_text(text_id, lang_);
    status_ = detail.empty() ? std::string(text) : fmt::format("{}: {}", text, detail);
}

void EditorShell::show_refusal(const editor::Result& result) {
    // The user reads why in their words; experts also see the operation's own message.
    set_status(90, with_technical_message(explain_refusal(result, lang_), result.message, expert_));
}

// Runs a command as an undo step of its own, or reports why there is none. Tool clicks, panel
// buttons and scripts all come through here. It returns true when the command was accepted;
// otherwise the status line holds the reason.
bool EditorShell::run_tool_command(const ToolCommand& request) {
    if (!document_) return false;
    ToolPreview refused;
    refused.station_tool = tool_ == Tool::station;
    if (request.command) {
        const std::string label =
            request.label.empty() ? std::string(editor::command_name(*request.command)) : request.label;
        // An open stroke has to end first: begin_stroke does nothing while one is open, and the
        // command would be lost in the other step.
        end_stroke();
        begin_stroke(label);
        editor::Result r = document_->execute(*request.command);
        // Closed after a refusal as well, since the transaction must not stay open.
        end_stroke();
        if (r.ok()) {
            // A command without a message of its own shows its JSON form, so the status line still
            // changes.
            status_ = r.message.empty() ? editor::command_to_json(*request.command).dump() : r.message;
            return true;
        }
        refused.text = r.message;
        refused.detail = r.sim.detail;
        refused.command = request.command;
        // The text and the detail were copied out above, because the result is moved away here.
        refused.result = std::move(r);
    } else {
        refused.text = request.reason;
    }
    VLM_LOG("editor.ui", warn, "{} refused: {}", tool_label(tool_), log::printable(refused.text));
    // The same function words the hint at the pointer, so the refusal after the click reads like
    // the warning before it.
    set_status(90, TransportTool::preview_text(refused, lang_, expert_));
    return false;
}

// The working level wins; without one it is the ground level of the cell. The limit is 11 for
// building and 15 for demolishing: a working level of 14 gives 11 with the rail tool and 14 with
// the demolish tool.
int EditorShell::transport_level(render::Point cell) const {
    if (!document_) return 3;
    // The coordinates are clamped, so a cell outside the map reads its nearest edge cell and not
    // memory beyond the layer.
    const int level = working_level_ ? *working_level_
                                     : document_->network().layers.ground_level(std::clamp(cell.x, 0, 127),
                                                                                std::clamp(cell.y, 0, 127));
    return std::clamp(level, 0, tool_ == Tool::demolish ? 15 : 11);
}

// Vehicles ask for the top track on the cell, not for the ground level that the transport tools
// use.
int EditorShell::vehicle_level(render::Point cell) const {
    if (!document_) return 3;
    return editor::top_track_level(document_->network().layers, {cell.x, cell.y}, working_level_);
}

bool EditorShell::transport_drag(render::Point press, render::Point release, const ClickIntent& intent) {
    const bool transport =
        tool_ == Tool::rail || tool_ == Tool::road || tool_ == Tool::station || tool_ == Tool::demolish;
    if (!document_ || !transport) return false;
    // The level comes from the pressed cell and holds for the whole drag, even where the land
    // changes on the way.
    return run_tool_command(transport_.command_at(*document_, tool_, press, release, transport_level(press), intent));
}

// A click is a drag that ends where it began, so both share the checks and the command maker.
bool EditorShell::transport_click(render::Point press, const ClickIntent& intent) {
    return transport_drag(press, press, intent);
}

bool EditorShell::vehicle_click(render::Point cell, const ClickIntent& intent) {
    if (!document_ || tool_ != Tool::vehicle) return false;
    return run_tool_command(vehicle_.click(*document_, cell, vehicle_level(cell), intent));
}

// Does nothing while a stroke is open, so inner calls join the outer stroke. Code that must close
// its own stroke has to note beforehand whether one was open, as paint and stroke_terrain do.
void EditorShell::begin_stroke(const std::string& label) {
    if (!document_ || stroke_open_) return;
    VLM_LOG("editor.ui", debug, "stroke '{}' begins (tool {}, brush {})", label, static_cast<int>(tool_), brush_);
    document_->begin(label);
    stroke_open_ = true;
    stroke_cells_.clear();
}

// Can be called with no stroke open, and set_tool does so. The terrain tool and its button are
// reset in that case too, before the early return.
void EditorShell::end_stroke() {
    terrain_.end();
    terrain_button_ = -1;
    if (!document_ || !stroke_open_) return;
    stroke_open_ = false;
    document_->commit();
    VLM_LOG("editor.ui", debug, "stroke ends: {} cells, {} undo steps now", stroke_cells_.size(),
            document_->history().cursor());
    stroke_cells_.clear();
}

// Applies one terrain step at a cell, as part of the running stroke or as a stroke of its own. A
// refused step sets the status line but does not end the stroke, so the gesture can go on over
// further cells.
void EditorShell::stroke_terrain(render::Point cell, bool lower) {
    if (!document_) return;
    bool own_stroke = false;
    // Two cases need a start: no stroke at all, and a stroke opened by a caller before the terrain
    // tool was started, as a scripted drag does.
    if (!stroke_open_ || !terrain_.active) {
        terrain_.start(*document_, cell, lower);
        if (!stroke_open_) {
            begin_stroke(terrain_.label());
            own_stroke = true;
        }
    }
    // The tool counts its brush from 0: size 1 is passed as 0 and size 9 as 8. The previews pass
    // the same number, so they show the cells that the step will touch. No edit comes back when
    // there is nothing to do.
    if (const auto edit = terrain_.step(cell, brush_ - 1)) {
        stroke_cells_.push_back(cell);
        const editor::Result r = document_->execute(*edit);
        if (!r.ok()) {
            VLM_LOG("editor.ui", warn, "terrain refused: {}", r.message);
            show_refusal(r);
        }
    }
    if (own_stroke) end_stroke();
}

// Plans the painting without carrying it out. paint_surface uses the same plan and options, so the
// hint and the red cells match what the click will do. Empty text means the cell can be painted.
std::string EditorShell::surface_refusal_text(render::Point cell, editor::Surface surface) const {
    if (!document_) return {};
    const editor::SurfacePlan plan = editor::plan_surface(document_->network().layers, cell.x, cell.y, surface,
                                                          catalogue_.stage, editor::PaintOptions{expert_});
    if (plan.status == editor::PaintStatus::ok) return {};
    const std::string detail = fmt::format("({}, {}) L{}: {} sprite 0x{:02X}", cell.x, cell.y, plan.cell.ground_level,
                                           editor::ground_name(plan.cell.kind), plan.cell.top_sprite);
    return with_technical_message(
        cell_status_text(static_cast<std::uint8_t>(plan.status), static_cast<std::uint8_t>(plan.cell.kind), lang_),
        detail, expert_);
}

// Tells whether the chosen building can stand on the cell and leaves the command and the refusal
// text in the placement members. The hint, the ghost and the overlay ask for this in the same
// frame, so the answer is cached.
bool EditorShell::building_plan(render::Point cell) {
    if (!document_) return false;
    const auto commands = editor::paint_commands(catalogue_.building_item, document_->city(), cell.x, cell.y);
    // The key holds what the answer depends on: the map's hash, the mode and language that shape
    // the message, and the commands themselves, which carry the cell.
    std::string key = fmt::format("{}|{}{}", document_->hash(), expert_ ? 1 : 0, static_cast<int>(lang_));
    for (const editor::Command& command : commands)
        key += "|" + editor::command_to_json(command).dump();
    if (key == placement_key_) return placement_ok_;
    // The key is stored and the old answer wiped before the new one is worked out, so a refusal is
    // cached like a success.
    placement_key_ = std::move(key);
    placement_message_.clear();
    placement_ok_ = false;
    placement_command_.reset();
    // With no command there is neither a message nor a command to show, so the overlay does not
    // mark the cell.
    if (commands.empty()) return false;
    placement_command_ = commands.front();
    // The dry run judges the first command; the others of the item are not tried here.
    const editor::Result r = document_->dry_run(commands.front()).result;
    // The editor's own placements (piles, stacks) have no dry run; their refusal shows on the click.
    placement_ok_ = r.ok() || r.message.ends_with("no dry run for this command");
    if (!placement_ok_) placement_message_ = with_technical_message(explain_refusal(r, lang_), r.message, expert_);
    return placement_ok_;
}

// Paints one surface on one cell. The plan is checked as a whole first; then its commands run in
// order and stop at the first refusal. What ran before that stays in the open stroke.
bool EditorShell::paint_surface(render::Point cell, editor::Surface surface) {
    if (!document_) return false;
    const editor::SurfacePlan plan = editor::plan_surface(document_->network().layers, cell.x, cell.y, surface,
                                                          catalogue_.stage, editor::PaintOptions{expert_});
    const std::string_view name = editor::surface_name(surface);
    if (plan.status != editor::PaintStatus::ok) {
        VLM_LOG("editor.ui", debug, "paint {} ({}, {}) refused: {}", name, cell.x, cell.y,
                editor::ground_name(plan.cell.kind));
        set_status(90, surface_refusal_text(cell, surface));
        return false;
    }
    for (const editor::Command& command : plan.commands) {
        const editor::Result r = document_->execute(command);
        if (!r.ok()) {
            VLM_LOG("editor.ui", warn, "paint {} ({}, {}) refused: {}", name, cell.x, cell.y, r.message);
            show_refusal(r);
            return false;
        }
    }
    return true;
}

// Paints at one position, with the brush for surfaces and on a single cell for buildings. It is
// called for each frame that the button is held, and stroke_cells_ keeps a cell from being painted
// twice in one stroke.
void EditorShell::paint(render::Point p, bool build_over) {
    // The ground tool paints its surface unless an expert paints the raw stack.
    const bool raw = expert_ && catalogue_.raw_stack;
    const bool ground = tool_ == Tool::ground;
    // The town tool paints its houses or blocks; placing high-rises is a click of its own.
    const std::optional<editor::Surface> town = tool_ == Tool::town ? town_.surface() : std::nullopt;
    if (!document_ || (!ground && !town && tool_ != Tool::buildings)) return;
    // Noted before begin_stroke, so that this call closes a stroke it opened itself and leaves a
    // caller's stroke open.
    const bool own_stroke = !stroke_open_;
    if (own_stroke) begin_stroke(ground ? "paint ground" : town ? "paint town" : "place building");
    const std::vector<render::Point> cells = ground || town ? brush_cells(p, brush_) : std::vector<render::Point>{p};
    for (const render::Point cell : cells) {
        if (std::ranges::find(stroke_cells_, cell) != stroke_cells_.end()) continue;
        // Listed before the attempt, so a refused cell is not tried again, with a new message,
        // until the next stroke.
        stroke_cells_.push_back(cell);
        if (town) {
            paint_surface(cell, *town);
            continue;
        }
        if (ground && !raw) {
            paint_surface(cell, static_cast<editor::Surface>(catalogue_.ground));
            continue;
        }
        // The working level applies to raw ground stacks; buildings are planned without one.
        const std::optional<int> level = ground ? working_level_ : std::nullopt;
        if (build_over && !ground) {
            // Whatever the demolition makes of the cell, the building is placed after it.
            const int at = document_->network().layers.ground_level(cell.x, cell.y);
            // Part of the same stroke, so one undo takes back the new building and restores the
            // old one.
            document_->execute(editor::SimCommand{sim::cmd::Demolish{cell.x, cell.y, at}});
        }
        const std::vector<editor::Command> commands =
            ground ? editor::paint_commands(catalogue_.stack_item, document_->network().layers, cell.x, cell.y, level)
                   : editor::paint_commands(catalogue_.building_item, document_->city(), cell.x, cell.y, level);
        for (const editor::Command& command : commands) {
            const editor::Result r = document_->execute(command);
            if (!r.ok()) {
                VLM_LOG("editor.ui", warn, "paint ({}, {}) refused: {}", cell.x, cell.y, r.message);
                show_refusal(r);
                // Leaves the commands of this cell only; the remaining cells under the brush are
                // still painted.
                break;
            }
        }
    }
    if (own_stroke) end_stroke();
}

void EditorShell::demolish_at(render::Point cell) {
    // The map check must come first: the ground level is looked up in the next line even when a
    // working level is set, because value_or evaluates its argument either way.
    if (!document_ || !sim::transport::MapLayers::on_map(cell.x, cell.y)) return;
    const int level = working_level_.value_or(document_->network().layers.ground_level(cell.x, cell.y));
    const editor::Result r = document_->execute(editor::SimCommand{sim::cmd::Demolish{cell.x, cell.y, level}});
    if (!r.ok()) show_refusal(r);
}

// Takes the ground under the pointer over into the catalogue, as a raw stack for experts who paint
// with those and as a ground type otherwise. The map is not changed.
void EditorShell::pick_ground(render::Point cell) {
    if (!document_) return;
    if (expert_ && catalogue_.raw_stack) {
        catalogue_.take_stack(*document_, cell.x, cell.y);
        return;
    }
    const auto ground = editor::surface_at(document_->network().layers, cell.x, cell.y);
    // Surfaces with a value above 3, and cells with no surface, are not taken; the status line
    // then says what stands there.
    if (ground && static_cast<int>(ground->surface) <= 3) {
        const bool forest = ground->surface == editor::Surface::forest;
        // The stage is taken from a forest cell. Other grounds leave the chosen stage alone, so it
        // is still there when forest is picked again.
        catalogue_.set_ground(static_cast<int>(ground->surface), forest ? ground->stage : catalogue_.stage);
        const std::string name = forest ? forest_stage_text(ground->stage, lang_)
                                        : ground_text(static_cast<std::uint8_t>(ground->surface), lang_);
        status_ = fmt::format("{}: {}", text("Bodenart übernommen", "Ground type taken"), name);
        return;
    }
    const editor::CellInfo info = editor::cell_info(document_->network().layers, cell.x, cell.y);
    status_ = fmt::format("{} {}", text("Hier ist keine Bodenart, sondern:", "No ground type here but:"),
                          cell_kind_text(static_cast<std::uint8_t>(info.kind), lang_));
}

bool EditorShell::run_command(const editor::Command& command, const std::string& label) {
    // A panel button or a script command is refused in the same words as the tool's own click.
    return run_tool_command(ToolCommand{command, label, {}});
}

// Carries out an action whichever way it was asked for, by key, button or wheel. Actions that lead
// to a dialog just raise a request flag here.
void EditorShell::run_action(Action action) {
    switch (action) {
    case Action::undo:
        undo();
        break;
    case Action::redo:
        redo();
        break;
    case Action::save:
        save();
        break;
    case Action::new_blank:
    case Action::open:
        // Unsaved changes wait for the question whether to drop them; nothing is lost meanwhile.
        if (document_ && editor::is_dirty(*document_)) {
            // The action is remembered while the question is open.
            pending_action_ = action;
            discard_asked_ = true;
            VLM_LOG("editor.ui", info, "{}: the map has unsaved changes; asking whether to drop them",
                    action == Action::open ? "open" : "new map");
        } else if (action == Action::open) {
            open_requested_ = true;
        } else {
            new_blank(1);
        }
        break;
    case Action::save_as:
        if (document_) save_as_requested_ = true;
        break;
    case Action::half_size:
        // Zoom 1 is full size and 2 is half size; the action swaps them.
        view_.set_zoom(view_.zoom() == 1 ? 2 : 1);
        break;
    case Action::view_180:
        view_.set_rotated(!view_.rotated());
        break;
    case Action::mesh:
        view_state_.code_base = view_state_.code_base == 0 ? 4 : 0;
        // The mesh is not part of the viewport that draw_picture compares, so without this mark
        // the old picture would stay.
        picture_dirty_ = true;
        break;
    case Action::deepest_level_down:
        view_.set_level(view_.level() - 1);
        break;
    case Action::deepest_level_up:
        view_.set_level(view_.level() + 1);
        break;
    case Action::level_up:
        // From the surface the first step up lands on level 0. At 15 set_working_level holds the
        // value.
        set_working_level(working_level_ ? *working_level_ + 1 : 0);
        break;
    case Action::level_down:
        // Below level 0 comes the surface: from 1 the steps go to 0, then to the surface, and stay
        // there.
        set_working_level(working_level_ && *working_level_ > 0 ? std::optional(*working_level_ - 1) : std::nullopt);
        break;
    case Action::brush_smaller:
        set_brush(brush_ - 1);
        break;
    case Action::brush_larger:
        set_brush(brush_ + 1);
        break;
    case Action::cancel_stroke:
        // Cancelling rolls the transaction back where end_stroke would commit it, so the steps are
        // written out here and end_stroke is not called.
        if (stroke_open_ && document_) {
            stroke_open_ = false;
            document_->rollback();
            stroke_cells_.clear();
            terrain_.end();
            VLM_LOG("editor.ui", debug, "stroke cancelled");
        }
        // Every press of the cancelled gesture is forgotten: a button still held makes no stroke
        // of its own in the frames that follow.
        terrain_button_ = -1;
        press_button_ = -1;
        paint_button_ = false;
        // The key also drops the selected cell, whether or not a stroke was running.
        selected_valid_ = false;
        break;
    case Action::expert_mode:
        set_expert(!expert_);
        break;
    case Action::key_help:
        keyhelp_open_ = !keyhelp_open_;
        break;
    case Action::overlays:
        overlay_options_.enabled = !overlay_options_.enabled;
        break;
    case Action::cell_grid:
        overlay_options_.grid = !overlay_options_.grid;
        break;
    case Action::station_next:
    case Action::station_previous:
        // Turning the choice applies to the station tool; with other tools the action has no
        // effect.
        if (tool_ == Tool::station) transport_.rotate(action == Action::station_next ? 1 : -1);
        break;
    case Action::none:
    case Action::choose_tool:
        break;
    }
}

// Looks for a meaning in a fixed order: Ctrl + Shift + Z, the station tool's turn keys, the action
// table, the tool keys, and last the old page keys. The first match acts and ends the search, and
// false means that the chord has no binding.
bool EditorShell::key_press(const Chord& chord) {
    if (chord.key == 'Z' && chord.ctrl && chord.shift) {
        run_action(Action::redo);
        return true;
    }
    const auto in = key_input(chord);
    if (!in) return false;
    // On the station tool its turn keys come before the tool keys they share (R chooses the rail tool).
    if (tool_ == Tool::station) {
        // The binding holds two chords: the first turns forwards, the second backwards.
        const auto turn = app::key_chord(app::KeyAction::editor_station_turn);
        for (const Action action : {Action::station_next, Action::station_previous})
            if (turn[action == Action::station_next ? 0 : 1].matches(*in)) {
                run_action(action);
                return true;
            }
    }
    for (const auto& row : action_keys)
        if (app::key_matches(row.key, *in)) {
            run_action(row.action);
            return true;
        }
    for (std::size_t t = 0; t < tool_count; ++t) {
        // Tools answer to the first chord of their binding.
        const app::KeyChord first = app::key_chord(tool_keys[t])[0];
        if (first.matches(*in)) {
            const auto tool = static_cast<Tool>(t);
            // The rail key on the rail tool turns its slope piece, when that is the rail choice.
            if (!(tool == Tool::rail && tool_ == Tool::rail && transport_.rotate_slope(tool, 1))) set_tool(tool);
            return true;
        }
    }
    // Tried after the tables, so a user's own binding for Page Up or Page Down comes first. With a
    // modifier held they are not taken here.
    if (!chord.ctrl && !chord.shift && !chord.alt && (chord.key == 288 || chord.key == 289)) {
        VLM_LOG("editor.ui", debug, "old editor key used (code {:#x}); the game's keys are E / Q for the level",
                chord.key);
        run_action(chord.key == 288 ? Action::level_up : Action::level_down);
        return true;
    }
    return false;
}

// With Alt or Ctrl the wheel changes the working level, on some tools it turns the choice, and
// otherwise it zooms. Each step returns once it has handled the turn.
void EditorShell::wheel(int direction, Modifiers modifiers) {
    if (direction == 0) return;
    if (modifiers.alt || modifiers.ctrl) {
        if (!modifiers.alt)
            VLM_LOG("editor.ui", debug, "old editor key used: Ctrl + wheel; the game's key is Alt + wheel");
        run_action(direction > 0 ? Action::level_up : Action::level_down);
        return;
    }
    // On the station and slope tools the wheel turns the choice.
    if (tool_ == Tool::station && transport_.rotate(direction)) return;
    if (transport_.rotate_slope(tool_, direction)) return;
    // The direction sets the zoom and does not toggle it, so turning further the same way changes
    // nothing.
    view_.set_zoom(direction > 0 ? 1 : 2);
    VLM_LOG("editor.ui", debug, "wheel zoom {}", view_.zoom());
}

// Notes the panel by its id; the focus moves when begin_panel next draws it. An unknown name
// leaves the wish as it was.
bool EditorShell::focus_window_named(std::string_view name) {
    for (const DockPanel p : panels)
        if (dock_panel_id(p) == name) {
            focus_window_ = dock_panel_id(p).data();
            return true;
        }
    return false;
}

std::string EditorShell::cell_text(render::Point cell) const {
    if (!document_ || cell.x < 0 || cell.x > 127 || cell.y < 0 || cell.y > 127) return {};
    const auto& layers = document_->network().layers;
    const editor::CellInfo info = editor::cell_info(layers, cell.x, cell.y);
    // The ownership bit, 8 in the MA byte, is looked at for towers alone. The layer is stored row
    // by row: cell (3, 2) is at 2 * 128 + 3 = 259. The range check above keeps the index inside
    // it.
    const bool owned =
        info.kind == editor::GroundKind::tower && (layers.ma[static_cast<std::size_t>(cell.y * 128 + cell.x)] & 8) != 0;
    return describe_cell(info, owned, lang_);
}

// Raises the flags for leaving; nothing is closed or saved here. The main menu is chosen only when
// the configuration offers one.
void EditorShell::exit_to(bool main_menu) {
    // Leaving answers the question of where to go: it is not shown again in the last frame.
    quit_state_ = 0;
    exit_to_main_menu_ = main_menu && config_.main_menu;
    exit_requested_ = true;
    VLM_LOG("editor.ui", info, "leaving the editor: {}", exit_to_main_menu_ ? "main menu" : "program");
}

void EditorShell::tick_autosave(std::int64_t now) {
    // No autosave during a stroke, because the document is then in the middle of a transaction.
    if (autosaver_ && document_ && !stroke_open_) autosaver_->tick(*document_, now);
}

// Gives the autosave's path when its hash equals that of the map as it stands, and an empty path
// otherwise. A caller can rely on the file holding the current state.
std::filesystem::path EditorShell::autosave_of_current_state() const {
    if (!autosaver_ || !document_ || autosaver_->last_hash() != document_->hash()) return {};
    return autosaver_->target();
}

// The shell's own lines come first and the document's report follows. publish_metadata looks among
// these lines for the journal entries it may drop.
std::vector<std::pair<std::string, std::string>> EditorShell::metadata() const {
    const auto vp = view_.camera();
    std::vector<std::pair<std::string, std::string>> lines = {
        {"editor.tool", std::string(tool_label(tool_))},
        {"editor.mode", expert_ ? "expert" : "simple"},
        {"editor.strictness", std::string(editor::strictness_name(transport_.strictness))},
        {"editor.folder", folder_.empty() ? "(new)" : log::to_utf8(folder_)},
        {"editor.read_only", read_only_ ? "yes" : "no"},
        {"editor.view",
         fmt::format("camera ({}, {}) zoom {} D {} rotated {} level {}", vp.cell.x, vp.cell.y, view_.zoom(),
                     view_.level(), view_.rotated(), working_level_ ? std::to_string(*working_level_) : "surface")},
    };
    if (document_)
        for (auto& line : document_->report())
            lines.push_back(std::move(line));
    return lines;
}

namespace {

/// `value` made printable and cut so that its text, the cut's "...(N bytes)" marker included,
/// takes at most `bytes`: escapes make the text longer than the bytes it was cut from.
std::string printable_within(std::string_view value, std::size_t bytes) {
    std::size_t take = bytes;
    std::string text = log::printable(value, take);
    while (text.size() > bytes && take > 0) {
        // Takes off as many bytes as the text is too long and tries again: a text of 130 for a
        // limit of 100 drops 30. At least one byte goes in each round, so the loop ends.
        take -= std::min(take, text.size() - bytes);
        text = log::printable(value, take);
    }
    return text;
}

} // namespace

// Prepares the text that a crash report reads and swaps it in without a lock. Two buffers are
// used: the new text is written to the one not in use, and then the index is switched over.
void EditorShell::publish_metadata() {
    // A crash-time reader splits the text at its newlines again: a value (a map's name, a folder)
    // that holds one would end its line and could start a pair of its own. A long value (a deep
    // folder) keeps only its share, so that it cannot crowd out the newest journal lines.
    std::vector<std::string> lines;
    std::size_t total = 0;
    for (const auto& [key, value] : metadata()) {
        lines.push_back(fmt::format("{}: {}\n", std::string_view(key).substr(0, metadata_key_bytes),
                                    printable_within(value, metadata_value_bytes)));
        total += lines.back().size();
    }
    // Should the lines still outgrow the buffer, whole journal lines go, oldest first: the newest
    // ones tell most about a crash, and a line is never cut in the middle.
    constexpr std::size_t room = metadata_buffer_bytes - 1;
    for (auto& line : lines) {
        if (total <= room) break;
        if (!line.starts_with("editor.journal[")) continue;
        total -= line.size();
        // Emptied lines stay in the list, which the loop is walking, and add nothing to the text
        // below.
        line.clear();
    }
    crash::FixedText<metadata_buffer_bytes> text;
    // A line that would not fit is left out whole, and shorter ones after it may still go in.
    for (const auto& line : lines)
        if (text.size() + line.size() <= room) text.append(line);
    const int current = metadata_current_.load(std::memory_order_acquire);
    // Unchanged lines are not written again: a reader in a crash report then never meets a buffer
    // that is being rewritten unless the lines changed twice while it read.
    if (text.view() == metadata_buffers_[current].view()) return;
    // The index is 0 or 1, so 1 - current is the other buffer. The reader goes on using the
    // current one during this copy.
    metadata_buffers_[1 - current] = text;
    // The release store comes after the copy and pairs with the acquire load in
    // published_metadata: whoever sees the new index also sees the finished text.
    metadata_current_.store(1 - current, std::memory_order_release);
}

const char* EditorShell::published_metadata() const {
    return metadata_buffers_[metadata_current_.load(std::memory_order_acquire)].c_str();
}

// Does nothing while the size stays the same, so it can be called in each frame.
void EditorShell::set_canvas_size(render::Size canvas) {
    if (picture_.size() == canvas) return;
    picture_.resize(canvas);
    // The resized picture is drawn anew whole, so the ghost's logged pixels belong to nothing.
    ghost_->forget_painted();
    // The view covers the whole canvas for now; ui_map_input narrows it to the area that the
    // panels leave free.
    view_.set_rect({0, 0, canvas.width, canvas.height});
    picture_dirty_ = true;
    // Overwrites what was noted before, since the whole canvas contains it.
    picture_change_ = render::Rect{0, 0, canvas.width, canvas.height};
}

// Collects the changes of a frame as one rectangle around them. (0, 0) with size 10 x 10 joined
// with (20, 5) of the same size gives (0, 0) with size 30 x 15. Empty areas are skipped, because
// they would stretch the result towards their position.
void EditorShell::note_picture_change(const render::Rect& area) {
    if (area.empty()) return;
    if (!picture_change_ || picture_change_->empty()) {
        picture_change_ = area;
        return;
    }
    const render::Rect& c = *picture_change_;
    const std::int32_t x0 = std::min(c.x, area.x), y0 = std::min(c.y, area.y);
    const std::int32_t x1 = std::max(c.x + c.width, area.x + area.width);
    const std::int32_t y1 = std::max(c.y + c.height, area.y + area.height);
    picture_change_ = render::Rect{x0, y0, x1 - x0, y1 - y0};
}

// Hands the area over and forgets it, so a change is reported once. Nothing means the picture is
// the same as at the last call.
std::optional<render::Rect> EditorShell::take_picture_change() {
    return std::exchange(picture_change_, std::nullopt);
}

// Brings the picture up to date without the panels and dialogs. The reference is to the shell's
// own picture, which later calls draw over.
render::Framebuffer8& EditorShell::drawn_picture(render::Size canvas) {
    set_canvas_size(canvas);
    refresh_picture();
    return picture_;
}

// The order matters. Panels and keys come before the map input, so a tool chosen now already
// receives the click, while the inspector still shows the hover of the frame before. The picture
// is drawn after the input, so that it holds this frame's edits and hover, and the overlays go on
// top.
void EditorShell::frame(const render::Presentation& presentation) {
    ImGui::GetStyle().DisabledAlpha = 0.3f;
    thumbnails_->new_frame();
    set_canvas_size(presentation.canvas);
    // The menu bar takes the top row first, so the dock lays out the window below it.
    ui_menu_bar();
    ui_dockspace();
    ui_windows();
    ui_dialogs();
    ui_shortcuts();
    ui_map_input(presentation);
    refresh_picture();
    ui_overlays(presentation);
    dock_->end_frame();
}

namespace {

/// The main viewport's work area as this frame's menu bar leaves it (Dear ImGui moves `WorkPos`
/// only at the next frame).
DockRect work_area() {
    const auto* vp = static_cast<const ImGuiViewportP*>(ImGui::GetMainViewport());
    const ImRect r = vp->GetBuildWorkRect();
    return {r.Min.x, r.Min.y, r.GetWidth(), r.GetHeight()};
}

} // namespace

void EditorShell::ui_dockspace() {
    const DockRect work = work_area();
    const int scale = ui_scale_percent();
    // A new scale or a work area that has changed enough asks for a rebuild; otherwise the layout
    // the user has arranged stays.
    if (scale != dock_scale_ || app::dock_needs_relayout(work.w, work.h, dock_size_[0], dock_size_[1]))
        dock_rebuild_ = true;
    if (!dock_built_ || dock_rebuild_ || dock_->lost()) build_dock(scale);
    dock_->begin_frame();
}

void EditorShell::build_dock(int scale) {
    const DockRect work = work_area();
    // Remembered so that ui_dockspace can tell when the layout no longer fits.
    dock_scale_ = scale;
    dock_size_[0] = work.w;
    dock_size_[1] = work.h;
    dock_built_ = true;
    dock_rebuild_ = false;
    // The history's first row and the validation's "Fix next" button whole, in either language.
    const float padding = 2 * ImGui::GetStyle().WindowPadding.x;
    const auto wider = [](std::uint16_t text) {
        return std::max(detail::text_width(shell_text(text, Lang::de)), detail::text_width(shell_text(text, Lang::en)));
    };
    // Both languages are measured and the wider text counts, so a change of language does not need
    // a new layout.
    const DockNeeds need{wider(65) + padding, wider(124) + 2 * ImGui::GetStyle().FramePadding.x + padding};
    dock_->build(work, app::dock_proportions_for_scale(work.w, work.h, scale), !expert_, need);
    ++dock_builds_;
    VLM_LOG("editor.ui", debug, "dock layout built ({:.0f} x {:.0f} points)", work.w, work.h);
}

// For words that have no id in shell_texts. The result is one of the two pointers passed in, so it
// lives as long as they do.
const char* EditorShell::text(const char* de, const char* en) const {
    return lang_ == Lang::de ? de : en;
}

app::Language EditorShell::language() const {
    return lang_ == Lang::de ? app::Language::de : app::Language::en;
}

// Builds three lines: the name, the description and the key as it is bound now. Scripted tooltip
// checks read the same text.
std::string EditorShell::tool_tooltip(Tool tool) const {
    // The remainder keeps the index inside tool_keys even for a value that is no tool.
    return fmt::format("{}\n{}\n{}: {}", tool_label(tool, lang_), tool_description(tool, lang_), text("Taste", "Key"),
                       app::key_chord_name(tool_keys[static_cast<std::size_t>(tool) % tool_count], language()));
}

// The key names are asked for on each call, so a changed binding shows at once.
std::string EditorShell::brush_label() const {
    return fmt::format("{} ({} / {})", text("Pinselgröße", "Brush size"),
                       app::key_chord_name(app::KeyAction::editor_brush_smaller, language()),
                       app::key_chord_name(app::KeyAction::editor_brush_larger, language()));
}

std::string EditorShell::level_label() const {
    return fmt::format("{} ({} / {}, {})", text("Arbeitsebene", "Working level"),
                       app::key_chord_name(app::KeyAction::editor_level_up, language()),
                       app::key_chord_name(app::KeyAction::editor_level_down, language()),
                       text("Alt + Mausrad", "Alt + wheel"));
}

// Opens one docked panel. ImGui wants its End() call whatever Begin() returned, so the callers put
// End() outside their if block.
bool EditorShell::begin_panel(DockPanel panel, const char* title) {
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    // Has to come before Begin(), as does the focus request: both apply to the next window that is
    // opened.
    dock_->place(panel);
    const std::string_view id = dock_panel_id(panel);
    if (focus_window_ && id == focus_window_) {
        ImGui::SetNextWindowFocus();
        // Cleared after one use, or the panel would take the focus again in each frame.
        focus_window_ = nullptr;
    }
    return ImGui::Begin(title_with_id(title, id).c_str(), nullptr, flags);
}

void EditorShell::ui_windows() {
    ui_tools();
    ui_inspector();
    ui_catalogue();
    ui_validation();
    ui_history();
    ui_help();
}

void EditorShell::ui_tools() {
    if (begin_panel(DockPanel::tools, shell_text(25, lang_))) {
        // The two buttons are off during a transaction or a stroke, when the history cannot move.
        const bool idle = document_ && !document_->in_transaction() && !stroke_open_;
        const auto cursor = document_ ? document_->history().cursor() : 0;
        const auto steps = document_ ? document_->history().steps().size() : 0;
        const auto toolbar_button = [&](std::uint16_t label, std::string_view id, bool enabled, Action action,
                                        app::KeyAction key, const std::string& step, std::uint16_t nothing) {
            ImGui::BeginDisabled(!enabled);
            if (ImGui::Button(fmt::format("{}###{}", shell_text(label, lang_), id).c_str())) run_action(action);
            ImGui::EndDisabled();
            // Disabled buttons do not count as hovered by default; the flag lets the tooltip say
            // that there is nothing to undo.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                const std::string keys = app::key_chord_name(key, language());
                ImGui::SetTooltip("%s", enabled
                                            ? fmt::format("{}: {} ({})", shell_text(label, lang_), step, keys).c_str()
                                            : fmt::format("{} ({})", shell_text(nothing, lang_), keys).c_str());
            }
        };
        // The cursor counts the steps in effect. With 5 steps and the cursor at 3, undo names
        // steps()[2] and redo names steps()[3]. The test keeps the index valid at either end.
        toolbar_button(128, "tb_undo", idle && cursor > 0, Action::undo, app::KeyAction::editor_undo,
                       idle && cursor > 0 ? document_->history().steps()[cursor - 1].label : std::string(), 130);
        detail::same_line_if_fits(detail::button_width(shell_text(129, lang_)));
        toolbar_button(129, "tb_redo", idle && cursor < steps, Action::redo, app::KeyAction::editor_redo,
                       idle && cursor < steps ? document_->history().steps()[cursor].label : std::string(), 131);
        // On a line of its own, so that a narrow tools window shows the whole counter.
        if (document_) ImGui::Text("%zu / %zu %s", static_cast<std::size_t>(cursor), steps, shell_text(132, lang_));
        ImGui::Separator();
        for (std::size_t t = 0; t < tool_count; ++t) {
            const Tool tool = static_cast<Tool>(t);
            const std::string label = fmt::format("{} ({})", tool_label(tool, lang_), tool_info(tool).key);
            ImGui::BeginDisabled(!tool_available(tool));
            // The tool changes at once, so the lower part of the panel already shows the settings
            // of the new one.
            if (ImGui::Selectable(label.c_str(), tool_ == tool)) set_tool(tool);
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", tool_tooltip(tool).c_str());
        }
        ImGui::Separator();
        if (uses_working_level()) {
            bool surface = !working_level_;
            // Switching the surface off has to start at some level, and 3 is used.
            if (ImGui::Checkbox(text("Oberfläche", "Surface"), &surface))
                set_working_level(surface ? std::nullopt : std::optional(3));
            if (working_level_) {
                int level = *working_level_;
                if (detail::labelled_slider(text("Arbeitsebene", "Working level"), &level, 0, 15))
                    set_working_level(level);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", level_label().c_str());
            }
        }
        if (tool_ == Tool::terrain || tool_ == Tool::ground || (tool_ == Tool::town && town_.surface())) {
            int size = brush_;
            if (detail::labelled_slider(text("Pinselgröße", "Brush size"), &size, 1, 9)) set_brush(size);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", brush_label().c_str());
        }
        if (tool_ == Tool::terrain) {
            ImGui::TextWrapped("%s",
                               text("Heben, Senken, Einebnen, Glätten, Höhe setzen und Wasser mit dem runden Pinsel.",
                                    "Raise, lower, level, smooth, set height and water with the round brush."));
            terrain_.ui_panel(lang_, expert_);
        }
        if (tool_ == Tool::ground && document_) {
            ImGui::Separator();
            catalogue_.ui_ground(*document_, lang_, thumbnails_.get(), expert_);
        }
        if (tool_ == Tool::town) ui_town_panel();
        if (tool_ == Tool::super_project)
            if (const auto out = super_project_.ui_panel(lang_, document_.get(), expert_, thumbnails_.get()))
                run_command(*out, std::string(editor::command_name(*out)));
        if (tool_ == Tool::scenario)
            if (const auto edit = scenario_.ui_map_settings(lang_, document_.get(), view_.camera().cell, expert_))
                apply_scenario(*edit);
        if (tool_ == Tool::rail || tool_ == Tool::road || tool_ == Tool::station || tool_ == Tool::demolish) {
            std::optional<editor::Command> out;
            transport_.ui_panel(out, tool_, lang_, document_.get(), thumbnails_.get(), expert_);
            // Run after ui_panel has returned, so the document does not change while the panel is
            // still reading it.
            if (out) run_command(*out, std::string(editor::command_name(*out)));
        }
        if (tool_ == Tool::vehicle) {
            std::optional<editor::Command> out;
            vehicle_.ui_panel(out, lang_, document_.get());
            if (out) run_command(*out, std::string(editor::command_name(*out)));
        }
        if (tool_ == Tool::buildings && document_) {
            ImGui::Separator();
            catalogue_.ui_buildings(*document_, lang_, transport_.strictness, thumbnails_.get(), expert_);
        }
    }
    ImGui::End();
}

void EditorShell::ui_inspector() {
    // The data comes from the snapshot behind the map picture, so the panel stays empty until a
    // picture of a document has been drawn.
    if (begin_panel(DockPanel::inspector, expert_ ? shell_text(26, lang_) : text("Was ist hier?", "What is here?")) &&
        map_cache_) {
        const bool any = selected_valid_ || hover_valid_;
        // A selected cell holds its place in the panel while the pointer moves on; without one the
        // panel follows the pointer.
        const render::Point cell = selected_valid_ ? selected_ : hover_;
        if (!any) {
            ImGui::TextWrapped("%s", text("Keine Zelle unter dem Mauszeiger", "No cell under the pointer"));
        } else if (!expert_) {
            ImGui::Text("%s (%d, %d)", text("Zelle", "Cell"), cell.x, cell.y);
            ImGui::TextWrapped("%s", cell_text(cell).c_str());
        } else {
            const world::MapData& map = *map_cache_;
            const std::uint16_t type = map.cell_type(cell.x, cell.y);
            const std::uint16_t route = map.mr_word(cell.x, cell.y);
            const std::uint8_t mh = map.height(cell.x, cell.y);
            const auto corners = map.corner_heights(cell.x, cell.y).corners;
            ImGui::Text("%s (%d, %d)", text("Zelle", "Cell"), cell.x, cell.y);
            ImGui::Text("%s 0x%03X", text("Zelltyp", "Cell type"), type);
            // The word holds two values: the low ten bits are the track entry and the next two the
            // land class. 0xC05 shows as entry 0x005 and class 3.
            ImGui::Text("%s 0x%03X", text("Gleiseintrag", "Track entry"), route & 0x3FF);
            // The height byte is split into a level and quarters of it: 0x0E is 14, which shows as
            // 3.2 since 14 >> 2 = 3 and 14 & 3 = 2.
            ImGui::Text("%s MH 0x%02X (%d.%d)", text("Höhe", "Height"), mh, (mh >> 2) & 15, mh & 3);
            ImGui::Text("%s %d %d %d %d", text("Ecken", "Corners"), corners[0], corners[1], corners[2], corners[3]);
            ImGui::Text("%s 0x%02X", text("Gebäudezustand (MA)", "Building state (MA)"),
                        map.building_state(cell.x, cell.y));
            ImGui::Text("%s %d", text("Landklasse", "Land class"), (route >> 10) & 3);
            if (ImGui::BeginTable("stacks", 3, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_BordersInnerV)) {
                ImGui::TableSetupColumn("L");
                ImGui::TableSetupColumn(text("Stapel DB", "DB stack"));
                ImGui::TableSetupColumn(text("Stapel DR", "DR stack"));
                ImGui::TableHeadersRow();
                // 255 marks an empty place in a stack and is shown as two dots.
                const auto hex2 = [](int v) { return v == 255 ? std::string("..") : fmt::format("{:02X}", v); };
                // From the top level down, so the table reads like a cut through the cell. Levels
                // empty in both stacks are left out.
                for (int n = 15; n >= 0; --n) {
                    // A cell type past the end of the table counts as empty, because reading its
                    // row would go outside the table.
                    const int db = type < map.cell_type_rows() ? map.cell_type_entry(type, n) : 255;
                    // The track stack ends at level 11, while the other one goes up to 15.
                    const int dr = n <= 11 ? map.track_entry(route & 0x3FF, n) : 255;
                    if (db == 255 && dr == 255) continue;
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::Text("%d", n);
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(hex2(db).c_str());
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(hex2(dr).c_str());
                }
                ImGui::EndTable();
            }
        }
    }
    ImGui::End();
}

void EditorShell::ui_help() {
    if (!keyhelp_open_) return;
    const float font = ImGui::GetFontSize();
    // 38 x 30 font sizes, but no more than the work area, and placed where the whole window (its
    // close button too) lies inside the editor's window, however large the UI scale.
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 size(std::min(38 * font, vp->WorkSize.x), std::min(30 * font, vp->WorkSize.y));
    const auto first_place = [](float preferred, float work_pos, float room) {
        // std::clamp needs a lower bound that is not above the upper one. That holds because the
        // size was limited to the work area, which keeps the room at 0 or more.
        return std::clamp(preferred, work_pos, work_pos + room);
    };
    ImGui::SetNextWindowPos(ImVec2(first_place(vp->Pos.x + 60, vp->WorkPos.x, vp->WorkSize.x - size.x),
                                   first_place(vp->Pos.y + 60, vp->WorkPos.y, vp->WorkSize.y - size.y)),
                            ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    const std::string title =
        title_with_id(text("Tastenbelegung des Karteneditors", "Key help of the map editor"), "keyhelp");
    // ImGui clears the flag when the close button is pressed, so the next frame returns at the
    // top.
    if (ImGui::Begin(title.c_str(), &keyhelp_open_)) {
        ImGui::TextWrapped("%s", text("Tasten und Maus des Karteneditors; sie folgen dem Spiel.",
                                      "Keys and mouse of the map editor; they follow the game."));
        ImGui::TextWrapped("%s", text("Eigene Tasten: im Spiel unter Optionen > Tastenbelegung. Sie gelten auch hier.",
                                      "Your own keys: in the game under Options > Keybindings. They count here too."));
        const auto key_table = [&](const char* header, bool station) {
            if (!ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen)) return;
            if (!ImGui::BeginTable(header, 2, ImGuiTableFlags_RowBg)) return;
            ImGui::TableSetupColumn("keys", ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableSetupColumn("what", ImGuiTableColumnFlags_WidthStretch, 2.2f);
            for (const auto& row : app::key_bindings()) {
                // One list feeds both tables: the row for turning stations goes to the second, the
                // other editor rows to the first.
                if (row.group != app::KeyGroup::editor ||
                    (row.action == app::KeyAction::editor_station_turn) != station)
                    continue;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ImGui::TextWrapped("%s", app::key_chord_name(row.action, language()).c_str());
                ImGui::TableNextColumn();
                const std::string_view help = lang_ == Lang::de ? row.help_de : row.help_en;
                // A string_view need not end in a zero, so its length is passed along.
                ImGui::TextWrapped("%.*s", static_cast<int>(help.size()), help.data());
            }
            ImGui::EndTable();
        };
        key_table(text("Karteneditor", "Map editor"), false);
        key_table(text("Karteneditor: Bahnhof-Werkzeug", "Map editor: Station tool"), true);
        const auto bullets = [](const char* header, std::initializer_list<const char*> lines) {
            if (!ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen)) return;
            for (const char* line : lines) {
                ImGui::Bullet();
                ImGui::TextWrapped("%s", line);
            }
        };
        bullets(shell_text(143, lang_), {shell_text(144, lang_), shell_text(145, lang_), shell_text(146, lang_)});
        bullets(shell_text(139, lang_), {shell_text(140, lang_), shell_text(141, lang_), shell_text(142, lang_)});
    }
    ImGui::End();
}

void EditorShell::ui_shortcuts() {
    // The queue is emptied before the checks below. Keys pressed while a text field or a popup has
    // the input are dropped and do not fire later.
    std::vector<Chord> chords = std::move(key_queue_);
    key_queue_.clear();
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;
    const bool widget_active = ImGui::IsAnyItemActive();
    // While a widget is being used, plain keys belong to it; chords with Ctrl still reach the
    // editor.
    for (const Chord& c : chords)
        if (!widget_active || c.ctrl) key_press(c);
    // Arrow keys scroll the map unless ImGui is using them to move through its own controls.
    if (!widget_active && !io.NavVisible) {
        constexpr std::pair<ImGuiKey, std::uint8_t> arrows[] = {
            {ImGuiKey_UpArrow, 0}, {ImGuiKey_DownArrow, 1}, {ImGuiKey_LeftArrow, 2}, {ImGuiKey_RightArrow, 3}};
        for (const auto& [key, direction] : arrows)
            if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true)) view_.scroll(direction, 1);
    }
}

// Turns the pointer's state into tool work for this frame. The view's rectangle and the hovered
// cell are settled first, since the tool sections below depend on them; each tool section then
// returns on its own.
void EditorShell::ui_map_input(const render::Presentation& presentation) {
    const ImGuiIO& io = ImGui::GetIO();
    // ImGui counts in points and the presentation in framebuffer pixels. The small lower limit
    // keeps the factor above 0.
    const float fx = std::max(io.DisplayFramebufferScale.x, 0.001f);
    const float fy = std::max(io.DisplayFramebufferScale.y, 0.001f);
    const auto to_canvas = [&](float x, float y) {
        return presentation.to_canvas(
            {static_cast<std::int32_t>(std::floor(x * fx)), static_cast<std::int32_t>(std::floor(y * fy))});
    };
    const DockRect c = dock_->central();
    const render::Point a = to_canvas(c.x, c.y);
    const render::Point b = to_canvas(c.x + c.w, c.y + c.h);
    const render::Rect area{a.x, a.y, b.x - a.x, b.y - a.y};
    // An empty area, as when the panels leave no room, keeps the last rectangle.
    if (area.width > 0 && area.height > 0 && !(area == view_.rect())) view_.set_rect(area);

    hover_valid_ = false;
    const bool pointer_on_map = document_ && !io.WantCaptureMouse && ImGui::IsMousePosValid();
    if (pointer_on_map) {
        const render::Point pixel = to_canvas(io.MousePos.x, io.MousePos.y);
        // With a working level the pointer is matched to a cell at that height and not on the
        // ground, but just for the tools that use the level.
        const bool at_level = uses_working_level() && working_level_;
        const auto pick = render::pick_cell(view_.viewport(), document_->network().layers.mh, pixel,
                                            {at_level ? *working_level_ : 0, at_level});
        if (pick) set_hover(pick->cell);
    }
    if (pointer_on_map && ImGui::IsMouseDown(ImGuiMouseButton_Middle)) {
        const float scale = static_cast<float>(std::max(presentation.scale, 1));
        // The map follows the pointer, so the sign is turned round. At half size one canvas pixel
        // covers two of the map: a move of 10 points with factor 2, scale 2 and zoom 2 pans by -10
        // * 2 = -20.
        view_.pan({static_cast<std::int32_t>(std::lround(-io.MouseDelta.x * fx / scale)) * view_.zoom(),
                   static_cast<std::int32_t>(std::lround(-io.MouseDelta.y * fy / scale)) * view_.zoom()});
    }
    if (pointer_on_map && io.MouseWheel != 0) wheel(io.MouseWheel > 0 ? 1 : -1, {io.KeyCtrl, io.KeyShift, io.KeyAlt});
    if (!pointer_on_map) {
        // A button let go off the map ends the gesture there: its press waits for no later release.
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
            // While a button is still held, the stroke stays open outside the map and goes on when
            // the pointer comes back.
            end_stroke();
            press_button_ = -1;
        }
        return;
    }
    if (tool_ == Tool::select) {
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            selected_ = hover_;
            // A click beside the map copies false here and so clears the selection.
            selected_valid_ = hover_valid_;
        }
        return;
    }
    const bool town_paint = tool_ == Tool::town && town_.surface();
    if (tool_ == Tool::ground || tool_ == Tool::buildings || town_paint) {
        // A left press opens the stroke that its release closes; a removing click acts at once.
        const bool left = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
        const bool right = ImGui::IsMouseClicked(ImGuiMouseButton_Right);
        if (hover_valid_ && (left || right)) {
            const ClickIntent intent = ClickIntent::of(right ? 1 : 0, io.KeyCtrl, io.KeyShift);
            if (intent.remove) {
                if (tool_ == Tool::ground)
                    pick_ground(hover_);
                else if (town_paint)
                    clear_town(hover_);
                else
                    demolish_at(hover_);
            } else {
                begin_stroke(tool_ == Tool::ground ? "paint ground" : town_paint ? "paint town" : "place building");
                paint_button_ = true;
                // The intent is fixed at the press, so letting go of Shift halfway does not change
                // what the rest of the stroke does.
                paint_intent_ = intent;
            }
        }
        if (!paint_button_) return;
        // Runs in each frame with the button down; paint skips the cells this stroke has already
        // covered.
        if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && hover_valid_) paint(hover_, paint_intent_.build_over);
        if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
            paint_button_ = false;
            end_stroke();
        }
        return;
    }
    // These tools act on the press itself and do not wait for the release. Button 0 is the left
    // one and 1 the right one.
    if (tool_ == Tool::vehicle || tool_ == Tool::town || tool_ == Tool::super_project) {
        for (int button = 0; button < 2; ++button) {
            if (!hover_valid_ || !ImGui::IsMouseClicked(button)) continue;
            const ClickIntent intent = ClickIntent::of(button, io.KeyCtrl, io.KeyShift);
            if (tool_ == Tool::vehicle)
                vehicle_click(hover_, intent);
            else if (tool_ == Tool::town)
                town_at(hover_, intent.remove);
            else
                super_project_at(hover_, intent.remove);
        }
        return;
    }
    if (tool_ == Tool::rail || tool_ == Tool::road || tool_ == Tool::station || tool_ == Tool::demolish) {
        // A press waits for its release: a line tool builds from the pressed to the released cell.
        for (int button = 0; button < 2 && press_button_ < 0; ++button)
            if (hover_valid_ && ImGui::IsMouseClicked(button)) {
                press_cell_ = hover_;
                // The modifiers count as they were at the press, not at the release.
                press_intent_ = ClickIntent::of(button, io.KeyCtrl, io.KeyShift);
                press_button_ = button;
            }
        // Tested before the branch that drops the gesture, because in the frame of the release the
        // button is no longer down and the gesture would be lost.
        if (press_button_ >= 0 && ImGui::IsMouseReleased(press_button_)) {
            press_button_ = -1;
            // Releasing where there is no cell drops the gesture without building.
            if (hover_valid_) {
                if (transport_.drags_track(tool_))
                    transport_drag(press_cell_, hover_, press_intent_);
                else
                    transport_click(press_cell_, press_intent_);
            }
        } else if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsMouseDown(ImGuiMouseButton_Right)) {
            // Neither button is down and no release was seen, so the press is given up; otherwise
            // it would block the next one.
            press_button_ = -1;
        }
        return;
    }
    if (tool_ != Tool::terrain) return;
    for (int button = 0; button < 2; ++button) {
        // An open stroke blocks a second press, so the other button cannot change the direction
        // halfway.
        if (!hover_valid_ || stroke_open_ || !ImGui::IsMouseClicked(button)) continue;
        const bool remove = io.KeyCtrl || button == 1;
        if (button == 1 && !io.KeyCtrl)
            VLM_LOG("editor.ui", debug, "old editor key used: right click removes; the game's key is Ctrl + click");
        // The tool starts before the stroke, because the stroke takes its label from it.
        terrain_.start(*document_, hover_, remove);
        begin_stroke(terrain_.label());
        terrain_direction_ = remove ? -1 : 1;
        terrain_button_ = button;
    }
    // The button is read once: the step below may end the stroke and with it the remembered button.
    const int button = terrain_button_;
    if (button < 0) return;
    if (ImGui::IsMouseDown(button) && hover_valid_) stroke_terrain(hover_, terrain_direction_ < 0);
    // The release ends the stroke even when the pointer is over no cell at that moment.
    if (ImGui::IsMouseReleased(button)) end_stroke();
}

// Says why a click at the hovered cell would be refused; empty text means there is nothing to warn
// about. overlay_shapes also uses it to colour the high-rise cell, so a text added here for
// another purpose would turn that cell red.
std::string EditorShell::pointer_hint() {
    // The hint belongs to the overlays: with them switched off the map shows nothing of the tool.
    if (!document_ || !hover_valid_ || !overlay_options_.enabled) return {};
    if (tool_ == Tool::vehicle)
        return TransportTool::preview_text(vehicle_.preview(*document_, hover_, vehicle_level(hover_), false), lang_,
                                           expert_);
    if (is_transport_tool(tool_)) {
        const Gesture g = transport_gesture();
        return TransportTool::preview_text(
            transport_.preview(*document_, tool_, g.first, g.second, transport_level(g.first), g.remove), lang_,
            expert_);
    }
    // Raw stacks have no plan to ask, so this test passes them by.
    if (tool_ == Tool::ground && !(expert_ && catalogue_.raw_stack))
        return surface_refusal_text(hover_, static_cast<editor::Surface>(catalogue_.ground));
    if (tool_ == Tool::super_project) {
        const std::size_t blocked = super_project_.preview(*document_, hover_).blocked.size();
        if (blocked == 0) return {};
        return with_technical_message(shell_text(120, lang_), fmt::format("{} blocked cells", blocked), expert_);
    }
    if (tool_ == Tool::town) {
        if (const auto surface = town_.surface()) return surface_refusal_text(hover_, *surface);
        // The town tool's own reasons come first and spare the dry run.
        if (std::string hint = town_hint_text(hover_); !hint.empty()) return hint;
        const editor::Command command = town_.tower_command(hover_);
        std::string key = fmt::format("{}|{}|{}{}", document_->hash(), editor::command_to_json(command).dump(),
                                      expert_ ? 1 : 0, static_cast<int>(lang_));
        // The dry run is repeated when the map, the command, the mode or the language has changed,
        // not in each frame the pointer rests.
        if (key != town_hint_key_) {
            town_hint_key_ = std::move(key);
            const editor::Result r = document_->dry_run(command).result;
            town_hint_ = r.ok() ? std::string() : with_technical_message(explain_refusal(r, lang_), r.message, expert_);
        }
        return town_hint_;
    }
    if (tool_ == Tool::buildings) return building_plan(hover_) ? std::string() : placement_message_;
    if (tool_ != Tool::terrain) return {};
    const TerrainPreview& p = preview(terrain_, *document_, hover_, brush_ - 1);
    if (p.blocked.empty()) return {};
    const std::string text = this->text("Hier steht ein Gebäude oder liegt ein Gleis. Erst abreißen.",
                                        "A building or track is in the way. Demolish first.");
    // The plan's own words only for experts, and only when they add something.
    return expert_ && !p.message.empty() && p.message != text ? fmt::format("{} [{}]", text, p.message) : text;
}

void EditorShell::ui_pointer_hint() {
    // No hint while the pointer is over a panel, which has tooltips of its own.
    if (ImGui::GetIO().WantCaptureMouse) return;
    if (const std::string hint = pointer_hint(); !hint.empty()) ImGui::SetTooltip("%s", hint.c_str());
}

// Redraws the map when its data, the view or the drawing state has changed, and returns early
// otherwise. It also keeps map_cache_, the snapshot that the inspector reads.
void EditorShell::draw_picture() {
    if (!document_) {
        if (picture_dirty_) {
            // Without a document the picture is cleared once and left alone until it is marked
            // dirty again.
            picture_.clear(0);
            note_picture_change({0, 0, picture_.width(), picture_.height()});
        }
        picture_dirty_ = false;
        return;
    }
    // The hash tells whether the map differs from the snapshot, so edits, undo and redo need no
    // mark of their own.
    if (!map_cache_ || map_cache_hash_ != document_->hash()) {
        map_cache_ = snapshot_map_data(*document_);
        map_cache_hash_ = document_->hash();
        picture_dirty_ = true;
    }
    const render::MapViewport vp = view_.viewport();
    // Compares the viewport field by field. A new field that affects the drawing has to be added
    // here, or a change to it would not show.
    const auto same = [](const render::MapViewport& x, const render::MapViewport& y) {
        return x.cell_x == y.cell_x && x.cell_y == y.cell_y && x.origin == y.origin && x.screen == y.screen &&
               x.level == y.level && x.zoom == y.zoom && x.rotated == y.rotated && x.offset == y.offset &&
               x.clear == y.clear && x.edge_links == y.edge_links && x.exact_clip == y.exact_clip;
    };
    if (!picture_dirty_ && same(vp, drawn_viewport_)) return;
    VLM_LOG_SCOPE("EditorShell::render_map", "camera=({}, {}) zoom={} D={} rotated={}", view_.camera().cell.x,
                  view_.camera().cell.y, view_.zoom(), view_.level(), view_.rotated());
    // The view's rectangle is cleared by the drawing; a moved or resized one clears the whole picture
    // first, so that nothing of the last view stays behind.
    render::Rect changed = vp.screen;
    if (!(vp.screen == drawn_viewport_.screen)) {
        picture_.clear(0);
        changed = {0, 0, picture_.width(), picture_.height()};
    }
    draw_map_view(*renderer_, picture_, *map_cache_, vp, view_state_);
    note_picture_change(changed);
    // Stored after the drawing, because the lines above compare the new rectangle with the last
    // one drawn.
    drawn_viewport_ = vp;
    picture_dirty_ = false;
}

} // namespace vlm::editor_ui

namespace vlm::editor_ui {

// Gives the first and last cell that previews should show. Tools that do not drag track use one
// cell for both, and removal is reported while a press with that intent is waiting, not while the
// pointer just hovers.
EditorShell::Gesture EditorShell::transport_gesture() const {
    // While a press waits for its release the gesture runs from the pressed cell.
    const bool waiting = press_button_ >= 0;
    const render::Point first = waiting ? press_cell_ : hover_;
    return {first, transport_.drags_track(tool_) ? hover_ : first, waiting && press_intent_.remove};
}

// Decides whether the panel offers the level and whether the pointer is matched to cells at that
// level.
bool EditorShell::uses_working_level() const {
    return tool_ == Tool::select || is_transport_tool(tool_) || tool_ == Tool::vehicle;
}

bool EditorShell::uses_brush() const {
    return tool_ == Tool::terrain || tool_ == Tool::ground || (tool_ == Tool::town && town_.surface());
}

// Lists the numbers that place the map on the picture as one text, for the ghost's key: when the
// view moves, the ghost has to be planned again.
std::string EditorShell::view_key() const {
    const render::MapViewport vp = view_.viewport();
    const render::Rect& r = view_.rect();
    // The mesh changes what the map draw gives, so it belongs to the picture's key as well.
    return fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {} {}", vp.cell_x, vp.cell_y, vp.origin.x,
                       vp.origin.y, vp.screen.x, vp.screen.y, vp.screen.width, vp.screen.height, vp.level, vp.zoom,
                       vp.rotated ? 1 : 0, r.x, r.y, r.width, r.height, vp.offset.x, vp.offset.y,
                       view_state_.code_base);
}

// The ghost is drawn into the map picture itself, so the order is fixed. Its old pixels are put
// back first; after a redraw they would overwrite the new map with parts of the old one. Then the
// map is drawn if needed, the new ghost is planned, and it is painted last.
void EditorShell::refresh_picture() {
    if (const auto area = ghost_->erase(picture_)) note_picture_change(*area);
    draw_picture();
    update_ghost();
    if (const auto area = ghost_->paint(picture_)) note_picture_change(*area);
}

// Chooses what the ghost shows: the result of the command that a click would run now. Where there
// is no accepted command, control falls through to the end and the ghost is cleared.
void EditorShell::update_ghost() {
    if (!document_ || !hover_valid_ || !overlay_options_.enabled) {
        ghost_->clear();
        return;
    }
    const render::MapViewport vp = view_.viewport();
    const render::GhostPainter draw = [this](render::Framebuffer8& target, const world::MapData& map,
                                             const render::MapViewport& at) {
        draw_map_view(*renderer_, target, map, at, view_state_);
    };
    if (tool_ == Tool::buildings) {
        if (building_plan(hover_) && placement_command_) {
            // The key joins the cached placement with the view, so an unchanged pair can be
            // recognised as the same ghost.
            ghost_->plan(fmt::format("{}|{}", placement_key_, view_key()), *document_, *placement_command_, false, vp,
                         view_.rect(), draw);
            return;
        }
    } else if (is_transport_tool(tool_)) {
        const Gesture g = transport_gesture();
        const ToolPreview& p =
            transport_.preview(*document_, tool_, g.first, g.second, transport_level(g.first), g.remove);
        if (p.ok && p.command) {
            const std::string key =
                fmt::format("{}|{}|{} {}", document_->hash(), editor::command_to_json(*p.command).dump(),
                            g.remove ? 1 : 0, view_key());
            // The flag tells the ghost that something is taken away: a removing gesture, or the
            // demolish tool whatever the gesture.
            ghost_->plan(key, *document_, *p.command, g.remove || tool_ == Tool::demolish, vp, view_.rect(), draw);
            return;
        }
    }
    ghost_->clear();
}

// Collects the shapes drawn over the map: first the general ones such as hover, selection and
// markers, then the current tool's cells. The tool's part asks the same plans and previews as the
// click does, so the colours foretell its result.
std::vector<OverlayShape> EditorShell::overlay_shapes() {
    if (!document_) return {};
    const auto& layers = document_->network().layers;
    const std::span<const std::uint8_t> heights(layers.mh.data(), layers.mh.size());
    const render::MapViewport vp = view_.viewport();
    std::vector<render::Point> marked;
    marked.reserve(markers_.size());
    for (const Marker& m : markers_)
        marked.push_back(m.cell);
    OverlayInput in;
    in.hover_cell = hover_;
    in.hover_valid = hover_valid_;
    in.selected_cell = selected_;
    in.selected_valid = selected_valid_;
    in.brush_size = brush_;
    // The terrain tool outlines its round brush itself.
    in.brush_shown = uses_brush() && tool_ != Tool::terrain;
    in.marked = marked;
    in.level = working_level_;
    std::vector<OverlayShape> shapes = build_overlays(vp, heights, overlay_options_, in);
    // The cells of the tool go with the brush overlay and disappear when that is switched off.
    if (!hover_valid_ || !overlay_options_.enabled || !overlay_options_.brush) return shapes;

    // The current tool's own cells, with the same kinds: 1 accepted, 3 refused, 4 a further cell.
    const auto add = [&](render::Point cell, std::int32_t kind, std::optional<std::int32_t> level) {
        shapes.push_back(overlay_shape(vp, heights, cell, kind, level));
    };
    // The ground tool and the town tool's houses and blocks paint a surface: refused cells are red.
    std::optional<editor::Surface> surface;
    if (tool_ == Tool::ground && !(expert_ && catalogue_.raw_stack))
        surface = static_cast<editor::Surface>(catalogue_.ground);
    if (tool_ == Tool::town) surface = town_.surface();
    if (surface) {
        // Accepted cells get no shape of their own here, since the brush outline already shows
        // them.
        for (const render::Point cell : brush_cells(hover_, brush_))
            if (!surface_refusal_text(cell, *surface).empty()) add(cell, 3, std::nullopt);
    } else if (tool_ == Tool::town) {
        add(hover_, pointer_hint().empty() ? 1 : 3, std::nullopt);
    } else if (tool_ == Tool::terrain) {
        const TerrainPreview& p = preview(terrain_, *document_, hover_, brush_ - 1);
        for (const render::Point cell : p.brush)
            add(cell, 1, working_level_);
        for (const render::Point cell : p.border)
            add(cell, 0, working_level_);
        for (const render::Point cell : p.blocked)
            add(cell, 3, working_level_);
    } else if (is_transport_tool(tool_)) {
        const Gesture g = transport_gesture();
        const ToolPreview& p =
            transport_.preview(*document_, tool_, g.first, g.second, transport_level(g.first), g.remove);
        for (const render::Point cell : p.cells)
            add(cell, p.ok ? 1 : 3, working_level_);
        // The start cell is marked as well when the plan failed or names no cells, so the user
        // sees something at the pointer.
        if (!p.ok || p.cells.empty()) add(g.first, p.ok ? 4 : 3, working_level_);
    } else if (tool_ == Tool::buildings) {
        // A cell is marked red when there was a command and it was refused; with no command at all
        // nothing is drawn.
        if (!building_plan(hover_) && placement_command_) add(hover_, 3, std::nullopt);
    } else if (tool_ == Tool::super_project) {
        // The line lies flat at the level the view draws it at.
        const SuperProjectPreview p = super_project_.preview(*document_, hover_);
        // A negative level stands for none, and the shapes are then placed without one.
        const std::optional<std::int32_t> at = p.draw_level >= 0 ? std::optional(p.draw_level) : std::nullopt;
        for (const render::Point cell : p.line)
            add(cell, 1, at);
        for (const render::Point cell : p.further)
            add(cell, 4, at);
        for (const render::Point cell : p.blocked)
            add(cell, 3, at);
    } else if (tool_ == Tool::vehicle) {
        const ToolPreview& p = vehicle_.preview(*document_, hover_, vehicle_level(hover_), false);
        // The first cell carries the verdict, and the rest are shown as further cells.
        for (std::size_t i = 0; i < p.cells.size(); ++i)
            add(p.cells[i], i > 0 ? 4 : p.ok ? 1 : 3, working_level_);
    }
    return shapes;
}

void EditorShell::ui_overlays(const render::Presentation& presentation) {
    ui_pointer_hint();
    // The shapes are built after refresh_picture has run in this frame, so they use the same hover
    // and view as the picture below them.
    draw_overlays(overlay_shapes(), view_.rect(), presentation);
}

} // namespace vlm::editor_ui
