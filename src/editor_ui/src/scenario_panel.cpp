/*
 * Shows a map's start settings as a form and turns what the user changed into edits for the caller
 * to carry out. The panel keeps the values twice: base_ as read from the document and edited_ as
 * the widgets leave them. Apply compares the two and returns a ScenarioEdit with the differences;
 * the document itself is const here and stays untouched. In each frame the document's hash and map
 * info are checked against those of the last load, and a difference reloads the form, which drops
 * edits not yet applied. The expert flag chooses between raw numbers and plainer fields over the
 * same values.
 */
#include <vlm/editor_ui/scenario_panel.hpp>

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vlm/editor_ui/file_dialogs.hpp>
#include <vlm/formats/game_text.hpp>
#include <vlm/save/av.hpp>
#include <vlm/sim/game_state.hpp>

#include "dialog_parts.hpp"
#include "panel_text.hpp"

namespace vlm::editor_ui {

using detail::tr;

namespace {

// A count of characters, not of bytes: in UTF-8 a name of this length can take up more bytes than
// this.
constexpr std::size_t name_characters = save::av_offset::name_size;

/// The bytes of a UTF-8 text's first characters, as many as a map's name holds.
std::size_t name_bytes(std::string_view text) {
    // A byte of the form 10xxxxxx continues a character, and any other byte starts one. The start
    // of the first character past the limit ends the search, so a cut there never splits a
    // character. With a limit of 2, "äbc" has starts at bytes 0, 2 and 3, and the result is 3.
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters++ == name_characters) return at;
    return text.size();
}

// Called by ImGui for two events. For a typed character a return of 1 drops it; after an edit the
// text in the field is shortened in place.
int name_filter(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) return map_name_character(data->EventChar) ? 0 : 1;
    // The field itself takes no character past the name's length, so that it shows what is kept.
    const auto keep = static_cast<int>(name_bytes({data->Buf, static_cast<std::size_t>(data->BufTextLen)}));
    // DeleteChars rather than a write into Buf, since ImGui has to keep its own text length and
    // cursor in step with the change.
    if (keep < data->BufTextLen) data->DeleteChars(keep, data->BufTextLen - keep);
    return 0;
}

// The clamp comes after an edit and not before, so a stored value outside the range is shown as it
// is and stays unchanged until the user touches it. The result tells that the field was edited,
// even where the clamp brings back the old value.
bool edit_int(const char* label, std::int32_t& value, int step, int fast, std::int32_t low, std::int32_t high) {
    int v = value;
    if (!ImGui::InputInt(label, &v, step, fast)) return false;
    value = std::clamp(v, low, high);
    return true;
}

/// A three-number field on the values in the order shown, each clamped to its range after an edit.
void edit_three(const char* label, std::array<std::int32_t*, 3> values, std::array<std::pair<int, int>, 3> ranges) {
    int v[3] = {*values[0], *values[1], *values[2]};
    if (!ImGui::InputInt3(label, v)) return;
    // An edit of one number clamps all three, so a neighbour that was stored outside its range is
    // pulled in as well.
    for (std::size_t i = 0; i < 3; ++i)
        *values[i] = std::clamp(v[i], ranges[i].first, ranges[i].second);
}

/// A loan's due-date field: each number clamped as typed, and once the field is left the day held to
/// the length of that month in that year, so that the date is one the calendar has and "Apply" never
/// meets a refusal. Held only on leaving, so that 29.2. typed before its leap year stays 29; and only
/// for a loan edited here, so that an unedited one is no change.
void edit_due_date(const char* label, ScenarioValues::Loan& loan, const ScenarioValues::Loan& stored, bool day_first) {
    if (day_first)
        edit_three(label, {&loan.day, &loan.month, &loan.year}, {{{1, 31}, {1, 12}, {1, 999}}});
    else
        edit_three(label, {&loan.year, &loan.month, &loan.day}, {{{1, 999}, {1, 12}, {1, 31}}});
    // Checked in each frame the field is drawn, not just after an edit, because the frame in which
    // the field is left need not report one. A changed amount or rate also makes the loan differ
    // from the stored one. Day 31 with month 4 becomes 30.
    if (!ImGui::IsItemActive() && !(loan == stored))
        loan.day = std::min(loan.day, sim::days_in_month(loan.year, loan.month));
}

