/*
 * Draws the panel of the rail, road, demolish and station tools, and reads names and labels from
 * the station and bus stop tables. ui_panel() writes the tool's own settings at once, but sees the
 * document only as const: an edit that the user asks for is put into out as a command for the
 * caller. Each tool has its own section and returns after it. The record list, the rename field
 * and the stage buttons share record_bus and record_index, which are checked against the table
 * each time the panel is drawn.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/core/log.hpp>
#include <vlm/editor_ui/choices.hpp>
#include <vlm/editor_ui/picture_list.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/transport_tool.hpp>
#include <vlm/formats/game_text.hpp>

#include "dialog_parts.hpp"
#include "panel_text.hpp"
#include "user_text.hpp"

namespace vlm::editor_ui {

using detail::tr;

namespace {

const char* build_help(Lang lang) {
    return tr(lang,
              "Linke Taste ziehen: bauen, rechte Taste: entfernen (wie das Spielwerkzeug, ohne Kosten). Ebene: "
              "Arbeitsebene oder der Boden der Zelle.",
              "Left drag: build, right button: remove (the game's tool, free of charge). Level: the working level or "
              "the cell's ground.");
}

} // namespace

// The name is in bytes 16 to 31 of the record and ends at the first zero byte, so a name of the
// full 16 bytes has no terminator. A row past the end of the table gives an empty name, since the
// loop checks it before each read. The result is UTF-8 and may take more bytes than the record
// does.
std::string stop_record_name(const sim::transport::RecordTable& table, std::uint64_t row) {
    std::string raw;
    for (std::uint64_t i = 16; i < 32 && row < table.rows; ++i) {
        const std::uint8_t b = table.byte(row, i);
        if (b == 0) break;
        raw.push_back(static_cast<char>(b));
    }
    return formats::game_text_to_utf8(raw);
}

// The records in use are the unbroken run at the front, up to the first one whose byte 0 is zero.
// First bytes of 12, 40, 0, 7 give 2: what follows the gap is not counted. The row limit is tested
// before the byte is read.
std::uint64_t records_in_use(const sim::transport::RecordTable& table) {
    std::uint64_t n = 0;
    while (n < table.rows && table.byte(n, 0) != 0)
        ++n;
    return n;
}

// Bytes 0 to 2 of the record follow the name: station 3 with 40, 52 and 3 there reads "AS 3:
// <name> (40, 52) L3". An index past the table gives an empty text.
std::string TransportTool::record_label(const sim::transport::RecordTable& table, std::uint64_t index, bool bus) {
    if (index >= table.rows) return {};
    return fmt::format("{} {}: {} ({}, {}) L{}", bus ? "SB" : "AS", index, stop_record_name(table, index),
                       table.byte(index, 0), table.byte(index, 1), table.byte(index, 2));
}

// out is written only when a button is pressed, and otherwise keeps what the caller put in. doc
// may be null: the settings that need no map are still shown, while the station pictures and the
// record list are left out.
void TransportTool::ui_panel(std::optional<editor::Command>& out, Tool tool, Lang lang, const editor::Document* doc,
                             ThumbnailCache* thumbnails, bool expert) {
    if (expert) {
        detail::wrapped_text(tr(lang, "Strenge", "Strictness"));
        // The button numbers are cast straight to Strictness and back, so 0 and 1 must stay in
        // step with the order of that enum.
        int s = static_cast<int>(strictness);
        detail::labelled_radio(tr(lang, "Spielregeln", "Game rules"), &s, 0);
        detail::same_line_if_fits(detail::radio_width(tr(lang, "Nur Format", "Format only")));
        detail::labelled_radio(tr(lang, "Nur Format", "Format only"), &s, 1);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr(lang,
                                       "Spielregeln: nur was ein Spieler bauen kann. Nur Format: auch Portale und "
                                       "rohe Gleisstücke wie in den Originalkarten; Formatfehler bleiben unmöglich.",
                                       "Game rules: only what a player can build. Format only: also portals and raw "
                                       "track pieces as in the shipped maps; format errors stay impossible."));
        strictness = static_cast<editor::Strictness>(s);
        ImGui::Separator();
    }
    if (tool == Tool::rail || tool == Tool::road) {
        const bool road = tool == Tool::road;
        // Rail and road each remember their own choice, so switching tools does not carry one over
        // to the other.
        std::uint8_t& choice = road ? road_choice : rail_choice;
        // clang-format off
        const std::array<std::pair<int, const char*>, 7> rows = {{
            {0, tr(lang, "Gleis / Straße", "Track / road")}, {1, "Tunnel"}, {2, tr(lang, "Brücke", "Bridge")},
            {3, tr(lang, "Einschienenbahn", "Monorail")},    {4, tr(lang, "Steigung", "Slope")},
            {5, tr(lang, "Portal am Kartenrand", "Map-edge portal")}, {6, tr(lang, "Gleisstück (roh)", "Raw track piece")},
        }};
        // clang-format on
        int c = choice;
        // Each row carries its own value, so leaving rows out does not renumber the rest. Road has
        // no monorail (3), and portals and raw pieces (5 and 6) are listed for experts only.
        for (const auto& [value, label] : rows) {
            if ((road && value == 3) || (!expert && value >= 5)) continue;
            // An expert still sees portals and raw pieces under the game rules, but can pick them
            // only with format only.
            ImGui::BeginDisabled(value >= 5 && strictness != editor::Strictness::format_only);
            detail::labelled_radio(label, &c, value);
            ImGui::EndDisabled();
        }
        choice = static_cast<std::uint8_t>(c);
        if (choice == 4) {
            detail::wrapped_text(tr(lang, "Rampe", "Slope"));
            // Without a map the slopes are planned on tables that move nowhere, and draw no picture.
            static const sim::transport::Network no_map;
            std::vector<Choice> slopes = slope_choices(doc ? doc->network() : no_map, road, lang);
            if (!expert) clear_details(slopes);
            const int picked = picture_list("slopes", slopes, index_of_value(slopes, slope_variant), thumbnails);
            // The list answers with a position, or a negative number when nothing was picked. The
            // position is turned into the slope's own value, which is what index_of_value()
            // searches for in the next frame.
            if (picked >= 0) slope_variant = slopes[static_cast<std::size_t>(picked)].value;
            detail::labelled_checkbox(tr(lang, "Rampe anschließen (Extra)", "Auto-connect ramp (extra)"),
                                      &connect_ramp);
            ImGui::TextWrapped("%s", tr(lang, "Mausrad (beim Gleis auch R): Rampe drehen. Strg+Mausrad: Arbeitsebene.",
                                        "Mouse wheel (rail: also R): turn the slope. Ctrl+wheel: working level."));
        }
        if (choice == 6) {
            ImGui::InputInt(detail::fitted_label(tr(lang, "Gleisstück (hex)", "Track piece (hex)")).c_str(), &raw_piece,
                            1, 16, ImGuiInputTextFlags_CharsHexadecimal);
            // The field takes any hex number, so it is brought into 0..254 before use: a typed FF
            // becomes FE.
            raw_piece = std::clamp(raw_piece, 0, 254);
            ImGui::BeginChild("pieces", ImVec2(0, 18 * ImGui::GetFontSize()));
            const std::vector<Choice> pieces = track_piece_choices(lang);
            const int picked = picture_list("pieces", pieces, raw_piece, thumbnails);
            // Unlike the slopes, the position itself is taken as the piece number.
            // track_piece_choices() must therefore keep piece n at position n, without leaving any
            // out.
            if (picked >= 0) raw_piece = picked;
            ImGui::EndChild();
        }
        ImGui::TextWrapped("%s", build_help(lang));
        // The button comes last in the condition because calling it also draws it: without expert
        // mode or a map it does not appear.
        if (expert && doc && detail::fitted_button(tr(lang, "AP/PB-Einträge reparieren", "Repair AP/PB records")))
            out = editor::RepairJunctions{};
        return;
    }
    if (tool == Tool::demolish) {
        ImGui::TextWrapped("%s", tr(lang,
                                    "Klick: entfernt Bahnhof, Haltestelle, Gleis, Straße oder Gebäude unter dem Zeiger "
                                    "mit dem passenden Spielwerkzeug.",
                                    "Click: removes the station, stop, track, road or building under the pointer with "
                                    "the matching game tool."));
        return;
    }
    // Any other tool gets nothing here beyond the expert's strictness choice.
    if (tool != Tool::station) return;
    int mode = station_mode;
    const char* modes[] = {tr(lang, "Bahnhof", "Train station"), tr(lang, "Bushaltestelle", "Bus stop"),
                           tr(lang, "Erweitern", "Expand"), tr(lang, "Verkleinern", "Reduce")};
    for (int m = 0; m < 4; ++m) {
        // Two to a line where the window is wide enough, else one.
        if (m % 2 == 1) detail::same_line_if_fits(detail::radio_width(modes[m]));
        detail::labelled_radio(modes[m], &mode, m);
    }
    station_mode = static_cast<std::uint8_t>(mode);
    // Modes 0 and 1 place something new and need a type. Expand and Reduce (2 and 3) work on what
    // is there, so they skip this part.
    if (station_mode <= 1) {
        const bool bus = station_mode == 1;
        if (doc) {
            detail::wrapped_text(
                bus ? tr(lang, "Bushaltestelle", "Bus stop")
                    : tr(lang, "Bahnhof (klein: Land, groß: Stadt)", "Station (small: country, large: city)"));
            std::vector<Choice> types = station_choices(doc->network(), bus, lang);
            if (!expert) clear_details(types);
            // Stations and bus stops keep separate types, so changing the mode back brings the
            // earlier type back. The list position is the type number here as well.
            std::int32_t& type = bus ? bus_stop_type : station_type;
            const int picked = picture_list(bus ? "stops" : "stations", types, type, thumbnails);
            if (picked >= 0) type = picked;
        }
        detail::labelled_checkbox(tr(lang, "Nach dem Gleis ausrichten", "Turn to the track"), &turn_to_track);
        ImGui::TextWrapped(
            "%s", tr(lang,
                     "R oder Mausrad: nächster Typ (Drehung, dann große Art), Umschalt+R zurück. Ausrichten: auf das "
                     "gerade Gleis (die Straße) zeigen, der Bahnhof dreht sich dazu. Strg+Mausrad: Arbeitsebene.",
                     "R or mouse wheel: next type (rotation, then the large kind), Shift+R back. Turn to the track: "
                     "point at the straight rails (the road), the station turns to them. Ctrl+wheel: working level."));
    }
    ImGui::TextWrapped("%s", build_help(lang));
    if (!doc) return;

    const sim::transport::Network& net = doc->network();
    ImGui::Separator();
    detail::wrapped_text(tr(lang, "Bahnhöfe und Haltestellen", "Stations and stops"));
    const auto& chosen_table = record_bus ? net.bus_stops : net.stations;
    // The table can shrink after a record was chosen, for instance when a station is removed. An
    // index that no longer points at a used record then shows as "(none)", and the rename and
    // stage parts below are skipped.
    const bool in_use = record_index >= 0 && static_cast<std::uint64_t>(record_index) < records_in_use(chosen_table);
    const std::string preview = in_use
                                    ? record_label(chosen_table, static_cast<std::uint64_t>(record_index), record_bus)
                                    : std::string(tr(lang, "(keine)", "(none)"));
    detail::text_combo("##records", preview, [&] {
        // One list shows both tables, stations first. Both count from 0, so a record is known only
        // by its index together with record_bus.
        for (const bool bus : {false, true}) {
            const auto& table = bus ? net.bus_stops : net.stations;
            for (std::uint64_t i = 0, n = records_in_use(table); i < n; ++i) {
                const bool selected = record_bus == bus && record_index == static_cast<std::int32_t>(i);
                // The letter keeps the ids apart: station 0 is "##s0" and bus stop 0 is "##b0".
                if (detail::text_selectable(fmt::format("##{}{}", bus ? 'b' : 's', i).c_str(),
                                            record_label(table, i, bus), selected)) {
                    record_bus = bus;
                    record_index = static_cast<std::int32_t>(i);
                    // The name is loaded only when a record is picked. Loading it every frame
                    // would wipe out what the user is typing before Rename sends it.
                    record_name = stop_record_name(table, i);
                }
            }
        }
    });
    if (!in_use) return;
    std::array<char, 64> buffer{};
    // Copies at most 63 bytes into a zeroed buffer of 64, so there is always a terminator for
    // InputText. A longer name is cut in the field.
    std::memcpy(buffer.data(), record_name.data(), std::min<std::size_t>(record_name.size(), 63));
    if (ImGui::InputText(detail::fitted_label("Name").c_str(), buffer.data(), buffer.size()))
        record_name = buffer.data();
    // Sends record_name, which the field above has already updated in this frame.
    if (ImGui::Button(tr(lang, "Umbenennen", "Rename")))
        out = editor::SetStopName{.bus = record_bus ? 1 : 0, .record = record_index, .name = record_name};
    if (!record_bus) {
        // The mode row above has an Expand and a Reduce of its own: the buttons get ids of theirs, so
        // that a click on one is not taken by the mode row's choice of the same name.
        ImGui::PushID("stage");
        // Expand comes first, then Reduce. The number also goes into the command as its direction.
        for (const int expand : {1, 0}) {
            // The last value is byte 2 of the record, the one that record_label() shows after the
            // L.
            const editor::Command command = editor::SimCommand{sim::cmd::StationStage{
                record_index, expand, chosen_table.byte(static_cast<std::uint64_t>(record_index), 2)}};
            // Puts the very command that a click would send to the check. An empty answer means it
            // is allowed, so the button and the edit go by the same rule.
            const bool allowed = editor::check_station_edit(net, command, strictness).empty();
            const char* label = expand ? tr(lang, "Erweitern", "Expand") : tr(lang, "Verkleinern", "Reduce");
            detail::same_line_if_fits(detail::button_width(label));
            ImGui::BeginDisabled(!allowed);
            // The result is kept because EndDisabled() has to come before the tooltip, which would
            // otherwise be drawn as disabled too. The hover test still refers to this button, as
            // no other item lies between.
            const bool pressed = ImGui::Button(label);
            ImGui::EndDisabled();
            // Only a refused button speaks of a small station's fixed size.
            if (!allowed && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", tr(lang,
                                           "Kleiner Bahnhof (Landbahnhof, Typ 0-3): behält seine Größe. Nur große "
                                           "Bahnhöfe (Typ 4-7) lassen sich erweitern oder verkleinern.",
                                           "Small (country) station, type 0-3: keeps its size. Only large stations "
                                           "(type 4-7) can be expanded or reduced."));
            if (pressed && allowed) out = command;
        }
        ImGui::PopID();
    }
    // Reached only while a used record is chosen. The sections that returned earlier, such as the
    // one with the repair button, do not log here.
    if (out) VLM_LOG("editor.ui", debug, "station panel: {}", log::printable(editor::command_to_json(*out).dump()));
}

} // namespace vlm::editor_ui
