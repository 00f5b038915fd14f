/*
 * Draws the vehicle panel for one slot: buying or naming and selling, the schedule, and the
 * choices at junctions. The document is only read here; each section returns an optional command,
 * and ui_panel hands at most one of them per frame to its caller. Widgets that show document data
 * are filled from it anew in each frame, so an edit stays visible only once its command has been
 * carried out. Settings such as the slot, the schedule row and the hour live in VehicleTool
 * between frames.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>
#include <imgui.h>

#include <vlm/core/log.hpp>
#include <vlm/editor/vehicle.hpp>
#include <vlm/editor_ui/shell.hpp>
#include <vlm/editor_ui/vehicle_tool.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/sim/transport/schedule.hpp>

#include "dialog_parts.hpp"
#include "panel_text.hpp"
#include "user_text.hpp"

namespace vlm::editor_ui {

using detail::tr;

namespace {

editor::Command wrap(sim::cmd::Command command) {
    return editor::SimCommand{std::move(command)};
}

// The edit number selects the operation, as the buttons in ui_schedule use it: 0 sets the row's
// action, 1 its hour, 2 the hour for all, 3 deletes, 4 and 5 are the "+" and "-" buttons, and 6
// assigns a station or stop.
sim::cmd::ScheduleStop schedule_edit(std::int32_t slot, std::int32_t edit, std::int32_t row, std::int32_t value) {
    return sim::cmd::ScheduleStop{slot, edit, row, value, -1};
}

/// A name field over a 64-byte buffer; true when the text changed.
bool name_field(std::string& text) {
    std::array<char, 64> buffer{};
    // At most 63 bytes are copied into the zeroed buffer, so a terminating zero remains for
    // InputText. The text is written back only after an edit, so a longer name stays whole until
    // the user types.
    std::memcpy(buffer.data(), text.data(), std::min<std::size_t>(text.size(), 63));
    if (!ImGui::InputText(detail::fitted_label("Name").c_str(), buffer.data(), buffer.size())) return false;
    text = buffer.data();
    return true;
}

} // namespace

// A record without a name is shown by its number with at least two digits, so row 7 reads "07".
std::string VehicleTool::stop_name(const sim::transport::RecordTable& table, std::uint64_t row) {
    const std::string name = stop_record_name(table, row);
    return name.empty() ? fmt::format("{:02}", row) : name;
}

// Without a document out is left as it was; otherwise it is overwritten, even with an empty value
// when no widget was used.
void VehicleTool::ui_panel(std::optional<editor::Command>& out, Lang lang, const editor::Document* doc) {
    if (!doc) return;
    // The slot is corrected before anything else, since it indexes net.vehicles in all the
    // sections below.
    if (!editor::is_editable_slot(slot)) slot = 0;
    const sim::transport::Network& net = doc->network();
    detail::labelled_text_combo(tr(lang, "Platz", "Slot"), slot_label(net, slot, lang), [&] {
        for (std::int32_t s = 0; s < static_cast<std::int32_t>(sim::transport::Network::vehicle_count); ++s) {
            const bool in_use = net.vehicles[static_cast<std::size_t>(s)].model != 0;
            // Slots from 52 up are hidden unless the rule allows more buses, but one that already
            // holds a vehicle stays in the list so that it can still be reached.
            if (s >= 52 && !net.rules.tweak_more_buses && !in_use) continue;
            // Slots 50 and 51 are shown but cannot be chosen.
            ImGui::BeginDisabled(s == 50 || s == 51);
            if (detail::text_selectable(fmt::format("##slot{}", s).c_str(), slot_label(net, s, lang), s == slot))
                slot = s;
            ImGui::EndDisabled();
        }
    });
    out = ui_properties(lang, *doc);
    // Model 0 means an empty slot, which has neither a schedule nor junction choices to show.
    if (net.vehicles[static_cast<std::size_t>(slot)].model != 0) {
        // A command from a later section replaces one from an earlier section in the same frame.
        // Both language texts carry the same "###" id, so the header stays the same widget when
        // the language changes.
        if (detail::labelled_header(tr(lang, "Fahrplan###schedule", "Schedule###schedule"),
                                    ImGuiTreeNodeFlags_DefaultOpen))
            if (auto command = ui_schedule(lang, *doc)) out = std::move(command);
        if (detail::labelled_header(tr(lang, "Weichen und Kreuzungen (AP / PB)###junctions",
                                       "Switches and junctions (AP / PB)###junctions")))
            if (auto command = ui_junctions(lang, *doc)) out = std::move(command);
    }
    // Names typed by the user reach the log only in printable form.
    if (out) VLM_LOG("editor.ui", debug, "vehicle panel: {}", log::printable(editor::command_to_json(*out).dump()));
}

// An empty slot gets the buying controls and returns early; the name, sale and mode controls
// appear only for a slot with a vehicle.
std::optional<editor::Command> VehicleTool::ui_properties(Lang lang, const editor::Document& doc) {
    const sim::transport::Vehicle& v = doc.network().vehicles[static_cast<std::size_t>(slot)];
    std::optional<editor::Command> out;
    const bool bus = editor::is_bus_slot(slot);
    if (v.model == 0) {
        const editor::ModelRange range = editor::model_range(slot);
        // The range depends on the slot, so a model chosen for another slot may lie outside it and
        // is pulled in before the slider shows it.
        model = std::clamp(model, range.low, range.high);
        detail::labelled_slider(tr(lang, "Modell", "Model"), &model, range.low, range.high, "%d");
        if (!bus) {
            detail::labelled_slider(tr(lang, "Wagen", "Cars"), &cars, 2, 5, "%d");
            // An ImGui slider also accepts a typed value beyond its limits, so the number is
            // clamped again before the buy button uses it.
            cars = std::clamp(cars, 2, 5);
        }
        // A bus is bought with a car count of 1, whatever the cars setting still holds from a
        // train.
        if (detail::fitted_button(tr(lang, "Kaufen (kostenlos)", "Buy (free of charge)")))
            out = wrap(sim::cmd::VehicleBuy{slot, model, bus ? 1 : cars});
        return out;
    }
    // The name is loaded only when the slot differs from the one loaded last. Loading it in each
    // frame would overwrite what the user is typing before Rename is pressed.
    if (slot != name_slot) {
        // The stored name ends at the first zero byte, or fills the whole array when there is
        // none.
        const auto end = std::ranges::find(v.name, std::uint8_t{0});
        name = formats::game_text_to_utf8(std::string(v.name.begin(), end));
        name_slot = slot;
    }
    name_field(name);
    if (ImGui::Button(tr(lang, "Umbenennen", "Rename"))) out = editor::SetVehicleName{.slot = slot, .name = name};
    detail::same_line_if_fits(detail::button_width(tr(lang, "Verkaufen", "Sell")));
    // Bit 0 of the flags bars the sale, so the button is greyed out while it is set.
    ImGui::BeginDisabled((v.flags & 1) != 0);
    if (ImGui::Button(tr(lang, "Verkaufen", "Sell"))) out = wrap(sim::cmd::VehicleSell{slot});
    ImGui::EndDisabled();
    // The radio buttons need an int, while mode is a single byte; the local carries the value
    // across.
    int m = mode;
    detail::labelled_radio(tr(lang, "Einsetzen", "Place"), &m, 0);
    detail::same_line_if_fits(detail::radio_width(tr(lang, "Wenden", "Reverse")));
    detail::labelled_radio(tr(lang, "Wenden", "Reverse"), &m, 1);
    mode = static_cast<std::uint8_t>(m);
    ImGui::TextWrapped("%s",
                       tr(lang,
                          "Linke Taste: das gewählte Fahrzeug einsetzen (wie das Spielwerkzeug, ohne Kosten) bzw. "
                          "das Fahrzeug unter dem Zeiger wenden. Rechte Taste: das Fahrzeug unter dem Zeiger von "
                          "der Karte nehmen.",
                          "Left button: place the selected vehicle (the game's tool, free of charge) or reverse "
                          "the vehicle under the pointer. Right button: take the vehicle under the pointer off "
                          "the map."));
    return out;
}

// If several widgets fire in one frame, the last one drawn supplies the command.
std::optional<editor::Command> VehicleTool::ui_schedule(Lang lang, const editor::Document& doc) {
    const sim::transport::Network& net = doc.network();
    const sim::transport::Vehicle& v = net.vehicles[static_cast<std::size_t>(slot)];
    const bool bus = editor::is_bus_slot(slot);
    const sim::transport::RecordTable& table = bus ? net.bus_stops : net.stations;
    std::optional<editor::Command> out;

    detail::wrapped_text(tr(lang, "Fährt in den Monaten (SPEZIAL)", "Runs in the months (SPECIAL)"));
    for (int month = 0; month < 12; ++month) {
        const std::string label = fmt::format("{}", month + 1);
        // Months 0 and 6 begin a new line, which gives two lines of six where the width allows.
        if (month % 6 != 0) detail::same_line_if_fits(detail::radio_width(label.c_str()));
        // The mask is inverted: a set bit means that the vehicle does not run in that month.
        // Unticking March (month 2) in a mask of 0 sets bit 2 and gives 4; ticking it again clears
        // the bit.
        bool runs = (v.months & (1u << month)) == 0;
        if (ImGui::Checkbox(label.c_str(), &runs)) {
            const auto bit = static_cast<std::uint16_t>(1u << month);
            const auto mask = static_cast<std::uint16_t>(runs ? v.months & ~bit : v.months | bit);
            out = wrap(sim::cmd::ScheduleMonths{slot, mask});
        }
    }

    ImGui::Separator();
    detail::wrapped_text(tr(lang, "Haltestellen (Probefahrt des Spiels)", "Stops (the game's trial run)"));
    // The list is worked out from the network at the document's current hour and sub-tick; it is
    // not stored as rows. An error is reported below, and drawing goes on with whatever rows the
    // view holds.
    const sim::transport::ScheduleView view = sim::transport::schedule_view(
        net, static_cast<unsigned>(slot), doc.state().state.hour, doc.state().state.sub_tick);
    if (view.error != sim::transport::ScheduleError::none)
        detail::wrapped_disabled_text(fmt::format(
            "{} {}", tr(lang, "keine Haltestellenliste, Fehler", "no stop list, error"), static_cast<int>(view.error)));
    // The schedule has 28 rows, 0 to 27. The chosen row may lie beyond the last one drawn, and the
    // edit buttons use it all the same.
    schedule_row = std::clamp(schedule_row, 0, 27);
    // clang-format off
    const std::array<const char*, 4> actions = {tr(lang, "DURCH", "PASS"), tr(lang, "NACH", "TO"),
                                                tr(lang, "UMKEHR", "TURN"), tr(lang, "AB", "START")};
    // clang-format on
    const int last = std::min(sim::transport::last_schedule_row(view.rows), 27);
    // The rows are wider than a narrow tools window: they scroll sideways in a region of their own,
    // so that each row's action and times can be brought into view.
    const float rows_height = static_cast<float>(std::max(last + 1, 1)) * ImGui::GetTextLineHeightWithSpacing() +
                              ImGui::GetStyle().ScrollbarSize + ImGui::GetStyle().ItemSpacing.y;
    // The height allows for at least one line, so the region does not collapse when there are no
    // rows.
    ImGui::BeginChild("##schedule_rows", ImVec2(0, rows_height), false, ImGuiWindowFlags_HorizontalScrollbar);
    for (int i = 0; i <= last; ++i) {
        const sim::transport::ScheduleRow& row = view.rows[static_cast<std::size_t>(i)];
        std::string line;
        if (row.station == sim::transport::ScheduleRow::empty) {
            line = fmt::format("{:2}  -", i + 1);
        } else {
            const int f = row.flags;
            const int low = f & 15;
            // The low four bits choose the action: 0 is PASS, 1 to 3 TO, 4 to 7 TURN, and 8 or
            // more START.
            const char* action = actions[low == 0 ? 0 : low <= 3 ? 1 : low <= 7 ? 2 : 3];
            // The time columns test the whole flags value, not just the low bits. Flags 5 give
            // TURN with both times, 6 give TURN with the arrival and "1 STD", and 9 give START
            // with "--:--" and the departure. Flags 16 read PASS, yet the arrival column shows
            // "--:--" because 16 is not 0.
            const std::string departure = f == 0 ? "-" : f >= 8 ? "--:--" : fmt::format("{:02}:00", row.arrival);
            const std::string second = f == 0 ? "-" : (f & 2) ? "1 STD" : fmt::format("{:02}:00", row.departure);
            line = fmt::format("{:2}  {:<16} {}  {:<7} {} {}", i + 1, stop_name(table, row.station), row.platform + 1,
                               action, departure, second);
        }
        if (detail::text_selectable(fmt::format("##row{}", i).c_str(), line, i == schedule_row)) schedule_row = i;
    }
    ImGui::EndChild();

    // The position in this array is the value sent with edit 0, so changing the order of the
    // buttons would change what they do.
    const std::array<const char*, 5> stops = {actions[0], actions[1], actions[2], actions[3],
                                              tr(lang, "1 STUNDE", "1 HOUR")};
    for (int value = 0; value < 5; ++value) {
        if (value > 0) detail::same_line_if_fits(detail::button_width(stops[static_cast<std::size_t>(value)]));
        if (ImGui::Button(stops[static_cast<std::size_t>(value)]))
            out = wrap(schedule_edit(slot, 0, schedule_row, value));
    }
    detail::labelled_slider(tr(lang, "Abfahrt (Stunde)", "Departure (hour)"), &departure_hour, 0, 23, "%d");
    if (ImGui::Button(tr(lang, "Setzen", "Set"))) out = wrap(schedule_edit(slot, 1, schedule_row, departure_hour));
    detail::same_line_if_fits(detail::button_width(tr(lang, "Alle setzen", "Set all")));
    // This edit is meant for all rows, so the row argument is just 0; the single-row button beside
    // it passes schedule_row.
    if (ImGui::Button(tr(lang, "Alle setzen", "Set all"))) out = wrap(schedule_edit(slot, 2, 0, departure_hour));
    detail::same_line_if_fits(detail::button_width(tr(lang, "Löschen", "Delete")));
    if (ImGui::Button(tr(lang, "Löschen", "Delete"))) out = wrap(schedule_edit(slot, 3, schedule_row, 0));
    // Only vehicles that are not buses get these two edits.
    if (!bus) {
        detail::same_line_if_fits(detail::button_width("+"));
        if (ImGui::Button("+")) out = wrap(schedule_edit(slot, 4, schedule_row, 0));
        detail::same_line_if_fits(detail::button_width("-"));
        if (ImGui::Button("-")) out = wrap(schedule_edit(slot, 5, schedule_row, 0));
    }

    // Records in use are taken to fill the table from row 0 without gaps: both lists below run
    // from 0 to in_use - 1.
    const auto in_use = static_cast<std::int32_t>(records_in_use(table));
    // The clamp uses the table's size, not the number in use, so the choice can point at an unused
    // record. The box then shows "-" and the button below is disabled.
    schedule_station = std::clamp(schedule_station, 0, static_cast<std::int32_t>(table.rows) - 1);
    const bool station_in_use = schedule_station < in_use;
    const std::string preview =
        station_in_use ? stop_name(table, static_cast<std::uint64_t>(schedule_station)) : std::string("-");
    detail::labelled_text_combo(tr(lang, "Bahnhof / Haltestelle", "Station / stop"), preview, [&] {
        for (std::int32_t r = 0; r < in_use; ++r)
            if (detail::text_selectable(fmt::format("##stop{}", r).c_str(),
                                        fmt::format("{:02} {}", r, stop_name(table, static_cast<std::uint64_t>(r))),
                                        r == schedule_station))
                schedule_station = r;
    });
    // The box fills its line (its label beside it or above it): the button begins the next.
    ImGui::BeginDisabled(!station_in_use);
    if (detail::fitted_button(tr(lang, "Für die Zeile wählen", "Use for the row")))
        out = wrap(schedule_edit(slot, 6, schedule_row, schedule_station));
    ImGui::EndDisabled();

    if (detail::labelled_tree_node(tr(lang, "Abfahrt je Bahnhof (AS / SB, roh)###departures",
                                      "Departure per station (AS / SB, raw)###departures"))) {
        static constexpr std::array<const char*, 14> items = {"0", "1", "2", "3",  "4",  "5",        "6",
                                                              "7", "8", "9", "10", "11", "14 1 STD", "15 DURCH"};
        const float k = ImGui::GetFontSize();
        for (std::int32_t r = 0; r < in_use; ++r) {
            // The widgets carry the same labels in each row; the pushed record number keeps their
            // ids apart.
            ImGui::PushID(r);
            const sim::transport::StopEntry entry =
                net.stop_entry(static_cast<unsigned>(slot), static_cast<std::uint64_t>(r));
            // The list has 14 items for a nibble of 0 to 15: 0 to 11 map to themselves, 15 to item
            // 13, and 12 to 14 share item 12. The command below reverses this, sending 14 for item
            // 12 and 15 for item 13.
            int item = entry.nibble <= 11 ? entry.nibble : entry.nibble == 15 ? 13 : 12;
            bool pm = entry.pm != 0, turn = entry.turn != 0;
            ImGui::SetNextItemWidth(7 * k);
            bool changed = ImGui::Combo("##dep", &item, items.data(), static_cast<int>(items.size()));
            ImGui::SameLine();
            changed |= ImGui::Checkbox("PM", &pm);
            ImGui::SameLine();
            changed |= ImGui::Checkbox(tr(lang, "UMKEHR", "TURN"), &turn);
            ImGui::SameLine();
            ImGui::Text("%02d %s", r, stop_name(table, static_cast<std::uint64_t>(r)).c_str());
            // The command carries the hour, PM and TURN together, so a change to one of them sends
            // the other two along with their present values.
            if (changed)
                out = wrap(sim::cmd::ScheduleSet{slot, r,
                                                 item <= 11   ? item
                                                 : item == 12 ? 14
                                                              : 15,
                                                 pm ? 1 : 0, turn ? 1 : 0});
            ImGui::PopID();
        }
        ImGui::TreePop();
    }
    return out;
}

// Lists the junction records of the chosen slot; a change to one choice becomes one
// SetJunctionChoice command.
std::optional<editor::Command> VehicleTool::ui_junctions(Lang lang, const editor::Document& doc) {
    const std::vector<editor::JunctionEntry> entries = editor::junction_entries(doc.network(), slot);
    std::optional<editor::Command> out;
    if (entries.empty()) {
        ImGui::TextDisabled("%s", tr(lang, "keine Einträge", "no records"));
        return out;
    }
    const bool bus = editor::is_bus_slot(slot);
    const float k = ImGui::GetFontSize();
    for (const editor::JunctionEntry& e : entries) {
        // Each record repeats the same widget labels, so its number is pushed to keep the ids
        // apart.
        ImGui::PushID(e.record);
        const std::string text =
            fmt::format("{} {}: ({}, {}) L{} {:#04x}", bus ? "PB" : "AP", e.record, e.x, e.y, e.level, e.piece);
        // A command names its junction by cell and level and not by record number; field says
        // which of the entry's choices changes.
        const auto choice = [&](std::int32_t field, std::int32_t value) {
            out = editor::SetJunctionChoice{
                .x = e.x, .y = e.y, .level = e.level, .slot = slot, .field = field, .value = value};
        };
        if (bus) {
            ImGui::TextUnformatted(text.c_str());
            const std::array<const char*, 4> items = {"gerade", "+2", "-2", "(3 = gerade)"};
            for (int i = 0; i < 4; ++i) {
                // The four boxes stand two to a line. Each covers a pair of numbers, so box i = 2
                // is labelled "4/5".
                if (i % 2 == 1) ImGui::SameLine();
                // The stored choice is clamped because it serves as an index into the four items;
                // the item picked is sent back as the value.
                int value = std::clamp(e.choices[static_cast<std::size_t>(i)], 0, 3);
                ImGui::SetNextItemWidth(6 * k);
                if (ImGui::Combo(fmt::format("{}/{}", 2 * i, 2 * i + 1).c_str(), &value, items.data(), 4))
                    choice(i, value);
            }
        } else {
            // Here only the first choice is used: 1 ticks the box and any other value leaves it
            // clear, while a click sends 1 or 0 for field 0.
            bool branch = e.choices[0] == 1;
            if (ImGui::Checkbox(fmt::format("{}##b", tr(lang, "Abzweig", "Branch")).c_str(), &branch))
                choice(0, branch ? 1 : 0);
            ImGui::SameLine();
            ImGui::TextUnformatted(text.c_str());
        }
        ImGui::PopID();
    }
    return out;
}

} // namespace vlm::editor_ui