void separator_text(const std::string& text) {
    ImGui::Separator();
    ImGui::TextUnformatted(text.c_str());
}

} // namespace

// Loans and share capital are stored in quarters of the unit shown, so both are divided by 4 and a
// remainder is dropped: 43 reads as 10. That alone is no change, since base_ and edited_ both
// start from this same reading.
ScenarioValues ScenarioPanel::read_values(const editor::Document& document) {
    const save::AvImage& av = document.state();
    ScenarioValues v;
    v.name = formats::game_text_to_utf8(save::av_name(av));
    v.profile = save::av_word(av, save::av_offset::scenario);
    // The words of the two windows lie side by side: window 0 reads offsets 62, 66, 84 and 92,
    // window 1 reads 64, 68, 86 and 94.
    for (std::size_t w = 0; w < 2; ++w)
        v.views[w] = {save::av_word(av, 62 + 2 * w), save::av_word(av, 66 + 2 * w), save::av_word(av, 84 + 2 * w),
                      save::av_word(av, 92 + 2 * w)};
    for (std::size_t j = 0; j < v.loans.size(); ++j) {
        const sim::Loan& loan = av.state.loans[j];
        // A loan without an amount keeps the default values of the form, whatever rate or date is
        // still stored with it.
        if (loan.amount == 0) continue;
        // The due date is packed as year, month and day from the high bits down, with 8 bits each
        // for month and day. 66561 is 1 * 65536 + 4 * 256 + 1, so year 1, month 4, day 1.
        v.loans[j] = {loan.amount / 4, loan.rate, static_cast<std::int32_t>(loan.due >> 16),
                      static_cast<std::int32_t>((loan.due >> 8) & 0xFF), static_cast<std::int32_t>(loan.due & 0xFF)};
    }
    v.stammkapital = av.state.share_capital / 4;
    v.economy_index = av.state.economy_index;
    v.remake_only = editor::remake_only_from_json(document.map_info(), nullptr);
    return v;
}

// Equal inputs give an edit without commands and without remake_only. A view or loan that differs
// in one field is sent whole, with its other fields as they stand in the form. Amounts go out in
// the unit of the form, a quarter of the stored number.
ScenarioEdit ScenarioPanel::make_edit(const ScenarioValues& base, const ScenarioValues& edited) {
    ScenarioEdit edit;
    if (edited.name != base.name) edit.commands.emplace_back(editor::SetMapName{edited.name});
    if (edited.profile != base.profile) edit.commands.emplace_back(editor::SetScenarioProfile{edited.profile});
    for (std::size_t w = 0; w < 2; ++w) {
        const ScenarioValues::View& view = edited.views[w];
        if (view != base.views[w])
            edit.commands.emplace_back(
                editor::SetStartCamera{static_cast<std::int32_t>(w), view.x, view.y, view.zoom, view.level});
    }
    for (std::size_t j = 0; j < edited.loans.size(); ++j) {
        const ScenarioValues::Loan& loan = edited.loans[j];
        if (loan != base.loans[j])
            edit.commands.emplace_back(
                editor::SetLoan{static_cast<std::int32_t>(j), loan.amount, loan.rate, loan.year, loan.month, loan.day});
    }
    if (edited.stammkapital != base.stammkapital)
        edit.commands.emplace_back(editor::SetStammkapital{edited.stammkapital});
    if (edited.economy_index != base.economy_index)
        edit.commands.emplace_back(editor::SetEconomyIndex{edited.economy_index});
    // The remake's own values are no command: they travel beside the list, as one block, and are
    // left unset when nothing in them differs.
    if (!(edited.remake_only == base.remake_only)) edit.remake_only = edited.remake_only;
    return edit;
}

// The English text puts the month first, so day 1 of month 4 reads "4/1", while the German one
// reads "1.4.". An empty loan gives an empty text.
std::string ScenarioPanel::loan_text(const ScenarioValues::Loan& loan, Lang lang) {
    if (loan.amount == 0) return {};
    if (static_cast<int>(lang) == 0)
        return fmt::format("{} % pro Jahr, fällig {}.{}. im Jahr {}", loan.rate, loan.day, loan.month, loan.year);
    return fmt::format("{} % per year, due {}/{} in year {}", loan.rate, loan.month, loan.day, loan.year);
}

std::string ScenarioPanel::profile_name(std::int32_t profile, Lang lang) {
    static constexpr std::array<std::array<const char*, 2>, 10> cities = {{{"Berlin", "Berlin"},
                                                                           {"Göteborg", "Goeteborg"},
                                                                           {"Seattle", "Seattle"},
                                                                           {"Barcelona", "Barcelona"},
                                                                           {"Wien", "Vienna"},
                                                                           {"Moskau", "Moscow"},
                                                                           {"Paris", "Paris"},
                                                                           {"London", "London"},
                                                                           {"Kaimaninseln", "Cayman Islands"},
                                                                           {"Washington D.C.", "Washington D.C."}}};
    // Profiles count from 1, the table from 0: profile 5 is entry 4, Vienna. Any other number
    // gives an empty name instead of a read past the table.
    if (profile < 1 || profile > 10) return {};
    return cities[static_cast<std::size_t>(profile - 1)][static_cast<int>(lang) == 0 ? 0 : 1];
}

namespace {

/// An entry of the plain profile combo: the city and the profile's number.
std::string profile_entry(std::int32_t profile, Lang lang) {
    // A stored profile outside 1..10 has no city and shows as its number alone, such as " (0)".
    // The combo box keeps that value until an entry is picked.
    return fmt::format("{} ({})", ScenarioPanel::profile_name(profile, lang), profile);
}

} // namespace

// The plain wording, shown where the expert view has save::scenario_text. The line about the news
// appears just for profiles that have news_off set.
std::vector<std::string> ScenarioPanel::scenario_lines(const save::ScenarioInfo& info, Lang lang) {
    const bool de = static_cast<int>(lang) == 0;
    std::vector<std::string> lines = {
        de ? fmt::format("Fremde Anleger halten zu Beginn {} Aktien.", info.outside_holder_shares)
           : fmt::format("Outside investors hold {} shares at the start.", info.outside_holder_shares),
        de ? fmt::format("Die R-IX-Aktie startet mit {} Aktien.", info.held_shares)
           : fmt::format("The R-IX stock starts with {} shares.", info.held_shares)};
    if (info.news_off)
        lines.emplace_back(de ? "Zwei Nachrichten (10 und 34) kommen auf dieser Karte nie."
                              : "Two news items (10 and 34) never appear on this map.");
    return lines;
}

// Clamped while still in 64 bits, so that the narrowing cannot overflow. The upper limit of
// 1,000,000,000 DM gives 100,000,000 units, the same as in the expert field. The last digit is
// lost: 1,234,567 DM becomes 123,456 units and is shown as 1,234,560 in the next frame.
std::int32_t ScenarioPanel::loan_amount_from_dm(std::int64_t dm) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(dm, 0, 1'000'000'000) / 10);
}

// Takes over the position alone; zoom and level stay those of the view passed in. The limits are
// the same as for a cell typed by hand.
ScenarioValues::View ScenarioPanel::view_at(ScenarioValues::View view, render::Point camera) {
    view.x = std::clamp(camera.x, 0, 127);
    view.y = std::clamp(camera.y, 0, 127);
    return view;
}

// Values, hash, map info and text buffers have to be set together. With an old hash or info the
// form would reload in the next frame and lose what was typed; with old buffers the fields would
// show text that edited_ does not hold.
void ScenarioPanel::load(const editor::Document& document) {
    base_ = read_values(document);
    edited_ = base_;
    loaded_hash_ = document.hash();
    loaded_info_ = document.map_info().dump();
    copy_text(name_buffer_, sizeof name_buffer_, base_.name);
    copy_text(description_de_buffer_, sizeof description_de_buffer_, base_.remake_only.description_de);
    copy_text(description_en_buffer_, sizeof description_en_buffer_, base_.remake_only.description_en);
}

bool map_name_character(unsigned character) {
    if (character >= 32 && character <= 126) return true;
    // Refuses control characters below 32 and numbers past the last Unicode code point before
    // anything is converted.
    if (character < 127 || character > 0x10FFFF) return false;
    // Above ASCII the name's own conversion judges, as it does on Apply.
    char utf8[5] = {};
    // Five bytes hold the longest UTF-8 character, four bytes, and its terminating zero.
    return editor::game_map_name(ImTextCharToUtf8(utf8, character)).has_value();
}

// Uses the same measure as the field's callback, so both cut at the same place. The resize can
// shorten the text but never lengthens it.
std::string typed_map_name(std::string text) {
    text.resize(name_bytes(text));
    return text;
}

// Draws the form for one frame. The result is set in the frame in which Apply is pressed and is
// empty otherwise, so the caller must take it at once. Without a document nothing is drawn;
// without a camera the button that takes over the current view is disabled.
std::optional<ScenarioEdit> ScenarioPanel::ui_map_settings(Lang lang, const editor::Document* document,
                                                           std::optional<render::Point> camera, bool expert) {
    if (!document) return std::nullopt;
    if (document->hash() != loaded_hash_ || document->map_info().dump() != loaded_info_) load(*document);
    ScenarioValues& e = edited_;

    if (ImGui::InputText(tr(lang, "Kartenname (16 Zeichen)", "Map name (16 characters)"), name_buffer_,
                         sizeof name_buffer_, ImGuiInputTextFlags_CallbackCharFilter | ImGuiInputTextFlags_CallbackEdit,
                         name_filter)) {
        e.name = typed_map_name(name_buffer_);
        // Written back so that the buffer and edited_ hold the same name, also when the text had
        // to be cut.
        copy_text(name_buffer_, sizeof name_buffer_, e.name);
    }

    if (expert) {
        int profile = e.profile;
        if (detail::labelled_slider(
                tr(lang, "Szenario-Profil (Ziel-Slot MAPnn)", "Scenario profile (target slot MAPnn)"), &profile, 1, 10,
                "%d"))
            e.profile = std::clamp(profile, 1, 10);
    } else if (ImGui::BeginCombo(tr(lang, "Spielt sich wie Karte", "Plays like map"),
                                 profile_entry(e.profile, lang).c_str())) {
        for (std::int32_t p = 1; p <= 10; ++p)
            if (ImGui::Selectable(profile_entry(p, lang).c_str(), p == e.profile)) e.profile = p;
        ImGui::EndCombo();
    }

    // An exception while the lines are made is shown in their place, and the rest of the panel is
    // still drawn. No ImGui scope is opened inside the block, so leaving it early leaves no Begin
    // or Push without its counterpart.
    try {
        const save::ScenarioInfo info = save::scenario_info(static_cast<std::uint32_t>(e.profile));
        for (const std::string& line : expert ? save::scenario_text(info) : scenario_lines(info, lang)) {
            ImGui::Bullet();
            ImGui::TextWrapped("%s", line.c_str());
        }
    } catch (const std::exception& error) {
        detail::disabled_text(error.what());
    }

    for (std::size_t w = 0; w < 2; ++w) {
        // Both windows use the same labels inside their headers, and ImGui tells widgets apart by
        // label; the pushed index keeps the two sets separate.
        ImGui::PushID(static_cast<int>(w));
        ScenarioValues::View& view = e.views[w];
        if (ImGui::CollapsingHeader(
                fmt::format("{} {}", tr(lang, "Startansicht Fenster", "Start view window"), w + 1).c_str(),
                w == 0 ? ImGuiTreeNodeFlags_DefaultOpen : 0)) {
            int cell[2] = {view.x, view.y};
            if (ImGui::InputInt2(tr(lang, "Zelle oben links", "Top-left cell"), cell)) {
                view.x = std::clamp(cell[0], 0, 127);
                view.y = std::clamp(cell[1], 0, 127);
            }
            if (expert) {
                detail::labelled_slider(tr(lang, "Zoom (1 normal, 2 weit)", "Zoom (1 normal, 2 wide)"), &view.zoom, 1,
                                        2, "%d");
                detail::labelled_slider(tr(lang, "Tiefste sichtbare Ebene", "Deepest visible level"), &view.level, 0,
                                        15, "%d");
            }
            ImGui::BeginDisabled(!camera);
            // The second test of camera guards the dereference by itself, without relying on the
            // disabled button.
            if (ImGui::Button(tr(lang, "Aktuelle Ansicht übernehmen", "Use the current view")) && camera)
                view = view_at(view, *camera);
            ImGui::EndDisabled();
        }
        ImGui::PopID();
    }

    if (ImGui::CollapsingHeader(tr(lang, "Kredite beim Start", "Loans at the start"))) {
        for (std::size_t j = 0; j < e.loans.size(); ++j) {
            // Offset by 10 so that the loans' IDs stay apart from the 0 and 1 of the start views
            // above.
            ImGui::PushID(static_cast<int>(j + 10));
            ScenarioValues::Loan& loan = e.loans[j];
            separator_text(fmt::format("{} {}", tr(lang, "Kredit", "Loan"), j + 1));
            if (expert) {
                edit_int(tr(lang, "Betrag (x 10 DM, 0 = leer)", "Amount (x 10 DM, 0 = empty)"), loan.amount, 10'000,
                         1'000'000, 0, 100'000'000);
                edit_int(tr(lang, "Zins (0..1000)", "Rate (0..1000)"), loan.rate, 1, 100, 0, 1000);
                edit_due_date(tr(lang, "Fällig (Jahr, Monat, Tag)", "Due (year, month, day)"), loan, base_.loans[j],
                              false);
            } else {
                // In 64 bits: a stored loan may be past what ten times its units hold in 32.
                std::int64_t dm = std::int64_t{loan.amount} * 10;
                // In DM these are the expert field's steps of 10,000 and 1,000,000 units.
                constexpr std::int64_t step = 100'000, fast = 10'000'000;
                if (ImGui::InputScalar(tr(lang, "Betrag (DM, 0 = leer)", "Amount (DM, 0 = empty)"), ImGuiDataType_S64,
                                       &dm, &step, &fast))
                    loan.amount = loan_amount_from_dm(dm);
                // The slider spans 0 to 28, but the clamp allows the expert field's full range up
                // to 1000. A higher stored rate is therefore kept as long as the slider is not
                // moved.
                if (detail::labelled_slider(tr(lang, "Zins (% pro Jahr)", "Interest (% per year)"), &loan.rate, 0, 28,
                                            "%d %%"))
                    loan.rate = std::clamp(loan.rate, 0, 1000);
                edit_due_date(tr(lang, "Fällig am (Tag, Monat, Jahr)", "Due on (day, month, year)"), loan,
                              base_.loans[j], true);
                if (loan.amount != 0) detail::disabled_text(loan_text(loan, lang));
            }
            ImGui::PopID();
        }
    }

    if (expert) {
        edit_int("Stammkapital (x 10 DM)", e.stammkapital, 10'000, 1'000'000, 0, 100'000'000);
        if (detail::labelled_slider(tr(lang, "Konjunktur-Index (5..220)", "Economy index (5..220)"), &e.economy_index,
                                    5, 220, "%d"))
            e.economy_index = std::clamp(e.economy_index, 5, 220);
    }

    separator_text(tr(lang, "Nur im Remake (DOSBox ignoriert das)", "Remake only (DOSBox ignores this)"));
    editor::RemakeOnly& r = e.remake_only;
    bool cash = r.start_cash.has_value();
    // The box stands for whether the value exists at all. Clearing it discards the amount, and
    // ticking it again starts from original_start_cash, not from the number typed before. The
    // start date below works the same way, from 1 April of year 1.
    if (ImGui::Checkbox(tr(lang, "Startkapital (x 10 DM)", "Start cash (x 10 DM)"), &cash))
        r.start_cash = cash ? std::optional(original_start_cash) : std::nullopt;
    if (r.start_cash) edit_int("##cash", *r.start_cash, 100'000, 1'000'000, 0, 2'000'000'000);
    bool date = r.start_date.has_value();
    if (ImGui::Checkbox(tr(lang, "Startdatum (Jahr, Monat, Tag)", "Start date (year, month, day)"), &date))
        r.start_date = date ? std::optional(editor::RemakeOnly::Date{1, 4, 1}) : std::nullopt;
    // Each number is held to its own range here; unlike a loan's due date, the day is not fitted
    // to the month's length.
    if (r.start_date)
        edit_three("##date", {&r.start_date->year, &r.start_date->month, &r.start_date->day},
                   {{{1, 999}, {1, 12}, {1, 31}}});
    // The text moves from the buffer into edited_ after an edit only, so merely showing the panel
    // changes nothing.
    if (ImGui::InputTextMultiline(tr(lang, "Beschreibung (deutsch)", "Description (German)"), description_de_buffer_,
                                  sizeof description_de_buffer_, ImVec2(0, 60)))
        r.description_de = description_de_buffer_;
    if (ImGui::InputTextMultiline(tr(lang, "Beschreibung (englisch)", "Description (English)"), description_en_buffer_,
                                  sizeof description_en_buffer_, ImVec2(0, 60)))
        r.description_en = description_en_buffer_;

    ImGui::Separator();
    // Checked anew in each frame against the values as edited, so the message goes away as soon as
    // the input is acceptable, and Apply is disabled until then.
    const std::optional<std::string> problem = editor::check_scenario_start(r);
    if (problem) detail::coloured_text(ImVec4(1.0f, 0.4f, 0.3f, 1.0f), *problem);

    std::optional<ScenarioEdit> result;
    ImGui::BeginDisabled(!changed() || problem.has_value());
    // base_ is left alone here. It catches up through the reload at the top, once the caller has
    // carried out the edit and the document's hash or map info differs.
    if (ImGui::Button(tr(lang, "Übernehmen", "Apply"))) result = make_edit(base_, edited_);
    detail::same_line_if_fits(detail::button_width(tr(lang, "Verwerfen", "Discard")));
    // Reads the document again instead of copying base_ back, which refills the text buffers too.
    if (ImGui::Button(tr(lang, "Verwerfen", "Discard"))) load(*document);
    ImGui::EndDisabled();
    ImGui::TextWrapped("%s",
                       tr(lang,
                          "Die Werte gelten erst nach \"Übernehmen\" (ein Rückgängig-Schritt). Startkapital, "
                          "Startdatum und Beschreibung liest nur das Remake; das Original setzt bei jedem neuen Spiel "
                          "12.500.000 und den 1. April Jahr 1.",
                          "The values take effect with \"Apply\" (one undo step). Start cash, start date and "
                          "description are read by the remake only; the original starts every new game with "
                          "12,500,000 and 1 April year 1."));
    return result;
}

} // namespace vlm::editor_ui
